/*
 * Holds the factory sounds as data: ten category names and the table of recipes filed under them.
 * A recipe joins descriptive text with a list of parameter names and values, plus modulation
 * routes where the sound has them. The value lists pass through with(), which appends limiter
 * settings worked out from the recipe's own Volume; four noise recipes then pass through lowCut()
 * as well. Both tables are built on the first call to their getter and stay constant, so callers
 * share one copy. Names are stored as plain text, so a misspelled one still compiles.
 */
#include "presets/FactoryBank.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>

namespace vxfactorybank {

namespace {

using Values = std::vector<std::pair<const char*, double>>;

// The recipe's own values, then the master limiter: "Volume" follows the
// limiter, so its ceiling sits that much lower and the output's true peak
// stays 1.3 dB under full scale whatever the chord.
Values with(std::initializer_list<std::pair<const char*, double>> own) {
  // kUnityVolume is the Volume at which the squared law gives a gain of 1, or 0 dB. kPeakDb is the
  // peak wanted after the volume stage. kLowestCeilingDb bounds the limiter ceiling from below: a
  // Volume of about 25.9 would be needed to reach it, and the highest in the recipes is 10, so at
  // present that bound never acts.
  constexpr double kUnityVolume = 7.0, kPeakDb = -1.3, kLowestCeilingDb = -24.0;
  // The values are copied because an initializer_list merely refers to a temporary array that is
  // gone once the calling expression ends, and because entries are added below. The names stay
  // plain pointers. That holds because the ones passed in are string literals, which live as long
  // as the program; a name built at run time would leave a dangling pointer in the table.
  Values v(own.begin(), own.end());
  // Starting at unity means a recipe that names no Volume gets a gain of 0 dB and a ceiling of
  // -1.3 dB. The max with 0.01 further down keeps the logarithm finite: a Volume of 0 is treated
  // as 0.01, about -114 dB, instead of minus infinity.
  double volume = kUnityVolume;
  // The names are char pointers, and == on two of those compares addresses, not text, hence the
  // string_view. If a list held Volume twice, the later one would count. The loop has to end
  // before the push_backs below, since growing the vector would invalidate the references it walks
  // with.
  for (const auto& [name, value] : v)
    if (std::string_view(name) == "Volume") volume = value;
  // "Volume" is a gain of (volume / 7) squared.
  const double gainDb = 40.0 * std::log10(std::max(volume, 0.01) / kUnityVolume);
  // These three entries are appended without looking for earlier ones of the same name. A recipe
  // that set a limiter value itself would end up with two entries for one parameter, and the
  // result would depend on how the list is read, so recipes leave the limiter to this function.
  v.push_back({"Lim Mix", 1});
  // The limiter comes before the volume gain, so taking that gain off the wanted peak makes the
  // two add up to it. Volume 10 is a gain of about 6.2 dB: the ceiling becomes -7.5 dB and the
  // output peaks at -1.3 dB. Volume 5 is about -5.8 dB and would ask for a ceiling of +4.5 dB; the
  // clamp holds it at 0, and the output then peaks near -5.8 dB, below the target. The upper bound
  // takes over once Volume is under about 6.5.
  v.push_back({"Lim Ceiling", std::clamp(kPeakDb - gainDb, kLowestCeilingDb, 0.0)});
  // The release does not depend on Volume; of the three limiter values, the ceiling alone is
  // worked out per recipe.
  v.push_back({"Lim Release", 80});
  // The recipe's own values come first, in the order written, and the limiter entries last. A
  // recipe with 11 values, such as Deep Sub, comes back with 14.
  return v;
}

// Effects a recipe adds, each routed from the master bus.
constexpr std::pair<const char*, double> kRevOn{"Master→Reverb", 1};
// Opening the route and setting the effect are separate entries, and a recipe needs both. Each
// recipe that uses kDlyOn also sets Pi Delay: Bright Lead has 0.25, Space Echoes 0.5. The other
// delay settings, such as Delay Sync and Delay PingPong, appear where the sound calls for them and
// are otherwise left alone.
constexpr std::pair<const char*, double> kDlyOn{"Master→Delay", 1};
// Each recipe with this entry sets both Chorus Mix and Chorus Depth, so its sound does not hang on
// what those two hold by default. Chorus Rate is set by Bell Piano alone, for the reason given
// above that recipe; the others take the rate as it stands, so a changed default rate would alter
// them all.
constexpr std::pair<const char*, double> kChoOn{"Master→Chorus", 1};
// Four recipes use the phaser, and each sets Phaser Mix and Phaser Depth beside it. Rate and stage
// count are set by Phaser Sweep Pad alone, where the phaser is the main movement of the sound; in
// Dark Drone, Organ Drawbar and Inharmonic Drift it colours a tone that already has its own
// character.
constexpr std::pair<const char*, double> kPhsOn{"Master→Phaser", 1};
// Flanged Jet is the one user. A flanger cuts a moving row of notches, which are heard best
// against a source with energy at all frequencies, so that recipe turns oscillator 1 down to 0 and
// feeds the flanger noise.
constexpr std::pair<const char*, double> kFlgOn{"Master→Flanger", 1};
// Wurly Drive is the one user. It also routes Velocity to Distortion Drive, and without this entry
// that route would have no distortion to act on. Effects that have no constant here are written
// out where they are used: Master→Comp in Brass Lead, Master→Bitcrush in Bit Storm and Master→EQ
// in lowCut.
constexpr std::pair<const char*, double> kDstOn{"Master→Dist", 1};
// Noise is flat to DC (pink and the ocean rise toward it) and the output's
// DC blocker sits at 5 Hz: a noise sound cuts what lies under hearing's
// pitch, 48 dB an octave from 45 Hz on the master EQ's first band.
Values lowCut(Values v) {
  // The first entry opens the route to the EQ and the second turns its first band on; without
  // either, the other three would do nothing. Type and Slope are positions in the parameters'
  // lists, not units, while Freq is in Hz. At this slope, sound an octave under the corner, at
  // 22.5 Hz, comes out roughly 48 dB down, and the body of a snare or a noise sweep, far above 45
  // Hz, is left as it was. Volume is not among the entries, so the ceiling that with() worked out
  // still fits.
  v.insert(v.end(), {{"Master→EQ", 1}, {"EQ B0 On", 1}, {"EQ B0 Type", 4}, {"EQ B0 Freq", 45}, {"EQ B0 Slope", 2}});
  // v is the function's own copy and is moved out on return, so wrapping a recipe does not copy
  // the list again here. The users are Noise Sweep, Flanged Jet, Snare Crack and Ocean Bed. Closed
  // Hat is pure noise too but does without: its own filter is a high-pass at 7000, far above the
  // range cut here.
  return v;
}

} // namespace

// The second field of a recipe is one of these names in the same spelling. Nothing in this code
// compares the two, so a recipe filed under a new or misspelled category compiles all the same; a
// new category has to be added to this list by hand. The order is also the order in which the
// recipe table groups its sounds.
const std::vector<std::string>& categories() {
  // Built on the first call. If several threads make that call at once, C++ lets one build the
  // list and has the others wait. None of the categories is empty: Bass, Lead and Pad have eight
  // recipes each, Sequence and Texture five, and the remaining five categories six.
  static const std::vector<std::string> kCategories = {"Bass", "Lead",     "Pad", "Keys", "Pluck",
                                                       "Arp",  "Sequence", "FX",  "Drum", "Texture"};
  // Later calls return the same vector without allocating. The reference stays good until the
  // program's static objects are destroyed, so callers may hold on to it while the program runs.
  return kCategories;
}

// Waveform values pick tables of the wavetable library; the filter types,
// models, modes and shapes are the parameters' own list positions.
const std::vector<Recipe>& recipes() {
  // A row reads: name, category, tags in one comma-separated string, description, an octave
  // figure, the values, the modulation routes. The octave figure equals the row's Octave value, or
  // 0 where it sets none; Kick Thump has -2 for both. Change one and the other has to follow. Rows
  // marked kUnpitched are the exception and may set Octave freely, as Laser Drop does with 2. A
  // route is source, destination and amount, and a negative amount pulls the destination down:
  // Laser Drop sends Env 2 to Pitch at -0.5. The routes are left off when a sound has none.
  static const std::vector<Recipe> kRecipes = {
      // Bass
      {"Deep Sub", "Bass", "sub, mono, round", "A sine-like sub an octave down, soft attack, closed filter.", -1,
       with({{"Octave", -1}, {"Waveform", 0}, {"Filter Cutoff", 420}, {"Filter Res", 0.1}, {"Attack", 4},
             {"Decay", 300}, {"Sustain", 85}, {"Release", 90}, {"Voice Mode", 1}, {"Glide", 40}, {"Volume", 4.82}})},
      {"Rubber Saw", "Bass", "saw, filter, punchy", "Two detuned saws under a snapping ladder filter envelope.", -1,
       with({{"Octave", -1}, {"Waveform", 2}, {"OSC2 Wave", 2}, {"OSC2 Level", 6}, {"OSC2 Fine", 9},
             {"Filter Model", 1}, {"Filter Cutoff", 300}, {"Filter Res", 0.45}, {"Filter Env Amt", 0.7},
             {"Filter Env Dec", 180}, {"Decay", 400}, {"Sustain", 60}, {"Release", 60}, {"Voice Mode", 1}, {"Volume", 5.68}})},
      {"Square Growl", "Bass", "square, drive, octave", "A square over its own octave, driven through a diode filter.", -1,
       with({{"Octave", -1}, {"Waveform", 3}, {"OSC2 Wave", 3}, {"OSC2 Level", 4}, {"OSC2 Semi", 12},
             {"Filter Model", 4}, {"Filter Cutoff", 900}, {"Filter Drive", 0.8}, {"Filter Res", 0.3}, {"Attack", 2},
             {"Release", 50}, {"Voice Mode", 1}, {"Volume", 5.24}})},
      {"Acid Line", "Bass", "acid, resonant, glide", "A saw through the acid filter, its envelope snapping back on every note.", -1,
       with({{"Octave", -1}, {"Waveform", 2}, {"Filter Model", 7}, {"Filter Cutoff", 350}, {"Filter Res", 0.75},
             {"Filter Env Amt", 0.8}, {"Filter Env Dec", 160}, {"Decay", 250}, {"Sustain", 70}, {"Release", 40},
             {"Voice Mode", 2}, {"Glide", 60}, {"Volume", 7.48}})},
      {"Sync Bass", "Bass", "wavetable, sync, morph", "The sync-sweep table swept by its own envelope on each note, over a sine at its root.", -1,
       with({{"Octave", -1}, {"Waveform", 24}, {"OSC2 Level", 4}, {"Filter Model", 5}, {"Filter Cutoff", 1800}, {"Env2 Attack", 1},
             {"Env2 Decay", 350}, {"Env2 Sustain", 0}, {"Decay", 400}, {"Sustain", 70}, {"Release", 60},
             {"Voice Mode", 1}, {"Volume", 6.21}}),
       {{"Env 2", "OSC 1 Wavetable Position", 0.8f}}},
      {"Reese Drift", "Bass", "reese, unison, dark", "Eight detuned saw copies slowly beating under a smooth low-pass.", -1,
       with({{"Octave", -1}, {"Waveform", 2}, {"Unison", 8}, {"O1 Uni Det", 22}, {"Stereo Unison", 0},
             {"Filter Model", 6}, {"Filter Cutoff", 700}, {"Filter Res", 0.2}, {"Attack", 3}, {"Sustain", 90},
             {"Release", 120}, {"Voice Mode", 1}, {"Volume", 5.67}})},
      {"FM Pluck Bass", "Bass", "fm, short, round", "A sine struck by its octave for a woody attack.", -1,
       with({{"Octave", -1}, {"Waveform", 0}, {"OSC2 Level", 4}, {"OSC2 Semi", 12}, {"FM 2>1", 0.5},
             {"Filter Cutoff", 2400}, {"Attack", 1}, {"Decay", 380}, {"Sustain", 35}, {"Release", 80},
             {"Voice Mode", 1}, {"Volume", 6.5}}),
       {{"Env 2", "FM OSC 2 → 1", 0.4f}}},
      {"Sub Octaves", "Bass", "sub, sine, deep", "A pure sine an octave under the key with the key's own octave soft above it.", -1,
       with({{"Octave", -1}, {"Waveform", 0}, {"OSC2 Wave", 1}, {"OSC2 Level", 2}, {"OSC2 Semi", 12},
             {"Filter Cutoff", 1200}, {"Attack", 3}, {"Decay", 200}, {"Sustain", 90}, {"Release", 80},
             {"Voice Mode", 1}, {"Volume", 4.77}})},

      // Lead
      {"Bright Lead", "Lead", "saw, unison, bright, wide", "A wide unison saw lead with a touch of glide and an echo.", 0,
       with({{"Waveform", 2}, {"Unison", 5}, {"O1 Uni Det", 25}, {"Stereo Unison", 1.5}, {"Filter Cutoff", 7000},
             {"Glide", 60}, {"Voice Mode", 2}, {"Attack", 5}, {"Sustain", 90}, {"Release", 120}, kDlyOn,
             {"Pi Delay", 0.25}, {"Delay Sync", 2}, {"Delay PingPong", 1}, {"Delay Feedback", 0.35}, {"Volume", 5.51}})},
      {"Hollow Whistle", "Lead", "square, octave, soft, wide", "A hollow square an octave up with a slow attack.", 1,
       with({{"Octave", 1}, {"Waveform", 3}, {"Filter Cutoff", 3000}, {"Filter Res", 0.2}, {"Attack", 60},
             {"Sustain", 80}, {"Release", 200}, kRevOn, {"Fib Reverb", 0.35}, {"Volume", 3.78}})},
      {"FM Screamer", "Lead", "fm, aggressive, wide", "Oscillator 2 frequency-modulates oscillator 1 for a biting edge, chorused wide.", 0,
       with({{"OSC2 Level", 5}, {"OSC2 Semi", 12}, {"FM 2>1", 0.6}, {"Filter Cutoff", 9000}, {"Sustain", 75},
             {"Release", 90}, {"Voice Mode", 1}, kChoOn, {"Chorus Mix", 0.4}, {"Chorus Depth", 0.5}, {"Volume", 4}})},
      {"Vowel Lead", "Lead", "vocal, formant, wavetable, wide", "The vowel table walked by a slow triangle, through the formant filter, over a sine at its root.", 0,
       with({{"F1 Mix", 0.5}, {"Waveform", 29}, {"OSC2 Level", 3}, {"LFO1 Shape", 3}, {"LFO Rate", 0.7}, {"Filter Model", 3}, {"Filter Cutoff", 2500},
             {"Filter Res", 0.3}, {"Attack", 20}, {"Sustain", 90}, {"Release", 200}, {"Voice Mode", 2}, {"Glide", 40},
             kChoOn, {"Chorus Mix", 0.35}, {"Chorus Depth", 0.5}, kRevOn, {"Fib Reverb", 0.2}, {"Volume", 5.74}}),
       {{"LFO 1", "OSC 1 Wavetable Position", 0.5f}}},
      {"Screaming Sync", "Lead", "sync, scream, drive, wide", "A hard-synced pair through the scream filter, its sync swept by the wheel, chorused wide.", 0,
       with({{"Waveform", 2}, {"OSC2 Wave", 2}, {"OSC2 Level", 5}, {"OSC2 Semi", 12}, {"OSC2 Sync→OSC1", 1},
             {"Filter Model", 8}, {"Filter Cutoff", 4000}, {"Filter Res", 0.4}, {"Filter Drive", 0.5},
             {"Sustain", 85}, {"Release", 100}, {"Voice Mode", 1}, kChoOn, {"Chorus Mix", 0.4}, {"Chorus Depth", 0.5},
             {"Volume", 4.31}}),
       {{"Mod Wheel", "OSC 2 Pitch", 0.2f}}},
      {"Mono Square Vibrato", "Lead", "square, vibrato, mono", "A square lead whose vibrato fades in after the attack.", 0,
       with({{"F1 Mix", 0.5}, {"Waveform", 4}, {"LFO Rate", 5.5}, {"LFO1 Fade In", 600}, {"LFO1 Delay", 250}, {"Filter Cutoff", 5000},
             {"Filter Model", 9}, {"Attack", 8}, {"Sustain", 85}, {"Release", 150}, {"Voice Mode", 2}, {"Glide", 30},
             kDlyOn, {"Pi Delay", 0.2}, {"Delay Sync", 12}, {"Volume", 7.02}}),
       {{"LFO 1", "Pitch", 0.004f}}},
      // A lead that plays chords among mono leads: a compressor above a single
      // line's level holds its chords near its lines, as theirs are.
      {"Brass Lead", "Lead", "brass, swell, wide", "The brass table opening with its filter envelope, a little chorus.", 0,
       with({{"F1 Mix", 0.5}, {"Waveform", 37}, {"Filter Model", 10}, {"Filter Cutoff", 1200}, {"Filter Env Amt", 0.5},
             {"Filter Env Dec", 600}, {"Attack", 40}, {"Sustain", 85}, {"Release", 180}, kChoOn, {"Chorus Mix", 0.4},
             {"Chorus Depth", 0.5}, {"Master→Comp", 1}, {"Sacred Comp", 1}, {"Comp Threshold", -13}, {"Comp Ratio", 0},
             {"Comp AutoMakeup", 0}, {"Volume", 6.4}})},
      {"Glass Lead", "Lead", "glass, bell, high, wide", "The glass table an octave up with a ping-pong echo.", 1,
       with({{"F1 Mix", 0.5}, {"Octave", 1}, {"Waveform", 15}, {"Filter Cutoff", 8000}, {"Filter Model", 20}, {"Attack", 3},
             {"Decay", 800}, {"Sustain", 60}, {"Release", 250}, {"Voice Mode", 1}, kDlyOn, {"Pi Delay", 0.3},
             {"Delay Sync", 12}, {"Delay PingPong", 1}, {"Volume", 8.31}})},

      // Pad
      {"Warm Pad", "Pad", "warm, slow, wide", "Slow swells of detuned saws under a soft filter, in a hall.", 0,
       with({{"Waveform", 2}, {"Unison", 7}, {"O1 Uni Det", 35}, {"Stereo Unison", 1.1}, {"Filter Cutoff", 1800},
             {"Filter Model", 6}, {"Attack", 900}, {"Decay", 1500}, {"Sustain", 80}, {"Release", 1800}, kRevOn,
             {"Fib Reverb", 0.35}, {"Rev Size", 0.8}, kChoOn, {"Chorus Mix", 0.3}, {"Chorus Depth", 0.4}, {"Volume", 4.88}})},
      {"Glass Choir", "Pad", "airy, octaves, wide", "Three oscillators in octaves with a gentle resonance and chorus.", 0,
       with({{"OSC2 Level", 5}, {"OSC2 Semi", 12}, {"OSC3 Level", 3}, {"OSC3 Semi", 19}, {"Filter Cutoff", 5000},
             {"Filter Res", 0.35}, {"Attack", 600}, {"Sustain", 90}, {"Release", 2500}, kChoOn, {"Chorus Mix", 0.5},
             {"Chorus Depth", 0.6}, kRevOn, {"Fib Reverb", 0.4}, {"Volume", 3.5}})},
      {"Dark Drone", "Pad", "dark, noise, evolving, wide", "A low drone with noise and a closed resonant filter that breathes.", -1,
       with({{"Octave", -1}, {"Waveform", 2}, {"Unison", 3}, {"O1 Uni Det", 12}, {"Stereo Unison", 1}, {"Noise Level", 0.3}, {"Noise Color", 0.2}, {"Filter Cutoff", 500},
             {"Filter Res", 0.6}, {"Filter Model", 12}, {"LFO1 Shape", 0}, {"LFO Rate", 0.1}, {"Attack", 1500},
             {"Sustain", 100}, {"Release", 3000}, kRevOn, {"Fib Reverb", 0.4}, {"Rev Size", 0.9}, kPhsOn,
             {"Phaser Mix", 0.4}, {"Phaser Depth", 0.6}, {"Phaser Stereo", 0.5}, {"Volume", 4.81}}),
       {{"LFO 1", "Filter 1 Cutoff", 0.25f}}},
      {"Strings Ensemble", "Pad", "strings, ensemble, wide", "The strings table through a vintage ensemble and a large room.", 0,
       with({{"Waveform", 36}, {"Unison", 3}, {"O1 Uni Det", 18}, {"Filter Cutoff", 4000}, {"Filter Model", 13},
             {"Attack", 400}, {"Sustain", 90}, {"Release", 1200}, kChoOn, {"Chorus Ensemble", 1}, {"Chorus Mix", 0.6},
             {"Chorus Depth", 0.5}, kRevOn, {"Fib Reverb", 0.3}, {"Volume", 4.43}})},
      {"Morphing Harmonics", "Pad", "wavetable, morph, additive, wide", "The harmonic series table travels over seconds, steered by a slow sine.", 0,
       with({{"Waveform", 27}, {"OSC2 Wave", 28}, {"OSC2 Level", 5}, {"OSC2 Fine", 7}, {"LFO Rate", 0.15},
             {"LFO2 Rate", 0.09}, {"LFO2 Shape", 3}, {"Filter Cutoff", 6000}, {"Filter Model", 14}, {"Attack", 1200},
             {"Sustain", 90}, {"Release", 2000}, {"OSC1 Pan", -0.5}, {"OSC2 Pan", 0.5}, kRevOn, {"Fib Reverb", 0.35},
             {"Volume", 4.04}}),
       {{"LFO 1", "OSC 1 Wavetable Position", 0.5f}, {"LFO 2", "OSC 2 Wavetable Position", 0.5f}}},
      {"Shimmer Pad", "Pad", "shimmer, bright, wide", "A soft super saw into a shimmering reverb.", 0,
       with({{"F1 Mix", 0.5}, {"Waveform", 9}, {"Unison", 4}, {"O1 Uni Det", 20}, {"Stereo Unison", 1.1}, {"Filter Cutoff", 3500},
             {"Filter Model", 15}, {"Attack", 1000}, {"Sustain", 85}, {"Release", 2500}, kRevOn, {"Fib Reverb", 0.45},
             {"Rev Shimmer", 0.4}, {"Rev Size", 0.85}, {"Volume", 5.43}})},
      {"Phaser Sweep Pad", "Pad", "phaser, sweep, wide", "Pulse-width waves under a slow twelve-stage phaser.", 0,
       with({{"Waveform", 13}, {"LFO Rate", 0.25}, {"Filter Cutoff", 3000}, {"Filter Model", 24}, {"Attack", 700},
             {"Sustain", 90}, {"Release", 1800}, kPhsOn, {"Phaser Mix", 0.6}, {"Phaser Depth", 0.8},
             {"Phaser Rate", 0.15}, {"Phaser Stages", 4}, {"Phaser Stereo", 0.4}, kRevOn, {"Fib Reverb", 0.25},
             {"Volume", 4.75}}),
       {{"LFO 1", "OSC 1 Wavetable Position", 0.4f}}},
      {"Vocal Pad", "Pad", "vocal, choir, wide", "The voice-shift table under the vowel formant filter, slowly singing over a sine at its root.", 0,
       with({{"Waveform", 30}, {"OSC2 Level", 3}, {"Unison", 3}, {"O1 Uni Det", 15}, {"Filter Model", 3}, {"Filter Cutoff", 1500},
             {"LFO Rate", 0.2}, {"Attack", 800}, {"Sustain", 90}, {"Release", 2000}, kChoOn, {"Chorus Mix", 0.4},
             {"Chorus Depth", 0.5}, kRevOn, {"Fib Reverb", 0.35}, {"Volume", 4.89}}),
       {{"LFO 1", "OSC 1 Wavetable Position", 0.45f}}},

      // Keys
      {"Electric Tines", "Keys", "ep, bell, soft, wide", "The tines table with a bell partial that fades, under a slow chorus.", 0,
       with({{"Waveform", 35}, {"OSC2 Level", 2}, {"OSC2 Semi", 24}, {"Attack", 1}, {"Decay", 1200}, {"Sustain", 20},
             {"Release", 300}, kChoOn, {"Chorus Mix", 0.35}, {"Chorus Depth", 0.4}, {"Volume", 5}}),
       {{"Velocity", "Filter 1 Cutoff", 0.3f}}},
      {"Organ Drawbar", "Keys", "organ, steady", "Footages of 8, 4 and 2 2/3 held at full level, with a rotating phase.", 0,
       with({{"Waveform", 0}, {"OSC2 Level", 6}, {"OSC2 Semi", 12}, {"OSC3 Level", 4}, {"OSC3 Semi", 19},
             {"Attack", 2}, {"Sustain", 100}, {"Release", 20}, kPhsOn, {"Phaser Mix", 0.3}, {"Phaser Depth", 0.4},
             {"Volume", 3.18}})},
      {"Soft Clav", "Keys", "clav, short", "A narrow pulse through a quick resonant filter envelope.", 0,
       with({{"F1 Mix", 0.5}, {"Waveform", 4}, {"Filter Cutoff", 1200}, {"Filter Env Amt", 0.5}, {"Filter Env Dec", 120},
             {"Filter Res", 0.5}, {"Filter Model", 16}, {"Decay", 350}, {"Sustain", 0}, {"Release", 80}, {"Volume", 7.59}})},
      // Its key is a plain sine under the bell's partials, so its chorus stays slow and
      // shallow: at 1 Hz and 7.5 ms the chorus copies swayed 80 cents and the key read sharp.
      {"Bell Piano", "Keys", "bell, piano, wide", "The bell table with velocity on brightness and a small room.", 0,
       with({{"Waveform", 31}, {"OSC2 Wave", 0}, {"OSC2 Level", 5}, {"Filter Cutoff", 3000}, {"Filter Model", 17},
             {"Attack", 1}, {"Decay", 1800}, {"Sustain", 10}, {"Release", 400}, kRevOn, {"Fib Reverb", 0.2},
             {"Rev Size", 0.4}, kChoOn, {"Chorus Mix", 0.35}, {"Chorus Rate", 0.6}, {"Chorus Depth", 0.2},
             {"Volume", 4.67}}),
       {{"Velocity", "Filter 1 Cutoff", 0.4f}}},
      {"Wurly Drive", "Keys", "ep, drive, warm", "A tine tone pushed through tape saturation.", 0,
       with({{"Waveform", 35}, {"Filter Cutoff", 2500}, {"Filter Model", 18}, {"Attack", 1}, {"Decay", 900},
             {"Sustain", 40}, {"Release", 200}, kDstOn, {"Tesla Dist", 0.4}, {"Dist Type", 8}, {"Dist Mix", 0.6},
             {"Volume", 3.21}}),
       {{"Velocity", "Distortion Drive", 0.4f}}},
      {"Digital Keys", "Keys", "digital, fm, bright", "The digital table with a bright attack that settles.", 0,
       with({{"F1 Mix", 0.5}, {"Waveform", 16}, {"Filter Cutoff", 1500}, {"Filter Env Amt", 0.6}, {"Filter Env Dec", 300},
             {"Filter Model", 19}, {"Attack", 1}, {"Decay", 700}, {"Sustain", 45}, {"Release", 250}, {"Volume", 5.94}})},

      // Pluck
      {"Nylon Pluck", "Pluck", "pluck, short, soft", "A plucked string with a fast closing filter.", 0,
       with({{"Waveform", 2}, {"Filter Cutoff", 600}, {"Filter Env Amt", 0.8}, {"Filter Env Dec", 90}, {"Attack", 1},
             {"Decay", 250}, {"Sustain", 0}, {"Release", 150}, {"Volume", 7.2}})},
      {"Crystal Pluck", "Pluck", "bright, bell, wide", "A bright pluck an octave up, ring-modulated by its octave, in echoes.", 1,
       with({{"Octave", 1}, {"OSC3 Level", 4}, {"OSC3 Semi", 12}, {"RM 1x3", 0.5}, {"Decay", 180}, {"Sustain", 0},
             {"Release", 220}, kDlyOn, {"Pi Delay", 0.3}, {"Delay Sync", 12}, {"Delay PingPong", 1}, {"Volume", 6.74}})},
      {"Muted Pick", "Pluck", "muted, dark", "A dark picked note with a resonant thump.", 0,
       with({{"Waveform", 3}, {"Filter Cutoff", 500}, {"Filter Res", 0.7}, {"Filter Env Amt", 0.4},
             {"Filter Env Dec", 60}, {"Decay", 180}, {"Sustain", 0}, {"Release", 60}, {"Volume", 4.6}})},
      {"Comb Harp", "Pluck", "comb, harp, resonant", "Noise and a sine struck into the comb filter, ringing at the key.", 0,
       with({{"Waveform", 0}, {"OSC1 Level", 3}, {"Noise Level", 0.4}, {"Filter Model", 2}, {"Filter Cutoff", 261.63},
             {"Filter Keytrack", 1}, {"Filter Res", 0.8}, {"Attack", 0.5}, {"Decay", 600}, {"Sustain", 0},
             {"Release", 400}, kRevOn, {"Fib Reverb", 0.2}, {"Volume", 4.43}})},
      {"Marimba Tap", "Pluck", "mallet, wood, short", "A sine with its fourth harmonic tapped by a short envelope.", 0,
       with({{"Waveform", 0}, {"OSC2 Level", 1.5}, {"OSC2 Semi", 24}, {"Attack", 0.5}, {"Decay", 350}, {"Sustain", 0},
             {"Release", 200}, {"Volume", 4.52}}),
       {{"Env 2", "OSC 2 Level", 0.2f}}},
      {"Harmonic Pluck", "Pluck", "wavetable, pluck, morph", "The harmonic-series table falls through its partials on every note.", 0,
       with({{"F1 Mix", 0.5}, {"Waveform", 27}, {"Env2 Attack", 0.5}, {"Env2 Decay", 250}, {"Env2 Sustain", 0}, {"Filter Model", 21},
             {"Filter Cutoff", 6000}, {"Attack", 0.5}, {"Decay", 700}, {"Sustain", 0}, {"Release", 200},
             {"Volume", 6.85}}),
       {{"Env 2", "OSC 1 Wavetable Position", 0.9f}}},

      // Arp
      {"Up Sequence", "Arp", "arp, up, steady", "Held chords play upwards over two octaves in sixteenths.", 0,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 1}, {"Arp Oct", 2}, {"Arp Rate", 1}, {"Arp Gate", 0.5}, {"Waveform", 2},
             {"Filter Cutoff", 2500}, {"Decay", 200}, {"Sustain", 30}, {"Release", 80}, {"Volume", 6.32}})},
      {"Bouncing Square", "Arp", "arp, updown, square, wide", "An up-and-down pattern of short squares in ping-pong echoes.", 0,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 3}, {"Arp Oct", 2}, {"Arp Rate", 1}, {"Arp Gate", 0.4}, {"Waveform", 3},
             {"Filter Cutoff", 3500}, {"Decay", 150}, {"Sustain", 0}, {"Release", 60}, kDlyOn, {"Pi Delay", 0.3},
             {"Delay Sync", 12}, {"Delay PingPong", 1}, {"Volume", 5.38}})},
      {"Random Glass", "Arp", "arp, random, bell", "Random steps through the held notes with a glassy tone.", kUnpitched,
       with({{"OSC1→Arp", 1}, {"OSC2→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 4}, {"Arp Oct", 1}, {"Arp Rate", 1}, {"Arp Gate", 0.6},
             {"Octave", 1}, {"Waveform", 0}, {"OSC2 Wave", 15}, {"OSC2 Level", 4}, {"OSC2 Semi", 12}, {"Decay", 300}, {"Sustain", 10},
             {"Release", 200}, kRevOn, {"Fib Reverb", 0.25}, {"Volume", 4.51}})},
      {"Euclid Pulse", "Arp", "arp, euclid, rhythm", "Five of eight sixteenths on a Euclidean rhythm, a pulse wave.", 0,
       with({{"F1 Mix", 0.5}, {"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 1}, {"Arp Rate", 1}, {"Arp Pattern", 1}, {"Arp Gate", 0.5},
             {"Waveform", 4}, {"Filter Cutoff", 3000}, {"Filter Model", 22}, {"Decay", 180}, {"Sustain", 20},
             {"Release", 60}, {"Volume", 9.17}})},
      {"Twin Arps", "Arp", "arp, both, polyrhythm, wide", "Both arpeggiators: sixteenths upwards, triplets downwards an octave higher.", 0,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 1}, {"Arp Rate", 1}, {"Arp Gate", 0.4}, {"Arp 2 Mode", 2}, {"Arp 2 Restart", 1},
             {"Arp 2 Rate", 9}, {"Arp 2 Oct", 2}, {"Arp 2 Gate", 0.4}, {"Waveform", 8}, {"Filter Cutoff", 2800},
             {"Filter Model", 23}, {"Decay", 160}, {"Sustain", 20}, {"Release", 60}, kDlyOn, {"Pi Delay", 0.25},
             {"Delay PingPong", 1}, {"Delay Sync", 12}, {"Volume", 5}})},
      {"Octave Stabs", "Arp", "arp, chord, stab", "Each step stabs the held note with its octave, in sixteenths.", 0,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 1}, {"Arp Rate", 1}, {"Arp Chord", 4}, {"Arp Gate", 0.3}, {"Waveform", 9},
             {"Filter Cutoff", 2200}, {"Filter Model", 1}, {"Decay", 150}, {"Sustain", 0}, {"Release", 60},
             {"Volume", 6.48}})},

      // Sequence
      {"Acid Sequence", "Sequence", "sequence, acid, sixteenths", "The held notes walk in sixteenths through an accented acid filter.", -1,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 1}, {"Arp Rate", 1}, {"Arp Vel", 1}, {"Arp Gate", 0.5}, {"Octave", -1},
             {"Waveform", 2}, {"Filter Model", 7}, {"Filter Cutoff", 900}, {"Filter Res", 0.6}, {"Filter Env Amt", 0.6},
             {"Filter Env Dec", 120}, {"Decay", 200}, {"Sustain", 40}, {"Release", 40}, {"Volume", 9.1}})},
      {"Pulse Train", "Sequence", "sequence, pulse, dotted, wide", "Sixteenths of a short pulse with a dotted echo behind them.", 0,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 3}, {"Arp Rate", 1}, {"Arp Gate", 0.35}, {"Waveform", 13},
             {"Filter Cutoff", 2000}, {"Filter Model", 5}, {"Decay", 120}, {"Sustain", 0}, {"Release", 50}, kDlyOn,
             {"Pi Delay", 0.3}, {"Delay Sync", 12}, {"Delay PingPong", 1}, {"Volume", 5.63}})},
      {"Skip Sequence", "Sequence", "sequence, skip, bass", "A bass sequence that skips every third step.", -1,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 1}, {"Arp Rate", 1}, {"Arp Pattern", 4}, {"Arp Gate", 0.6}, {"Octave", -1},
             {"Waveform", 19}, {"Filter Cutoff", 900}, {"Filter Model", 4}, {"Filter Env Amt", 0.4},
             {"Filter Env Dec", 150}, {"Decay", 220}, {"Sustain", 50}, {"Release", 50}, {"Volume", 8.02}})},
      {"Stutter Keys", "Sequence", "sequence, stutter, keys", "Keys that stutter on the held chord in sixteenths.", 0,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 1}, {"Arp Rate", 1}, {"Arp Pattern", 5}, {"Arp Gate", 0.5},
             {"Waveform", 35}, {"Decay", 300}, {"Sustain", 20}, {"Release", 100}, {"Volume", 5.44}})},
      {"Spiral Seq", "Sequence", "sequence, spiral, wavetable", "A spiral rhythm on the digital table, its position stepping per note.", 0,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 6}, {"Arp Rate", 1}, {"Arp Oct", 2}, {"Arp Pattern", 7}, {"Arp Gate", 0.5},
             {"Waveform", 16}, {"Filter Cutoff", 4000}, {"Filter Model", 11}, {"F1 Mix", 0.5}, {"Decay", 180}, {"Sustain", 20}, {"Release", 60},
             {"Volume", 6}}),
       {{"Random per Note", "OSC 1 Wavetable Position", 0.6f}}},

      // FX
      {"Noise Sweep", "FX", "noise, sweep, riser", "Filtered noise swelling open over the note.", kUnpitched,
       lowCut(with({{"OSC1 Level", 0}, {"Noise Level", 1}, {"Filter Cutoff", 300}, {"Filter Env Amt", 0}, {"Filter Res", 0.3},
             {"Attack", 300}, {"Sustain", 100}, {"Release", 1500}, {"Env2 Attack", 2000}, {"Env2 Sustain", 100},
             {"Volume", 4}})),
       {{"Env 2", "Filter 1 Cutoff", 0.5f}}},
      {"Metal Ring", "FX", "ring, metallic, velocity", "Oscillators a tritone apart, ring- and frequency-modulated, louder and brighter with velocity.", kUnpitched,
       with({{"OSC3 Level", 3}, {"OSC3 Semi", 6}, {"RM 1x3", 0.2}, {"FM 3>1", 0.35}, {"OSC1 Level", 3}, {"Decay", 2000}, {"Sustain", 40},
             {"Release", 1200}, {"Vel Sens", 1}, {"Volume", 2.7}}),
       {{"Velocity", "Amp (Volume)", 0.6f}, {"Velocity", "Filter 1 Cutoff", 0.3f}}},
      {"Laser Drop", "FX", "glide, zap", "A falling zap from a long glide and a deep filter sweep.", kUnpitched,
       with({{"Glide", 800}, {"Octave", 2}, {"Waveform", 2}, {"Filter Env Amt", 0.9},
             {"Filter Env Dec", 400}, {"Filter Cutoff", 400}, {"Decay", 600}, {"Sustain", 0}, {"Release", 300},
             {"Volume", 7.3}}),
       {{"Env 2", "Pitch", -0.5f}}},
      {"Space Echoes", "FX", "echo, space, wide", "A bell blip thrown into long ping-pong echoes and a big hall.", kUnpitched,
       with({{"Waveform", 31}, {"Attack", 0.5}, {"Decay", 260}, {"Sustain", 0}, {"Release", 200}, kDlyOn,
             {"Pi Delay", 0.5}, {"Delay Feedback", 0.6}, {"Delay PingPong", 1}, {"Delay Sync", 2}, kRevOn,
             {"Fib Reverb", 0.5}, {"Rev Size", 0.9}, {"Volume", 10}})},
      {"Bit Storm", "FX", "bitcrush, noise, harsh", "Noise and a saw crushed to a few bits, wobbling in square steps.", kUnpitched,
       with({{"Waveform", 2}, {"Noise Level", 0.5}, {"LFO1 Shape", 2}, {"LFO Rate", 6}, {"Attack", 5}, {"Sustain", 80},
             {"Release", 300}, {"Master→Bitcrush", 1}, {"Crush Mix", 0.8}, {"Bit Crush", 0.6}, {"Crush SR", 0.5},
             {"Volume", 4.67}}),
       {{"LFO 1", "Filter 1 Cutoff", -0.4f}}},
      {"Flanged Jet", "FX", "flanger, jet, sweep, wide", "Noise through a slow, deep flanger: a passing jet.", kUnpitched,
       lowCut(with({{"OSC1 Level", 0}, {"Noise Level", 0.7}, {"Noise Type", 1}, {"Attack", 400}, {"Sustain", 90},
             {"Release", 1200}, kFlgOn, {"Flanger Mix", 0.7}, {"Flanger Depth", 0.9}, {"Flanger FB", 0.7},
             {"Flanger Rate", 0.12}, {"Volume", 5.31}}))},

      // Drum
      {"Kick Thump", "Drum", "kick, low", "A short low sine thump with a falling pitch.", -2,
       with({{"Octave", -2}, {"Waveform", 0}, {"Filter Cutoff", 400}, {"Attack", 0.5}, {"Decay", 260}, {"Sustain", 0},
             {"Release", 60}, {"Env2 Attack", 0.5}, {"Env2 Decay", 40}, {"Env2 Sustain", 0}, {"Volume", 7.64}}),
       {{"Env 2", "Pitch", 0.05f}}},
      {"Snare Crack", "Drum", "snare, noise", "Noise over a short tone through a bright filter.", kUnpitched,
       lowCut(with({{"OSC1 Level", 3}, {"Noise Level", 0.9}, {"Filter Cutoff", 6000}, {"Attack", 0.5}, {"Decay", 180},
             {"Sustain", 0}, {"Release", 90}, {"Volume", 9}}))},
      {"Closed Hat", "Drum", "hat, short, noise", "A tick of bright noise, high-passed.", kUnpitched,
       with({{"OSC1 Level", 0}, {"Noise Level", 1}, {"Noise Type", 0}, {"Noise Color", 0}, {"Filter Type", 1},
             {"Filter Cutoff", 7000}, {"Attack", 0.5}, {"Decay", 180}, {"Sustain", 0}, {"Release", 120}, {"Volume", 7}})},
      {"Open Hat", "Drum", "hat, open, noise", "Bright noise that rings a little longer, band-passed high.", kUnpitched,
       with({{"OSC1 Level", 0}, {"Noise Level", 1}, {"Noise Type", 3}, {"Filter Type", 1}, {"Filter Cutoff", 6000},
             {"Attack", 0.5}, {"Decay", 350}, {"Sustain", 0}, {"Release", 200}, {"Volume", 5.07}})},
      {"Low Tom", "Drum", "tom, low", "A sine tom an octave under its key, its pitch falling.", -1,
       with({{"Octave", -1}, {"Waveform", 0}, {"Noise Level", 0.05}, {"Attack", 0.5}, {"Decay", 400}, {"Sustain", 0},
             {"Release", 150}, {"Env2 Attack", 0.5}, {"Env2 Decay", 80}, {"Env2 Sustain", 0}, {"Volume", 5.6}}),
       {{"Env 2", "Pitch", 0.03f}}},
      {"Clap Room", "Drum", "clap, room, wide", "A band-passed noise burst in a small room.", kUnpitched,
       with({{"OSC1 Level", 0}, {"Noise Level", 1}, {"Filter Type", 2}, {"Filter Cutoff", 1500}, {"Filter Res", 0.3},
             {"Attack", 0.5}, {"Decay", 160}, {"Sustain", 0}, {"Release", 100}, kRevOn, {"Fib Reverb", 0.3},
             {"Rev Size", 0.3}, {"Volume", 9.72}})},

      // Texture
      {"Ocean Bed", "Texture", "noise, ocean, evolving, wide", "Ocean noise under a slowly opening filter, in a hall.", kUnpitched,
       lowCut(with({{"OSC1 Level", 0}, {"Noise Level", 0.8}, {"Noise Type", 6}, {"Filter Cutoff", 1500}, {"LFO Rate", 0.08},
             {"Attack", 1500}, {"Sustain", 100}, {"Release", 2500}, kRevOn, {"Fib Reverb", 0.4}, {"Volume", 5.02}})),
       {{"LFO 1", "Filter 1 Cutoff", 0.3f}}},
      {"Noise Bands", "Texture", "wavetable, noise, morph, wide", "The noise-bands table drifting through its positions.", kUnpitched,
       with({{"Waveform", 34}, {"LFO Rate", 0.05}, {"Unison", 3}, {"O1 Uni Det", 30}, {"Stereo Unison", 1.5},
             {"Attack", 1000}, {"Sustain", 100}, {"Release", 2000}, kRevOn, {"Fib Reverb", 0.35}, {"Volume", 5}}),
       {{"LFO 1", "OSC 1 Wavetable Position", 0.6f}}},
      {"Inharmonic Drift", "Texture", "inharmonic, metallic, evolving, wide", "The inharmonic table slowly morphing, in a phaser and hall.", kUnpitched,
       with({{"Waveform", 32}, {"LFO Rate", 0.07}, {"Attack", 900}, {"Sustain", 90}, {"Release", 2500}, kPhsOn,
             {"Phaser Mix", 0.4}, {"Phaser Depth", 0.6}, {"Phaser Stereo", 0.4}, kRevOn, {"Fib Reverb", 0.4},
             {"Volume", 5.1}}),
       {{"LFO 1", "OSC 1 Wavetable Position", 0.5f}}},
      {"Genesis Cloud", "Texture", "wavetable, cloud, wide", "The genesis table in sixteen drifting copies.", 0,
       with({{"Waveform", 70}, {"Unison", 8}, {"O1 Uni Det", 40}, {"Stereo Unison", 1.1}, {"Filter Cutoff", 5000},
             {"Filter Model", 12}, {"Attack", 1200}, {"Sustain", 90}, {"Release", 2500}, kRevOn, {"Fib Reverb", 0.4},
             {"Volume", 4.03}})},
      {"Rain Glass", "Texture", "glass, random, drops, wide", "Random glassy drops in sixteenths over a rain of noise.", 1,
       with({{"OSC1→Arp", 1}, {"Arp Restart", 1}, {"Arp Mode", 4}, {"Arp Rate", 1}, {"Arp Oct", 2}, {"Arp Gate", 0.3}, {"Octave", 1},
             {"Waveform", 15}, {"Noise Level", 0.1}, {"Noise Type", 7}, {"Decay", 200}, {"Sustain", 0},
             {"Release", 200}, kRevOn, {"Fib Reverb", 0.4}, kDlyOn, {"Pi Delay", 0.3}, {"Delay PingPong", 1},
             {"Volume", 5.28}})},
  };
  // Values and routes spell their targets differently: a value says Filter Cutoff where a route
  // says Filter 1 Cutoff, so a name cannot be carried from one list to the other. Semi values are
  // semitones: the 12 and 19 of Organ Drawbar give 2 and about 3 times the key's frequency, the 24
  // of Marimba Tap 4 times. Comb Harp's cutoff of 261.63 is middle C in Hz, and with Filter
  // Keytrack at 1 the ringing follows the key. Arpeggiated rows switch each oscillator in
  // separately, so Random Glass needs OSC2→Arp besides OSC1→Arp.
  return kRecipes;
}

} // namespace vxfactorybank

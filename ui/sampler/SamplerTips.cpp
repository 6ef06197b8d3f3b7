/*
 * Looks up the help text of a sampler parameter by its number. The texts sit in one constant table
 * of number and text pairs, grouped by subject rather than sorted, and samplerTip walks it from
 * the top until a number matches. The table is fixed at compile time and nothing here changes
 * while the program runs, so lookups share no mutable state and may come in any order. What a
 * caller gets back is a pointer to a string literal or null, so there is nothing to free.
 */
#include "ui/sampler/SamplerTips.h"

#include <iterator>

namespace vxsmp {

namespace {

// One row of the table. It is a plain aggregate with no constructor, which is what lets the whole
// table be written as brace pairs and evaluated at compile time; a member that allocates, such as
// std::string, would make it a run-time object built at start-up.
struct Tip {
  // The key that samplerTip compares for equality. It is the parameter's number, not the row's
  // position, so rows may be moved freely, but a parameter that gets a new number needs its row
  // changed with it or the lookup ends in null.
  int param;
  // Points at a string literal, which lives as long as the program. Callers may therefore keep the
  // pointer, but must not write through it or free it.
  const char* text;
};

// Rows follow the subject headings, not the numbers: 260 comes after 806, and 202 after 994. A
// binary search would therefore fail here. Each number appears once; if one were entered twice,
// the upper row would win and the lower one would be dead text. Gaps are allowed, for example
// there is no row for 814. Long texts are split into adjacent literals that the compiler joins
// without adding anything, so the space that ends the first piece must stay: in row 801 it
// separates "only" from "zones".
constexpr Tip kTips[] = {
    // sample, play range and loop
    {292, "Sampler on or off: off, the sampler layer stays silent."},
    {293, "Output level of the sampler layer."},
    {294, "Root key: the key on which a loose sample plays at its own pitch."},
    {295, "Start of the play range, as a fraction of the sample (the green Start marker)."},
    {296, "End of the play range, as a fraction of the sample (the red End marker)."},
    {297, "Loop: off, forward, or ping-pong between the loop markers."},
    {298, "Loop start, as a fraction of the sample."},
    {299, "Loop end, as a fraction of the sample."},
    {300, "Stereo position of the sampler layer."},
    {301, "Transposes the sampler layer in semitones."},
    {302, "Fine tuning of the sampler layer in cents."},
    {514, "Plays the sample backwards."},
    {515, "Crossfade length at the loop point, to smooth the seam."},
    {801, "KEYEXT: a note asking for an articulation no zone holds plays the nearest one there is; STRICT plays only "
          "zones of that articulation."},
    {803, "How much the mod wheel (CC1) raises or lowers the sampler's volume; negative turns it down."},
    {806, "Legato time: how long a tied note takes to glide into the next."},
    {260, "Envelope of the sampler layer: the instrument's own (SFZ) or one of the six envelopes."},
    // the orchestra library
    {808, "The instrument of the scanned library that plays: pick a seat or a name in the list."},
    {809, "The articulation the instrument plays: pick a card (long, staccato, pizzicato, tremolo or accent)."},
    // expression and articulation
    {866, "How strongly velocity sets the loudness of sampler notes (SFZ instruments and SoundFonts follow their own "
          "velocity rules)."},
    {867, "Shape of the velocity response: linear, soft (quiet notes louder) or hard."},
    {868, "The articulation the mod wheel blends into from the played one."},
    {869, "Time stretch: plays the sample slower or faster without changing its pitch."},
    {943, "Makeup gain after the sampler, in dB."},
    {942, "Changes nothing, kept for saved sounds: SFZ instruments and SoundFonts always follow their own velocity "
          "rules, other sounds the Vel knob and its curve."},
    {944, "Level of the close microphone layer."},
    {945, "Level of the tree (main stereo) microphone layer."},
    {946, "Level of the ambient (room) microphone layer."},
    {947, "Level of the wide (outrigger) microphone layer."},
    {948, "Picks the articulation from how you play: off, by velocity, or by velocity with a softer threshold."},
    {949, "Divisi: a chord splits over the players of the section instead of each playing every note."},
    {950, "Round-robin order of a key's alternate samples: strict, random, shuffled, by key-up, or locked."},
    {951, "Legato: off, mono retrigger, glide between tied notes, or performance legato transitions."},
    {952, "Sample interpolation: Hermite (light) or Sinc (cleaner at large pitch shifts, heavier)."},
    {953, "Sympathetic resonance: held strings ring along with the notes you play."},
    {954, "Bow alternation: each repeated note of a key changes bow direction, alternately a little louder and softer."},
    {955, "Automatic vibrato on held notes."},
    {960, "Round-robin tail: how much of the previous alternate keeps ringing under the next."},
    {956, "Dynamics macro: the loudness and tone of the whole section."},
    {957, "Brightness macro: darker or brighter tone."},
    {958, "Stereo spread of the section's players."},
    {959, "Air: adds high-frequency breath and openness."},
    {962, "Note spread: spreads the notes of a chord across the stereo field."},
    {963, "Aftertouch opens the sampler's filter (in octaves)."},
    {964, "Which held note plays when a monophonic part runs out of voices: the last, lowest or highest."},
    {975, "Mod wheel sets the vibrato depth."},
    {976, "Sympathetic resonance only while the sustain pedal is down."},
    {977, "Mod wheel opens the sampler's filter cutoff."},
    {978, "Smooths pitch-bend moves over this many milliseconds."},
    {979, "Volume of the long (sustained) articulation, in dB."},
    {980, "Volume of the spiccato articulation, in dB."},
    {981, "Volume of the pizzicato articulation, in dB."},
    {982, "Volume of the tremolo articulation, in dB."},
    {965, "Lock variation: which round-robin alternate every note plays while the order is locked."},
    {970, "Impulse-response reverb on the sampler layer."},
    {971, "Dry / wet balance of the impulse-response reverb."},
    // humanising, vibrato and performance
    {983, "Random pitch offset of each note, up to this many cents."},
    {984, "Random level change of each note, up to this many dB (not on long notes)."},
    {985, "Random delay of each note's sample start, up to this many milliseconds."},
    {986, "Adds a short noise burst at the start of each note, like a bow or breath attack."},
    {987, "Delay before the automatic vibrato begins."},
    {988, "Time the automatic vibrato takes to reach full depth."},
    {989, "MPE pressure opens the sampler's filter (in octaves)."},
    {990, "MPE pressure deepens the vibrato."},
    {991, "How much the articulation shapes the envelope: short articulations attack and decay faster."},
    {992, "Note-repeat dead time: a repeat of a key sooner than this is ignored."},
    {993, "Hold to sustain: a short note still held after this time hands over to the long articulation."},
    {994, "MPE: per-note pitch bend and pressure from an MPE controller."},
    {202, "Drum mode: notes play to the end of their sample and ignore note-off."},
    // filter and utility
    {794, "Sampler filter type: off, low-pass, high-pass or band-pass."},
    {795, "Cutoff frequency of the sampler's filter."},
    {796, "Resonance of the sampler's filter."},
    {995, "Legato interval scale: how much a wider interval lengthens the legato transition."},
    {996, "Legato bow dip: how far the level dips at a legato bow change, in dB."},
    {973, "Mechanical noise: key and pedal noise when notes and the pedal are released."},
    {1118, "DISK streams long samples from disk; RAM loads every sample into memory."},
    {1119, "Plays the sampler through a granular oscillator."},
    {1120, "Plays the sampler through an oscillator's unison stack."},
    {1121, "Play mode: off, loop, one-shot, reverse, reverse loop or forward-reverse loop."},
    {1122, "SLICE: shows and plays the sample's slices."},
    {972, "Articulation crossfade: time to fade from one articulation into the next."},
    {974, "Anti-pop: the shortest attack a note may have, so starts never click."},
    {968, "High-pass filter on the sampler's output bus."},
    {805, "Filter envelope amount: how far the envelope moves the sampler's cutoff (negative closes it)."},
    {797, "Velocity opens (or, negative, closes) the sampler's filter."},
    {967, "Random timing of each note, up to this many milliseconds late."},
    {969, "Release velocity: off; Release, a fast key release shortens the note's release; Sample, it picks the "
          "release samples."},
    {966, "Response curve of the mod wheel for the sampler: linear, soft or hard."},
    {865, "NORM: scales every loaded sample to the same peak level."},
    {849, "FX BYP: the sampler skips the master effects."},
    {412, "Volume of the accent articulation, in dB."},
    {371, "Aftertouch raises the sampler's volume."},
    // routing into the effects
    {810, "Routes the sampler through the granular effect."},
    {811, "Routes the sampler through the compressor."},
    {812, "Routes the sampler through the reverb."},
    {813, "Routes the sampler through the delay."},
    {815, "Routes the sampler through the chorus."},
    {816, "Routes the sampler through the distortion."},
    {817, "Routes the sampler through the flanger."},
    {818, "Routes the sampler through the ring modulator."},
    {819, "Routes the sampler through the bitcrusher."},
    {820, "Routes the sampler through the phaser."},
    {821, "Routes the sampler through the EQ."},
    {822, "Routes the sampler's notes into the arpeggiator."},
    {823, "Routes the sampler through filter 1."},
    {824, "Routes the sampler through filter 2."},
    {825, "Routes the sampler through filter 3."},
    {826, "Retired: the unison routing is now the Unison OSC choice."},
    {827, "Retired: the unison routing is now the Unison OSC choice."},
    {828, "Retired: the unison routing is now the Unison OSC choice."},
};

} // namespace

// Takes any int, negative numbers included, since the number is compared and not used as an index.
// The three rows 826, 827 and 828 carry the same wording, so different parameters can yield equal
// texts; do not use the text to tell parameters apart.
const char* samplerTip(int param) {
  // A linear walk that stops at the first match. Looking up 292 ends on the first row, 260 on the
  // seventeenth, and a number without a row costs a pass over the whole table. That suits setting
  // up tooltips, less so a call made for every frame drawn.
  for (const Tip& t : kTips)
    if (t.param == param) return t.text;
  // Reached when no row matched, as for 814. The result is null and not an empty string, so a
  // caller has to test it before handing it to code that expects text.
  return nullptr;
}

} // namespace vxsmp

// Small SoundFonts built here, played through the instrument and through
// FluidSynth from the same notes: the rules of the format whose effect a
// listener hears, each measured on both renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/Sf2Builder.h"
#include "support/TempDir.h"
#include "support/MidiSong.h"

namespace {

using testsupport::Gen;
using testsupport::Sf2Builder;

constexpr double kRate = 48000.0;
constexpr int kSamplerOn = 292, kSampFine = 302, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;
constexpr int kOpenHat = 46, kClosedHat = 42;

bool haveFluidSynth() { return std::system("fluidsynth --version >/dev/null 2>&1") == 0; }

double db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

struct Note {
  double on, off;
  int key, velocity;
};

// One track at 1000 ticks a second (500 ticks a beat at 120 beats a minute), channel 1.
std::vector<unsigned char> midiFile(const std::vector<Note>& notes, double end) {
  using Ev = testsupport::MidiEvent;
  std::vector<Ev> evs;
  auto at = [](double s) { return static_cast<std::uint32_t>(std::lround(s * 1000.0)); };
  for (const Note& n : notes) {
    evs.push_back({at(n.on), {0x90, static_cast<unsigned char>(n.key), static_cast<unsigned char>(n.velocity)}});
    evs.push_back({at(n.off), {0x80, static_cast<unsigned char>(n.key), 0}});
  }
  evs.push_back({at(end), {0xB0, 121, 0}});
  return testsupport::midiSong(std::move(evs));
}

struct Renders {
  std::vector<float> ours, oursRight, theirs; // from the first note on; FluidSynth's left channel
};

// The bank's first preset playing `notes` through both renderers (FluidSynth
// without reverb and chorus).
Renders playBoth(const Sf2Builder& bank, const std::vector<Note>& notes, double seconds) {
  testsupport::TempDir dir;
  const std::string sf2 = dir.path() + "/bank.sf2", mid = dir.path() + "/notes.mid", raw = dir.path() + "/fs.raw";
  const auto bytes = bank.bytes();
  std::ofstream(sf2, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  const auto song = midiFile(notes, seconds);
  std::ofstream(mid, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), static_cast<long>(song.size()));
  Renders out;
  const std::string said = dir.path() + "/fs.txt";
  EXPECT_EQ(std::system(("fluidsynth -n -i -q -R 0 -C 0 -r 48000 -O float -T raw -F '" + raw + "' '" + sf2 + "' '" + mid +
                         "' >'" + said + "' 2>&1")
                            .c_str()),
            0);
  // FluidSynth plays on with its default bank when it refuses the one given.
  std::ifstream log(said);
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("Failed to load"), std::string::npos) << text;
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  out.theirs.resize(data.size() / 8);
  for (std::size_t i = 0; i < out.theirs.size(); ++i) std::memcpy(&out.theirs[i], data.data() + 8 * i, 4);

  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(kSamplerOn)->Set(1.0);
  plug.GetParam(kSampFine)->Set(0.0);
  EXPECT_GT(plug.loadSf2(sf2, true, -1, 255, 0), 0) << plug.sampler().samplerLastError();
  r.render(64);
  const std::int64_t t0 = r.position();
  for (const Note& n : notes) {
    r.noteOn(t0 + std::llround(n.on * kRate), n.key, n.velocity);
    r.noteOff(t0 + std::llround(n.off * kRate), n.key);
  }
  auto ours = r.render(std::llround(seconds * kRate));
  out.ours = std::move(ours.left);
  out.oursRight = std::move(ours.right);
  return out;
}

// 100-point periods of a sine (441 Hz at 44.1 kHz) at `amplitude`.
void addSine(Sf2Builder& s, int periods, double amplitude, int pointsPerPeriod = 100) {
  for (int i = 0; i < periods * pointsPerPeriod; ++i)
    s.points.push_back(
        static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * i / pointsPerPeriod))));
}

// One sine instrument, key 69 its root, looping its last period, with
// `gens` before its sample.
Sf2Builder sineBank(std::vector<Gen> gens) {
  Sf2Builder s;
  addSine(s, 200, 0.5);
  s.samples = {{"Sine", 0, 20000, 19900, 20000, 44100, 69, 0, 0, 1}};
  gens.push_back({54, 1});
  gens.push_back({53, 0});
  s.instruments = {{"Sine", {gens}}};
  s.presets = {{"P", 0, 0, {{{41, 0}}}}};
  return s;
}

std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// A resonant filter lowers its pass band by half its peak: a tone two
// octaves under the cutoff plays as much quieter than an unresonant zone as
// it does in FluidSynth (both renders' own levels aside), and so does a zone
// whose cutoff stays at the top.
TEST(Sf2ZoneRules, AResonantZoneIsAsQuietAsInFluidSynth) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  const int fc1760 = static_cast<int>(std::lround(1200.0 * std::log2(1760.0 / 8.1758)));
  const std::vector<Note> note = {{0.0, 1.0, 69, 127}};
  for (const std::vector<Gen>& cutoff : {std::vector<Gen>{{8, fc1760}}, std::vector<Gen>{}}) {
    const Renders plain = playBoth(sineBank(cutoff), note, 1.2);
    for (int q : {100, 200}) {
      std::vector<Gen> gens = cutoff;
      gens.push_back({9, q});
      const Renders resonant = playBoth(sineBank(gens), note, 1.2);
      const double ours =
          db(testsupport::rms(resonant.ours, at(0.3), at(0.9))) - db(testsupport::rms(plain.ours, at(0.3), at(0.9)));
      const double theirs =
          db(testsupport::rms(resonant.theirs, at(0.3), at(0.9))) - db(testsupport::rms(plain.theirs, at(0.3), at(0.9)));
      EXPECT_NEAR(theirs, -0.05 * q, 1.0) << "FluidSynth's resonance " << q;
      EXPECT_NEAR(ours, theirs, 1.0) << "resonance of " << q << " centibels, " << (cutoff.empty() ? "no" : "a") << " cutoff";
    }
  }
}

// The loop points move by the zone's offsets: a loop of one period started
// a frame early is one frame longer, 17 cents flat, in both renders; the
// coarse start offset skips 32768 frames of silence.
TEST(Sf2ZoneRules, SampleOffsetsMoveTheLoopAndTheStart) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  const std::vector<Note> note = {{0.0, 1.2, 69, 127}};
  const Renders offset = playBoth(sineBank({{2, -1}}), note, 1.3);
  const double expected = 44100.0 / 101.0; // the last period and one frame before it
  const double theirs = testsupport::dominantFrequency(offset.theirs, kRate, 400.0, 480.0, at(0.5), at(0.6));
  const double ours = testsupport::dominantFrequency(offset.ours, kRate, 400.0, 480.0, at(0.5), at(0.6));
  EXPECT_NEAR(1200.0 * std::log2(theirs / expected), 0.0, 1.0) << "FluidSynth";
  EXPECT_NEAR(1200.0 * std::log2(ours / theirs), 0.0, 1.0) << "the loop start offset";

  Sf2Builder late;
  late.points.assign(32768, 0);
  addSine(late, 200, 0.5);
  late.samples = {{"Late", 0, 32768 + 20000, 32768 + 100, 32768 + 20000, 44100, 69, 0, 0, 1}};
  late.instruments = {{"Late", {{{4, 1}, {54, 1}, {53, 0}}}}};
  late.presets = {{"P", 0, 0, {{{41, 0}}}}};
  const Renders skipped = playBoth(late, note, 1.3);
  EXPECT_GT(db(testsupport::rms(skipped.ours, at(0.02), at(0.1))), db(testsupport::rms(skipped.ours, at(0.3), at(0.9))) - 1.0)
      << "the note sounds from its start";
  EXPECT_GT(db(testsupport::rms(skipped.theirs, at(0.02), at(0.1))),
            db(testsupport::rms(skipped.theirs, at(0.3), at(0.9))) - 1.0);
}

// An exclusive class: the closed hi-hat (a stereo pair, both halves in the
// class) cuts the open one's ring short, in its release too, as fast as
// FluidSynth does, and both its halves sound.
constexpr double kOpenHz = 441.0, kClosedHz = 1764.0;
TEST(Sf2ZoneRules, AnExclusiveClassCutsItsEarlierNotes) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  Sf2Builder s;
  addSine(s, 400, 0.5);      // open
  addSine(s, 800, 0.5, 25);  // closed, left
  addSine(s, 800, 0.25, 25); // closed, right
  s.samples = {{"Open", 0, 40000, 39900, 40000, 44100, kOpenHat, 0, 0, 1},
               {"ClosedL", 40000, 60000, 59975, 60000, 44100, kClosedHat, 0, 2, 4},
               {"ClosedR", 60000, 80000, 79975, 80000, 44100, kClosedHat, 0, 1, 2}};
  s.instruments = {{"Hats",
                    {{{43, kOpenHat | kOpenHat << 8}, {57, 1}, {38, 1200}, {54, 1}, {53, 0}},
                     {{43, kClosedHat | kClosedHat << 8}, {57, 1}, {17, -500}, {54, 1}, {53, 1}},
                     {{43, kClosedHat | kClosedHat << 8}, {57, 1}, {17, 500}, {54, 1}, {53, 2}}}}};
  s.presets = {{"P", 0, 0, {{{41, 0}}}}};
  // The open hat let go at 0.3 s (a release of two seconds), the closed one at 0.5 s.
  const Renders r = playBoth(s, {{0.0, 0.3, kOpenHat, 127}, {0.5, 0.9, kClosedHat, 127}}, 1.2);
  auto tone = [](const std::vector<float>& x, double hz, double from) {
    return db(testsupport::toneAmplitude(x, kRate, hz, at(from), 2400));
  };
  auto openDrop = [&](const std::vector<float>& x, double after) { return tone(x, kOpenHz, 0.5 + after) - tone(x, kOpenHz, 0.45); };
  EXPECT_LT(openDrop(r.theirs, 0.25), -20.0) << "FluidSynth cuts the open hat";
  // Both fall about 110 dB a second; past 30 dB down the measure is noise.
  for (double after : {0.05, 0.1, 0.15, 0.2})
    EXPECT_NEAR(openDrop(r.ours, after), openDrop(r.theirs, after), 3.0)
        << "dB the open hat fell " << after << " s after the closed hat: " << openDrop(r.ours, after) << " against "
        << openDrop(r.theirs, after);
  EXPECT_NEAR(tone(r.ours, kClosedHz, 0.6) - tone(r.ours, kOpenHz, 0.1),
              tone(r.theirs, kClosedHz, 0.6) - tone(r.theirs, kOpenHz, 0.1), 1.5)
      << "the closed hat's left half against the open hat, as in FluidSynth";
  EXPECT_NEAR(tone(r.oursRight, kClosedHz, 0.6) - tone(r.ours, kClosedHz, 0.6), -6.0, 1.0)
      << "and its right half sounds beside it";
}

// A sine of 441 Hz looping its last period, then 0.3 s of 882 Hz fading to
// nothing, with a release of two seconds: what follows the loop is heard
// only once the player leaves the loop.
constexpr int kTailPoints = 13230;
Sf2Builder loopThenTailBank(int sampleModes) {
  Sf2Builder s;
  addSine(s, 200, 0.5);
  for (int i = 0; i < kTailPoints; ++i)
    s.points.push_back(static_cast<std::int16_t>(
        std::lround(0.5 * 32767.0 * (1.0 - static_cast<double>(i) / kTailPoints) * std::sin(2.0 * M_PI * i / 50.0))));
  s.samples = {{"Tail", 0, 20000 + kTailPoints, 19900, 20000, 44100, 69, 0, 0, 1}};
  s.instruments = {{"Tail", {{{38, 1200}, {54, sampleModes}, {53, 0}}}}};
  s.presets = {{"P", 0, 0, {{{41, 0}}}}};
  return s;
}

// The strongest line within 2 % of hz in 4096 frames from t, in dB.
double lineDb(const std::vector<float>& x, double hz, double t) {
  constexpr std::size_t kCount = 4096;
  const std::vector<double> mag = testsupport::magnitudeSpectrum(x, at(t), kCount);
  double best = 1e-30;
  for (auto b = static_cast<std::size_t>(hz * 0.98 * kCount / kRate); b <= static_cast<std::size_t>(hz * 1.02 * kCount / kRate) + 1; ++b)
    best = std::max(best, mag[b]);
  return db(best);
}

// Seconds from the note-on to the end of the last 10 ms that sound within
// 60 dB of the held note.
double soundEnds(const std::vector<float>& x) {
  const double held = db(testsupport::rms(x, at(0.3), at(0.4)));
  double end = 0.0;
  for (std::size_t i = 0; i + 480 <= x.size(); i += 480)
    if (db(testsupport::rms(x, i, i + 480)) > held - 60.0) end = static_cast<double>(i + 480) / kRate;
  return end;
}

// The sample modes as FluidSynth plays them, the note held for a second:
// 0 ends at the sample's end while the key is still down; 1 loops on
// through the release; 3 loops while the key is held, then plays on past
// the loop's end and ends with the sample. A stored loop plays as stored,
// no crossfade mixing in what follows its end.
TEST(Sf2ZoneRules, TheSampleModesLoopAndEndAsInFluidSynth) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  constexpr double kOff = 1.0, kTailSeconds = kTailPoints / 44100.0;
  struct Case {
    int sampleModes;
    double endsAt, endsWithin; // the sound's end from the note-on, and how near the renders come
  };
  const double sampleEnd = (20000 + kTailPoints) / 44100.0;
  // Released, the looping mode falls 60 dB in 60/96 of its two seconds.
  for (const Case& c : {Case{0, sampleEnd, 0.01}, Case{1, kOff + 1.25, 0.04}, Case{3, kOff + kTailSeconds, 0.01}}) {
    SCOPED_TRACE(testing::Message() << "sample modes " << c.sampleModes);
    const Renders r = playBoth(loopThenTailBank(c.sampleModes), {{0.0, kOff, 69, 127}}, kOff + 1.6);
    const double theirs = soundEnds(r.theirs), ours = soundEnds(r.ours);
    auto afterLoop = [](const std::vector<float>& x, double t) { return lineDb(x, 882.0, t) - lineDb(x, 441.0, t); };
    std::printf("sample modes %d: the sound ends %.3f s after the note-on (FluidSynth %.3f s); 882 Hz against 441 Hz "
                "held %.1f dB (%.1f), released %.1f dB (%.1f)\n",
                c.sampleModes, ours, theirs, afterLoop(r.ours, 0.85), afterLoop(r.theirs, 0.85),
                afterLoop(r.ours, kOff + 0.05), afterLoop(r.theirs, kOff + 0.05));
    EXPECT_NEAR(theirs, c.endsAt, 2.0 * c.endsWithin) << "FluidSynth";
    EXPECT_NEAR(ours, theirs, c.endsWithin) << "seconds to the sound's end";
    if (c.sampleModes == 0) continue;
    for (const auto& [x, who] : {std::pair{&r.theirs, "FluidSynth"}, std::pair{&r.ours, "ours"}}) {
      EXPECT_LT(afterLoop(*x, 0.85), -40.0) << who << ": held, the loop alone sounds";
      if (c.sampleModes == 3) {
        EXPECT_GT(afterLoop(*x, kOff + 0.05), 20.0) << who << ": released, the sample plays on past the loop";
      } else {
        EXPECT_LT(afterLoop(*x, kOff + 0.05), -40.0) << who << ": released, the loop goes on";
      }
    }
  }
}

// A key no zone of the bank maps stays silent, as in FluidSynth, whatever
// the sampler's key extension does for folders of samples.
TEST(Sf2ZoneRules, KeysNoZoneMapsStaySilent) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  Sf2Builder s = sineBank({{43, 60 | 60 << 8}});
  const Renders r = playBoth(s, {{0.0, 0.3, 60, 127}, {0.5, 0.8, 62, 127}, {1.0, 1.3, 36, 127}}, 1.5);
  EXPECT_GT(testsupport::rms(r.ours, at(0.05), at(0.25)), 0.01) << "the mapped key";
  EXPECT_GT(testsupport::rms(r.theirs, at(0.05), at(0.25)), 0.001);
  for (double from : {0.55, 1.05}) {
    EXPECT_LT(testsupport::rms(r.theirs, at(from), at(from + 0.2)), 1e-5) << "FluidSynth at " << from << " s";
    EXPECT_LT(testsupport::rms(r.ours, at(from), at(from + 0.2)), 1e-5) << "an unmapped key at " << from << " s";
  }
}

// A zone with no release ends as FluidSynth ends it: 40 dB down within a few
// milliseconds of the note-off, not tens of milliseconds later; also where
// the sample's loop sits off zero (a bank's saw bass), whose offset would
// otherwise leave the output's DC blocker settling in a sub-sonic tail.
TEST(Sf2ZoneRules, AZoneWithoutAReleaseEndsAsInFluidSynth) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  Sf2Builder lifted = sineBank({});
  for (std::int16_t& p : lifted.points) p = static_cast<std::int16_t>(p + 8192); // a quarter of full scale
  for (const auto& [bank, name] : {std::pair{sineBank({}), "a sine"}, std::pair{lifted, "a sine a quarter off zero"}}) {
    const Renders r = playBoth(bank, {{0.0, 0.5, 69, 127}}, 0.9);
    // The sound's own level, its DC part aside, and what is left of it after the note-off.
    const double ref = 10.0 * std::log10(std::pow(testsupport::rms(r.theirs, at(0.45), at(0.5)), 2) -
                                         std::pow(testsupport::mean(r.theirs, at(0.45), at(0.5)), 2));
    auto fall40 = [&](const std::vector<float>& x, double held) {
      std::size_t i = at(0.5);
      while (i + 48 < x.size() && db(testsupport::rms(x, i, i + 48)) > held - 40.0) i += 48;
      return static_cast<double>(i - at(0.5)) / kRate * 1000.0;
    };
    const double theirs = fall40(r.theirs, ref), ours = fall40(r.ours, db(testsupport::rms(r.ours, at(0.45), at(0.5))));
    EXPECT_LT(theirs, 15.0) << "FluidSynth, " << name;
    EXPECT_NEAR(ours, theirs, 4.0) << name << ": ms to fall 40 dB: " << ours << " against " << theirs;
    EXPECT_LT(db(testsupport::peak(r.ours, at(0.55), at(0.9))), db(testsupport::peak(r.ours, at(0.3), at(0.5))) - 40.0)
        << name << ": nothing moves after the note ended";
  }
}

// What a preset zone adds to its instrument's zones may take them past the
// format's range: a sustain attenuation summed below zero holds the full
// level, and a negative attenuation plays louder than the zone alone, as
// FluidSynth plays them (FluidR3's Soundtrack and Sweep Pad).
TEST(Sf2ZoneRules, PresetAmountsBeyondTheRangeSoundAsInFluidSynth) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  auto withPreset = [](std::vector<Gen> instrument, std::vector<Gen> preset) {
    Sf2Builder s = sineBank(std::move(instrument));
    preset.push_back({41, 0});
    s.presets = {{"P", 0, 0, {preset}}};
    return s;
  };
  const std::vector<Note> note = {{0.0, 1.2, 69, 80}}; // lifted 4 dB, still clear of the output's soft clip
  const Renders plain = playBoth(sineBank({}), note, 1.3);
  auto level = [](const std::vector<float>& x, double t) { return db(testsupport::rms(x, at(t), at(t + 0.1))); };
  // A sustain of 10 dB that the preset lowers by 100 dB, after a quick decay.
  const Renders held = playBoth(withPreset({{36, -3986}, {37, 100}}, {{37, -1000}}), note, 1.3);
  EXPECT_NEAR(level(held.theirs, 0.8) - level(plain.theirs, 0.8), 0.0, 0.5) << "FluidSynth holds the full level";
  EXPECT_NEAR(level(held.ours, 0.8) - level(plain.ours, 0.8), 0.0, 0.5) << "the sustain summed below zero";
  const Renders boosted = playBoth(withPreset({}, {{48, -100}}), note, 1.3);
  const double theirs = level(boosted.theirs, 0.5) - level(plain.theirs, 0.5);
  EXPECT_GT(theirs, 3.0) << "FluidSynth lifts the zone";
  EXPECT_NEAR(level(boosted.ours, 0.5) - level(plain.ours, 0.5), theirs, 0.5) << "a negative attenuation";
}

// The modulation envelope's attack rises as FluidSynth has it: on a convex
// curve, two octaves of pitch over two seconds already an octave and three
// quarters at half a second, not the half octave of a straight ramp.
TEST(Sf2ZoneRules, TheModulationEnvelopeAttackRisesAsInFluidSynth) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  const Renders r = playBoth(sineBank({{7, 2400}, {26, 1200}}), {{0.0, 2.4, 57, 127}}, 2.5);
  for (double t : {0.1, 0.25, 0.5, 1.0, 1.5}) {
    auto cents = [&](const std::vector<float>& x) {
      return 1200.0 * std::log2(testsupport::dominantFrequency(x, kRate, 200.0, 950.0, at(t - 0.02), at(0.04)) / 220.5);
    };
    const double theirs = cents(r.theirs);
    EXPECT_GT(theirs, 2400.0 * t / 2.0 + 300.0) << "FluidSynth's attack is quicker than a straight ramp, at " << t << " s";
    EXPECT_NEAR(cents(r.ours), theirs, 30.0) << t << " s into the sweep";
  }
}

// A note let go while the modulation envelope still rises releases it from
// the level it reached, on the attack's curve, as FluidSynth does: the pitch
// and the filter fall on from where they were instead of jumping most of the
// way down at the note-off.
TEST(Sf2ZoneRules, TheModulationEnvelopeReleasesFromWhereItsAttackWas) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  // A two-second attack, a one-second release, the note let go at 0.5 s.
  const std::vector<Gen> sweep = {{26, 1200}, {30, 0}, {38, 1200}};
  auto with = [&](std::vector<Gen> gens) {
    gens.insert(gens.end(), sweep.begin(), sweep.end());
    return sineBank(gens);
  };
  {
    const Renders r = playBoth(with({{7, 2400}}), {{0.0, 0.5, 57, 127}}, 1.0);
    for (double t : {0.45, 0.6, 0.75}) {
      auto cents = [&](const std::vector<float>& x) {
        return 1200.0 * std::log2(testsupport::dominantFrequency(x, kRate, 200.0, 950.0, at(t - 0.02), at(0.04)) / 220.5);
      };
      const double theirs = cents(r.theirs);
      if (t > 0.5 && t < 0.65) {
        EXPECT_GT(theirs, 1500.0) << "FluidSynth's pitch just after the note-off";
      }
      EXPECT_NEAR(cents(r.ours), theirs, 40.0) << "cents over the note at " << t << " s";
    }
  }
  {
    // A cutoff at 110 Hz that the envelope opens by five octaves: the sine
    // of 441 Hz stays open through the note-off.
    const int fc110 = static_cast<int>(std::lround(1200.0 * std::log2(110.0 / 8.1758)));
    const Renders r = playBoth(with({{8, fc110}, {11, 6000}}), {{0.0, 0.5, 69, 127}}, 1.0);
    auto fall = [&](const std::vector<float>& x, double t) {
      return db(testsupport::rms(x, at(t - 0.02), at(t + 0.02))) - db(testsupport::rms(x, at(0.43), at(0.47)));
    };
    for (double t : {0.55, 0.6, 0.7}) {
      const double theirs = fall(r.theirs, t);
      if (t < 0.65) {
        EXPECT_GT(theirs, -6.0) << "FluidSynth's filter just after the note-off";
      }
      EXPECT_NEAR(fall(r.ours, t), theirs, 1.5) << "dB under the held level at " << t << " s";
    }
  }
}

// The key scales the volume envelope's hold and decay as FluidSynth scales
// them: with 100 timecents a key, an octave under key 60 holds and decays
// twice as long, an octave over it half as long.
TEST(Sf2ZoneRules, TheKeyScalesTheHoldAndTheDecayAsInFluidSynth) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  // At key 60 a hold of 0.2 s, then a decay of 96 dB a second.
  const Sf2Builder bank = sineBank({{35, -2786}, {36, 0}, {37, 1000}, {39, 100}, {40, 100}});
  auto level = [](const std::vector<float>& x, double t) { return db(testsupport::rms(x, at(t), at(t + 0.05))); };
  for (int key : {48, 60, 72}) {
    const Renders r = playBoth(bank, {{0.0, 1.5, key, 127}}, 1.6);
    for (double t : {0.15, 0.3, 0.45}) {
      const double theirs = level(r.theirs, t) - level(r.theirs, 0.05);
      EXPECT_NEAR(level(r.ours, t) - level(r.ours, 0.05), theirs, 1.5) << "key " << key << " at " << t << " s";
    }
  }
}

// The volume envelope's delay holds the sample back: after it the note
// starts from the sample's beginning, as FluidSynth starts it (TimGM6mb's
// echo zones), not from where a silent run through the delay left it.
TEST(Sf2ZoneRules, TheVolumeEnvelopeDelayStartsTheSampleWhenItEnds) {
  if (!haveFluidSynth()) GTEST_SKIP() << "FluidSynth is not installed";
  // 441 Hz for 40 ms, then 661.5 Hz.
  Sf2Builder s;
  addSine(s, 18, 0.5);
  for (int i = 0; i < 44100; ++i)
    s.points.push_back(static_cast<std::int16_t>(std::lround(0.5 * 32767.0 * std::sin(2.0 * M_PI * 661.5 * i / 44100.0))));
  const auto end = static_cast<std::uint32_t>(s.points.size());
  s.samples = {{"Step", 0, end, 0, end, 44100, 69, 0, 0, 1}};
  const int delay = static_cast<int>(std::lround(1200.0 * std::log2(0.083)));
  s.instruments = {{"Step", {{{33, delay}, {53, 0}}}}};
  s.presets = {{"P", 0, 0, {{{41, 0}}}}};
  const Renders r = playBoth(s, {{0.0, 0.5, 69, 127}}, 0.6);
  for (const auto& [x, who] : {std::pair{&r.theirs, "FluidSynth"}, std::pair{&r.ours, "ours"}}) {
    EXPECT_LT(testsupport::rms(*x, 0, at(0.08)), 1e-4) << who << ": silent through the delay";
    EXPECT_NEAR(testsupport::dominantFrequency(*x, kRate, 300.0, 900.0, at(0.085), at(0.02)), 441.0, 15.0)
        << who << ": the sample's first tone after the delay";
    EXPECT_NEAR(testsupport::dominantFrequency(*x, kRate, 300.0, 900.0, at(0.15), at(0.05)), 661.5, 15.0)
        << who << ": then its second";
  }
}

} // namespace

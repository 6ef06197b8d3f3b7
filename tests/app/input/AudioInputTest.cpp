// The live input end to end: input through the offline renderer's input
// hook, notes and sound out of ProcessBlock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/core/EngineParamIds.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
namespace pid = vxnode::pid;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
enum Mode { kOff, kMix, kReplace, kPitchTrack };

using NoteOut = OfflineRender::SentNote;

struct InputRig {
  InputRig(double rate, int block = 64) : r(rate, block) { set(pid::kMidiOut, 1); }
  void set(int index, double value) {
    r.plug().GetParam(index)->Set(value);
    r.plug().OnParamChange(index);
  }
  void run(std::int64_t frames) {
    const auto block = r.renderCollectingMidi(frames, out);
    left.insert(left.end(), block.left.begin(), block.left.end());
    right.insert(right.end(), block.right.begin(), block.right.end());
  }
  std::vector<NoteOut> ons() const {
    std::vector<NoteOut> v;
    for (const NoteOut& n : out)
      if (n.on) v.push_back(n);
    return v;
  }
  OfflineRender r;
  std::vector<NoteOut> out;
  std::vector<float> left, right;
};

// A sung line: each note held for `hold` seconds with a 40 ms glide into the
// next, six harmonics; silence after the last note.
std::vector<float> sungLine(const std::vector<int>& notes, double hold, double rate, double tail) {
  std::vector<float> x;
  double phase = 0.0;
  const int per = static_cast<int>(hold * rate);
  const int glide = static_cast<int>(0.04 * rate);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    const double from = k == 0 ? notes[0] : notes[k - 1];
    for (int i = 0; i < per; ++i) {
      const double note = i < glide ? from + (notes[k] - from) * i / glide : notes[k];
      phase += kTwoPi * 440.0 * std::exp2((note - 69.0) / 12.0) / rate;
      double s = 0.0;
      for (int h = 1; h <= 6; ++h) s += std::sin(h * phase) / h;
      x.push_back(static_cast<float>(0.2 * s));
    }
  }
  x.resize(x.size() + static_cast<std::size_t>(tail * rate), 0.0f);
  return x;
}

TEST(AudioInputPitchTrack, ASungLinePlaysItsNotesOnTheTrackerHops) {
  for (double rate : {48000.0, 96000.0}) {
    InputRig rig(rate);
    rig.set(pid::kAudioInMode, kPitchTrack);
    const std::vector<int> line = {57, 60, 64, 62};
    const double hold = 0.5;
    const std::vector<float> in = sungLine(line, hold, rate, 0.5);
    rig.r.setInput(in, in);
    rig.run(static_cast<std::int64_t>(in.size()));
    const std::vector<NoteOut> ons = rig.ons();
    ASSERT_EQ(ons.size(), line.size()) << rate;
    // Hops of 20 ms (960 tracker samples, decimated by 2 at 96 kHz): every
    // note starts on the frame whose sample completed an analysis.
    const std::int64_t hop = static_cast<std::int64_t>(0.02 * rate);
    for (std::size_t k = 0; k < line.size(); ++k) {
      EXPECT_EQ(ons[k].note, line[k]) << rate;
      const double due = k * hold;
      EXPECT_GE(ons[k].frame, static_cast<std::int64_t>(due * rate)) << rate << " note " << k;
      EXPECT_LE(ons[k].frame, static_cast<std::int64_t>((due + 0.12) * rate)) << rate << " note " << k;
      const std::int64_t sinceHop = (ons[k].frame + 1) % hop;
      EXPECT_TRUE(sinceHop <= 1 || sinceHop >= hop - 1) << rate << " note " << k << " at " << ons[k].frame;
    }
    // Velocity from the level: 0.2 + 4 x the envelope, about 0.2 x the peak here.
    EXPECT_GE(ons[0].velocity, 90);
    // The last note ends once the input is silent for two analyses.
    int offs = 0;
    for (const NoteOut& n : rig.out)
      if (!n.on && n.note == line.back()) {
        ++offs;
        EXPECT_GT(n.frame, static_cast<std::int64_t>(line.size() * hold * rate));
        EXPECT_LT(n.frame, static_cast<std::int64_t>((line.size() * hold + 0.1) * rate));
      }
    EXPECT_EQ(offs, 1) << rate;
  }
}

TEST(AudioInputPitchTrack, AKeyTheUserHoldsIsAdoptedNotRestarted) {
  InputRig rig(48000.0);
  rig.set(pid::kAudioInMode, kPitchTrack);
  const std::vector<float> in = sungLine({69, 72}, 0.5, 48000.0, 0.3);
  rig.r.setInput(in, in);
  rig.r.noteOn(0, 69, 100);
  rig.run(static_cast<std::int64_t>(in.size()));
  int on69 = 0, off69 = 0, on72 = 0;
  for (const NoteOut& n : rig.out) {
    if (n.note == 69) (n.on ? on69 : off69)++;
    if (n.note == 72 && n.on) ++on72;
  }
  // The MIDI output reports the notes the instrument makes, not the keys
  // played into it: the tracker neither restarts 69 nor ends it.
  EXPECT_EQ(on69, 0);
  EXPECT_EQ(off69, 0);
  EXPECT_EQ(on72, 1);
}

// "All Notes Off" ends the tracked note too; the pitch still being sung
// starts it again at the next analysis instead of staying silent.
TEST(AudioInputPitchTrack, AllNotesOffWhileSingingStartsTheNoteAgain) {
  const double rate = 48000.0;
  InputRig rig(rate);
  rig.set(pid::kAudioInMode, kPitchTrack);
  const std::vector<float> in = sungLine({69}, 1.2, rate, 0.0);
  rig.r.setInput(in, in);
  const std::int64_t at = static_cast<std::int64_t>(0.6 * rate);
  rig.r.controlChange(at, 123, 0);
  rig.run(static_cast<std::int64_t>(in.size()));
  std::vector<std::int64_t> starts;
  for (const NoteOut& n : rig.ons())
    if (n.note == 69) starts.push_back(n.frame);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_LT(starts[0], at);
  EXPECT_GT(starts[1], at);
  EXPECT_LT(starts[1], at + static_cast<std::int64_t>(0.05 * rate)) << "at the next analysis hops";
  EXPECT_GT(testsupport::peak(rig.left, static_cast<std::size_t>(1.0 * rate), in.size()), 0.01) << "sounding again";
}

TEST(AudioInputModes, MixAddsAndReplaceReplacesTheInputAtItsLevel) {
  const double rate = 48000.0;
  std::vector<float> tone(static_cast<std::size_t>(rate * 0.3));
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.25 * std::sin(kTwoPi * 330.0 * i / rate));
  struct Case {
    int mode;
    double level;
    bool key;
  } cases[] = {{kOff, 1.0, false}, {kMix, 1.0, false}, {kMix, 0.5, false}, {kReplace, 0.5, true}};
  for (const Case& c : cases) {
    InputRig rig(rate);
    rig.set(pid::kAudioIn, c.level);
    rig.set(pid::kAudioInMode, c.mode);
    rig.set(pid::kVolume, 7.0); // unity master gain
    rig.r.setInput(tone, tone);
    if (c.key) rig.r.noteOn(0, 48, 100);
    rig.run(static_cast<std::int64_t>(tone.size()));
    const double expected = c.mode == kOff ? 0.0 : 0.25 * c.level;
    const double got = testsupport::toneAmplitude(rig.left, rate, 330.0, 9600, 4800);
    EXPECT_NEAR(got, expected, 0.01) << "mode " << c.mode << " level " << c.level;
    // Replace leaves nothing of the synth's note.
    if (c.mode == kReplace) {
      EXPECT_LT(testsupport::toneAmplitude(rig.left, rate, 130.81, 9600, 4800), 1e-3);
    }
  }
}

TEST(AudioInputModes, AnInputOnOneSideIsMirroredToTheOther) {
  const double rate = 48000.0;
  std::vector<float> tone(static_cast<std::size_t>(rate * 1.0));
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(0.25 * std::sin(kTwoPi * 440.0 * i / rate));
  InputRig rig(rate);
  rig.set(pid::kAudioIn, 1.0);
  rig.set(pid::kAudioInMode, kReplace);
  rig.set(pid::kVolume, 7.0);
  rig.r.setInput(tone, std::vector<float>(tone.size(), 0.0f));
  rig.run(static_cast<std::int64_t>(tone.size()));
  EXPECT_NEAR(testsupport::toneAmplitude(rig.right, rate, 440.0, 38400, 4800), 0.25, 0.01);
  EXPECT_NEAR(testsupport::toneAmplitude(rig.left, rate, 440.0, 38400, 4800), 0.25, 0.01);
  // The mirror ramps in over 10 ms: no step larger than the tone's own.
  EXPECT_LT(testsupport::maxStep(rig.right), 0.04);
}

TEST(AudioInputModes, SwitchingFromMixToOffFadesTheInputOut) {
  const double rate = 48000.0;
  std::vector<float> dc(static_cast<std::size_t>(rate * 0.2), 0.5f);
  InputRig rig(rate);
  rig.set(pid::kAudioIn, 1.0);
  rig.set(pid::kAudioInMode, kMix);
  rig.set(pid::kVolume, 7.0);
  rig.r.setInput(dc, dc);
  rig.run(4800);
  EXPECT_NEAR(rig.left.back(), 0.5f, 1e-3);
  rig.set(pid::kAudioInMode, kOff);
  rig.run(960);
  // 5 ms = 240 samples of fade, then nothing.
  EXPECT_LT(testsupport::maxStep(rig.left, 4800, 5760), 0.01);
  EXPECT_NEAR(rig.left[4800 + 300], 0.0f, 1e-6);
}

TEST(AudioInputProcessors, HardTuneIsSilentThroughItsLatencyThenShiftsThePitch) {
  const double rate = 48000.0;
  InputRig rig(rate);
  rig.set(pid::kAudioIn, 1.0);
  rig.set(pid::kVolume, 7.0);
  rig.set(pid::kPsolaSnap, 0.0);
  rig.set(pid::kPsolaShift, 3.0);
  rig.set(pid::kAudioInMode, 5);
  const std::vector<float> in = sungLine({57}, 1.5, rate, 0.0);
  rig.r.setInput(in, in);
  rig.run(static_cast<std::int64_t>(in.size()));
  // Silent for the corrector's latency (2880 samples at 48 kHz).
  EXPECT_LT(testsupport::peak(rig.left, 0, 2880), 1e-6);
  const double want = 220.0 * std::exp2(3.0 / 12.0);
  const double got = testsupport::dominantFrequency(rig.left, rate, want * 0.9, want * 1.1, 24000, 32768);
  EXPECT_NEAR(1200.0 * std::log2(got / want), 0.0, 5.0);
  EXPECT_EQ(rig.left, rig.right);
}

TEST(AudioInputProcessors, PvShiftIsSilentThroughItsFrameThenShiftsThePitch) {
  const double rate = 48000.0;
  InputRig rig(rate);
  rig.set(pid::kAudioIn, 1.0);
  rig.set(pid::kVolume, 7.0);
  rig.set(pid::kPvPitch, 3.0);
  rig.set(pid::kPvMix, 1.0);
  rig.set(pid::kAudioInMode, 6);
  const std::vector<float> in = sungLine({57}, 1.0, rate, 0.0);
  rig.r.setInput(in, in);
  rig.run(static_cast<std::int64_t>(in.size()));
  // The host hears of the frame's delay, predicted and measured; the output
  // is silent through it and fades in over 5 ms without a step.
  EXPECT_EQ(rig.r.plug().reportPdcAtLoad_(), 2048);
  for (int tick = 0; tick < 40; ++tick) rig.r.plug().OnIdle();
  EXPECT_EQ(rig.r.plug().GetLatency(), 2048);
  EXPECT_LT(testsupport::peak(rig.left, 0, 2048), 1e-6);
  EXPECT_LT(testsupport::maxStep(rig.left, 2048, 2048 + 480), 0.05);
  const double want = 220.0 * std::exp2(3.0 / 12.0);
  const double got = testsupport::dominantFrequency(rig.left, rate, want * 0.9, want * 1.1, 16384, 16384);
  EXPECT_NEAR(1200.0 * std::log2(got / want), 0.0, 5.0);
  EXPECT_EQ(rig.left, rig.right);
}

// "KlattVow" puts the chosen vowel's formants on the input and replaces the
// output with it; at "Klatt Mix" 0 the input passes at its level. A flat
// comb of 90 Hz harmonics shows the formants: the 3rd (270 Hz) is the first
// formant of I, the 8th (720 Hz) lies by the first formant of A. The vowel's
// makeup keeps its loudest harmonic at most 8 dB above the input's.
TEST(AudioInputProcessors, TheVowelFilterShapesTheInputByItsVowel) {
  const double rate = 48000.0;
  constexpr int kKlattVow = 8, kHarmonics = 40;
  constexpr double kLevel = 0.5, kHarmonic = 0.02;
  std::vector<float> in(static_cast<std::size_t>(rate * 0.8));
  for (std::size_t i = 0; i < in.size(); ++i) {
    double s = 0.0;
    for (int h = 1; h <= kHarmonics; ++h)
      s += std::sin(kTwoPi * 90.0 * h * static_cast<double>(i) / rate + 0.7 * h * h);
    in[i] = static_cast<float>(kHarmonic * s);
  }
  const auto db = [](double a) { return 20.0 * std::log10(std::max(a, 1e-9)); };
  const struct Case {
    const char* what;
    double vowel, mix;
    double minTilt, maxTilt; // 8th harmonic over the 3rd, dB
    double minLoudest, maxLoudest; // the loudest harmonic's gain, dB
  } cases[] = {{"A", 0.0, 1.0, 8.0, 40.0, 6.0, 8.05},
               {"I", 2.0, 1.0, -40.0, -8.0, 6.0, 8.05},
               {"mix 0", 2.0, 0.0, -0.3, 0.3, -0.3, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputRig rig(rate);
    rig.set(pid::kAudioIn, kLevel);
    rig.set(pid::kVolume, 7.0); // unity master gain
    rig.set(pid::kKlattVowel, c.vowel);
    rig.set(pid::kKlattMix, c.mix);
    rig.set(pid::kAudioInMode, kKlattVow);
    rig.r.setInput(in, in);
    rig.r.noteOn(0, 57, 100);
    rig.run(static_cast<std::int64_t>(in.size()));
    // 0.1 s from 0.5 s in: whole periods of every harmonic and of the note.
    const auto at = [&](const std::vector<float>& x, double hz) {
      return testsupport::toneAmplitude(x, rate, hz, 24000, 4800);
    };
    const double tilt = db(at(rig.left, 720.0)) - db(at(rig.left, 270.0));
    EXPECT_GE(tilt, c.minTilt);
    EXPECT_LE(tilt, c.maxTilt);
    double loudest = -200.0;
    for (int h = 1; h <= kHarmonics; ++h) loudest = std::max(loudest, db(at(rig.left, 90.0 * h)) - db(kLevel * kHarmonic));
    EXPECT_GE(loudest, c.minLoudest);
    EXPECT_LE(loudest, c.maxLoudest);
    EXPECT_NEAR(at(rig.right, 720.0), at(rig.left, 720.0), 1e-6);
    // Nothing of the played note's 220 Hz is left.
    EXPECT_LT(at(rig.left, 220.0), 1e-3);
  }
}

// In the vocoder the sung note is held through a quiet tail for up to
// 0.35 s while the level stays at the voiced gate, the gate as the matrix
// moves it: a route that lifts the gate above the tail ends the note as the
// tail's level falls below it.
TEST(AudioInputVocoder, ATrackedNoteHoldsThroughAQuietTailAboveTheVoicedGate) {
  const double rate = 48000.0;
  constexpr int kVocoder = 4, kMacro1Source = 12, kMacro1 = 46, kVoicedGateDest = 295;
  const double sung = 0.6;
  std::vector<float> in = sungLine({60}, sung, rate, 0.0);
  // A breath after the note: noise with peaks near 0.04, never voiced.
  std::uint32_t x = 0x1234567u;
  for (int i = 0; i < static_cast<int>(0.8 * rate); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    in.push_back(0.04f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f));
  }
  in.resize(in.size() + static_cast<std::size_t>(0.2 * rate), 0.0f);
  struct Case {
    const char* what;
    float depth; // of the route lifting the gate (0.25 of its 0..0.2 range: +0.05)
    double minHold, maxHold;
  } cases[] = {{"the tail is above the gate", 0.0f, 0.3, 0.45}, {"a route lifts the gate above the tail", 0.25f, 0.0, 0.25}};
  for (const Case& c : cases) {
    InputRig rig(rate);
    rig.set(pid::kAudioInMode, kVocoder);
    if (c.depth > 0.0f) {
      rig.set(kMacro1, 1.0);
      rig.r.plug().addExtraModSlot(kMacro1Source, kVoicedGateDest, c.depth);
    }
    rig.r.setInput(in, in);
    rig.run(static_cast<std::int64_t>(in.size()));
    std::int64_t off = -1;
    int ons = 0;
    for (const NoteOut& n : rig.out) {
      if (n.note != 60) continue;
      if (n.on) ++ons;
      else off = n.frame;
    }
    ASSERT_EQ(ons, 1) << c.what;
    ASSERT_GE(off, 0) << c.what;
    const double held = static_cast<double>(off) / rate - sung;
    EXPECT_GE(held, c.minHold) << c.what;
    EXPECT_LE(held, c.maxHold) << c.what;
  }
}

// A key held on the keyboard plays the vocoder itself: the input lets its own
// note go and triggers none while the key is down, then sings again once it
// is up. In "PitchTrack" the key changes nothing about the sung note.
TEST(AudioInputVocoder, AKeyHeldOnTheKeyboardSilencesTheInputsOwnNotes) {
  const double rate = 48000.0;
  constexpr int kVocoder = 4;
  const std::vector<float> in = sungLine({60}, 1.6, rate, 0.0);
  const std::int64_t press = static_cast<std::int64_t>(0.6 * rate), lift = static_cast<std::int64_t>(1.1 * rate);
  struct Case {
    int mode;
    int ons, offs;
  } cases[] = {{kPitchTrack, 1, 0}, {kVocoder, 2, 1}};
  for (const Case& c : cases) {
    InputRig rig(rate);
    rig.set(pid::kAudioInMode, c.mode);
    rig.r.setInput(in, in);
    rig.r.noteOn(press, 48, 100);
    rig.r.noteOff(lift, 48);
    rig.run(static_cast<std::int64_t>(in.size()));
    std::vector<std::int64_t> ons, offs;
    for (const NoteOut& n : rig.out)
      if (n.note == 60) (n.on ? ons : offs).push_back(n.frame);
    ASSERT_EQ(ons.size(), static_cast<std::size_t>(c.ons)) << c.mode;
    ASSERT_EQ(offs.size(), static_cast<std::size_t>(c.offs)) << c.mode;
    EXPECT_LT(ons[0], press) << c.mode;
    if (c.mode != kVocoder) continue;
    // Let go within the sub-block the key went down in, sung again at the
    // first analysis after the key came up.
    EXPECT_GE(offs[0], press);
    EXPECT_LT(offs[0], press + 128);
    EXPECT_GE(ons[1], lift);
    EXPECT_LT(ons[1], lift + static_cast<std::int64_t>(0.05 * rate));
  }
}

// Reversed, the played note speaks through the input: the vocoder hears the
// synth with its master volume divided out and its result is given the
// volume again, so a quarter of the master gain is a quarter of the level
// (-12 dB), not the square of it.
TEST(AudioInputVocoder, ReversedTheOutputFollowsTheMasterVolumeOnce) {
  const double rate = 48000.0;
  constexpr int kVocoder = 4;
  std::vector<float> noise(static_cast<std::size_t>(rate));
  std::uint32_t x = 0x2468ACEu;
  for (float& v : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = 0.2f * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
  }
  double level[2] = {};
  const double volumes[2] = {7.0, 3.5}; // master gain 1 and 0.25
  for (int k = 0; k < 2; ++k) {
    InputRig rig(rate);
    rig.set(pid::kAudioIn, 1.0);
    rig.set(pid::kVolume, volumes[k]);
    rig.set(pid::kVocReverse, 1.0);
    rig.set(pid::kAudioInMode, kVocoder);
    rig.r.setInput(noise, noise);
    rig.r.noteOn(0, 48, 110);
    rig.run(static_cast<std::int64_t>(noise.size()));
    level[k] = testsupport::rms(rig.left, 24000);
  }
  ASSERT_GT(level[0], 1e-3);
  EXPECT_NEAR(20.0 * std::log10(level[1] / level[0]), -12.04, 0.5);
}

TEST(AudioInputProcessors, TheVocoderSpeaksTheInputThroughAPlayedNote) {
  const double rate = 48000.0;
  std::vector<float> in(static_cast<std::size_t>(rate));
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.3 * std::sin(kTwoPi * 4000.0 * i / rate));
  // The default patch's low note has nothing near 4 kHz; at full sibilance
  // the high bands are carried by noise at the note's level, so the input
  // is heard there, and only while the key is held.
  for (int mode : {0, 4}) {
    InputRig rig(rate);
    rig.set(pid::kAudioIn, 1.0);
    rig.set(pid::kVolume, 7.0);
    rig.set(pid::kVocoderSib, 1.0);
    rig.set(pid::kAudioInMode, mode);
    rig.r.setInput(in, in);
    rig.r.noteOn(0, 48, 110);
    rig.run(static_cast<std::int64_t>(in.size()));
    const double band = testsupport::bandEnergyDb(rig.left, rate, 3000.0, 5500.0, 24000, 16384);
    if (mode == 0) {
      EXPECT_LT(band, -60.0);
    } else {
      EXPECT_GT(band, -6.0);
      EXPECT_GT(testsupport::rms(rig.left, 24000), 0.01);
    }
  }
}

} // namespace

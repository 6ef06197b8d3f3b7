// The harmonic analysis of the Lissajous pop-up on synthetic signals: peak
// picking, note and harmonic-series detection, what a reading shows and the
// stabiliser's kind switch, tone lock and ratio lock.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "ui/analysers/LissaAnalysis.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kN = 4096;
constexpr double kBinHz = kRate / kN;

struct Tone {
  double hz;
  double amp;
};

std::vector<float> tones(std::initializer_list<Tone> parts) {
  std::vector<float> x(kN, 0.0f);
  for (const Tone& t : parts)
    for (int i = 0; i < kN; ++i)
      x[static_cast<std::size_t>(i)] += static_cast<float>(t.amp * std::sin(2.0 * std::numbers::pi * t.hz * i / kRate + 0.3));
  return x;
}

vxlis::Reading analyse(const std::vector<float>& l, const std::vector<float>& r, float offset = 0.0f,
                       std::vector<float> hints = {}) {
  vxlis::Analyser a;
  a.prepare(kN);
  vxlis::Reading out;
  a.analyse(l.data(), r.data(), kRate, offset, out, hints.data(), static_cast<int>(hints.size()));
  return out;
}

TEST(LissaAnalyser, APureSineIsOnePeakWithItsAmplitude) {
  const auto x = tones({{1000.0, 0.5}});
  const vxlis::Reading r = analyse(x, x);
  EXPECT_TRUE(r.hasLeft && r.hasRight);
  ASSERT_EQ(r.peakCount, 1);
  EXPECT_NEAR(r.peaks[0].freq, 1000.0, 0.1 * kBinHz);
  EXPECT_NEAR(r.peaks[0].amp, 0.5, 0.02);
  EXPECT_NEAR(r.correlation, 1.0, 1e-6);
  ASSERT_EQ(r.noteCountL, 1);
  EXPECT_NEAR(r.noteHzL[0], 1000.0, 0.1 * kBinHz);
  std::vector<float> inverted = x;
  for (float& v : inverted) v = -v;
  EXPECT_NEAR(analyse(x, inverted).correlation, -1.0, 1e-6);
}

// Too quiet, noise, below 20 Hz and above 10 kHz: no peaks.
TEST(LissaAnalyser, QuietNoisyAndOutOfRangeSignalsGiveNoPeaks) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> noise(kN);
  for (float& v : noise) v = u(rng);
  const std::vector<std::vector<float>> cases = {tones({{1000.0, 1e-4}}), noise, tones({{10.0, 0.5}}),
                                                 tones({{12000.0, 0.5}})};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const vxlis::Reading r = analyse(cases[c], cases[c]);
    EXPECT_EQ(r.hasLeft, 0) << c;
    EXPECT_EQ(r.peakCount, 0) << c;
    EXPECT_EQ(r.noteCountL, 0) << c;
  }
  vxlis::Analyser a;
  a.prepare(kN);
  vxlis::Reading r;
  const auto x = tones({{1000.0, 0.5}});
  a.analyse(x.data(), x.data(), 1000.0, 0.0f, r, nullptr, 0);
  EXPECT_EQ(r.peakCount, 0);
}

// A binaural pair: the right channel's offset comes off before detection and
// back onto the reported notes, and the pair merges into one peak.
TEST(LissaAnalyser, TheBinauralOffsetIsRemovedAndAddedBack) {
  const vxlis::Reading r = analyse(tones({{300.0, 0.4}}), tones({{308.0, 0.4}}), 8.0f);
  ASSERT_EQ(r.noteCountR, 1);
  EXPECT_NEAR(r.noteHzRRaw[0], 300.0, 0.1 * kBinHz);
  EXPECT_NEAR(r.noteHzR[0], 308.0, 0.1 * kBinHz);
  EXPECT_EQ(r.peakCount, 1);
}

TEST(LissaAnalyser, HarmonicSeriesFoldIntoTheirFundamental) {
  struct Case {
    const char* name;
    std::vector<float> signal;
    std::vector<float> notes;
  };
  std::vector<float> rich(kN, 0.0f);
  for (int k = 1; k <= 20; ++k) {
    const auto h = tones({{110.0 * k, 0.5 / k}});
    for (int i = 0; i < kN; ++i) rich[static_cast<std::size_t>(i)] += h[static_cast<std::size_t>(i)];
  }
  const Case cases[] = {
      {"110 Hz with twenty harmonics", rich, {110.0f}},
      {"a fifth", tones({{220.0, 0.3}, {330.0, 0.3}}), {220.0f, 330.0f}},
      // Four bins apart, within 3 % of each other: one note, the lower.
      {"a near unison", tones({{1550.0, 0.3}, {1600.0, 0.3}}), {1550.0f}},
      {"an octave, the upper twice as loud", tones({{220.0, 0.2}, {440.0, 0.4}}), {220.0f}},
      // The loudest peak is the second harmonic: the fundamental under it explains all three.
      {"a tone whose second harmonic is the loudest", tones({{200.0, 0.2}, {400.0, 0.4}, {600.0, 0.3}}), {200.0f}},
      {"a lone 6 kHz sine", tones({{6000.0, 0.3}}), {}},
      // At most three notes a channel: the quietest of four unrelated tones is left out.
      {"four notes", tones({{220.0, 0.4}, {277.0, 0.35}, {349.0, 0.3}, {415.0, 0.25}}), {220.0f, 277.0f, 349.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vxlis::Reading r = analyse(c.signal, c.signal);
    ASSERT_EQ(r.noteCountL, static_cast<int>(c.notes.size()));
    for (std::size_t i = 0; i < c.notes.size(); ++i) EXPECT_NEAR(r.noteHzL[i], c.notes[i], 0.5 * kBinHz);
  }
}

// One analyser serves block after block: a quiet tone after a loud pair is
// read on its own, never taken for the leakage of the block before.
TEST(LissaAnalyser, AReusedAnalyserReadsEachBlockOnItsOwn) {
  vxlis::Analyser a;
  a.prepare(kN);
  vxlis::Reading r;
  const auto loud = tones({{500.0, 0.45}, {1000.0, 0.45}, {1500.0, 0.45}});
  a.analyse(loud.data(), loud.data(), kRate, 0.0f, r, nullptr, 0);
  ASSERT_EQ(r.peakCount, 3);
  const auto quiet = tones({{1000.0, 0.01}});
  a.analyse(quiet.data(), quiet.data(), kRate, 0.0f, r, nullptr, 0);
  ASSERT_EQ(r.peakCount, 1);
  EXPECT_NEAR(r.peaks[0].freq, 1000.0, 0.1 * kBinHz);
  EXPECT_EQ(r.noteCountL, 1);
}

// A quiet third tone is a note only when a hint expects it.
TEST(LissaAnalyser, AQuietToneNeedsAHint) {
  const auto x = tones({{220.0, 0.4}, {330.0, 0.4}, {2777.0, 0.11}});
  EXPECT_EQ(analyse(x, x).noteCountL, 2);
  const vxlis::Reading hinted = analyse(x, x, 0.0f, {2777.0f});
  ASSERT_EQ(hinted.noteCountL, 3);
  EXPECT_NEAR(hinted.noteHzL[2], 2777.0, 0.5 * kBinHz);
  // Under a tenth of the loudest peak no search starts from it, hint or not.
  const auto faint = tones({{220.0, 0.035}, {2777.0, 0.4}});
  const vxlis::Reading unheard = analyse(faint, faint, 0.0f, {220.0f});
  EXPECT_EQ(unheard.peakCount, 2);
  ASSERT_EQ(unheard.noteCountL, 1);
  EXPECT_NEAR(unheard.noteHzL[0], 2777.0, 0.5 * kBinHz);
}

vxlis::Reading notes(std::vector<float> left, std::vector<float> right) {
  vxlis::Reading r;
  r.noteCountL = static_cast<int>(left.size());
  r.noteCountR = static_cast<int>(right.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    r.noteHzL[i] = left[i];
    r.noteAmpL[i] = 0.3f;
  }
  for (std::size_t i = 0; i < right.size(); ++i) {
    r.noteHzR[i] = r.noteHzRRaw[i] = right[i];
    r.noteAmpR[i] = 0.3f;
  }
  return r;
}

TEST(LissaInterpret, NotesBecomeANoteAnIntervalOrAPair) {
  struct Case {
    const char* name;
    std::vector<float> left, right;
    int kind;
    double ratio;
    int pairRatio;
  };
  const Case cases[] = {
      {"the same note in both", {220.0f}, {220.0f}, 1, 0.0, 0},
      {"a fifth across the channels", {220.0f}, {330.0f}, 4, 1.5, 1},
      {"a fifth on the left", {220.0f, 330.0f}, {220.0f}, 2, 1.5, 0},
      {"an octave across the channels", {220.0f}, {440.0f}, 4, 2.0, 1},
      {"an octave below a shared note folds into it", {440.0f}, {440.0f, 220.0f}, 1, 0.0, 0},
      {"a twelfth folds into the lower note", {220.0f, 660.0f}, {220.0f}, 1, 0.0, 0},
      {"two octaves stay two notes", {220.0f, 880.0f}, {220.0f}, 2, 1.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vxlis::FrameView v = vxlis::interpret(notes(c.left, c.right), kBinHz, false, 0.0, 0.0);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_NEAR(v.ratio, c.ratio, 1e-6);
    EXPECT_EQ(v.pairRatio, c.pairRatio);
    EXPECT_FLOAT_EQ(v.hz[0], 220.0f);
  }
  const float chord[] = {200.0f, 300.0f, 500.0f};
  EXPECT_DOUBLE_EQ(vxlis::chordPairRatio(chord, 3), 1.5);
}

// With the binaural switch on the pop-up shows one left and one right note:
// the matching pair the left lock holds, else the loudest; channels sharing no
// note show each its own (the lock, else the loudest), their ratio taken from
// the notes as detected, before the offset is added back to the right one.
TEST(LissaInterpret, ABinauralPairFollowsTheLockThenTheLoudest) {
  struct Note {
    float hz, amp;
  };
  constexpr float kOffset = 4.0f;
  const auto reading = [&](std::vector<Note> left, std::vector<Note> right) {
    vxlis::Reading r;
    r.noteCountL = static_cast<int>(left.size());
    r.noteCountR = static_cast<int>(right.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
      r.noteHzL[i] = left[i].hz;
      r.noteAmpL[i] = left[i].amp;
    }
    for (std::size_t i = 0; i < right.size(); ++i) {
      r.noteHzRRaw[i] = right[i].hz;
      r.noteHzR[i] = right[i].hz + kOffset;
      r.noteAmpR[i] = right[i].amp;
    }
    return r;
  };
  const std::vector<Note> both{{220.0f, 0.3f}, {330.0f, 0.9f}};
  const struct {
    const char* name;
    std::vector<Note> left, right;
    double lockA, lockB;
    float left0, right1;
    double ratio;
    int pairRatio;
  } cases[] = {
      {"shared notes, no lock: the loudest pair", both, both, 0.0, 0.0, 330.0f, 334.0f, 1.5, 0},
      {"the lock holds the quieter pair", both, both, 220.0, 0.0, 220.0f, 224.0f, 1.5, 0},
      {"a lock on no note: the loudest pair", both, both, 500.0, 0.0, 330.0f, 334.0f, 1.5, 0},
      {"the right channel silent: the locked left note", both, {}, 330.0, 0.0, 330.0f, 0.0f, 0.0, 0},
      {"no shared note: the locked right note", {{220.0f, 0.9f}}, {{330.0f, 0.3f}, {495.0f, 0.9f}}, 0.0, 330.0, 220.0f, 334.0f, 1.5, 1},
      {"no shared note, no lock: the loudest right note", {{220.0f, 0.9f}}, {{330.0f, 0.3f}, {495.0f, 0.9f}}, 0.0, 0.0, 220.0f, 499.0f, 2.25, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vxlis::FrameView v = vxlis::interpret(reading(c.left, c.right), kBinHz, true, c.lockA, c.lockB);
    EXPECT_EQ(v.kind, 4);
    EXPECT_FLOAT_EQ(v.hz[0], c.left0);
    EXPECT_FLOAT_EQ(v.hz[1], c.right1);
    EXPECT_NEAR(v.ratio, c.ratio, 1e-9);
    EXPECT_EQ(v.pairRatio, c.pairRatio);
  }
}

vxlis::FrameView view(int kind, float a, float b = 0.0f, double ratio = 0.0) {
  vxlis::FrameView v;
  v.kind = kind;
  v.hz[0] = a;
  v.hz[1] = b;
  v.ratio = ratio;
  return v;
}

// After silence a steady note becomes current on the 4th push and locks on
// the 12th; a steady fifth locks to "Fifth 3:2".
TEST(LissaStabilizer, KindSwitchToneLockAndRatioLock) {
  vxlis::Stabilizer s;
  int current = 0, locked = 0;
  for (int push = 1; push <= 20; ++push) {
    const vxlis::StableView& out = s.push(view(1, 220.0f));
    if (!current && out.kind == 1) current = push;
    if (!locked && out.toneLocked) locked = push;
  }
  EXPECT_EQ(current, 4);
  EXPECT_EQ(locked, 12);
  EXPECT_FLOAT_EQ(s.out().hz[0], 220.0f);

  vxlis::Stabilizer fifth;
  int ratioLocked = 0;
  for (int push = 1; push <= 30; ++push)
    if (fifth.push(view(2, 220.0f, 330.0f, 1.5)).ratioLocked && !ratioLocked) ratioLocked = push;
  EXPECT_EQ(ratioLocked, 10);
  EXPECT_TRUE(fifth.out().ratioLocked);
  EXPECT_EQ(fifth.out().ratioClass, 0);
  // Without ratios the history confirms the lock for two more pushes (it
  // still holds five); fifteen unconfirmed pushes after those drop it.
  for (int push = 0; push < 16; ++push) fifth.push(view(2, 220.0f, 330.0f, 0.0));
  EXPECT_TRUE(fifth.out().ratioLocked);
  fifth.push(view(2, 220.0f, 330.0f, 0.0));
  EXPECT_FALSE(fifth.out().ratioLocked);
  EXPECT_EQ(fifth.out().ratioClass, -1);
}

// A note that wanders over more than 1 % of its pitch never locks, though
// every reading lies within the cluster's tolerance of the middle one; the
// same readings squeezed into a tenth of the range lock.
TEST(LissaStabilizer, ANoteWanderingOverMoreThanOnePercentNeverLocks) {
  const float kWander[7] = {-1.2f, 0.0f, 1.2f, 0.0f, -1.0f, 1.0f, 0.0f};
  for (const float scale : {1.0f, 0.1f}) {
    vxlis::Stabilizer s;
    bool locked = false;
    for (int push = 0; push < 42; ++push) locked = s.push(view(1, 220.0f + scale * kWander[push % 7])).toneLocked || locked;
    EXPECT_EQ(locked, scale < 0.5f) << scale;
  }
}

// A small change glides by 6.5 % a push; a jump of more than 1 % follows at once.
TEST(LissaStabilizer, SmallChangesGlideAndLargeOnesJump) {
  vxlis::Stabilizer s;
  for (int push = 0; push < 8; ++push) s.push(view(1, 400.0f));
  ASSERT_FALSE(s.out().toneLocked);
  for (int push = 0; push < 7; ++push) s.push(view(1, 402.0f));
  EXPECT_GT(s.out().hz[0], 400.0f);
  EXPECT_LT(s.out().hz[0], 402.0f);
  for (int push = 0; push < 7; ++push) s.push(view(1, 440.0f));
  EXPECT_FLOAT_EQ(s.out().hz[0], 440.0f);
}

// The shown note stays on the one it holds while three of the last seven
// readings, within 0.6 % of it, still confirm it, though another note is now
// the most read; when only two do, it goes over at once.
TEST(LissaStabilizer, AHeldNoteOutlastsANewOneWhileThreeReadingsConfirmIt) {
  vxlis::Stabilizer s;
  for (int push = 0; push < 10; ++push) s.push(view(1, 220.0f));
  for (int push = 0; push < 3; ++push) s.push(view(1, 220.5f));
  for (int push = 0; push < 4; ++push) s.push(view(1, 240.0f));
  EXPECT_GT(s.out().hz[0], 220.0f);
  EXPECT_LT(s.out().hz[0], 220.5f);
  s.push(view(1, 240.0f));
  EXPECT_FLOAT_EQ(s.out().hz[0], 240.0f);
}

} // namespace

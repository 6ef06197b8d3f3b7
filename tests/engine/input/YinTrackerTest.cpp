// The pitch tracker by its properties: accurate on tones and voices across
// the band, silent on noise and silence, and slow to change its note by the
// designed hysteresis.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/input/YinTracker.h"

namespace {

using vxnode::YinTracker;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

YinTracker liveTracker(double rate) {
  YinTracker t;
  t.setBand(50.0f, 1500.0f);
  t.setThreshold(0.15f);
  t.prepare(rate, 1024);
  t.setEnvelopeSmoothing(0.08f);
  t.setVoicedGate(0.005f);
  t.setMedianLength(t.medianLengthFor(60.0));
  return t;
}

// A tone of `harmonics` partials (amplitude 1/h) with a slow vibrato of
// depthCents; phase is integrated so the pitch is the instantaneous one.
struct Tone {
  double f0;
  int harmonics = 1;
  double vibratoHz = 0.0;
  double depthCents = 0.0;
  double phase = 0.0;
  double freqAt(double t) const { return f0 * std::exp2(depthCents / 1200.0 * std::sin(kTwoPi * vibratoHz * t)); }
  float next(double t, double rate) {
    phase += kTwoPi * freqAt(t) / rate;
    double s = 0.0;
    for (int h = 1; h <= harmonics; ++h) s += std::sin(h * phase) / h;
    return static_cast<float>(0.3 * s);
  }
};

TEST(YinTracker, SizesTheWindowAndLagsForTheLiveBand) {
  struct Case {
    double rate;
    int window, minLag, maxLag, decimation;
  } cases[] = {{48000.0, 1920, 32, 960, 1}, {96000.0, 1920, 32, 960, 2}, {44100.0, 1764, 29, 882, 1}};
  for (const Case& c : cases) {
    YinTracker t = liveTracker(c.rate);
    EXPECT_EQ(t.window(), c.window) << c.rate;
    EXPECT_EQ(t.minLag(), c.minLag) << c.rate;
    EXPECT_EQ(t.maxLag(), c.maxLag) << c.rate;
    EXPECT_EQ(t.decimation(), c.decimation) << c.rate;
  }
  // 20 ms hops at 48 kHz: 60 ms of jitter is a median of 3; 0 ms none; long ones stop at 9.
  YinTracker t = liveTracker(48000.0);
  EXPECT_EQ(t.medianLengthFor(60.0), 3);
  EXPECT_EQ(t.medianLengthFor(0.0), 1);
  EXPECT_EQ(t.medianLengthFor(200.0), 9);
}

TEST(YinTracker, TracksTonesAndVoicesAcrossTheBandWithinFiveCents) {
  struct Case {
    double rate, f0;
    int harmonics;
    double vibratoHz, depth;
  } cases[] = {
      {48000.0, 60.0, 1, 0.0, 0.0},   {48000.0, 110.0, 1, 0.0, 0.0},  {48000.0, 440.0, 1, 0.0, 0.0},
      {48000.0, 1000.0, 1, 0.0, 0.0}, {48000.0, 82.4, 8, 5.0, 15.0},  {48000.0, 196.0, 8, 5.0, 15.0},
      {48000.0, 523.3, 6, 5.5, 15.0}, {48000.0, 987.8, 3, 5.0, 15.0}, {96000.0, 220.0, 8, 5.0, 15.0},
      {44100.0, 311.1, 8, 5.0, 15.0},
  };
  for (const Case& c : cases) {
    YinTracker t = liveTracker(c.rate);
    // No median: it would answer for an older frame than the one compared.
    t.setMedianLength(1);
    Tone tone{c.f0, c.harmonics, c.vibratoHz, c.depth};
    const int frames = static_cast<int>(c.rate * 1.0);
    int checked = 0;
    double worst = 0.0;
    for (int i = 0; i < frames; ++i) {
      const double time = i / c.rate;
      if (!t.feed(tone.next(time, c.rate)) || time < 0.25) continue;
      // The analysis compares the newest half window with itself one period
      // earlier: compare with the pitch at the middle of that span.
      const double lookback = (t.window() / 4.0 * t.decimation() + c.rate / c.f0 / 2.0) / c.rate;
      const double expected = tone.freqAt(time - lookback);
      ASSERT_TRUE(t.voiced()) << c.f0 << " Hz at " << time;
      worst = std::max(worst, std::fabs(cents(t.frequency(), expected)));
      ++checked;
    }
    EXPECT_GT(checked, 20) << c.f0;
    EXPECT_LT(worst, 5.0) << c.f0 << " Hz, " << c.harmonics << " harmonics at " << c.rate;
  }
}

TEST(YinTracker, RefusesNoiseAndSilence) {
  YinTracker t = liveTracker(48000.0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  int analyses = 0;
  for (int i = 0; i < 48000; ++i)
    if (t.feed(u(rng))) {
      ++analyses;
      EXPECT_FALSE(t.voiced());
      EXPECT_EQ(t.confidence(), 0.0f);
    }
  EXPECT_GT(analyses, 40);
  EXPECT_EQ(t.stableNote(), -1);
  for (int i = 0; i < 48000; ++i) t.feed(0.0f);
  EXPECT_FALSE(t.voiced());
  EXPECT_EQ(t.stableNote(), -1);
}

TEST(YinTracker, QuietInputBelowTheGateIsNeverVoiced) {
  YinTracker t = liveTracker(48000.0);
  t.setVoicedGate(0.1f);
  Tone tone{220.0};
  for (int i = 0; i < 48000; ++i) {
    t.feed(0.1f * tone.next(i / 48000.0, 48000.0));
    EXPECT_FALSE(t.voiced());
  }
}

// Analyses until the stable note leaves `from`, feeding a steady tone.
int analysesToMove(YinTracker& t, double hz, int from) {
  Tone tone{hz};
  int analyses = 0;
  for (int i = 0; i < 48000 * 2; ++i)
    if (t.feed(tone.next(i / 48000.0, 48000.0))) {
      ++analyses;
      if (t.stableNote() != from) return analyses;
    }
  return -1;
}

TEST(YinTracker, StableNoteMovesAfterAgreeingAnalysesAndEndsAfterTwoUnvoiced) {
  struct Case {
    double to;
    int note, analyses;
  } cases[] = {{466.1637615, 70, 5}, {493.8833013, 71, 2}};
  for (const Case& c : cases) {
    YinTracker t = liveTracker(48000.0);
    t.setMedianLength(1);
    EXPECT_EQ(analysesToMove(t, 440.0, -1), 1);
    EXPECT_EQ(t.stableNote(), 69);
    // The first analysis after the change still sees some of the old tone.
    const int n = analysesToMove(t, c.to, 69);
    EXPECT_GE(n, c.analyses) << c.note;
    EXPECT_LE(n, c.analyses + 1) << c.note;
    EXPECT_EQ(t.stableNote(), c.note);
  }
  YinTracker t = liveTracker(48000.0);
  analysesToMove(t, 440.0, -1);
  int unvoiced = 0;
  for (int i = 0; i < 48000 && t.stableNote() >= 0; ++i)
    if (t.feed(0.0f) && !t.voiced()) ++unvoiced;
  EXPECT_EQ(unvoiced, 2);
}

// The glide slews the output pitch by a fixed share per hop (100 ms at 20 ms
// hops: 1 - e^-0.2 of the way), while the last voiced pitch jumps at once.
TEST(YinTracker, GlideMovesAFixedShareOfTheWayEachHop) {
  for (const float glide : {0.0f, 0.1f}) {
    YinTracker t = liveTracker(48000.0);
    t.setMedianLength(1);
    t.setGlide(glide);
    Tone a{440.0}, b{550.0};
    int i = 0;
    for (; i < 24000; ++i) t.feed(a.next(i / 48000.0, 48000.0));
    ASSERT_NEAR(t.frequency(), 440.0f, 1.0f) << glide;
    std::vector<float> out;
    for (; out.size() < 8; ++i)
      if (t.feed(b.next(i / 48000.0, 48000.0))) {
        ASSERT_TRUE(t.voiced()) << glide;
        out.push_back(t.frequency());
        // Two hops in, the whole window holds the new tone.
        if (out.size() >= 2) {
          EXPECT_NEAR(t.lastVoicedFrequency(), 550.0f, 1.0f) << glide;
        }
      }
    if (glide == 0.0f) {
      for (std::size_t k = 1; k < out.size(); ++k) EXPECT_NEAR(out[k], 550.0f, 1.0f) << k;
      continue;
    }
    const double share = std::exp(-0.2);
    for (std::size_t k = 2; k + 1 < out.size(); ++k)
      EXPECT_NEAR((550.0 - out[k + 1]) / (550.0 - out[k]), share, 0.02) << k;
    EXPECT_LT(out[2], 540.0f);
  }
}

} // namespace

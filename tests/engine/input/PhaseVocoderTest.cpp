// The phase vocoder by its pitch, its spectral envelope and its delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/input/PhaseVocoder.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"

namespace {

using vxnode::PhaseVocoder;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kBlock = 64;

// Harmonics of f0 up to 15 kHz shaped by one broad resonance at formantHz
// (no resonance when formantHz is 0), plus a little noise when asked.
std::vector<float> voiced(double f0, int n, double formantHz = 0.0, double noise = 0.0) {
  std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
  std::vector<double> amp;
  for (int h = 1; h * f0 < 15000.0; ++h) {
    const double f = h * f0;
    const double a = formantHz > 0.0 ? 1.0 / (1.0 + std::pow((f - formantHz) / 250.0, 2.0)) : 1.0 / h;
    amp.push_back(a);
  }
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (std::size_t h = 0; h < amp.size(); ++h) s += amp[h] * std::sin(kTwoPi * f0 * static_cast<double>(h + 1) * i / kRate);
    x[static_cast<std::size_t>(i)] = static_cast<float>(0.2 * s);
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  if (noise > 0.0)
    for (float& v : x) v += static_cast<float>(noise) * u(rng);
  return x;
}

std::vector<float> run(PhaseVocoder& pv, const std::vector<float>& in) {
  std::vector<float> out(in.size());
  for (std::size_t at = 0; at < in.size(); at += kBlock) {
    const int n = static_cast<int>(std::min<std::size_t>(kBlock, in.size() - at));
    pv.process(in.data() + at, out.data() + at, n);
  }
  return out;
}

PhaseVocoder prepared(float semitones, float formant = 0.0f, float mix = 1.0f) {
  PhaseVocoder pv;
  pv.prepare(kRate);
  pv.setRatio(static_cast<float>(std::exp2(semitones / 12.0f)));
  pv.setFormant(formant);
  pv.setMix(mix);
  return pv;
}

// The frequency of the strongest harmonic of f0 in the second half of x.
double strongestHarmonic(const std::vector<float>& x, double f0) {
  double best = 0.0, at = 0.0;
  for (int h = 1; h * f0 < 6000.0; ++h) {
    const double a = testsupport::toneAmplitude(x, kRate, h * f0, x.size() / 2, 9600);
    if (a > best) best = a, at = h * f0;
  }
  return at;
}

// Largest difference from the input n samples earlier, from `from` on,
// against the input's peak.
double delayedError(const std::vector<float>& in, const std::vector<float>& out, int delay, std::size_t from) {
  double err = 0.0;
  for (std::size_t i = from; i < out.size(); ++i) err = std::max(err, std::fabs(static_cast<double>(out[i]) - in[i - static_cast<std::size_t>(delay)]));
  return err / testsupport::peak(in);
}

TEST(PhaseVocoder, TheFrameSizeFollowsTheRate) {
  const struct {
    double rate;
    int n;
  } cases[] = {{22050, 1024}, {32000, 1024}, {44100, 2048}, {48000, 2048}, {88200, 4096}, {96000, 4096}, {192000, 8192}, {0, 2048}};
  for (const auto& c : cases) EXPECT_EQ(PhaseVocoder::frameSizeFor(c.rate), c.n) << c.rate;
  PhaseVocoder pv;
  pv.prepare(96000.0);
  EXPECT_EQ(pv.latency(), 4096);
}

TEST(PhaseVocoder, WithNoShiftTheInputComesBackOneFrameLate) {
  const std::vector<float> in = voiced(173.0, 24000, 900.0, 0.05);
  // Wet: every magnitude passes (the envelope divides out) and the phases
  // re-accumulated from the instantaneous frequencies rebuild the input.
  // Dry: the input itself, delayed to match.
  for (float mix : {1.0f, 0.0f}) {
    PhaseVocoder pv = prepared(0.0f, 0.0f, mix);
    const std::vector<float> out = run(pv, in);
    EXPECT_LT(testsupport::peak(out, 0, 2048), 1e-5) << mix;
    EXPECT_LT(delayedError(in, out, 2048, 4096), mix == 0.0f ? 1e-7 : 2e-3) << mix;
    EXPECT_EQ(pv.shiftMode(), 0);
  }
}

TEST(PhaseVocoder, ShiftsThePitchBySemitones) {
  // Up through the peak-locked path, down through the resampled one.
  for (float semis : {3.0f, 12.0f, 7.0f, -5.0f, -12.0f}) {
    PhaseVocoder pv = prepared(semis);
    const std::vector<float> in = voiced(220.0, 48000);
    const std::vector<float> out = run(pv, in);
    const double want = 220.0 * std::exp2(semis / 12.0);
    const double got = testsupport::dominantFrequency(out, kRate, want * 0.9, want * 1.1, 16384, 32768);
    EXPECT_NEAR(1200.0 * std::log2(got / want), 0.0, 5.0) << semis;
    // The source's fundamental is gone (it is no harmonic of the new pitch
    // for these shifts but -12 and +12, where it lies between harmonics or
    // on the octave's first).
    if (semis != -12.0f && semis != 12.0f) {
      EXPECT_LT(testsupport::toneAmplitude(out, kRate, 220.0, 24000, 9600), 0.1 * testsupport::toneAmplitude(out, kRate, want, 24000, 9600))
          << semis;
    }
    // Loudness is held near the input's.
    EXPECT_NEAR(20.0 * std::log10(testsupport::rms(out, 16384) / testsupport::rms(in, 16384)), 0.0, 3.0) << semis;
    EXPECT_EQ(pv.shiftMode(), semis > 0 ? 1 : 2) << semis;
  }
}

TEST(PhaseVocoder, AnOctaveDownLeavesTheTopHalfEmpty) {
  std::vector<float> noise(48000);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.3f, 0.3f);
  for (float& v : noise) v = u(rng);
  PhaseVocoder pv = prepared(-12.0f);
  const std::vector<float> out = run(pv, noise);
  EXPECT_LT(testsupport::bandEnergyDb(out, kRate, 12500.0, 24000.0, 16384, 16384), -40.0);
  EXPECT_GT(testsupport::bandEnergyDb(out, kRate, 1000.0, 11000.0, 16384, 16384), -3.0);
}

TEST(PhaseVocoder, TheFormantMovesOnlyWhenAskedTo) {
  // A 150 Hz voice with its formant at 700 Hz.
  const std::vector<float> in = voiced(150.0, 48000, 700.0);
  struct Case {
    float pitch, formant;
    double f0, lo, hi; // the expected fundamental and where its strongest harmonic lies
  } cases[] = {
      {0.0f, 12.0f, 150.0, 1200.0, 2000.0}, // vowel moved up an octave, pitch kept
      {12.0f, 0.0f, 300.0, 500.0, 950.0},   // pitch up an octave, formant kept
      {12.0f, 12.0f, 300.0, 1200.0, 2000.0},
      {-12.0f, 0.0f, 75.0, 500.0, 950.0},
  };
  EXPECT_NEAR(strongestHarmonic(in, 150.0), 700.0, 60.0);
  for (const Case& c : cases) {
    PhaseVocoder pv = prepared(c.pitch, c.formant);
    const std::vector<float> out = run(pv, in);
    const double f = strongestHarmonic(out, c.f0);
    EXPECT_GE(f, c.lo) << c.pitch << " " << c.formant;
    EXPECT_LE(f, c.hi) << c.pitch << " " << c.formant;
    const double got = testsupport::dominantFrequency(out, kRate, c.f0 * 0.95, c.f0 * 1.05, 16384, 32768);
    EXPECT_NEAR(1200.0 * std::log2(got / c.f0), 0.0, 5.0) << c.pitch << " " << c.formant;
  }
}

TEST(PhaseVocoder, BackFromAShiftThePlainPathRebuildsTheInputAgain) {
  const std::vector<float> in = voiced(173.0, 48000, 900.0, 0.02);
  PhaseVocoder pv = prepared(5.0f);
  std::vector<float> out(in.size());
  const std::size_t back = 19200;
  {
    testsupport::AllocationScope allocs;
    for (std::size_t at = 0; at < in.size(); at += kBlock) {
      if (at == back) pv.setRatio(1.0f);
      pv.process(in.data() + at, out.data() + at, kBlock);
    }
    EXPECT_EQ(allocs.count(), 0u);
  }
  EXPECT_EQ(pv.shiftMode(), 0);
  EXPECT_FLOAT_EQ(pv.loudnessGain(), 1.0f);
  // Once the last shifted frame has left the output (one frame and a hop),
  // the plain path follows the input exactly, so its phases were handed over.
  EXPECT_LT(delayedError(in, out, 2048, back + 2048 + 2048 + 512), 2e-3);
}

// Leaving the mode and coming back unshifted: after a reset the plain path
// rebuilds the input as it does from the start.
TEST(PhaseVocoder, AfterAResetFromAShiftThePlainPathRebuildsTheInput) {
  const std::vector<float> in = voiced(173.0, 48000, 900.0, 0.02);
  PhaseVocoder pv = prepared(5.0f);
  std::vector<float> out(in.size());
  const std::size_t back = 19200;
  for (std::size_t at = 0; at < in.size(); at += kBlock) {
    if (at == back) {
      pv.reset();
      pv.setRatio(1.0f);
      EXPECT_EQ(pv.shiftMode(), 0);
    }
    pv.process(in.data() + at, out.data() + at, kBlock);
  }
  EXPECT_LT(delayedError(in, out, 2048, back + 2048 + 2048 + 512), 2e-3);
}

TEST(PhaseVocoder, SilenceStaysSilentAndFinite) {
  for (float semis : {0.0f, 7.0f, -7.0f}) {
    PhaseVocoder pv = prepared(semis, 5.0f);
    const std::vector<float> out = run(pv, std::vector<float>(20000, 0.0f));
    EXPECT_TRUE(testsupport::allFinite(out)) << semis;
    EXPECT_LT(testsupport::peak(out), 1e-6) << semis;
  }
}

} // namespace

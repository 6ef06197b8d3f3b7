// The live input's spectral control values: what each reads from silence
// and from tones of known frequencies and levels, onsets and held tones,
// and that each hop analyses the newest frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/input/SpectralFeatures.h"

namespace {

using vxnode::SpectralFeatures;
constexpr float kRate = 48000.0f;
constexpr double kBinHz = kRate / SpectralFeatures::kFrame; // 93.75 Hz

void feedTones(SpectralFeatures& f, const std::vector<double>& hz, int from, int frames) {
  for (int i = from; i < from + frames; ++i) {
    double x = 0.0;
    for (double h : hz) x += 0.3 * std::sin(2.0 * std::numbers::pi * h * i / kRate);
    f.feed(static_cast<float>(x));
  }
}

// A sine's centroid sits at its frequency on the 80 Hz..10 kHz octave scale,
// the two strongest peaks between 200 Hz and 3 kHz are the formants (on
// their own full scales), and a sine crosses zero twice a period.
TEST(SpectralFeatures, TonesReadAsTheirCentroidFormantsAndCrossings) {
  SpectralFeatures one;
  one.prepare(kRate);
  feedTones(one, {1280.0}, 0, 4800);
  EXPECT_NEAR(one.output(SpectralFeatures::kCentroid), std::log2(1280.0 / 80.0) / 7.0, 0.01);
  EXPECT_NEAR(one.output(SpectralFeatures::kZcr), 2.0 * 1280.0 / 24000.0, 0.01);

  SpectralFeatures two;
  two.prepare(kRate);
  const double f1 = 6 * kBinHz, f2 = 16 * kBinHz; // 562.5 Hz and 1.5 kHz, on bins
  feedTones(two, {f2, f1}, 0, 4800);
  EXPECT_NEAR(two.output(SpectralFeatures::kF1), f1 / 1500.0, 1e-3);
  EXPECT_NEAR(two.output(SpectralFeatures::kF2), f2 / 4000.0, 1e-3);
}

// Only peaks between about 200 Hz and 3 kHz are formants: a tone on either
// side of the band is passed over, so beside one tone inside it F1 reads
// the missing peak (0 Hz) and F2 the tone. The band's bins follow the rate.
TEST(SpectralFeatures, FormantsComeFromThe200HzTo3kHzBandOnly) {
  struct Case {
    float rate;
    int outsideBin, insideBin;
  };
  for (const Case c : {Case{48000.0f, 2, 16}, Case{48000.0f, 31, 8}, Case{32000.0f, 3, 16}}) {
    SpectralFeatures f;
    f.prepare(c.rate);
    const double bin = c.rate / SpectralFeatures::kFrame;
    for (int i = 0; i < 4096; ++i) {
      const double t = i / static_cast<double>(c.rate);
      f.feed(static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * c.outsideBin * bin * t) +
                                0.2 * std::sin(2.0 * std::numbers::pi * c.insideBin * bin * t)));
    }
    EXPECT_EQ(f.output(SpectralFeatures::kF1), 0.0f) << c.rate << " Hz, outside bin " << c.outsideBin;
    EXPECT_NEAR(f.output(SpectralFeatures::kF2), c.insideBin * bin / 4000.0, 1e-4) << c.rate << " Hz, outside bin " << c.outsideBin;
  }
}

// The mel bands end at 8 kHz (or 100 Hz below half the rate): a tone
// above them leaves every band empty, so the mean band energy reads 0,
// while the same tone below that edge fills its bands.
TEST(SpectralFeatures, MelBandsEndAt8kHz) {
  struct Case {
    float rate;
    int bin;
    bool inBands;
  };
  for (const Case c : {Case{48000.0f, 64, true}, Case{48000.0f, 128, false}, Case{16000.0f, 200, true}}) {
    SpectralFeatures f;
    f.prepare(c.rate);
    const double hz = c.bin * c.rate / SpectralFeatures::kFrame;
    for (int i = 0; i < 4096; ++i) f.feed(static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / c.rate)));
    const float mean = f.output(SpectralFeatures::kMfcc0);
    if (c.inBands) EXPECT_GT(mean, 0.5f) << hz << " Hz at " << c.rate;
    else EXPECT_LT(mean, 0.1f) << hz << " Hz at " << c.rate;
  }
}

// Each hop analyses the 512 samples just fed: one frame into a tone after
// silence the centroid reads the tone alone.
TEST(SpectralFeatures, EachHopAnalysesTheNewestFrame) {
  SpectralFeatures f;
  f.prepare(kRate);
  for (int i = 0; i < 2048; ++i) f.feed(0.0f);
  EXPECT_EQ(f.output(SpectralFeatures::kCentroid), 0.0f);
  feedTones(f, {1280.0}, 0, SpectralFeatures::kFrame);
  EXPECT_NEAR(f.output(SpectralFeatures::kCentroid), std::log2(1280.0 / 80.0) / 7.0, 0.01);
}

// Silence reads nothing on the level, motion and frequency sources, and
// a flat cepstrum: every mel band sits at the same floor.
TEST(SpectralFeatures, SilenceReadsNothingAndAFlatCepstrum) {
  SpectralFeatures f;
  f.prepare(kRate);
  for (int i = 0; i < 4096; ++i) f.feed(0.0f);
  const float want[SpectralFeatures::kOutputs] = {0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f};
  for (int k = 0; k < SpectralFeatures::kOutputs; ++k) EXPECT_NEAR(f.output(k), want[k], 1e-6f) << "output " << k;
}

// Flux marks an onset and rests on a steady tone; the mean band energy
// follows the level on a 60 dB scale while the cepstral shape keeps still;
// and each cepstral coefficient leans toward the bands its cosine weighs
// up (bin-centred tones, so a steady tone repeats frame for frame).
TEST(SpectralFeatures, FluxLevelAndCepstrumFollowTheInput) {
  const double tone = 16 * kBinHz; // 1.5 kHz
  SpectralFeatures f;
  f.prepare(kRate);
  for (int i = 0; i < 2048; ++i) f.feed(0.0f);
  float onset = 0.0f;
  for (int hop = 0; hop < 4; ++hop) {
    feedTones(f, {tone}, hop * SpectralFeatures::kHop, SpectralFeatures::kHop);
    onset = std::max(onset, f.output(SpectralFeatures::kFlux));
  }
  EXPECT_EQ(onset, 1.0f) << "a tone out of silence";
  feedTones(f, {tone}, 512, 4096);
  EXPECT_LT(f.output(SpectralFeatures::kFlux), 0.01f) << "the same tone held";
  // Below full scale the flux of an onset grows with its level: twice the
  // amplitude, twice the reading, summed over the hops that take the tone in,
  // and never less than the magnitudes' whole rise (about 255.5 times the
  // amplitude, the window's sum) over the full scale of 30.
  auto onsetFlux = [&](double amp) {
    SpectralFeatures h;
    h.prepare(kRate);
    for (int i = 0; i < 2048; ++i) h.feed(0.0f);
    float sum = 0.0f;
    for (int i = 0; i < 6 * SpectralFeatures::kHop; ++i) {
      h.feed(static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * tone * i / kRate)));
      if ((i + 1) % SpectralFeatures::kHop == 0) {
        EXPECT_LT(h.output(SpectralFeatures::kFlux), 1.0f) << "below full scale at " << amp;
        sum += h.output(SpectralFeatures::kFlux);
      }
    }
    return sum;
  };
  const float quiet = onsetFlux(0.02), louder = onsetFlux(0.04);
  EXPECT_GE(quiet, 255.5 * 0.02 / 30.0);
  EXPECT_NEAR(louder / quiet, 2.0, 0.02);

  // 20 dB quieter: the mean band energy falls by 20 of its 60 dB.
  auto readTone = [](double hz, double gain) {
    SpectralFeatures g;
    g.prepare(kRate);
    for (int i = 0; i < 4096; ++i) g.feed(static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * hz * i / kRate)));
    std::array<float, SpectralFeatures::kOutputs> out{};
    for (int k = 0; k < SpectralFeatures::kOutputs; ++k) out[static_cast<std::size_t>(k)] = g.output(k);
    return out;
  };
  const auto loud = readTone(tone, 0.5), soft = readTone(tone, 0.05);
  ASSERT_GT(soft[SpectralFeatures::kMfcc0], 0.05f);
  ASSERT_LT(loud[SpectralFeatures::kMfcc0], 0.95f);
  EXPECT_NEAR(loud[SpectralFeatures::kMfcc0] - soft[SpectralFeatures::kMfcc0], 20.0 / 60.0, 0.01);
  for (int k = SpectralFeatures::kMfcc1; k <= SpectralFeatures::kMfcc3; ++k)
    EXPECT_NEAR(loud[static_cast<std::size_t>(k)], soft[static_cast<std::size_t>(k)], 1e-3f) << "output " << k;

  // Band b weighs cos(pi n (b + 0.5) / 16): the lowest bands up in every
  // coefficient, the top bands down in the first, the middle (band 7, about
  // 1.7 kHz) down in the second and band 5 (about 1.1 kHz) down in the third.
  struct Case {
    int bin, coefficient;
    bool above;
  };
  for (const Case c : {Case{3, 1, true}, Case{64, 1, false}, Case{3, 2, true}, Case{18, 2, false}, Case{3, 3, true},
                       Case{12, 3, false}}) {
    const float v = readTone(c.bin * kBinHz, 0.5)[static_cast<std::size_t>(SpectralFeatures::kMfcc0 + c.coefficient)];
    if (c.above) EXPECT_GT(v, 0.6f) << "bin " << c.bin << ", coefficient " << c.coefficient;
    else EXPECT_LT(v, 0.4f) << "bin " << c.bin << ", coefficient " << c.coefficient;
  }
}

} // namespace

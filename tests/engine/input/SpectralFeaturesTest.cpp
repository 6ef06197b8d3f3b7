// The live input's spectral control values: what each reads from tones of
// known frequencies, and that each hop analyses the newest frame.
#include <gtest/gtest.h>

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

} // namespace

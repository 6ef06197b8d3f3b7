// Factory tables computed from formulas: every frame is finite, zero mean and
// at full scale, and the additive series hold the harmonics they name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "wavetable/FactoryShapes.h"

namespace {

// An unknown slot records a failure and still returns the first entry, so the caller holds a valid
// reference and the test fails without crashing.
const vxwt::FactoryShape& shapeAt(int slot) {
  for (const vxwt::FactoryShape& s : vxwt::factoryShapes())
    if (s.slot == slot) return s;
  ADD_FAILURE() << "no factory table at slot " << slot;
  return vxwt::factoryShapes().front();
}

// Correlates one 2048-sample frame with a cosine and a sine of h cycles; hypot joins the two, so
// phase does not matter. A sine of amplitude 1 sums to 1024 against itself, and 2 * 1024 / 2048
// gives 1.0.
double harmonicAmp(const vxnode::Wavetable::Frame& x, int h) {
  double re = 0, im = 0;
  for (int i = 0; i < 2048; ++i) {
    re += x[static_cast<std::size_t>(i)] * std::cos(2.0 * M_PI * h * i / 2048.0);
    im += x[static_cast<std::size_t>(i)] * std::sin(2.0 * M_PI * h * i / 2048.0);
  }
  return 2.0 * std::hypot(re, im) / 2048.0;
}

} // namespace

TEST(FactoryShapes, MorphingTablesAreFiniteZeroMeanAndAtFullScale) {
  for (int slot : {0, 21, 23, 24, 25, 26, 27, 28}) {
    const std::vector<vxnode::Wavetable::Frame> frames = vxwt::factoryFrames(shapeAt(slot));
    ASSERT_EQ(static_cast<int>(frames.size()), shapeAt(slot).frames);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      double sum = 0.0, peak = 0.0;
      for (float v : frames[f]) {
        ASSERT_TRUE(std::isfinite(v)) << "slot " << slot << " frame " << f;
        sum += v;
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
      }
      EXPECT_NEAR(sum / 2048.0, 0.0, 1e-5) << "slot " << slot << " frame " << f;
      EXPECT_NEAR(peak, 1.0, 1e-6) << "slot " << slot << " frame " << f;
    }
  }
}

TEST(FactoryShapes, HarmonicStepsHoldOneHarmonicAFrame) {
  const std::vector<vxnode::Wavetable::Frame> frames = vxwt::factoryFrames(shapeAt(28));
  // Frame f holds harmonic f + 1, so frame 63 must hold harmonic 64 and neither 63 nor 65.
  for (int f : {0, 1, 7, 63}) {
    const auto& fr = frames[static_cast<std::size_t>(f)];
    EXPECT_NEAR(harmonicAmp(fr, f + 1), 1.0, 1e-3) << "frame " << f;
    EXPECT_LT(harmonicAmp(fr, f + 2), 1e-3) << "frame " << f;
    // Below frame 0 lies h = 0, which measures twice the mean and is no harmonic.
    if (f > 0) {
      EXPECT_LT(harmonicAmp(fr, f), 1e-3) << "frame " << f;
    }
  }
}

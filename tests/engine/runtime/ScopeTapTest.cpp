#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/runtime/ScopeTap.h"

TEST(ScopeTap, RingPositionsAndTheLastLoudBlock) {
  vxnode::ScopeTap tap;
  std::vector<double> l(64, 0.5), r(64, -0.25), quiet(64, 1e-5);
  tap.write(l.data(), r.data(), 64);
  EXPECT_EQ(tap.position(), 64u);
  EXPECT_EQ(tap.lastLoud(), 64u);
  EXPECT_FLOAT_EQ(tap.left(63), 0.5f);
  EXPECT_FLOAT_EQ(tap.right(63), -0.25f);
  tap.write(quiet.data(), quiet.data(), 64);
  EXPECT_EQ(tap.position(), 128u);
  EXPECT_EQ(tap.lastLoud(), 64u);
  // The ring wraps.
  for (int i = 0; i < vxnode::ScopeTap::kRingSize / 64; ++i) tap.write(quiet.data(), quiet.data(), 64);
  EXPECT_FLOAT_EQ(tap.left(64 + vxnode::ScopeTap::kRingSize), 1e-5f);
  tap.write(nullptr, r.data(), 64);
  EXPECT_EQ(tap.position(), 128u + vxnode::ScopeTap::kRingSize);
}

// A scope reads its ring as live while the newest frame lies less than
// 12,000 frames past the last loud one: a new tap fed only silence must
// read as quiet from its first block on, not as sound that just stopped.
TEST(ScopeTap, ANewTapHasBeenQuietLongBeforeItsFirstFrame) {
  constexpr std::uint64_t kLiveWindow = 12000;
  vxnode::ScopeTap tap;
  std::vector<double> quiet(64, 0.0), loud(64, 0.5);
  tap.write(quiet.data(), quiet.data(), 64);
  EXPECT_GE(tap.position() - tap.lastLoud(), kLiveWindow);
  EXPECT_EQ(tap.position() - tap.lastLoud(), 64u + 100000u);
  tap.write(loud.data(), loud.data(), 64);
  EXPECT_EQ(tap.lastLoud(), 128u);
}

TEST(ScopeTap, SpectrumOfASineReadsItsAmplitudeInItsBand) {
  constexpr double kRate = 48000.0;
  float bins[vxnode::ScopeTap::kSpecBins];
  // The bands' centres run from 20 Hz (band 0) to 20 kHz (band 255): a tone
  // reads in the band nearest it, and high in the range, where a band spans
  // many analysis bins, not in the band above (the third tone sits on an
  // analysis bin near the centre of band 243).
  for (const double hz : {1000.0, 100.0, 614 * kRate / vxnode::ScopeTap::kSpecFrames}) {
    SCOPED_TRACE(hz);
    const int band = static_cast<int>(std::lround(std::log(hz / 20.0) / std::log(1000.0) * 255.0));
    vxnode::ScopeTap tap;
    std::vector<double> s(4096);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::sin(2.0 * 3.141592653589793 * hz * i / kRate);
    tap.write(s.data(), s.data(), static_cast<int>(s.size()));
    tap.readSpectrum(bins, kRate);
    EXPECT_NEAR(bins[band], 1.0f, 0.1f);
    if (band == 243) {
      EXPECT_LT(bins[244], 0.05f);
    }
    if (band == 144) {
      EXPECT_LT(bins[10], 0.01f);
      EXPECT_LT(bins[250], 0.01f);
    }
    for (float b : bins) EXPECT_TRUE(std::isfinite(b));
  }
  // An empty ring reads silence.
  vxnode::ScopeTap empty;
  empty.readSpectrum(bins, kRate);
  for (float b : bins) EXPECT_EQ(b, 0.0f);
}

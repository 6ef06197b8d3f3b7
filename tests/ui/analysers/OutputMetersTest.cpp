// The MASTER card's meter: CLIP latches above full scale and, like the peak
// readout, waits for a click that leaves bars and holds alone; the RMS, the
// correlation and the limiter's gain reduction glide with their own times.
#include <gtest/gtest.h>

#include "ui/analysers/OutputMeters.h"

namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(OutputMeters, ClipLatchesAboveFullScaleUntilAClick) {
  VXMasterMeter m(iplug::igraphics::IRECT(0, 0, 180, 120), nullptr);
  VXMeterFrame f;
  f.peakL = f.peakR = 1.0f;
  m.advance(f, 0);
  EXPECT_FALSE(m.meter.clip);
  EXPECT_NEAR(m.peakReadoutDb, 0.0f, 1e-6f);
  f.peakR = 1.0001f;
  m.advance(f, 30 * kMs);
  EXPECT_TRUE(m.meter.clip);
  m.OnMouseDown(10, 10, {});
  EXPECT_FALSE(m.meter.clip);
  EXPECT_FLOAT_EQ(m.peakReadoutDb, vxmeter::kFloorDb);
  EXPECT_GT(m.meter.level[1], -1.0f); // bars and holds are left alone
  EXPECT_GT(m.meter.peak[1], -1.0f);
}

TEST(OutputMeters, RmsCorrelationAndGainReductionGlide) {
  VXMasterMeter m(iplug::igraphics::IRECT(0, 0, 180, 120), nullptr);
  VXMeterFrame mono;
  mono.peakL = mono.peakR = mono.rmsL = mono.rmsR = 0.5f;
  mono.correlation = 1.0f;
  mono.signal = true;
  mono.limiterGr = 6.0f;
  m.advance(mono, 0);
  EXPECT_FLOAT_EQ(m.corrShown, 0.0f); // the first draw covers no time
  EXPECT_FLOAT_EQ(m.grShownDb, 6.0f);
  // 0.15 s is half the 0.3 s smoothing time: halfway to each target.
  m.advance(mono, 150 * kMs);
  EXPECT_FLOAT_EQ(m.corrShown, 0.5f);
  EXPECT_NEAR(m.rmsDb[0], (-49.0f - 6.0206f) / 2.0f, 1e-3f);
  // One silent channel: no correlation, the shown value glides to 0; the
  // gain reduction falls 12 dB/s.
  VXMeterFrame oneSide;
  oneSide.peakL = 0.5f;
  m.advance(oneSide, 300 * kMs);
  EXPECT_NEAR(m.corrShown, 0.25f, 1e-6f);
  EXPECT_NEAR(m.grShownDb, 4.2f, 1e-5f);
  // Draws far apart count as 0.25 s.
  m.advance(oneSide, 5000 * kMs);
  EXPECT_NEAR(m.corrShown, 0.25f * (1.0f - 0.25f / 0.3f), 1e-6f);
  EXPECT_NEAR(m.grShownDb, 1.2f, 1e-5f);
}

} // namespace

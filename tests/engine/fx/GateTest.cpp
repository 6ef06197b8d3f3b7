// The noise gate and the transient shaper: opening, hysteresis, hold and
// range; fronts and bodies shaped by their amounts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/FxSignals.h"
#include "engine/fx/Gate.h"
#include "engine/fx/TransientShaper.h"

namespace {

using vxnode::FxParams;
using vxnode::Gate;
using vxnode::TransientShaper;

constexpr double kRate = 48000.0;

FxParams gateParams() {
  FxParams fx;
  fx.gateMix = 1.0f;
  fx.gateThresholdDb = -40.0f;
  fx.gateRangeDb = 80.0f;
  fx.gateAttackMs = 0.5f;
  fx.gateHoldMs = 50.0f;
  fx.gateReleaseMs = 5.0f;
  return fx;
}

std::vector<float> runGate(Gate& g, const FxParams& fx, std::vector<float> x) {
  std::vector<float> r = x;
  for (std::size_t off = 0; off < x.size(); off += 64)
    g.processSlot(fx, {true, false, false}, x.data() + off, r.data() + off, static_cast<int>(std::min<std::size_t>(64, x.size() - off)));
  return x;
}

TEST(Gate, ClosesOnSilenceAfterHoldAndRangeSetsTheFloor) {
  for (float range : {80.0f, 40.0f}) {
    Gate g;
    g.prepare(kRate);
    FxParams fx = gateParams();
    fx.gateRangeDb = range;
    // A tone, then a tail far below the threshold.
    auto x = fxtest::sineWave(500.0, kRate, 24000, 0.5f);
    const auto tail = fxtest::sineWave(500.0, kRate, 24000, 0.001f);
    x.insert(x.end(), tail.begin(), tail.end());
    const auto out = runGate(g, fx, x);
    EXPECT_NEAR(fxtest::peakOf(out, 12000, 24000), 0.5, 0.01);
    // Still open through the 50 ms hold, closed well after it.
    EXPECT_GT(fxtest::peakOf(out, 24000 + 1200, 24000 + 2000), 0.0009);
    const double closed = fxtest::peakOf(out, 24000 + 6000);
    if (range >= 79.5f)
      EXPECT_LT(closed, 1e-7);
    else
      EXPECT_NEAR(fxtest::db(closed / 0.001), -40.0, 0.5);
    EXPECT_GT(g.grDb, range - 1.0f);
  }
}

// The side-chain high-pass keeps the lows from opening the gate: a 150 Hz
// tone 10 dB over the threshold reaches the detector 6.6 dB under it through
// a 1 kHz high-pass, while a 4 kHz tone, or the bass with the filter off,
// still opens it.
TEST(Gate, TheSideChainHighPassKeepsABassToneFromOpeningIt) {
  struct Case {
    double hz;
    float hpHz;
    bool open;
  };
  for (const Case& c : {Case{150.0, 1000.0f, false}, Case{4000.0, 1000.0f, true}, Case{150.0, 0.0f, true}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz through a high-pass at " << c.hpHz);
    Gate g;
    g.prepare(kRate);
    FxParams fx = gateParams();
    fx.gateThresholdDb = -30.0f;
    fx.gateScHpHz = c.hpHz;
    const auto out = runGate(g, fx, fxtest::sineWave(c.hz, kRate, 24000, 0.1f));
    if (c.open)
      EXPECT_NEAR(fxtest::peakOf(out, 12000), 0.1, 0.005);
    else
      EXPECT_LT(fxtest::peakOf(out, 12000), 1e-4);
  }
}

TEST(Gate, HysteresisKeepsItOpenDownToSixtyThreePercentOfThreshold) {
  Gate g;
  g.prepare(kRate);
  FxParams fx = gateParams();
  fx.gateHoldMs = 0.0f;
  std::vector<float> x(9600, 0.02f);
  for (std::size_t i = 4800; i < x.size(); ++i) x[i] = 0.007f; // 0.7 of the threshold
  const auto out = runGate(g, fx, x);
  EXPECT_NEAR(out.back(), 0.007f, 1e-5);
  std::vector<float> y(4800, 0.005f); // 0.5 of the threshold closes it
  const auto out2 = runGate(g, fx, y);
  EXPECT_LT(std::fabs(out2.back()), 1e-6);
}

TEST(Gate, MixOffIsBitExactAndOnlyTimeSettingsRecalculate) {
  Gate g;
  g.prepare(kRate);
  FxParams fx = gateParams();
  fx.gateMix = 0.0f;
  const auto x = fxtest::sineWave(500.0, kRate, 1024, 0.001f);
  EXPECT_EQ(runGate(g, fx, x), x);
  EXPECT_EQ(g.grDb, 0.0f);
  fx = gateParams();
  runGate(g, fx, x);
  const int before = g.recalcCount;
  fx.gateThresholdDb = -30.0f;
  runGate(g, fx, std::vector<float>(64, 0.0f));
  EXPECT_EQ(g.recalcCount, before);
  fx.gateAttackMs = 2.0f, fx.gateHoldMs = 10.0f, fx.gateReleaseMs = 300.0f, fx.gateScHpHz = 100.0f;
  runGate(g, fx, std::vector<float>(64, 0.0f));
  EXPECT_EQ(g.recalcCount, before + 4);
}

TEST(TransientShaper, AttackBoostsTheFrontAndDualMonoKeepsChannelsApart) {
  TransientShaper ts;
  ts.prepare(kRate);
  FxParams fx;
  fx.tsMix = 1.0f;
  fx.tsAttack = 1.0f;
  fx.tsSustain = 0.0f;
  fx.tsSpeed = 0.3f;
  fx.tsLink = 1; // dual mono
  std::vector<float> l(24000, 0.0f), r(24000, 0.0f);
  // A step to a constant level in the left channel, a constant level in the right.
  for (std::size_t i = 4800; i < l.size(); ++i) l[i] = 0.5f;
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = 0.01f;
  auto lo = l, ro = r;
  for (std::size_t off = 0; off < l.size(); off += 64) ts.processSlot(fx, {}, lo.data() + off, ro.data() + off, 64);
  // The front of the left note is raised well above the note; its body is not.
  EXPECT_GT(fxtest::peakOf(lo, 4800, 4800 + 480), 2.0 * 0.5);
  EXPECT_NEAR(fxtest::peakOf(lo, 20000), 0.5, 0.05);
  // The right channel (steady) keeps unity gain.
  EXPECT_NEAR(fxtest::peakOf(ro, 4800, 6000), 0.01, 0.001);
}

TEST(TransientShaper, OutputGainAppliesToTheShapedHalfOnly) {
  TransientShaper ts;
  ts.prepare(kRate);
  FxParams fx;
  fx.tsMix = 0.5f;
  fx.tsOutputDb = 6.0f;
  std::vector<float> l(9600, 0.25f), r(9600, 0.25f);
  for (std::size_t off = 0; off < l.size(); off += 64) ts.processSlot(fx, {}, l.data() + off, r.data() + off, 64);
  EXPECT_NEAR(l.back(), 0.25f * (0.5f + 0.5f * std::pow(10.0f, 6.0f / 20.0f)), 0.002);
}

} // namespace

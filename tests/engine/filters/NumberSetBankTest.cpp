/*
 * Checks the tables of band ratios, Q multipliers and gains behind the numbered banks, then the
 * eight-lane filters that use them. A filter is prepared at 48 kHz, takes its settings through
 * apply_ or setLane, and is then judged by the pending values those calls leave or by what tick
 * returns. The first argument of both calls picks a lane, and apply_ also takes -1 to set the
 * lanes together.
 */
#include "engine/filters/SacredBankPoly.h"
#include "FilterProbe.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using vxsimd::F8;

constexpr double kRate = 48000.0;

TEST(NumberSetTable, RecordsHoldTheirSets) {
  const int ids[] = {9, 10, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  for (int id : ids) {
    const vxsacred::BankSpec* s = vxsacred::bankSpec(id);
    // The assert ends the test on a null record, before the line below follows the pointer.
    ASSERT_NE(s, nullptr) << id;
    EXPECT_EQ(s->bands, vxsacred::bankBands(id));
  }
  EXPECT_EQ(vxsacred::bankSpec(11), nullptr);
  EXPECT_NEAR(vxsacred::bankSpec(10)->ratio[14], 842.998814, 1e-5);
  // With every fourth band a whole power of pi, band 19 sits at pi to the 19/4, about 229.86.
  EXPECT_NEAR(vxsacred::bankSpec(16)->ratio[19], 229.8592, 1e-3);
  EXPECT_NEAR(vxsacred::bankSpec(19)->ratio[11], 420.8883, 1e-3);
  EXPECT_EQ(vxsacred::bankSpec(18)->ratio[4], 4.0);
  EXPECT_NEAR(vxsacred::bankSpec(20)->ratio[7], 279.5085, 1e-3);
  EXPECT_EQ(vxsacred::bankSpec(21)->ratio[0], 2.0);
  EXPECT_EQ(vxsacred::bankSpec(22)->ratio[19], 71.0);
  EXPECT_EQ(vxsacred::bankSpec(15)->qMul[2], 1.5);
  EXPECT_EQ(vxsacred::bankSpec(15)->qMul[3], 1.0);
  // Pi: the whole powers of pi (every fourth band) speak louder than the bands between.
  EXPECT_NEAR(vxsacred::bankSpec(16)->gain[4], 1.0 / 1.28, 1e-9);
  // Both gains fit a fall of 0.07 a band: 1 + 0.07 * 4 = 1.28 and 1 + 0.07 * 5 = 1.35, with 0.35
  // on top for a band between whole powers.
  EXPECT_NEAR(vxsacred::bankSpec(16)->gain[5], 0.35 / 1.35, 1e-9);
}

TEST(SacredBankPoly, BandsAboveTheCeilingAreParkedSilentAndTheRestFadeIn) {
  vxnode::SacredBankPoly<9> fib;
  fib.prepare(kRate);
  fib.apply_(-1, 1000.0, 4.0, 1.0);
  for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(fib.pendingBandGain[j][0], static_cast<float>(1.0 / (1.0 + 0.1 * j)));
  // From a 1 kHz cutoff band 6 would land above the ceiling, so it is held at 20500 Hz with gain
  // 0, and its bit, 1 << 6 = 64, is set in the lane's mask.
  EXPECT_EQ(fib.band[6].laneFreq[0], 20500.0f);
  EXPECT_EQ(fib.pendingBandGain[6][0], 0.0f);
  EXPECT_EQ(fib.ceilingMask[0] & (1 << 6), 1 << 6);
  EXPECT_EQ(fib.pendingDry[0], 0.0f) << "fully wet at a low cutoff";
  fib.apply_(3, 14000.0, 4.0, 1.0);
  EXPECT_EQ(fib.pendingWet[3], 0.0f);
  EXPECT_EQ(fib.pendingDry[3], 1.0f);
  EXPECT_EQ(fib.pendingDry[2], 0.0f) << "other lanes untouched";
  vxnode::SacredBankPoly<14> b369;
  b369.prepare(kRate);
  b369.apply_(-1, 14000.0 / 3.0, 4.0, 1.0);
  EXPECT_EQ(b369.pendingDry[0], 1.0f);
}

TEST(SacredBankPoly, MixZeroIsTheDryInputForEveryBank) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  auto check = [&](auto& bank) {
    bank.prepare(kRate);
    bank.apply_(-1, 500.0, 9.0, 0.0);
    for (int n = 0; n < 200; ++n) {
      const F8 x(u(rng));
      // Exact equality from the first sample: neither a glide from an older mix nor a trace of the
      // wet path may show.
      ASSERT_EQ(bank.tick(x)[0], x[0]);
    }
  };
  vxnode::SacredBankPoly<10> a; check(a);
  vxnode::SacredBankPoly<19> b; check(b);
  vxnode::SacredBankPoly<21> c; check(c);
  vxnode::SacredBankPoly<22> d; check(d);
  vxnode::FibInvFilterPoly e; check(e);
}

TEST(SacredBankPoly, ResetLaneLeavesOnlyThatLaneFresh) {
  vxnode::SacredBankPoly<19> a, fresh;
  a.prepare(kRate);
  fresh.prepare(kRate);
  for (int n = 0; n < 300; ++n) a.tick(F8(std::sin(n * 0.2f)));
  a.resetLane(5);
  // Gives both filters the same smoothed levels with no glide left to run, so only the filter
  // memory can tell them apart.
  a.pending = fresh.pending = 0;
  fresh.wet = a.wet; fresh.dry = a.dry; fresh.smooth = a.smooth;
  for (int j = 0; j < a.kBands; ++j) fresh.bandGain[j] = a.bandGain[j];
  const F8 ya = a.tick(F8(0.25f)), yf = fresh.tick(F8(0.25f));
  EXPECT_EQ(ya[5], yf[5]);
  EXPECT_NE(ya[4], yf[4]);
}

TEST(FibInvFilterPoly, NotchesSitAtFibonacciMultiplesOfTheCutoff) {
  for (double mult : {1.0, 2.0, 3.0, 5.0, 8.0}) {
    vxnode::FibInvFilterPoly f;
    f.prepare(kRate);
    f.apply_(-1, 400.0, 4.0, 1.0);
    EXPECT_LT(filterprobe::gainAt([&](F8 x) { return f.tick(x); }, 400.0 * mult, kRate), 0.02) << mult;
  }
  vxnode::FibInvFilterPoly f;
  f.prepare(kRate);
  f.apply_(-1, 400.0, 4.0, 1.0);
  // Four is no Fibonacci number, so 4 * 400 = 1600 Hz lies between notches and must pass.
  EXPECT_GT(filterprobe::gainAt([&](F8 x) { return f.tick(x); }, 1600.0, kRate), 0.5);
}

TEST(PhiFilterPoly, ResonanceMapsToSectionQ) {
  EXPECT_FLOAT_EQ(vxnode::phiSectionQ(3.0), 0.7f);
  EXPECT_FLOAT_EQ(vxnode::phiSectionQ(16.0), 12.0f);
  EXPECT_FLOAT_EQ(vxnode::phiSectionQ(40.0), 12.0f);
  vxnode::PhiFilterPoly p;
  p.prepare(kRate);
  p.setLane(2, 1000.0, 16.0, 1.0);
  EXPECT_EQ(p.peak.laneCutoff[2], static_cast<float>(1000.0 * vxsacred::kPhi));
  EXPECT_EQ(p.pendingPeakLevel[2], 1.0f);
  // 19000 Hz times phi is about 30743 Hz, over the ceiling, so the peak is parked and muted.
  p.setLane(2, 19000.0, 16.0, 1.0);
  EXPECT_EQ(p.peak.laneCutoff[2], 20500.0f);
  EXPECT_EQ(p.pendingPeakLevel[2], 0.0f);
}

TEST(PhiPowerFilterPoly, TheThreeSectionsSitAtPhiPowersOfTheCutoff) {
  vxnode::PhiPowerFilterPoly p;
  p.prepare(kRate);
  p.setLane(6, 500.0, 16.0, 1.0);
  const double mul[3] = {vxsacred::kPhi, vxsacred::kPhi2, vxsacred::kPhi3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.stage[i].laneCutoff[6], static_cast<float>(500.0 * mul[i])) << i;
    EXPECT_EQ(p.stage[i].laneQ[6], 12.0f) << i;
  }
}

} // namespace

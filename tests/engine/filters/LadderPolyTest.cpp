/*
 * Checks the transistor, diode, TB303 and MS20 ladders and the saturators they share. The filters
 * are prepared, then set lane by lane, then run one step at a time with a constant, a sine or a
 * NaN. Results are held against a tanh approximation written out in double, against expected
 * decibel values, or against a second filter that must give exactly the same samples.
 */
#include "engine/filters/LadderPoly.h"
#include "FilterProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using vxsimd::F8;

constexpr double kRate = 48000.0;

// The Pade tanh, written from its formula.
double pade(double u) {
  u = std::clamp(u, -5.0, 5.0);
  const double u2 = u * u;
  // At the input limit of 5 this fraction comes to 4100675 / 4100635, just over one, so the result
  // needs its own clamp as well.
  const double v = u * (135135 + u2 * (17325 + u2 * (378 + u2))) / (135135 + u2 * (62370 + u2 * (3150 + 28 * u2)));
  return std::clamp(v, -1.0, 1.0);
}

// The filter is taken by reference and keeps the state it ends with. The default of 48000 steps is
// one second at the test rate, and lane 0 speaks for all lanes because they get the same input and
// settings.
template <class F>
float settle(F& f, float in, int n = 48000) {
  F8 y;
  for (int i = 0; i < n; ++i) y = f.step(F8(in));
  return y[0];
}

// An amount of 1 gives 1 + 1.025 = 2.025 on both slopes. In between, the 12 dB slope rises
// linearly, so 0.5 gives 1.5125, while the 24 dB slope follows a curve and gives about 1.748. A
// negative amount counts as none. Feedback is held at zero because it would lower the level at DC
// and hide the factor.
TEST(TransistorLadderPoly, InputCompensationFollowsTheResonanceAmount) {
  // Without feedback the low-pass passes P(c x) at DC; c comes from the amount and slope.
  struct Case { float amount; bool slope24; double comp; };
  const Case cases[] = {{0.0f, true, 1.0}, {1.0f, true, 2.025}, {1.0f, false, 2.025},
                        {0.5f, true, 1.0 + 1.025 * (1.0 - std::pow(0.5, 1.8888))}, {0.5f, false, 1.5125},
                        {-0.5f, false, 1.0}};
  for (const Case& c : cases) {
    vxnode::TransistorLadderPoly f;
    f.prepare(kRate);
    f.setSlope24(c.slope24);
    for (int l = 0; l < 8; ++l) f.setLaneRes(l, 0.0f, c.amount);
    EXPECT_NEAR(settle(f, 0.5f), pade(0.5 * c.comp), 1e-4) << c.amount << " " << c.slope24;
  }
  // This checks the arithmetic of the expected value alone; no filter takes part.
  EXPECT_NEAR(1.0 + 1.025 * (1.0 - std::pow(0.5, 1.8888)), 1.748, 1e-3);
}

TEST(TransistorLadderPoly, ModesAndResonance) {
  vxnode::TransistorLadderPoly lp;
  lp.prepare(kRate);
  for (int l = 0; l < 8; ++l) lp.setLaneCutoff(l, 1000.0f);
  // The copy is made after the cutoff is set, so the two differ in nothing but the mode.
  vxnode::TransistorLadderPoly odd = lp;
  odd.mode = 4; // any mode above high-pass is low-pass
  for (int n = 0; n < 500; ++n) {
    const F8 x(0.1f * static_cast<float>(std::sin(n * 0.05)));
    ASSERT_EQ(lp.step(x)[0], odd.step(x)[0]);
  }
  // Small signal: the 24 dB low-pass is down about 24 dB an octave well above the cutoff.
  vxnode::TransistorLadderPoly a = lp, b = lp;
  const double g8 = filterprobe::gainAt([&](F8 x) { return a.step(x * F8(0.01f)) / F8(0.01f); }, 8000.0, kRate);
  const double g16 = filterprobe::gainAt([&](F8 x) { return b.step(x * F8(0.01f)) / F8(0.01f); }, 16000.0, kRate);
  EXPECT_GT(filterprobe::db(g8) - filterprobe::db(g16), 20.0);
  // Feedback near the top resonates at the cutoff.
  vxnode::TransistorLadderPoly res = lp;
  // The compensation amount stays at zero, so the gain measured at the cutoff comes from feedback
  // and not from a louder input. Four equal one-pole stages alone would pass a quarter there,
  // which makes a gain above 2 a clear peak.
  for (int l = 0; l < 8; ++l) res.setLaneRes(l, 0.9f, 0.0f);
  const double peak = filterprobe::gainAt([&](F8 x) { return res.step(x * F8(0.01f)) / F8(0.01f); }, 1000.0, kRate);
  EXPECT_GT(peak, 2.0);
}

TEST(Ladders, CutoffsOutsideTheRangePlayAsItsEdges) {
  // Below 10 Hz a ladder plays as at 10 Hz; above 0.45 of the rate, as at that ceiling.
  struct Case { float asked, played; };
  // The ceiling is 0.45 * 48000 = 21600 Hz. Samples must match exactly, since a clamped cutoff
  // leads to the very same coefficients.
  const Case cases[] = {{0.0f, 10.0f}, {-50.0f, 10.0f}, {30000.0f, 21600.0f}};
  for (const Case& c : cases) {
    vxnode::TransistorLadderPoly a, b;
    vxnode::MS20Poly sa, sb;
    a.prepare(kRate);
    b.prepare(kRate);
    sa.prepare(kRate);
    sb.prepare(kRate);
    for (int l = 0; l < 8; ++l) {
      a.setLaneCutoff(l, c.asked);
      b.setLaneCutoff(l, c.played);
      sa.setLaneCutoff(l, c.asked);
      sb.setLaneCutoff(l, c.played);
    }
    for (int n = 0; n < 400; ++n) {
      const F8 x(0.3f * static_cast<float>(std::sin(n * 0.37)));
      ASSERT_EQ(a.step(x)[0], b.step(x)[0]) << c.asked;
      ASSERT_EQ(sa.step(x)[0], sb.step(x)[0]) << c.asked;
    }
  }
}

// A per-sample step of a copy of a prepared filter, driven at -40 dBFS so it stays linear.
template <class F>
std::function<F8(F8)> quietStep(F f) {
  // The lambda owns its copy of the filter and is mutable because stepping changes that copy. The
  // output is divided by the same 0.01, so the probe reads the gain directly.
  return [f](F8 x) mutable { return f.step(x * F8(0.01f)) / F8(0.01f); };
}

TEST(Ladders, SmallSignalResponseAtAndAroundTheCutoff) {
  // 1 kHz cutoff: the ladder's 24 dB band- and high-pass outputs meet at -12 dB
  // there, and feedback raises a peak at the cutoff on the Diode and the Scream.
  vxnode::TransistorLadderPoly bp, hp;
  // No cutoff is set in this test, so the expected values rest on the one the filters have after
  // prepare.
  bp.prepare(kRate);
  hp.prepare(kRate);
  bp.mode = vxnode::TransistorLadderPoly::kBandPass;
  hp.mode = vxnode::TransistorLadderPoly::kHighPass;
  vxnode::DiodeLadderPoly diode;
  diode.prepare(kRate);
  vxnode::MS20Poly scream;
  scream.prepare(kRate);
  for (int l = 0; l < 8; ++l) {
    diode.setLaneRes(l, 3.0f);
    scream.setLaneRes(l, 1.8f);
  }
  struct Case { const char* name; std::function<F8(F8)> step; double hz, db, tol; };
  // The high-pass figures show the slope: a tenth of the cutoff is 20 dB down per pole, so four
  // poles give -80 dB at 100 Hz. At the cutoff each pole loses 3 dB, hence -12.
  const Case cases[] = {
      {"ladder band-pass", quietStep(bp), 100.0, -40.2, 1.0},  {"ladder band-pass", quietStep(bp), 1000.0, -12.0, 0.5},
      {"ladder band-pass", quietStep(bp), 10000.0, -42.9, 1.0}, {"ladder high-pass", quietStep(hp), 100.0, -80.0, 4.0},
      {"ladder high-pass", quietStep(hp), 1000.0, -12.0, 0.5},  {"ladder high-pass", quietStep(hp), 10000.0, -0.1, 0.5},
      {"diode", quietStep(diode), 100.0, -4.3, 1.0},             {"diode", quietStep(diode), 1000.0, 9.4, 1.0},
      {"diode", quietStep(diode), 4000.0, -42.0, 1.5},           {"scream", quietStep(scream), 100.0, -0.3, 0.5},
      {"scream", quietStep(scream), 1000.0, 13.8, 1.0},          {"scream", quietStep(scream), 4000.0, -24.0, 1.0},
  };
  for (const Case& c : cases) {
    // Copying the function copies the filter inside it, so the measurement leaves the table's own
    // filter as it was prepared.
    std::function<F8(F8)> step = c.step;
    EXPECT_NEAR(filterprobe::db(filterprobe::gainAt(step, c.hz, kRate)), c.db, c.tol) << c.name << " at " << c.hz;
  }
}

TEST(Ladders, SettingsForALaneBeyondTheEightChangeNothing) {
  vxnode::DiodeLadderPoly plain, poked;
  plain.prepare(kRate);
  poked.prepare(kRate);
  // These are the first indices past either end. The settings are far from the defaults, so a lane
  // that took them by mistake would sound different.
  for (int lane : {-1, 8}) {
    poked.setLaneCutoff(lane, 5000.0f);
    poked.setLaneRes(lane, 3.5f);
  }
  for (int n = 0; n < 400; ++n) {
    const F8 x(0.3f * static_cast<float>(std::sin(n * 0.37)));
    const F8 a = plain.step(x), b = poked.step(x);
    for (int l = 0; l < 8; ++l) ASSERT_EQ(a[l], b[l]) << l;
  }
}

TEST(LadderSaturators, DiodeFeedbackAndSkipZeroTanh) {
  // The two values of 16 are deep in saturation and show the limits: 1 on the positive side and
  // -0.85 on the negative. At -0.5 the negative side works out as -0.85 * tanh(0.65).
  const F8 f = F8::set(-16.0f, 16.0f, 0.0f, -0.0f, 0.5f, -0.5f, 3.0f, -3.0f);
  const F8 d = vxnode::diodeFbTanh(f, f >= F8::zero());
  EXPECT_NEAR(d[0], -0.85f, 1e-6f);
  EXPECT_NEAR(d[1], 1.0f, 1e-6f);
  EXPECT_EQ(d[2], 0.0f);
  EXPECT_NEAR(d[5], 0.85f * std::tanh(-0.65f), 1e-6f);
  const F8 t = vxnode::tanhLanesSkip0(f);
  // Negative zero compares equal to zero, so its sign has to be tested separately.
  EXPECT_TRUE(std::signbit(t[3]));
  EXPECT_EQ(t[3], 0.0f);
  EXPECT_FLOAT_EQ(t[4], std::tanh(0.5f));
}

TEST(TB303Poly, ZeroResonanceSettlesAtTheAsymmetricSaturatedInput) {
  vxnode::TB303Poly f;
  f.prepare(kRate);
  // A positive input of 0.5 settles as if it were 0.55, a tenth larger, before the saturation.
  EXPECT_NEAR(settle(f, 0.5f), pade(0.55), 1e-4);
  EXPECT_NEAR(pade(0.55), 0.5005, 1e-3);
}

TEST(MS20Poly, ConstantInputDecaysAtEveryModeAndModeAliasesMatch) {
  for (int mode = 0; mode <= 5; ++mode) {
    for (bool slope : {false, true}) {
      vxnode::MS20Poly f;
      f.prepare(kRate);
      f.mode = mode;
      f.slope24 = slope ? 1 : 0;
      for (int l = 0; l < 8; ++l) f.setLaneRes(l, 1.0f);
      // Two seconds of a constant must fade to nothing in all twelve pairings of mode and slope,
      // so no mode lets DC through.
      EXPECT_NEAR(settle(f, 0.7f, 96000), 0.0f, 1e-4) << mode;
    }
  }
  vxnode::MS20Poly a, b;
  a.prepare(kRate);
  b.prepare(kRate);
  a.mode = 2;
  b.mode = 4;
  for (int n = 0; n < 300; ++n) {
    const F8 x(std::sin(n * 0.1f));
    ASSERT_EQ(a.step(x)[0], b.step(x)[0]);
  }
  vxnode::MS20Poly twelve;
  twelve.prepare(kRate);
  // The value is planted by hand; a step that ran the second pair anyway would move it away from
  // 0.25.
  twelve.s2 = F8(0.25f);
  twelve.step(F8(1.0f));
  EXPECT_EQ(twelve.s2[0], 0.25f) << "the second pair stands still at 12 dB";
}

TEST(Ladders, ANaNLaneClearsItselfAndSparesTheOthers) {
  vxnode::DiodeLadderPoly d;
  d.prepare(kRate);
  for (int l = 0; l < 8; ++l) d.setLaneRes(l, 3.0f);
  F8 x(0.5f);
  // Lane 1 alone gets the NaN. Its output and state must be zero within that same step, and the
  // next step must be finite again, while lane 0 keeps the state it has built up.
  x.setLane(1, std::numeric_limits<float>::quiet_NaN());
  const F8 y = d.step(x);
  EXPECT_EQ(y[1], 0.0f);
  EXPECT_EQ(d.s3[1], 0.0f);
  EXPECT_NE(d.s3[0], 0.0f);
  EXPECT_TRUE(std::isfinite(d.step(F8(0.5f))[1]));
}

} // namespace

/*
 * Plays sines, constants and a square wave through three eight-lane filters and compares what
 * comes out with the analog second-order section each imitates. The gain tests share one path:
 * build a filter, hand its tick to the probe as a lambda, and set the measured gain against
 * analogSvf at the warped frequency. Filters carry state between ticks, so cases take a fresh
 * object, a copy made before running, or a reset where a leftover tail could matter. Further tests
 * cover lane independence, NaN recovery, soft clipping and drive.
 */
#include "engine/filters/SvfPoly.h"
#include "FilterProbe.h"

#include <gtest/gtest.h>

#include <complex>
#include <utility>

namespace {

using vxnode::SemFilterPoly;
using vxnode::SvfMorphPoly;
using vxnode::SvfZdfPoly;
using vxsimd::F8;
using cd = std::complex<double>;

constexpr double kRate = 48000.0;
constexpr double kCut = 1000.0;

// Analog state-variable responses at s = j omega (omega normalised to the cutoff).
cd analogSvf(int mode, double omega, double k) {
  const cd s(0.0, omega);
  // k is 1/Q. At the cutoff omega is 1, so s * s + 1 vanishes and d is just j k: low-pass,
  // band-pass and high-pass then all have magnitude Q, which many expectations below rely on.
  const cd d = s * s + k * s + 1.0;
  // The case numbers must stay in step with SvfZdfPoly's mode values, because the tests pass one
  // number to both. Mode 0, the low-pass, falls to the default.
  switch (mode) {
  case 1: return s * s / d;
  case 2: return s / d;
  case 3: return (s * s + 1.0) / d;
  case 4: return (s * s - 1.0) / d;
  case 5: return (s * s - k * s + 1.0) / d;
  default: return 1.0 / d;
  }
}

// The result has pending coefficients: nothing here calls updateCoeffs, and tick is expected to
// pick up the settings itself. Returning by value gives each caller its own integrator state.
SvfZdfPoly makeSvf(int mode, float q, bool slope24) {
  SvfZdfPoly f;
  f.prepare(kRate);
  f.setCutoff(static_cast<float>(kCut));
  f.setQ(q);
  f.mode = mode;
  f.setSlope24(slope24);
  return f;
}

TEST(SvfZdfPoly, EveryModeFollowsTheBilinearTransformOfTheAnalogSection) {
  constexpr double kQ = 2.0;
  for (bool slope24 : {false, true}) {
    for (int mode = 0; mode <= 5; ++mode) {
      for (double f : {250.0, 1000.0, 4000.0}) {
        SvfZdfPoly svf = makeSvf(mode, static_cast<float>(kQ), slope24);
        const double measured = filterprobe::gainAt([&](F8 x) { return svf.tick(x); }, f, kRate);
        const double omega = filterprobe::analogOmega(f, kCut, kRate);
        double theory = std::abs(analogSvf(mode, omega, 1.0 / kQ));
        // The second section has the same mode but a fixed k of sqrt(2), a Q of 0.707, whatever Q
        // the first has. For the low-pass at the cutoff that makes 2 * 0.707 = 1.414, about 3 dB.
        if (slope24) theory *= std::abs(analogSvf(mode, omega, std::sqrt(2.0)));
        SCOPED_TRACE(testing::Message() << "mode " << mode << " f " << f << " 24dB " << slope24);
        // The notch's numerator reaches zero at the cutoff, where decibels would run to minus
        // infinity, so that case is compared as a plain gain.
        if (theory < 1e-3) {
          EXPECT_LT(measured, 1e-3);
        } else {
          EXPECT_NEAR(filterprobe::db(measured), filterprobe::db(theory), 0.05);
        }
      }
    }
  }
}

TEST(SvfZdfPoly, LowAndBandPassReachQAtTheCutoffAndTheNotchIsDeep) {
  // A Q outside 0.5..25 plays as the nearest end.
  const std::pair<float, float> qs[] = {{0.707f, 0.707f}, {4.0f, 4.0f}, {12.0f, 12.0f}, {100.0f, 25.0f}, {0.1f, 0.5f}};
  for (const auto& [set, q] : qs) {
    SCOPED_TRACE(set);
    SvfZdfPoly lp = makeSvf(SvfZdfPoly::kLowPass, set, false);
    SvfZdfPoly bp = makeSvf(SvfZdfPoly::kBandPass, set, false);
    SvfZdfPoly notch = makeSvf(SvfZdfPoly::kNotch, set, false);
    SvfZdfPoly ap = makeSvf(SvfZdfPoly::kAllPass, set, false);
    // The tolerance scales with Q, 0.005 at Q 0.5 and 0.25 at Q 25, so one percent is asked of
    // each.
    EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return lp.tick(x); }, kCut, kRate), q, q * 0.01);
    EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return bp.tick(x); }, kCut, kRate), q, q * 0.01);
    EXPECT_LT(filterprobe::gainAt([&](F8 x) { return notch.tick(x); }, kCut, kRate), 1e-3);
    // On the j omega axis the all-pass numerator is the complex conjugate of the denominator, so
    // the gain is one at any frequency and at any Q.
    for (double f : {100.0, 1000.0, 9000.0})
      EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return ap.tick(x); }, f, kRate), 1.0, 1e-3);
  }
}

TEST(SvfZdfPoly, LanesKeepTheirOwnCutoffAndOnlyChangedLanesAreFlagged) {
  SvfZdfPoly f = makeSvf(SvfZdfPoly::kBandPass, 4.0f, false);
  // Clears the flags that makeSvf's setters raised; otherwise the check for an unchanged cutoff
  // would see those instead.
  f.updateCoeffs();
  f.setLaneCutoff(3, 1000.0f);
  EXPECT_EQ(f.dirty, 0) << "same value: no recalculation";
  f.setLaneCutoff(3, 4000.0f);
  // One bit per lane: changing lane 3 alone gives 8.
  EXPECT_EQ(f.dirtyLanes, 1u << 3);
  // Lane 3 peaks at 4 kHz, lane 0 stays at 1 kHz.
  SvfZdfPoly g = f;
  // The last argument picks the lane to read. f and its copy g hold the same mixed cutoffs, and
  // each measurement starts from state that the other has not touched.
  EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return f.tick(x); }, 4000.0, kRate, 3), 4.0, 0.05);
  EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return g.tick(x); }, 1000.0, kRate, 0), 4.0, 0.05);
}

TEST(SvfZdfPoly, SoftClipIsLinearToTheKneeAndEndsAtOne) {
  for (auto [in, out] : {std::pair{0.5f, 0.5f}, {2.0f, 1.0f}, {-2.0f, -1.0f}, {0.0f, 0.0f}}) {
    SvfZdfPoly f = makeSvf(SvfZdfPoly::kLowPass, 0.707f, false);
    f.softClip = 1;
    F8 y;
    // The low-pass has unity gain at DC, so once it settles the output is the clipper's curve
    // applied to the input: 0.5 stays 0.5 and 2 ends at 1. The 20000 samples last about 0.4 s,
    // ample for the start-up transient to die away.
    for (int n = 0; n < 20000; ++n) y = f.tick(F8(in)); // DC through the low-pass
    EXPECT_NEAR(y[0], out, 1e-4) << "input " << in;
  }
}

TEST(SvfZdfPoly, ANaNLaneRecoversOnTheNextSampleWithoutTouchingOthers) {
  SvfZdfPoly f = makeSvf(SvfZdfPoly::kLowPass, 2.0f, false);
  // Copied before the first tick and fed in step with f, so a later difference in lane 5 can come
  // only from the NaN in lane 2.
  SvfZdfPoly ref = f;
  for (int n = 0; n < 100; ++n) {
    f.tick(F8(0.3f));
    ref.tick(F8(0.3f));
  }
  F8 bad = F8(0.3f);
  bad.setLane(2, std::numeric_limits<float>::quiet_NaN());
  const F8 y = f.tick(bad);
  const F8 r = ref.tick(F8(0.3f));
  EXPECT_TRUE(std::isnan(y[2]));
  // Exact equality is intended: a neighbour's NaN must not change even the last bit.
  EXPECT_EQ(y[5], r[5]);
  const F8 y2 = f.tick(F8(0.3f));
  EXPECT_TRUE(std::isfinite(y2[2]));
  EXPECT_EQ(y2[5], ref.tick(F8(0.3f))[5]);
}

TEST(SemFilterPoly, PositionsGiveLowPassNotchAndHighPassAndQNeverBelowPointEight) {
  // Sets cutoff and Q lane by lane, all alike, so it does not matter which lane the probe reads.
  auto make = [](float position, float q) {
    SemFilterPoly f;
    f.prepare(kRate);
    for (int l = 0; l < 8; ++l) {
      f.setLaneCutoff(l, static_cast<float>(kCut));
      f.setLaneQ(l, q);
    }
    f.setPosition(position);
    return f;
  };
  SemFilterPoly notch = make(0.5f, 2.0f);
  EXPECT_LT(filterprobe::gainAt([&](F8 x) { return notch.tick(x); }, kCut, kRate), 1e-3);
  SemFilterPoly lp = make(0.0f, 2.0f);
  EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return lp.tick(x); }, kCut, kRate), 2.0, 0.02);
  SemFilterPoly hp = make(1.0f, 0.5f); // acts as Q 0.8
  EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return hp.tick(x); }, kCut, kRate), 0.8, 0.01);
  SemFilterPoly band = make(0.0f, 3.0f);
  // The band output replaces the mix chosen by position, so position 0 no longer gives the
  // low-pass.
  band.bandOut = 1;
  EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return band.tick(x); }, kCut, kRate), 3.0, 0.03);
}

// A filter prepared at the test rate with every lane at the cutoff and Q.
template <class Poly> Poly everyLaneAt(double q) {
  Poly f;
  f.prepare(kRate);
  for (int l = 0; l < 8; ++l) {
    f.setLaneCutoff(l, static_cast<float>(kCut));
    f.setLaneQ(l, static_cast<float>(q));
  }
  return f;
}

// The steep slope runs a Butterworth section after the first, on the low-pass
// and on the band output alike: the response is the product of both analog
// sections, warped as the first.
TEST(SemFilterPoly, TheSteepSlopeAddsAButterworthSectionInSeries) {
  constexpr double kQ = 2.0;
  for (int band = 0; band < 2; ++band) {
    for (double f : {250.0, 1000.0, 4000.0}) {
      auto sem = everyLaneAt<SemFilterPoly>(kQ);
      sem.setPosition(0.0f);
      sem.setSlope24(true);
      sem.bandOut = static_cast<std::uint8_t>(band);
      // bandOut is a flag, while analogSvf numbers the band-pass 2.
      const int mode = band ? 2 : 0;
      const double omega = filterprobe::analogOmega(f, kCut, kRate);
      const double theory = std::abs(analogSvf(mode, omega, 1.0 / kQ)) * std::abs(analogSvf(mode, omega, std::sqrt(2.0)));
      const double measured = filterprobe::gainAt([&](F8 x) { return sem.tick(x); }, f, kRate);
      EXPECT_NEAR(filterprobe::db(measured), filterprobe::db(theory), 0.05) << (band ? "band " : "low-pass ") << f;
    }
  }
}

TEST(SvfMorphPoly, MorphLawWeightsAndTheBandPassMiddle) {
  float lp, bp, hp;
  vxnode::morphLawWeights(0.25f, lp, bp, hp);
  EXPECT_FLOAT_EQ(lp, 0.5f);
  // The squares of the weights add up to one here: 0.25 + 0.75 + 0.
  EXPECT_NEAR(bp, 0.8660254f, 1e-6f);
  EXPECT_FLOAT_EQ(hp, 0.0f);
  SvfMorphPoly m;
  m.prepare(kRate);
  for (int l = 0; l < 8; ++l) {
    m.setLaneCutoff(l, static_cast<float>(kCut));
    m.setLaneQ(l, 5.0f);
  }
  // The middle is the band-pass alone, whose gain at the cutoff is Q, here 5.
  m.setMorph(0.5f);
  EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return m.tick(x); }, kCut, kRate), 5.0, 0.05);
  m.setMorph(1.0f);
  // The same object is measured again at another frequency, so the ringing left by the first run
  // is dropped. Cutoff, Q and morph have to survive the reset.
  m.reset();
  const double omega = filterprobe::analogOmega(250.0, kCut, kRate);
  // 0.2 is 1/Q for Q 5. Two octaves below the cutoff the high-pass passes only about 0.066, hence
  // the small absolute tolerance.
  EXPECT_NEAR(filterprobe::gainAt([&](F8 x) { return m.tick(x); }, 250.0, kRate),
              std::abs(analogSvf(1, omega, 0.2)), 1e-3);
}

// The morph's low-pass and high-pass ends follow the analog section at a
// gentle and a resonant Q, and the steep slope adds a Butterworth section.
TEST(SvfMorphPoly, TheEndsFollowTheAnalogSectionAtEitherSlope) {
  for (bool slope24 : {false, true})
    for (double q : {0.707, 3.0})
      for (int mode : {0, 1})
        for (double f : {250.0, 1000.0, 4000.0}) {
          auto m = everyLaneAt<SvfMorphPoly>(q);
          m.setMorph(mode == 0 ? 0.0f : 1.0f);
          m.setSlope24(slope24);
          const double omega = filterprobe::analogOmega(f, kCut, kRate);
          double theory = std::abs(analogSvf(mode, omega, 1.0 / q));
          if (slope24) theory *= std::abs(analogSvf(mode, omega, std::sqrt(2.0)));
          SCOPED_TRACE(testing::Message() << "mode " << mode << " Q " << q << " f " << f << " 24dB " << slope24);
          EXPECT_NEAR(filterprobe::db(filterprobe::gainAt([&](F8 x) { return m.tick(x); }, f, kRate)),
                      filterprobe::db(theory), 0.05);
        }
}

TEST(SvfDrive, SaturatedIntegratorsStayBoundedForAnyInput) {
  SvfZdfPoly f = makeSvf(SvfZdfPoly::kLowPass, 25.0f, false);
  float targets[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  f.setDriveTargets(targets);
  EXPECT_EQ(f.driveOn, 1);
  for (int n = 0; n < 48000; ++n) {
    // A 50-sample square is 960 Hz, close to the 1 kHz cutoff, at the highest Q. A linear filter
    // would ring up to more than a hundred from this input, so the bounds below hold only if the
    // integrators saturate.
    const F8 y = f.tick(F8((n % 50) < 25 ? 8.0f : -8.0f));
    ASSERT_TRUE(vxsimd::isFinite(y).allSet());
    // Lane 0 stands for the rest, as all lanes get the same input and settings. ASSERT ends the
    // run at the first bad sample instead of reporting thousands.
    ASSERT_LE(vxsimd::abs(f.s1)[0], 1.538f);
    ASSERT_LE(vxsimd::abs(f.s2)[0], 1.538f);
  }
}

} // namespace

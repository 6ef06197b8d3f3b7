/*
 * Checks a three-band equaliser that filters eight lanes at once, first through its stored
 * coefficients and then through the samples it returns. The response tests set a lane and evaluate
 * the band's transfer function straight from the coefficients, with no audio run. The other tests
 * call prepare(), then setLane(), then process(), and compare lanes with their input, with a twin
 * or with a freshly prepared equaliser. Those comparisons are mostly exact, because lanes share
 * each process() call and must not disturb one another.
 */
#include "engine/osc/OscEq3Poly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace vxnode {
// Computes one band's stored coefficients directly, as a reference.
struct OscEq3PolyTestAccess {
  // Skips setLane(), so the caller supplies the centre and width in octaves itself.
  static void coef(OscEq3Poly& eq, int band, int lane, int shape, double freqHz, float gainDb, double width) {
    eq.coef_(band, lane, shape, freqHz, gainDb, width);
  }
};
} // namespace vxnode

namespace {

using vxnode::OscEq3Poly;
using vxnode::OscEq3PolyTestAccess;
using vxsimd::F8;

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

// Gain in dB of one stored band of one lane at frequency f.
double bandDb(const OscEq3Poly& eq, int band, int lane, double f) {
  // z1 is a one-sample delay at f. At 24000 Hz and a 48000 Hz rate the angle is -pi, so z1 is -1
  // and z2 is 1.
  const std::complex<double> z1 = std::polar(1.0, -kTwoPi * f / eq.rate());
  const std::complex<double> z2 = z1 * z1;
  const auto c = [&](int i) { return static_cast<double>(eq.coefficient(i, band, lane)); };
  // Coefficients 0 to 2 are the feedforward terms; 3 and 4 are the feedback terms, added in the
  // denominator, with the leading 1 not stored.
  const auto h = (c(0) + c(1) * z1 + c(2) * z2) / (1.0 + c(3) * z1 + c(4) * z2);
  return 20.0 * std::log10(std::abs(h));
}

TEST(OscEq3Poly, BandResponsesAtTheirDefiningPoints) {
  OscEq3Poly eq;
  eq.prepare(kRate);
  eq.setLane(2, 12.0f, -6.0f, 9.0f, 200.0f, 3200.0f);
  // The crossovers 200 and 3200 Hz put the peak at sqrt(200 * 3200) = 800 Hz, and half gain is
  // counted in dB, so -6 dB at the centre becomes -3 dB at either edge.
  const struct {
    int band;
    double f, db;
  } points[] = {
      {0, 1.0, 12.0}, {0, 200.0, 6.0}, {0, 20000.0, 0.0},     // low shelf: full, half at the crossover, none
      {1, 800.0, -6.0}, {1, 200.0, -3.0}, {1, 3200.0, -3.0}, // peak at the geometric centre, half at the edges
      {1, 5.0, 0.0},                                          //
      {2, 24000.0, 9.0}, {2, 3200.0, 4.5}, {2, 10.0, 0.0},    // high shelf
  };
  for (const auto& p : points) EXPECT_NEAR(bandDb(eq, p.band, 2, p.f), p.db, 0.05) << "band " << p.band << " at " << p.f;
  EXPECT_EQ(eq.activeLanes(), 1u << 2);
}

TEST(OscEq3Poly, CrossoversAreClamped) {
  // In the first case 10 Hz rises to 20 and 15 Hz to 25; log2(25 / 20) is about 0.32 octave, so
  // the width is raised to 0.5. In the last, 100 to 21600 Hz spans about 7.75 octaves and the
  // width is held at 6.
  const struct {
    float lowHz, highHz;
    double fLow, fHigh, centre, widthOct;
  } cases[] = {
      {10.0f, 15.0f, 20.0, 25.0, std::sqrt(500.0), 0.5},                          // 0.5 octave minimum
      {20000.0f, 30000.0f, 10800.0, 21600.0, std::sqrt(10800.0 * 21600.0), 1.0}, // 0.225 fs and 0.45 fs
      {100.0f, 100000.0f, 100.0, 21600.0, std::sqrt(100.0 * 21600.0), 6.0},       // six octaves maximum
  };
  for (const auto& c : cases) {
    OscEq3Poly eq;
    eq.prepare(kRate);
    eq.setLane(0, 6.0f, 6.0f, 6.0f, c.lowHz, c.highHz);
    EXPECT_NEAR(bandDb(eq, 0, 0, c.fLow), 3.0, 0.05) << c.lowHz;
    EXPECT_NEAR(bandDb(eq, 2, 0, c.fHigh), 3.0, 0.05) << c.highHz;
    EXPECT_NEAR(bandDb(eq, 1, 0, c.centre), 6.0, 0.05) << c.lowHz;
    // The gain at the centre does not reveal the width, so all five coefficients are compared with
    // a band built from the expected width.
    OscEq3Poly ref;
    ref.prepare(kRate);
    OscEq3PolyTestAccess::coef(ref, 1, 0, OscEq3Poly::kPeak, c.centre, 6.0f, c.widthOct);
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(eq.coefficient(k, 1, 0), ref.coefficient(k, 1, 0)) << c.lowHz;
  }
}

// Runs a sine (left) and cosine (right) at f through the equaliser and returns
// the peak output of each lane over the last half of n samples.
void runTone(OscEq3Poly& eq, double f, int n, float peakL[8], float peakR[8], float exactLane0[2]) {
  for (int l = 0; l < 8; ++l) peakL[l] = peakR[l] = 0.0f;
  exactLane0[0] = exactLane0[1] = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float s = static_cast<float>(std::sin(kTwoPi * f * i / kRate));
    const float c = static_cast<float>(std::cos(kTwoPi * f * i / kRate));
    F8 left(s), right(c);
    eq.process(left, right);
    // Taken from the first sample on, before the settling half is skipped, so a start-up transient
    // in lane 0 would show too.
    exactLane0[0] = std::max(exactLane0[0], std::fabs(left[0] - s));
    exactLane0[1] = std::max(exactLane0[1], std::fabs(right[0] - c));
    if (i < n / 2) continue;
    for (int l = 0; l < 8; ++l) {
      peakL[l] = std::max(peakL[l], std::fabs(left[l]));
      peakR[l] = std::max(peakR[l], std::fabs(right[l]));
    }
  }
}

TEST(OscEq3Poly, ProcessFiltersEachLaneWithItsOwnSettings) {
  OscEq3Poly eq;
  eq.prepare(kRate);
  eq.setLane(0, 0.0f, 0.0f, 0.0f, 200.0f, 3200.0f);   // flat
  eq.setLane(1, 0.0f, -6.0f, 0.0f, 200.0f, 3200.0f);  // cut at 800 Hz
  eq.setLane(5, 0.0f, 12.0f, 0.0f, 200.0f, 3200.0f);  // boost at 800 Hz
  float pl[8], pr[8], exact[2];
  // 9600 samples leave 4800 for settling, 80 cycles of 800 Hz. A cycle is exactly 60 samples, so
  // sample 15 of each falls on the sine's crest.
  runTone(eq, 800.0, 9600, pl, pr, exact);
  EXPECT_EQ(exact[0], 0.0f); // a flat lane passes unchanged
  EXPECT_EQ(exact[1], 0.0f);
  EXPECT_NEAR(20 * std::log10(pl[1]), -6.0, 0.1);
  EXPECT_NEAR(20 * std::log10(pr[1]), -6.0, 0.1);
  EXPECT_NEAR(20 * std::log10(pl[5]), 12.0, 0.1);
  EXPECT_NEAR(20 * std::log10(pr[5]), 12.0, 0.1);
  EXPECT_NEAR(pl[3], 1.0f, 1e-3); // never set: pass-through
}

TEST(OscEq3Poly, NaNResetsOnlyThatLane) {
  OscEq3Poly eq, twin;
  for (OscEq3Poly* e : {&eq, &twin}) {
    e->prepare(kRate);
    for (int l = 0; l < 8; ++l) e->setLane(l, 3.0f, 0.0f, 0.0f, 300.0f, 2000.0f);
  }
  for (int i = 0; i < 100; ++i) {
    F8 a(std::sin(0.1f * i)), b(0.5f), ta = a, tb = b;
    // Only the left input of lane 3 is spoilt; ta was copied beforehand, so the twin gets the
    // clean sample.
    if (i == 50) a.setLane(3, std::numeric_limits<float>::quiet_NaN());
    eq.process(a, b);
    twin.process(ta, tb);
    for (int l = 0; l < 8; ++l) {
      ASSERT_FALSE(std::isnan(a[l])) << i << " " << l;
      if (l != 3) {
        ASSERT_EQ(a[l], ta[l]) << i << " " << l;
      }
    }
    if (i == 50) {
      EXPECT_EQ(a[3], 0.0f);
    }
    if (i == 51) { // the lane starts again from cleared memories
      OscEq3Poly fresh;
      fresh.prepare(kRate);
      fresh.setLane(3, 3.0f, 0.0f, 0.0f, 300.0f, 2000.0f);
      F8 x(std::sin(0.1f * i)), y(0.5f);
      fresh.process(x, y);
      EXPECT_EQ(a[3], x[3]);
    }
  }
}

TEST(OscEq3Poly, SetterBookkeeping) {
  OscEq3Poly eq;
  eq.prepare(kRate);
  eq.setLane(4, 1.0f, 2.0f, 3.0f, 250.0f, 4000.0f);
  F8 l(0.25f), r(0.25f);
  eq.process(l, r);
  EXPECT_FALSE(eq.isDirty());
  eq.setLane(4, 1.0f, 2.0f, 3.0f, 250.0f, 4000.0f); // same values: nothing to do
  EXPECT_FALSE(eq.isDirty());
  // One non-finite gain rejects the whole call, and lanes 8 and -1 are out of range, so lane 4
  // keeps its earlier settings and its mask bit.
  eq.setLane(4, std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 250.0f, 4000.0f);
  eq.setLane(8, 5.0f, 0.0f, 0.0f, 250.0f, 4000.0f);
  eq.setLane(-1, 5.0f, 0.0f, 0.0f, 250.0f, 4000.0f);
  EXPECT_FALSE(eq.isDirty());
  EXPECT_EQ(eq.activeLanes(), 1u << 4);

  // With all three gains at 0 dB the lane leaves every mask and its coefficients become 1, 0, 0,
  // 0, 0, which pass the input unchanged.
  eq.setLane(4, 0.0f, 0.0f, 0.0f, 250.0f, 4000.0f);
  EXPECT_EQ(eq.activeLanes(), 0u);
  for (int band = 0; band < 3; ++band) {
    EXPECT_EQ(eq.bandMask(band), 0u);
    EXPECT_EQ(eq.coefficient(0, band, 4), 1.0f);
    for (int c = 1; c < 5; ++c) EXPECT_EQ(eq.coefficient(c, band, 4), 0.0f);
  }
}

TEST(OscEq3Poly, ABandSwitchedOffEverywhereStartsAgainFromSilence) {
  OscEq3Poly eq, fresh;
  eq.prepare(kRate);
  fresh.prepare(kRate);
  eq.setLane(0, 9.0f, 0.0f, 0.0f, 400.0f, 2000.0f);
  for (int i = 0; i < 64; ++i) {
    F8 l(1.0f), r(-1.0f);
    eq.process(l, r); // charge the low band's memories
  }
  // Lane 0 is the only lane using the low band, so this leaves the band unused. No sample runs
  // before it is switched on again, so the clearing cannot rely on one being processed in between.
  eq.setLane(0, 0.0f, 0.0f, 0.0f, 400.0f, 2000.0f);
  eq.setLane(0, 9.0f, 0.0f, 0.0f, 400.0f, 2000.0f);
  fresh.setLane(0, 9.0f, 0.0f, 0.0f, 400.0f, 2000.0f);
  F8 l(0.3f), r(0.3f), fl(0.3f), fr(0.3f);
  eq.process(l, r);
  fresh.process(fl, fr);
  EXPECT_EQ(l[0], fl[0]);
  EXPECT_EQ(r[0], fr[0]);
}

} // namespace

/*
 * Checks an eight-lane biquad filter against reference responses computed here in double
 * precision. Two tests send tones through tick() and compare the measured gain in decibels; the
 * other two look at the dirty marks, the lane settings and the filter state. prepare() comes
 * first, then set() or setLane() marks the lanes whose settings changed, and recalc() clears the
 * marks. The tone tests never call recalc(), so tick() has to pick up pending changes itself.
 */
#include "engine/filters/BiquadPoly.h"
#include "FilterProbe.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>

namespace {

using vxnode::Biquad;
using vxnode::BiquadPoly;
using vxsimd::F8;
using cd = std::complex<double>;

constexpr double kRate = 44100.0;

// |H(e^jw)| of the audio-EQ-cookbook design, written out here from the cookbook.
double cookbookGain(int type, double f0, double q, double gainDb, double f, double rate) {
  // The square root of the linear gain: 6 dB gives about 1.41, and a peak reaches A * A, about 2,
  // at its centre.
  const double A = std::pow(10.0, gainDb / 40.0);
  const double w0 = 2 * std::numbers::pi * f0 / rate, c = std::cos(w0), al = std::sin(w0) / (2 * q);
  const double S = 2 * std::sqrt(A) * al;
  double b0, b1, b2, a0, a1, a2;
  switch (type) {
  case 0: b0 = (1 - c) / 2; b1 = 1 - c; b2 = b0; a0 = 1 + al; a1 = -2 * c; a2 = 1 - al; break;
  case 1: b0 = (1 + c) / 2; b1 = -(1 + c); b2 = b0; a0 = 1 + al; a1 = -2 * c; a2 = 1 - al; break;
  case 2: b0 = al; b1 = 0; b2 = -al; a0 = 1 + al; a1 = -2 * c; a2 = 1 - al; break;
  case 3: b0 = 1; b1 = -2 * c; b2 = 1; a0 = 1 + al; a1 = -2 * c; a2 = 1 - al; break;
  case 4: b0 = 1 + al * A; b1 = -2 * c; b2 = 1 - al * A; a0 = 1 + al / A; a1 = -2 * c; a2 = 1 - al / A; break;
  case 5:
    b0 = A * ((A + 1) - (A - 1) * c + S); b1 = 2 * A * ((A - 1) - (A + 1) * c); b2 = A * ((A + 1) - (A - 1) * c - S);
    a0 = (A + 1) + (A - 1) * c + S; a1 = -2 * ((A - 1) + (A + 1) * c); a2 = (A + 1) + (A - 1) * c - S;
    break;
  case 6:
    b0 = A * ((A + 1) + (A - 1) * c + S); b1 = -2 * A * ((A - 1) + (A + 1) * c); b2 = A * ((A + 1) + (A - 1) * c - S);
    a0 = (A + 1) - (A - 1) * c + S; a1 = 2 * ((A - 1) - (A + 1) * c); a2 = (A + 1) - (A - 1) * c - S;
    break;
  // All-pass: the numerator is the denominator mirrored, so the gain is 1 at any frequency.
  default: b0 = 1 - al; b1 = -2 * c; b2 = 1 + al; a0 = 1 + al; a1 = -2 * c; a2 = 1 - al; break;
  }
  // z1 is a delay of one sample at frequency f. Dividing the two sums makes normalising by a0
  // unnecessary.
  const cd z1 = std::polar(1.0, -2 * std::numbers::pi * f / rate), z2 = z1 * z1;
  return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

TEST(BiquadPoly, EveryTypeMatchesTheCookbookDesign) {
  for (int type = 0; type <= 7; ++type) {
    for (double f : {200.0, 1000.0, 5000.0}) {
      BiquadPoly b;
      b.prepare(kRate);
      b.set(static_cast<Biquad::Type>(type), 1000.0f, 1.5f, 6.0f);
      const double measured = filterprobe::gainAt([&](F8 x) { return b.tick(x); }, f, kRate, 5, 0.2, 0.5);
      const double theory = cookbookGain(type, 1000.0, 1.5, 6.0, f, kRate);
      SCOPED_TRACE(testing::Message() << "type " << type << " f " << f);
      // A notch measured at its own centre, 1000 Hz, has a theoretical gain of zero, which has no
      // finite decibel value, so tiny gains are compared directly.
      if (theory < 1e-3) EXPECT_LT(measured, 1e-3);
      else EXPECT_NEAR(filterprobe::db(measured), filterprobe::db(theory), 0.02);
    }
  }
}

TEST(BiquadPoly, SettersFlagOnlyWhatChanged) {
  BiquadPoly b;
  b.prepare(kRate);
  b.set(Biquad::kPeak, 500.0f, 2.0f, 3.0f);
  b.recalc();
  b.set(Biquad::kPeak, 500.0f, 2.0f, 3.0f);
  EXPECT_EQ(b.dirty, 0);
  b.set(Biquad::kPeak, 500.0f, 2.0f, 4.0f);
  EXPECT_EQ(b.dirtyLanes, 0xFFu) << "a gain change redesigns every lane";
  b.recalc();
  // Lanes run from 0 to 7, so lane 9 must be ignored without marking anything.
  b.setLane(9, Biquad::kPeak, 800.0f, 2.0f, 4.0f);
  EXPECT_EQ(b.dirty, 0);
  b.setLane(2, Biquad::kPeak, 800.0f, 0.01f, 4.0f);
  EXPECT_EQ(b.dirtyLanes, 1u << 2);
  EXPECT_EQ(b.laneQ[2], BiquadPoly::kMinQ);
  // Preparing again drops lane settings: lane 2 goes from 800 back to the shared 500, so setLane()
  // has to follow prepare().
  b.prepare(kRate);
  EXPECT_EQ(b.laneFreq[2], 500.0f) << "preparation spreads the shared values";
}

TEST(BiquadPoly, ANaNOutputClearsOnlyItsLane) {
  BiquadPoly b;
  b.prepare(kRate);
  b.set(Biquad::kLowPass, 1000.0f, 0.7f, 0.0f);
  // Fills the state first, so that lane 3 has something to lose when lane 4 is cleared.
  for (int n = 0; n < 50; ++n) b.tick(F8(0.5f));
  F8 x(0.5f);
  // Left in the feedback state, a NaN would keep coming back in every later output of that lane.
  x.setLane(4, std::numeric_limits<float>::quiet_NaN());
  const F8 y = b.tick(x);
  EXPECT_EQ(y[4], 0.0f);
  EXPECT_EQ(b.s1[4], 0.0f);
  EXPECT_NE(b.s1[3], 0.0f);
}

// A new type or gain alone, frequency and Q as they were, is heard at once.
TEST(BiquadPoly, ATypeOrGainChangeAloneIsHeard) {
  BiquadPoly b;
  b.prepare(kRate);
  auto gainDb = [&](double f) { return filterprobe::db(filterprobe::gainAt([&](F8 x) { return b.tick(x); }, f, kRate, 2, 0.1, 0.1)); };
  b.set(Biquad::kLowPass, 1000.0f, 0.7f, 0.0f);
  EXPECT_NEAR(gainDb(200.0), filterprobe::db(cookbookGain(0, 1000.0, 0.7, 0.0, 200.0, kRate)), 0.05);
  // At 200 Hz the gain falls from near 0 dB to about -28 dB, so coefficients kept from the
  // low-pass would miss the tolerance by far.
  b.set(Biquad::kHighPass, 1000.0f, 0.7f, 0.0f);
  EXPECT_NEAR(gainDb(200.0), filterprobe::db(cookbookGain(1, 1000.0, 0.7, 0.0, 200.0, kRate)), 0.05);
  b.set(Biquad::kPeak, 1000.0f, 0.7f, 6.0f);
  EXPECT_NEAR(gainDb(1000.0), 6.0, 0.05);
  b.set(Biquad::kPeak, 1000.0f, 0.7f, -6.0f);
  EXPECT_NEAR(gainDb(1000.0), -6.0, 0.05);
}

} // namespace

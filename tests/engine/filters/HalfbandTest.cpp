/*
 * Checks the 12-coefficient half-band resampler against its transfer function, worked out in
 * double precision. halfbandGain gives the theoretical gain at a fraction of the doubled rate, and
 * the filter's measured gain is compared with it after sines have been sent through downsample.
 * Constants, a round trip up and down, and the clearing of one lane are checked on the filter
 * directly. Instances come from prepared, which loads the coefficients before clearing the state.
 */
#include "engine/filters/PolyHalfband2x.h"
#include "FilterProbe.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>

namespace {

using vxnode::PolyHalfband2x;
using vxsimd::F8;
using cd = std::complex<double>;

// The polyphase half-band at the doubled rate, H(z) = (A0(z^2) + z^-1 A1(z^2)) / 2,
// with A(z) the chain of first-order all-passes (c + z^-1) / (1 + c z^-1).
double halfbandGain(double fOverRate2) {
  const cd z1 = std::polar(1.0, -2 * std::numbers::pi * fOverRate2);
  const cd z2 = z1 * z1;
  cd a0 = 1.0, a1 = 1.0;
  // Coefficients alternate between the branches: the even-numbered ones build A0, the odd-numbered
  // ones A1.
  for (int i = 0; i < 12; ++i) {
    const double c = vxnode::kHalfband12[i];
    ((i % 2) == 0 ? a0 : a1) *= (c + z2) / (1.0 + c * z2);
  }
  return std::abs(0.5 * (a0 + z1 * a1));
}

PolyHalfband2x<12> prepared() {
  PolyHalfband2x<12> h{};
  h.setCoefs(vxnode::kHalfband12);
  h.clear();
  return h;
}

TEST(PolyHalfband2x, HalfPowerAtTheBaseNyquistAndADeepStopBand) {
  // At a quarter of the doubled rate z^-2 is -1, so each all-pass gives -1 and six of them in a
  // branch give 1. What remains is |1 - j| / 2 = 0.7071, or -3.01 dB, whatever the coefficients
  // are.
  EXPECT_NEAR(filterprobe::db(halfbandGain(0.25)), -3.0103, 0.01);
  for (double f = 0.27; f <= 0.5; f += 0.01) EXPECT_LT(filterprobe::db(halfbandGain(f)), -70.0) << f;
  for (double f = 0.0; f <= 0.2; f += 0.02) EXPECT_NEAR(halfbandGain(f), 1.0, 1e-3) << f;
}

TEST(PolyHalfband2x, TheDownSamplerRealisesThatResponse) {
  // A sine at the doubled rate: in the pass band it comes out at its own
  // frequency, in the stop band folded below the base Nyquist.
  constexpr double kBase = 48000.0, kRate2 = 96000.0;
  for (double frac : {0.1, 0.2, 0.24, 0.3, 0.4}) {
    PolyHalfband2x<12> h = prepared();
    const double f = frac * kRate2;
    // For example 0.3 of 96 kHz is 28800 Hz, which folds to 48000 - 28800 = 19200 Hz, and that is
    // where the probe has to listen.
    const double out = f < kBase / 2 ? f : kRate2 / 2 - f;
    long n2 = 0;
    // The probe's own sine is ignored. Each call makes the next two samples at the doubled rate,
    // so n2 has to go on by two to keep the phase unbroken.
    auto step = [&](F8) {
      const F8 a(static_cast<float>(std::sin(2 * std::numbers::pi * f * static_cast<double>(n2) / kRate2)));
      const F8 b(static_cast<float>(std::sin(2 * std::numbers::pi * f * static_cast<double>(n2 + 1) / kRate2)));
      n2 += 2;
      return h.downsample(a, b);
    };
    const double g = filterprobe::gainAt(step, out, kBase, 0, 0.1, 0.5);
    const double theory = halfbandGain(frac);
    // Below a gain of 1e-4 a comparison in decibels would mostly measure rounding, so only an
    // upper bound is asked for.
    if (theory < 1e-4) EXPECT_LT(g, 1e-3) << frac;
    else EXPECT_NEAR(filterprobe::db(g), filterprobe::db(theory), 0.05) << frac;
  }
}

TEST(PolyHalfband2x, ConstantsSettleAndTheRoundTripPassesLowSines) {
  PolyHalfband2x<12> up = prepared(), down = prepared();
  F8 a, b, y;
  for (int n = 0; n < 2000; ++n) {
    up.upsample(F8(1.0f), a, b);
    y = down.downsample(F8(1.0f), F8(1.0f));
  }
  EXPECT_NEAR(a[0], 1.0f, 1e-5f);
  EXPECT_NEAR(b[0], 1.0f, 1e-5f);
  EXPECT_NEAR(y[0], 1.0f, 1e-5f);
  PolyHalfband2x<12> u2 = prepared(), d2 = prepared();
  const double g = filterprobe::gainAt(
      [&](F8 x) {
        F8 p, q;
        u2.upsample(x, p, q);
        return d2.downsample(p, q);
      },
      1000.0, 48000.0);
  EXPECT_NEAR(g, 1.0, 1e-3);
}

TEST(PolyHalfband2x, ClearLaneTouchesOneLaneOnly) {
  PolyHalfband2x<12> h = prepared();
  F8 a, b;
  for (int n = 0; n < 10; ++n) h.upsample(F8(0.7f), a, b);
  h.clearLane(3);
  // Lanes 8 and -1 do not exist; these calls must be ignored, and the neighbouring lane 2 must
  // still hold its state.
  h.clearLane(8);
  h.clearLane(-1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(h.in[i][3], 0.0f);
    EXPECT_NE(h.in[i][2], 0.0f);
  }
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(h.y[i][3], 0.0f);
    EXPECT_NE(h.y[i][2], 0.0f);
  }
}

} // namespace

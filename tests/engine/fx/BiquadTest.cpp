// The effects' biquad section: cookbook and matched designs against their
// analog prototypes and the corner cases of their parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/core/Biquad.h"

namespace {

using vxnode::Biquad;

// The rate has to be in place before a design call, since the coefficients are computed from it.
// Until then the section is the default pass-through.
Biquad at(double rate) {
  Biquad b;
  b.sampleRate = rate;
  return b;
}

TEST(Biquad, DefaultSectionPassesAudioUnchanged) {
  Biquad b;
  for (float x : {0.5f, -1.0f, 0.25f, 0.0f, 3.0f}) EXPECT_EQ(b.tick(x), x);
}

TEST(Biquad, MatchedHighShelfHitsItsPrototypeAtDcCornerAndNyquist) {
  Biquad b = at(48000.0);
  b.setMatchedShelf(true, 10000.0f, 0.707f, 12.0f);
  EXPECT_NEAR(b.magnitudeDb(1.0), 0.0, 0.01);
  // At its corner the shelf has half its gain in decibels, 6 of 12.
  EXPECT_NEAR(b.magnitudeDb(10000.0), 6.0, 0.01);
  // Nyquist is only 2.4 times the corner, where the analog shelf has not yet reached 12 dB. A
  // plain bilinear design would already be at 12 there, so this value tells the two apart.
  EXPECT_NEAR(b.magnitudeDb(24000.0), 11.54, 0.02);
  EXPECT_EQ(b.design, Biquad::kMatchedHighShelf);
}

TEST(Biquad, MatchedPeakFollowsTheAnalogBellAcrossTheBand) {
  // The analog bell with its poles at q: H(s) = (s^2 + G s / q + 1) / (s^2 + s / q + 1).
  const double rate = 48000.0, f0 = 1000.0, q = 2.0, gainDb = 9.0;
  Biquad b = at(rate);
  b.setMatchedPeak(static_cast<float>(f0), static_cast<float>(q), static_cast<float>(gainDb));
  const double G = std::pow(10.0, gainDb / 20.0);
  for (double f : {50.0, 300.0, 700.0, 1000.0, 1500.0, 4000.0, 12000.0}) {
    const double x = f / f0;
    // With s = j x the real part is 1 - x^2 and the imaginary part G x / q. These are squared
    // magnitudes, hence 10 rather than 20 in the logarithm; at x = 1 the ratio is G^2, exactly 9
    // dB.
    const double num = (1 - x * x) * (1 - x * x) + (G * x / q) * (G * x / q);
    const double den = (1 - x * x) * (1 - x * x) + (x / q) * (x / q);
    EXPECT_NEAR(b.magnitudeDb(f), 10.0 * std::log10(num / den), 0.1) << f;
  }
}

TEST(Biquad, TinyGainsDesignAnExactPassThrough) {
  Biquad b = at(48000.0);
  b.setMatchedPeak(1000.0f, 1.0f, 0.005f);
  EXPECT_EQ(b.b0, 1.0f);
  EXPECT_EQ(b.b1, 0.0f);
  EXPECT_EQ(b.a1, 0.0f);
  b.setMatchedShelf(false, 1000.0f, 1.0f, -0.005f);
  EXPECT_EQ(b.b0, 1.0f);
  EXPECT_EQ(b.a2, 0.0f);
}

TEST(Biquad, MatchedLowPassAboveNyquistIsClampedAndKeepsUnityAtDc) {
  Biquad b = at(44100.0);
  b.setMatchedLowHigh_(false, 23000.0f, 0.707f);
  b.design = Biquad::kMatchedLowPass;
  // The limit is 0.495 of the sample rate: 0.495 * 44100 = 21829.5.
  EXPECT_FLOAT_EQ(b.freq, 21829.5f);
  // At DC z is 1, so the response is the sum of the b coefficients over one plus the a
  // coefficients.
  const double dc = (b.b0 + b.b1 + b.b2) / (1.0 + b.a1 + b.a2);
  EXPECT_NEAR(dc, 1.0, 1e-5);
}

TEST(Biquad, ReapplyDesignRedesignsTheSameFamilyAtTheNewRate) {
  Biquad b = at(48000.0);
  b.setMatchedBP(3000.0f, 4.0f);
  b.sampleRate = 96000.0;
  // Writing sampleRate does not move the coefficients by itself; left alone, the 3 kHz peak would
  // play at 6 kHz.
  b.reapplyDesign_();
  EXPECT_EQ(b.design, Biquad::kMatchedBandPass);
  // This band-pass peaks at 0 dB whatever its q, unlike the state-variable one, which peaks at Q.
  EXPECT_NEAR(b.magnitudeDb(3000.0), 0.0, 0.05);
  EXPECT_LT(b.magnitudeDb(300.0), -20.0);
}

TEST(Biquad, UnknownCookbookTypeIsAPassThrough) {
  Biquad b = at(48000.0);
  b.type = 9;
  b.recalc();
  EXPECT_EQ(b.b0, 1.0f);
  EXPECT_EQ(b.b1 + b.b2 + b.a1 + b.a2, 0.0f);
}

// Parameters that a file or automation can push to the edges never give a
// non-finite section: zero q, zero or negative frequency, Nyquist and beyond.
TEST(Biquad, EdgeParametersKeepCoefficientsFinite) {
  struct Case {
    int type;
    float f, q, g;
  };
  const Case cases[] = {{Biquad::kPeak, 1000.0f, 0.0f, 6.0f},   {Biquad::kLowPass, 0.0f, 0.7f, 0.0f},
                        {Biquad::kHighShelf, 1e9f, 0.7f, 12.0f}, {Biquad::kBandPass, -5.0f, 0.0f, 0.0f},
                        {Biquad::kLowShelf, 24000.0f, 0.1f, -24.0f}};
  for (const Case& c : cases) {
    Biquad b = at(48000.0);
    b.type = c.type, b.freq = c.f, b.q = c.q, b.gainDb = c.g;
    b.recalc();
    EXPECT_TRUE(std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1) &&
                std::isfinite(b.a2))
        << c.type;
    Biquad m = at(48000.0);
    m.setMatchedPeak(c.f, c.q, c.g);
    EXPECT_TRUE(std::isfinite(m.b0) && std::isfinite(m.b2) && std::isfinite(m.a1)) << c.type;
    // The extra 1 dB keeps the cases with zero gain from taking the tiny-gain pass-through, so a
    // real shelf is designed for each.
    m.setMatchedShelf(true, c.f, c.q, c.g + 1.0f);
    EXPECT_TRUE(std::isfinite(m.b0) && std::isfinite(m.b2) && std::isfinite(m.a1)) << c.type;
    m.setMatchedLowHigh_(true, c.f, c.q);
    EXPECT_TRUE(std::isfinite(m.b0) && std::isfinite(m.b1) && std::isfinite(m.a2)) << c.type;
  }
}

TEST(Biquad, NanOutputResetsTheSection) {
  Biquad b = at(48000.0);
  b.type = Biquad::kLowPass;
  b.freq = 1000.0f;
  b.recalc();
  // Puts something into the state first, so that the zero found after the NaN shows a reset.
  b.tick(0.5f);
  EXPECT_EQ(b.tick(std::nanf("")), 0.0f);
  EXPECT_EQ(b.s1, 0.0f);
  // The section feeds its state back, so a NaN kept there would spoil every later sample.
  EXPECT_TRUE(std::isfinite(b.tick(0.5f)));
}

} // namespace

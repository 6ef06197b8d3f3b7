#include <gtest/gtest.h>

#include <cmath>

#include "ui/displays/VXFilterResponse.h"

namespace {

constexpr float kSr = 48000.0f;

float At(int model, int mode, float f, float fc, float r, float drive = 0.0f, bool steep = false, float combFb = 0.0f,
         float combDamp = 0.0f) {
  return VXFilterResponse::computeResponse(f, fc, r, mode, model, kSr, nullptr, combFb, combDamp, 0.0f, 0.0f, drive, -1.0f,
                                           steep, false, 0.5f);
}

} // namespace

// The state-variable model: Q 0.5 at no resonance (-6.02 dB at the cutoff),
// the types' shapes far from the corner, and the all-pass flat.
TEST(FilterResponse, TheSvfModelHasItsDesignedShape) {
  EXPECT_NEAR(At(0, 0, 1000.0f, 1000.0f, 0.0f), -6.02f, 0.02f);
  EXPECT_NEAR(At(0, 0, 50.0f, 1000.0f, 0.0f), 0.0f, 0.1f);
  EXPECT_LT(At(0, 0, 10000.0f, 1000.0f, 0.0f), -38.0f);
  EXPECT_LT(At(0, 1, 100.0f, 1000.0f, 0.0f), -38.0f);
  EXPECT_NEAR(At(0, 1, 15000.0f, 1000.0f, 0.0f), 0.0f, 0.5f);
  // Resonance raises the corner: Q saturates at 25 with full drive.
  EXPECT_NEAR(At(0, 0, 1000.0f, 1000.0f, 0.86f, 1.0f), 20.0f * std::log10(25.0f), 0.05f);
  for (float f : {30.0f, 500.0f, 5000.0f, 20000.0f}) EXPECT_EQ(At(0, 5, f, 1000.0f, 0.4f), 0.0f) << f;
  // A half-wet all-pass dips where its phase turns over.
  EXPECT_LT(VXFilterResponse::mixCompositeDb(0.0f, 1000.0f, 1000.0f, 0.0f, 5, 0, kSr, 0.5f, false, 0.0f, false, false), -20.0f);
}

// Every model stays finite and in range over the audio band, at its
// extremes of resonance, drive and slope.
TEST(FilterResponse, EveryModelIsFiniteEverywhere) {
  for (int model = 0; model < VXFilterResponse::kModels; ++model)
    for (int mode = 0; mode < 6; ++mode)
      for (float r : {0.0f, 1.0f})
        for (bool steep : {false, true})
          for (float f : {10.0f, 20.0f, 440.0f, 8000.0f, 23990.0f, 30000.0f}) {
            VXFilterResponse::FilterPoint p;
            p.model = model;
            p.mode = mode;
            p.r = r;
            p.steep = steep;
            p.drive = 1.0f;
            p.fc = 2000.0f;
            p.combFb = 0.9f;
            p.mix = 0.7f;
            const float db = VXFilterResponse::curvePointDb(p, f, kSr);
            ASSERT_TRUE(std::isfinite(db)) << model << " " << mode << " " << r << " " << f;
            EXPECT_GE(db, -60.0f);
            EXPECT_LE(db, 48.0f);
          }
}

TEST(FilterResponse, EdgeCasesOfTheCombBanksAndPhaser) {
  // A comb without feedback or resonance has no loop: flat. With feedback its
  // tuned frequency peaks; negative feedback turns the peak into a dip.
  for (float f : {100.0f, 1234.0f, 9000.0f}) EXPECT_NEAR(At(2, 0, f, 500.0f, 0.0f, 0.0f, false, 0.0f, 0.5f), 0.0f, 1e-4f) << f;
  EXPECT_GT(At(2, 0, 500.0f, 500.0f, 0.3f, 0.0f, false, 0.7f, 0.5f), 3.0f);
  EXPECT_LT(At(2, 0, 500.0f, 500.0f, 0.3f, 0.0f, false, -0.7f, 0.5f), -3.0f);
  // A bank whose top band passes 14 kHz fades to exactly flat (the Fib bank's top ratio is 1).
  for (float f : {100.0f, 3000.0f, 12000.0f}) EXPECT_NEAR(At(9, 0, f, 15000.0f, 0.5f), 0.0f, 1e-4f) << f;
  // The steep ladder at full resonance is loud at the corner but finite.
  const float peak = At(1, 0, 1000.0f, 1000.0f, 1.0f, 0.0f, true);
  EXPECT_TRUE(std::isfinite(peak));
  EXPECT_GT(peak, At(1, 0, 1000.0f, 1000.0f, 0.0f, 0.0f, true) + 10.0f);
  // The phaser's all-pass chain at full feedback notches but never leaves the floor's range.
  const auto t = vxphgraph::transfer(700.0f, 1000.0f, 12.0f, kSr, false, true);
  EXPECT_TRUE(std::isfinite(std::abs(t)));
}

// The oversampled SVF runs a Butterworth section of its type behind it: its
// plotted lowpass falls about twice as steeply as the section alone and
// passes the low end untouched.
TEST(FilterResponse, TheOversampledSvfCurveHoldsItsButterworthPartner) {
  VXFilterResponse::FilterPoint p;
  p.model = 5;
  p.fc = 1000.0f;
  const float sr = VXFilterResponse::stageRate(kSr);
  const auto bare = [&](float f) {
    return VXFilterResponse::computeResponse(f, p.fc, 0.0f, 0, 5, sr, nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, false,
                                             false, 0.5f);
  };
  const auto shown = [&](float f) { return VXFilterResponse::curvePointDb(p, f, kSr); };
  const float slopeBare = bare(2000.0f) - bare(4000.0f), slopeShown = shown(2000.0f) - shown(4000.0f);
  EXPECT_GT(slopeBare, 8.0f);
  EXPECT_NEAR(slopeShown, 2.0f * slopeBare, 3.0f);
  EXPECT_NEAR(shown(50.0f), 0.0f, 0.5f);
}

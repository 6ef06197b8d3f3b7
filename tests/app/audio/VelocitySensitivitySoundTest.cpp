// "Vel Sens" scales each oscillator's level by the note's velocity: at 0 every
// velocity plays alike, at 1 the level follows the velocity, and below 0 the
// softest notes are the loudest, so that a full-velocity note falls silent at
// -1. Read as the level of a held note in dB against the same note at 0, on
// the plain oscillator and on one with a sub oscillator under it (which the
// voice renders by its general path).
#include <gtest/gtest.h>

#include <cmath>

#include "support/Measure.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
constexpr double kToleranceDb = 0.3;

double heldLevel(double sens, int velocity, double sub) {
  OfflineRender r(kRate, 64);
  EXPECT_TRUE(r.setByName("Vel Sens", sens));
  EXPECT_TRUE(r.setByName("OSC1 Sub", sub));
  r.noteOn(0, 57, velocity);
  const testsupport::StereoBuffer out = r.render(static_cast<std::int64_t>(0.6 * kRate));
  return testsupport::rms(out.left, static_cast<std::size_t>(0.3 * kRate));
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

TEST(VelocitySensitivity, TheOscillatorLevelFollowsTheVelocityByItsSign) {
  for (const double sub : {0.0, 0.5}) {
    SCOPED_TRACE(testing::Message() << "sub " << sub);
    const auto heldLevel = [sub](double sens, int velocity) { return ::heldLevel(sens, velocity, sub); };
    const double full = heldLevel(0.0, 127);
    ASSERT_GT(full, 0.01);
    const struct {
      int velocity;
      double followsDb, inverseDb; // at 1 and at -1, against the note at 0
    } kCases[] = {
        {96, db(96.0 / 127), db(1 - 96.0 / 127)},
        {64, db(64.0 / 127), db(1 - 64.0 / 127)},
        {20, db(20.0 / 127), db(1 - 20.0 / 127)},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.velocity);
      const double flat = heldLevel(0.0, c.velocity);
      EXPECT_NEAR(db(flat / full), 0.0, 0.05) << "at 0 every velocity plays alike";
      EXPECT_NEAR(db(heldLevel(1.0, c.velocity) / flat), c.followsDb, kToleranceDb);
      EXPECT_NEAR(db(heldLevel(-1.0, c.velocity) / flat), c.inverseDb, kToleranceDb);
    }
    EXPECT_NEAR(db(heldLevel(1.0, 127) / full), 0.0, 0.05) << "a full-velocity note plays at full level";
    EXPECT_LT(heldLevel(-1.0, 127), full * 1e-4) << "and falls silent below 0";
  }
}

} // namespace

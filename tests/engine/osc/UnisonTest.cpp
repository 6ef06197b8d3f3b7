/*
 * Checks the unison layout maths as plain functions of their arguments, with no voice or
 * oscillator built. A voice count is padded first, then computeSub turns each sub-voice index into
 * a detune, a pan and a gain that must match a listed layout. The chord rows and the hashed random
 * values are tested apart from that, partly by exact equality, so a changed constant shows up even
 * when the result stays in range.
 */
#include "engine/osc/Unison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using vxunison::computeSub;

struct Expect {
  // Detune and pan are signed, 0 at the centre and 1 or -1 at the outer edge.
  float detune, pan, gain;
};

TEST(UnisonLayout, ComputeSubKnownLayouts) {
  const struct {
    const char* name;
    int mode, count, panMode;
    float power;
    std::vector<Expect> subs;
  } cases[] = {
      {"one voice", vxunison::kStandard, 1, 1, 1.0f, {{0, 0, 1}}},
      {"two standard classic", vxunison::kStandard, 2, 0, 1.0f, {{1, 1, 1}, {-1, -1, 1}}},
      {"two standard modern", vxunison::kStandard, 2, 1, 1.0f, {{1, 1, 1}, {-1, -1, 1}}},
      {"four classic", vxunison::kStandard, 4, 0, 1.0f,
       {{1.0f / 3, 1.0f / 3, 1}, {-1.0f / 3, -1.0f / 3, 1}, {1, 1, 1}, {-1, -1, 1}}},
      {"four modern", vxunison::kStandard, 4, 1, 1.0f,
       {{1.0f / 3, 1, 1}, {-1.0f / 3, -1, 1}, {1, 1, 1}, {-1, -1, 1}}},
      {"five tesla", vxunison::kTesla, 5, 1, 1.0f,
       {{0, 0, 0.9f}, {0.5f, 1, 1.0f}, {-0.5f, -1, 1.0f}, {1, 1, 1.12f}, {-1, -1, 1.12f}}},
      {"three fibonacci", vxunison::kFibonacci, 3, 0, 1.0f, {{0, 0, 1}, {1, 1, 0.9f}, {-1, -1, 0.9f}}},
      {"custom spacing", vxunison::kCustom, 4, 1, 1.0f, {{0.5f, 1, 1}, {-0.5f, -1, 1}, {1, 1, 1}, {-1, -1, 1}}},
  };
  for (const auto& c : cases) {
    // Sub-voices come in mirrored pairs, and an odd count puts its centre copy at index 0. The
    // Tesla row of five pads to six and sits at 0, ±0.5 and ±1; the standard rows of four sit at
    // ±1/3 and ±1. Pan equals detune in pan mode 0 but goes straight to ±1 in mode 1.
    const int padded = vxunison::paddedCount(c.count);
    for (int i = 0; i < static_cast<int>(c.subs.size()); ++i) {
      const auto got = computeSub(c.mode, i, c.count, padded, c.power, c.panMode);
      EXPECT_NEAR(got.detune, c.subs[i].detune, 1e-6f) << c.name << " sub " << i;
      EXPECT_NEAR(got.pan, c.subs[i].pan, 1e-6f) << c.name << " sub " << i;
      EXPECT_NEAR(got.gain, c.subs[i].gain, 1e-6f) << c.name << " sub " << i;
    }
  }
}

TEST(UnisonLayout, DetuneCurveUsesThePolynomialLog) {
  EXPECT_NEAR(5.0f * vxunison::log2Approx(2.0f), 5.00044f, 1e-4f);
  // Standard spacing, six voices: sub-voice 2 sits at 0.6 before the curve;
  // find a position of 0.5 through four voices of the custom spacing instead.
  const auto s = computeSub(vxunison::kCustom, 0, 4, 4, 2.0f, 1);
  // Matches (e^2.5 - 1) / (e^5 - 1), about 0.0759: an exponential curve of steepness 5 taken at
  // position 0.5.
  EXPECT_NEAR(s.detune, 0.0758f, 5e-4f);
  // Power below 1 pushes voices outward.
  EXPECT_GT(computeSub(vxunison::kCustom, 0, 4, 4, 0.5f, 1).detune, 0.5f);
}

TEST(UnisonLayout, CountsAndChordRows) {
  // Odd counts round up to even, except a single voice, which needs no partner.
  EXPECT_EQ(vxunison::paddedCount(1), 1);
  EXPECT_EQ(vxunison::paddedCount(5), 6);
  EXPECT_EQ(vxunison::soundingCount(5), 5);
  EXPECT_EQ(vxunison::paddedCount(16), 16);
  EXPECT_EQ(vxunison::paddedCount(0), 0);
  // Octave row with five voices reads entries 0, 2, 3, 4, 5: 1, 2, 2, 4, 4.
  const int entries[] = {0, 2, 3, 4, 5};
  const float want[] = {1, 2, 2, 4, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(vxnode::kStackChordMult(1, entries[i]), want[i]);
  // The Fibonacci semitone row repeats after ten entries.
  EXPECT_EQ(vxnode::kStackChordMult(6, 8), 2.11893f);
  // Entry 12 wraps to entry 2: 1.18921 is 2^(3/12), three semitones up.
  EXPECT_EQ(vxnode::kStackChordMult(6, 12), 1.18921f);
  EXPECT_EQ(vxnode::kStackChordMult(5, 15), 8.0f);
  EXPECT_EQ(vxnode::kStackChordMult(42, 3), vxnode::kStackChordMult(9, 3)); // rows are clamped
  EXPECT_EQ(vxnode::kStackChordMult(-1, 3), 1.0f);
}

TEST(UnisonRandomValues, StayInRangeAndDependOnlyOnTheirKeys) {
  for (int s = 0; s < 16; ++s) {
    const float u = vxnode::UnisonRandom::jitterUnit(60, 3, 1, s);
    EXPECT_GE(u, -1.0f);
    // Both ends can occur: remainders 0 to 2000 map to -1 to 1. The right phase below excludes 1,
    // which would be the same point of the cycle as 0.
    EXPECT_LE(u, 1.0f);
    EXPECT_EQ(u, vxnode::UnisonRandom::jitterUnit(60, 3, 1, s));
    const float p = vxnode::UnisonRandom::rightPhase(60, 3, 1, s);
    EXPECT_GE(p, 0.0f);
    EXPECT_LT(p, 1.0f);
    const float d = vxnode::UnisonRandom::driftPhase(3, 1, s);
    EXPECT_GE(d, 0.0f);
    EXPECT_LE(d, 1.0f);
  }
  // The jitter unit is a hash of the note: 49842 * 60 ^ (0 ^ 0xBA55) mod 2001.
  const unsigned h = (60u * 49842u) ^ 0xBA55u;
  // Here h is 2956269 and the remainder 792, so the unit is -0.208. The cast must come before the
  // subtraction, since 792 - 1000 would wrap in unsigned arithmetic.
  EXPECT_FLOAT_EQ(vxnode::UnisonRandom::jitterUnit(60, 0, 0, 0), (static_cast<int>(h % 2001u) - 1000) * 0.001f);
  EXPECT_EQ(vxnode::subPhaseSeed(1), 0.256701f);
  // Fibonacci spread: narrow cells first, ends at -0.5 and +0.5.
  EXPECT_EQ(vxnode::fibSpread01(0, 6), -0.5f);
  EXPECT_NEAR(vxnode::fibSpread01(5, 6), 0.5f, 1e-6f);
  EXPECT_LT(vxnode::fibSpread01(1, 6) - vxnode::fibSpread01(0, 6), vxnode::fibSpread01(5, 6) - vxnode::fibSpread01(4, 6));
}

} // namespace

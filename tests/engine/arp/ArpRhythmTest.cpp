/*
 * Pins down the timing helpers of ArpRhythm.h with plain values, without an engine or a host:
 * pulse masks, step phases, the swung grid, ratchet repeats and the random generator. The helpers
 * are called directly, and those that carry state, planSubTriggers() and xorshift(), change the
 * object passed in, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/arp/ArpRhythm.h"

namespace {

std::string mask(int steps, int pulses, int rotation) {
  // Left uninitialised, so euclidMask() has to write all 16 flags, also those past the step count.
  bool m[16];
  vxarp::euclidMask(steps, pulses, rotation, m);
  std::string s;
  for (bool b : m) s += b ? '1' : '0';
  return s;
}

TEST(EuclidMask, SpreadsPulsesInBjorklundOrderAndRotates) {
  struct Case {
    int steps, pulses, rotation;
    const char* expected;
  };
  // Rotation moves the pattern left within its steps: 10110110 turned by 2 is 11011010, and by -1
  // is 01011011. It wraps, so with 8 steps -17 equals -1. Steps are held to 1 to 16 and pulses to
  // the step count: 9 pulses in 6 steps fill all 6.
  const Case cases[] = {
      {8, 5, 0, "1011011000000000"},   {8, 3, 0, "1001001000000000"},   {8, 5, 2, "1101101000000000"},
      {8, 5, -1, "0101101100000000"},  {8, 3, 1, "0010010100000000"},   {8, 3, 3, "1001010000000000"},
      {16, 4, 0, "1000100010001000"},  {16, 5, 0, "1001001001001000"},  {16, 7, 0, "1001010100101010"},
      {13, 5, 0, "1001010010100000"},  {12, 7, 0, "1011010110100000"},  {9, 4, 0, "1010101000000000"},
      {16, 1, 0, "1000000000000000"},  {16, 15, 0, "1111111111111110"}, {6, 9, 0, "1111110000000000"},
      {5, 0, 0, "0000000000000000"},   {0, 1, 0, "1000000000000000"},   {-3, 1, 0, "1000000000000000"},
      {20, 16, 0, "1111111111111111"}, {8, 5, 8, "1011011000000000"},   {8, 5, -17, "0101101100000000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mask(c.steps, c.pulses, c.rotation), c.expected) << c.steps << "," << c.pulses << "," << c.rotation;
}

TEST(EuclidMask, PhaseOfAStepFollowsEachRhythmsPeriod) {
  using namespace vxarp;
  // Negative steps wrap upwards, so -1 in a period of 8 is phase 7, never a negative index. kFib
  // repeats after 13 steps whatever the step count: 20 - 13 = 7.
  EXPECT_EQ(maskPhaseForStep(-1, kEuclid, 8, 3), 7);
  EXPECT_EQ(maskPhaseForStep(20, kFib, 8, 3), 7);
  EXPECT_EQ(maskPhaseForStep(7, kPing, 8, 4), 1);
  EXPECT_EQ(maskPhaseForStep(7, kPing, 8, 1), 1);
  EXPECT_EQ(maskPhaseForStep(5, kFree, 8, 3), 0);
  EXPECT_EQ(maskPhaseForStep(40, kStutter, 8, 3), 8);
  EXPECT_EQ(maskPhaseForStep(-13, kSkip3, 8, 3), 11);
  EXPECT_EQ(maskPhaseForStep(17, kEuclid, 1, 3), 0);
}

TEST(SongGrid, FindsTheSwungStepOfAHostPosition) {
  // 10.3 / 0.25 is 41.2: step 41 starts at 10.25, leaving 0.05 beats.
  const vxarp::GridPos straight = vxarp::songGrid(10.3, 0.25, 0.0);
  EXPECT_EQ(straight.index, 41);
  EXPECT_NEAR(straight.beatsIntoStep, 0.05, 1e-9);
  // Swing 1: the even step of a pair lasts 1.5 steps, the odd one 0.5.
  const vxarp::GridPos even = vxarp::songGrid(1.3, 0.25, 1.0);
  EXPECT_EQ(even.index, 4);
  EXPECT_NEAR(even.beatsIntoStep, 0.3, 1e-9);
  const vxarp::GridPos odd = vxarp::songGrid(1.4, 0.25, 1.0);
  EXPECT_EQ(odd.index, 5);
  EXPECT_NEAR(odd.beatsIntoStep, 0.025, 1e-9);
  EXPECT_EQ(vxarp::songGrid(-1.0, 0.25, 0.0).index, 0);
  // A step length of zero yields index 0 instead of a division by zero.
  EXPECT_EQ(vxarp::songGrid(4.0, 0.0, 0.0).index, 0);
}

TEST(SubTriggers, RepeatsFallAtTheirTimesWithGateEndsBetween) {
  // A step of 6000 samples with ratchet 4 and gate 0.5, seen at the end of
  // a segment covering the whole step.
  vxarp::SubState s{6000.0, 1500.0, 0.0, 1500.0, 3, 750.0, 0.0};
  vxarp::SubEvent ev[vxarp::kMaxSubEvents];
  const int n = vxarp::planSubTriggers(s, 6000, true, true, ev);
  ASSERT_EQ(n, 9);
  // Repeats fall at 1500, 3000 and 4500, and the gate of the note before each ends 750 after its
  // start. At equal offsets kind 1 must come before kind 2. The last repeat's own gate end, at
  // 5250, is not planned here.
  const int expected[9][2] = {{750, 0}, {1500, 1}, {1500, 2}, {2250, 0}, {3000, 1},
                              {3000, 2}, {3750, 0}, {4500, 1}, {4500, 2}};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(ev[i].offset, expected[i][0]) << i;
    EXPECT_EQ(ev[i].kind, expected[i][1]) << i;
  }
  EXPECT_EQ(s.remaining, 0);
  // Nothing left to plan; a repeat not yet due plans nothing either.
  EXPECT_EQ(vxarp::planSubTriggers(s, 64, true, true, ev), 0);
  vxarp::SubState later{100.0, 1500.0, 0.0, 1500.0, 3, 750.0, 0.0};
  EXPECT_EQ(vxarp::planSubTriggers(later, 64, true, true, ev), 0);
}

TEST(SubTriggers, TheLastRepeatBeforeATieTakesTheLongGate) {
  vxarp::SubState s{3000.0, 1500.0, 0.0, 1500.0, 1, 750.0, 12000.0};
  vxarp::SubEvent ev[vxarp::kMaxSubEvents];
  vxarp::planSubTriggers(s, 3000, true, true, ev);
  // With one repeat left, planning it moves the pending gate into use and clears it.
  EXPECT_EQ(s.gate, 12000.0);
  EXPECT_EQ(s.pendingGate, 0.0);
}

// Random orders and rests replay from their seed, so the generator's
// sequence is part of a saved patch's sound: xorshift32 with shifts 13, 17, 5.
TEST(ArpRandom, TheGeneratorKeepsItsSequence) {
  std::uint32_t x = 1;
  // From 1, the left shift by 13 gives 8193, the right shift by 17 changes nothing, and the left
  // shift by 5 gives 270369.
  EXPECT_EQ(vxarp::xorshift(x), 270369u);
  EXPECT_EQ(vxarp::xorshift(x), 67634689u);
  EXPECT_EQ(x, 67634689u);
  // uniform() advances the state too. The third value is 2647435461, whose low 24 bits, 13412549,
  // divided by 16777216 give this result.
  EXPECT_FLOAT_EQ(vxarp::uniform(x), 0.79945022f);
}

} // namespace

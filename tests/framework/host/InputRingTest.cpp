// The input a duplex stream holds between the server's deliveries and the
// callback: whole and in order across the ring's end, holes as silence,
// input not come yet as silence after what came, and only the newest kept
// when the input runs ahead of the callback by more than the ring holds.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "framework/host/InputRing.h"

using iplug::InputRing;

namespace {

std::vector<float> Ramp(float from, std::size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<float> Pop(InputRing& ring, std::size_t n) {
  std::vector<double> out(n, -1.0);
  ring.PopFrames(out.data(), n, 1, false);
  return {out.begin(), out.end()};
}

} // namespace

TEST(InputRing, KeepsOrderAcrossItsEndAndReadsWhatHasNotComeAsSilence) {
  InputRing ring;
  ring.Reset(8);
  // Deliveries of odd sizes, taken four at a time, wrap the ring's end.
  float next = 1.0f, expect = 1.0f;
  for (int round = 0; round < 6; ++round) {
    const std::vector<float> in = Ramp(next, 3 + static_cast<std::size_t>(round % 2));
    ring.Push(in.data(), in.size());
    next += static_cast<float>(in.size());
    while (ring.Fill() >= 4) {
      EXPECT_EQ(Pop(ring, 4), Ramp(expect, 4)) << round;
      expect += 4.0f;
    }
  }
  // Fewer samples than asked: those there first, then silence, and the ring is empty.
  const std::size_t left = ring.Fill();
  std::vector<float> want = Ramp(expect, left);
  want.resize(4, 0.0f);
  EXPECT_EQ(Pop(ring, 4), want);
  EXPECT_EQ(ring.Fill(), 0u);
  EXPECT_EQ(Pop(ring, 2), (std::vector<float>{0.0f, 0.0f}));
  // A hole in the input is silence in its place.
  const std::vector<float> a{5.0f, 6.0f};
  ring.Push(a.data(), 2);
  ring.Push(nullptr, 3);
  ring.Push(a.data(), 1);
  EXPECT_EQ(Pop(ring, 6), (std::vector<float>{5.0f, 6.0f, 0.0f, 0.0f, 0.0f, 5.0f}));
  // A stream started again begins with nothing held.
  ring.Push(a.data(), 2);
  ring.Clear();
  EXPECT_EQ(ring.Fill(), 0u);
  EXPECT_EQ(Pop(ring, 1), (std::vector<float>{0.0f}));
  EXPECT_EQ(ring.Capacity(), 8u);
}

TEST(InputRing, InputRunningAheadKeepsOnlyTheNewestItHolds) {
  const struct {
    const char* what;
    std::vector<std::size_t> pushes;
    std::size_t taken;  // by the callback after the first delivery
    float first;  // the oldest sample kept, of a count from 1
  } kCases[] = {
      {"exactly full", {4, 4}, 0, 1.0f},
      {"one over", {4, 5}, 0, 2.0f},
      {"one delivery larger than the ring", {11}, 0, 4.0f},
      {"over after a wrap", {6, 5, 6}, 3, 10.0f},
  };
  for (auto c : kCases) {
    SCOPED_TRACE(c.what);
    InputRing ring;
    ring.Reset(8);
    float next = 1.0f;
    for (std::size_t n : c.pushes) {
      if (next > 1.0f && c.taken) {
        Pop(ring, c.taken);
        c.taken = 0;
      }
      const std::vector<float> in = Ramp(next, n);
      ring.Push(in.data(), n);
      next += static_cast<float>(n);
    }
    const std::size_t held = ring.Fill();
    ASSERT_LE(held, 8u);
    EXPECT_EQ(Pop(ring, held), Ramp(c.first, held));
    EXPECT_EQ(next - c.first, static_cast<float>(held)) << "the newest sample is the last kept";
  }
  // A ring of no room (an output-only stream) takes nothing and gives silence.
  InputRing none;
  none.Reset(0);
  const std::vector<float> in = Ramp(1.0f, 3);
  none.Push(in.data(), 3);
  EXPECT_EQ(Pop(none, 2), (std::vector<float>{0.0f, 0.0f}));
}

// Two channels as the callback takes them: frame after frame, or one
// channel's buffer after the other's, from the first frame; a frame not
// come yet is silence on both.
TEST(InputRing, FramesReachTheCallbackInterleavedOrOneChannelAfterTheOther) {
  const std::vector<float> in{1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f};  // left, right, left, ...
  for (const bool planar : {false, true}) {
    SCOPED_TRACE(planar);
    InputRing ring;
    ring.Reset(16);
    ring.Push(in.data(), in.size());
    std::vector<double> out(8, 9.0);
    ring.PopFrames(out.data(), 4, 2, planar);
    EXPECT_EQ(out, planar ? (std::vector<double>{1, 2, 3, 0, -1, -2, -3, 0}) : (std::vector<double>{1, -1, 2, -2, 3, -3, 0, 0}));
    EXPECT_EQ(ring.Fill(), 0u);
  }
}

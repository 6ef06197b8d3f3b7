// A loaded oscillator sample: quiet files come to full scale by the louder
// channel, the overview keeps each range's largest sample, and the proposed
// region wraps the audible part with its lead-in and tail.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "wavetable/OscSamples.h"

namespace {

vxnode::SampleBlock block(std::vector<float> left, std::vector<float> right = {}) {
  vxnode::SampleBlock b;
  b.left = std::move(left);
  b.right = std::move(right);
  b.stereo = !b.right.empty();
  return b;
}

} // namespace

TEST(OscSamples, NormaliseRaisesByTheLouderChannelAndLeavesFullOrSilentFilesAlone) {
  struct Case {
    float left, right, wantLeft, wantRight;
  };
  for (const Case& c : {Case{0.2f, -0.5f, 0.4f, -1.0f}, Case{-0.5f, 0.25f, -1.0f, 0.5f}, Case{0.999f, 0.1f, 0.999f, 0.1f},
                        Case{1e-7f, 0.0f, 1e-7f, 0.0f}}) {
    vxnode::SampleBlock b = block({0.0f, c.left, 0.0f}, {c.right, 0.0f, 0.0f});
    vxwt::normaliseSample(b);
    EXPECT_FLOAT_EQ(b.left[1], c.wantLeft) << c.left << " " << c.right;
    EXPECT_FLOAT_EQ(b.right[0], c.wantRight) << c.left << " " << c.right;
  }
}

TEST(OscSamples, OverviewKeepsEachRangesLargestSampleWithItsSign) {
  // A ramp growing downwards over two samples a point: each point shows the
  // larger of its own two, not a louder one further on.
  std::vector<float> ramp(1024);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = -static_cast<float>(i + 1) / 1024.0f;
  vxwt::Overview out{};
  ASSERT_EQ(vxwt::computeSampleOverview(block(ramp), out), 1024);
  EXPECT_FLOAT_EQ(out[0], ramp[1]);
  EXPECT_FLOAT_EQ(out[100], ramp[201]);
  EXPECT_FLOAT_EQ(out[300], ramp[601]);
  EXPECT_FLOAT_EQ(out[511], -1.0f) << "the last sample is the peak";
  out.fill(3.0f);
  EXPECT_EQ(vxwt::computeSampleOverview(block({0.5f}), out), 1);
  EXPECT_EQ(out[0], 0.0f) << "below two samples the overview is flat";
}

TEST(OscSamples, RegionWrapsTheAudiblePartWithLeadInAndTail) {
  std::vector<float> s(10001, 0.0f);
  for (int i = 1000; i <= 2000; ++i) s[static_cast<std::size_t>(i)] = 0.5f;
  float start = -1.0f, end = -1.0f;
  ASSERT_TRUE(vxwt::proposeRegion(block(s), start, end));
  EXPECT_FLOAT_EQ(start, 936.0f / 10000.0f);
  EXPECT_FLOAT_EQ(end, 2064.0f / 10000.0f);
  // The right channel alone may be the audible one.
  std::vector<float> quiet(10001, 0.0f);
  ASSERT_TRUE(vxwt::proposeRegion(block(quiet, s), start, end));
  EXPECT_FLOAT_EQ(end, 2064.0f / 10000.0f);
  EXPECT_FALSE(vxwt::proposeRegion(block({0.5f}), start, end));
}

TEST(OscSamples, DisplaySpreadsItsPointsOverTheWholeOverview) {
  vxwt::Overview o{};
  for (int i = 0; i < vxwt::kOverviewPoints; ++i) o[static_cast<std::size_t>(i)] = static_cast<float>(i);
  float one[1], three[3];
  vxwt::fillDisplay(o, one, 1);
  EXPECT_EQ(one[0], 0.0f);
  vxwt::fillDisplay(o, three, 3);
  EXPECT_EQ(three[0], 0.0f);
  EXPECT_EQ(three[1], 255.0f);
  EXPECT_EQ(three[2], 511.0f);
}

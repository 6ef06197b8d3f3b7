// Each destructive edit on a short fixture, against the samples it must give.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sampler/SampleEdit.h"

namespace {

namespace se = vxnode::smpedit;
// The helper below passes this rate to every check and apply, so times become frames by it: 30 ms
// is 1,323 frames, 20 ms is 882.
constexpr double kRate = 44100.0;

// An empty right channel is what marks a sample as mono.
se::Channels mono(std::vector<float> v) { return {std::move(v), {}}; }

// A value tells which frame it came from, so a cut can be checked by one sample: with the default
// step, 0.020 is frame 20.
std::vector<float> ramp(int n, float step = 0.001f) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = step * static_cast<float>(i);
  return v;
}

// Checks and applies one edit; false when the check refused it.
bool edit(int op, se::Channels& c, double a = 0.0, double b = 0.0, const se::Clip* clip = nullptr,
          se::Markers* marks = nullptr, double startMark = 0.0, double endMark = 1.0) {
  // The check fills the plan that apply then works from, so apply must not run without it. A
  // refused edit returns before apply and leaves `marks` unwritten.
  se::Plan plan;
  if (!se::check(op, c, kRate, a, b, clip, plan)) return false;
  se::Markers m;
  se::apply(op, c, kRate, a, b, plan, startMark, endMark, m);
  if (marks) *marks = m;
  return true;
}

TEST(SampleEdits, LevelEditsScaleEverySample) {
  // The peak over both channels is 0.5, so one gain of 0.9661 / 0.5 = 1.9322 scales them all.
  se::Channels c{{0.5f, -0.25f, 0.1f}, {0.2f, 0.0f, -0.5f}};
  ASSERT_TRUE(edit(se::kNormalize, c));
  EXPECT_FLOAT_EQ(c.left[0], 0.9661f);
  EXPECT_FLOAT_EQ(c.right[2], -0.9661f) << "both channels share one peak";
  EXPECT_FLOAT_EQ(c.left[1], -0.25f * 1.9322f);

  se::Channels g = mono({0.1f, -0.2f});
  edit(se::kGain, g, 6.0);
  EXPECT_NEAR(g.left[1], -0.2f * 1.9952623f, 1e-6f);
  // Acts on the samples already raised by 6 dB, hence the two factors below: 1.9953 for +6 dB and
  // 0.0631 for -24 dB.
  edit(se::kGain, g, -60.0); // limited to -24 dB
  EXPECT_NEAR(g.left[0], 0.1f * 1.9952623f * 0.0630957f, 1e-6f);

  // The mean is 2, which comes off each sample.
  se::Channels d = mono({1.0f, 2.0f, 3.0f});
  edit(se::kRemoveDc, d);
  EXPECT_EQ(d.left, (std::vector<float>{-1.0f, 0.0f, 1.0f}));

  se::Channels silent = mono(std::vector<float>(8, 0.0f));
  edit(se::kNormalize, silent);
  EXPECT_EQ(silent.left, std::vector<float>(8, 0.0f)) << "silence is left alone";
}

TEST(SampleEdits, FadesReverseAndTrims) {
  se::Channels f = mono(std::vector<float>(1000, 1.0f));
  edit(se::kFadeIn, f); // 30 ms is longer than the sample: all of it fades
  EXPECT_EQ(f.left[0], 0.0f);
  // The ramp divides by the length less one, so it gives exactly 0 on the first frame and exactly
  // 1 on the last.
  EXPECT_FLOAT_EQ(f.left[500], 500.0f / 999.0f);
  EXPECT_EQ(f.left[999], 1.0f);
  se::Channels out = mono(std::vector<float>(3000, 1.0f));
  edit(se::kFadeOut, out); // 1,323 frames at 44.1 kHz
  EXPECT_EQ(out.left[2999], 0.0f);
  // The fade covers frames 1,677 to 2,999. This is the last frame ahead of it, and the next line
  // reads its first, where the gain is still 1.
  EXPECT_EQ(out.left[3000 - 1323 - 1], 1.0f);
  EXPECT_FLOAT_EQ(out.left[2999 - 1322], 1.0f);
  // With one frame the ramp's divisor, length less one, would be 0.
  se::Channels one = mono({0.7f});
  EXPECT_TRUE(edit(se::kFadeIn, one)) << "passes its check (a history entry) but changes nothing";
  EXPECT_EQ(one.left, std::vector<float>{0.7f});

  se::Channels r{{1, 2, 3}, {4, 5, 6}};
  edit(se::kReverse, r);
  EXPECT_EQ(r.left, (std::vector<float>{3, 2, 1}));
  EXPECT_EQ(r.right, (std::vector<float>{6, 5, 4}));

  se::Channels t = mono(ramp(100));
  edit(se::kTrimRange, t, 0.5, 0.2); // ends swapped, frames 20..49
  ASSERT_EQ(t.left.size(), 30u);
  EXPECT_FLOAT_EQ(t.left[0], 0.020f);
  EXPECT_EQ(t.right, t.left) << "a mono trim leaves the right channel a copy";
  se::Channels whole = mono(ramp(100));
  edit(se::kTrimRange, whole, 0.0, 1.0);
  EXPECT_EQ(whole.left.size(), 100u);
}

TEST(SampleEdits, TrimSilenceKeepsAShortLeadAndTailAndFollowsTheMarkers) {
  const int n = 44100 + 4410 + 44100; // 1 s silence, 0.1 s sound, 1 s silence
  std::vector<float> x(static_cast<std::size_t>(n), 0.0f);
  for (int i = 44100; i < 44100 + 4410; ++i) x[static_cast<std::size_t>(i)] = 0.5f;
  se::Channels c = mono(x);
  se::Markers m;
  const double startMark = 44100.0 / n; // on the first loud frame
  ASSERT_TRUE(edit(se::kTrimSilence, c, 0, 0, nullptr, &m, startMark, 1.0));
  // 2 ms is 88.2 frames, cut to 88; with the 4,410 loud frames and the tail that makes 5,380.
  const std::size_t kept = 88 + 4410 + 882; // 2 ms before, 20 ms after
  ASSERT_EQ(c.left.size(), kept);
  EXPECT_EQ(c.left[87], 0.0f);
  EXPECT_EQ(c.left[88], 0.5f);
  ASSERT_TRUE(m.restore);
  EXPECT_NEAR(m.start * static_cast<double>(kept), 88.0, 1e-6) << "the marker stays on the same audio";
  EXPECT_EQ(m.end, 1.0);
  // Every frame lies under the silence threshold, so there is no sound to trim around and the
  // check refuses.
  se::Channels allQuiet = mono(std::vector<float>(1000, 0.0005f));
  EXPECT_FALSE(edit(se::kTrimSilence, allQuiet));
}

TEST(SampleEdits, DeleteRefusesTinyRangesAndPasteResamplesTheClip) {
  se::Channels c = mono(ramp(1000));
  EXPECT_FALSE(edit(se::kDeleteRange, c, 0.100, 0.115)) << "15 frames";
  EXPECT_FALSE(edit(se::kDeleteRange, c, 0.0, 0.985)) << "would leave 15";
  se::Markers m;
  c.right = c.left; // stereo of equal channels
  c.right.pop_back(); // a right channel of another length counts as mono
  ASSERT_TRUE(edit(se::kDeleteRange, c, 0.25, 0.5, nullptr, &m));
  EXPECT_EQ(c.left.size(), 750u);
  // Frames 250 to 499 are gone, so old frame 500 now stands at the join, where the start marker is
  // set too.
  EXPECT_FLOAT_EQ(c.left[250], 0.5f);
  EXPECT_TRUE(c.right.empty());
  EXPECT_NEAR(m.start, 250.0 / 750.0, 1e-12);

  se::Clip clip;
  clip.rate = 48000.0;
  clip.left = std::vector<float>(4800, 0.2f);  // 0.1 s, stereo
  clip.right = std::vector<float>(4800, 0.6f);
  se::Channels target = mono(std::vector<float>(1000, 0.0f));
  ASSERT_TRUE(edit(se::kPaste, target, 0.5, 0.0, &clip, &m));
  // The last clip frame, 4,799, falls at 4,409.08 in the target's rate. Whole-number division cuts
  // that to 4,409, and one more counts frame 0.
  const std::size_t inserted = (4800 - 1) * 44100 / 48000 + 1; // 4,410
  ASSERT_EQ(target.left.size(), 1000 + inserted);
  EXPECT_EQ(target.left[499], 0.0f);
  EXPECT_FLOAT_EQ(target.left[500], 0.4f) << "a stereo clip mixed down for a mono sample";
  EXPECT_EQ(target.left[500 + inserted], 0.0f);
  // The end marker closes the pasted part: frame 4,910 of 5,410.
  EXPECT_NEAR(m.end * static_cast<double>(target.left.size()), 500.0 + inserted, 1e-6);
  se::Clip empty;
  EXPECT_FALSE(edit(se::kPaste, target, 0.5, 0.0, &empty));
}

} // namespace

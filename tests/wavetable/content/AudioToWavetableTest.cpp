// Audio to wavetables: slicing, vocoding, pitch splicing, levelling and the
// source pitch of the result.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "wavetable/AudioToWavetable.h"

namespace {

// The sine starts at phase zero, so its rising zero crossings fall on multiples of rate / hz:
// every 480 samples for 100 Hz at 48000. The splice test relies on this.
std::vector<float> tone(double hz, double rate, std::size_t n, double amp = 0.5) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
  return x;
}

TEST(AudioToWavetable, SlicingCutsChunksOrSpreadsThem) {
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  // 1000 samples are fewer than one 2048-sample frame, so they are stretched: the middle of the
  // frame reads near sample 500, whose value is 0.5.
  vxs2wt::Frames one = vxs2wt::convertWavetableSeeds(ramp);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0][1024], 0.5f, 1e-3f) << "the whole sound stretched into one cycle";

  // Three whole cycles in exactly 2048 samples: a sound of one frame's length must come through
  // unchanged, without resampling.
  std::vector<float> exact = tone(3 * 48000.0 / 2048.0, 48000, 2048);
  vxs2wt::Frames f = vxs2wt::convertWavetableSeeds(exact);
  ASSERT_EQ(f.size(), 1u);
  for (int i = 0; i < 2048; i += 31) EXPECT_NEAR(f[0][static_cast<std::size_t>(i)], exact[static_cast<std::size_t>(i)], 1e-5f);

  // 526,335 samples: consecutive chunks; one more: spread so the last chunk ends at the end.
  for (std::size_t n : {std::size_t{526335}, std::size_t{526336}}) {
    std::vector<float> idx(n);
    for (std::size_t i = 0; i < n; ++i) idx[i] = (i % 2048 == 0) ? 1.0f : 0.0f; // a click at every chunk start
    vxs2wt::Frames many = vxs2wt::convertWavetableSeeds(idx);
    ASSERT_EQ(many.size(), 256u);
    // 526336 is 257 * 2048, one chunk more than the 256 frames allowed. Spread starts are (526336
    // - 2048) / 255 = 2056.03 apart, so frame 100 starts near 205603, while its click is at
    // 204800.
    const bool spread = n == 526336;
    EXPECT_EQ(many[100][0] > 0.5f, !spread) << n; // spread: frame 100 starts 803 samples past a click
  }
}

TEST(AudioToWavetable, PitchSpliceFindsThePeriodAndFallsBackOnNoise) {
  const double rate = 48000.0;
  std::vector<float> x = tone(100.0, rate, 48000);
  double hz = 0;
  // Starts as the opposite of what is expected, so the check passes only if the call writes it.
  // The noise call further down starts from false for the same reason.
  bool fell = true;
  vxs2wt::Frames f = vxs2wt::convertPitchSplice(x, 48000, &hz, &fell);
  EXPECT_FALSE(fell);
  EXPECT_NEAR(hz, 100.0, 0.5);
  EXPECT_LE(f.size(), 256u);
  // The frames do not show where they were cut, so the splicer is called directly to check the
  // cycle boundaries in source samples.
  const vxs2wt::SpliceResult r = vxs2wt::spliceCycles(x, rate, 256);
  ASSERT_TRUE(r.ok);
  for (std::size_t i = 0; i < r.starts.size(); i += 7) {
    EXPECT_NEAR(r.ends[i] - r.starts[i], 480.0, 2.0) << i;
    // std::remainder gives the signed distance to the nearest multiple: a start at 479.8 counts as
    // -0.2, where fmod would report 479.8.
    EXPECT_NEAR(std::remainder(r.starts[i], 480.0), 0.0, 0.5) << "starts on a rising zero crossing";
  }
  // One spliced cycle is one cycle of the tone.
  double h1 = 0, h2 = 0;
  for (int i = 0; i < 2048; ++i) {
    h1 += f[3][static_cast<std::size_t>(i)] * std::sin(2 * M_PI * i / 2048.0);
    h2 += f[3][static_cast<std::size_t>(i)] * std::sin(4 * M_PI * i / 2048.0);
  }
  // h1 and h2 are left unscaled because only their ratio counts. A frame that spanned two cycles
  // of the tone would put its energy in h2 instead.
  EXPECT_GT(std::fabs(h1), 100 * std::fabs(h2));

  // The fixed seed gives the same noise on every run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<float> noise(48000);
  for (float& v : noise) v = u(rng);
  vxs2wt::convertPitchSplice(noise, 48000, &hz, &fell);
  EXPECT_TRUE(fell);
  std::vector<float> tiny(63, 0.5f);
  vxs2wt::convertPitchSplice(tiny, 48000, &hz, &fell);
  EXPECT_TRUE(fell);
}

TEST(AudioToWavetable, VocodeKeepsMagnitudesWithSharedPhases) {
  vxs2wt::Frames cosine = vxs2wt::convertVocode(std::vector<float>(63, 0.1f));
  ASSERT_EQ(cosine.size(), 1u);
  // A cosine is 1 at sample 0 and -1 half a cycle later at 1024. Taking the ratio keeps the check
  // independent of the frame's level.
  EXPECT_NEAR(cosine[0][0] / cosine[0][1024], -1.0f, 1e-4f) << "a single cosine cycle";
  EXPECT_EQ(vxs2wt::convertVocode(std::vector<float>(64, 0.1f)).size(), 1u);
  // Silence must stay exactly zero; a level computed as 0 / 0 would leave NaN, which also fails
  // the comparison.
  vxs2wt::Frames silent = vxs2wt::convertVocode(std::vector<float>(10000, 0.0f));
  for (const auto& fr : silent)
    for (float v : fr) ASSERT_EQ(v, 0.0f);
  std::vector<float> x = tone(48000.0 / 2048.0 * 5, 48000, 20000);
  vxs2wt::Frames f = vxs2wt::convertVocode(x);
  // Windows of 2048 samples advance by 512: (20000 - 2048) / 512 is 35 whole steps, plus the first
  // window makes 36 frames. The cap of 255 steps keeps the result within 256 frames.
  EXPECT_EQ(f.size(), std::min<std::size_t>(255, (20000 - 2048) / 512) + 1);
}

TEST(AudioToWavetable, LevellingBlendsBetween40And50dB) {
  struct Case {
    double below;
    // The share of its own gain that a quiet frame receives falls from all at 40 dB to none at 50
    // dB. At 45 dB it is half, 0.5 * 45 = 22.5; at 55 dB the frame gets only the common gain.
    double gainDb; // gain of the quiet frame above the common gain
  } cases[] = {{40.0, 40.0}, {45.0, 22.5}, {55.0, 0.0}};
  for (const Case& c : cases) {
    vxs2wt::Frames f(2);
    for (int i = 0; i < 2048; ++i) {
      f[0][static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * i / 2048.0));
      f[1][static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::pow(10.0, -c.below / 20.0) * std::sin(2 * M_PI * i / 2048.0));
    }
    vxs2wt::levelFrames(f, vxs2wt::Level::Peak);
    float p0 = 0, p1 = 0;
    for (int i = 0; i < 2048; ++i) {
      p0 = std::max(p0, std::fabs(f[0][static_cast<std::size_t>(i)]));
      p1 = std::max(p1, std::fabs(f[1][static_cast<std::size_t>(i)]));
    }
    EXPECT_NEAR(p0, 1.0f, 1e-3f);
    // Dividing by p0 cancels the common gain. At 45 dB below, the quiet frame ends at -45 + 22.5 =
    // -22.5 dB; at 40 dB it reaches the loud frame's peak.
    EXPECT_NEAR(20 * std::log10(p1 / p0), -c.below + c.gainDb, 0.05) << c.below;
  }
}

TEST(AudioToWavetable, SourcePitchFollowsTheMode) {
  // In mode 0 a sound shorter than a frame is one cycle, so its pitch is 48000 / 1000 = 48 Hz.
  // Mode 2 takes the measured pitch, or rate / 2048 when that is 0, and a rate of 0 gives 0.
  EXPECT_FLOAT_EQ(vxs2wt::srcHzFor(0, 48000, 1000, 0, 2048), 48.0f);
  EXPECT_FLOAT_EQ(vxs2wt::srcHzFor(7, 48000, 1000, 0, 2048), 48000.0f / 2048.0f);
  EXPECT_FLOAT_EQ(vxs2wt::srcHzFor(2, 48000, 1000, 99.5, 2048), 99.5f);
  EXPECT_FLOAT_EQ(vxs2wt::srcHzFor(2, 48000, 1000, 0, 2048), 48000.0f / 2048.0f);
  EXPECT_FLOAT_EQ(vxs2wt::srcHzFor(0, 0, 1000, 0, 2048), 0.0f);
  // A stereo sound whose channels differ in length is converted from its left channel.
  float hz = 0;
  std::vector<float> left = tone(100, 48000, 4096), right(10, 1.0f);
  vxs2wt::Frames f = vxs2wt::convertAudio(left, right, 48000, 0, hz);
  // 4096 left samples make two frames; the 10 right samples have no say. Each frame is a
  // 2048-sample cycle, so the pitch is 23.4375 Hz and not 48000 / 4096.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_FLOAT_EQ(hz, 48000.0f / 2048.0f);
}

} // namespace

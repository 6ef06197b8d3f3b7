// The live input's front end: the host's input conditioned once per
// sub-block, a microphone on one side mirrored to the other, and the tracked
// pitch held, then let go back to rest, and the spectral features taken at
// one rate whatever the device runs at.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/input/AudioInputChain.h"

namespace {

using vxnode::AudioInputChain;
using vxnode::InputFeatures;
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

// One sub-block of host input, left and right as the host hands them.
void feed(AudioInputChain& c, const std::vector<double>& l, const std::vector<double>& r, int n = kBlock) {
  const double* in[2] = {l.data(), r.data()};
  c.beginSubBlock();
  c.prepareInput(in, n);
}

TEST(AudioInputChain, ConditionsTheHostInputOncePerSubBlock) {
  AudioInputChain c;
  c.prepare(kRate, kBlock);
  std::vector<double> l(2 * kBlock, 0.25), r(2 * kBlock, -0.5);
  l[3] = std::numeric_limits<double>::quiet_NaN();
  r[5] = std::numeric_limits<double>::infinity();
  feed(c, l, r);
  EXPECT_EQ(c.left()[0], 0.25f);
  EXPECT_EQ(c.right()[0], -0.5f);
  EXPECT_EQ(c.left()[3], 0.0f) << "a NaN sample is silence";
  EXPECT_EQ(c.right()[5], 0.0f) << "an infinite sample is silence";
  EXPECT_EQ(c.left()[kBlock - 1], 0.25f);

  // A second call in the same sub-block keeps the first conversion.
  const std::vector<double> other(2 * kBlock, 0.75);
  const double* again[2] = {other.data(), other.data()};
  c.prepareInput(again, kBlock);
  EXPECT_EQ(c.left()[0], 0.25f);
  // An empty sub-block converts nothing.
  c.beginSubBlock();
  c.prepareInput(again, 0);
  EXPECT_EQ(c.left()[0], 0.25f);
  // No input at all is silence; a longer call stops at the prepared size.
  c.beginSubBlock();
  c.prepareInput(nullptr, kBlock);
  EXPECT_EQ(c.left()[0], 0.0f);
  EXPECT_EQ(c.right()[kBlock - 1], 0.0f);
}

// A sine of amplitude a on the left and nothing on the right, for `seconds`.
void leftOnly(AudioInputChain& c, double a, double seconds) {
  std::vector<double> l(kBlock), r(kBlock, 0.0);
  static std::int64_t t = 0;
  for (int b = 0; b < static_cast<int>(seconds * kRate / kBlock); ++b) {
    for (int i = 0; i < kBlock; ++i, ++t) l[static_cast<std::size_t>(i)] = a * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(t) / kRate);
    feed(c, l, r);
  }
}

TEST(AudioInputChain, OneSidedInputIsMirroredAndLetGoWhenTheOtherSideSpeaks) {
  AudioInputChain c;
  c.prepare(kRate, kBlock);
  leftOnly(c, 1e-5, 1.0);
  EXPECT_EQ(c.oneSidedState(), 0) << "a side below the noise floor is no microphone";
  EXPECT_EQ(c.right()[10], 0.0f);

  leftOnly(c, 0.1, 0.5);
  EXPECT_EQ(c.oneSidedState(), 1);
  EXPECT_EQ(c.mirrorBlend(), 1.0f);
  for (int i = 0; i < kBlock; ++i) EXPECT_EQ(c.right()[i], c.left()[i]) << i;

  const std::vector<double> both(kBlock, 0.1);
  for (int b = 0; b < 750; ++b) feed(c, both, both);
  EXPECT_EQ(c.oneSidedState(), 0);
  EXPECT_EQ(c.mirrorBlend(), 0.0f) << "swung back within the half second";
}

TEST(AudioInputChain, TheTrackedPitchHoldsThroughAGapThenGlidesToRest) {
  AudioInputChain c;
  c.prepare(kRate, kBlock);
  c.applySettings({});
  InputFeatures src;
  std::vector<float> x(kBlock);
  std::int64_t t = 0;
  for (int b = 0; b < static_cast<int>(0.5 * kRate / kBlock); ++b) {
    for (float& v : x) v = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(t++) / kRate));
    c.processInputForYin(x.data(), x.data(), kBlock, src);
  }
  const float a4 = (69.0f - 21.0f) / 106.0f;
  EXPECT_NEAR(src.pitch, a4, 1e-3f);
  EXPECT_GT(src.confidence, 0.5f);
  EXPECT_GT(src.envelope, 0.0f);
  const float tracked = src.pitch;

  std::fill(x.begin(), x.end(), 0.0f);
  for (int b = 0; b < static_cast<int>(0.2 * kRate / kBlock); ++b) c.processInputForYin(x.data(), x.data(), kBlock, src);
  EXPECT_EQ(src.pitch, tracked) << "held through a short gap";
  for (int b = 0; b < static_cast<int>(0.8 * kRate / kBlock); ++b) c.processInputForYin(x.data(), x.data(), kBlock, src);
  EXPECT_EQ(src.pitch, 0.5f) << "at rest after a long one";

  InputFeatures lit;
  lit.pitch = lit.confidence = lit.envelope = lit.brightness = 1.0f;
  lit.coef.fill(1.0f);
  for (int b = 0; b < static_cast<int>(0.3 * kRate / kBlock); ++b) c.releaseAudioSources(kBlock, lit);
  EXPECT_NEAR(lit.pitch, 0.5f, 1e-3f);
  EXPECT_NEAR(lit.confidence, 0.0f, 1e-3f);
  EXPECT_NEAR(lit.envelope, 0.0f, 1e-3f);
  EXPECT_NEAR(lit.brightness, 0.0f, 1e-3f);
  EXPECT_NEAR(lit.coef[3], 0.0f, 1e-3f);
  EXPECT_GT(lit.coef[3], 0.0f) << "a glide, not a jump";
}

// The spectral features are taken at about 48 kHz whatever the device
// runs at: at 96 kHz the chain halves the rate it feeds them, so two tones
// read as they do at 48 kHz on every one of the nine sources.
TEST(AudioInputChain, SpectralFeaturesReadAlikeAt48And96kHz) {
  auto read = [](double rate) {
    AudioInputChain c;
    c.prepare(rate, kBlock);
    InputFeatures src;
    std::vector<float> x(kBlock);
    std::int64_t t = 0;
    for (int b = 0; b < static_cast<int>(0.2 * rate / kBlock); ++b) {
      for (float& v : x) {
        const double s = static_cast<double>(t++) / rate;
        v = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 562.5 * s) + 0.2 * std::sin(2.0 * std::numbers::pi * 1500.0 * s));
      }
      c.processInputForYin(x.data(), x.data(), kBlock, src);
    }
    return std::array<float, 9>{src.brightness, src.flux,    src.formant1, src.formant2, src.zeroCrossing,
                                src.coef[0],    src.coef[1], src.coef[2],  src.coef[3]};
  };
  const auto at48 = read(48000.0), at96 = read(96000.0);
  ASSERT_GT(at48[0], 0.3f) << "the tones are heard";
  for (std::size_t k = 0; k < at48.size(); ++k) EXPECT_NEAR(at96[k], at48[k], 0.01f) << "source " << k;
}

} // namespace

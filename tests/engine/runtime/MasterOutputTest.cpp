// The master image ahead of the master chain: pan and width follow the
// global modulation's per-frame buffers, and buffers that ask for nothing
// leave the sound exactly as the unmodulated master does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/runtime/MasterOutput.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

struct Image {
  std::vector<float> pan, offset, mul;
  vxnode::MasterOutput::ImageMod mod() const { return {pan.data(), offset.data(), mul.data(), static_cast<int>(pan.size())}; }
};

Image constantImage(float pan, float offset, float mul) {
  return {std::vector<float>(kBlock, pan), std::vector<float>(kBlock, offset), std::vector<float>(kBlock, mul)};
}

TEST(MasterImage, BuffersThatAskForNothingChangeNoBit) {
  vxnode::MasterOutput plain, fed;
  plain.prepare(kRate);
  fed.prepare(kRate);
  const Image still = constantImage(0.0f, 0.0f, 1.0f);
  std::uint32_t x = 12345u;
  const auto noise = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x & 0xFFFFFFu) / 8388608.0f - 1.0f;
  };
  for (int b = 0; b < 40; ++b) {
    std::vector<float> l(kBlock), r(kBlock);
    for (int i = 0; i < kBlock; ++i) {
      l[static_cast<std::size_t>(i)] = noise();
      r[static_cast<std::size_t>(i)] = noise();
    }
    std::vector<float> l2 = l, r2 = r, l0 = l, r0 = r;
    plain.applyPanWidth(l.data(), r.data(), kBlock, {});
    fed.applyPanWidth(l2.data(), r2.data(), kBlock, still.mod());
    for (int i = 0; i < kBlock; ++i) {
      const auto k = static_cast<std::size_t>(i);
      ASSERT_EQ(l2[k], l[k]) << "block " << b << " frame " << i;
      ASSERT_EQ(r2[k], r[k]) << "block " << b << " frame " << i;
      ASSERT_EQ(l2[k], l0[k]) << "centre pan at width 1 is the input itself";
      ASSERT_EQ(r2[k], r0[k]);
    }
  }
}

// A steady left 0.5, right 0.1 through 100 ms of a steady image: the pan
// law's ends (sqrt 2 on the near side, 0 on the far one), the width's ends
// (0 is mono, 2 doubles the side) and the multiplier of the LFO width knobs.
TEST(MasterImage, SettlesOnThePanLawAndTheWidthItIsAskedFor) {
  struct Case {
    const char* what;
    float pan, offset, mul;
    float left, right;
  };
  const float mid = 0.3f, side = 0.2f;
  const float root2 = std::sqrt(2.0f);
  const Case cases[] = {
      {"hard left", -1.0f, 0.0f, 1.0f, 0.5f * root2, 0.0f},
      {"hard right", 1.0f, 0.0f, 1.0f, 0.0f, 0.1f * root2},
      {"width offset down to 0", 0.0f, -0.5f, 1.0f, mid, mid},
      {"width offset up to 2", 0.0f, 0.5f, 1.0f, mid + 2.0f * side, mid - 2.0f * side},
      {"offset beyond the range stops at 2", 0.0f, 3.0f, 1.0f, mid + 2.0f * side, mid - 2.0f * side},
      {"multiplier 2", 0.0f, 0.0f, 2.0f, mid + 2.0f * side, mid - 2.0f * side},
      {"multiplier 0", 0.0f, 0.0f, 0.0f, mid, mid},
      {"a non-finite offset counts as none", 0.0f, NAN, 1.0f, 0.5f, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vxnode::MasterOutput out;
    out.prepare(kRate);
    const Image image = constantImage(c.pan, c.offset, c.mul);
    std::vector<float> l(kBlock), r(kBlock);
    for (int b = 0; b < 75; ++b) {
      std::fill(l.begin(), l.end(), 0.5f);
      std::fill(r.begin(), r.end(), 0.1f);
      out.applyPanWidth(l.data(), r.data(), kBlock, image.mod());
    }
    EXPECT_NEAR(l.back(), c.left, 2e-4f);
    EXPECT_NEAR(r.back(), c.right, 2e-4f);
  }
}

// The pan follows its buffer frame by frame with a 2 ms glide: a step of the
// pan in the middle of a block moves the gains from that frame on, not at
// the next block.
TEST(MasterImage, APanStepInsideABlockMovesFromItsFrame) {
  vxnode::MasterOutput out;
  out.prepare(kRate);
  Image image = constantImage(0.0f, 0.0f, 1.0f);
  std::vector<float> l(kBlock), r(kBlock);
  for (int b = 0; b < 4; ++b) {
    std::fill(l.begin(), l.end(), 0.5f);
    std::fill(r.begin(), r.end(), 0.5f);
    out.applyPanWidth(l.data(), r.data(), kBlock, image.mod());
  }
  std::fill(image.pan.begin() + 32, image.pan.end(), -1.0f);
  std::fill(l.begin(), l.end(), 0.5f);
  std::fill(r.begin(), r.end(), 0.5f);
  out.applyPanWidth(l.data(), r.data(), kBlock, image.mod());
  for (int i = 0; i < 32; ++i) EXPECT_EQ(r[static_cast<std::size_t>(i)], 0.5f) << i;
  EXPECT_LT(r[32], 0.5f) << "the frame of the step already moves";
  EXPECT_GT(l[32], 0.5f);
  EXPECT_LT(r.back(), r[33]) << "the far side keeps falling along the glide";
  // A block that begins on a new pan turns from its first frame on.
  std::fill(image.pan.begin(), image.pan.end(), 1.0f);
  std::fill(l.begin(), l.end(), 0.5f);
  std::fill(r.begin(), r.end(), 0.5f);
  out.applyPanWidth(l.data(), r.data(), kBlock, image.mod());
  EXPECT_LT(l.back(), l.front()) << "the left side falls toward the right pan";
  EXPECT_GT(r.back(), r.front());
}

}  // namespace

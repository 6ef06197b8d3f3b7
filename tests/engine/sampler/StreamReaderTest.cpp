// A lane's stream ring read on a half-rate level: the level's frames are
// those a zone's mip level holds for the frames the worker has published,
// missing frames counting as silence, and a read allocates nothing. A lane
// whose ring runs dry fades out and back in rather than clicking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "MemoryStream.h"
#include "engine/sampler/SampleBlock.h"
#include "engine/sampler/StreamReader.h"
#include "support/AllocCounter.h"

namespace {

constexpr int kFrames = 100000;
constexpr int kArmAt = 40000;

std::vector<float> signal() {
  std::vector<float> x(kFrames);
  for (int i = 0; i < kFrames; ++i)
    x[static_cast<std::size_t>(i)] = 0.4f * std::sin(0.05f * static_cast<float>(i)) + 0.2f * std::sin(0.9f * static_cast<float>(i));
  return x;
}

// Frame `position` of level `level` as a zone holding `x` reads it: the
// level made of the whole of x, read with the four-point cubic.
float expected(const std::vector<float>& x, int level, double position) {
  std::vector<float> v = x, half;
  for (int k = 0; k < level; ++k) {
    vxnode::halveForLevel(v, half);
    v.swap(half);
  }
  const double at = std::ldexp(position, -level);
  const auto i = static_cast<std::size_t>(std::floor(at));
  const float t = static_cast<float>(at - std::floor(at));
  const float s0 = v[i - 1], s1 = v[i], s2 = v[i + 1], s3 = v[i + 2];
  return s1 + t * (0.5f * (s2 - s0) + t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3 + t * (1.5f * (s1 - s2) + 0.5f * (s3 - s0))));
}

TEST(StreamReader, ALevelReadIsTheZonesLevelOfThePublishedFrames) {
  const auto x = signal();
  vxnode::StreamSample stream;
  ASSERT_TRUE(samplertest::openStream(stream, x, 0));
  vxnode::StreamReader reader;
  reader.ensureAlloc(0);
  float l = 1.0f, r = 1.0f;
  reader.arm(&stream, kArmAt, kFrames);
  // Armed, nothing published yet: silence on every level.
  for (int level = 0; level < vxnode::StreamReader::kLevels; ++level) {
    reader.read(kArmAt + 500.25, false, l, r, false, level);
    EXPECT_EQ(l, 0.0f) << "level " << level;
  }
  // One chunk's budget publishes [40000, 49152).
  reader.prefetch(&stream, nullptr, 1);
  ASSERT_TRUE(reader.holds(kArmAt, 49152));
  ASSERT_FALSE(reader.holds(kArmAt, 49153));

  std::vector<float> seen = x;
  for (int i = 0; i < kFrames; ++i)
    if (i < kArmAt || i >= 49152) seen[static_cast<std::size_t>(i)] = 0.0f;
  struct Case {
    int level;
    double position;
    const char* what;
  };
  const Case cases[] = {{1, 44000.5, "level 1, well inside"},
                        {3, 45000.375, "level 3, well inside"},
                        {5, 46000.0, "level 5, inside"},
                        {1, kArmAt + 10.75, "level 1, at the lower end"},
                        {2, 49152 - 12.5, "level 2, at the upper end"}};
  for (const bool publish : {false, true})
    for (const Case& c : cases) {
      testsupport::AllocationScope heap;
      reader.read(c.position, false, l, r, publish, c.level);
      EXPECT_EQ(heap.count(), 0u) << c.what;
      EXPECT_EQ(r, l) << c.what;
      // An own read at an end fades (its frames are not all there); the other reads do not.
      const float gain = publish ? reader.readGain : 1.0f;
      EXPECT_NEAR(l, gain * expected(seen, c.level, c.position), 1e-6) << c.what << (publish ? ", own read" : "");
    }
}

// The ring runs dry under a lane reading a steady level at 44.1 kHz: the
// lane fades out over a millisecond of source frames, whatever its speed,
// and once the worker has caught up fades back in over 5 ms of output; no
// sample steps by more than its fade's even share of the level.
TEST(StreamReader, ALaneFadesOutWhenItsRingRunsDryAndBackInOnceFilled) {
  constexpr double kRate = 44100.0;
  constexpr float kLevel = 0.5f;
  const std::vector<float> x(kFrames, kLevel);
  const double msFrames = kRate / 1000.0;
  for (const double speed : {1.0, 2.0, 0.5}) {
    vxnode::StreamSample stream;
    ASSERT_TRUE(samplertest::openStream(stream, x, 0));
    vxnode::StreamReader reader;
    reader.ensureAlloc(0);
    // What the layer sets for its lanes' readers at this rate.
    reader.marginFrames = static_cast<int>(std::lround(msFrames));
    reader.fadeInStep = 1.0f / static_cast<float>(5.0 * msFrames);
    reader.arm(&stream, kArmAt, kFrames);
    reader.prefetch(&stream, nullptr, 1); // publishes [40000, 49152)
    const auto stalls = vxnode::gDiskStreamStalls.load();

    double pos = kArmAt + 1000.0;
    float l = 0.0f, r = 0.0f, last = kLevel;
    auto step = [&] {
      reader.read(pos, false, l, r, true);
      const float jump = std::fabs(l - last);
      last = l;
      pos += speed;
      return jump;
    };
    // Played into the ring's end: from the first faded read to silence.
    int reads = 0;
    float worst = 0.0f;
    while (reads == 0 && pos < 49152.0) {
      const float jump = step();
      if (l < kLevel - 1e-6f) {
        reads = 1;
        worst = jump;
      }
    }
    ASSERT_GT(reads, 0) << speed;
    while (l > 0.0f && reads < 1000) {
      worst = std::max(worst, step());
      ++reads;
    }
    const double outMs = reads * speed / msFrames;
    EXPECT_NEAR(outMs, 1.0, 0.05) << "fade-out in ms of source frames at speed " << speed;
    EXPECT_LE(worst, kLevel * static_cast<float>(speed / msFrames) * 1.01f) << speed;
    EXPECT_EQ(vxnode::gDiskStreamStalls.load(), stalls + 1) << "one stall per run dry, at speed " << speed;

    // The worker fills the rest; the lane comes back.
    reader.prefetch(&stream, nullptr, 0);
    reads = 0;
    worst = 0.0f;
    while (l < kLevel - 1e-6f && reads < 1000) {
      worst = std::max(worst, step());
      ++reads;
    }
    EXPECT_NEAR(reads / msFrames, 5.0, 0.05) << "fade-in in ms of output at speed " << speed;
    EXPECT_LE(worst, kLevel / static_cast<float>(5.0 * msFrames) * 1.01f) << speed;
    EXPECT_NEAR(l, kLevel, 1e-6f) << speed;
  }
}

} // namespace

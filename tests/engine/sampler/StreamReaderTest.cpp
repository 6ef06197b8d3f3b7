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

// The levels 0..5 a zone holding `x` makes of it.
std::vector<std::vector<float>> levelsOf(const std::vector<float>& x) {
  std::vector<std::vector<float>> levels{x};
  for (int k = 1; k < vxnode::StreamReader::kLevels; ++k) {
    std::vector<float> half;
    vxnode::halveForLevel(levels.back(), half);
    levels.push_back(std::move(half));
  }
  return levels;
}

// Frame `position` of level `level` as the zone reads it, with the four-point cubic.
float expectedOn(const std::vector<std::vector<float>>& levels, int level, double position) {
  const std::vector<float>& v = levels[static_cast<std::size_t>(level)];
  const double at = std::ldexp(position, -level);
  const auto i = static_cast<std::size_t>(std::floor(at));
  const float t = static_cast<float>(at - std::floor(at));
  const float s0 = v[i - 1], s1 = v[i], s2 = v[i + 1], s3 = v[i + 2];
  return s1 + t * (0.5f * (s2 - s0) + t * (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3 + t * (1.5f * (s1 - s2) + 0.5f * (s3 - s0))));
}

// The same for a zone holding the whole of x.
float expected(const std::vector<float>& x, int level, double position) { return expectedOn(levelsOf(x), level, position); }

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

// A lane sweeping a level forward or backward reads, at every step, the
// zone's level of the frames it plays: through every build, slide and
// rebuild of the level caches. Re-armed on another file, once its buffers
// were released and taken again, or once the worker has caught up with a
// pass that ran past the filled frames, it reads the frames now there,
// never what the caches held before.
TEST(StreamReader, LevelReadsAlongAPassAndAfterARestartAreTheZonesLevel) {
  const auto a = signal();
  std::vector<float> b(kFrames);
  for (int i = 0; i < kFrames; ++i) b[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.021f * static_cast<float>(i) + 1.0f);
  vxnode::StreamSample streamA, streamB;
  ASSERT_TRUE(samplertest::openStream(streamA, a, 0));
  ASSERT_TRUE(samplertest::openStream(streamB, b, 0));
  vxnode::StreamReader reader;
  reader.ensureAlloc(0);

  const auto levelsA = levelsOf(a), levelsB = levelsOf(b);
  struct Pass {
    vxnode::StreamSample* stream;
    const std::vector<std::vector<float>>* levels;
    std::int64_t arm;
    int direction;
    double from, step;
    bool releaseFirst;
    // Chunks filled before a first, unchecked pass (0: all before the checked one).
    int firstBudget;
    const char* what;
  };
  const Pass passes[] = {
      {&streamA, &levelsA, 45000, 1, 50000.0, 0.7, false, 0, "forward"},
      {&streamA, &levelsA, 60000, -1, 58000.0, -0.7, false, 0, "backward"},
      {&streamB, &levelsB, 45000, 1, 55901.0, 0.7, false, 0, "re-armed on another file where the last pass ended"},
      {&streamA, &levelsA, 45000, 1, 50000.0, 0.7, true, 0, "after the buffers were released"},
      // The first pass runs past the 57,344 frames filled.
      {&streamA, &levelsA, 45000, 1, 56000.0, 0.7, false, 1, "on from a pass past the filled frames, once filled"},
  };
  constexpr int kReads = 3000;
  for (const Pass& p : passes) {
    if (p.releaseFirst) {
      reader.release();
      reader.ensureAlloc(0);
    }
    for (int level = 1; level < vxnode::StreamReader::kLevels; ++level) {
      reader.arm(p.stream, p.arm, kFrames, p.direction);
      double pos = p.from;
      float l = 0.0f, r = 0.0f;
      // A pass short of frames reads them as the lane's other reads do, so
      // its underrun leaves the lane's own fade untouched.
      const bool own = p.firstBudget == 0;
      if (!own) {
        reader.prefetch(p.stream, nullptr, p.firstBudget);
        for (int k = 0; k < kReads; ++k, pos += p.step) reader.read(pos, false, l, r, own, level);
      }
      reader.prefetch(p.stream, nullptr, 0);
      float worst = 0.0f;
      for (int k = 0; k < kReads; ++k, pos += p.step) {
        reader.read(pos, false, l, r, own, level);
        worst = std::max(worst, std::fabs(l - expectedOn(*p.levels, level, pos)));
      }
      EXPECT_LT(worst, 1e-6f) << p.what << ", level " << level;
    }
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

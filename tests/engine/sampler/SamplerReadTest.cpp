// The lanes' run reader against the one-frame reader: a run of reads gives
// the very frames that reading one position at a time gives.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sampler/SamplerRead.h"

namespace {

using namespace vxnode::sampread;

// Equality is exact, with no tolerance, so a faster run reader must still do arithmetic that gives
// the same floats as the single reader.
TEST(SamplerRead, AHermiteRunGivesTheFramesOfSingleReads) {
  constexpr int kFrames = 4000;
  std::vector<float> left(kFrames), right(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // A slow and a quick sine together make neighbouring frames differ clearly, so a wrong index
    // or fraction shows. The right channel has other frequencies, so swapped sides show as well.
    left[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.031 * i) + 0.2 * std::sin(1.7 * i));
    right[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(0.047 * i) - 0.3 * std::sin(2.3 * i));
  }
  struct Case {
    const char* name;
    double step;
    int level;
    // Positions stay in level-0 frames at any level: 813.9 at level 2 is frame 203.475 of that
    // level's array.
    double start; // level-0 frames
    int count;
  };
  // Steps up to the mip levels' hysteresis and past it, backward runs, short
  // runs, and runs that end a few frames before the array's end.
  const Case cases[] = {{"unity", 1.0, 0, 10.25, 64},
                        {"slow", 0.37, 0, 100.5, 64},
                        {"fast", 1.5899, 0, 7.0, 64},
                        {"eight frames over thirteen", 1.714, 0, 20.1, 64},
                        {"eight frames over fourteen", 1.72, 0, 20.1, 64},
                        {"past the hysteresis", 1.9, 0, 3.3, 61},
                        {"backward", -1.23, 0, 3900.7, 64},
                        {"level 2", 1.41, 2, 813.9, 64},
                        {"level 1 backward", -0.93, 1, 3001.1, 37},
                        {"one frame", 1.0, 0, 1.5, 1},
                        {"seven frames", 1.2, 0, 55.5, 7},
                        {"to the end", 1.0, 0, kFrames - 3.0 - 63.0, 64},
                        {"to the end, level 1", 0.75, 1, 2.0 * (kFrames / 2 - 3) - 0.75 * 63.0, 64}};
  // The two runs to the end stop three frames short of the level's length: 3,934 + 63 = 3,997 of
  // 4,000, and 3,946.75 + 47.25 = 3,994, which is 1,997 of 2,000 at level 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same array serves for every level, only its length is cut: level 2 reads the first 1,000
    // frames.
    const int n = kFrames >> c.level;
    for (const bool stereo : {false, true}) {
      // Neither signal can reach -9, so a cell still holding it was not written.
      std::vector<float> runL(64, -9.0f), runR(64, -9.0f);
      readHermiteRun(left.data(), stereo ? right.data() : nullptr, n, c.level, c.start, c.step, c.count, runL.data(),
                     runR.data());
      for (int i = 0; i < c.count; ++i) {
        float l = 0.0f, r = 0.0f;
        // Each position is worked out from the start, not summed up step by step, so rounding does
        // not build up along the run.
        readHermite(left.data(), n, stereo ? right.data() : nullptr, c.level, c.start + c.step * i, l, r);
        ASSERT_EQ(runL[static_cast<std::size_t>(i)], l) << "frame " << i << (stereo ? " stereo" : " mono");
        ASSERT_EQ(runR[static_cast<std::size_t>(i)], r) << "frame " << i << (stereo ? " stereo" : " mono");
      }
      // Bites on the cases shorter than 64 frames, such as the run of 37, which must leave 27
      // cells untouched.
      for (int i = c.count; i < 64; ++i) EXPECT_EQ(runL[static_cast<std::size_t>(i)], -9.0f) << "beyond the run";
    }
  }
}

// Reads at positions a release tail stepped one by one: the frames of single
// reads wherever the positions lie, the array's edges and gaps in the steps included.
TEST(SamplerRead, ReadsAtGivenPositionsGiveTheFramesOfSingleReads) {
  constexpr int kFrames = 3000;
  std::vector<float> left(kFrames), right(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    left[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.029 * i) - 0.25 * std::sin(1.9 * i));
    right[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(0.043 * i) + 0.3 * std::sin(2.1 * i));
  }
  struct Case {
    const char* name;
    double start, step; // level-0 frames
    int level, count;
  };
  // Some cases leave the array on purpose: one starts at -2.2, one runs on to 3,014.7 of 3,000
  // frames, and the last reaches 3,000.6, which is 750.15 in a level of 750 frames. Reads there
  // must match the single reader's handling of the edges.
  const Case cases[] = {{"forward", 17.3, 1.0007, 0, 64},
                        {"slow", 500.25, 0.31, 0, 61},
                        {"past the window", 40.5, 1.75, 0, 64},
                        {"backward", 2900.6, -1.13, 0, 64},
                        {"over the first frames", -2.2, 0.6, 0, 24},
                        {"from the first frame", 0.4, 0.5, 0, 16},
                        {"over the last frames", kFrames - 20.4, 0.9, 0, 40},
                        {"level 1", 1201.7, 1.37, 1, 64},
                        {"level 2 to its end", 4.0 * (kFrames / 4) - 30.2, 1.1, 2, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = kFrames >> c.level;
    std::vector<double> at(static_cast<std::size_t>(c.count));
    // Here the positions are a running sum, rounding included, unlike the run test's start plus
    // step times i. Both readers get these same stored values, so any difference lies in the
    // reading.
    double p = c.start;
    for (double& a : at) {
      a = p;
      p += c.step;
    }
    for (const bool stereo : {false, true}) {
      std::vector<float> outL(64, -9.0f), outR(64, -9.0f);
      // A null right channel means mono; the right output is still compared with what the single
      // reader gives for it.
      readHermiteAt(left.data(), n, stereo ? right.data() : nullptr, c.level, at.data(), c.count, outL.data(),
                    outR.data());
      for (int i = 0; i < c.count; ++i) {
        float l = 0.0f, r = 0.0f;
        readHermite(left.data(), n, stereo ? right.data() : nullptr, c.level, at[static_cast<std::size_t>(i)], l, r);
        ASSERT_EQ(outL[static_cast<std::size_t>(i)], l) << "frame " << i << (stereo ? " stereo" : " mono");
        ASSERT_EQ(outR[static_cast<std::size_t>(i)], r) << "frame " << i << (stereo ? " stereo" : " mono");
      }
      // The shorter cases, of 61, 40, 29, 24 and 16 reads, are the ones that leave cells to check
      // here.
      for (int i = c.count; i < 64; ++i) EXPECT_EQ(outL[static_cast<std::size_t>(i)], -9.0f) << "beyond the reads";
    }
  }
}

} // namespace

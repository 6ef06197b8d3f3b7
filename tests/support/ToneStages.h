#pragma once
// A render heard in equal stages, each with the one pitch it should sound:
// the middle half of every stage (from a third in) must be audible and at its
// frequency within 0.4 %.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/Measure.h"

namespace testsupport {

struct ToneStage {
  const char* what;
  double hz;
};

inline void expectToneStages(const std::vector<float>& x, double sampleRate, std::int64_t stageFrames,
                             std::initializer_list<ToneStage> stages, double hiHz = 2000.0) {
  const auto window = static_cast<std::size_t>(stageFrames / 2);
  std::int64_t start = 0;
  for (const ToneStage& s : stages) {
    SCOPED_TRACE(s.what);
    const auto from = static_cast<std::size_t>(start + stageFrames / 3);
    start += stageFrames;
    ASSERT_GT(rms(x, from, from + window), 0.01) << "it sounds";
    EXPECT_NEAR(dominantFrequency(x, sampleRate, 100.0, hiHz, from, window), s.hz, 0.004 * s.hz);
  }
}

} // namespace testsupport

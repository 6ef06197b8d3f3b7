// WAV files of sample ranges: the rates a file may carry.
#include "io/WavWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WavWriter, RatesFromAThousandHertzAreWritten) {
  const std::vector<float> left(100, 0.25f), right;
  const struct {
    int rate;
    bool written;
  } kCases[] = {{999, false}, {1000, true}, {48000, true}, {0, false}, {-48000, false}};
  for (const auto& c : kCases)
    EXPECT_EQ(vxwav::wavRangeBytes(left, right, 0, 100, c.rate, 16, false).empty(), !c.written) << c.rate;
}

} // namespace

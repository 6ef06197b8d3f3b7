// The channel layouts a plug-in declares ("in-out" items between spaces):
// every well-formed item is kept in order, a malformed one is skipped whole.
#include "framework/plugin/IPlugProcessor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<int, int>>;

Pairs Parse(const char* text) {
  iplug::Config config;
  config.channelIOStr = text;
  const iplug::IPlugProcessor processor(config);
  Pairs out;
  for (const iplug::IOConfig& c : processor.GetIOConfigs()) out.emplace_back(c.nIn, c.nOut);
  return out;
}

TEST(ChannelIO, WellFormedItemsAreKeptInOrderAndMalformedOnesSkipped) {
  const struct {
    const char* text;
    Pairs configs;
  } kCases[] = {
      {"0-2", {{0, 2}}},
      {"2-2 0-2 1-1", {{2, 2}, {0, 2}, {1, 1}}},
      {"  1-2   4-4  ", {{1, 2}, {4, 4}}},
      {"65-2 x-1 2- -2 1-2-3 2-64", {{2, 64}}},
      {"0-2 1-2-3 3-4 9-9", {{0, 2}, {3, 4}, {9, 9}}},
      {"", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Parse(c.text), c.configs) << c.text;
  EXPECT_TRUE(Parse(nullptr).empty());
}

} // namespace

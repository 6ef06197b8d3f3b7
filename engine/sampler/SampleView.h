#pragma once
// A flat, non-owning, read-only view of one sample and its pre-filtered
// levels, for the audio thread. Level k holds the source low-pass filtered and
// decimated by 2^levelId[k]. The view is valid while the data it points at
// lives; copying it copies pointers only.
#include <cstdint>

namespace vxnode {

struct SampleBlock;

struct SampleView {
  static constexpr int kMaxLevels = 6;
  static constexpr double kDefaultRate = 44100.0;
  static constexpr std::int32_t kDefaultRootKey = 60;

  const float* levelLeft[kMaxLevels] = {};   // left (or mono) samples of each level
  const float* levelRight[kMaxLevels] = {};  // right samples; null for mono or absent levels
  std::int32_t levelFrames[kMaxLevels] = {}; // samples in each level, 0 when absent
  std::int32_t levelCount = 0;               // levels present, at most kMaxLevels
  std::int32_t levelId[kMaxLevels] = {0, 1, 2, 3, 4, 5}; // octaves below full resolution
  std::int32_t frames = 0;                   // samples at full resolution
  double rate = kDefaultRate;                // Hz at which the source plays at its root key
  std::int32_t rootKey = kDefaultRootKey;

  // Defined beside SampleBlock (engine/sampler), which owns the data viewed.
  static SampleView fromBlock(const SampleBlock& block);
};

// A stack of loaded samples handed to a grain source: up to 16 views and the
// number in use.
struct SampleStack {
  static constexpr int kMaxViews = 16;
  SampleView views[kMaxViews];
  std::int32_t count = 0;
};

} // namespace vxnode

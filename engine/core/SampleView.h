#pragma once
// A flat, non-owning, read-only record of one sample and its pre-filtered
// levels, for the audio thread. Level k of a view built from a sample block is
// the source low-pass filtered and decimated by 2^levelOctave[k]. The record is
// valid while the data it points at lives; copying it copies pointers only.
#include <cstdint>

namespace vxnode {

struct SampleView {
  static constexpr int kMaxLevels = 6;
  static constexpr double kDefaultRate = 44100.0;
  static constexpr std::int32_t kDefaultRootKey = 60;

  const float* levelData[kMaxLevels] = {};      // left (or mono) samples of each level
  const float* levelDataRight[kMaxLevels] = {}; // right samples; null for mono
  std::int32_t levelLength[kMaxLevels] = {};    // samples of the whole level
  std::int32_t levelCount = 0;                  // levels present, at most kMaxLevels
  std::int32_t levelOctave[kMaxLevels] = {0, 1, 2, 3, 4, 5}; // octaves below full resolution
  std::int32_t sourceLength = 0;                // samples at full resolution
  double sourceRate = kDefaultRate;             // Hz at which the source plays at its root key
  std::int32_t rootKey = kDefaultRootKey;
};

// A stack of loaded samples handed to a grain source: 16 records and the
// number in use.
struct SampleStack {
  static constexpr int kMaxViews = 16;
  SampleView views[kMaxViews];
  std::int32_t count = 0;
};

} // namespace vxnode

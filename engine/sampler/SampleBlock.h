#pragma once
// An oscillator's sample: its channels, rate and root note, and the
// downsampled copies (mip levels) the voice reads when it plays the sample
// far above its root. A block is built off the audio thread and never changes
// once views of it are published; the audio thread reads it through
// SampleView records only.
#include <array>
#include <vector>

#include "engine/core/SampleView.h"

namespace vxnode {

// One half-rate level of `x` (floor(n / 2) frames): the half-band low pass
// read around every even frame, the ends repeating the first and last frame.
// The sampler's zones and the oscillators' samples share it.
void halveForLevel(const std::vector<float>& x, std::vector<float>& out);

// The same filter on frames a caller holds, without allocating: out[j] for
// j in [0, count) is read around x[2j], and odd[m] must be x[2m + 1] for m in
// [-kHalveOddReach, count + kHalveOddReach - 2]. Bit for bit what
// halveForLevel gives for frames away from a block's ends.
inline constexpr int kHalveOddReach = 21;
// Frames the filter reads on either side of its centre.
inline constexpr int kHalveReach = 2 * kHalveOddReach - 1;
void halveRun(const float* x, const float* odd, int count, float* out);

struct SampleBlock {
  static constexpr double kDefaultRate = 44100.0;
  static constexpr int kDefaultRoot = 60;
  // A level is made while the one above it holds at least this many samples.
  static constexpr int kMinLevelSource = 64;

  std::vector<float> left;
  std::vector<float> right; // empty for mono
  bool stereo = false;
  double rate = kDefaultRate;
  int rootNote = kDefaultRoot;
  // Levels 1.. (level 0 is the channels themselves), each half the one before.
  std::array<std::vector<float>, SampleView::kMaxLevels - 1> mipLeft{}, mipRight{};
  int levels = 1;

  // Low-passes and halves the channels level by level.
  void buildMipmap();
  // A read-only view of the block for the audio thread.
  SampleView view() const;
  bool empty() const { return left.empty(); }
};

} // namespace vxnode

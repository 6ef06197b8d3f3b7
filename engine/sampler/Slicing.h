#pragma once
// Cutting a mono signal into slices: at transients, into equal pieces, into
// pieces of a fixed length, into a random number of pieces, or at given cut
// frames snapped to nearby transients. Pure functions of their arguments;
// the instrument's slicing job runs them on a loader thread.
#include <cstdint>
#include <utility>
#include <vector>

namespace vxnode {

// What the next slicing job does; the sampler page and live chop fill it.
struct ChopPlan {
  static constexpr std::int32_t kTransients = 0, kFixedLength = 1, kRandomPieces = 2, kGivenCuts = 3;
  std::int32_t kind = kTransients;
  double lenSec = 0.0;          // fixed length: piece length (<= 0 falls back to transients)
  std::int32_t count = 0;       // random pieces: how many (< 2 falls back to transients)
  std::uint32_t seed = 0;       // random pieces: 0 takes one from the clock
  std::vector<std::int32_t> cuts;  // given cuts, in source frames
  std::int32_t srcFrames = 0;   // the source length the cuts were taken on
  bool snap = true;             // given cuts move to a transient within 40 ms
};

// A slice: start inclusive, end exclusive.
using SliceRange = std::pair<std::int32_t, std::int32_t>;

// Every mode but transients makes at most this many slices.
inline constexpr int kMaxPlannedSlices = 128;

// The slices of signal x (n frames at rate R) for a plan. A sensitivity below
// -0.5 asks for round(-sensitivity) equal pieces (2..128) unless the plan
// chooses another mode. clockSeed replaces a zero seed of random pieces.
std::vector<SliceRange> planSlices(const float* x, int n, double R, float sensitivity, float gapMs,
                                   const ChopPlan& plan, std::uint32_t clockSeed);

} // namespace vxnode

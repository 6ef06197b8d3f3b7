#pragma once
// Per-voice LFO of a voice core: eight single-lane LFO nodes, one per lane.
#include "engine/mod/GlobalMod.h"
#include "engine/simd/Vec8.h"

namespace vxnode {

class LfoPoly {
public:
  static constexpr int kLanes = 8;
  Lfo lanes[kLanes];
};

} // namespace vxnode

#pragma once
// Multi-point form of a voice envelope: one point list per lane of a voice core.
#include <cstdint>
#include <vector>

#include "engine/mod/GlobalMod.h"

namespace vxnode {

class MultiPointEnvPoly {
public:
  static constexpr int kLanes = 8;

  void prepare(double rate) {
    sampleRate = rate;
    for (MultiPointEnv& e : lanes) {
      e.state = MultiPointEnv::kIdle;
      e.level = 0.0f;
      e.finished = 0;
    }
  }
  void resetLane(int lane) { lanes[lane].reset(); }
  // A lane has finished when its state, the finished flag (4) masked off, is 0.
  bool laneDone(int lane) const { return (lanes[lane].state & ~std::uint8_t{4}) == 0; }

  double sampleRate = 44100.0;
  MultiPointEnv lanes[kLanes];
};

} // namespace vxnode

#pragma once
// The sampler layer as the engine drives it. It holds no zones until the
// sampler engine loads an instrument, so it never sounds.
#include <cstdint>

namespace vxnode {

class PolySamplerLayer {
public:
  int zoneCount() const { return 0; }
  bool anyLaneAlive() const { return false; }
  void reset() {}
  void noteOff(int note, int channel, float releaseVelocity) {
    (void)note;
    (void)channel;
    (void)releaseVelocity;
  }
  // Adds n frames into the two buses.
  void render(float* left, float* right, int n) {
    (void)left;
    (void)right;
    (void)n;
  }
};

} // namespace vxnode

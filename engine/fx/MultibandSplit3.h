#pragma once
// Splits a stereo signal into low, mid and high bands with two fourth-order
// Linkwitz-Riley crossovers; the low band passes an all-pass at the upper
// crossover so the three bands sum to an all-pass of the input. Crossover
// moves glide geometrically so automation does not zipper.
#include <array>

#include "engine/core/Biquad.h"

namespace vxnode {

class MultibandSplit3 {
public:
  double sampleRate = 44100.0;
  float xoverLoHz = 200.0f;
  float xoverHiHz = 2000.0f;
  bool snapNext = true;
  std::array<Biquad, 18> sections{};

  void prepare(double rate);
  // Clears every section's state and takes the next crossovers at once.
  void clearStates();
  void setCrossovers(float lowHz, float highHz, int n);
  void update();
  void split(const float* left, const float* right, int n, float* lowL, float* lowR, float* midL, float* midR,
             float* highL, float* highR);
};

} // namespace vxnode

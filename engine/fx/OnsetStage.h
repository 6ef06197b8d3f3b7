#pragma once
// Holds back a time-based effect at the start of a phrase: for a set time
// after the phrase's first note the effect receives silence, then its input
// fades in over a set attack along a chosen curve, while the dry signal
// stays whole (the chain adds the withheld part back after the slot).
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/FxParams.h"

namespace vxnode {

class OnsetStage {
public:
  static constexpr int kSlots = 19;

  std::array<int, kSlots> smoothPos{};
  std::array<int, kSlots> smoothLen{};
  std::array<float, kSlots> smoothFrom{};
  std::array<float, kSlots> smoothTo{};
  std::array<float, kSlots> gain{};

  OnsetStage() { reset(); }
  // Sizes the buffers for blocks of up to maxBlock samples.
  void prepare(int maxBlock);
  // Every slot fully open, no fall running.
  void reset();
  // Applies slot s's onset gain to the block in place; true when the dry
  // part must be added back after the slot (post).
  bool pre(int s, const FxParams& fx, double sampleRate, std::int64_t sampleClock, std::int64_t anchor, float* left,
           float* right, int n);
  // Adds back what pre withheld: x += (1 - gain) * dry.
  void post(float* left, float* right, int n) const;

private:
  std::vector<float> dryL_, dryR_, gainBuf_;
};

} // namespace vxnode

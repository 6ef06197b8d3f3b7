#pragma once
// The transient shaper: per channel a fast and a slow envelope; their
// difference in dB measures the note front (fast above slow) or the body
// (slow above fast), scaled by the attack and sustain amounts and applied as
// a smoothed gain, with a parallel mix and an output gain on the shaped part.
#include <array>

#include "engine/core/FxParams.h"
#include "engine/fx/FxSlotContext.h"

namespace vxnode {

class TransientShaper {
public:
  double sampleRate = 44100.0;
  float attackAmt = 0.0f, sustainAmt = 0.0f, mix = 0.0f, outputDb = 0.0f;
  float speed = 0.3f;
  float attackAmtTarget = 0.0f, sustainAmtTarget = 0.0f, mixTarget = 0.0f, outputDbTarget = 0.0f;
  bool linked = true;
  std::array<float, 4> envCoef{};
  float gainSmoothCoef = 0.0f;
  // Fast left, slow left, fast right, slow right.
  std::array<float, 4> env{};
  std::array<float, 2> gainSm{1.0f, 1.0f};
  bool seedPending = true;
  // The slot skipped the shaper in its previous block.
  bool slotIdle = true;

  void prepare(double rate);
  // A chain reset: the next active block wakes the effect afresh.
  void reset() {
    slotIdle = true;
    mix = 0.0f;
  }
  void recalc_();
  void processBlock(float* left, float* right, int n);
  void processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
};

} // namespace vxnode

#pragma once
// The auto-wah: the input level sweeps the cutoff of a stereo
// state-variable filter upward or downward over a span of octaves above a
// base frequency, optionally snapped to number-set ratios, with a
// click-free change of filter type and a dry/wet mix.
#include "engine/filters/MonoFilters.h"
#include "engine/core/FxParams.h"
#include "engine/fx/FxSlotContext.h"

namespace vxnode {

class AutoWah {
public:
  float typeFade = 1.0f;
  int typePending = -1;
  int prevType = 1;
  float typeProgress = 1.0f;
  double sampleRate = 44100.0;
  SvfZdf filterL, filterR;
  float mixNow = 0.0f, mix = 0.0f;
  float sensNow = 0.5f, sens = 0.5f, resNow = 0.5f, res = 0.5f;
  float freqNow = 300.0f, freq = 300.0f;
  float attackMs = 5.0f, releaseMs = 120.0f;
  float attackCoef = 0.0f, releaseCoef = 0.0f, cutoffCoef = 0.02f;
  float envelope = 0.0f;
  float cutoffNow = 500.0f;
  int type = 1;
  int sacred = 0;
  bool up = true;
  bool needsInit = true;
  // The slot was idle in its previous block.
  bool slotIdle = true;

  void prepare(double rate);
  // A chain reset: the next active block wakes the effect, resting its cutoff.
  void reset() {
    slotIdle = true;
    mixNow = 0.0f;
    cutoffNow = restCutoff_();
  }
  void processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
  void processBlock(float* left, float* right, int n);
  float restCutoff_() const;
  // The target cutoff for an envelope value (before smoothing).
  float sweepTarget(float env) const;

private:
  void setCoefs_(float cutoff, float q);
  void wake_();
  float lastCutoff_ = -1.0f, lastQ_ = -1.0f;
};

} // namespace vxnode

#pragma once
// The noise gate: stereo-linked, with threshold, range, attack, hold and
// release, a peak or RMS detector, an optional first-order high-pass in the
// detector's side chain, hysteresis, a dry/wet mix and a gain-reduction meter.
#include "engine/core/FxParams.h"
#include "engine/fx/FxSlotContext.h"

namespace vxnode {

class Gate {
public:
  double sampleRate = 44100.0;
  float mixNow = 0.0f, mixTarget = 0.0f;
  float threshDb = -40.0f, threshDbTarget = -40.0f;
  float rangeDb = 60.0f, rangeDbTarget = 60.0f;
  float attackMs = 0.5f, holdMs = 50.0f, releaseMs = 120.0f, scHpHz = 0.0f;
  bool rms = false;
  float attackCoef = 1.0f, releaseCoef = 1.0f, detAttackCoef = 1.0f, detReleaseCoef = 1.0f, rmsCoef = 1.0f;
  float scCoef = 0.0f;
  int holdLen = 0, holdCount = 0;
  float env = 0.0f;
  float gain = 1.0f;
  float rmsState = 0.0f;
  float scL = 0.0f, scR = 0.0f;
  float grDb = 0.0f;
  bool asleep = true;
  bool snap = false;
  bool wasOpen = false;
  bool scActive = false;
  // The slot skipped the gate in its previous block.
  bool slotIdle = true;
  // Count of coefficient recomputations (a settings change costs one each).
  int recalcCount = 0;

  void prepare(double rate);
  // A chain reset: the next active block wakes the effect afresh.
  void reset() {
    slotIdle = true;
    mixNow = 0.0f;
  }
  void recalc_();
  void processBlock(float* left, float* right, int n);
  // The chain's gate slot.
  void processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);

private:
  void restart_();
};

} // namespace vxnode

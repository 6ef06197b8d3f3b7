#pragma once
// The chain's distortion slot: maps the parameter block onto its three
// distortion instances, chooses the oversampling, runs one instance on the
// whole signal or three on the bands of a crossover, switches between the
// two with a fade through the dry signal, sleeps while its mix is off and
// restarts cleanly, and publishes band meters.
#include <array>
#include <vector>

#include "engine/fx/Distortion.h"
#include "engine/core/FxParams.h"
#include "engine/core/ZeroPages.h"
#include "engine/fx/FxSlotContext.h"
#include "engine/fx/MultibandSplit3.h"

namespace vxnode {

class DistortionSlot {
public:
  Distortion distMain, distMid, distHigh;
  MultibandSplit3 distSplit;
  int modeCurrent = -1;
  int modePending = -1;
  int modeActive = 0;
  int xfadeRemaining = 0;
  int xfadeOutLen = 96, xfadeInLen = 384;
  int autoOsSingle = 0, autoOsBands = 0;
  bool needsReset = true;
  bool latencyOn = false;
  bool snap = false;
  bool bandSnap = false;
  std::array<float, 2> sumPrev{};
  std::array<float, 3> bandMeterDb{};

  void prepare(double rate);
  // Makes the large memories resident ahead of the first block that runs
  // the effect (off the audio thread, safe while it runs).
  void populate();
  void reset();
  void process(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
  // The oversampling delay of the dry path in whole samples (the latency the
  // chain reports while the slot runs).
  int latency() const;

private:
  void processCore_(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n);
  void setupBand_(Distortion& d, const FxParams& fx, int os, float drive, float mix, int type);
  void runInstance_(Distortion& d, float* left, float* right, int n);

  int effCurve_ = 0;
  float effTone_ = 20000.0f, effBias_ = 0.0f;
  vxmem::SilentFloats xfDryL_, xfDryR_;
  std::array<vxmem::SilentFloats, 6> band_;
};

} // namespace vxnode

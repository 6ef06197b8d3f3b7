// The effect chain's reset and sleep: forced and untouched resets, one
// slot's state, and the idle bookkeeping of a chain that sleeps.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/FxChainInternal.h"

namespace vxnode {

using namespace fxchainimpl;

void FxChain::clearMasterStage_() {
  stageFirst_ = {};
  stageSecond_ = {};
}

void FxChain::reset(bool force) {
  if (!force && !dirty_) {
    resetUntouchedTimeState_();
    return;
  }
  dirty_ = false;
  dist.reset();
  eqSlot.reset();
  compSlot.reset();
  onset.reset();
  chorus.reset();
  delay.reset();
  reverb.reset();
  flanger.reset();
  phaser.reset();
  crush.reset();
  ring.reset();
  granular.reset();
  limiter.reset();
  stereo.reset();
  stereoIdle_ = true;
  transient.reset();
  wah.reset();
  gate.reset();
  tremolo.reset();
  rotary.reset();
  filterFx.reset();
  clearMasterStage_();
  binaural_.clearStates();
  binaural_.needsReset = 1;
  clearDcState();
  resyncMask_ = 0;
  idleSamples_ = 0;
  wokeFromIdle_ = false;
  clean_ = true;
}

void FxChain::resetSlotState(int id) {
  switch (id) {
  case kSlotEq:
    eqSlot.eq.clearHistory();
    eqSlot.reset();
    break;
  case kSlotDist:
    dist.reset();
    break;
  case kSlotComp:
    compSlot.reset();
    break;
  case kSlotChorus:
    chorus.reset();
    break;
  case kSlotDelay:
    delay.reset();
    break;
  case kSlotReverb:
    reverb.reset();
    break;
  case kSlotFlanger:
    flanger.reset();
    break;
  case kSlotPhaser:
    phaser.reset();
    break;
  case kSlotTremolo:
    tremolo.reset();
    break;
  case kSlotCrush:
    crush.reset();
    break;
  case kSlotRing:
    ring.reset();
    break;
  case kSlotGran:
    restartGranular_();
    break;
  case kSlotLimiter:
    limiter.reset();
    limiter.delayReq = std::min(limiter.lookaheadTarget, limiter.delayLen - 1);
    break;
  case kSlotStereo:
    stereo.reset();
    stereoIdle_ = true;
    break;
  case kSlotTransient:
    transient.reset();
    break;
  case kSlotWah:
    wah.reset();
    break;
  case kSlotGate:
    gate.reset();
    break;
  case kSlotFilter:
    filterFx.reset();
    break;
  default:
    break;
  }
}

void FxChain::resetUntouchedTimeState_() {
  markChainIdle(0, nullptr);
  wokeFromIdle_ = false;
  idleSamples_ = 0;
  resyncMask_ = kResyncSlots;
  resetTimeClocks_();
  binaural_.clearStates();
  binaural_.needsReset = 1;
}

void FxChain::markChainIdle(int n, const FxParams* fx) {
  wokeFromIdle_ = true;
  clean_ = true;
  eqSlot.sleep();
  // Wet amounts in use drop to 0, so the contribution tests see silence.
  limiter.mix = 0.0f;
  limiter.resyncDelay = true;
  for (Compressor& c : compSlot.comp) c.mix = 0.0f;
  compSlot.mbMixSm = 0.0f;
  // The compressor restarts at its settings when the chain wakes: its reset
  // resynchronises the mix to its target instead of gliding up from 0.
  compSlot.resetPending = true;
  compSlot.wasIdle = false;
  compSlot.snapMbMix = true;
  compSlot.alignLen = compSlot.alignIdleLeft = 0;
  dist.distMain.mixSmoothed = 0.0f;
  dist.distMid.mixSmoothed = 0.0f;
  dist.distHigh.mixSmoothed = 0.0f;
  filterFx.mixNow = 0.0f;
  // A bitcrusher or transient shaper left in the chain runs on over the
  // silence below instead, so it wakes where a running chain has it: a fresh
  // crusher would step by its offset's rounding error, a fresh shaper would
  // seed its envelopes from the first hit and take it for no note front.
  const bool canRun = fx && n > 0 && !idleScratchL_.empty();
  const bool crushRuns = canRun && slotStaysInChain_(kSlotCrush);
  const bool transientRuns = canRun && slotStaysInChain_(kSlotTransient);
  if (!crushRuns) {
    crush.mixNow = 0.0f;
    crush.slotIdle = true;
  }
  if (!transientRuns) {
    transient.mix = 0.0f;
    transient.slotIdle = true;
  }
  wah.mixNow = 0.0f;
  gate.mixNow = 0.0f;
  dist.needsReset = true;
  wah.slotIdle = true;
  gate.slotIdle = true;
  filterFx.idle = true;
  stereoIdle_ = true;
  clearDcState();
  idleSamples_ += n;
  if (!idleBuffersCleared_) {
    eqSlot.clearDryRing();
    eqSlot.eq.clearHistory();
    idleBuffersCleared_ = true;
  }
  idleMasterStage(n);
  timeSkipped_ = ~0u;
  if (!fx || n <= 0) return;
  if (crushRuns || transientRuns) idleRunOnSilence_(n, *fx, crushRuns, transientRuns);
  // Clocks of the time-based effects advance by the skipped samples.
  idleTimeFx_(n, *fx);
}

bool FxChain::slotStaysInChain_(int s) const {
  return !slotOff_(s) || (slotGainsInit_ && slotGain_[static_cast<std::size_t>(s)] > 0.0f);
}

void FxChain::idleRunOnSilence_(int n, const FxParams& fx, bool crushRuns, bool transientRuns) {
  // The silence they run over is discarded; it is cleared before each piece
  // and each effect because the slots process in place.
  const bool kept = afterReset_;
  afterReset_ = true;
  const FxSlotContext ctx = slotContext();
  const int piece = static_cast<int>(std::min(idleScratchL_.size(), idleScratchR_.size()));
  auto silence = [this](int len) {
    std::fill_n(idleScratchL_.begin(), len, 0.0f);
    std::fill_n(idleScratchR_.begin(), len, 0.0f);
  };
  for (int done = 0; done < n; done += piece) {
    const int len = std::min(piece, n - done);
    if (crushRuns) {
      silence(len);
      crush.processSlot(fx, ctx, idleScratchL_.data(), idleScratchR_.data(), len);
    }
    if (transientRuns) {
      silence(len);
      transient.processSlot(fx, ctx, idleScratchL_.data(), idleScratchR_.data(), len);
    }
  }
  afterReset_ = kept;
}

void FxChain::idleMasterStage(int n) {
  if (settings.masterStageOn) binaural_.idleAdvance(n, settings.binauralAmount, settings.binauralAmount > kMaxBinauralHz || settings.binauralForce);
}

} // namespace vxnode

// Reset, sleep and the idle clocks: a chain that hears only silence sleeps,
// and the time-based effects' clocks advance by the skipped samples.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <initializer_list>

#include "engine/fx/FxChainShared.h"

namespace vxnode {

namespace {
using fxchain::kAudible;
using fxchain::kMaxBinauralHz;
// Slots whose time-based processor restarts its clock after an untouched reset.
constexpr std::uint32_t kResyncSlots = (1u << FxChain::kSlotChorus) | (1u << FxChain::kSlotDelay) |
                                       (1u << FxChain::kSlotReverb) | (1u << FxChain::kSlotFlanger) |
                                       (1u << FxChain::kSlotPhaser) | (1u << FxChain::kSlotRing);
} // namespace

// An unforced reset of a chain that has had no signal since the last full one takes the short
// path, which leaves the processors' buffers alone. Otherwise everything is cleared and dirty_
// drops until signal arrives again.
void FxChain::reset(bool force) {
  if (!force && !dirty_) {
    resetUntouchedTimeState_();
    return;
  }
  dirty_ = false;
  resetProcessors_();
  stereoIdle_ = true;
  clearMasterStage_();
  binaural_.clearStates();
  binaural_.needsReset = 1;
  dcState_ = {};
  // The processors were fully reset above, so no slot still has a clock restart pending.
  resyncMask_ = 0;
  idleSamples_ = 0;
  wokeFromIdle_ = false;
  clean_ = true;
}

void FxChain::resetUntouchedTimeState_() {
  // Marks the processors idle without advancing their clocks, since no parameters are passed. It
  // also sets wokeFromIdle_, so the flag must be cleared after this call, not before, or the next
  // block would count as a wake from sleep.
  markChainIdle(0, nullptr);
  wokeFromIdle_ = false;
  idleSamples_ = 0;
  resyncMask_ = kResyncSlots;
  proc_.chorus.idleClockReset();
  binaural_.clearStates();
  binaural_.needsReset = 1;
}

// Called for n samples that the chain skips. It leaves the processors marked idle with their wet
// amounts at zero, then moves the clocks on as if the samples had been processed. With a null fx
// or n of zero it stops after the idle marking.
void FxChain::markChainIdle(int n, const FxParams* fx) {
  wokeFromIdle_ = true;
  clean_ = true;
  // Wet amounts in use drop to 0, so the contribution tests see silence.
  proc_.limiter.mix = 0.0f;
  proc_.limiter.resyncDelay = true;
  for (Compressor& c : proc_.comp) c.mix = 0.0f;
  proc_.distMain.mixSmoothed = 0.0f;
  proc_.distMid.mixSmoothed = 0.0f;
  proc_.distHigh.mixSmoothed = 0.0f;
  proc_.filterFx.mixNow = 0.0f;
  for (FxProcessorState* p : std::initializer_list<FxProcessorState*>{
           &proc_.distMain, &proc_.distMid, &proc_.distHigh, &proc_.chorus, &proc_.delay, &proc_.reverb, &proc_.flanger, &proc_.phaser, &proc_.rotary, &proc_.crush, &proc_.ring,
           &proc_.granular, &proc_.transient, &proc_.wah, &proc_.tremolo, &proc_.gate, &proc_.filterFx})
    p->idle = true;
  stereoIdle_ = true;
  dcState_ = {};
  // Adds up over a sleep: two skipped blocks of 512 samples make 1024.
  idleSamples_ += n;
  // The EQ history is cleared once and the flag then saves repeating it on each further sleeping
  // block.
  if (!idleBuffersCleared_) {
    proc_.eq.clearHistory();
    idleBuffersCleared_ = true;
  }
  if (settings_.masterStageOn) binaural_.idleAdvance(n, settings_.binauralHz, settings_.binauralHz > kMaxBinauralHz || settings_.binauralForce);
  if (!fx || n <= 0) return;
  // A bypassed slot still counts while its gain is above zero, because it is fading out; the gains
  // mean nothing until they have been initialised.
  auto onOrFading = [this](int s) {
    return slotBypass_[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) == 0 ||
           (slotGainsInit_ && slotGain_[static_cast<std::size_t>(s)] > 0.0f);
  };
  // Clocks of the time-based effects advance by the skipped samples.
  if (onOrFading(kSlotReverb) && (fx->revMix >= kAudible || proc_.reverb.level >= kAudible)) {
    // The settings are refreshed before the tick because the slot's normal run is skipped while
    // asleep, and the clock should advance with the current values. Shimmer pitch is held to
    // -24..24.
    constexpr float kMaxShimmerPitch = 24.0f;
    proc_.reverb.shimmer = std::clamp(fx->revShimmer, 0.0f, 1.0f);
    proc_.reverb.shimmerPitch = std::clamp(fx->revShimmerPitch, -kMaxShimmerPitch, kMaxShimmerPitch);
    proc_.reverb.shimIdleTick(n);
  }
  // A held delay keeps its clock moving even when its mix and level are both inaudible.
  if (onOrFading(kSlotDelay) && (fx->delMix >= kAudible || proc_.delay.level >= kAudible || fx->delHold)) {
    constexpr int kMaxSacred = 4;
    constexpr float kMaxFeedback = 0.98f;
    proc_.delay.flutter = std::clamp(fx->delFlutter, 0.0f, 1.0f);
    proc_.delay.phiMod = std::clamp(fx->delPhiMod, 0.0f, 1.0f);
    proc_.delay.sacred = std::clamp(fx->delSacred, 0, kMaxSacred);
    proc_.delay.feedback = std::clamp(fx->delFeedback, -kMaxFeedback, kMaxFeedback);
    proc_.delay.idleClockTick(n);
  }
  // The reverb's modulation has a clock of its own, advanced here under the same condition as its
  // shimmer above.
  if (onOrFading(kSlotReverb) && (fx->revMix >= kAudible || proc_.reverb.level >= kAudible)) {
    constexpr float kMinModRate = 0.004f;
    constexpr float kMaxModRate = 8.0f;
    proc_.reverb.modRate = std::clamp(fx->revModRate, kMinModRate, kMaxModRate);
    proc_.reverb.modDepth = std::clamp(fx->revMod, 0.0f, 1.0f);
    proc_.reverb.modIdleTick(n);
  }
  // The chorus clock advances whatever the slot's switch or mix says, unlike the delay and reverb
  // clocks.
  proc_.chorus.idleClockTick(n);
}

} // namespace vxnode

// The seam between slot ids and processors: which processor a slot runs,
// when a slot changes the signal or still rings, and how a slot resets.
// A new or replaced processor is hooked in here.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/fx/FxChainShared.h"

namespace vxnode {

namespace {
using fxchain::kAudible;
// Below this share the limiter and stereo tool count as bypassed.
constexpr float kBypassShare = 1e-4f;
// The level scan aims at about this many samples per block.
constexpr int kLevelStrides = 8;
} // namespace

// Needs sampleRate_ and scratchFrames_ set beforehand; the filter also takes the scratch length.
void FxChain::prepareProcessors_() {
  proc_.distMain.prepare(sampleRate_);
  proc_.eq.prepare(sampleRate_);
  proc_.distMid.prepare(sampleRate_);
  proc_.distHigh.prepare(sampleRate_);
  // Analysis is switched off in the mid and high distortions, and below in the second and third
  // compressors, so only the first instance of each can supply it.
  proc_.distMid.analyse = false;
  proc_.distHigh.analyse = false;
  proc_.distSplit.prepare(sampleRate_);
  for (int i = 0; i < 3; ++i) proc_.comp[static_cast<std::size_t>(i)].prepare(sampleRate_);
  proc_.comp[1].analysisOn = false;
  proc_.comp[2].analysisOn = false;
  proc_.compSplit.prepare(sampleRate_);
  proc_.chorus.prepare(sampleRate_);
  proc_.delay.prepare(sampleRate_);
  proc_.reverb.prepare(sampleRate_);
  proc_.flanger.prepare(sampleRate_);
  proc_.phaser.prepare(sampleRate_);
  proc_.crush.prepare(sampleRate_);
  proc_.ring.prepare(sampleRate_);
  proc_.granular.prepare(sampleRate_);
  proc_.transient.prepare(sampleRate_);
  proc_.wah.prepare(sampleRate_);
  proc_.tremolo.prepare(sampleRate_);
  proc_.rotary.prepare(sampleRate_);
  proc_.gate.prepare(sampleRate_);
  proc_.filterFx.prepare(sampleRate_, scratchFrames_);
  proc_.limiter.prepare(sampleRate_);
  proc_.stereo.prepare(sampleRate_);
}

// Resets the processors only. The chain's own state, such as the master stage, the DC blocker and
// the idle counters, is handled by the caller.
void FxChain::resetProcessors_() {
  proc_.distMain.reset();
  proc_.distMid.reset();
  proc_.distHigh.reset();
  proc_.distSplit.reset();
  proc_.eq.reset();
  for (int i = 0; i < 3; ++i) proc_.comp[static_cast<std::size_t>(i)].reset();
  proc_.compSplit.reset();
  proc_.chorus.reset();
  proc_.delay.reset();
  proc_.reverb.reset();
  proc_.flanger.reset();
  proc_.phaser.reset();
  proc_.crush.reset();
  proc_.ring.reset();
  proc_.granular.reset();
  proc_.limiter.reset();
  proc_.stereo.reset();
  proc_.transient.reset();
  proc_.wah.reset();
  proc_.gate.reset();
  proc_.tremolo.reset();
  proc_.rotary.reset();
  proc_.filterFx.reset();
}

// Runs one slot in place on the block and then publishes its level. Limiter and Stereo go through
// their own methods, which also keep chain flags up to date. An unknown or empty slot leaves the
// signal as it is and reports a level of zero.
void FxChain::dispatch_(int s, const FxParams& fx, float* left, float* right, int n) {
  switch (s) {
  // The EQ does no processing here; the case only lets the slot reach the level measurement below.
  case kSlotEq:
    break;
  case kSlotDist:
    proc_.distMain.processBlock(left, right, n);
    break;
  case kSlotComp:
    // The mix is stored even when the compressor does not run, because slotInnerHot_ reads it to
    // decide whether the slot still matters.
    proc_.comp[0].mix = std::clamp(fx.compAmount, 0.0f, 1.0f);
    if (compLatencyOn_) proc_.comp[0].processBlock(left, right, n);
    break;
  case kSlotChorus:
    proc_.chorus.processBlock(left, right, n);
    break;
  case kSlotDelay:
    proc_.delay.processBlock(left, right, n);
    break;
  case kSlotReverb:
    proc_.reverb.processBlock(left, right, n);
    break;
  case kSlotFlanger:
    proc_.flanger.processBlock(left, right, n);
    break;
  case kSlotPhaser:
    // The phaser slot holds two effects in series, the phaser first and then the rotary, so their
    // order is audible.
    proc_.phaser.processBlock(left, right, n);
    proc_.rotary.processBlock(left, right, n);
    break;
  case kSlotTremolo:
    proc_.tremolo.processBlock(left, right, n);
    break;
  case kSlotCrush:
    proc_.crush.processBlock(left, right, n);
    break;
  case kSlotRing:
    proc_.ring.processBlock(left, right, n);
    break;
  case kSlotGran:
    proc_.granular.processBlock(left, right, n);
    break;
  case kSlotLimiter:
    processLim(fx, left, right, n);
    break;
  case kSlotStereo:
    processStereo(fx, left, right, n);
    break;
  case kSlotTransient:
    proc_.transient.processBlock(left, right, n);
    break;
  case kSlotWah:
    proc_.wah.processBlock(left, right, n);
    break;
  case kSlotGate:
    proc_.gate.processBlock(left, right, n);
    break;
  case kSlotFilter:
    proc_.filterFx.processBlock(left, right, n);
    break;
  default:
    break;
  }
  // Level for the editor: every (n / 8)-th sample of a block of nine or more.
  float level = 0.0f;
  // Asked after processing, so it sees the mixes and levels this block left behind. A slot that
  // contributes nothing shows zero even when signal passes through it.
  if (slotContributes_(s, fx) && n > 0) {
    // Short blocks use a stride of 1, since n / 8 would be 0 below eight samples and the loop
    // would not end. A block of 64 is read at every 8th sample, one of 100 at every 12th. The
    // level is half the largest |left| + |right|, so 0.5 and -0.3 give 0.4.
    const int stride = n >= 9 ? n / kLevelStrides : 1;
    float m = 0.0f;
    for (int i = 0; i < n; i += stride) m = std::max(m, std::fabs(left[i]) + std::fabs(right[i]));
    level = 0.5f * m;
  }
  // Relaxed order is enough for a lone display value that guards no other data.
  slotLevel_[static_cast<std::size_t>(s)].store(level, std::memory_order_relaxed);
}

// True when the slot's requested amount is audible or its processor still is. Looking at both
// keeps a slot running through its fade-out or tail after the mix was turned down.
bool FxChain::slotContributes_(int id, const FxParams& fx) const {
  switch (id) {
  case kSlotEq: {
    for (int b : fx.eqBandOn)
      if (b != 0) return true;
    // With this phase mode and a transform size set, the EQ counts as contributing even with all
    // bands off, as it also does in allFxBypassed.
    return proc_.eq.phaseMode == 1 && proc_.eq.fftSize > 0;
  }
  case kSlotDist:
    return fx.distMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotComp:
    return fx.compAmount >= kAudible || slotInnerHot_(id, fx);
  case kSlotChorus:
    return fx.choMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotDelay:
    return fx.delMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotReverb:
    return fx.revMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotFlanger:
    return fx.flgMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotCrush:
    return fx.crushMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotRing:
    return fx.ringMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotGran:
    return fx.granMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotPhaser:
    return fx.phsMix >= kAudible || fx.rotMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotTremolo:
    // Vibrato counts at any amount above zero, and a tremolo that is still running counts whatever
    // its depth.
    return fx.trmMix >= kAudible || proc_.tremolo.depthNow >= kAudible || fx.trmVibrato > 0.0f || proc_.tremolo.running;
  case kSlotLimiter:
    return fx.limMix >= kAudible || proc_.limiter.mix >= kAudible;
  case kSlotStereo:
    return fx.stMix >= kAudible || proc_.stereo.mixNow >= kAudible;
  case kSlotTransient:
    return fx.tsMix >= kAudible || proc_.transient.mixNow >= kAudible;
  case kSlotWah:
    return fx.wahMix >= kAudible || proc_.wah.mixNow >= kAudible;
  case kSlotGate:
    return fx.gateMix >= kAudible || proc_.gate.mixNow >= kAudible;
  case kSlotFilter:
    if (fx.fltFxMix >= kAudible) return true;
    // With osEngaged set, the mix being approached counts too, and both tests are strict: a mix of
    // exactly kAudible does not pass here, though it does on the next line.
    if (proc_.filterFx.osEngaged) return proc_.filterFx.mixTarget > kAudible || proc_.filterFx.mixNow > kAudible;
    return proc_.filterFx.mixNow >= kAudible;
  default:
    return false;
  }
}

// Tells whether a slot is still audible from its processor's own state, whatever mix is now
// requested. Slots not listed give false; slotContributes_ tests the smoothed mix of those itself.
bool FxChain::slotInnerHot_(int id, const FxParams& fx) const {
  // An idle processor may still hold an old level, so the level is believed only while the
  // processor is not idle.
  auto ringing = [](const FxProcessorState& p) { return !p.idle && p.level >= kAudible; };
  switch (id) {
  case kSlotDist:
    // The mid and high distortions count only in a multiband mode; outside it, their last smoothed
    // mix is ignored.
    return (!proc_.distMain.idle && proc_.distMain.mixSmoothed >= kAudible) ||
           (fx.distMbMode != 0 && (proc_.distMid.mixSmoothed >= kAudible || proc_.distHigh.mixSmoothed >= kAudible));
  case kSlotComp:
    return proc_.comp[0].mix >= kAudible;
  case kSlotChorus:
    return ringing(proc_.chorus);
  case kSlotDelay:
    return ringing(proc_.delay);
  case kSlotReverb:
    return ringing(proc_.reverb);
  case kSlotFlanger:
    return ringing(proc_.flanger);
  case kSlotCrush:
    return ringing(proc_.crush);
  case kSlotRing:
    return ringing(proc_.ring);
  case kSlotPhaser:
    return ringing(proc_.phaser) || ringing(proc_.rotary);
  case kSlotGran:
    return proc_.granular.level >= kAudible;
  default:
    return false;
  }
}

// Resets a single slot and leaves the other slots' processors alone, unlike resetProcessors_.
// Unknown ids do nothing.
void FxChain::resetSlotState_(int id) {
  switch (id) {
  case kSlotEq:
    proc_.eq.clearHistory();
    proc_.eq.reset();
    break;
  case kSlotDist:
    proc_.distMain.reset();
    proc_.distMid.reset();
    proc_.distHigh.reset();
    proc_.distSplit.reset();
    break;
  case kSlotComp:
    for (int i = 0; i < 3; ++i) proc_.comp[static_cast<std::size_t>(i)].reset();
    break;
  case kSlotChorus:
    proc_.chorus.reset();
    break;
  case kSlotDelay:
    proc_.delay.reset();
    break;
  case kSlotReverb:
    proc_.reverb.reset();
    break;
  case kSlotFlanger:
    proc_.flanger.reset();
    break;
  case kSlotPhaser:
    proc_.phaser.reset();
    break;
  case kSlotTremolo:
    proc_.tremolo.reset();
    break;
  case kSlotCrush:
    proc_.crush.reset();
    break;
  case kSlotRing:
    proc_.ring.reset();
    break;
  case kSlotGran:
    proc_.granular.reset();
    break;
  case kSlotLimiter:
    proc_.limiter.reset();
    // The requested delay is set again after the reset so that it matches the lookahead in use. It
    // may be at most one less than the line's length: a line of 512 samples allows 511.
    proc_.limiter.delayReq = std::min(proc_.limiter.lookaheadTarget, proc_.limiter.delayLen - 1);
    break;
  case kSlotStereo:
    proc_.stereo.reset();
    // Makes the next audible processStereo call treat the tool as waking, so it starts again from
    // a reset state.
    stereoIdle_ = true;
    break;
  case kSlotTransient:
    proc_.transient.reset();
    break;
  case kSlotWah:
    proc_.wah.reset();
    break;
  case kSlotGate:
    proc_.gate.reset();
    break;
  case kSlotFilter:
    proc_.filterFx.reset();
    break;
  default:
    break;
  }
}

// Checks requested amounts first, then the smoothed limiter and stereo mixes, which may still be
// fading out after their settings went to zero.
bool FxChain::allFxBypassed(const FxParams& fx) const {
  for (int b : fx.eqBandOn)
    if (b != 0) return false;
  if (proc_.eq.phaseMode == 1 && proc_.eq.fftSize > 0) return false;
  for (float mix : {fx.distMix, fx.compAmount, fx.choMix, fx.delMix, fx.revMix, fx.flgMix, fx.phsMix, fx.rotMix,
                    fx.crushMix, fx.ringMix, fx.granMix})
    if (mix >= kAudible) return false;
  // Limiter and Stereo are held to their own threshold of 0.0001 for the requested mix, while
  // their smoothed mixes below use kAudible.
  if (fx.limMix >= kBypassShare || fx.stMix >= kBypassShare) return false;
  if (proc_.limiter.mix >= kAudible || proc_.stereo.mixNow >= kAudible) return false;
  // A chain that delays the signal is not a plain pass-through, even with its mixes at zero.
  return getLatencySamples() == 0;
}

// The longest gap in seconds that the delay, the reverb's pre-delay and the granular effect can
// put between input and output. The slots are combined by maximum, not by sum, and bypassed or
// inaudible ones add nothing, so the result can be 0.
float FxChain::silenceHorizonSec(const FxParams& fx) const {
  constexpr float kMsPerSecond = 1000.0f;
  constexpr float kLatticeTimes = 8.0f;
  constexpr float kFrozenSeconds = 1e6f;
  constexpr float kMinDensity = 0.1f;
  constexpr float kGrainTailSeconds = 5.4613333f;
  auto on = [this](int s) { return slotBypass_[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) == 0; };
  float h = 0.0f;
  if (on(kSlotDelay) && fx.delMix >= kAudible) {
    // A delay time of 500 ms gives 0.5 s, or 4 s when the lattice is in use.
    float t = fx.delTimeMs / kMsPerSecond;
    if (fx.delFibLattice > kAudible) t *= kLatticeTimes;
    h = std::max(h, t);
  }
  if (on(kSlotReverb) && fx.revMix >= kAudible) h = std::max(h, fx.revPreDelayMs / kMsPerSecond);
  if (on(kSlotGran) && fx.granMix >= kAudible) {
    // Stays 0 for a density below 0.1 in size, which also keeps the division away from zero. The
    // sign of the density does not matter. At density 2 with 100 ms grains the result is 0.5 +
    // 5.461 + 0.1, about 6.06 s.
    float g = 0.0f;
    if (fx.granFreeze)
      g = kFrozenSeconds;
    else if (std::fabs(fx.granDensity) >= kMinDensity)
      g = 1.0f / std::fabs(fx.granDensity) + kGrainTailSeconds + fx.granSizeMs / kMsPerSecond;
    // Unfrozen grains that are not yet audible, with granSilent unset, get the same million
    // seconds as a freeze. Silence at the output is then no sign that nothing more will come.
    if (!fx.granFreeze && proc_.granular.level <= kAudible && !fx.granSilent) g = std::max(g, kFrozenSeconds);
    h = std::max(h, g);
  }
  return h;
}

} // namespace vxnode

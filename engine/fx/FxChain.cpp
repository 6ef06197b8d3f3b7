#include "engine/fx/FxChain.h"
#include "engine/fx/FxChainInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vxnode {

using namespace fxchainimpl;

FxChain::FxChain(int id) : id_(id) {
  for (int s = 0; s < kNumSlots; ++s) {
    settings.slotBypass[static_cast<std::size_t>(s)].store(0, std::memory_order_relaxed);
    slotLevel_[static_cast<std::size_t>(s)].store(0.0f, std::memory_order_relaxed);
  }
  for (auto& buf : orderBuf_)
    for (int s = 0; s < kNumSlots; ++s) buf[static_cast<std::size_t>(s)].store(kCanonicalOrder[static_cast<std::size_t>(s)]);
  orderFront_.store(0);
  // Sized for short pieces until the owner prepares it for its own blocks:
  // the buffers only grow, and an engine's chains never run longer pieces.
  prepare(sampleRate_, kConstructedFrames);
}

void FxChain::prepare(double rate, int maxBlock) {
  populated_.store(0, std::memory_order_relaxed);
  sampleRate_ = rate > 0.0 && std::isfinite(rate) ? rate : 44100.0;
  slotFadeStep_ = 1.0f / static_cast<float>(std::max(1.0, kSlotFadeSeconds * sampleRate_));
  dryFadeStep_ = 1.0f / static_cast<float>(std::max(1.0, kDryFadeSeconds * sampleRate_));
  dc_.setRate(sampleRate_);
  clearDcState();
  slotRingPos_ = {};
  zeroRun_ = 0;
  tailBlend_ = {};
  dryBlend_ = {};
  slotGainsInit_ = false;
  clean_ = true;
  scratchFrames_ = std::max(1, maxBlock);
  const auto frames = static_cast<std::size_t>(scratchFrames_);
  for (auto* buf : {&dryScratchL_, &dryScratchR_, &idleScratchL_, &idleScratchR_})
    if (buf->size() < frames) buf->resize(frames, 0.0f);
  binaural_.prepare(sampleRate_);
  dist.prepare(sampleRate_);
  eqSlot.prepare(sampleRate_);
  compSlot.prepare(sampleRate_);
  onset.prepare(scratchFrames_);
  chorus.prepare(sampleRate_);
  delay.prepare(sampleRate_, delayMaxSeconds(sampleRate_));
  reverb.prepare(sampleRate_);
  flanger.prepare(sampleRate_);
  phaser.prepare(sampleRate_);
  crush.prepare(sampleRate_);
  ring.prepare(sampleRate_);
  granular.prepare(sampleRate_);
  transient.prepare(sampleRate_);
  wah.prepare(sampleRate_);
  tremolo.prepare(sampleRate_);
  rotary.prepare(sampleRate_);
  gate.prepare(sampleRate_);
  filterFx.prepare(sampleRate_, scratchFrames_);
  limiter.prepare(sampleRate_);
  stereo.prepare(sampleRate_);
  stereoIdle_ = true;
  clearMasterStage_();
  // Delayed-dry rings: storage for the largest latency each slot can report
  // at this rate, so that a latency appearing during a block never allocates.
  for (int s = 0; s < kNumSlots; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    const int lat = maxSlotLatency(s);
    const auto want = static_cast<std::size_t>(lat > 0 ? std::max(kMinRing, 2 * lat + 2) : 0);
    if (slotRingL_[k].size() < want) slotRingL_[k].resize(want, 0.0f);
    if (slotRingR_[k].size() < want) slotRingR_[k].resize(want, 0.0f);
  }
}

// ---------------------------------------------------------------------------
// Block processing

void FxChain::populateSlots(std::uint32_t mask) {
  const std::uint32_t todo = mask & ~populated_.load(std::memory_order_relaxed);
  if (!todo) return;
  auto has = [todo](int slot) { return (todo >> slot) & 1u; };
  if (has(kSlotEq)) eqSlot.populate();
  if (has(kSlotDist)) dist.populate();
  if (has(kSlotComp)) compSlot.populate();
  if (has(kSlotDelay)) delay.populate();
  if (has(kSlotReverb)) reverb.populate();
  if (has(kSlotGran)) granular.populate();
  if (has(kSlotFlanger)) flanger.populate();
  if (has(kSlotChorus)) chorus.populate();
  // The audio thread writes a granular ring only once it sees its bit, after
  // the pages are in.
  populated_.fetch_or(todo, std::memory_order_release);
}

void FxChain::process(const FxParams& fx, float* left, float* right, int n) {
  const int piece = scratchFrames_ > 0 ? scratchFrames_ : n;
  if (n <= piece) {
    processPiece_(fx, left, right, n);
    return;
  }
  for (int done = 0; done < n; done += piece) processPiece_(fx, left + done, right + done, std::min(piece, n - done));
}

void FxChain::processPiece_(const FxParams& fx, float* left, float* right, int n) {
  idleBuffersCleared_ = false;
  afterReset_ = clean_;
  clean_ = false;
  if (afterReset_ && slotGainsInit_) {
    // Switches made while reset or asleep take effect without a fade.
    for (int s = 0; s < kNumSlots; ++s)
      slotGain_[static_cast<std::size_t>(s)] = settings.slotBypass[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    dryBlend_ = {};
    tailBlend_ = {};
  }
  if (!dirty_)
    for (int i = 0; i < n && !dirty_; ++i) dirty_ = left[i] != 0.0f || right[i] != 0.0f;

  const Order order = readOrder_();

  // Active list: the switched-on slots that change the signal, in order.
  Order active{};
  int count = 0;
  for (int id : order) {
    if (settings.slotBypass[static_cast<std::size_t>(id)].load(std::memory_order_relaxed) != 0) continue;
    if (slotContributes_(id, fx)) active[static_cast<std::size_t>(count++)] = id;
  }
  bool changed = count != activeCount_;
  for (int i = 0; i < count && !changed; ++i) changed = active[static_cast<std::size_t>(i)] != activeSlots_[static_cast<std::size_t>(i)];
  if (changed) {
    if (activeCount_ >= 0 && !wokeFromIdle_) {
      // Adding or removing audible slots does not mute; changing the order
      // among audible slots does.
      auto contains = [](const Order& list, int len, int id) {
        for (int i = 0; i < len; ++i)
          if (list[static_cast<std::size_t>(i)] == id) return true;
        return false;
      };
      Order a{};
      Order b{};
      int na = 0;
      int nb = 0;
      for (int i = 0; i < count; ++i)
        if (contains(activeSlots_, activeCount_, active[static_cast<std::size_t>(i)])) a[static_cast<std::size_t>(na++)] = active[static_cast<std::size_t>(i)];
      for (int i = 0; i < activeCount_; ++i)
        if (contains(active, count, activeSlots_[static_cast<std::size_t>(i)])) b[static_cast<std::size_t>(nb++)] = activeSlots_[static_cast<std::size_t>(i)];
      if (!std::equal(a.begin(), a.begin() + na, b.begin())) outGain_ = 0.0f;
    }
    activeSlots_ = active;
    activeCount_ = count;
  }

  initSlotGains_();
  bool stageDone = false;
  for (int id : order) {
    if (id == kSlotLimiter && !stageDone) {
      if (settings.masterStageOn) applyMasterStage(left, right, n);
      if (settings.dcBlockOn) applyDcBlocker(left, right, n);
      stageDone = true;
    }
    if (settledOff_(id)) {
      // Off, faded out, without latency or history: it only reads as silent.
      const std::size_t k = static_cast<std::size_t>(id);
      if (slotLevel_[k].load(std::memory_order_relaxed) != 0.0f) slotLevel_[k].store(0.0f, std::memory_order_relaxed);
      tailBlend_[k] = 0.0f;
      dryBlend_[k] = 0.0f;
      continue;
    }
    runSlot_(id, fx, left, right, n);
  }
  endTimeBlock_();
  wokeFromIdle_ = false;
  idleSamples_ = 0;

  // Reorder fade: the mute at the head of the block returns linearly to full
  // level in 60 ms.
  if (outGain_ < kFullGain && n > 0) {
    const float step = 1.0f / std::max(1.0f, static_cast<float>(kReorderFadeSeconds) * static_cast<float>(sampleRate_));
    for (int i = 0; i < n; ++i) {
      outGain_ = std::min(1.0f, outGain_ + step);
      left[i] *= outGain_;
      right[i] *= outGain_;
    }
  }
}

void FxChain::initSlotGains_() {
  if (slotGainsInit_) return;
  for (int i = 0; i < kNumSlots; ++i)
    slotGain_[static_cast<std::size_t>(i)] = settings.slotBypass[static_cast<std::size_t>(i)].load(std::memory_order_relaxed) ? 0.0f : 1.0f;
  slotGainsInit_ = true;
}

bool FxChain::settledOff_(int s) const {
  // Slots that may report a latency keep their latched latency and dry
  // rings up to date even while off, and a granular that has its ring keeps
  // recording; every other slot that is off and at rest has nothing to feed.
  constexpr std::uint32_t kMayHaveLatency =
      (1u << kSlotEq) | (1u << kSlotDist) | (1u << kSlotComp) | (1u << kSlotLimiter) | (1u << kSlotFilter);
  const std::uint32_t fed = kMayHaveLatency | (granularRecords_() ? 1u << kSlotGran : 0u);
  const std::size_t k = static_cast<std::size_t>(s);
  return ((fed >> s) & 1u) == 0 && slotGain_[k] <= 0.0f && slotRingCap_[k] == 0 &&
         settings.slotBypass[k].load(std::memory_order_relaxed) != 0;
}

bool FxChain::granularRecords_() const {
  // Only a resident ring may be written on the audio thread: the slot has
  // been switched on in this chain since its preparation.
  return (populated_.load(std::memory_order_acquire) >> kSlotGran) & 1u;
}

void FxChain::runSlot_(int s, const FxParams& fx, float* left, float* right, int n) {
  const std::size_t k = static_cast<std::size_t>(s);
  initSlotGains_();
  const bool bypassed = settings.slotBypass[k].load(std::memory_order_relaxed) != 0;
  const float target = bypassed ? 0.0f : 1.0f;
  // A fade keeps the latency it began with.
  int lat = slotLatency(s);
  if (slotGain_[k] == target)
    slotLatency_[k] = lat;
  else
    lat = slotLatency_[k];
  if (lat > 0)
    bindDelayedDry_(s, left, right, n, lat);
  else if (slotRingCap_[k] > 0)
    bindDelayedDry_(s, left, right, n, 0);

  // Armed once per switch-on: the gain waits for the refill, which for a
  // latency above the 5 ms dry slide outlasts the slide.
  if (!bypassed && lat > 0 && slotGain_[k] <= 0.0f && dryBlend_[k] <= 0.0f && refillLeft_[k] <= 0) {
    dryBlend_[k] = tailBlend_[k] > 0.0f ? 1.0f - tailBlend_[k] : 1.0f;
    tailBlend_[k] = 0.0f;
    refillLeft_[k] = lat;
  }

  if (bypassed && slotGain_[k] <= 0.0f) {
    // Fully off: only the histories are fed, and after a latency-bearing
    // slot went off the output slides from the delayed dry back to the input.
    if (s == kSlotEq) eqSlot.eq.feedInputHistory(left, right, n, false);
    if (s == kSlotGran && granularRecords_()) granular.recordWhileOff(left, right, n);
    slotLevel_[k].store(0.0f, std::memory_order_relaxed);
    if (lat > 0 && tailBlend_[k] > 0.0f) {
      float x = tailBlend_[k];
      for (int i = 0; i < n; ++i) {
        x = std::max(0.0f, x - dryFadeStep_);
        left[i] = x * dryScratchL_[static_cast<std::size_t>(i)] + (1.0f - x) * left[i];
        right[i] = x * dryScratchR_[static_cast<std::size_t>(i)] + (1.0f - x) * right[i];
      }
      tailBlend_[k] = x;
    } else {
      tailBlend_[k] = 0.0f;
    }
    dryBlend_[k] = 0.0f;
    refillLeft_[k] = 0;
    return;
  }

  if (slotGain_[k] == target || n <= 0) {
    if (bypassed)
      slotLevel_[k].store(0.0f, std::memory_order_relaxed);
    else
      dispatch_(s, fx, left, right, n);
    return;
  }

  // Switching fade between the processed and the (delayed) dry signal.
  if (lat > 0) {
    if (dryBlend_[k] > 0.0f) {
      float x = dryBlend_[k];
      for (int i = 0; i < n; ++i) {
        x = std::max(0.0f, x - dryFadeStep_);
        const std::size_t j = static_cast<std::size_t>(i);
        dryScratchL_[j] = x * left[i] + (1.0f - x) * dryScratchL_[j];
        dryScratchR_[j] = x * right[i] + (1.0f - x) * dryScratchR_[j];
      }
      dryBlend_[k] = x;
    }
  } else {
    std::copy(left, left + n, dryScratchL_.begin());
    std::copy(right, right + n, dryScratchR_.begin());
  }
  dispatch_(s, fx, left, right, n);
  float g = slotGain_[k];
  int refill = target > 0.0f ? refillLeft_[k] : 0;
  for (int i = 0; i < n; ++i) {
    // The gain moves from the sample that ends the refill on, so it has left
    // 0 by the end of that block.
    const bool unheard = refill > 0 && --refill > 0;
    if (!unheard) g = g < target ? g + std::min(target - g, slotFadeStep_) : g - std::min(g - target, slotFadeStep_);
    const std::size_t j = static_cast<std::size_t>(i);
    left[i] = g * left[i] + (1.0f - g) * dryScratchL_[j];
    right[i] = g * right[i] + (1.0f - g) * dryScratchR_[j];
  }
  slotGain_[k] = g;
  refillLeft_[k] = refill;
  if (target == 0.0f && g <= kFadeDone) {
    slotGain_[k] = 0.0f;
    tailBlend_[k] = lat > 0 ? 1.0f : 0.0f;
  }
}

void FxChain::dispatch_(int s, const FxParams& fx, float* left, float* right, int n) {
  // Time-based slots may hold their input back after a phrase's first note;
  // the withheld dry is added back after the slot.
  const bool onsetSlot = s == kSlotChorus || s == kSlotDelay || s == kSlotReverb || s == kSlotFlanger ||
                         s == kSlotPhaser || s == kSlotTremolo || s == kSlotCrush || s == kSlotRing || s == kSlotGran;
  const bool addDry = onsetSlot && onset.pre(s, fx, sampleRate_, static_cast<std::int64_t>(settings.sampleClock), settings.onsetAnchor, left, right, n);
  const FxSlotContext ctx = slotContext();
  switch (s) {
  case kSlotEq:
    eqSlot.process(fx, ctx, left, right, n);
    break;
  case kSlotDist:
    dist.process(fx, ctx, left, right, n);
    distLatencyOn_ = dist.latencyOn;
    break;
  case kSlotComp:
    compSlot.process(fx, ctx, left, right, n);
    compLatencyOn_ = compSlot.latencyOn;
    break;
  case kSlotChorus:
    processCho(fx, left, right, n);
    break;
  case kSlotDelay:
    processDel(fx, left, right, n);
    break;
  case kSlotReverb:
    processRev(fx, left, right, n);
    break;
  case kSlotFlanger:
    processFlg(fx, left, right, n);
    break;
  case kSlotPhaser:
    processPhs(fx, left, right, n);
    break;
  case kSlotTremolo:
    processTrm(fx, left, right, n);
    break;
  case kSlotCrush:
    crush.processSlot(fx, ctx, left, right, n);
    break;
  case kSlotRing:
    processRing(fx, left, right, n);
    break;
  case kSlotGran:
    processGran(fx, left, right, n);
    break;
  case kSlotLimiter:
    processLim(fx, left, right, n);
    break;
  case kSlotStereo:
    processStereo(fx, left, right, n);
    break;
  case kSlotTransient:
    transient.processSlot(fx, ctx, left, right, n);
    break;
  case kSlotWah:
    wah.processSlot(fx, ctx, left, right, n);
    break;
  case kSlotGate:
    gate.processSlot(fx, ctx, left, right, n);
    break;
  case kSlotFilter:
    filterFx.processSlot(fx, ctx, left, right, n);
    break;
  default:
    break;
  }
  if (addDry) onset.post(left, right, n);
  // Level for the editor: every (n / 8)-th sample of a block of nine or more.
  float level = 0.0f;
  if (slotContributes_(s, fx) && n > 0) {
    const int stride = n >= 9 ? n / kLevelStrides : 1;
    float m = 0.0f;
    for (int i = 0; i < n; i += stride) m = std::max(m, std::fabs(left[i]) + std::fabs(right[i]));
    level = 0.5f * m;
  }
  slotLevel_[static_cast<std::size_t>(s)].store(level, std::memory_order_relaxed);
}

void FxChain::processLim(const FxParams& fx, float* left, float* right, int n) {
  limiter.processSlot(fx, slotContext(), left, right, n);
  limiterEngaged_ = limiter.engaged;
  limLatencyOn_ = limiter.latencyOn;
}

void FxChain::processStereo(const FxParams& fx, float* left, float* right, int n) {
  if (fx.stMix < kAudible && stereo.mixNow < kAudible) {
    stereoIdle_ = true;
    return;
  }
  const bool waking = stereoIdle_;
  stereoIdle_ = false;
  stereo.width = std::clamp(fx.stWidth, 0.0f, 2.0f);
  stereo.mid = std::clamp(fx.stMid, 0.0f, 2.0f);
  stereo.setBassMonoHz(fx.stBassMonoHz);
  stereo.balance = std::clamp(fx.stBalance, -1.0f, 1.0f);
  stereo.mix = std::clamp(fx.stMix, 0.0f, 1.0f);
  if (waking) {
    stereo.reset();
    // After a reset or a chain sleep the mix stands where it is set, as on a
    // chain that ran; a slot that only skipped glides in from the dry.
    if (afterReset_ || wokeFromIdle_) stereo.mixNow = stereo.mix;
  }
  for (int p = 0; p < n; p += StereoTool::kMaxChunk)
    stereo.processChunk_(left + p, right + p, std::min(StereoTool::kMaxChunk, n - p));
}

// ---------------------------------------------------------------------------
// Slot tests

bool FxChain::slotContributes_(int id, const FxParams& fx) const {
  switch (id) {
  case kSlotEq: {
    for (int b : fx.eqBandOn)
      if (b != 0) return true;
    return eqSlot.eq.phaseMode == 1 && eqSlot.eq.fftSize > 0;
  }
  case kSlotDist:
    return fx.distMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotComp:
    return fx.compAmount >= kAudible || slotInnerHot_(id, fx);
  case kSlotChorus:
  case kSlotDelay:
  case kSlotReverb:
  case kSlotFlanger:
  case kSlotRing:
  case kSlotGran:
  case kSlotPhaser:
  case kSlotTremolo:
    return timeSlotAudible_(id, fx);
  case kSlotCrush:
    return fx.crushMix >= kAudible || slotInnerHot_(id, fx);
  case kSlotLimiter:
    return fx.limMix >= kAudible || limiter.mix >= kAudible;
  case kSlotStereo:
    return fx.stMix >= kAudible || stereo.mixNow >= kAudible;
  case kSlotTransient:
    return fx.tsMix >= kAudible || transient.mix >= kAudible;
  case kSlotWah:
    return fx.wahMix >= kAudible || wah.mixNow >= kAudible;
  case kSlotGate:
    return fx.gateMix >= kAudible || gate.mixNow >= kAudible;
  case kSlotFilter:
    if (fx.fltFxMix >= kAudible) return true;
    if (filterFx.osOn) return filterFx.mix > kAudible || filterFx.mixNow > kAudible;
    return filterFx.mixNow >= kAudible;
  default:
    return false;
  }
}

bool FxChain::slotInnerHot_(int id, const FxParams& fx) const {
  switch (id) {
  case kSlotDist:
    return (!dist.needsReset && dist.distMain.mixSmoothed >= kAudible) ||
           (fx.distMbMode != 0 && (dist.distMid.mixSmoothed >= kAudible || dist.distHigh.mixSmoothed >= kAudible));
  case kSlotComp:
    return (compSlot.mbInEffect != 0 ? compSlot.mbMixSm : compSlot.comp[0].mix) >= kAudible;
  case kSlotChorus:
  case kSlotDelay:
  case kSlotReverb:
  case kSlotFlanger:
  case kSlotRing:
  case kSlotPhaser:
  case kSlotGran:
  case kSlotTremolo:
    return timeSlotAudible_(id, fx);
  case kSlotCrush:
    return !crush.slotIdle && crush.mixNow >= kAudible;
  default:
    return false;
  }
}

bool FxChain::allFxBypassed(const FxParams& fx) const {
  for (int b : fx.eqBandOn)
    if (b != 0) return false;
  if (eqSlot.eq.phaseMode == 1 && eqSlot.eq.fftSize > 0) return false;
  for (float mix : {fx.distMix, fx.compAmount, fx.choMix, fx.delMix, fx.revMix, fx.flgMix, fx.phsMix, fx.rotMix,
                    fx.crushMix, fx.ringMix, fx.granMix})
    if (mix >= kAudible) return false;
  if (fx.limMix >= kBypassShare || fx.stMix >= kBypassShare) return false;
  if (limiter.mix >= kAudible || stereo.mixNow >= kAudible) return false;
  return getLatencySamples() == 0;
}

float FxChain::silenceHorizonSec(const FxParams& fx) const { return timeHorizonSec_(fx); }

int vxFxMasterParamForSlot(int slot) {
  static constexpr int kMasterParams[FxChain::kNumSlots] = {1356, 1357, 1358, 1359, 1360, 1361, -1,   1362, 1363, 1411,
                                                             1364, 1365, 1366, -1,   -1,   1367, 1368, 1369, 1370};
  if (slot < 0 || slot >= FxChain::kNumSlots) return -1;
  return kMasterParams[slot];
}

} // namespace vxnode

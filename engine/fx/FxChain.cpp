#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vxnode {

namespace {
// A slot, mix or amount changes the signal from this value on.
constexpr float kAudible = 0.001f;
// Below this share the limiter and stereo tool count as bypassed.
constexpr float kBypassShare = 1e-4f;
constexpr float kFadeDone = 1e-4f;
constexpr int kOrderReadTries = 64;
constexpr double kSlotFadeSeconds = 0.02;
constexpr double kDryFadeSeconds = 0.005;
constexpr double kReorderFadeSeconds = 0.06;
constexpr double kDcCornerHz = 5.0;
constexpr float kMinDcCoef = 0.9f;
constexpr float kMaxDcCoef = 0.99999f;
constexpr float kFullGain = 0.999f;
constexpr int kFeedPiece = 256;
constexpr int kZeroRunCap = (1 << 30) - 1;
constexpr int kLevelStrides = 8;
constexpr int kDistLatency = 4;
constexpr int kFilterLatency = 3;
constexpr float kMaxFilterDrive = 24.0f;
constexpr float kFilterOsDriveDb = 0.25f;
constexpr float kMaxBinauralHz = 0.001f;
// Slots whose time-based processor restarts its clock after an untouched reset.
constexpr std::uint32_t kResyncSlots = (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8) | (1u << 11);
// Latency-bearing slots.
constexpr int kLatencySlots[] = {FxChain::kSlotDist, FxChain::kSlotFilter, FxChain::kSlotLimiter, FxChain::kSlotComp,
                                 FxChain::kSlotEq};
// Master stage saturator: input offset and scale, limit, output gain.
constexpr float kTubeOffset = 0.03f;
constexpr float kTubeDrive = 0.85f;
constexpr float kTubeLimit = 3.0f;
constexpr float kTubeGain = 1.2f;

bool finite(float x) { return std::isfinite(x); }
// A sample whose exponent bits are all ones (infinity or NaN) is stored as 0.
float storable(float x) { return std::isfinite(x) ? x : 0.0f; }
bool allPlusZero(const float* l, const float* r, int n) {
  for (int i = 0; i < n; ++i) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, &l[i], sizeof a);
    std::memcpy(&b, &r[i], sizeof b);
    if ((a | b) != 0) return false;
  }
  return true;
}
float tubeSaturate(float y) {
  const float v = std::clamp((y + kTubeOffset) * kTubeDrive, -kTubeLimit, kTubeLimit);
  const float v2 = v * v;
  return v * (v2 + 27.0f) / (9.0f * v2 + 27.0f);
}
} // namespace

FxChain::FxChain(int id) : id_(id) {
  for (int s = 0; s < kNumSlots; ++s) {
    slotBypass[static_cast<std::size_t>(s)].store(0, std::memory_order_relaxed);
    slotLevel[static_cast<std::size_t>(s)].store(0.0f, std::memory_order_relaxed);
  }
  for (auto& buf : orderBuf_)
    for (int s = 0; s < kNumSlots; ++s) buf[static_cast<std::size_t>(s)].store(kCanonicalOrder[static_cast<std::size_t>(s)]);
  orderFront_.store(0);
  prepare(sampleRate);
}

void FxChain::prepare(double rate, int maxBlock) {
  sampleRate = rate > 0.0 && std::isfinite(rate) ? rate : 44100.0;
  slotFadeStep_ = 1.0f / static_cast<float>(std::max(1.0, kSlotFadeSeconds * sampleRate));
  dryFadeStep_ = 1.0f / static_cast<float>(std::max(1.0, kDryFadeSeconds * sampleRate));
  dcCoef = std::clamp(static_cast<float>(1.0 - 2.0 * std::numbers::pi * kDcCornerHz / sampleRate), kMinDcCoef, kMaxDcCoef);
  dcState = {};
  slotRingPos_ = {};
  zeroRun_ = 0;
  tailBlend_ = {};
  dryBlend_ = {};
  slotGainsInit = false;
  clean = true;
  scratchFrames_ = std::max(kScratchFrames, maxBlock);
  const auto frames = static_cast<std::size_t>(scratchFrames_);
  for (auto* buf : {&dryScratchL_, &dryScratchR_, &idleScratchL_, &idleScratchR_})
    if (buf->size() < frames) buf->resize(frames, 0.0f);
  binaural.prepare(sampleRate);
  dist.prepare(sampleRate);
  eqSlot.prepare(sampleRate);
  compSlot.prepare(sampleRate);
  onset.prepare(scratchFrames_);
  chorus.prepare(sampleRate);
  delay.prepare(sampleRate, delayMaxSeconds(sampleRate));
  reverb.prepare(sampleRate);
  flanger.prepare(sampleRate);
  phaser.prepare(sampleRate);
  crush.prepare(sampleRate);
  ring.prepare(sampleRate);
  granular.prepare(sampleRate);
  transient.prepare(sampleRate);
  wah.prepare(sampleRate);
  tremolo.prepare(sampleRate);
  rotary.prepare(sampleRate);
  gate.prepare(sampleRate);
  filterFx.prepare(sampleRate, scratchFrames_);
  limiter.prepare(sampleRate);
  stereo.prepare(sampleRate);
  stereoIdle = true;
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
// Order store

void FxChain::publish_(const Order& order) {
  // Caller holds the writer mutex.
  const int front = orderFront_.load(std::memory_order_relaxed);
  bool same = true;
  for (int s = 0; s < kNumSlots && same; ++s)
    same = orderBuf_[static_cast<std::size_t>(front)][static_cast<std::size_t>(s)].load(std::memory_order_relaxed) ==
           order[static_cast<std::size_t>(s)];
  if (same) return;
  const int back = 1 - front;
  // Every access of the store is sequentially consistent: a reader that sees
  // any element of this write also sees the odd count before it.
  orderSeq_.fetch_add(1, std::memory_order_seq_cst);
  for (int s = 0; s < kNumSlots; ++s)
    orderBuf_[static_cast<std::size_t>(back)][static_cast<std::size_t>(s)].store(order[static_cast<std::size_t>(s)],
                                                                                 std::memory_order_seq_cst);
  orderFront_.store(back, std::memory_order_seq_cst);
  orderSeq_.fetch_add(1, std::memory_order_seq_cst);
}

void FxChain::setOrder(const int* ids, int count) {
  Order order = kCanonicalOrder;
  bool valid = ids != nullptr && count == kNumSlots;
  std::array<bool, kNumSlots> seen{};
  for (int i = 0; valid && i < kNumSlots; ++i) {
    const int id = ids[i];
    valid = id >= 0 && id < kNumSlots && !seen[static_cast<std::size_t>(id)];
    if (valid) seen[static_cast<std::size_t>(id)] = true;
  }
  if (valid) {
    // The given ids without Limiter and Stereo, then Stereo, then Limiter.
    int k = 0;
    for (int i = 0; i < kNumSlots; ++i)
      if (ids[i] != kSlotLimiter && ids[i] != kSlotStereo) order[static_cast<std::size_t>(k++)] = ids[i];
    order[static_cast<std::size_t>(k++)] = kSlotStereo;
    order[static_cast<std::size_t>(k)] = kSlotLimiter;
  }
  std::lock_guard<std::mutex> lock(orderWriteMutex_);
  publish_(order);
}

void FxChain::resetOrderToCanonical() {
  std::lock_guard<std::mutex> lock(orderWriteMutex_);
  publish_(kCanonicalOrder);
}

FxChain::Order FxChain::readOrder_() {
  for (int t = 0; t < kOrderReadTries; ++t) {
    const std::uint32_t before = orderSeq_.load(std::memory_order_seq_cst);
    if (before & 1u) continue;
    const int front = orderFront_.load(std::memory_order_seq_cst);
    Order copy{};
    for (int s = 0; s < kNumSlots; ++s)
      copy[static_cast<std::size_t>(s)] =
          orderBuf_[static_cast<std::size_t>(front)][static_cast<std::size_t>(s)].load(std::memory_order_seq_cst);
    if (orderSeq_.load(std::memory_order_seq_cst) == before) {
      lastGoodOrder_ = copy;
      lastGoodSeq_ = before;
      return copy;
    }
  }
  return lastGoodOrder_;
}

FxChain::Order FxChain::publishedOrder() const {
  // Readers off the audio thread may simply wait out a writer.
  for (;;) {
    const std::uint32_t before = orderSeq_.load(std::memory_order_seq_cst);
    if (before & 1u) continue;
    const int front = orderFront_.load(std::memory_order_seq_cst);
    Order copy{};
    for (int s = 0; s < kNumSlots; ++s)
      copy[static_cast<std::size_t>(s)] =
          orderBuf_[static_cast<std::size_t>(front)][static_cast<std::size_t>(s)].load(std::memory_order_seq_cst);
    if (orderSeq_.load(std::memory_order_seq_cst) == before) return copy;
  }
}

// ---------------------------------------------------------------------------
// Block processing

void FxChain::process(const FxParams& fx, float* left, float* right, int n) {
  const int piece = scratchFrames_ > 0 ? scratchFrames_ : n;
  if (n <= piece) {
    processPiece_(fx, left, right, n);
    return;
  }
  for (int done = 0; done < n; done += piece) processPiece_(fx, left + done, right + done, std::min(piece, n - done));
}

void FxChain::processPiece_(const FxParams& fx, float* left, float* right, int n) {
  idleBuffersCleared = false;
  afterReset = clean;
  clean = false;
  if (afterReset && slotGainsInit) {
    // Switches made while reset or asleep take effect without a fade.
    for (int s = 0; s < kNumSlots; ++s)
      slotGain[static_cast<std::size_t>(s)] = slotBypass[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    dryBlend_ = {};
    tailBlend_ = {};
  }
  if (!dirty)
    for (int i = 0; i < n && !dirty; ++i) dirty = left[i] != 0.0f || right[i] != 0.0f;

  const Order order = readOrder_();

  // Active list: the switched-on slots that change the signal, in order.
  Order active{};
  int count = 0;
  for (int id : order) {
    if (slotBypass[static_cast<std::size_t>(id)].load(std::memory_order_relaxed) != 0) continue;
    if (slotContributes_(id, fx)) active[static_cast<std::size_t>(count++)] = id;
  }
  bool changed = count != activeCount;
  for (int i = 0; i < count && !changed; ++i) changed = active[static_cast<std::size_t>(i)] != activeSlots[static_cast<std::size_t>(i)];
  if (changed) {
    if (activeCount >= 0 && !wokeFromIdle) {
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
        if (contains(activeSlots, activeCount, active[static_cast<std::size_t>(i)])) a[static_cast<std::size_t>(na++)] = active[static_cast<std::size_t>(i)];
      for (int i = 0; i < activeCount; ++i)
        if (contains(active, count, activeSlots[static_cast<std::size_t>(i)])) b[static_cast<std::size_t>(nb++)] = activeSlots[static_cast<std::size_t>(i)];
      if (!std::equal(a.begin(), a.begin() + na, b.begin())) outGain = 0.0f;
    }
    activeSlots = active;
    activeCount = count;
  }

  bool stageDone = false;
  for (int id : order) {
    if (id == kSlotLimiter && !stageDone) {
      if (masterStageOn) applyMasterStage(left, right, n);
      if (dcBlockOn) applyDcBlocker(left, right, n);
      stageDone = true;
    }
    runSlot_(id, fx, left, right, n);
  }
  endTimeBlock_();
  wokeFromIdle = false;
  idleSamples = 0;

  // Reorder fade: the mute at the head of the block returns linearly to full
  // level in 60 ms.
  if (outGain < kFullGain && n > 0) {
    const float step = 1.0f / std::max(1.0f, static_cast<float>(kReorderFadeSeconds) * static_cast<float>(sampleRate));
    for (int i = 0; i < n; ++i) {
      outGain = std::min(1.0f, outGain + step);
      left[i] *= outGain;
      right[i] *= outGain;
    }
  }
}

void FxChain::runSlot_(int s, const FxParams& fx, float* left, float* right, int n) {
  const std::size_t k = static_cast<std::size_t>(s);
  if (!slotGainsInit) {
    for (int i = 0; i < kNumSlots; ++i)
      slotGain[static_cast<std::size_t>(i)] = slotBypass[static_cast<std::size_t>(i)].load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    slotGainsInit = true;
  }
  const bool bypassed = slotBypass[k].load(std::memory_order_relaxed) != 0;
  const float target = bypassed ? 0.0f : 1.0f;
  // A fade keeps the latency it began with.
  int lat = slotLatency(s);
  if (slotGain[k] == target)
    slotLatency_[k] = lat;
  else
    lat = slotLatency_[k];
  if (lat > 0)
    bindDelayedDry_(s, left, right, n, lat);
  else if (slotRingCap_[k] > 0)
    bindDelayedDry_(s, left, right, n, 0);

  if (!bypassed && lat > 0 && slotGain[k] <= 0.0f && dryBlend_[k] <= 0.0f) {
    dryBlend_[k] = tailBlend_[k] > 0.0f ? 1.0f - tailBlend_[k] : 1.0f;
    tailBlend_[k] = 0.0f;
  }

  if (bypassed && slotGain[k] <= 0.0f) {
    // Fully off: only the histories are fed, and after a latency-bearing
    // slot went off the output slides from the delayed dry back to the input.
    if (s == kSlotEq) eqSlot.eq.feedInputHistory(left, right, n, false);
    slotLevel[k].store(0.0f, std::memory_order_relaxed);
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
    return;
  }

  if (slotGain[k] == target || n <= 0) {
    if (bypassed)
      slotLevel[k].store(0.0f, std::memory_order_relaxed);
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
  float g = slotGain[k];
  for (int i = 0; i < n; ++i) {
    if (g < target)
      g += std::min(target - g, slotFadeStep_);
    else
      g -= std::min(g - target, slotFadeStep_);
    const std::size_t j = static_cast<std::size_t>(i);
    left[i] = g * left[i] + (1.0f - g) * dryScratchL_[j];
    right[i] = g * right[i] + (1.0f - g) * dryScratchR_[j];
  }
  slotGain[k] = g;
  if (target == 0.0f && g <= kFadeDone) {
    slotGain[k] = 0.0f;
    tailBlend_[k] = lat > 0 ? 1.0f : 0.0f;
  }
}

void FxChain::dispatch_(int s, const FxParams& fx, float* left, float* right, int n) {
  // Time-based slots may hold their input back after a phrase's first note;
  // the withheld dry is added back after the slot.
  const bool onsetSlot = s == kSlotChorus || s == kSlotDelay || s == kSlotReverb || s == kSlotFlanger ||
                         s == kSlotPhaser || s == kSlotTremolo || s == kSlotCrush || s == kSlotRing || s == kSlotGran;
  const bool addDry = onsetSlot && onset.pre(s, fx, sampleRate, static_cast<std::int64_t>(sampleClock), onsetAnchor, left, right, n);
  const FxSlotContext ctx = slotContext();
  switch (s) {
  case kSlotEq:
    eqSlot.process(fx, ctx, left, right, n);
    break;
  case kSlotDist:
    dist.process(fx, ctx, left, right, n);
    distLatencyOn = dist.latencyOn;
    break;
  case kSlotComp:
    compSlot.process(fx, ctx, left, right, n);
    compLatencyOn = compSlot.latencyOn;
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
  slotLevel[static_cast<std::size_t>(s)].store(level, std::memory_order_relaxed);
}

void FxChain::processLim(const FxParams& fx, float* left, float* right, int n) {
  limiter.processSlot(fx, slotContext(), left, right, n);
  limiterEngaged = limiter.engaged;
  limLatencyOn = limiter.latencyOn;
}

void FxChain::processStereo(const FxParams& fx, float* left, float* right, int n) {
  if (fx.stMix < kAudible && stereo.mixNow < kAudible) {
    stereoIdle = true;
    return;
  }
  const bool waking = stereoIdle;
  stereoIdle = false;
  stereo.width = std::clamp(fx.stWidth, 0.0f, 2.0f);
  stereo.mid = std::clamp(fx.stMid, 0.0f, 2.0f);
  stereo.setBassMonoHz(fx.stBassMonoHz);
  stereo.balance = std::clamp(fx.stBalance, -1.0f, 1.0f);
  stereo.mix = std::clamp(fx.stMix, 0.0f, 1.0f);
  if (waking) {
    stereo.reset();
    if (afterReset) stereo.mixNow = stereo.mix;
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

// ---------------------------------------------------------------------------
// Latency and delayed-dry histories

int FxChain::slotLatency(int id) const {
  int lat = 0;
  switch (id) {
  case kSlotEq:
    lat = eqSlot.latency();
    break;
  case kSlotDist: {
    const int os = dist.distMain.pendingOs >= 0 ? dist.distMain.pendingOs : dist.distMain.osShift;
    lat = distLatencyOn && (os == 1 || os == 2) ? kDistLatency : 0;
    break;
  }
  case kSlotComp:
    lat = compLatencyOn ? compSlot.comp[0].lookaheadTarget : 0;
    break;
  case kSlotLimiter:
    lat = limLatencyOn ? limiter.lookaheadTarget : 0;
    break;
  case kSlotFilter:
    lat = filterFx.osOn && (filterFx.mix > kAudible || filterFx.mixNow > kAudible) ? kFilterLatency : 0;
    break;
  default:
    break;
  }
  return std::max(lat, 0);
}

int FxChain::maxSlotLatency(int id) const {
  switch (id) {
  case kSlotEq:
    return eqSlot.eq.fftSize;
  case kSlotDist:
    return kDistLatency;
  case kSlotComp:
    return std::max(0, compSlot.comp[0].delayLen - 1);
  case kSlotLimiter:
    return std::max(0, limiter.delayLen - 1);
  case kSlotFilter:
    return kFilterLatency;
  default:
    return 0;
  }
}

int FxChain::maxLatencySamples() const {
  int sum = 0;
  for (int s : kLatencySlots) sum += maxSlotLatency(s);
  return sum;
}

int FxChain::getLatencySamples() const {
  int sum = 0;
  for (int s : kLatencySlots)
    if (slotBypass[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) == 0) sum += slotLatency(s);
  return sum;
}

void FxChain::commitEqPhase() { eqSlot.eq.commitPhaseTarget(); }

void FxChain::refreshLatencyParams(const FxParams& fx) {
  constexpr float kMsToSeconds = 0.001f;
  // EQ phase request, committed at once only at a safe point.
  const int m = (fx.eqPhase == 0 || fx.eqPhase == 1) ? fx.eqPhase : 0;
  MultibandEq& eq = eqSlot.eq;
  if (m != eq.phaseMode && m != eq.phaseTarget) {
    eq.phaseTarget = m;
    eq.responseDirty = true;
  }
  if (clean) eq.commitPhaseTarget();

  // Compressor look-ahead.
  Compressor& c = compSlot.comp[0];
  const float cla = std::min(std::max(std::isfinite(fx.compLookaheadMs) ? fx.compLookaheadMs : 0.0f, 0.0f) * kMsToSeconds *
                                 static_cast<float>(c.sampleRate),
                             static_cast<float>(c.delayLen - 1));
  c.lookaheadTarget = static_cast<int>(cla);
  c.delayReq = std::max(0, c.lookaheadTarget);
  compLatencyOn = fx.compAmount >= kAudible || c.mix >= kAudible;

  // Limiter look-ahead.
  limiter.applySettings(fx, limiter.mixTarget);
  limiterEngaged = fx.limMix >= kAudible;
  limLatencyOn = limiterEngaged || limiter.mix >= kAudible;

  // Distortion.
  distLatencyOn = fx.distMix >= kAudible || dist.distMain.mixSmoothed >= kAudible ||
                  (fx.distMbMode != 0 && (dist.distMid.mixSmoothed >= kAudible || dist.distHigh.mixSmoothed >= kAudible));
  constexpr int kAutoOversample = 3;
  int request = fx.distOversample;
  if (request == kAutoOversample) request = (fx.distMbMode == 1 ? dist.autoOsBands : dist.autoOsSingle) + 1;
  dist.distMain.requestOversampling(std::clamp(request, 0, 2));

  // Filter effect: at a clean point its oversampling follows the drive at once.
  filterFx.mix = std::clamp(fx.fltFxMix, 0.0f, 1.0f);
  filterFx.drive = std::clamp(fx.fltFxDrive, 0.0f, kMaxFilterDrive);
  if (clean && filterFx.idle && (filterFx.drive > kFilterOsDriveDb) != filterFx.osOn)
    filterFx.switchOs2_(filterFx.drive > kFilterOsDriveDb, false);
}

void bindRingFeed(float* ringL, float* ringR, int cap, int& pos, const float* left, const float* right, int n) {
  if (cap <= 0) return;
  int done = 0;
  while (done < n) {
    const int c = std::min(cap - pos, n - done);
    for (int i = 0; i < c; ++i) {
      ringL[pos + i] = storable(left[done + i]);
      ringR[pos + i] = storable(right[done + i]);
    }
    done += c;
    pos += c;
    if (pos >= cap) pos = 0;
  }
}

void bindRingFeedDelayed(float* ringL, float* ringR, int cap, int& pos, int delay, const float* left,
                         const float* right, float* outL, float* outR, int n) {
  if (cap <= 0 || delay <= 0) return;
  int r = pos - delay;
  if (r < 0) r += cap;
  int done = 0;
  while (done < n) {
    const int c = std::min({cap - std::max(r, pos), n - done, delay});
    for (int i = 0; i < c; ++i) {
      outL[done + i] = ringL[r + i];
      outR[done + i] = ringR[r + i];
    }
    for (int i = 0; i < c; ++i) {
      ringL[pos + i] = storable(left[done + i]);
      ringR[pos + i] = storable(right[done + i]);
    }
    done += c;
    r += c;
    pos += c;
    if (r >= cap) r = 0;
    if (pos >= cap) pos = 0;
  }
}

void FxChain::bindDelayedDry_(int s, const float* left, const float* right, int n, int lat) {
  const std::size_t k = static_cast<std::size_t>(s);
  zeroRun_ = 0;
  // The scratch holds a prepared block; process() never hands over more.
  n = std::clamp(n, 0, static_cast<int>(dryScratchL_.size()));
  if (lat > 0 && lat >= slotRingCap_[k]) {
    // Rings are only ever enlarged, and generously, so small changes of
    // latency start no new ring. The storage was sized at preparation.
    const int storage = static_cast<int>(slotRingL_[k].size());
    const int cap = std::min(std::max(kMinRing, 2 * lat + 2), storage);
    if (cap > lat) {
      std::fill(slotRingL_[k].begin(), slotRingL_[k].begin() + cap, 0.0f);
      std::fill(slotRingR_[k].begin(), slotRingR_[k].begin() + cap, 0.0f);
      slotRingCap_[k] = cap;
      slotRingPos_[k] = 0;
    }
  }
  if (lat <= 0 || lat >= slotRingCap_[k]) {
    // Undelayed dry; the ring, when there is one, keeps its history. (A
    // latency no ring can hold only happens on an unprepared chain.)
    if (lat <= 0 && slotRingCap_[k] > 0)
      bindRingFeed(slotRingL_[k].data(), slotRingR_[k].data(), slotRingCap_[k], slotRingPos_[k], left, right, n);
    std::copy(left, left + n, dryScratchL_.begin());
    std::copy(right, right + n, dryScratchR_.begin());
    return;
  }
  bindRingFeedDelayed(slotRingL_[k].data(), slotRingR_[k].data(), slotRingCap_[k], slotRingPos_[k], lat, left, right,
                      dryScratchL_.data(), dryScratchR_.data(), n);
}

void FxChain::feedBypassHistory(const float* left, const float* right, int n) {
  if (!left || !right || n <= 0) return;
  idleBuffersCleared = false;
  for (int s = 0; s < kNumSlots; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    if (slotRingCap_[k] <= 0 || !slotGainsInit) continue;
    const float target = slotBypass[k].load(std::memory_order_relaxed) ? 0.0f : 1.0f;
    if (slotGain[k] == target) slotLatency_[k] = slotLatency(s);
  }
  const bool zero = allPlusZero(left, right, n);
  bool ringsFull = true;
  for (int cap : slotRingCap_)
    if (cap > 0 && zeroRun_ < cap) ringsFull = false;
  if (zero && ringsFull) {
    // Every ring holds only zeros already: only the positions move.
    for (int s = 0; s < kNumSlots; ++s) {
      const std::size_t k = static_cast<std::size_t>(s);
      if (slotRingCap_[k] > 0) slotRingPos_[k] = static_cast<int>((static_cast<long long>(slotRingPos_[k]) + n) % slotRingCap_[k]);
    }
  } else {
    for (int p = 0; p < n; p += kFeedPiece) {
      const int c = std::min(kFeedPiece, n - p);
      for (int s = 0; s < kNumSlots; ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        if (slotRingCap_[k] > 0)
          bindRingFeed(slotRingL_[k].data(), slotRingR_[k].data(), slotRingCap_[k], slotRingPos_[k], left + p, right + p, c);
      }
    }
  }
  if (zero) {
    if (zeroRun_ <= kZeroRunCap - n) zeroRun_ += n;
  } else {
    zeroRun_ = 0;
  }
  eqSlot.eq.feedInputHistory(left, right, n, zero);
}

// ---------------------------------------------------------------------------
// Reset and sleep

void FxChain::clearMasterStage_() {
  stageFirst_ = {};
  stageSecond_ = {};
}

void FxChain::reset(bool force) {
  if (!force && !dirty) {
    resetUntouchedTimeState_();
    return;
  }
  dirty = false;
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
  stereoIdle = true;
  transient.reset();
  wah.reset();
  gate.reset();
  tremolo.reset();
  rotary.reset();
  filterFx.reset();
  clearMasterStage_();
  binaural.clearStates();
  binaural.needsReset = 1;
  dcState = {};
  resyncMask = 0;
  idleSamples = 0;
  wokeFromIdle = false;
  clean = true;
}

void FxChain::resetSlotState_(int id) {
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
    granular.reset();
    break;
  case kSlotLimiter:
    limiter.reset();
    limiter.delayReq = std::min(limiter.lookaheadTarget, limiter.delayLen - 1);
    break;
  case kSlotStereo:
    stereo.reset();
    stereoIdle = true;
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
  wokeFromIdle = false;
  idleSamples = 0;
  resyncMask = kResyncSlots;
  resetTimeClocks_();
  binaural.clearStates();
  binaural.needsReset = 1;
}

void FxChain::markChainIdle(int n, const FxParams* fx) {
  wokeFromIdle = true;
  clean = true;
  // Wet amounts in use drop to 0, so the contribution tests see silence.
  limiter.mix = 0.0f;
  limiter.resyncDelay = true;
  for (Compressor& c : compSlot.comp) c.mix = 0.0f;
  compSlot.mbMixSm = 0.0f;
  dist.distMain.mixSmoothed = 0.0f;
  dist.distMid.mixSmoothed = 0.0f;
  dist.distHigh.mixSmoothed = 0.0f;
  filterFx.mixNow = 0.0f;
  crush.mixNow = 0.0f;
  transient.mix = 0.0f;
  wah.mixNow = 0.0f;
  gate.mixNow = 0.0f;
  dist.needsReset = true;
  crush.slotIdle = true;
  transient.slotIdle = true;
  wah.slotIdle = true;
  gate.slotIdle = true;
  filterFx.idle = true;
  stereoIdle = true;
  dcState = {};
  idleSamples += n;
  if (!idleBuffersCleared) {
    eqSlot.eq.clearHistory();
    idleBuffersCleared = true;
  }
  if (masterStageOn) binaural.idleAdvance(n, binauralAmount, binauralAmount > kMaxBinauralHz || binauralForce);
  timeSkipped_ = ~0u;
  if (!fx || n <= 0) return;
  // Clocks of the time-based effects advance by the skipped samples.
  idleTimeFx_(n, *fx);
}

// ---------------------------------------------------------------------------
// Master tail

void FxChain::applyMasterStage(float* left, float* right, int n) {
  binaural.processLR(left, right, n, binauralAmount, binauralAmount > kMaxBinauralHz || binauralForce);
  if (n < 1) return;
  const std::array<float, kStageLanes> lanePick{0, 1, 0, 1};
  auto coef = [&](int section, int lane) {
    return lanePick[static_cast<std::size_t>(lane)] == 0 ? Halfband12::kChainA[static_cast<std::size_t>(section)]
                                                        : Halfband12::kChainB[static_cast<std::size_t>(section)];
  };
  auto runChain = [&](StageChain& chain, std::array<float, kStageLanes>& x) {
    for (int s = 0; s < kStageSections; ++s)
      for (int l = 0; l < kStageLanes; ++l)
        x[static_cast<std::size_t>(l)] =
            chain[static_cast<std::size_t>(s)][static_cast<std::size_t>(l)].tick(coef(s, l), x[static_cast<std::size_t>(l)]);
  };
  for (int i = 0; i < n; ++i) {
    if (!dirty) dirty = left[i] != 0.0f || right[i] != 0.0f;
    const float l = finite(left[i]) ? left[i] : 0.0f;
    const float r = finite(right[i]) ? right[i] : 0.0f;
    std::array<float, kStageLanes> x{l, l, r, r};
    runChain(stageFirst_, x);
    for (float& v : x) v = tubeSaturate(v);
    std::swap(x[0], x[1]);
    std::swap(x[2], x[3]);
    for (float& v : x) v = kTubeGain * v - kTubeBiasOut_;
    runChain(stageSecond_, x);
    left[i] = 0.5f * (x[0] + x[1]);
    right[i] = 0.5f * (x[2] + x[3]);
  }
  if (!finite(left[n - 1]) || !finite(right[n - 1])) {
    clearMasterStage_();
    for (int i = 0; i < n; ++i) {
      left[i] = storable(left[i]);
      right[i] = storable(right[i]);
    }
  }
}

void FxChain::applyDcBlocker(float* left, float* right, int n) {
  for (int c = 0; c < 2; ++c) {
    float* x = c == 0 ? left : right;
    float& x1 = dcState[static_cast<std::size_t>(2 * c)];
    float& y1 = dcState[static_cast<std::size_t>(2 * c + 1)];
    for (int i = 0; i < n; ++i) {
      const float y = x[i] - x1 + dcCoef * y1;
      x1 = x[i];
      y1 = y;
      x[i] = y;
    }
  }
  for (float v : dcState) {
    if (!finite(v)) {
      std::fill(left, left + n, 0.0f);
      std::fill(right, right + n, 0.0f);
      dcState = {};
      return;
    }
  }
}

int vxFxMasterParamForSlot(int slot) {
  static constexpr int kMasterParams[FxChain::kNumSlots] = {1356, 1357, 1358, 1359, 1360, 1361, -1,   1362, 1363, 1411,
                                                             1364, 1365, 1366, -1,   -1,   1367, 1368, 1369, 1370};
  if (slot < 0 || slot >= FxChain::kNumSlots) return -1;
  return kMasterParams[slot];
}

} // namespace vxnode

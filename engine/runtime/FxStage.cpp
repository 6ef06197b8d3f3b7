// The effect stage of the engine render: source buses through the chains
// they are routed to, with silence gating, bind and unbind fades and latency
// alignment; then the master chain between the master output's pan and
// width and its volume, and the end-of-render checks.
#include "engine/runtime/FxStage.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/runtime/BlockPeak.h"
#include "engine/simd/Vec8.h"

namespace vxnode {

namespace {
// Samples a vector holds.
constexpr int kLanes = 8;
constexpr float kActiveInput = 1e-6f;
constexpr float kLiveBus = 1e-5f;
constexpr float kSilentOutput = 1e-5f;
constexpr double kMinGateRate = 8000.0;
constexpr double kSleepSeconds = 0.25;
constexpr double kSleepMarginSeconds = 0.05;
constexpr double kStuckWindowSeconds = 10.0;
constexpr float kStuckRatio = 0.97f;
constexpr double kShortFadeSeconds = 0.005;
constexpr double kBindSeconds = 0.09;
constexpr double kCrossfadeSeconds = 0.02;
constexpr float kSamplerTrim = 0.7f;
constexpr double kMiniRestSeconds = 0.25;
constexpr float kAudibleMix = 0.001f;
constexpr std::uint32_t kAllSlots = (1u << FxChain::kNumSlots) - 1;
constexpr std::uint32_t kMasterFixedSlots = (1u << FxChain::kSlotLimiter) | (1u << FxChain::kSlotStereo);


void addInto(float* dst, const float* src, int n) {
  for (int i = 0; i < n; ++i) dst[i] += src[i];
}

// addInto with each source in turn, in one pass: every sample takes the
// sources' adds in their order.
void addEachInto(float* dst, float* const* src, int n) {
  constexpr int kLanes = 8;
  constexpr int kSources = FxStage::kNumSourceRows;
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    vxsimd::F8 acc = vxsimd::F8::loadu(dst + i);
    for (int s = 0; s < kSources; ++s) acc = acc + vxsimd::F8::loadu(src[s] + i);
    acc.storeu(dst + i);
  }
  for (; i < n; ++i)
    for (int s = 0; s < kSources; ++s) dst[i] += src[s][i];
}
} // namespace

FxStage::FxStage(MasterOutput& output, SamplerFilterCascade& samplerCascade, SamplerFilterCascade& miniCascade)
    : output_(output), samplerCascade_(samplerCascade), miniCascade_(miniCascade) {
  // Every voice-side source starts as the owner of its own (empty) chain.
  for (int s = 0; s < kNumSourceRows; ++s) prevOwner_[static_cast<std::size_t>(s)].store(s, std::memory_order_relaxed);
}

FxChain& FxStage::chain(int id) {
  switch (id) {
  case kChainOsc1:
  case kChainOsc2:
  case kChainOsc3:
    return oscChains_[id];
  case kChainMini:
    return miniChain_;
  case kChainSampler:
    return samplerChain_;
  default:
    return masterChain_;
  }
}

void FxStage::prepare(double sampleRate, int maxBlock) {
  constexpr double kAlignFadeSeconds = 0.005;
  sampleRate_ = sampleRate;
  maxBlock_ = maxBlock;
  for (int c = 0; c < kNumChains; ++c) {
    FxChain& ch = chain(c);
    ch.prepare(sampleRate_, maxBlock_);
    ch.settings.masterStageOn = c == kChainMaster;
  }
  // A new rate may have emptied the convolvers: load the kept response again.
  irStore_.reinstall(irTargets_());
  masterChain_.settings.dcBlockOn = true;
  const auto block = static_cast<std::size_t>(maxBlock_);
  for (AlignRing& ring : alignRings_) {
    ring.bufL.assign(kAlignRingFrames, 0.0f);
    ring.bufR.assign(kAlignRingFrames, 0.0f);
    ring.cap = kAlignRingFrames;
    ring.writePos = ring.filled = ring.curDelay = ring.reqDelay = ring.oldDelay = 0;
    ring.fade = 0.0f;
    ring.fadeStep = 1.0f / static_cast<float>(std::max(1.0, kAlignFadeSeconds * sampleRate_));
  }
  for (int r = 0; r < kNumBindRows; ++r) {
    // Storage for the largest latency the row's chains can report, so a
    // bind fade never allocates; the ring in use starts at the minimum.
    const std::size_t k = static_cast<std::size_t>(r);
    const int w = r == kChainSampler ? samplerChain_.maxLatencySamples() : oscChains_[0].maxLatencySamples();
    const auto storage = static_cast<std::size_t>(std::max(kMinBindRing, 2 * w + 2));
    if (bindRingL_[k].size() < storage) bindRingL_[k].resize(storage, 0.0f);
    if (bindRingR_[k].size() < storage) bindRingR_[k].resize(storage, 0.0f);
    bindRingCap_[k] = std::max(bindRingCap_[k], kMinBindRing);
    bindRingPos_[k] = 0;
  }
  for (auto* buf : {&dryL_, &dryR_, &miniRestL_, &miniRestR_})
    if (buf->size() < block) buf->resize(block, 0.0f);
  for (int s = 0; s < kNumSourceRows; ++s)
    for (auto* buf : {&mergeL_[static_cast<std::size_t>(s)], &mergeR_[static_cast<std::size_t>(s)]})
      if (buf->size() < block) buf->resize(block, 0.0f);
}

// The master chain's reverb takes the response too: with the reverb routed
// to the master chain it is the only reverb the user hears.
std::array<timefx::Reverb*, 6> FxStage::irTargets_() {
  return {&oscChains_[0].reverb, &oscChains_[1].reverb, &oscChains_[2].reverb, &miniChain_.reverb,
          &samplerChain_.reverb, &masterChain_.reverb};
}

bool FxStage::installReverbIr(std::uint64_t request, const float* left, const float* right, std::int64_t frames,
                              double rate) {
  return irStore_.install(request, left, right, frames, rate, irTargets_());
}

void FxStage::clearReverbIr() { irStore_.clear(irTargets_()); }

void FxStage::setTrackedFreqHz(float hz) {
  for (int c = 0; c < kNumChains; ++c) chain(c).settings.trackedFreqHz = hz;
}

void FxStage::idleTick(std::uint64_t sampleClock, int n) {
  for (int c = 0; c < kNumChains; ++c) {
    FxChain& ch = chain(c);
    ch.refreshLatencyParams(params_);
    ch.settings.sampleClock = sampleClock;
  }
  // The rows' stamps belong to the chain the row rendered through: the
  // source rows through the pointer table, then the sampler and the master.
  // A chain a hold kept processing silence lets the engine idle too; its
  // clocks move on as a sleeping chain's, or they would stand still.
  for (int row = 0; row < kNumChains; ++row) {
    const std::size_t k = static_cast<std::size_t>(row);
    if (visitedBlock_[k] != blockCount_ || awakeBlock_[k] == blockCount_) continue;
    FxChain& ch = row < kNumSourceRows ? *chainTable_[row] : chain(row);
    ch.commitEqPhase();
    ch.markChainIdle(n, &params_);
  }
  if (visitedBlock_[kChainMaster] != blockCount_) masterChain_.idleMasterStage(n);
}

void FxStage::silence() {
  masterChain_.reset(false);
  samplerChain_.reset(false);
  miniChain_.reset(false);
  for (FxChain& c : oscChains_) c.reset(false);
  masterChain_.clearDcState();
  clearRenderState_();
}

void FxStage::setOrderAll(const int* ids, int count) {
  masterChain_.setOrder(ids, count);
  for (FxChain& c : oscChains_) c.setOrder(ids, count);
  miniChain_.setOrder(ids, count);
  samplerChain_.setOrder(ids, count);
}

float FxStage::compressorGrDbMax() const {
  float worst = 0.0f;
  for (int c = 0; c < kNumChains; ++c) {
    const CompressorSlot& slot = chain(c).compSlot;
    // In three bands the first compressor works on the low band only: the
    // meter reads whichever band reduces most.
    const int used = slot.mbModeShown > 0 ? static_cast<int>(slot.comp.size()) : 1;
    for (int k = 0; k < used; ++k) worst = std::max(worst, slot.comp[static_cast<std::size_t>(k)].grDb);
  }
  return worst;
}

bool FxStage::allAsleep() const {
  for (std::uint64_t stamp : awakeBlock_)
    if (stamp == blockCount_) return false;
  return true;
}

void FxStage::switchSlots_(FxChain& chain, std::uint32_t onMask, std::uint32_t keepMask) {
  for (int s = 0; s < FxChain::kNumSlots; ++s) {
    if (!(keepMask & (1u << s))) continue;
    const int off = (onMask & (1u << s)) ? 0 : 1;
    std::atomic<int>& flag = chain.settings.slotBypass[static_cast<std::size_t>(s)];
    // Only this thread writes the flags: one that already holds its value
    // needs no locked exchange.
    if (flag.load(std::memory_order_relaxed) == off) continue;
    // A slot that turns on starts from clean state, never with an old tail.
    if (flag.exchange(off) != 0 && off == 0) chain.resetSlotState(s);
  }
}

bool FxStage::processGated_(FxChain& chain, int idx, float* left, float* right, int n, float inPeak) {
  const std::size_t k = static_cast<std::size_t>(idx);
  const FxParams& fx = params_;
  const double rate = std::max(sampleRate_, kMinGateRate);
  if (inputActive_[k]) chain.markInputActive();
  chain.refreshLatencyParams(fx);
  auto on = [&chain](int s) { return chain.settings.slotBypass[static_cast<std::size_t>(s)].load(std::memory_order_relaxed) == 0; };
  const bool held = (on(FxChain::kSlotGran) && fx.granMix > kAudibleMix && fx.granFreeze) ||
                    (on(FxChain::kSlotReverb) && fx.revHold) || (on(FxChain::kSlotDelay) && fx.delHold);
  visitedBlock_[k] = blockCount_;
  const float p = n <= 0 ? 0.0f : (inPeak >= 0.0f ? inPeak : blockPeak(left, right, n));
  const auto sleepMin = static_cast<std::int64_t>(rate * kSleepSeconds);
  if (p > kActiveInput) {
    silentRun_[k] = 0;
    windowCount_[k] = 0;
    prevWindowPeak_[k] = -1.0f;
    killLeft_[k] = 0;
    windowPeak_[k] = 0.0f;
  } else {
    if (!held) {
      const double horizon = chain.silenceHorizonSec(fx);
      const std::int64_t threshold = std::max(sleepMin, static_cast<std::int64_t>((horizon + kSleepMarginSeconds) * rate));
      if (silentRun_[k] >= threshold) {
        // Sleep: the block passes unchanged (it is at most 1e-6).
        chain.commitEqPhase();
        chain.markChainIdle(n, &fx);
        return false;
      }
    }
    windowCount_[k] += n;
  }
  if (held && silentRun_[k] >= sleepMin)
    heldBlock_[k] = blockCount_;
  else
    awakeBlock_[k] = blockCount_;
  chain.process(fx, left, right, n);

  // Kill fade of a stuck tail, then a full reset.
  const int t = killLeft_[k];
  if (t > 0) {
    const int len = killLen_[k] > 0 ? killLen_[k] : std::max(1, static_cast<int>(kShortFadeSeconds * sampleRate_));
    for (int i = 0; i < n; ++i) {
      const float g = i < t ? static_cast<float>(t - 1 - i) / static_cast<float>(len) : 0.0f;
      left[i] *= g;
      right[i] *= g;
    }
    killLeft_[k] = t - n;
    if (killLeft_[k] <= 0) {
      killLeft_[k] = 0;
      chain.reset(false);
      silentRun_[k] = sleepMin;
    }
  }
  if (p > kActiveInput) return true;

  const float q = n > 0 ? blockPeak(left, right, n) : 0.0f;
  if (q > kActiveInput)
    silentRun_[k] = 0;
  else
    silentRun_[k] += n;
  if (held) return true;
  // A tail that holds itself up for ten seconds after another ten is faded out.
  windowPeak_[k] = std::max(windowPeak_[k], q);
  if (windowCount_[k] >= static_cast<std::int64_t>(kStuckWindowSeconds * sampleRate_)) {
    if (prevWindowPeak_[k] >= 0.0f && windowPeak_[k] >= kActiveInput &&
        windowPeak_[k] > kStuckRatio * prevWindowPeak_[k] && killLeft_[k] <= 0) {
      killLen_[k] = killLeft_[k] = std::max(1, static_cast<int>(kShortFadeSeconds * sampleRate_));
    }
    prevWindowPeak_[k] = windowPeak_[k];
    windowPeak_[k] = 0.0f;
    windowCount_[k] = 0;
  }
  return true;
}

void FxStage::writeDryHistory_(int row, const float* left, const float* right, int n) {
  const std::size_t r = static_cast<std::size_t>(row);
  bindRingFeed(bindRingL_[r].data(), bindRingR_[r].data(), bindRingCap_[r], bindRingPos_[r], left, right, n);
}

void FxStage::clearBindRing_(int row) {
  const std::size_t r = static_cast<std::size_t>(row);
  const auto used = static_cast<std::ptrdiff_t>(std::max(0, bindRingCap_[r]));
  std::fill(bindRingL_[r].begin(), bindRingL_[r].begin() + used, 0.0f);
  std::fill(bindRingR_[r].begin(), bindRingR_[r].begin() + used, 0.0f);
  bindRingPos_[r] = 0;
}

void FxStage::processWithAlignedDry_(FxChain& chain, int row, float* left, float* right, int n) {
  // The dry copy is delayed by the chain's latency so the crossfade is
  // phase-aligned.
  const std::size_t r = static_cast<std::size_t>(row);
  const int w = chain.getLatencySamples();
  if (w > 0 && w >= bindRingCap_[r]) {
    // The storage was sized at preparation for the largest latency.
    bindRingCap_[r] = std::min(std::max(kMinBindRing, 2 * w + 2), static_cast<int>(bindRingL_[r].size()));
    clearBindRing_(row);
  }
  if (w > 0 && w < bindRingCap_[r]) {
    // The ring is read before it is written, so the dry goes to its own buffer.
    bindRingFeedDelayed(bindRingL_[r].data(), bindRingR_[r].data(), bindRingCap_[r], bindRingPos_[r], w, left,
                        right, dryL_.data(), dryR_.data(), n);
  } else {
    std::copy(left, left + n, dryL_.begin());
    std::copy(right, right + n, dryR_.begin());
  }
  if (inputActive_[r]) chain.markInputActive();
  chain.process(params_, left, right, n);
}

void FxStage::bindFadeTick_(FxChain& chain, int row, float* left, float* right, int n) {
  const std::size_t r = static_cast<std::size_t>(row);
  awakeBlock_[r] = visitedBlock_[r] = blockCount_;
  const int d = std::max(1, static_cast<int>(kBindSeconds * sampleRate_));
  int p = std::clamp(bindProgress_[r], 0, d);
  processWithAlignedDry_(chain, row, left, right, n);
  for (int i = 0; i < n; ++i) {
    const float g = static_cast<float>(p) / static_cast<float>(d);
    left[i] = (1.0f - g) * dryL_[static_cast<std::size_t>(i)] + g * left[i];
    right[i] = (1.0f - g) * dryR_[static_cast<std::size_t>(i)] + g * right[i];
    if (p < d) ++p;
  }
  bindProgress_[r] = p;
  if (p >= d) bindFading_[r] = 0;
}

void FxStage::unbindFadeTick_(FxChain& chain, int row, float* left, float* right, int n) {
  const std::size_t r = static_cast<std::size_t>(row);
  int p = bindProgress_[r];
  if (p < 1) {
    unbindBridgeTick_(row, left, right, n);
    return;
  }
  const int d = std::max(1, static_cast<int>(kBindSeconds * sampleRate_));
  awakeBlock_[r] = visitedBlock_[r] = blockCount_;
  processWithAlignedDry_(chain, row, left, right, n);
  for (int i = 0; i < n; ++i) {
    const float g = static_cast<float>(p) / static_cast<float>(d);
    left[i] = (1.0f - g) * dryL_[static_cast<std::size_t>(i)] + g * left[i];
    right[i] = (1.0f - g) * dryR_[static_cast<std::size_t>(i)] + g * right[i];
    p = std::max(0, p - 1);
  }
  bindProgress_[r] = p;
  if (p > 0) return;
  // The chain is out: reset it and bridge the latency back to the input.
  bindFading_[r] = 0;
  const int w = chain.getLatencySamples();
  chain.reset(false);
  if (w > 0 && w < bindRingCap_[r]) {
    bridgeGain_[r] = 1.0f;
    bridgeDelay_[r] = w;
  } else {
    bridgeGain_[r] = 0.0f;
    bridgeDelay_[r] = 0;
    clearBindRing_(row);
  }
}

void FxStage::unbindBridgeTick_(int row, float* left, float* right, int n) {
  const std::size_t r = static_cast<std::size_t>(row);
  if (bridgeGain_[r] <= 0.0f) return;
  const int delay = bridgeDelay_[r];
  const int cap = bindRingCap_[r];
  if (delay > 0 && delay < cap) {
    const float step = 1.0f / static_cast<float>(std::max(1, static_cast<int>(kShortFadeSeconds * sampleRate_)));
    float g = bridgeGain_[r];
    int& pos = bindRingPos_[r];
    for (int i = 0; i < n && g > 0.0f; ++i) {
      const float inL = std::isfinite(left[i]) ? left[i] : 0.0f;
      const float inR = std::isfinite(right[i]) ? right[i] : 0.0f;
      bindRingL_[r][static_cast<std::size_t>(pos)] = inL;
      bindRingR_[r][static_cast<std::size_t>(pos)] = inR;
      int rd = pos - delay;
      if (rd < 0) rd += cap;
      if (++pos >= cap) pos = 0;
      g = std::max(0.0f, g - step);
      // A sample that is not a number goes into the mix as the silence it
      // was stored as, not through to the output.
      left[i] = g * bindRingL_[r][static_cast<std::size_t>(rd)] + (1.0f - g) * inL;
      right[i] = g * bindRingR_[r][static_cast<std::size_t>(rd)] + (1.0f - g) * inR;
    }
    bridgeGain_[r] = g;
    if (g > 0.0f) return;
  }
  bridgeGain_[r] = 0.0f;
  bridgeDelay_[r] = 0;
  clearBindRing_(row);
}

void FxStage::alignDelay_(AlignRing& ring, float* left, float* right, int n, int delay) {
  if (ring.cap <= 0) return;
  ring.reqDelay = std::clamp(delay, 0, ring.cap - 1);
  if (ring.curDelay <= 0 && ring.reqDelay == 0 && ring.fade <= 0.0f) {
    ring.filled = 0;
    return;
  }
  auto read = [&](int d, int pos, float in, const std::vector<float>& buf) {
    if (d <= 0) return in;
    if (ring.filled <= d) return 0.0f;
    int rd = pos - d;
    if (rd < 0) rd += ring.cap;
    return buf[static_cast<std::size_t>(rd)];
  };
  for (int i = 0; i < n; ++i) {
    float g = 0.0f;
    if (ring.reqDelay != ring.curDelay && ring.fade <= 0.0f && (ring.reqDelay == 0 || ring.filled > ring.reqDelay)) {
      ring.oldDelay = ring.curDelay;
      ring.curDelay = ring.reqDelay;
      g = 1.0f;
      ring.fade = std::max(0.0f, 1.0f - ring.fadeStep);
    } else {
      g = ring.fade;
      if (ring.fade > 0.0f) ring.fade = std::max(0.0f, ring.fade - ring.fadeStep);
    }
    const std::size_t w = static_cast<std::size_t>(ring.writePos);
    ring.bufL[w] = left[i];
    ring.bufR[w] = right[i];
    const float newL = read(ring.curDelay, ring.writePos, left[i], ring.bufL);
    const float newR = read(ring.curDelay, ring.writePos, right[i], ring.bufR);
    if (g > 0.0f) {
      left[i] = (1.0f - g) * newL + g * read(ring.oldDelay, ring.writePos, left[i], ring.bufL);
      right[i] = (1.0f - g) * newR + g * read(ring.oldDelay, ring.writePos, right[i], ring.bufR);
    } else {
      left[i] = newL;
      right[i] = newR;
    }
    ring.filled = std::min(ring.filled + 1, ring.cap);
    if (++ring.writePos >= ring.cap) ring.writePos = 0;
  }
}

void FxStage::feedFastPathHistory_(const Block& block, int n) {
  for (int s = 0; s < kNumSourceRows; ++s) {
    FxChain& chain = *chainTable_[s];
    chain.refreshLatencyParams(params_);
    chain.feedBypassHistory(block.srcL[static_cast<std::size_t>(s)], block.srcR[static_cast<std::size_t>(s)], n);
  }
}

void FxStage::handOverChains_(const int* owner, const int* prevOwner, const std::uint32_t* masks) {
  // A source that owns a chain now but used another source's chain before
  // takes that chain instance over, with its tails and gate state, when it
  // kept the set of effects the chain was processing.
  for (int k = 0; k < kNumSourceRows; ++k) {
    const int j = prevOwner[k];
    if (owner[k] != k || j < 0 || j >= kNumSourceRows || j == k || masks[k] == masks[j]) continue;
    const std::size_t a = static_cast<std::size_t>(k);
    const std::size_t b = static_cast<std::size_t>(j);
    if (masks[k] != prevMask_[a] && masks[j] == prevMask_[b]) continue;
    std::swap(chainTable_[k], chainTable_[j]);
    std::swap(silentRun_[a], silentRun_[b]);
    std::swap(windowCount_[a], windowCount_[b]);
    std::swap(prevWindowPeak_[a], prevWindowPeak_[b]);
    std::swap(windowPeak_[a], windowPeak_[b]);
    std::swap(killLeft_[a], killLeft_[b]);
    std::swap(killLen_[a], killLen_[b]);
  }
}

void FxStage::render(const Block& block, float* outL, float* outR, int n) {
  ++blockCount_;
  const FxParams& fx = params_;
  float* smpL = block.samplerL;
  float* smpR = block.samplerR;

  // Sampler bus: a non-finite sample silences it and resets its chain and
  // cascade; a live bus is trimmed.
  bool samplerLive = false;
  // Eight samples at a time up to the first sample that is not finite or is
  // live: the scan below starts there.
  int from = 0;
  const vxsimd::F8 liveLevel = vxsimd::F8::broadcast(kLiveBus);
  for (; from + kLanes <= n; from += kLanes) {
    const vxsimd::F8 l = vxsimd::F8::loadu(smpL + from);
    const vxsimd::F8 r = vxsimd::F8::loadu(smpR + from);
    const unsigned finite = (vxsimd::isFinite(l) & vxsimd::isFinite(r)).bits();
    const unsigned live = ((vxsimd::abs(l) > liveLevel) | (vxsimd::abs(r) > liveLevel)).bits();
    const unsigned stop = (~finite & 0xFFu) | live;
    if (stop != 0) {
      from += std::countr_zero(stop);
      break;
    }
  }
  for (int i = from; i < n; ++i) {
    if (!std::isfinite(smpL[i]) || !std::isfinite(smpR[i])) {
      std::fill(smpL, smpL + n, 0.0f);
      std::fill(smpR, smpR + n, 0.0f);
      samplerChain_.reset(false);
      for (int s = 0; s < SamplerFilterCascade::kSlots; ++s) samplerCascade_.resetSlot_(s);
      samplerLive = false;
      break;
    }
    if (std::fabs(smpL[i]) > kLiveBus || std::fabs(smpR[i]) > kLiveBus) {
      samplerLive = true;
      break;
    }
  }
  if (samplerLive && block.samplerMuted) {
    std::fill(smpL, smpL + n, 0.0f);
    std::fill(smpR, smpR + n, 0.0f);
    for (int s = 0; s < SamplerFilterCascade::kSlots; ++s) samplerCascade_.resetSlot_(s);
    samplerLive = false;
  }
  if (samplerLive)
    for (int i = 0; i < n; ++i) {
      smpL[i] *= kSamplerTrim;
      smpR[i] *= kSamplerTrim;
    }

  // A mini-sampler cascade whose source was switched away runs on silence
  // for 250 ms and comes to rest.
  if (block.miniPlaysSample) {
    miniRestLeft_ = static_cast<int>(kMiniRestSeconds * sampleRate_);
  } else if (miniRestLeft_ > 0) {
    std::fill(miniRestL_.begin(), miniRestL_.begin() + n, 0.0f);
    std::fill(miniRestR_.begin(), miniRestR_.begin() + n, 0.0f);
    miniCascade_.process(miniRestL_.data(), miniRestR_.data(), n);
    miniRestLeft_ -= n;
  }

  // Clock pair and metering flag for every chain.
  for (int c = 0; c < kNumChains; ++c) {
    FxChain& ch = chain(c);
    ch.settings.sampleClock = block.sampleClock;
    ch.settings.onsetAnchor = block.onsetAnchor;
    ch.settings.meteringOn = block.metering;
  }
  masterChain_.settings.binauralAmount = output_.binauralHz();

  float* const* srcL = block.srcL.data();
  float* const* srcR = block.srcR.data();
  const std::uint32_t* masks = block.routing.source.data();
  const std::uint32_t sampMask = block.routing.sampler;
  const std::uint32_t masterMask = block.routing.master;
  bool anySend = sampMask != 0 || masterMask != 0;
  for (int s = 0; s < kNumSourceRows; ++s) anySend = anySend || masks[s] != 0;
  bool fading = false;
  for (int r = 0; r < kNumBindRows; ++r)
    fading = fading || bindProgress_[static_cast<std::size_t>(r)] >= 1 || bridgeGain_[static_cast<std::size_t>(r)] > 0.0f;

  if (masterChain_.allFxBypassed(fx) && !samplerLive && !anySend && !fading) {
    // Fast path: the sources summed dry, the chains' histories kept fed.
    ++fastPathCount_;
    masterChain_.refreshLatencyParams(fx);
    addEachInto(outL, srcL, n);
    addEachInto(outR, srcR, n);
    feedFastPathHistory_(block, n);
    if (block.preview) block.preview->addInto(outL, outR, n, block.hostRate);
    leadMasterDcBlocker_(block, n);
    masterSection_(outL, outR, n, true, block.image);
    return;
  }

  // Chain owners: the lowest source with the same send mask; sources that
  // share an owner are summed into its chain and processed once.
  int owner[kNumSourceRows];
  int prevOwner[kNumSourceRows];
  for (int s = 0; s < kNumSourceRows; ++s) {
    owner[s] = -1;
    prevOwner[s] = prevOwner_[static_cast<std::size_t>(s)].load(std::memory_order_relaxed);
    if (masks[s] == 0) continue;
    for (int t = 0; t <= s && owner[s] < 0; ++t)
      if (masks[t] == masks[s]) owner[s] = t;
  }
  handOverChains_(owner, prevOwner, masks);

  // Join and leave crossfades: a source moving into or out of another's
  // chain crosses over in 20 ms.
  const int x = std::max(1, static_cast<int>(kCrossfadeSeconds * sampleRate_));
  bool leaving[kNumSourceRows] = {};
  bool merged[kNumSourceRows] = {};
  for (int s = 0; s < kNumSourceRows; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    if (owner[s] < 0) {
      if (prevOwner[s] >= 0) {
        for (int t = 0; t < kNumSourceRows; ++t) {
          if (t == s || owner[t] != t || masks[t] != prevMask_[k]) continue;
          splitTarget_[k] = t;
          splitLeft_[k] = std::max(0, x - std::max(0, mergeLeft_[k]));
          leaving[s] = true;
          break;
        }
      }
      mergeLeft_[k] = 0;
      const int t = splitTarget_[k];
      if (splitLeft_[k] > 0 && t >= 0 && t < kNumSourceRows) {
        leaving[s] = true;
        int left = splitLeft_[k];
        for (int i = 0; i < n; ++i) {
          const float g = left > 0 ? static_cast<float>(left) / static_cast<float>(x) : 0.0f;
          srcL[t][i] += g * srcL[s][i];
          srcR[t][i] += g * srcR[s][i];
          srcL[s][i] *= 1.0f - g;
          srcR[s][i] *= 1.0f - g;
          if (left > 0) --left;
        }
        splitLeft_[k] = left;
      }
    } else if (owner[s] == s) {
      splitLeft_[k] = 0;
      mergeLeft_[k] = 0;
    } else {
      const int o = owner[s];
      splitLeft_[k] = 0;
      writeDryHistory_(s, srcL[s], srcR[s], n);
      if (prevOwner[s] < 0) mergeLeft_[k] = x;
      if (mergeLeft_[k] > 0 && static_cast<int>(mergeL_[k].size()) >= n) {
        int left = mergeLeft_[k];
        for (int i = 0; i < n; ++i) {
          const float g = 1.0f - static_cast<float>(left) / static_cast<float>(x);
          const std::size_t j = static_cast<std::size_t>(i);
          srcL[o][i] += g * srcL[s][i];
          srcR[o][i] += g * srcR[s][i];
          mergeL_[k][j] = (1.0f - g) * srcL[s][i];
          mergeR_[k][j] = (1.0f - g) * srcR[s][i];
          if (left > 0) --left;
        }
        mergeLeft_[k] = left;
        merged[s] = true;
      } else {
        mergeLeft_[k] = 0;
        addInto(srcL[o], srcL[s], n);
        addInto(srcR[o], srcR[s], n);
      }
      std::fill(srcL[s], srcL[s] + n, 0.0f);
      std::fill(srcR[s], srcR[s] + n, 0.0f);
    }
  }

  const int d = std::max(1, static_cast<int>(kBindSeconds * sampleRate_));
  for (int s = 0; s < kNumSourceRows; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    FxChain& chain = *chainTable_[s];
    // Only a row whose chain runs this block reads its input flag.
    float rowPeak = -1.0f;
    if (owner[s] >= 0 || (!leaving[s] && bindProgress_[k] >= 1)) {
      rowPeak = blockPeak(srcL[s], srcR[s], n);
      inputActive_[k] = rowPeak > kActiveInput ? 1 : 0;
    }
    if (owner[s] == s) {
      switchSlots_(chain, masks[s], kAllSlots);
      if (bindProgress_[k] >= 1 && bindProgress_[k] <= d - 1) bindFading_[k] = 1;
      if (!bindFading_[k]) {
        writeDryHistory_(s, srcL[s], srcR[s], n);
        processGated_(chain, s, srcL[s], srcR[s], n, rowPeak);
        bindProgress_[k] = d;
      } else {
        bindFadeTick_(chain, s, srcL[s], srcR[s], n);
      }
      bridgeGain_[k] = 0.0f;
    } else if (owner[s] < 0) {
      if (leaving[s]) {
        // The signal moves into another chain instead of unbinding.
        bindProgress_[k] = 0;
        bridgeGain_[k] = 0.0f;
      } else if (prevOwner[s] >= 0) {
        // The chain fades out with the effects it had.
        switchSlots_(chain, prevMask_[k], kAllSlots);
      }
      if (bindProgress_[k] < 1) {
        chain.refreshLatencyParams(fx);
        chain.feedBypassHistory(srcL[s], srcR[s], n);
      }
      unbindFadeTick_(chain, s, srcL[s], srcR[s], n);
    } else {
      // Its own chain rings out on silence; the part of a joining source
      // that has not crossed over yet stays on its own path.
      processGated_(chain, s, srcL[s], srcR[s], n, rowPeak);
      bridgeGain_[k] = 0.0f;
      if (merged[s]) {
        addInto(srcL[s], mergeL_[k].data(), n);
        addInto(srcR[s], mergeR_[k].data(), n);
      }
      bindProgress_[k] = d;
    }
    if (prevOwner[s] != owner[s]) prevOwner_[k].store(owner[s], std::memory_order_relaxed);
  }
  for (int s = 0; s < kNumSourceRows; ++s) prevMask_[static_cast<std::size_t>(s)] = masks[s];

  // Latency alignment of the parallel paths.
  int pathLat[kNumSourceRows] = {};
  int target = 0;
  for (int s = 0; s < kNumSourceRows; ++s) {
    const std::size_t k = static_cast<std::size_t>(s);
    if (owner[s] == s || (owner[s] < 0 && (bindProgress_[k] >= 1 || bridgeGain_[k] > 0.0f)))
      pathLat[s] = chainTable_[s]->getLatencySamples();
    target = std::max(target, pathLat[s]);
  }
  constexpr std::size_t kSmp = kChainSampler;
  const int smpLat = (sampMask != 0 || bindProgress_[kSmp] >= 1 || bridgeGain_[kSmp] > 0.0f) ? samplerChain_.getLatencySamples() : 0;
  target = std::max(target, smpLat);
  for (int s = 0; s < kNumSourceRows; ++s) {
    if (owner[s] >= 0 && owner[s] != s) pathLat[s] = std::clamp(chainTable_[s]->getLatencySamples(), 0, target);
    alignDelay_(alignRings_[static_cast<std::size_t>(s)], srcL[s], srcR[s], n, std::max(0, target - pathLat[s]));
  }
  addEachInto(outL, srcL, n);
  addEachInto(outR, srcR, n);

  // Sampler chain.
  inputActive_[kSmp] = samplerLive ? 1 : 0;
  if (sampMask != 0) {
    constexpr std::uint32_t kRoutable = kAllSlots & ~((1u << FxChain::kSlotEmpty) | kMasterFixedSlots);
    switchSlots_(samplerChain_, block.samplerFxBypass ? 0u : sampMask, block.samplerFxBypass ? kAllSlots : kRoutable);
    if (bindProgress_[kSmp] >= 1 && bindProgress_[kSmp] <= d - 1) bindFading_[kSmp] = 1;
    if (!bindFading_[kSmp]) {
      writeDryHistory_(kChainSampler, smpL, smpR, n);
      processGated_(samplerChain_, kChainSampler, smpL, smpR, n);
      bindProgress_[kSmp] = d;
    } else {
      bindFadeTick_(samplerChain_, kChainSampler, smpL, smpR, n);
    }
    bridgeGain_[kSmp] = 0.0f;
    alignDelay_(alignRings_[kSmp], smpL, smpR, n, target - smpLat);
    addInto(outL, smpL, n);
    addInto(outR, smpR, n);
  } else {
    if (bindProgress_[kSmp] < 1) {
      samplerChain_.refreshLatencyParams(fx);
      samplerChain_.feedBypassHistory(smpL, smpR, n);
    }
    if (samplerLive || bindProgress_[kSmp] >= 1 || bridgeGain_[kSmp] > 0.0f) {
      unbindFadeTick_(samplerChain_, kChainSampler, smpL, smpR, n);
      alignDelay_(alignRings_[kSmp], smpL, smpR, n, target - smpLat);
      addInto(outL, smpL, n);
      addInto(outR, smpR, n);
    }
  }

  // Master chain: its sends, Limiter and Stereo always on.
  switchSlots_(masterChain_, masterMask | kMasterFixedSlots, kAllSlots);
  if (block.preview) block.preview->addInto(outL, outR, n, block.hostRate);
  leadMasterDcBlocker_(block, n);
  masterSection_(outL, outR, n, false, block.image);
}

void FxStage::leadMasterDcBlocker_(const Block& block, int n) {
  FxChainSettings& s = masterChain_.settings;
  s.dcLeadFrom = block.samplerDcSettleFrom < n ? block.samplerDcSettleFrom : n;
  s.dcLeadLeft = block.samplerL;
  s.dcLeadRight = block.samplerR;
}

void FxStage::masterSection_(float* outL, float* outR, int n, bool fastPath, const MasterOutput::ImageMod& image) {
  output_.applyPanWidth(outL, outR, n, image);
  if (fastPath) {
    if (masterChain_.settings.masterStageOn) masterChain_.applyMasterStage(outL, outR, n);
    masterChain_.applyDcBlocker(outL, outR, n);
    masterChain_.processLim(params_, outL, outR, n);
  } else {
    const float peak = blockPeak(outL, outR, n);
    inputActive_[kChainMaster] = peak > kActiveInput ? 1 : 0;
    processGated_(masterChain_, kChainMaster, outL, outR, n, peak);
  }
  output_.applyVolume(outL, outR, n);
}

bool FxStage::finish(float* outL, float* outR, int n) {
  bool nonFinite = false;
  bool quiet = true;
  int i = 0;
  const vxsimd::F8 silentLevel = vxsimd::F8::broadcast(kSilentOutput);
  for (; i + kLanes <= n && !nonFinite; i += kLanes) {
    const vxsimd::F8 l = vxsimd::F8::loadu(outL + i);
    const vxsimd::F8 r = vxsimd::F8::loadu(outR + i);
    nonFinite = !(vxsimd::isFinite(l) & vxsimd::isFinite(r)).allSet();
    quiet = quiet && ((vxsimd::abs(l) <= silentLevel) & (vxsimd::abs(r) <= silentLevel)).allSet();
  }
  for (; i < n && !nonFinite; ++i) {
    nonFinite = !std::isfinite(outL[i]) || !std::isfinite(outR[i]);
    quiet = quiet && std::fabs(outL[i]) <= kSilentOutput && std::fabs(outR[i]) <= kSilentOutput;
  }
  constexpr std::size_t kDcOutL = 1;
  constexpr std::size_t kDcOutR = 3;
  bool silent = true;
  if (nonFinite) {
    // A blown-up path never keeps producing garbage: silence and reset all.
    std::fill(outL, outL + n, 0.0f);
    std::fill(outR, outR + n, 0.0f);
    masterChain_.reset(true);
    for (FxChain& c : oscChains_) c.reset(true);
    miniChain_.reset(true);
    samplerChain_.reset(true);
    for (int s = 0; s < SamplerFilterCascade::kSlots; ++s) samplerCascade_.resetSlot_(s);
    for (int s = 0; s < SamplerFilterCascade::kSlots; ++s) miniCascade_.resetSlot_(s);
    masterChain_.clearDcState();
  } else {
    silent = quiet && std::fabs(masterChain_.dcState()[kDcOutL]) <= kSilentOutput &&
             std::fabs(masterChain_.dcState()[kDcOutR]) <= kSilentOutput;
  }
  return output_.finishBlock(outL, outR, n, silent);
}

void FxStage::clearRenderState_() {
  silentRun_ = {};
  visitedBlock_ = {};
  awakeBlock_ = {};
  heldBlock_ = {};
  windowCount_ = {};
  windowPeak_ = {};
  killLeft_ = {};
  killLen_ = {};
  prevWindowPeak_.fill(-1.0f);
  for (AlignRing& ring : alignRings_) {
    ring.curDelay = ring.reqDelay = ring.oldDelay = 0;
    ring.fade = 0.0f;
    ring.filled = 0;
  }
}

} // namespace vxnode

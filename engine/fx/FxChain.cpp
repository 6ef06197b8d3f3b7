// Preparation, the block loop over the ordered slots, the reorder mute and
// the switching fades between a slot's processed and dry signal.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/fx/FxChainShared.h"

namespace vxnode {

namespace {
constexpr float kFadeDone = 1e-4f;
constexpr double kSlotFadeSeconds = 0.02;
constexpr double kDryFadeSeconds = 0.005;
constexpr double kReorderFadeSeconds = 0.06;
constexpr double kDcCornerHz = 5.0;
constexpr float kMinDcCoef = 0.9f;
constexpr float kMaxDcCoef = 0.99999f;
constexpr float kFullGain = 0.999f;
} // namespace

FxChain::FxChain(int id) : id_(id) {
  for (int s = 0; s < kNumSlots; ++s) {
    slotBypass_[static_cast<std::size_t>(s)].store(0, std::memory_order_relaxed);
    slotLevel_[static_cast<std::size_t>(s)].store(0.0f, std::memory_order_relaxed);
  }
  prepare(sampleRate_);
}

void FxChain::prepare(double rate, int maxBlock) {
  sampleRate_ = rate > 0.0 && std::isfinite(rate) ? rate : 44100.0;
  slotFadeStep_ = 1.0f / static_cast<float>(std::max(1.0, kSlotFadeSeconds * sampleRate_));
  dryFadeStep_ = 1.0f / static_cast<float>(std::max(1.0, kDryFadeSeconds * sampleRate_));
  dcCoef_ = std::clamp(static_cast<float>(1.0 - 2.0 * std::numbers::pi * kDcCornerHz / sampleRate_), kMinDcCoef, kMaxDcCoef);
  dcState_ = {};
  slotRingPos_ = {};
  zeroRun_ = 0;
  tailBlend_ = {};
  dryBlend_ = {};
  slotGainsInit_ = false;
  clean_ = true;
  scratchFrames_ = std::max(kScratchFrames, maxBlock);
  const auto frames = static_cast<std::size_t>(scratchFrames_);
  for (auto* buf : {&dryScratchL_, &dryScratchR_, &idleScratchL_, &idleScratchR_})
    if (buf->size() < frames) buf->resize(frames, 0.0f);
  binaural_.prepare(sampleRate_);
  prepareProcessors_();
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

void FxChain::initSlotGains_() {
  for (int s = 0; s < kNumSlots; ++s) slotGain_[static_cast<std::size_t>(s)] = slotOn(s) ? 1.0f : 0.0f;
}

void FxChain::switchSlot(int id, bool on) {
  if (slotBypass_[static_cast<std::size_t>(id)].exchange(on ? 0 : 1) != 0 && on) resetSlotState_(id);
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
    initSlotGains_();
    dryBlend_ = {};
    tailBlend_ = {};
  }
  if (!dirty_)
    for (int i = 0; i < n && !dirty_; ++i) dirty_ = left[i] != 0.0f || right[i] != 0.0f;

  const Order order = order_.read();

  // Active list: the switched-on slots that change the signal, in order.
  Order active{};
  int count = 0;
  for (int id : order) {
    if (slotBypass_[static_cast<std::size_t>(id)].load(std::memory_order_relaxed) != 0) continue;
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

  bool stageDone = false;
  for (int id : order) {
    if (id == kSlotLimiter && !stageDone) {
      if (settings_.masterStageOn) applyMasterStage(left, right, n);
      if (settings_.dcBlockOn) applyDcBlocker(left, right, n);
      stageDone = true;
    }
    runSlot_(id, fx, left, right, n);
  }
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

void FxChain::runSlot_(int s, const FxParams& fx, float* left, float* right, int n) {
  const std::size_t k = static_cast<std::size_t>(s);
  if (!slotGainsInit_) {
    initSlotGains_();
    slotGainsInit_ = true;
  }
  const bool bypassed = slotBypass_[k].load(std::memory_order_relaxed) != 0;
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

  if (!bypassed && lat > 0 && slotGain_[k] <= 0.0f && dryBlend_[k] <= 0.0f) {
    dryBlend_[k] = tailBlend_[k] > 0.0f ? 1.0f - tailBlend_[k] : 1.0f;
    tailBlend_[k] = 0.0f;
  }

  if (bypassed && slotGain_[k] <= 0.0f) {
    // Fully off: only the histories are fed, and after a latency-bearing
    // slot went off the output slides from the delayed dry back to the input.
    if (s == kSlotEq) proc_.eq.feedHistory(left, right, n, false);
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
  for (int i = 0; i < n; ++i) {
    if (g < target)
      g += std::min(target - g, slotFadeStep_);
    else
      g -= std::min(g - target, slotFadeStep_);
    const std::size_t j = static_cast<std::size_t>(i);
    left[i] = g * left[i] + (1.0f - g) * dryScratchL_[j];
    right[i] = g * right[i] + (1.0f - g) * dryScratchR_[j];
  }
  slotGain_[k] = g;
  if (target == 0.0f && g <= kFadeDone) {
    slotGain_[k] = 0.0f;
    tailBlend_[k] = lat > 0 ? 1.0f : 0.0f;
  }
}

} // namespace vxnode

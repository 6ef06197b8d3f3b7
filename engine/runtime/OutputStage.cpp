// The sub-block output stage: the start-up fade, the soft knee and output
// safety, the clip indicator, the load meter, the preset-change fade and the
// level meters the editor takes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "engine/runtime/EngineFront.h"
#include "engine/runtime/OutputShaping.h"
#include "framework/plugin/FallbackRates.h"

namespace vxnode {

namespace {
// The knee is skipped only after two quiet sub-blocks and 2048 quiet frames beyond the current
// length: with n = 64, quietFrames_ must reach 2112. The safety bound does not depend on this.
constexpr int kLongSilentSubBlocks = 2;
constexpr int kLongSilentExtraFrames = 2048;
constexpr double kClipLevel = 0.999;
// Below the clip level by more than a float's rounding of it.
constexpr double kCalmLevel = 0.998;
// A float's rounding raises 0.998 to at most about 0.9980001, still under 0.999. outputStage_
// relies on this margin to skip the clip test for a calm channel.
static_assert(kCalmLevel < 1.0 && kCalmLevel * (1.0 + 1.0 / (1 << 23)) < kClipLevel);
constexpr double kMinLoadSeconds = 1e-9;
constexpr float kMaxLoad = 999.0f;
constexpr float kLoadKeep = 0.85f;
constexpr float kLoadTake = 0.15f;
constexpr double kPercent = 100.0;
constexpr double kMinFadeRate = 8000.0;
constexpr double kPresetFadeOutSeconds = 0.012;
constexpr double kPresetFadeInSeconds = 0.09;
constexpr double kPresetWaitSeconds = 2.0;
constexpr double kPresetHoldSeconds = 0.035;
constexpr float kMinCorrelationRoot = 1e-9f;
// Preset fade states.
constexpr int kFadeIdle = 0;
constexpr int kFadeOut = 1;
constexpr int kFadeIn = 2;
constexpr int kFadeHold = 3;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A failed exchange reloads cur, so the loop ends once v is stored or the cell already holds at
// least v. If a reader empties the cell in between, v is tried again against the 0.
void raiseTo(std::atomic<float>& cell, float v) {
  float cur = cell.load(std::memory_order_relaxed);
  while (v > cur && !cell.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

// The sum is formed anew from the reloaded cur on each retry, so a reader's reset to 0 is never
// overwritten by a stale total.
void addTo(std::atomic<float>& cell, float v) {
  float cur = cell.load(std::memory_order_relaxed);
  while (!cell.compare_exchange_weak(cur, cur + v, std::memory_order_relaxed)) {
  }
}
} // namespace

void EngineFront::applyStartupFade_(float* l, float* r, int n) {
  const int total = startupFadeLength_;
  for (int i = 0; i < n && startupFadeRemaining_ > 0; ++i) {
    // Raised cosine: the first sample gets gain 0, the halfway one 0.5, the last just under 1. A
    // length of 0 or less would break the division, so such samples are muted instead.
    const float g = total <= 0 ? 0.0f
                               : static_cast<float>((1.0 - std::cos(static_cast<double>(total - startupFadeRemaining_) /
                                                                    total * std::numbers::pi)) /
                                                    2.0);
    l[i] *= g;
    r[i] *= g;
    --startupFadeRemaining_;
  }
}

// The order matters: the clip indicator and scope see the signal after the knee but before the
// preset fade, while the level meters see it after the fade and the safety bound. Either channel
// may be null and is then skipped; scope and meters need both.
void EngineFront::outputStage_(double* outL, double* outR, int n, double rate) {
  const bool longSilent = quietSubBlocks_ >= kLongSilentSubBlocks && startupFadeRemaining_ == 0 &&
                          quietFrames_ >= n + kLongSilentExtraFrames;
  // One look at each channel first: a channel whose every sample lies within
  // the calm level lies within the knee and the safety bound, which leave it
  // as it is, and stays at or below the clip level once rounded to a float.
  double* const outs[2] = {outL, outR};
  bool calm[2] = {};
  // NaN fails the test, so a channel holding one takes the full path.
  for (int c = 0; c < 2; ++c) calm[c] = outs[c] && allWithin(outs[c], n, kCalmLevel);
  if (!longSilent)
    for (int c = 0; c < 2; ++c)
      if (outs[c] && !calm[c]) outputSoftKneeRun(outs[c], n);

  // Clip indicator from the shaped output.
  bool clipped = false;
  for (int c = 0; c < 2; ++c)
    if (outs[c] && !calm[c]) clipped = clipped || anyAboveAsFloat(outs[c], n, kClipLevel);
  dsp_.feedClipFlag(clipped, n);
  // The scope shows the sound before the preset fade, so a preset change
  // does not blank it.
  if (dsp_.editorOpen() && outL && outR && n > 0) dsp_.scopeTap().write(outL, outR, n);

  // Load: time spent on this sub-block against its duration.
  const double r = rate > 1.0 ? rate : vxrate::kFallbackEngineRate;
  // 64 frames at 48000 Hz last 1.33 ms, so 0.4 ms of work reads as 30 percent. The floor keeps an
  // empty sub-block from dividing by zero.
  const double seconds = std::max(static_cast<double>(n) / r, kMinLoadSeconds);
  const double elapsed = static_cast<double>(nowNs() - subBlockStartNs_) * 1e-9;
  const float fresh = std::min(kMaxLoad, static_cast<float>(elapsed / seconds * kPercent));
  // The weights add up to 1, so a steady load settles at its own value; from 20, a fresh 40 gives
  // 23.
  load_.store(kLoadKeep * load_.load(std::memory_order_relaxed) + kLoadTake * fresh, std::memory_order_relaxed);

  // The preset fade's gains change the samples only while it runs.
  const bool fadingBefore = presetFadeState_ != kFadeIdle;
  presetFadeStage_(outL, outR, n, rate);
  // The state is checked on both sides of the call because a request can start the fade inside it
  // and the last step can end it there.
  const bool presetFaded = fadingBefore || presetFadeState_ != kFadeIdle;
  fadesRunning_.store(presetFadeState_ != kFadeIdle || panicFadeState_ != 0, std::memory_order_relaxed);

  for (int c = 0; c < 2; ++c)
    if (outs[c] && (!calm[c] || presetFaded)) outputSafetyRun(outs[c], n);

  if (dsp_.editorOpen() && outL && outR) meterStage_(outL, outR, n);
}

// Runs out, hold, in and idle, one step per sample. A request is taken only at the start of a
// sub-block; the acknowledgement it clears is set again once the output is held at zero.
void EngineFront::presetFadeStage_(double* outL, double* outR, int n, double rate) {
  if (presetFadeReq_.exchange(false, std::memory_order_acq_rel)) {
    presetFadeAck_.store(false, std::memory_order_release);
    const double r = std::max(rate, kMinFadeRate);
    // At 48000 Hz the fade out takes about 576 samples, the fade in 4320, the hold 1680 and the
    // longest wait 96000.
    presetFadeOutStep_ = static_cast<float>(1.0 / (kPresetFadeOutSeconds * r));
    presetFadeInStep_ = static_cast<float>(1.0 / (kPresetFadeInSeconds * r));
    presetFadeWait_ = static_cast<int>(kPresetWaitSeconds * r);
    const int hold = static_cast<int>(kPresetHoldSeconds * r);
    if (presetFadeState_ == kFadeHold) {
      presetFadeHold_ = std::max(hold, presetFadeHold_);
    } else if (presetFadeState_ == kFadeOut) {
      presetFadeHold_ = hold;
    } else if (presetFadeState_ == kFadeIdle) {
      presetFadeState_ = kFadeOut;
      presetFadeProgress_ = 0.0f;
      presetFadeHold_ = hold;
    } else {
      // Fading in: turn back without a jump in gain.
      presetFadeState_ = kFadeOut;
      // The two curves mirror each other: at progress 0.25 the fade in has gain 0.156, and the
      // fade out has the same gain at 0.75.
      presetFadeProgress_ = 1.0f - presetFadeProgress_;
      presetFadeHold_ = hold;
    }
  }
  if (presetFadeState_ == kFadeIdle) return;
  for (int i = 0; i < n; ++i) {
    if (presetFadeState_ == kFadeHold) {
      presetFadeGain_ = 0.0f;
      presetFadeAck_.store(true, std::memory_order_release);
      // The hold counts down only when nothing is pending or the wait is used up, so a load that
      // never finishes cannot keep the output silent forever.
      if (presetFadePending_.load(std::memory_order_acquire) < 1 || presetFadeWait_ <= 0) {
        if (--presetFadeHold_ < 1) {
          presetFadeState_ = kFadeIn;
          presetFadeProgress_ = 0.0f;
        }
      } else {
        --presetFadeWait_;
      }
    } else if (presetFadeState_ == kFadeOut) {
      presetFadeProgress_ += presetFadeOutStep_;
      if (presetFadeProgress_ >= 1.0f) {
        presetFadeState_ = kFadeHold;
        presetFadeProgress_ = 1.0f;
      }
      const float p = presetFadeProgress_;
      presetFadeGain_ = 1.0f - p * p * (3.0f - 2.0f * p);
    } else if (presetFadeState_ == kFadeIn) {
      presetFadeProgress_ += presetFadeInStep_;
      if (presetFadeProgress_ >= 1.0f) {
        // The loop goes on in the idle state, multiplying the remaining samples by exactly 1.
        presetFadeState_ = kFadeIdle;
        presetFadeGain_ = 1.0f;
      } else {
        const float p = presetFadeProgress_;
        presetFadeGain_ = p * p * (3.0f - 2.0f * p);
      }
    }
    if (outL) outL[i] *= presetFadeGain_;
    if (outR) outR[i] *= presetFadeGain_;
  }
}

void EngineFront::meterStage_(const double* outL, const double* outR, int n) {
  float peakL = 0.0f;
  float peakR = 0.0f;
  double ll = 0.0, rr = 0.0, lr = 0.0;
  for (int i = 0; i < n; ++i) {
    peakL = std::max(peakL, static_cast<float>(std::fabs(outL[i])));
    peakR = std::max(peakR, static_cast<float>(std::fabs(outR[i])));
    ll += outL[i] * outL[i];
    rr += outR[i] * outR[i];
    lr += outL[i] * outR[i];
  }
  raiseTo(meterPeakL_, peakL);
  raiseTo(meterPeakR_, peakR);
  // The mini meter has its own peak cells, so taking one meter does not empty the other.
  raiseTo(miniPeakL_, peakL);
  raiseTo(miniPeakR_, peakR);
  addTo(meterSumLL_, static_cast<float>(ll));
  addTo(meterSumRR_, static_cast<float>(rr));
  addTo(meterSumLR_, static_cast<float>(lr));
  meterCount_.fetch_add(n, std::memory_order_relaxed);
  meterLimiterGrDb_.store(dsp_.fxChain(DspCoreRuntime::kChainMaster).limiter.grDb, std::memory_order_relaxed);
  dsp_.scopeTap().setSoundingVoices(dsp_.soundingVoiceCount());
}

// Covers what has gathered since the last call, as each exchange empties its cell. The limiter
// value is only read, so it stays at the latest one.
MasterMeterReading EngineFront::takeMasterMeter() {
  MasterMeterReading m;
  m.peakL = meterPeakL_.exchange(0.0f);
  m.peakR = meterPeakR_.exchange(0.0f);
  const float ll = meterSumLL_.exchange(0.0f);
  const float rr = meterSumRR_.exchange(0.0f);
  const float lr = meterSumLR_.exchange(0.0f);
  const int count = meterCount_.exchange(0);
  m.frames = count;
  m.limiterGrDb = meterLimiterGrDb_.load(std::memory_order_relaxed);
  if (count > 0) {
    m.rmsL = static_cast<float>(std::sqrt(static_cast<double>(ll) / count));
    m.rmsR = static_cast<float>(std::sqrt(static_cast<double>(rr) / count));
  }
  const double root = std::sqrt(static_cast<double>(ll) * rr);
  // The threshold grows with the frame count because the sums do: 1000 frames need a root above
  // 1e-6. A silent channel gives root 0 and no correlation, which also avoids the division;
  // identical channels give 1, inverted ones -1.
  m.hasCorrelation = root > kMinCorrelationRoot * (count >= 2 ? count : 1);
  if (m.hasCorrelation) m.correlation = static_cast<float>(lr / root);
  return m;
}

void EngineFront::takeMiniMeter(float& left, float& right) {
  left = miniPeakL_.exchange(0.0f);
  right = miniPeakR_.exchange(0.0f);
}

} // namespace vxnode

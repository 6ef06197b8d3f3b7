/*
 * Shapes a stereo block in place and then measures it. Pan, width and volume each run a one-pole
 * glide whose state lives in the object between calls, so block boundaries make no steps.
 * prepare() turns times into frame counts that finishBlock() and feedClipFlag() then count down by
 * block length, while the glides derive their coefficients from the stored rate. finishBlock() has
 * to see the block after pan, width and volume, because its thresholds apply to the final level
 * and its fade-in is the last gain.
 */
#include "engine/runtime/MasterOutput.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/CoefMemo.h"
#include "engine/runtime/BlockPeak.h"
#include "framework/dsp/MathConstants.h"
#include "framework/plugin/FallbackRates.h"

namespace vxnode {

namespace {
constexpr float kSilentOutput = 1e-5f;
constexpr float kAudibleOutput = 3e-4f;
constexpr float kClipLevel = 0.999f;
// finishBlock() relies on this order: a level that clips must also count as audible and restart
// the tail.
static_assert(kClipLevel > kAudibleOutput);
constexpr double kPanSeconds = 0.002;
constexpr double kWidthSeconds = 0.005;
constexpr double kVolumeSeconds = 0.008;
constexpr float kVolumeCoefWithoutRate = 0.15f;
constexpr float kCentrePan = 1e-4f;
constexpr float kUnityWidth = 1e-4f;
constexpr float kVolumeSettled = 1e-6f;
constexpr double kTailSeconds = 0.25;
constexpr double kClipHoldSeconds = 0.17;
constexpr double kFadeInSeconds = 0.01;


// Sine approximation of the pan law on u wrapped into -pi..pi.
float panSine(float u) {
  using vxmath::single::kPi;
  constexpr float kFivePiSquared = 49.348026f;
  u -= 2.0f * kPi * std::floor(u / (2.0f * kPi) + 0.5f);
  const float a = std::fabs(u);
  // Multiplying by u while using a = |u| elsewhere keeps the sign, so one half-wave formula serves
  // both. At u = pi/2 it gives 4 pi^2 / 4 pi^2 = 1.
  return 16.0f * u * (kPi - a) / (kFivePiSquared - 4.0f * a * (kPi - a));
}

void panTargets(float p, float& left, float& right) {
  p = std::clamp(p, -1.0f, 1.0f);
  // The centre needs exact ones: the approximation would give sqrt2 * 3 / 4.25 = 0.998 there, and
  // the skip in applyPanWidth() compares gains with 1.0f.
  if (std::fabs(p) <= kCentrePan) {
    left = right = 1.0f;
    return;
  }
  constexpr float kQuarterPi = 0.25f * std::numbers::pi_v<float>;
  using vxmath::single::kHalfPi;
  // Maps -1..1 to 0..pi/2. Hard left gives a = 0, so left is sqrt2 and right is 0.
  const float a = (p + 1.0f) * kQuarterPi;
  left = std::numbers::sqrt2_v<float> * panSine(a + kHalfPi);
  right = std::numbers::sqrt2_v<float> * panSine(a);
}
} // namespace

void MasterOutput::prepare(double sampleRate) {
  sampleRate_ = sampleRate;
  // At 48 kHz the three lengths are 12000, 8160 and 480 frames.
  tailLength_ = static_cast<std::int64_t>(kTailSeconds * sampleRate);
  clipHoldLength_ = static_cast<std::int64_t>(kClipHoldSeconds * sampleRate);
  fadeInLen_ = static_cast<int>(kFadeInSeconds * sampleRate);
  tailRemaining_ = 0;
  tailActive_ = 0;
  fadeInPos_ = 0;
}

void MasterOutput::settle() {
  // Both stages of the width glide are reset; leaving widthTarget_ behind would pull width_ away
  // from 1 again.
  width_ = widthTarget_ = 1.0f;
  tailRemaining_ = 0;
  tailActive_ = 0;
}

void MasterOutput::applyPanWidth(float* left, float* right, int n, const ImageMod& mod) {
  if (n < 1) return;
  const double r = sampleRate_ > 0.0 ? sampleRate_ : vxrate::kFallbackEngineRate;
  static thread_local CoefMemo panMemo, widthMemo;
  const float kp = memoised(panMemo, r, 0.0, 0.0, [&] { return static_cast<float>(1.0 - std::exp(-1.0 / (kPanSeconds * r))); });
  const float kw = memoised(widthMemo, r, 0.0, 0.0, [&] { return static_cast<float>(1.0 - std::exp(-1.0 / (kWidthSeconds * r))); });
  // Modulation is taken whole or not at all, so no buffer is read past its frames.
  const bool covered = mod.frames >= n;
  const float* pans = covered ? mod.pan : nullptr;
  const float* offsets = covered ? mod.widthOffset : nullptr;
  const float* muls = covered ? mod.widthMul : nullptr;
  // A null buffer counts as constant. With n = 1 nothing is compared, which is why the pan test
  // also checks for NaN.
  const auto constant = [n](const float* v) { return !v || std::all_of(v + 1, v + n, [v](float x) { return x == v[0]; }); };

  // Pan: a pan that holds still at the centre with settled gains costs nothing.
  const float p0 = pans ? pans[0] : masterPan_;
  if (p0 != panValuePrev_) panTargets(p0, panTargetL_, panTargetR_);
  panValuePrev_ = p0;
  // Skips only when a further step would round back to exactly 1, so the samples match what the
  // loop would have produced.
  const bool panSkip = panGainL_ == 1.0f && panGainR_ == 1.0f && !std::isnan(p0) && constant(pans) &&
                       panGainL_ + kp * (panTargetL_ - panGainL_) == 1.0f && panGainR_ + kp * (panTargetR_ - panGainR_) == 1.0f;
  if (!panSkip) {
    for (int i = 0; i < n; ++i) {
      const float p = pans ? pans[i] : masterPan_;
      if (p != panValuePrev_) panTargets(p, panTargetL_, panTargetR_);
      panValuePrev_ = p;
      // The gains glide rather than the pan position, so the pan law is evaluated only when the
      // pan value changes.
      panGainL_ += kp * (panTargetL_ - panGainL_);
      panGainR_ += kp * (panTargetR_ - panGainR_);
      left[i] *= panGainL_;
      right[i] *= panGainR_;
    }
  }
  // Width: goal 2 x (the setting plus its offset); 1 leaves the signal alone.
  const auto goalAt = [&](int i) {
    const float off = offsets && std::isfinite(offsets[i]) ? offsets[i] : 0.0f;
    // The default setting of 0.5 gives a goal of 1; an offset of 0.1 raises it to 1.2, and the
    // clamp limits it to 0..2.
    return 2.0f * std::clamp(widthSetting_ + off, 0.0f, 1.0f);
  };
  const auto mulAt = [&](int i) { return muls ? muls[i] : 1.0f; };
  const float nextTarget = widthTarget_ + kw * (goalAt(0) - widthTarget_);
  // Tries the first step without storing it. If the target would not move and the width would snap
  // back to 1, the whole block can be left alone.
  if (width_ == 1.0f && constant(offsets) && constant(muls) && nextTarget == widthTarget_ &&
      std::fabs(width_ + kp * (nextTarget * mulAt(0) - width_) - 1.0f) <= kUnityWidth)
    return;
  for (int i = 0; i < n; ++i) {
    widthTarget_ += kw * (goalAt(i) - widthTarget_);
    // The offset passes through both glides, but the multiplier joins here and is smoothed by the
    // faster one alone.
    width_ += kp * (widthTarget_ * mulAt(i) - width_);
    if (std::fabs(width_ - 1.0f) <= kUnityWidth) {
      width_ = 1.0f;
      continue;
    }
    // Scales the side signal: width 0 gives mono, and at width 2 an input of 1 and 0 becomes 1.5
    // and -0.5.
    const float mid = 0.5f * (left[i] + right[i]);
    const float side = 0.5f * (left[i] - right[i]);
    left[i] = mid + width_ * side;
    right[i] = mid - width_ * side;
  }
}

void MasterOutput::applyVolume(float* outL, float* outR, int n) {
  // Output volume: glides while sound plays, jumps after silence.
  const float target = std::max(0.0f, outputVolume_);
  // Measured before the gain is applied, so turning the volume to zero does not make a sounding
  // block count as silent.
  const bool silent = blockPeak(outL, outR, n) <= kSilentOutput;
  // Reads the previous block's flag, so it must come before the update below. A negative state
  // means no level is known yet.
  if (volumeState_ < 0.0f || prevBlockSilent_) volumeState_ = target;
  prevBlockSilent_ = silent ? 1 : 0;
  // At 48 kHz this is 1/384 per sample; the cap at 1 stops the glide overshooting at very low
  // rates.
  const float c = sampleRate_ > 0.0 ? static_cast<float>(std::min(1.0, 1.0 / (kVolumeSeconds * sampleRate_))) : kVolumeCoefWithoutRate;
  if (std::fabs(target - volumeState_) > kVolumeSettled) {
    for (int i = 0; i < n; ++i) {
      volumeState_ += c * (target - volumeState_);
      outL[i] *= volumeState_;
      outR[i] *= volumeState_;
    }
  } else if (volumeState_ != 1.0f) {
    for (int i = 0; i < n; ++i) {
      outL[i] *= volumeState_;
      outR[i] *= volumeState_;
    }
  }
}

bool MasterOutput::finishBlock(float* outL, float* outR, int n, bool silent) {
  auto lowerTail = [&] {
    tailRemaining_ = std::max<std::int64_t>(0, tailRemaining_ - n);
    tailActive_ = tailRemaining_ > 0 ? 1 : 0;
  };
  if (silent) {
    lowerTail();
    renderCounter_.fetch_add(1, std::memory_order_relaxed);
    // Silent blocks use up the fade-in time without needing the gain applied.
    if (fadeInPos_ < fadeInLen_) fadeInPos_ = std::min(fadeInLen_, fadeInPos_ + n);
    return true;
  }
  // Each sample's level is the larger of its sides, taken as std::max takes
  // it (a NaN on the left is the level, one on the right is not), eight
  // samples at a time. A clip is also audible, so the scan needs no early end.
  vxsimd::M8 loud, clipping;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const vxsimd::F8 m = vxsimd::max(vxsimd::abs(vxsimd::F8::loadu(outL + i)), vxsimd::abs(vxsimd::F8::loadu(outR + i)));
    loud = loud | (m > vxsimd::F8(kAudibleOutput));
    clipping = clipping | (m > vxsimd::F8(kClipLevel));
  }
  bool audible = loud.any();
  bool clipped = clipping.any();
  // Handles the frames left over from the groups of eight: with n = 20, frames 16 to 19.
  for (; i < n; ++i) {
    const float m = std::max(std::fabs(outL[i]), std::fabs(outR[i]));
    audible = audible || m > kAudibleOutput;
    clipped = clipped || m > kClipLevel;
  }
  clipped = clipped && !meteringTakenOver_;
  if (audible) {
    // Any audible block restarts the full tail; quieter ones run it down by their length.
    tailRemaining_ = tailLength_;
    tailActive_ = tailLength_ > 0 ? 1 : 0;
  } else {
    lowerTail();
  }
  renderCounter_.fetch_add(1, std::memory_order_relaxed);
  if (!meteringTakenOver_) feedClipFlag(clipped, n);
  // Fade-in after a preparation, raised cosine over 10 ms.
  if (fadeInPos_ < fadeInLen_) {
    const float len = static_cast<float>(std::max(1, fadeInLen_));
    int i = 0;
    for (; i < n && fadeInPos_ + i < fadeInLen_; ++i) {
      // The gain is 0 at the first frame and 0.5 halfway, at frame 240 of 480. The level scan
      // above has already run, so it sees the block before this fade.
      const float g = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(fadeInPos_ + i) / len);
      outL[i] *= g;
      outR[i] *= g;
    }
    fadeInPos_ += i;
  }
  return false;
}

void MasterOutput::feedClipFlag(bool clipped, int n) {
  if (clipped) {
    clipFlag_.store(1, std::memory_order_relaxed);
    // A new clip restarts the hold instead of adding to it. With 8160 frames and blocks of 512,
    // the sixteenth unclipped block clears the flag.
    clipHoldRemaining_.store(clipHoldLength_, std::memory_order_relaxed);
  } else if (clipHoldRemaining_.load(std::memory_order_relaxed) > 0) {
    const std::int64_t left = std::max<std::int64_t>(0, clipHoldRemaining_.load(std::memory_order_relaxed) - n);
    clipHoldRemaining_.store(left, std::memory_order_relaxed);
    if (left == 0) clipFlag_.store(0, std::memory_order_relaxed);
  }
}

} // namespace vxnode

/*
 * Scales mid and side separately, high-passes the side and blends the result with the input.
 * Callers set the public targets and setBassMonoHz; each processChunk_ moves the smoothed values
 * towards them and ramps between the old and new values across the chunk.
 */
#include "engine/fx/StereoTool.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {
constexpr float kMaxBassMonoHz = 500.0f;
constexpr float kBassMonoOnHz = 1.0f;
constexpr float kButterworthQ = 0.70710677f;
constexpr double kEngageSeconds = 0.011;
constexpr double kSmoothSeconds = 0.052;
constexpr double kMinRate = 8000.0;
constexpr float kAwake = 1e-4f;
constexpr float kEngaged = 0.001f;
constexpr float kRunaway = 1e9f;
} // namespace

void StereoTool::prepare(double rate) {
  sampleRate_ = rate > 1.0 ? rate : 44100.0;
  // The sections are designed for a rate: a new rate redesigns them.
  if (bassMonoHz_ > kBassMonoOnHz) {
    designHighPass_(bassMonoHz_);
    engageCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (kEngageSeconds * std::max(sampleRate_, kMinRate))));
  }
  reset();
}

void StereoTool::reset() {
  widthNow = width;
  midNow = mid;
  balanceNow = balance;
  // The mix starts from 0 while the other values jump to their targets, so the tool fades in after
  // a reset.
  mixNow = 0.0f;
  bassMonoOn = bassMonoHz_ > kBassMonoOnHz ? 1.0f : 0.0f;
  clearFilters();
}

void StereoTool::clearFilters() {
  for (Biquad& s : hp_) s.clear();
}

void StereoTool::designHighPass_(float hz) {
  for (Biquad& s : hp_) {
    s.sampleRate = sampleRate_;
    s.design = Biquad::kCookbook;
    s.type = Biquad::kHighPass;
    s.freq = hz;
    s.q = kButterworthQ;
    s.gainDb = 0.0f;
    s.recalc();
  }
}

void StereoTool::setBassMonoHz(float hz) {
  const float f = std::clamp(hz, 0.0f, kMaxBassMonoHz);
  if (f > kBassMonoOnHz) {
    // Coming from off, the sections still hold state from their last use, which would otherwise
    // sound again.
    if (bassMonoHz_ <= kBassMonoOnHz) clearFilters();
    if (f != bassMonoHz_) designHighPass_(f);
    engageCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (kEngageSeconds * std::max(sampleRate_, kMinRate))));
  }
  // Switching off leaves the old design in place, so the filter keeps working while its engage
  // level decays.
  bassMonoHz_ = f;
}

void StereoTool::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  // Samples past kMaxChunk are left untouched; longer blocks must be cut up by the caller.
  n = std::min(n, kMaxChunk);
  // 64 samples at 48 kHz move each value about 2.5% of its remaining way.
  const float k = static_cast<float>(1.0 - std::exp(-n / (kSmoothSeconds * sampleRate_)));
  const float w0 = widthNow, m0 = midNow, b0 = balanceNow, x0 = mixNow;
  widthNow += k * (width - widthNow);
  midNow += k * (mid - midNow);
  balanceNow += k * (balance - balanceNow);
  mixNow += k * (mix - mixNow);
  // The smoothing above has already advanced, so the values keep following their targets while the
  // tool is silent.
  if (mix < kAwake && mixNow < kAwake) return;
  const float engageTarget = bassMonoHz_ > kBassMonoOnHz ? 1.0f : 0.0f;
  const float inv = 1.0f / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i + 1) * inv;
    const float wd = w0 + (widthNow - w0) * t;
    const float md = m0 + (midNow - m0) * t;
    const float bl = b0 + (balanceNow - b0) * t;
    const float wet = x0 + (mixNow - x0) * t;
    bassMonoOn += engageCoef_ * (engageTarget - bassMonoOn);
    const float l = left[i], r = right[i];
    float s = (l - r) * 0.5f;
    const float m = (l + r) * 0.5f;
    if (bassMonoOn > kEngaged) {
      // A NaN clears its section (the tick does that); a runaway result clears both.
      float filtered = hp_[1].tick(hp_[0].tick(s));
      // Written as a negated comparison so that NaN is caught too.
      if (!(std::fabs(filtered) < kRunaway)) {
        clearFilters();
        filtered = 0.0f;
      }
      s = s * (1.0f - bassMonoOn) + bassMonoOn * filtered;
    }
    // Balance only attenuates the opposite side: 0.3 scales the left by 0.7 and leaves the right
    // alone.
    const float pl = (m * md + s * wd) * (bl > 0.0f ? 1.0f - bl : 1.0f);
    const float pr = (m * md - s * wd) * (bl < 0.0f ? 1.0f + bl : 1.0f);
    left[i] = l * (1.0f - wet) + wet * pl;
    right[i] = r * (1.0f - wet) + wet * pr;
  }
}

} // namespace vxnode

/*
 * Turns the sample rate, block size and callback interval into two whole-millisecond limits, both
 * rounded up and both guarded against an unset rate or block size.
 */
#include "framework/plugin/FallbackRates.h"
#include "presets/PresetFade.h"

#include <algorithm>
#include <cmath>

namespace vxpresets {

namespace {
constexpr double kMinStaleMs = 3.0;
constexpr double kFadeOutMs = 12.0;
constexpr double kSpare = 1.2;

double rateOr(double sr) { return sr > 1.0 ? sr : vxrate::kFallbackEngineRate; }
} // namespace

int audioStaleMs(double sampleRate, int blockSize, double intervalUs) {
  const double sr = rateOr(sampleRate);
  const int bs = std::max(blockSize, 1);
  const double byInterval = std::ceil(2.0 * intervalUs / 1000.0);
  // At 48000 Hz, two blocks of 64 last 2.67 ms, so the 3 ms minimum decides.
  const double byBlocks = std::ceil(std::max(2.0 * bs * 1000.0 / sr, kMinStaleMs));
  return static_cast<int>(std::max(byInterval, byBlocks));
}

int fadeWaitLimitMs(double sampleRate, int blockSize, double intervalUs) {
  const double sr = rateOr(sampleRate);
  const int bs = std::max(blockSize, 1);
  const double w = std::max(std::max(sampleRate, 1.0) * intervalUs * 1e-6, static_cast<double>(bs));
  // With 960-sample blocks at 48000 Hz and no longer interval, (40 + 12) * 1.2 = 62.4 gives 63 ms.
  const double t = std::ceil((2.0 * w * 1000.0 / sr + kFadeOutMs) * kSpare);
  return static_cast<int>(std::clamp(t, static_cast<double>(kFadeWaitFloorMs), static_cast<double>(kFadeWaitCeilMs)));
}

} // namespace vxpresets

#include "engine/runtime/ScopeTap.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "framework/dsp/Fft.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
// The last-loud position of a new tap: 100,000 frames before the first one
// (positions count frames ever written and wrap as unsigned numbers).
constexpr std::uint64_t kNeverLoud = static_cast<std::uint64_t>(-100000);
} // namespace

ScopeTap::ScopeTap()
    : left_(std::make_unique<std::atomic<float>[]>(kRingSize)), right_(std::make_unique<std::atomic<float>[]>(kRingSize)) {
  for (int i = 0; i < kRingSize; ++i) {
    left_[static_cast<std::size_t>(i)].store(0.0f, std::memory_order_relaxed);
    right_[static_cast<std::size_t>(i)].store(0.0f, std::memory_order_relaxed);
  }
  // Loud long before the first sample, so the scopes read a new tap as
  // quiet instead of as sound that has only just stopped.
  loud_.store(kNeverLoud, std::memory_order_relaxed);
}

void ScopeTap::write(const double* left, const double* right, int n) {
  if (!left || !right || n <= 0) return;
  std::uint64_t p = pos_.load(std::memory_order_relaxed);
  float peak = 0.0f;
  for (int i = 0; i < n; ++i, ++p) {
    const float l = static_cast<float>(left[i]), r = static_cast<float>(right[i]);
    left_[p & kMask].store(l, std::memory_order_relaxed);
    right_[p & kMask].store(r, std::memory_order_relaxed);
    peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
  }
  pos_.store(p, std::memory_order_release);
  if (peak > kLoudLevel) loud_.store(p, std::memory_order_relaxed);
}

void ScopeTap::readSpectrum(float* out, double sampleRate) const {
  using vxmath::kTwoPi;
  thread_local std::array<float, kSpecFrames> buf;
  thread_local std::array<float, kSpecFrames / 2 + 1> mag;
  const std::uint64_t end = position();
  for (int i = 0; i < kSpecFrames; ++i) {
    const std::uint64_t at = end - kSpecFrames + static_cast<std::uint64_t>(i);
    const float mono = end >= static_cast<std::uint64_t>(kSpecFrames - i) ? 0.5f * (left(at) + right(at)) : 0.0f;
    const double w = 0.5 - 0.5 * std::cos(kTwoPi * i / kSpecFrames);
    buf[static_cast<std::size_t>(i)] = std::isfinite(mono) ? static_cast<float>(mono * w) : 0.0f;
  }
  WDL_real_fft(buf.data(), kSpecFrames, 0);
  // The forward pass is twice the plain transform and the window halves a
  // sine: 2 |bin| / N is the sine's amplitude.
  const float scale = 2.0f / kSpecFrames;
  mag[0] = std::fabs(buf[0]) * 0.5f * scale;
  mag[kSpecFrames / 2] = std::fabs(buf[1]) * 0.5f * scale;
  for (int k = 1; k < kSpecFrames / 2; ++k) {
    const int p = WDL_fft_permute(kSpecFrames / 2, k);
    mag[static_cast<std::size_t>(k)] = std::hypot(buf[static_cast<std::size_t>(2 * p)], buf[static_cast<std::size_t>(2 * p + 1)]) * scale;
  }
  const double rate = sampleRate > 1.0 ? sampleRate : 48000.0;
  const double binHz = rate / kSpecFrames;
  const double ratio = std::log(kSpecHighHz / kSpecLowHz);
  for (int b = 0; b < kSpecBins; ++b) {
    const double lo = kSpecLowHz * std::exp(ratio * (b - 0.5) / (kSpecBins - 1));
    const double hi = kSpecLowHz * std::exp(ratio * (b + 0.5) / (kSpecBins - 1));
    // The bins bracketing the band, so that a tone between two bins reads near its level.
    const int k0 = std::clamp(static_cast<int>(std::floor(lo / binHz)), 1, kSpecFrames / 2);
    const int k1 = std::clamp(static_cast<int>(std::ceil(hi / binHz)), k0, kSpecFrames / 2);
    float v = 0.0f;
    for (int k = k0; k <= k1; ++k) v = std::max(v, mag[static_cast<std::size_t>(k)]);
    out[b] = v;
  }
}

} // namespace vxnode

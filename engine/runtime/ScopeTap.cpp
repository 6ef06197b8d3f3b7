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

namespace {

// The newest `frames` frames of the ring as the mono sum through a symmetric
// Hann window, transformed; the magnitude of each bin in a full-scale sine's
// units (the forward pass is twice the plain transform and the window halves
// a sine, so 2 |bin| / M).
template <std::size_t M>
void windowedMagnitudes(const ScopeTap& tap, std::uint64_t end, std::array<float, M>& buf, std::array<float, M>& scratch,
                        std::array<float, M / 2>& mag) {
  using vxmath::kTwoPi;
  constexpr int kM = static_cast<int>(M);
  for (int i = 0; i < kM; ++i) {
    const std::uint64_t at = end - M + static_cast<std::uint64_t>(i);
    const float mono = end >= static_cast<std::uint64_t>(kM - i) ? 0.5f * (tap.left(at) + tap.right(at)) : 0.0f;
    const double w = (1.0 - std::cos(kTwoPi * i / (kM - 1))) / 2.0;
    buf[static_cast<std::size_t>(i)] = std::isfinite(mono) ? static_cast<float>(mono * w) : 0.0f;
  }
  WDL_real_fft(buf.data(), kM, 0, scratch.data());
  const float scale = 2.0f / static_cast<float>(kM);
  // No display point reads the DC bin.
  mag[0] = 0.0f;
  for (int k = 1; k < kM / 2; ++k) {
    const int p = WDL_fft_permute(kM / 2, k);
    mag[static_cast<std::size_t>(k)] = std::hypot(buf[static_cast<std::size_t>(2 * p)], buf[static_cast<std::size_t>(2 * p + 1)]) * scale;
  }
}

// The loudest bin of display point i in a transform of M frames: the bins
// from below the point's lower edge up to its upper edge, at least one.
template <std::size_t M>
float pointLevel(const std::array<float, M / 2>& mag, double flo, double fhi, double rate) {
  constexpr int kM = static_cast<int>(M);
  const int lo = std::max(static_cast<int>(std::floor(flo * kM / rate)), 1);
  int hi = std::min(static_cast<int>(std::ceil(fhi * kM / rate)), kM / 2);
  if (lo >= hi) hi = lo + 1;
  float e = 0.0f;
  for (int k = lo; k < hi && k < kM / 2; ++k) e = std::max(e, mag[static_cast<std::size_t>(k)]);
  return e;
}

} // namespace

void ScopeTap::readSpectrum(float* out, double sampleRate) const {
  constexpr std::size_t kLong = kSpecLongFrames, kShort = kSpecFrames;
  thread_local std::array<float, kLong> longBuf, longScratch;
  thread_local std::array<float, kLong / 2> longMag;
  thread_local std::array<float, kShort> shortBuf, shortScratch;
  thread_local std::array<float, kShort / 2> shortMag;
  const std::uint64_t end = position();
  windowedMagnitudes(*this, end, longBuf, longScratch, longMag);
  windowedMagnitudes(*this, end, shortBuf, shortScratch, shortMag);
  const double rate = sampleRate > 1.0 ? sampleRate : 48000.0;
  const double decades = std::log10(kSpecHighHz / kSpecLowHz);
  for (int i = 0; i < kSpecBins; ++i) {
    // Point i spans three decades' i-th of 256 steps; the long transform
    // resolves the bass, the short one follows the treble, blended on a
    // logarithmic scale from 300 to 700 Hz.
    const double flo = kSpecLowHz * std::pow(10.0, decades * i / kSpecBins);
    const double fhi = kSpecLowHz * std::pow(10.0, decades * (i + 1) / kSpecBins);
    const double fc = std::sqrt(flo * fhi);
    const float w = fc <= kBlendLowHz    ? 0.0f
                    : fc >= kBlendHighHz ? 1.0f
                                         : static_cast<float>(std::log10(fc / kBlendLowHz) / std::log10(kBlendHighHz / kBlendLowHz));
    const float e = pointLevel<kLong>(longMag, flo, fhi, rate) * (1.0f - w) + w * pointLevel<kShort>(shortMag, flo, fhi, rate);
    out[i] = std::clamp(e, 0.0f, 1.0f);
  }
}

} // namespace vxnode

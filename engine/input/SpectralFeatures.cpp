/*
 * Turns the last 512 samples of the ring into control values from 0 to 1. prepare builds the
 * window and mel edges for the given rate and has to run first, because the window is all zero
 * until then. analyse takes one spectrum and reads centroid, flux, formants and cepstrum from its
 * magnitudes. It also replaces the stored magnitudes, which the next call needs for flux.
 */
#include "engine/input/SpectralFeatures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {
// The mel value of the lowest band edge, 80 Hz.
constexpr float kLowestMel = 121.95607f;
constexpr float kHighestMelHz = 8000.0f;
constexpr float kCentroidFloorHz = 80.0f;
// Seven octaves above the 80 Hz floor is 80 * 2^7 = 10240 Hz, where the centroid reaches 1.
constexpr float kCentroidOctaves = 7.0f;
constexpr float kFluxFullScale = 30.0f;
constexpr float kF1FullScale = 1500.0f;
constexpr float kF2FullScale = 4000.0f;
constexpr float kFormantLowHz = 200.0f;
constexpr float kFormantHighHz = 3000.0f;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
} // namespace

void SpectralFeatures::prepare(float featureRate) {
  rate_ = featureRate > 0.0f ? featureRate : 48000.0f;
  zcWindow_ = std::max(64, static_cast<int>(0.00533333f * rate_));
  const double twoPi = 2.0 * std::numbers::pi;
  for (int i = 0; i < kFrame; ++i)
    window_[static_cast<std::size_t>(i)] = static_cast<float>((1.0 - std::cos(twoPi * i / (kFrame - 1))) * 0.5);
  // The top edge stays 100 Hz below half the rate: 7900 Hz at 16 kHz. The 18 edges lie 17 equal
  // mel steps apart, and band b spans edges b to b + 2, so neighbours overlap.
  const float highHz = std::min(rate_ * 0.5f - 100.0f, kHighestMelHz);
  const float highMel = 2595.0f * std::log10(1.0f + highHz / 700.0f);
  for (int k = 0; k < kBands + 2; ++k)
    melEdges_[static_cast<std::size_t>(k)] =
        700.0f * (std::pow(10.0f, (kLowestMel + static_cast<float>(k) * (highMel - kLowestMel) / 17.0f) / 2595.0f) - 1.0f);
  VX_fft_prepare_complex(kFrame);
  ring_.fill(0.0f);
  prevMag_.fill(0.0f);
  out_.fill(0.0f);
  write_ = hop_ = crossings_ = zcSamples_ = prevSign_ = 0;
}

void SpectralFeatures::analyse() {
  for (int i = 0; i < kFrame; ++i) {
    // Reads the newest kFrame samples, oldest first. Adding kRing keeps the index from going
    // negative after write_ has wrapped.
    const float x = ring_[static_cast<std::size_t>((write_ - kFrame + i + kRing) % kRing)];
    work_[static_cast<std::size_t>(i)] = {x * window_[static_cast<std::size_t>(i)], 0.0f};
  }
  WDL_fft(work_.data(), kFrame, 0);
  for (int k = 0; k <= kBins; ++k) {
    const WDL_FFT_COMPLEX& c = work_[static_cast<std::size_t>(WDL_fft_permute(kFrame, k))];
    mag_[static_cast<std::size_t>(k)] = std::sqrt(c.re * c.re + c.im * c.im);
  }
  const float binHz = rate_ / kFrame;
  // Centroid and flux.
  float sum = 0.0f, weighted = 0.0f, flux = 0.0f;
  for (int k = 1; k <= kBins; ++k) {
    const float m = mag_[static_cast<std::size_t>(k)];
    sum += m;
    weighted += m * (static_cast<float>(k) * binHz);
    // Only rises count, so a fading sound gives no flux. Bin 0 is left out, hence the k - 1.
    flux += std::max(0.0f, m - prevMag_[static_cast<std::size_t>(k - 1)]);
    prevMag_[static_cast<std::size_t>(k - 1)] = m;
  }
  const float c = sum > 1e-9f ? weighted / sum : 0.0f;
  out_[kCentroid] = clamp01(std::log2(std::max(c, kCentroidFloorHz) / kCentroidFloorHz) / kCentroidOctaves);
  out_[kFlux] = clamp01(flux / kFluxFullScale);
  // The two strongest peaks between about 200 Hz and 3 kHz.
  int s = static_cast<int>(kFormantLowHz * kFrame / rate_);
  if (s < 3) s = 2;
  // At 48 kHz the scan covers bins 3 to 30, about 281 to 2813 Hz. The kBins - 2 limit keeps the d
  // + 1 lookup inside mag_.
  const int end = std::min(static_cast<int>(kFormantHighHz * kFrame / rate_) - 1, kBins - 2);
  int best = -1, second = -1;
  for (int d = s + 1; d < end; ++d) {
    const float m = mag_[static_cast<std::size_t>(d)];
    if (!(m > mag_[static_cast<std::size_t>(d - 1)] && m > mag_[static_cast<std::size_t>(d + 1)])) continue;
    if (best < 0 || m > mag_[static_cast<std::size_t>(best)]) {
      second = best;
      best = d;
    } else if (second < 0 || m > mag_[static_cast<std::size_t>(second)]) {
      second = d;
    }
  }
  const float fa = best >= 0 ? static_cast<float>(best) * binHz : 0.0f;
  const float fb = second >= 0 ? static_cast<float>(second) * binHz : 0.0f;
  // The pair is ordered by frequency, not strength. With a single peak the other counts as 0 Hz,
  // so F1 is 0 and F2 carries the peak.
  out_[kF1] = clamp01(std::min(fa, fb) / kF1FullScale);
  out_[kF2] = clamp01(std::max(fa, fb) / kF2FullScale);
  // Mel band energies and their cepstrum.
  std::array<float, kBands> energy{};
  for (int b = 0; b < kBands; ++b) {
    const float e0 = melEdges_[static_cast<std::size_t>(b)], e1 = melEdges_[static_cast<std::size_t>(b + 1)],
                e2 = melEdges_[static_cast<std::size_t>(b + 2)];
    float e = 0.0f;
    for (int k = 1; k <= kBins; ++k) {
      const float f = static_cast<float>(k) * binHz;
      if (!(f > e0 && f < e2)) continue;
      const float w = f < e1 ? (f - e0) / std::max(e1 - e0, 0.001f) : (e2 - f) / std::max(e2 - e1, 0.001f);
      const float m = mag_[static_cast<std::size_t>(k)];
      e += m * m * w;
    }
    energy[static_cast<std::size_t>(b)] = e;
  }
  const float top = *std::max_element(energy.begin(), energy.end());
  // Bands more than 60 dB under the loudest are lifted to that level; the absolute part keeps the
  // log finite in silence.
  const float floor = std::max(top * 1e-6f, 1e-12f);
  std::array<float, kBands> logE{};
  float mean = 0.0f;
  for (int b = 0; b < kBands; ++b) {
    logE[static_cast<std::size_t>(b)] = std::log(std::max(floor, energy[static_cast<std::size_t>(b)]));
    mean += logE[static_cast<std::size_t>(b)];
  }
  mean /= kBands;
  // The mean natural log becomes decibels, with -60 dB at 0 and 0 dB at 1.
  out_[kMfcc0] = clamp01((10.0f * std::log10(std::numbers::e_v<float>) * mean + 60.0f) / 60.0f);
  for (int n = 1; n <= 3; ++n) {
    float cn = 0.0f;
    for (int b = 0; b < kBands; ++b)
      cn += (logE[static_cast<std::size_t>(b)] - mean) *
            std::cos(std::numbers::pi_v<float> * static_cast<float>(n) * (static_cast<float>(b) + 0.5f) / kBands);
    // Equal band energies, as in silence, give cn = 0 and so rest at 0.5; the scale maps about
    // -13.3..13.3 to the full range.
    out_[static_cast<std::size_t>(kMfcc0 + n)] = clamp01(cn * 0.125f * 0.3f + 0.5f);
  }
}

} // namespace vxnode

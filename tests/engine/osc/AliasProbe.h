#pragma once
// The worst inharmonic component of a periodic signal: a Kaiser-windowed
// transform, harmonics of f0 (and their window skirts) set aside, the rest
// compared with the fundamental.
#include "framework/dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace aliasprobe {

constexpr double kKaiserBeta = 18.0;
constexpr int kGuardBins = 12;

inline double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// x holds a power-of-two number of samples; components above `top` Hz are not examined.
inline double worstInharmonicDb(const std::vector<float>& x, double rate, double f0, double top) {
  const int n = static_cast<int>(x.size());
  std::vector<float> buf(x.size());
  for (int i = 0; i < n; ++i) {
    const double u = 2.0 * i / (n - 1) - 1.0;
    const double w = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - u * u))) / besselI0(kKaiserBeta);
    buf[static_cast<size_t>(i)] = static_cast<float>(x[static_cast<size_t>(i)] * w);
  }
  VX_fft_init();
  WDL_real_fft(buf.data(), n, 0);
  std::vector<double> mag(static_cast<size_t>(n / 2), 0.0);
  for (int k = 1; k < n / 2; ++k) {
    const int p = WDL_fft_permute(n / 2, k);
    mag[static_cast<size_t>(k)] = std::hypot(buf[static_cast<size_t>(2 * p)], buf[static_cast<size_t>(2 * p + 1)]);
  }
  const double binHz = rate / n;
  const int f0bin = static_cast<int>(std::lround(f0 / binHz));
  double fundamental = 0.0;
  for (int k = std::max(1, f0bin - 3); k <= f0bin + 3; ++k) fundamental = std::max(fundamental, mag[static_cast<size_t>(k)]);
  double worst = 0.0;
  const int last = std::min(n / 2 - 1, static_cast<int>(top / binHz));
  for (int k = 1; k < last; ++k) {
    const double f = k * binHz;
    const double h = std::round(f / f0);
    if (std::fabs(f - h * f0) <= kGuardBins * binHz) continue; // a harmonic, or the mean
    worst = std::max(worst, mag[static_cast<size_t>(k)]);
  }
  return 20.0 * std::log10(std::max(worst, 1e-30) / fundamental);
}

} // namespace aliasprobe

#pragma once
// Test signals and measures shared by the effect processor tests.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/Measure.h"

namespace fxtest {

inline std::vector<float> sineWave(double hz, double rate, int n, float amp = 0.5f, double phase = 0.0) {
  std::vector<float> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] = amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate + phase));
  return x;
}

// Peak of the signal reconstructed at 4x the rate (windowed-sinc interpolation),
// the measure of inter-sample peaks.
inline double truePeak4x(const std::vector<float>& x, std::size_t from = 0) {
  constexpr int kHalf = 32;
  double peak = 0.0;
  const int n = static_cast<int>(x.size());
  for (int i = static_cast<int>(from); i < n; ++i) {
    for (int ph = 0; ph < 4; ++ph) {
      const double t = i + ph / 4.0;
      double acc = 0.0;
      for (int k = -kHalf; k <= kHalf; ++k) {
        const int j = i + k;
        if (j < 0 || j >= n) continue;
        const double d = t - j;
        const double sinc = d == 0.0 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
        const double win = 0.5 + 0.5 * std::cos(std::numbers::pi * d / (kHalf + 1));
        acc += x[static_cast<std::size_t>(j)] * sinc * win;
      }
      peak = std::max(peak, std::fabs(acc));
    }
  }
  return peak;
}

inline double peakOf(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  double p = 0.0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, static_cast<double>(std::fabs(x[i])));
  return p;
}

inline double rmsOf(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  double s = 0.0;
  std::size_t c = 0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i, ++c) s += static_cast<double>(x[i]) * x[i];
  return c ? std::sqrt(s / static_cast<double>(c)) : 0.0;
}

inline double db(double v) { return 20.0 * std::log10(std::max(v, 1e-30)); }

// Amplitude of a tone at hz over [from, from + count) by correlation.
inline double toneAmp(const std::vector<float>& x, double rate, double hz, std::size_t from, std::size_t count) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += x[from + i] * std::cos(w);
    im += x[from + i] * std::sin(w);
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

// Largest step between neighbouring samples: a click shows as a step far
// above what the signal's own slope allows. Counts the steps whose later
// sample lies in [from, to).
inline double maxStep(const std::vector<float>& x, std::size_t from = 1, std::size_t to = SIZE_MAX) {
  return testsupport::maxStep(x, from == 0 ? 0 : from - 1, to);
}

} // namespace fxtest

#pragma once
// Sine probes for the eight-lane filters: the steady-state gain of a filter at
// one frequency, measured by correlating its output with the probe.
#include "engine/simd/Vec8.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace filterprobe {

using vxsimd::F8;

// Steady-state gain in one lane of a per-sample step fed the same sine in all lanes.
template <class Step>
double gainAt(Step&& step, double freq, double rate, int lane = 0, double settleSeconds = 0.5,
              double measureSeconds = 0.5) {
  const double w = 2.0 * std::numbers::pi * freq / rate;
  const long settle = static_cast<long>(settleSeconds * rate);
  const long count = static_cast<long>(measureSeconds * rate);
  double re = 0.0, im = 0.0;
  for (long n = 0; n < settle + count; ++n) {
    const float x = static_cast<float>(std::sin(w * static_cast<double>(n)));
    const F8 y = step(F8(x));
    if (n >= settle) {
      re += static_cast<double>(y[lane]) * std::sin(w * static_cast<double>(n));
      im += static_cast<double>(y[lane]) * std::cos(w * static_cast<double>(n));
    }
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

inline double db(double g) { return 20.0 * std::log10(g); }

// Bilinear-transform frequency of the analog prototype normalised to the cutoff.
inline double analogOmega(double f, double fc, double rate) {
  return std::tan(std::numbers::pi * f / rate) / std::tan(std::numbers::pi * fc / rate);
}

} // namespace filterprobe

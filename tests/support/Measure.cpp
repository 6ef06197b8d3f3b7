#include "support/Measure.h"

#include <algorithm>

#include <cmath>
#include <numbers>

namespace testsupport {

namespace {
std::size_t clampEnd(const std::vector<float>& x, std::size_t to) { return std::min(to, x.size()); }
} // namespace

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = clampEnd(x, to);
  if (from >= to) return 0.0;
  double s = 0.0;
  for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

double peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = clampEnd(x, to);
  double p = 0.0;
  for (std::size_t i = from; i < to; ++i) p = std::max(p, std::fabs(static_cast<double>(x[i])));
  return p;
}

bool allFinite(const std::vector<float>& x) {
  for (float v : x)
    if (!std::isfinite(v)) return false;
  return true;
}

double dominantFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi,
                         std::size_t from, std::size_t count) {
  if (count == 0 || from + count > x.size()) count = x.size() > from ? x.size() - from : 0;
  if (count < 16) return 0.0;
  const double n = static_cast<double>(count);
  auto magnitude = [&](double f) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    for (std::size_t i = 0; i < count; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1.0));
      const double v = hann * x[from + i];
      re += v * std::cos(w * static_cast<double>(i));
      im -= v * std::sin(w * static_cast<double>(i));
    }
    return std::sqrt(re * re + im * im);
  };
  // Coarse scan on the bin grid, then refine around the best bin.
  const double bin = sampleRate / n;
  double best = lo, bestMag = -1.0;
  for (double f = lo; f <= hi; f += bin) {
    const double m = magnitude(f);
    if (m > bestMag) bestMag = m, best = f;
  }
  double step = bin / 2.0;
  for (int it = 0; it < 40; ++it) {
    const double a = magnitude(best - step), b = magnitude(best + step);
    if (a > bestMag && a >= b) bestMag = a, best -= step;
    else if (b > bestMag) bestMag = b, best += step;
    else step /= 2.0;
  }
  return best;
}

double toneAmplitude(const std::vector<float>& x, double sampleRate, double hz, std::size_t from, std::size_t count) {
  if (from >= x.size()) return 0.0;
  count = std::min(count, x.size() - from);
  if (count == 0) return 0.0;
  // Correlation with a sine and a cosine of the tone: over whole periods it
  // is the tone's amplitude, whatever its phase.
  const double w = 2.0 * std::numbers::pi * hz / sampleRate;
  double re = 0.0, im = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    re += x[from + i] * std::cos(w * static_cast<double>(i));
    im += x[from + i] * std::sin(w * static_cast<double>(i));
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

} // namespace testsupport

#include "support/Measure.h"

#include <algorithm>

#include <cmath>
#include <complex>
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

double mean(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = clampEnd(x, to);
  if (from >= to) return 0.0;
  double s = 0.0;
  for (std::size_t i = from; i < to; ++i) s += x[i];
  return s / static_cast<double>(to - from);
}

double maxStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
  to = clampEnd(x, to);
  double m = 0.0;
  for (std::size_t i = from + 1; i < to; ++i)
    m = std::max(m, std::fabs(static_cast<double>(x[i]) - static_cast<double>(x[i - 1])));
  return m;
}

namespace {
// In-place radix-2 transform; n is a power of two.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk(1.0, 0.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

double toDb(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }
} // namespace

std::vector<std::complex<double>> windowedSpectrum(const std::vector<float>& x, std::size_t from, std::size_t count) {
  std::vector<std::complex<double>> a(count);
  const double n = static_cast<double>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / n;
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) - 0.01168 * std::cos(3.0 * t);
    a[i] = from + i < x.size() ? w * x[from + i] : 0.0;
  }
  fft(a);
  a.resize(count / 2 + 1);
  return a;
}

std::vector<double> magnitudeSpectrum(const std::vector<float>& x, std::size_t from, std::size_t count) {
  const std::vector<std::complex<double>> a = windowedSpectrum(x, from, count);
  std::vector<double> mag(a.size());
  for (std::size_t k = 0; k < mag.size(); ++k) mag[k] = std::abs(a[k]);
  return mag;
}

double worstInharmonicDb(const std::vector<float>& x, double sampleRate, double f0, std::size_t from,
                         std::size_t count, double maxHz) {
  const std::vector<double> mag = magnitudeSpectrum(x, from, count);
  const double bin = sampleRate / static_cast<double>(count);
  // The window's main lobe is four bins wide each side; a line counts as
  // harmonic when it lies within that of a multiple of f0.
  constexpr double kLobeBins = 5.0;
  double fundamental = 0.0;
  for (std::size_t k = 0; k < mag.size(); ++k)
    if (std::fabs(static_cast<double>(k) * bin - f0) <= kLobeBins * bin) fundamental = std::max(fundamental, mag[k]);
  double worst = 0.0;
  for (std::size_t k = 0; k < mag.size(); ++k) {
    const double f = static_cast<double>(k) * bin;
    if (f > maxHz) break;
    const double h = std::round(f / f0);
    if (std::fabs(f - h * f0) <= kLobeBins * bin) continue; // a harmonic, or DC
    worst = std::max(worst, mag[k]);
  }
  return toDb(worst / std::max(fundamental, 1e-30));
}

double bandEnergyDb(const std::vector<float>& x, double sampleRate, double lo, double hi, std::size_t from,
                    std::size_t count) {
  const std::vector<double> mag = magnitudeSpectrum(x, from, count);
  const double bin = sampleRate / static_cast<double>(count);
  double band = 0.0, all = 0.0;
  for (std::size_t k = 0; k < mag.size(); ++k) {
    const double e = mag[k] * mag[k];
    all += e;
    const double f = static_cast<double>(k) * bin;
    if (f >= lo && f <= hi) band += e;
  }
  return 10.0 * std::log10(std::max(band, 1e-300) / std::max(all, 1e-300));
}

std::pair<double, double> pitchRangeCents(const std::vector<float>& x, double sampleRate, std::size_t from,
                                          std::size_t to, double reference) {
  double lo = 1e9, hi = -1e9, last = -1.0;
  to = std::min(to, x.size());
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (last >= 0.0) {
        const double c = 1200.0 * std::log2(sampleRate / (t - last) / reference);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
      last = t;
    }
  }
  return {lo, hi};
}

} // namespace testsupport

/*
 * Brings a cycle or a span of sound to one 2048-point frame along two paths: a spectral one that
 * copies harmonics into a new spectrum, and a Catmull-Rom one that interpolates in time. Cycles of
 * awkward length may need both, first interpolated up to a power of two, then reduced through the
 * spectrum. No state is kept between calls, and a null or too short input gives a silent frame.
 */
#include "wavetable/CycleResample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/dsp/Fft.h"

namespace vxcycle {

namespace {

bool isPow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

float finiteOr0(float v) { return std::isfinite(v) ? v : 0.0f; }

// Catmull-Rom through y-1, y0, y1, y2 at t.
double catmull(double ym1, double y0, double y1, double y2, double t) {
  return y0 + t * (0.5 * (y1 - ym1) + t * (ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2 + t * (0.5 * (y2 - ym1) + 1.5 * (y0 - y1))));
}

// Spectrum of n samples (unity scaling) moved onto a 2048-point frame: DC,
// harmonics 1..last-1, and Nyquist when asked.
void spectral(const float* samples, int n, int last, bool nyquist, float* out) {
  std::vector<float> in(static_cast<std::size_t>(n));
  // Forward and inverse WDL_real_fft together multiply by twice the length; 0.5/n cancels that, so
  // the level does not depend on n.
  const float scale = 0.5f / static_cast<float>(n);
  for (int i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = finiteOr0(samples[i]) * scale;
  WDL_real_fft(in.data(), n, 0);
  std::vector<float> spec(kFrame, 0.0f);
  // Slots 0 and 1 hold DC and Nyquist, both real. The other bins are stored in an order that
  // depends on the transform size, hence a separate permute for source and target.
  spec[0] = in[0];
  if (nyquist) spec[1] = in[1];
  for (int k = 1; k < last; ++k) {
    const int ps = WDL_fft_permute(n / 2, k);
    const int pd = WDL_fft_permute(kFrame / 2, k);
    spec[static_cast<std::size_t>(2 * pd)] = in[static_cast<std::size_t>(2 * ps)];
    spec[static_cast<std::size_t>(2 * pd + 1)] = in[static_cast<std::size_t>(2 * ps + 1)];
  }
  WDL_real_fft(spec.data(), kFrame, 1);
  std::copy(spec.begin(), spec.end(), out);
}

} // namespace

void resampleToKS(const float* samples, int n, float* out) {
  if (!samples || n < 4 || !isPow2(n)) {
    std::fill(out, out + kFrame, 0.0f);
    return;
  }
  const int last = std::max(std::min(n / 2, kMaxHarmonic), 2);
  spectral(samples, n, last, n == kFrame, out);
}

void resampleCycleToSize(const float* samples, int n, float* out) {
  if (!samples || n < 2) {
    std::fill(out, out + kFrame, 0.0f);
    return;
  }
  if (n == kFrame) {
    std::copy(samples, samples + kFrame, out);
    return;
  }
  if (n >= 4 && isPow2(n)) {
    spectral(samples, n, std::min(n / 2, kMaxHarmonic), false, out);
    return;
  }
  // 1500 samples give b = 2048, 3000 give 4096. The step n/b never exceeds 1, so interpolation
  // skips no sample, and harmonics too high for the frame are dropped by spectral() afterwards.
  int b = kFrame;
  while (b < n) b *= 2;
  std::vector<float> tmp(static_cast<std::size_t>(b));
  auto at = [&](long long k) {
    // Wraps in both directions so the cycle joins its own start: k = -1 reads sample n-1.
    const long long m = ((k % n) + n) % n;
    return static_cast<double>(finiteOr0(samples[m]));
  };
  for (int i = 0; i < b; ++i) {
    const double x = static_cast<double>(i) * n / b;
    const long long k = static_cast<long long>(std::floor(x));
    tmp[static_cast<std::size_t>(i)] = static_cast<float>(catmull(at(k - 1), at(k), at(k + 1), at(k + 2), x - static_cast<double>(k)));
  }
  if (b == kFrame)
    std::copy(tmp.begin(), tmp.end(), out);
  else
    spectral(tmp.data(), b, kMaxHarmonic, false, out);
}

void resampleSpanHermite(const float* samples, int count, double start, double end, float* out) {
  if (!samples || count <= 0) {
    std::fill(out, out + kFrame, 0.0f);
    return;
  }
  auto at = [&](long long k) { return static_cast<double>(samples[std::clamp<long long>(k, 0, count - 1)]); };
  for (int i = 0; i < kFrame; ++i) {
    // The last point stops one step short of end: a span of 100 to 612 advances by 0.25 and
    // finishes at 611.75.
    const double pos = start + (end - start) * i / kFrame;
    const double fk = std::floor(pos);
    const long long k = static_cast<long long>(fk);
    out[i] = static_cast<float>(catmull(at(k - 1), at(k), at(k + 1), at(k + 2), pos - fk));
  }
}

} // namespace vxcycle

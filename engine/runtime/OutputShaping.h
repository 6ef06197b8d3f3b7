#pragma once
// The two bounds the output stage puts on every output sample.
#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace vxnode {

// Soft knee: levels above 1 bend towards 2 (sign(x) * (1 + tanh(|x| - 1)),
// at most 2); not-a-number and absurd magnitudes become silence.
inline double outputSoftKnee(double x) {
  constexpr double kGarbage = 1e15;
  constexpr double kLimit = 2.0;
  if (std::isnan(x) || std::fabs(x) > kGarbage) return 0.0;
  const double a = std::fabs(x);
  if (a <= 1.0) return x;
  return std::clamp(std::copysign(1.0 + std::tanh(a - 1.0), x), -kLimit, kLimit);
}

// Output safety: non-finite becomes 0, magnitudes above 6 bend to 6 tanh(x / 6).
inline double outputSafety(double x) {
  constexpr double kLimit = 6.0;
  if (!std::isfinite(x)) return 0.0;
  return std::fabs(x) > kLimit ? kLimit * std::tanh(x / kLimit) : x;
}

// True when every sample lies within [-limit, limit] (NaN never does),
// four samples at a time.
inline bool allWithin(const double* x, int n, double limit) {
  const __m256d lim = _mm256_set1_pd(limit);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  __m256d outside = _mm256_setzero_pd();
  int i = 0;
  for (; i + 4 <= n; i += 4)
    outside = _mm256_or_pd(outside, _mm256_cmp_pd(_mm256_and_pd(_mm256_loadu_pd(x + i), magnitude), lim, _CMP_NLE_UQ));
  bool ok = _mm256_movemask_pd(outside) == 0;
  for (; i < n; ++i) ok = ok && std::fabs(x[i]) <= limit;
  return ok;
}

// Whether a sample, rounded to a float, lies above `level` in magnitude
// (NaN never does), four samples at a time: the clip indicator's test.
inline bool anyAboveAsFloat(const double* x, int n, double level) {
  const __m256d lim = _mm256_set1_pd(level);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m256d above = _mm256_setzero_pd();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 f = _mm_and_ps(_mm256_cvtpd_ps(_mm256_loadu_pd(x + i)), magnitude);
    above = _mm256_or_pd(above, _mm256_cmp_pd(_mm256_cvtps_pd(f), lim, _CMP_GT_OQ));
  }
  bool any = _mm256_movemask_pd(above) != 0;
  for (; i < n; ++i) any = any || std::fabs(static_cast<float>(x[i])) > level;
  return any;
}

// Each bound over a run of samples, sixteen at a time: sixteen that lie
// within it are left as they are, which is what the bound gives each of them.
inline constexpr int kShapeRun = 16;

inline void outputSoftKneeRun(double* x, int n) {
  for (int at = 0; at < n; at += kShapeRun) {
    const int m = std::min(kShapeRun, n - at);
    if (allWithin(x + at, m, 1.0)) continue;
    for (int i = at; i < at + m; ++i) x[i] = outputSoftKnee(x[i]);
  }
}

inline void outputSafetyRun(double* x, int n) {
  for (int at = 0; at < n; at += kShapeRun) {
    const int m = std::min(kShapeRun, n - at);
    if (allWithin(x + at, m, 6.0)) continue;
    for (int i = at; i < at + m; ++i) x[i] = outputSafety(x[i]);
  }
}

} // namespace vxnode

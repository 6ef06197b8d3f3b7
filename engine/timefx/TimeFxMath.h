#pragma once
// Small helpers shared by the time-based effects: the fast sine and 2^x
// approximations, eight-lane sines and cosines as the library gives them, the xorshift draws, the four-point cubic read of a
// power-of-two delay line and the LFO shapes of the tremolo and rotor.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "framework/dsp/MathConstants.h"

namespace vxnode::timefx {

using vxmath::single::kPi;
using vxmath::single::kTwoPi;
inline constexpr float kFivePiSquared = 49.348026f;
inline constexpr std::uint32_t kSeed = 0x9e3779b9u;

// x wrapped into -pi..pi, as std::remainder(x, 2 pi) gives it. Within three
// half turns one subtraction is exact and the same; only the rest takes the
// library's slow path.
inline float wrapPi(float x) {
  const float a = std::abs(x);
  if (a <= kPi) return x;
  if (a < 3.0f * kPi) return x < 0.0f ? x + kTwoPi : x - kTwoPi;
  return std::remainder(x, kTwoPi);
}

// Rational sine approximation on x wrapped into -pi..pi.
inline float fastSin(float x) {
  x = wrapPi(x);
  const float a = std::abs(x);
  return 16.0f * x * (kPi - a) / (kFivePiSquared - 4.0f * a * (kPi - a));
}

// fastSin on eight lanes of angles within -pi..pi, each as fastSin gives it.
inline __m256 fastSinHalfTurn8(__m256 x) {
  const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  const __m256 rest = _mm256_sub_ps(_mm256_set1_ps(kPi), a);
  return _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(16.0f), x), rest),
                       _mm256_sub_ps(_mm256_set1_ps(kFivePiSquared), _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), a), rest)));
}

// Series of sin and cos in double on four lanes, within 1e-12 of the true
// values for |r| <= pi.
inline __m256d sinSeries4(__m256d r) {
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d acc = _mm256_set1_pd(1.0);
  for (int k = 25; k >= 3; k -= 2)
    acc = _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_mul_pd(r2, _mm256_set1_pd(1.0 / (k * (k - 1.0)))), acc));
  return _mm256_mul_pd(r, acc);
}
inline __m256d cosSeries4(__m256d r) {
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d acc = _mm256_set1_pd(1.0);
  for (int k = 24; k >= 2; k -= 2)
    acc = _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_mul_pd(r2, _mm256_set1_pd(1.0 / (k * (k - 1.0)))), acc));
  return acc;
}
// f on each float lane taken to double, rounded back to float.
template <class F> __m256 inDouble8(__m256 x, F f) {
  const __m256d lo = f(_mm256_cvtps_pd(_mm256_castps256_ps128(x)));
  const __m256d hi = f(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
  return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}
// The sine and cosine of eight float angles within 0..2 pi, computed in
// double and rounded once: the library's float results bar a rare last-bit
// tie, at a fraction of its cost. Past a quarter turn the angle goes half a
// turn back (sin x = -sin(x - pi), cos x = -cos(x - pi)).
inline __m256 sin8(__m256 x) {
  return inDouble8(x, [](__m256d a) {
    const __m256d far = _mm256_cmp_pd(a, _mm256_set1_pd(0.5 * M_PI), _CMP_GT_OQ);
    const __m256d s = sinSeries4(_mm256_blendv_pd(a, _mm256_sub_pd(a, _mm256_set1_pd(M_PI)), far));
    return _mm256_blendv_pd(s, _mm256_sub_pd(_mm256_setzero_pd(), s), far);
  });
}
inline __m256 cos8(__m256 x) {
  return inDouble8(x, [](__m256d a) {
    const __m256d far = _mm256_cmp_pd(a, _mm256_set1_pd(0.5 * M_PI), _CMP_GT_OQ);
    const __m256d c = cosSeries4(_mm256_blendv_pd(a, _mm256_sub_pd(a, _mm256_set1_pd(M_PI)), far));
    return _mm256_blendv_pd(c, _mm256_sub_pd(_mm256_setzero_pd(), c), far);
  });
}

// fastSin on eight lanes of any angle, each as fastSin gives it.
inline __m256 fastSin8(__m256 x) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 a = _mm256_andnot_ps(sign, x);
  if (_mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_set1_ps(3.0f * kPi), _CMP_NLT_UQ)) != 0) {
    alignas(32) float v[8];
    _mm256_store_ps(v, x);
    for (float& lane : v) lane = fastSin(lane);
    return _mm256_load_ps(v);
  }
  // Past a half turn, one turn toward zero.
  const __m256 turn = _mm256_or_ps(_mm256_and_ps(x, sign), _mm256_set1_ps(kTwoPi));
  return fastSinHalfTurn8(_mm256_blendv_ps(x, _mm256_sub_ps(x, turn), _mm256_cmp_ps(a, _mm256_set1_ps(kPi), _CMP_GT_OQ)));
}

// Sine and cosine of |x| <= pi/4 by their series, within 1e-7 of the
// library's: cheap enough for a pan law or a rotor a sample.
inline void sinCosEighthTurn(float x, float& s, float& c) {
  const float x2 = x * x;
  s = x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f)))));
  c = 1.0f + x2 * (-0.5f + x2 * (1.0f / 24.0f + x2 * (-1.0f / 720.0f + x2 * (1.0f / 40320.0f))));
}

// Sine and cosine of 2 pi p for a phase p >= 0 in turns: the nearest quarter
// turn is taken off exactly and the rest goes through the series.
inline void sinCosTurn(float p, float& s, float& c) {
  const float q = static_cast<float>(static_cast<int>(4.0f * p + 0.5f));
  float rs, rc;
  sinCosEighthTurn((4.0f * p - q) * (0.5f * kPi), rs, rc);
  switch (static_cast<int>(q) & 3) {
  case 0: s = rs, c = rc; break;
  case 1: s = rc, c = -rs; break;
  case 2: s = -rs, c = -rc; break;
  default: s = -rc, c = rs; break;
  }
}

// Cubic approximation of 2^x, x clamped to -10..10.
inline float fastExp2(float x) {
  x = std::clamp(x, -10.0f, 10.0f);
  if (x == 0.0f) return 1.0f;
  const float fl = std::floor(x);
  const float f = x - fl;
  // Times 2^fl, exact for these exponents, built from its bits.
  const float scale = std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<int>(fl) + 127) << 23);
  return (1.0f + f * (0.6931472f + f * (0.2402265f + f * 0.0666263f))) * scale;
}

// fastExp2 on eight lanes already within -10..10, each as fastExp2 gives it.
inline __m256 fastExp2_8(__m256 x) {
  const __m256 fl = _mm256_floor_ps(x);
  const __m256 f = _mm256_sub_ps(x, fl);
  const __m256 scale =
      _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(fl), _mm256_set1_epi32(127)), 23));
  const __m256 poly = _mm256_add_ps(
      _mm256_set1_ps(1.0f),
      _mm256_mul_ps(f, _mm256_add_ps(_mm256_set1_ps(0.6931472f),
                                     _mm256_mul_ps(f, _mm256_add_ps(_mm256_set1_ps(0.2402265f), _mm256_mul_ps(f, _mm256_set1_ps(0.0666263f)))))));
  return _mm256_mul_ps(poly, scale);
}

// One xorshift32 step.
inline std::uint32_t xorshift(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
// A draw in 0..1 from the top 24 bits.
inline float draw01(std::uint32_t& x) { return static_cast<float>(xorshift(x) >> 8) * (1.0f / 16777216.0f); }

inline float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// One-pole smoothing factor for n samples and a time constant in seconds.
inline float smoothing(int n, double seconds, double rate) {
  return std::clamp(static_cast<float>(1.0 - std::exp(-static_cast<double>(n) / (seconds * rate))), 0.0f, 1.0f);
}

// Catmull-Rom value at position i0 + f over four samples.
inline float cubic(float ym1, float y0, float y1, float y2, float f) {
  const float c1 = 0.5f * (y1 - ym1);
  const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
  const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
  return y0 + f * (c1 + f * (c2 + f * c3));
}

// Eight four-sample windows, rows[k][0..3], turned into the four points of
// eight cubic reads: y[j] holds point j of every window. Plain loads and
// shuffles, which cost less than gathers here.
inline void windows8(const float* const* rows, __m256* y) {
  const __m256 a0 = _mm256_set_m128(_mm_loadu_ps(rows[4]), _mm_loadu_ps(rows[0]));
  const __m256 a1 = _mm256_set_m128(_mm_loadu_ps(rows[5]), _mm_loadu_ps(rows[1]));
  const __m256 a2 = _mm256_set_m128(_mm_loadu_ps(rows[6]), _mm_loadu_ps(rows[2]));
  const __m256 a3 = _mm256_set_m128(_mm_loadu_ps(rows[7]), _mm_loadu_ps(rows[3]));
  const __m256 t0 = _mm256_unpacklo_ps(a0, a1), t1 = _mm256_unpacklo_ps(a2, a3);
  const __m256 t2 = _mm256_unpackhi_ps(a0, a1), t3 = _mm256_unpackhi_ps(a2, a3);
  y[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
  y[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
  y[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
  y[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Reads a power-of-two line `delay` samples behind the write position.
inline float readCubic(const float* line, int mask, int writePos, float delay) {
  const float pos = static_cast<float>(writePos) - delay;
  const float fl = std::floor(pos);
  const int i0 = static_cast<int>(fl);
  const float f = pos - fl;
  return cubic(line[(i0 - 1) & mask], line[i0 & mask], line[(i0 + 1) & mask], line[(i0 + 2) & mask], f);
}

// The shared LFO shapes (Sine, Triangle, Square, Saw Up, Saw Down, Random):
// position 0..1 at phase + offset. The random shape glides from a to b in
// the current cycle and from b to c in the next.
inline float lfoShape(int shape, float phase, float offset, float rate, float a, float b, float c) {
  float p = phase + offset;
  const bool wrapped = p >= 1.0f;
  if (wrapped) p -= 1.0f;
  const float w = std::clamp(0.002f * std::max(rate, 0.01f), 0.04f, 0.25f);
  switch (shape) {
  case 1:
    return p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
  case 2:
    if (p < 0.5f - w) return 1.0f;
    if (p < 0.5f) return 1.0f - smoothstep((p - (0.5f - w)) / w);
    if (p < 1.0f - w) return 0.0f;
    return smoothstep((p - (1.0f - w)) / w);
  case 3:
    return p < 1.0f - w ? p / (1.0f - w) : 1.0f - smoothstep((p - (1.0f - w)) / w);
  case 4:
    return p < 1.0f - w ? 1.0f - p / (1.0f - w) : smoothstep((p - (1.0f - w)) / w);
  case 5:
    return wrapped ? b + smoothstep(p) * (c - b) : a + smoothstep(p) * (b - a);
  default:
    return 0.5f - 0.5f * std::cos(kTwoPi * p);
  }
}

inline bool finiteOr0(float& x) {
  if (std::isfinite(x)) return true;
  x = 0.0f;
  return false;
}

} // namespace vxnode::timefx

// The twelve transfer curves of the distortion and their anti-aliased
// evaluation: the mean of the curve over the segment between the previous
// and the current input, from an antiderivative, with a midpoint fallback
// where the segment is too short for the quotient to be accurate.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "engine/fx/Distortion.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

using vxmath::single::kPi;

// Rational tanh, exact enough for the midpoint fallbacks.
float ratTanh(float u) {
  u = std::clamp(u, -5.0f, 5.0f);
  const float u2 = u * u;
  const float y = u * (135135.0f + u2 * (17325.0f + u2 * (378.0f + u2))) / (135135.0f + u2 * (62370.0f + u2 * (3150.0f + 28.0f * u2)));
  return std::clamp(y, -1.0f, 1.0f);
}

// log cosh, the antiderivative of tanh.
float logCosh(float u) {
  const double a = std::fabs(static_cast<double>(u));
  return static_cast<float>(a - 0.69314718055994531 + std::log1p(std::exp(-2.0 * a)));
}

// log cosh u is |u| - ln 2 + logCoshRest(u): the rest lies in 0..ln 2, so a
// difference of two log coshes taken as the difference of the magnitudes
// plus that of the rests keeps its precision in single precision, where the
// whole values (up to |u|) would lose it.
float logCoshRest(float u) {
  const float e = std::exp(-2.0f * std::fabs(u));
  // log1p(e) as log(1 + e) while e is above 1e-3, where rounding 1 + e
  // costs no more than the rest's own rounding, and as its series below.
  return e > 1e-3f ? std::log(1.0f + e) : e * (1.0f - e * (0.5f - e * (1.0f / 3.0f)));
}
float logCoshDifference(float u1, float r1, float u0, float r0) {
  return (std::fabs(u1) - std::fabs(u0)) + (r1 - r0);
}

// The anti-aliased tanh over [x0, x1]; rests() gives the rests of log cosh
// at x1 and x0, asked for only where the segment is long enough to need them.
template <class Rests>
float adaaTanhFromRests(float x1, float x0, Rests rests) {
  const float d = x1 - x0;
  if (std::fabs(d) < 0.001f) return ratTanh((x1 + x0) * 0.5f);
  const auto [r1, r0] = rests();
  const float a = logCoshDifference(x1, r1, x0, r0) / d;
  const float w = (std::fabs(d) - 0.001f) * 999.99994f;
  if (w >= 1.0f) return a;
  const float mid = ratTanh((x1 + x0) * 0.5f);
  return mid + w * (a - mid);
}

// exp of four floats in [-87, 0] in double precision, far closer than a
// float's rounding, with lanes from 0 up. The lanes of `sure` are those
// whose value rounds to the same float anywhere within 2^-31 of it: there
// the C library's expf, whose error before its last rounding is about a
// fiftieth of that, gives the same float, as the exhaustive check in the
// distortion's tests confirms over every input of the range.
__m128 expNonPositive4(__m128 t, int& sure) {
  // x = (8n + j) ln 2 / 8 + r with |r| <= ln 2 / 16: exp x = 2^n 2^(j/8) exp r.
  // Adding 1.5 * 2^52 rounds 8 x / ln 2 to the integer k and leaves k in
  // the low bits of the sum, sparing a rounding and a conversion on the
  // way to both r and the exponent.
  const __m256d x = _mm256_cvtps_pd(t);
  const __m256d shift = _mm256_set1_pd(6755399441055744.0);
  const __m256d kShifted = _mm256_fmadd_pd(x, _mm256_set1_pd(8.0 * 1.4426950408889634), shift);
  const __m256d k = _mm256_sub_pd(kShifted, shift);
  // ln 2 / 8 rounded to a double: k times its rounding error, at most 2^-48,
  // is far inside the margin below, so r needs no second part.
  const __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(0.125 * 0.6931471805599453), x);
  // Taylor series to r^5 / 5!: its remainder, under 2^-36 of the value, and
  // expf's own error before rounding (about 2^-33) together stay inside the
  // margin. In pairs of terms, so the chain is three steps deep, not five.
  const __m256d r2 = _mm256_mul_pd(r, r);
  auto pair = [&](double c0, double c1) { return _mm256_fmadd_pd(_mm256_set1_pd(c1), r, _mm256_set1_pd(c0)); };
  const __m256d p01 = pair(1.0, 1.0), p23 = pair(1.0 / 2, 1.0 / 6), p45 = pair(1.0 / 24, 1.0 / 120);
  const __m256d p = _mm256_fmadd_pd(_mm256_fmadd_pd(p45, r2, p23), r2, p01);
  // k = 8n + j with j in 0..7, also for negative k: j is the sum's low three
  // bits (1.5 * 2^52 has them clear), and n + 1024 is k + 8192 shifted down.
  const __m256i kBits = _mm256_sub_epi64(_mm256_castpd_si256(kShifted), _mm256_castpd_si256(shift));
  const __m256i j = _mm256_and_si256(kBits, _mm256_set1_epi64x(7));
  // 2^(j/8) as a product of 2^(1/8), 2^(1/4) and 2^(1/2) chosen by the bits of j.
  auto bit = [&](long long b) { return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(j, _mm256_set1_epi64x(b)), _mm256_set1_epi64x(b))); };
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d f1 = _mm256_blendv_pd(one, _mm256_set1_pd(1.0905077326652577), bit(1));
  const __m256d f2 = _mm256_blendv_pd(one, _mm256_set1_pd(1.189207115002721), bit(2));
  const __m256d f4 = _mm256_blendv_pd(one, _mm256_set1_pd(1.4142135623730951), bit(4));
  const __m256i biased = _mm256_add_epi64(_mm256_srli_epi64(_mm256_add_epi64(kBits, _mm256_set1_epi64x(8192)), 3), _mm256_set1_epi64x(1023 - 1024));
  const __m256d scale = _mm256_mul_pd(_mm256_mul_pd(f1, f2), _mm256_mul_pd(f4, _mm256_castsi256_pd(_mm256_slli_epi64(biased, 52))));
  // Where the value less and more the margin round alike, that float is also
  // the value's; the margin goes into the scale, beside the polynomial.
  constexpr double kMargin = 1.0 / 2147483648.0;
  const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(p, _mm256_mul_pd(scale, _mm256_set1_pd(1.0 - kMargin))));
  const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(p, _mm256_mul_pd(scale, _mm256_set1_pd(1.0 + kMargin))));
  const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(t, _mm_set1_ps(-87.0f)), _mm_cmple_ps(t, _mm_setzero_ps()));
  sure = _mm_movemask_ps(_mm_and_ps(inRange, _mm_cmpeq_ps(lo, hi)));
  return lo;
}

// Mean of tanh over [u0, u1], blending from the midpoint into the quotient
// as the segment grows from 0.001 to 0.002.
float blendedTanh(float u0, float u1) {
  const float d = u1 - u0;
  if (std::fabs(d) < 0.001f) return ratTanh((u0 + u1) * 0.5f);
  const float a = logCoshDifference(u1, logCoshRest(u1), u0, logCoshRest(u0)) / d;
  const float w = (std::fabs(d) - 0.001f) * 999.99994f;
  if (w >= 1.0f) return a;
  const float mid = ratTanh((u0 + u1) * 0.5f);
  return mid + w * (a - mid);
}

// Antiderivative of the Tesla369 curve, in double precision: the curve is
// 0.8181818 * (t - 6t^3 + 24t^5 - 32t^7 + 14.222222t^9) with t = tanh(k x),
// and each odd power of tanh integrates to log cosh less even powers
// (the integral of t^n is that of t^(n-2) less t^(n-1) / (n - 1)).
double teslaAntiderivative(float x) {
  constexpr double kK = 1.2222222, kScale = 0.8181818 / 1.2222222;
  const double u = kK * static_cast<double>(x);
  const double a = std::fabs(u);
  const double lc = a - 0.69314718055994531 + std::log1p(std::exp(-2.0 * a));
  const double t2 = std::tanh(u) * std::tanh(u);
  const double poly = t2 * (-0.11111111 + t2 * (-1.5555556 + t2 * (2.9629630 + t2 * -1.7777778)));
  return kScale * (kK * lc + poly);
}

float triM(float v) { return (v + 1.0f) - 4.0f * std::floor((v + 1.0f) / 4.0f); }

float antiderivative(int curve, float v) {
  switch (curve) {
  case 1: {
    const float a = std::fabs(v);
    return a - std::log1p(a);
  }
  case 2:
    return std::fabs(v) <= 1.0f ? v * v * 0.5f : std::fabs(v) - 0.5f;
  case 3:
    return std::fabs(0.666667f * v) <= 1.0f ? 0.50000024f * v * v - 0.03703709f * v * v * v * v : std::fabs(v) - 0.56249976f;
  case 4:
    return (1.0f - std::cos(kPi * v)) * 0.101321176f;
  case 10:
    return -std::cos(1.5707964f * v) / 1.5707964f;
  case 11: {
    const float m = triM(v);
    return m < 2.0f ? m * m * 0.5f - m : 3.0f * m - m * m * 0.5f - 4.0f;
  }
  default:
    return 0.0f;
  }
}

std::uint32_t xorshift(std::uint32_t s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

float roundHalfAway(float v) { return std::trunc(v + std::copysign(0.49999997f, v)); }

} // namespace

float adaa_tanh(float x, float xPrev, AdaaFScalarCache& cache) {
  return adaaTanhFromRests(x, xPrev, [&] {
    // The cache keeps the rest of log cosh (see logCoshRest).
    const float r0 = (cache.valid && cache.lastX == xPrev) ? cache.lastF : logCoshRest(xPrev);
    const float r1 = logCoshRest(x);
    cache = {x, r1, true};
    return std::pair{r1, r0};
  });
}

int expNonPositive4ForTest(const float* t, float* y) {
  int sure = 0;
  _mm_storeu_ps(y, expNonPositive4(_mm_loadu_ps(t), sure));
  return sure;
}

void logCoshRest4(const float* u, float* rest) {
  const __m128 v = _mm_loadu_ps(u);
  const __m128 t = _mm_mul_ps(_mm_set1_ps(-2.0f), _mm_andnot_ps(_mm_set1_ps(-0.0f), v));
  int sure = 0;
  const __m128 e = expNonPositive4(t, sure);
  // logCoshRest's series for the small rests, all four lanes at once; the
  // lanes above 1e-3 and those the vector exp leaves go one at a time.
  const __m128 series = _mm_mul_ps(e, _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(e, _mm_sub_ps(_mm_set1_ps(0.5f), _mm_mul_ps(e, _mm_set1_ps(1.0f / 3.0f))))));
  _mm_storeu_ps(rest, series);
  const int large = _mm_movemask_ps(_mm_cmpgt_ps(e, _mm_set1_ps(1e-3f)));
  alignas(16) float es[4];
  _mm_store_ps(es, e);
  for (int m = (~sure | large) & 15; m != 0; m &= m - 1) {
    const int i = std::countr_zero(static_cast<unsigned>(m));
    rest[i] = (sure >> i & 1) ? std::log(1.0f + es[i]) : logCoshRest(u[i]);
  }
}

float logCoshRestOf(float x, const AdaaFScalarCache& cache) {
  return (cache.valid && cache.lastX == x) ? cache.lastF : logCoshRest(x);
}

namespace {

// std::clamp lane by lane.
__m128 clamp4(__m128 v, float lo, float hi) {
  const __m128 l = _mm_set1_ps(lo), h = _mm_set1_ps(hi);
  v = _mm_blendv_ps(v, l, _mm_cmplt_ps(v, l));
  return _mm_blendv_ps(v, h, _mm_cmplt_ps(h, v));
}

__m128 ratTanh4(__m128 u) {
  u = clamp4(u, -5.0f, 5.0f);
  const __m128 u2 = _mm_mul_ps(u, u);
  auto k = [](float c) { return _mm_set1_ps(c); };
  const __m128 num = _mm_mul_ps(u, _mm_add_ps(k(135135.0f), _mm_mul_ps(u2, _mm_add_ps(k(17325.0f), _mm_mul_ps(u2, _mm_add_ps(k(378.0f), u2))))));
  const __m128 den =
      _mm_add_ps(k(135135.0f), _mm_mul_ps(u2, _mm_add_ps(k(62370.0f), _mm_mul_ps(u2, _mm_add_ps(k(3150.0f), _mm_mul_ps(k(28.0f), u2))))));
  return clamp4(_mm_div_ps(num, den), -1.0f, 1.0f);
}

} // namespace

__m128 adaaTanh4(__m128 x1, __m128 x0, __m128 r1, __m128 r0) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 d = _mm_sub_ps(x1, x0);
  const __m128 ad = _mm_andnot_ps(sign, d);
  const __m128 diff = _mm_add_ps(_mm_sub_ps(_mm_andnot_ps(sign, x1), _mm_andnot_ps(sign, x0)), _mm_sub_ps(r1, r0));
  const __m128 a = _mm_div_ps(diff, d);
  const __m128 w = _mm_mul_ps(_mm_sub_ps(ad, _mm_set1_ps(0.001f)), _mm_set1_ps(999.99994f));
  const __m128 quotientOnly = _mm_cmpge_ps(w, _mm_set1_ps(1.0f));
  // Driven hard, every segment is usually long enough for the quotient
  // alone, and the midpoint's rational tanh is not needed.
  if (_mm_movemask_ps(quotientOnly) == 15) return a;
  const __m128 mid = ratTanh4(_mm_mul_ps(_mm_add_ps(x1, x0), _mm_set1_ps(0.5f)));
  const __m128 blended = _mm_add_ps(mid, _mm_mul_ps(w, _mm_sub_ps(a, mid)));
  const __m128 wide = _mm_blendv_ps(blended, a, quotientOnly);
  return _mm_blendv_ps(wide, mid, _mm_cmplt_ps(ad, _mm_set1_ps(0.001f)));
}

float Distortion::staticShape(int c, float x, float levels) {
  switch (c) {
  case 0:
    return std::tanh(x);
  case 1:
    return x / (1.0f + std::fabs(x));
  case 2:
    return std::clamp(x, -1.0f, 1.0f);
  case 3: {
    const float y = std::clamp(0.666667f * x, -1.0f, 1.0f);
    return 1.5f * (y - y * y * y / 3.0f);
  }
  case 4:
    return std::sin(kPi * x) * 0.31830987f;
  case 5: {
    const float q = levels > 0.0f ? levels : 1.0f;
    return std::clamp(roundHalfAway(x * q) / q, -1.0f, 1.0f);
  }
  case 6: {
    const float s = 0.559f * x;
    float sum = std::tanh(s) + std::tanh(1.618034f * s) / 1.618034f;
    sum += std::tanh(2.6180341f * s) / 2.6180341f;
    sum += std::tanh(4.2360682f * s) / 4.2360682f;
    return 0.44722718f * sum;
  }
  case 7: {
    const float t = std::tanh(1.2222222f * x);
    const float t2 = t * t;
    const float t3 = (4.0f * t2 * t - 3.0f * t) / 6.0f;
    const float t9 = t * (9.0f + t2 * (-120.0f + t2 * (432.0f + t2 * (-576.0f + t2 * 256.0f)))) / 18.0f;
    return 0.8181818f * (t + t3 + t9);
  }
  case 8: {
    const float t = std::tanh(1.176471f * x);
    return 0.85f * (t - 0.1f * t * t * t);
  }
  case 9: {
    const float s = 0.4316666f * x;
    float sum = std::tanh(s) + std::tanh(2.0f * s) / 2.0f;
    sum += std::tanh(3.0f * s) / 3.0f;
    sum += std::tanh(5.0f * s) / 5.0f;
    sum += std::tanh(8.0f * s) / 8.0f;
    return 0.46332052f * sum;
  }
  case 10:
    return std::sin(1.5707964f * x);
  case 11: {
    const float m = triM(x);
    return m < 2.0f ? m - 1.0f : 3.0f - m;
  }
  default:
    return x;
  }
}

float Distortion::shape(float x, float xPrev, int channel) {
  const int c = channel == 0 ? 0 : 1;
  switch (curve) {
  case 0:
    return adaa_tanh(x, xPrev, tanhCache[static_cast<std::size_t>(c)]);
  case 1:
  case 2:
  case 3:
  case 4:
  case 10:
  case 11: {
    const float thr = (curve <= 3) ? 1e-4f : 1e-5f;
    const float d = x - xPrev;
    if (std::fabs(d) < thr) return staticShape(curve, (x + xPrev) * 0.5f, crushLevels);
    return (antiderivative(curve, x) - antiderivative(curve, xPrev)) / d;
  }
  case 5: {
    const std::size_t cc = static_cast<std::size_t>(c);
    if (++crushCount[cc] < (static_cast<int>(crushHold) << osShift)) return crushHeld[cc];
    crushCount[cc] = 0;
    const std::uint32_t d1 = xorshift(ditherState[cc]);
    const std::uint32_t d2 = xorshift(d1);
    ditherState[cc] = d2;
    const float r1 = static_cast<float>(d1 & 0xFFFFFFu) * (1.0f / 16777216.0f);
    const float r2 = static_cast<float>(d2 & 0xFFFFFFu) * (1.0f / 16777216.0f);
    const float q = crushLevels > 0.0f ? crushLevels : 1.0f;
    const float y = q * (x + (r1 - r2) / q);
    crushHeld[cc] = std::clamp(roundHalfAway(y) / q, -1.0f, 1.0f);
    return crushHeld[cc];
  }
  case 6: {
    constexpr float k[4] = {1.0f, 1.618034f, 2.6180341f, 4.2360682f};
    const float s0 = 0.559f * xPrev, s1 = 0.559f * x;
    float sum = blendedTanh(s0, s1);
    for (int i = 1; i < 4; ++i) sum += blendedTanh(k[i] * s0, k[i] * s1) / k[i];
    return 0.44722718f * sum;
  }
  case 7: {
    const float d = x - xPrev;
    if (std::fabs(d) < 1e-4f) return staticShape(7, (x + xPrev) * 0.5f, crushLevels);
    return static_cast<float>((teslaAntiderivative(x) - teslaAntiderivative(xPrev)) / (static_cast<double>(x) - xPrev));
  }
  case 8: {
    const std::size_t cc = static_cast<std::size_t>(c);
    constexpr float kT = 1.176471f;
    const float u = x + 0.08f * tapeHeld[cc];
    if (++tapeCount[cc] >= (1 << osShift)) {
      tapeCount[cc] = 0;
      tapeHeld[cc] = std::tanh(kT * u);
    }
    const float up = tapePrevIn[cc];
    const float d = u - up;
    float y;
    if (std::fabs(d) < 0.001f) {
      y = staticShape(8, (u + up) * 0.5f, crushLevels);
    } else {
      auto G = [](float v) {
        const float t = std::tanh(kT * v);
        return 0.6502498f * logCosh(kT * v) + 0.03612499f * t * t;
      };
      y = (G(u) - G(up)) / d;
    }
    tapePrevIn[cc] = u;
    return y;
  }
  case 9: {
    constexpr float k[5] = {1.0f, 2.0f, 3.0f, 5.0f, 8.0f};
    const float s0 = 0.4316666f * xPrev, s1 = 0.4316666f * x;
    float sum = blendedTanh(s0, s1);
    for (int i = 1; i < 5; ++i) sum += blendedTanh(k[i] * s0, k[i] * s1) / k[i];
    return 0.46332052f * sum;
  }
  default:
    return x;
  }
}

float Distortion::safeCeilAdaa_(float x, float xPrev) {
  constexpr float kKnee = 0.7f, kRange = 0.265f;
  if (std::fabs(x) <= kKnee && std::fabs(xPrev) <= kKnee) return x;
  const float d = x - xPrev;
  if (std::fabs(d) < 1e-5f) {
    const float m = (x + xPrev) * 0.5f;
    if (std::fabs(m) <= kKnee) return m;
    const float b = std::clamp((std::fabs(m) - kKnee) / kRange, -3.0f, 3.0f);
    const float p = b * (b * b + 27.0f) / (9.0f * b * b + 27.0f);
    return std::copysign(kKnee + kRange * p, m);
  }
  auto G = [](float v) {
    const float a = std::fabs(v);
    if (a <= 0.7f) return v * v * 0.5f;
    return 0.245f + 0.7f * (a - 0.7f) + 0.0702249929f * logCosh((a - 0.7f) / 0.265f);
  };
  return (G(x) - G(xPrev)) / d;
}

} // namespace vxnode

// The twelve transfer curves of the distortion and their anti-aliased
// evaluation: the mean of the curve over the segment between the previous
// and the current input, from an antiderivative, with a midpoint fallback
// where the segment is too short for the quotient to be accurate.
#include <algorithm>
#include <cmath>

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
  const float d = x - xPrev;
  if (std::fabs(d) < 0.001f) return ratTanh((x + xPrev) * 0.5f);
  // The cache keeps the rest of log cosh (see logCoshRest).
  const float r0 = (cache.valid && cache.lastX == xPrev) ? cache.lastF : logCoshRest(xPrev);
  const float r1 = logCoshRest(x);
  cache = {x, r1, true};
  const float a = logCoshDifference(x, r1, xPrev, r0) / d;
  const float w = (std::fabs(d) - 0.001f) * 999.99994f;
  if (w >= 1.0f) return a;
  const float mid = ratTanh((x + xPrev) * 0.5f);
  return mid + w * (a - mid);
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

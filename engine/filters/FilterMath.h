#pragma once
// Small eight-lane helpers shared by the voice filter models: the saturators,
// NaN clean-up and the prewarped tangent of the trapezoidal filters.
#include "engine/simd/Vec8.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace vxnode {

using vxsimd::F8;
using vxsimd::I8;
using vxsimd::M8;

// Lanes that are NaN become 0.
inline F8 zeroNaN(F8 x) { return vxsimd::select(vxsimd::isNaN(x), F8::zero(), x); }

// Pade tanh: u clamped to -5..5, the 7/6 rational, then clamped to -1..1.
inline F8 padeTanh(F8 u) {
  u = vxsimd::clamp(u, F8(-5.0f), F8(5.0f));
  const F8 u2 = u * u;
  const F8 num = u * (F8(135135.0f) + u2 * (F8(17325.0f) + u2 * (F8(378.0f) + u2)));
  const F8 den = F8(135135.0f) + u2 * (F8(62370.0f) + u2 * (F8(3150.0f) + F8(28.0f) * u2));
  return vxsimd::clamp(num / den, F8(-1.0f), F8(1.0f));
}

// u(27 + u^2) / (27 + 9u^2) without a clamp: 1 at u = 3, rising with slope 1/9 beyond.
inline F8 rationalTanhOpen(F8 u) {
  const F8 u2 = u * u;
  return u * (F8(27.0f) + u2) / (F8(27.0f) + F8(9.0f) * u2);
}

// The same rational with u first clamped to -3..3, so it ends exactly at +-1.
inline F8 rationalTanh(F8 u) { return rationalTanhOpen(vxsimd::clamp(u, F8(-3.0f), F8(3.0f))); }

// Library tanh per lane; lanes that are exactly 0 (either sign) come back unchanged.
F8 tanhLanesSkip0(F8 x);

// tanh(x) where positive is set, 0.85 tanh(1.3 x) elsewhere; a 0 lane under a set mask gives 0.
F8 diodeFbTanh(F8 x, M8 positive);

// tan(pi * fc / rate) per lane in double precision, with fc clamped to
// [floorHz, 0.45 rate] (the upper limit taken in single precision).
inline double prewarpTan(float cutoff, float floorHz, double rate) {
  const float ceiling = static_cast<float>(rate) * 0.45f;
  float fc = cutoff < floorHz ? floorHz : cutoff;
  if (fc > ceiling) fc = ceiling;
  if (!(fc == fc)) fc = floorHz;
  return std::tan(std::numbers::pi * static_cast<double>(fc) / rate);
}

// Bit-exact float comparison (setters compare bit patterns, not values).
inline bool sameBits(float a, float b) {
  std::uint32_t x, y;
  __builtin_memcpy(&x, &a, 4);
  __builtin_memcpy(&y, &b, 4);
  return x == y;
}

} // namespace vxnode

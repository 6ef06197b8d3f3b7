#pragma once
// Fast approximations of the modulation code. Stored sounds depend on their
// exact values, so they are part of the format, not an optimisation detail.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/simd/VXMath.h"
#include "framework/dsp/MathConstants.h"

namespace vxmod {

constexpr float kLog2E = 1.442695f;

// 2^t with t clamped to -10..10; exactly 1 for t = 0.
inline float fastExp2(float t) { return vxmath::fastPow2(t); }

// e^x as fastExp2(x log2 e); saturates for |x| above about 6.93.
inline float fastExpE(float x) { return fastExp2(x * kLog2E); }

// (e^(c x) - 1) / (e^c - 1) on 0..1 with a cached normaliser; the result is
// clamped to 0..1. Positive c is written so that no exponential exceeds 1.
inline float fastEnvShape(float x, float c, float norm) {
  constexpr float kLinear = 0.01f;
  x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
  if (std::fabs(c) < kLinear) return x;
  float r;
  if (c > 0.0f)
    r = fastExpE((x - 1.0f) * c) * (1.0f - fastExpE(-c * x)) * norm;
  else
    r = (fastExpE(c * x) - 1.0f) * norm;
  return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

// The normaliser fastEnvShape expects for curve c (library exponential).
inline float envShapeNorm(float c) {
  constexpr float kLinear = 0.01f;
  if (std::fabs(c) < kLinear) return 0.0f;
  if (c > 0.0f) return 1.0f / (1.0f - std::exp(-c));
  return 1.0f / (std::exp(c) - 1.0f);
}

// Sine of one cycle at phase p (0..1) by Bhaskara's rational approximation.
inline float fastSineCycle(double p) {
  using vxmath::single::kPi;
  using vxmath::single::kTwoPi;
  constexpr float kFivePiSq = 49.348026f;
  float x = kTwoPi * static_cast<float>(p);
  x = x - kTwoPi * std::floor(x / kTwoPi + 0.5f);
  const float ax = std::fabs(x);
  const float q = ax * (kPi - ax);
  return 16.0f * x * (kPi - ax) / (kFivePiSq - 4.0f * q);
}

// The lowbias32 integer hash mapped to -1..1.
inline std::uint32_t lowbias32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}
constexpr std::uint32_t kGoldenStep = 0x9E3779B1u;
inline float hashToBipolar(std::uint32_t h) {
  constexpr float kInv2Pow31 = 1.0f / 2147483648.0f;
  return static_cast<float>(static_cast<std::int32_t>(lowbias32(h))) * kInv2Pow31;
}

// One xorshift32 step; the new state as a value in -1..1.
inline float xorshiftBipolar(std::uint32_t& x) {
  constexpr float kInv2Pow31 = 1.0f / 2147483648.0f;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return static_cast<float>(static_cast<std::int32_t>(x)) * kInv2Pow31;
}

// One-pole coefficient of an LFO's output smoothing over n samples: amount
// 0..1 maps to a time constant of 2^(14 a - 10) s (1 ms .. 16 s); at or below
// 1e-4 smoothing is off (coefficient 1).
inline float lfoSmoothCoef(float amount, double samples, double sampleRate) {
  constexpr float kOff = 1e-4f;
  constexpr float kOctaves = 14.0f;
  constexpr float kBase = 10.0f;
  if (amount <= kOff) return 1.0f;
  return static_cast<float>(1.0 - std::exp(-samples / (std::exp2(kOctaves * amount - kBase) * sampleRate)));
}

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace vxmod

#pragma once
// Small numeric helpers shared by the oscillator, grain and modulation code.
#include <bit>
#include <cmath>
#include <cstdint>

namespace vxmath {

// Constants of fastPow2, shared with its eight-lane form.
namespace pow2 {
constexpr float kLimit = 10.0f;
constexpr float kC3 = 0.0666263f;
constexpr float kC2 = 0.2402265f;
constexpr float kC1 = 0.6931472f;
constexpr int kExponentBias = 127;
constexpr int kMantissaBits = 23;
} // namespace pow2

// 2^x from a cubic on the fraction and the exponent written directly: exactly
// 1 for x = 0; x is clamped to [-10, 10] (so 10 and 12 both give 1024); a NaN
// counts as 0.
inline float fastPow2(float x) {
  using namespace pow2;
  if (x == 0.0f || x != x) return 1.0f;
  x = x < -kLimit ? -kLimit : (x > kLimit ? kLimit : x);
  const float nf = std::floor(x);
  const float r = x - nf;
  const float p = ((kC3 * r + kC2) * r + kC1) * r + 1.0f;
  const auto bits = static_cast<std::uint32_t>(static_cast<int>(nf) + kExponentBias) << kMantissaBits;
  return p * std::bit_cast<float>(bits);
}

// The smoothstep shape of the core's fades: t^2 (3 - 2t) for t in 0..1.
inline float smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// frac(x) = x - floor(x).
inline float frac(float x) { return x - std::floor(x); }
inline double frac(double x) { return x - std::floor(x); }

// One step of the 32-bit xorshift generator (13, 17, 5).
inline std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

} // namespace vxmath

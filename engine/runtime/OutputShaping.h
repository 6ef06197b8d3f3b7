#pragma once
// The two bounds the output stage puts on every output sample.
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

} // namespace vxnode

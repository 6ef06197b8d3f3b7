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

// True when every sample lies within [-limit, limit] (NaN never does). Tests
// every sample without an early exit, so the loop runs on vectors.
inline bool allWithin(const double* x, int n, double limit) {
  bool ok = true;
  for (int i = 0; i < n; ++i) ok &= std::fabs(x[i]) <= limit;
  return ok;
}

// Each bound over a run of samples; a run that lies within it is left as it
// is, which is what the bound gives each of its samples.
inline void outputSoftKneeRun(double* x, int n) {
  if (allWithin(x, n, 1.0)) return;
  for (int i = 0; i < n; ++i) x[i] = outputSoftKnee(x[i]);
}

inline void outputSafetyRun(double* x, int n) {
  if (allWithin(x, n, 6.0)) return;
  for (int i = 0; i < n; ++i) x[i] = outputSafety(x[i]);
}

} // namespace vxnode

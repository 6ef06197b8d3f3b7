/*
 * Shapes parameter values with a power curve: one function finds the exponent that puts a chosen
 * value at mid-travel, the other adds modulation along the curved travel.
 */
#include "engine/mod/GlobalModParams.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

float knobCurveExponent(double mn, double mx, double mid) {
  constexpr double kMinExp = 0.05;
  constexpr double kMaxExp = 20.0;
  double k = 1.0;
  if (mx > mn) {
    mid = std::clamp(mid, mn, mx);
    // Solves 0.5^k = (mid - mn) / (mx - mn): a range of 0 to 100 with mid 25 gives k = 2.
    if (mid > mn) k = std::log((mx - mn) / (mid - mn)) / std::log(2.0);
  }
  if (!(k > kMinExp && k < kMaxExp)) k = 1.0;
  return static_cast<float>(k);
}

float envTimeModValue(const EnvTimeModRow& r, float m) {
  float v = r.value;
  if (m != 0.0f && std::isfinite(m) && r.curve > 0.0f && r.range > 0.0f) {
    float n = std::clamp((r.value - r.min) / r.range, 0.0f, 1.0f);
    // The offset is added to the knob position, not the value: with curve 2, a normalised 0.25 is
    // position 0.5, and m = 0.25 gives 0.75 squared, 0.5625.
    n = std::clamp(std::pow(n, 1.0f / r.curve) + m, 0.0f, 1.0f);
    v = r.min + r.range * std::pow(n, r.curve);
  }
  if (r.floor > EnvTimeModRow::kValid && v < r.floor) v = r.floor;
  return v * r.scale;
}

} // namespace vxnode

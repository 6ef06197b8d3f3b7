/*
 * Turns stored parameters into the numbers the mirror pass writes. A modulated read normalises the
 * snapped value, adds the offset there, maps back through the parameter's shape and snaps again,
 * while the additive reads skip the shape and clamp to 0..1. Both take offsets through ModReader,
 * which records the destinations read when it has a mask.
 */
#include "engine/mirror/ModRead.h"

#include <algorithm>
#include <cmath>

#include "engine/mirror/FrontHost.h"
#include "framework/plugin/IParam.h"

namespace vxnode {

namespace {
// Just below one half, so that truncating x + copysign(h, x) rounds halves
// away from zero without rounding 0.49999999999999994 up.
constexpr double kHalfBelow = 0.49999999999999994;

double snapAndClamp(const iplug::IParam& p, double v) {
  if (p.GetStepped()) {
    const double step = p.GetStep();
    if (step > 0.0) v = step * roundHalfAway(v / step);
  }
  // The argument order matters: std::max keeps its first argument when a comparison with NaN is
  // false, so a NaN value becomes the minimum.
  v = std::max(p.GetMin(), v);
  return std::min(p.GetMax(), v);
}
} // namespace

double roundHalfAway(double x) { return std::trunc(x + std::copysign(kHalfBelow, x)); }

double snappedNormalized(const iplug::IParam& param, double value) {
  double n = param.GetShape().ValueToNormalized(snapAndClamp(param, value), param.GetMin(), param.GetMax());
  if (n < 0.0) n = 0.0;
  return std::min(n, 1.0);
}

double modulatedValue(const iplug::IParam& param, double value, double offset) {
  if (!std::isfinite(offset)) return value;
  double n = snappedNormalized(param, value) + offset;
  if (n < 0.0) n = 0.0;
  else if (n > 1.0) n = 1.0;
  // Snapping comes last, so an offset can't leave a stepped parameter between steps. On a linear
  // 0..10 range with step 1, a value of 4 and an offset of 0.27 give 0.67, then 6.7, then 7.
  return snapAndClamp(param, param.GetShape().NormalizedToValue(n, param.GetMin(), param.GetMax()));
}

double vxModValSlow_(const iplug::IParam* param, double offset) {
  if (!param) return 0.0;
  return modulatedValue(*param, param->Value(), offset);
}

const iplug::IParam* ModReader::param(int index) const { return host_.param(index); }

double ModReader::plain(int index) const { return host_.paramValue(index); }

double ModReader::modBy(int index, float m) const {
  const iplug::IParam* p = param(index);
  if (!p) return 0.0;
  // An offset of exactly zero passes the stored value as it is.
  if (m == 0.0f) return p->Value();
  return vxModValSlow_(p, static_cast<double>(m));
}

namespace {
float unitClamp(float v) {
  if (v < 0.0f) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}
constexpr double kPercent = 0.01;
} // namespace

float ModReader::add(int index, int d) const { return unitClamp(static_cast<float>(plain(index)) + offset(d)); }

double ModReader::addWide(int index, int d) const {
  const double v = plain(index) + static_cast<double>(offset(d));
  if (v < 0.0) return 0.0;
  return v > 1.0 ? 1.0 : v;
}

float ModReader::pct(int index, int d) const {
  return unitClamp(static_cast<float>(plain(index) * kPercent) + offset(d));
}

} // namespace vxnode

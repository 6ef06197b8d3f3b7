#include "engine/filters/FilterMath.h"

namespace vxnode {

F8 tanhLanesSkip0(F8 x) {
  const unsigned nonZero = (x != F8::zero()).bits();
  if (nonZero == 0) return x;
  alignas(32) float t[8];
  x.store(t);
  for (int l = 0; l < 8; ++l)
    if ((nonZero >> l) & 1u) t[l] = std::tanh(t[l]);
  return F8::load(t);
}

F8 diodeFbTanh(F8 x, M8 positive) {
  constexpr float kNegScale = 0.85f;
  constexpr float kNegGain = 1.3f;
  alignas(32) float t[8];
  x.store(t);
  const unsigned pos = positive.bits();
  for (int l = 0; l < 8; ++l) {
    if ((pos >> l) & 1u) {
      if (t[l] != 0.0f) t[l] = std::tanh(t[l]);
    } else {
      t[l] = kNegScale * std::tanh(kNegGain * t[l]);
    }
  }
  return F8::load(t);
}

} // namespace vxnode

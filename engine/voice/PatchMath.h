#pragma once
// Small rules the patch application sections share: the unit clamp, the
// live-modulation test, the bipolar modulation law and relaxed reads of the
// parameter block's atomic fields.
#include <algorithm>
#include <atomic>
#include <cmath>

namespace vxnode::patchmath {

inline float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// A modulation takes part when it is not zero (either sign) and finite.
inline bool live(float m) { return m != 0.0f && std::isfinite(m); }

// A -1..1 value moved by m on its 0..1 scale; a NaN normalised value gives -1.
inline float bipolar(float v, float m) {
  const float n = (v + 1.0f) * 0.5f + m;
  return std::isnan(n) ? -1.0f : clamp01(n) * 2.0f - 1.0f;
}

inline float relaxed(const std::atomic<float>& x) { return x.load(std::memory_order_relaxed); }

} // namespace vxnode::patchmath

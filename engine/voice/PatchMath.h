#pragma once
// Small rules the patch application sections share: the unit clamp, the
// live-modulation test, the bipolar modulation law, relaxed reads of the
// parameter block's atomic fields and the tempo-sync time scale.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/mod/Lfo.h"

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

// Seconds per unit of a tempo-synced time (sync index 1 and up); 1 when not synced.
inline float syncScale(int index, float tempo, float beatsPerBar) {
  if (index < 1) return 1.0f;
  return 60.0f / std::max(tempo, 0.1f) * syncBeatsInBar(index, beatsPerBar);
}

} // namespace vxnode::patchmath

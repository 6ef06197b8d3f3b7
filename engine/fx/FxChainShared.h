#pragma once
// Thresholds and sample rules the effect chain's files share.
#include <cmath>

namespace vxnode::fxchain {

// A slot, mix or amount changes the signal from this value on.
inline constexpr float kAudible = 0.001f;
// A binaural shift above this runs the shifter.
inline constexpr float kMaxBinauralHz = 0.001f;

inline bool finite(float x) { return std::isfinite(x); }
// A sample whose exponent bits are all ones (infinity or NaN) is stored as 0.
inline float storable(float x) { return std::isfinite(x) ? x : 0.0f; }

} // namespace vxnode::fxchain

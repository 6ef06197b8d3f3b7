#pragma once
// Lane shapes of the pattern editor's step menu: ramps, a peak or dip in
// the middle, and every N-th step (or all but it), as weights 0..1 per step.

namespace vxarpui {

inline constexpr int kRampUp = 0, kRampDown = 1, kPeakMiddle = 2, kDipMiddle = 3;
inline constexpr int kEveryNth = 10;    // codes 12..18: every N-th step, N = code - 10
inline constexpr int kAllButNth = 30;   // codes 32..38: all but every N-th step, N = code - 30

// Weight of step j (0-based) of n shaped steps for a shape code; length is
// the pattern's stored length (a ramp over fewer than two steps is 1).
inline float shapeWeight(int code, int j, int n, int length) {
  const float r = length < 2 || n < 2 ? 1.0f : static_cast<float>(j) / static_cast<float>(n - 1);
  const float x = static_cast<float>(j) / static_cast<float>(n < 1 ? 1 : n);
  const float d = 2 * x - 1;
  switch (code) {
  case kRampUp: return r;
  case kRampDown: return 1 - r;
  case kPeakMiddle: return 1 - (d < 0 ? -d : d);
  case kDipMiddle: return d < 0 ? -d : d;
  default: break;
  }
  if (code >= kEveryNth + 2 && code <= kEveryNth + 8) return j % (code - kEveryNth) == 0 ? 1.0f : 0.0f;
  if (code >= kAllButNth + 2 && code <= kAllButNth + 8) return j % (code - kAllButNth) == 0 ? 0.0f : 1.0f;
  return 0.0f;
}

} // namespace vxarpui

#pragma once
// Numbers and small helpers the effect chain's source files share.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/fx/FxChain.h"

namespace vxnode::fxchainimpl {
// A slot, mix or amount changes the signal from this value on.
inline constexpr float kAudible = 0.001f;
// Below this share the limiter and stereo tool count as bypassed.
inline constexpr float kBypassShare = 1e-4f;
inline constexpr float kFadeDone = 1e-4f;
inline constexpr int kOrderReadTries = 64;
inline constexpr double kSlotFadeSeconds = 0.02;
inline constexpr double kDryFadeSeconds = 0.005;
inline constexpr double kReorderFadeSeconds = 0.06;
inline constexpr float kFullGain = 0.999f;
inline constexpr int kFeedPiece = 256;
inline constexpr int kZeroRunCap = (1 << 30) - 1;
inline constexpr int kLevelStrides = 8;
inline constexpr int kDistLatency = 4;
inline constexpr int kFilterLatency = 3;
inline constexpr float kMaxFilterDrive = 24.0f;
inline constexpr float kFilterOsDriveDb = 0.25f;
inline constexpr float kMaxBinauralHz = 0.001f;
// Slots whose time-based processor restarts its clock after an untouched reset.
inline constexpr std::uint32_t kResyncSlots = (1u << 3) | (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8) | (1u << 11);
// Latency-bearing slots.
inline constexpr int kLatencySlots[] = {FxChain::kSlotDist, FxChain::kSlotFilter, FxChain::kSlotLimiter, FxChain::kSlotComp,
                                 FxChain::kSlotEq};
// Master stage saturator: input offset and scale, limit, output gain.
inline constexpr float kTubeOffset = 0.03f;
inline constexpr float kTubeDrive = 0.85f;
inline constexpr float kTubeLimit = 3.0f;
inline constexpr float kTubeGain = 1.2f;

inline bool finite(float x) { return std::isfinite(x); }
// A sample whose exponent bits are all ones (infinity or NaN) is stored as 0.
inline float storable(float x) { return std::isfinite(x) ? x : 0.0f; }
inline bool allPlusZero(const float* l, const float* r, int n) {
  constexpr int kLanes = 8;
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
    const __m256i any = _mm256_or_si256(a, b);
    if (!_mm256_testz_si256(any, any)) return false;
  }
  for (; i < n; ++i) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, &l[i], sizeof a);
    std::memcpy(&b, &r[i], sizeof b);
    if ((a | b) != 0) return false;
  }
  return true;
}
inline float tubeSaturate(float y) {
  const float v = std::clamp((y + kTubeOffset) * kTubeDrive, -kTubeLimit, kTubeLimit);
  const float v2 = v * v;
  return v * (v2 + 27.0f) / (9.0f * v2 + 27.0f);
}

} // namespace vxnode::fxchainimpl

/*
 * Builds a repeatable table of pseudo-random values in -1..1 and measures one calibration
 * amplitude, computing each on its first call and keeping it for the life of the program.
 */
#include "engine/voice/SpectralTables.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace vxspec {

namespace {
constexpr std::uint32_t kRandomSeed = 0x9E3779B9u;
constexpr std::uint32_t kMantissaMask = 0xFFFFFFu;
constexpr float kHalfMantissaRange = 8388607.5f;
constexpr int kCycleLength = 2048;
constexpr double kFullScaleScale = 1.0 / 4096.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;

std::array<float, kRandomTableSize> buildRandomTable() {
  std::array<float, kRandomTableSize> t{};
  std::uint32_t x = kRandomSeed;
  for (float& v : t) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The masked value runs from 0 to 16777215, twice the divisor, so 0 gives -1 and 16777215
    // gives 1; 24 bits also fit a float exactly.
    v = static_cast<float>(x & kMantissaMask) / kHalfMantissaRange - 1.0f;
  }
  return t;
}

float measureFullScaleAmp() {
  // Bin 1 of the unnormalised real transform, taken directly: one cycle of
  // a full-scale sine correlated with one cycle of the bin's basis.
  double re = 0.0;
  double im = 0.0;
  for (int i = 0; i < kCycleLength; ++i) {
    const double phase = kTwoPi * i / kCycleLength;
    double x = std::sin(phase);
    if (!std::isfinite(x)) x = 0.0;
    re += x * std::cos(phase);
    im -= x * std::sin(phase);
  }
  // Over the cycle im sums to about -1024 and re to about 0, so the result is about 0.25 (1024 /
  // 4096).
  return static_cast<float>(std::hypot(re, im) * kFullScaleScale);
}
} // namespace

const float* randomTable() {
  static const std::array<float, kRandomTableSize> table = buildRandomTable();
  return table.data();
}

float calibrateFullScaleAmp() {
  static const float amp = measureFullScaleAmp();
  return amp;
}

} // namespace vxspec

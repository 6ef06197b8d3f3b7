/*
 * Each public function fills a function-local static on its first call, running the generator or
 * the transform there, and later calls only return the stored result.
 */
#include "engine/core/SpectralTables.h"

#include "framework/dsp/Fft.h"
#include "framework/dsp/MathConstants.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vxspec {

namespace {
constexpr std::uint32_t kRandomSeed = 0x9E3779B9u;
constexpr std::uint32_t kMantissaMask = 0xFFFFFFu;
// Half of the largest masked value, 16777215, so 0 maps to -1 and 16777215 to exactly 1; 24 bits
// also convert to float without rounding.
constexpr float kHalfMantissaRange = 8388607.5f;
constexpr int kCycleLength = 2048;
constexpr float kAnalysisScale = 1.0f / 4096.0f; // 2^-12
using vxmath::kTwoPi;

std::array<float, kRandomTableSize> buildRandomTable() {
  std::array<float, kRandomTableSize> t{};
  // The state must start non-zero, since xorshift would stay at zero forever.
  std::uint32_t x = kRandomSeed;
  for (float& v : t) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<float>(x & kMantissaMask) / kHalfMantissaRange - 1.0f;
  }
  return t;
}

float measureFullScaleAmp() {
  // Bin 1 of a full-scale one-cycle sine after the same frame analysis the
  // spectral code uses, so the value follows the FFT layer's own scaling.
  VX_fft_prepare_real(kCycleLength);
  std::array<WDL_FFT_REAL, kCycleLength> frame{};
  for (int i = 0; i < kCycleLength; ++i) {
    const float x = static_cast<float>(std::sin(kTwoPi * i / kCycleLength));
    frame[static_cast<std::size_t>(i)] = std::isfinite(x) ? x * kAnalysisScale : 0.0f;
  }
  WDL_real_fft(frame.data(), kCycleLength, 0);
  // WDL leaves the bins in permuted order, so bin 1 is looked up in the half-length complex
  // layout; p counts re/im pairs, hence 2p and 2p + 1.
  const int p = WDL_fft_permute(kCycleLength / 2, 1);
  return std::hypot(frame[static_cast<std::size_t>(2 * p)], frame[static_cast<std::size_t>(2 * p + 1)]);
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

#pragma once
// The process-wide table of eight-tap windowed-sinc kernels for modulated
// delay reads, and the read that uses it.
#include <array>

namespace vxsinc {

struct Table {
  static constexpr int kRows = 257;
  static constexpr int kTaps = 8;
  Table();
  // Row r is the kernel for the fraction r / 256; tap j weighs offset j - 3.
  std::array<std::array<float, kTaps>, kRows> w{};
};

// Built on the first call (thread-safe); callers on the audio thread must
// have called it once during preparation.
const Table& table();

// Interpolated value of a circular array of n samples at p + f (p in 0..n-1).
float read(const float* a, int n, int p, float f);

} // namespace vxsinc

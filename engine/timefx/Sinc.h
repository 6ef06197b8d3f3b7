#pragma once
// The process-wide table of eight-tap windowed-sinc kernels for modulated
// delay reads, and the read that uses it.
#include <array>

namespace vxsinc {

struct Table {
  static constexpr int kRows = 257;
  static constexpr int kTaps = 8;
  // Row r is the kernel for the fraction r / 256; tap j weighs offset j - 3.
  std::array<std::array<float, kTaps>, kRows> w{};
};

// The kernels computed from their window and their gain bound: about a
// million sines and cosines, so the build runs it (tools/make_sinc_table)
// and the program carries the result instead of computing it at start.
Table design();

// The table design() gave at build time: constant data, ready before any
// code runs, so any thread may read it at any moment.
const Table& table();

// Interpolated value of a circular array of n samples at p + f (p in 0..n-1).
float read(const float* a, int n, int p, float f);

} // namespace vxsinc

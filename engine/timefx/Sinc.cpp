/*
 * Reads a circular buffer between samples by blending two neighbouring kernel rows.
 */
#include "engine/timefx/Sinc.h"

#include <algorithm>

namespace vxsinc {

float read(const float* a, int n, int p, float f) {
  if (f <= 0.0f) return a[p];
  const Table& t = table();
  const float q = f * 256.0f;
  // Row k + 1 is read too, so k stops at 255; f = 1 then gives a blend of 1, exactly row 256.
  const int k = std::min(255, static_cast<int>(q));
  const float frac = q - static_cast<float>(k);
  const auto& r0 = t.w[static_cast<std::size_t>(k)];
  const auto& r1 = t.w[static_cast<std::size_t>(k + 1)];
  float acc = 0.0f;
  // Taps p - 3 to p + 4 all lie inside, so no index needs wrapping.
  if (p >= 3 && p + 5 <= n) {
    for (int j = 0; j < Table::kTaps; ++j)
      acc += (r0[static_cast<std::size_t>(j)] + frac * (r1[static_cast<std::size_t>(j)] - r0[static_cast<std::size_t>(j)])) *
             a[p - 3 + j];
    return acc;
  }
  for (int j = 0; j < Table::kTaps; ++j) {
    int idx = p - 3 + j;
    if (idx < 0) idx += n;
    else if (idx >= n) idx -= n;
    acc += (r0[static_cast<std::size_t>(j)] + frac * (r1[static_cast<std::size_t>(j)] - r0[static_cast<std::size_t>(j)])) * a[idx];
  }
  return acc;
}

} // namespace vxsinc

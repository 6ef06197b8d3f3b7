#pragma once
// The largest magnitude in a stereo block, eight samples at a time.
#include <algorithm>
#include <cmath>

#include "engine/simd/Vec8.h"

namespace vxnode {

// As std::max over every |sample| from 0: a NaN counts for nothing.
inline float blockPeak(const float* l, const float* r, int n) {
  constexpr int kLanes = 8;
  int i = 0;
  float p = 0.0f;
  if (n >= kLanes) {
    vxsimd::F8 acc = vxsimd::F8::zero();
    for (; i + kLanes <= n; i += kLanes) {
      acc = vxsimd::max(acc, vxsimd::abs(vxsimd::F8::loadu(l + i)));
      acc = vxsimd::max(acc, vxsimd::abs(vxsimd::F8::loadu(r + i)));
    }
    alignas(32) float lanes[kLanes];
    acc.store(lanes);
    for (float v : lanes) p = std::max(p, v);
  }
  for (; i < n; ++i) p = std::max({p, std::fabs(l[i]), std::fabs(r[i])});
  return p;
}

} // namespace vxnode

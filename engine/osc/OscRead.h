#pragma once
// The cycle read of the wavetable oscillators, written once for a single
// sample (float, int) and for eight at once (F8, I8), so every render path
// evaluates exactly the same operations in the same order.
#include "engine/simd/Vec8.h"

#include <cmath>

namespace vxnode::oscread {

inline float vfloor(float x) { return std::floor(x); }
inline vxsimd::F8 vfloor(vxsimd::F8 x) { return vxsimd::floor(x); }
inline int vtoint(float x) { return static_cast<int>(x); }
inline vxsimd::I8 vtoint(vxsimd::F8 x) { return vxsimd::toIntTrunc(x); }
inline float vload(const float* base, int i) { return base[i]; }
inline vxsimd::F8 vload(const float* base, vxsimd::I8 i) { return vxsimd::gather(base, i); }
inline int vint(int x) { return x; }

// One cycle of `len` samples (a power of two) starting at base[off], read at
// phase x: linear (mode 0) or Catmull-Rom cubic. off and len may differ per
// element in the eight-wide form; flen is len as a float.
template <class T, class I>
T cycleReadPow2(const float* base, I off, I len, T flen, T x, int mode) {
  const T t = flen * x;
  const T k = vfloor(t);
  const T f = t - k;
  const I mask = len - I(1);
  const I i0 = vtoint(k) & mask;
  const I i1 = (i0 + I(1)) & mask;
  const T d0 = vload(base, off + i0);
  const T d1 = vload(base, off + i1);
  if (mode == 0) return d0 + f * (d1 - d0);
  const I im = (i0 - I(1)) & mask;
  const I i2 = (i0 + I(2)) & mask;
  const T dm = vload(base, off + im);
  const T d2 = vload(base, off + i2);
  return d0 + f * (T(0.5f) * (d1 - dm) +
                   f * (dm - T(2.5f) * d0 + T(2.0f) * d1 - T(0.5f) * d2 +
                        f * (T(1.5f) * (d0 - d1) + T(0.5f) * (d2 - dm))));
}

// The same read for any length (indices wrapped by remainder).
inline float cycleRead(const float* d, int len, float x, int mode) {
  if (len > 0 && (len & (len - 1)) == 0) return cycleReadPow2<float, int>(d, 0, len, static_cast<float>(len), x, mode);
  const float t = static_cast<float>(len) * x;
  const float k = std::floor(t);
  const float f = t - k;
  int i0 = static_cast<int>(k) % len;
  if (i0 < 0) i0 += len;
  const int i1 = (i0 + 1) % len;
  const float d0 = d[i0];
  const float d1 = d[i1];
  if (mode == 0) return d0 + f * (d1 - d0);
  const int i2 = (i0 + 2) % len;
  const int im = (len - 1 + i0) % len;
  const float dm = d[im];
  const float d2 = d[i2];
  return d0 + f * (0.5f * (d1 - dm) +
                   f * (dm - 2.5f * d0 + 2.0f * d1 - 0.5f * d2 + f * (1.5f * (d0 - d1) + 0.5f * (d2 - dm))));
}

// Two adjacent frames i and i + 1 of a level, mixed by g.
template <class T, class I>
T framePairPow2(const float* base, I off, I len, T flen, I frame, T g, T x, int mode) {
  const T a = cycleReadPow2<T, I>(base, off + frame * len, len, flen, x, mode);
  const T b = cycleReadPow2<T, I>(base, off + (frame + I(1)) * len, len, flen, x, mode);
  return (T(1.0f) - g) * a + g * b;
}

} // namespace vxnode::oscread

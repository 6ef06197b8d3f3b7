#pragma once
// The cycle read of the wavetable oscillators, written once for a single
// sample (float, int) and for eight at once (F8, I8), so every render path
// evaluates exactly the same operations in the same order.
#include "engine/simd/Vec8.h"

#include <cmath>
#include <type_traits>

#include <immintrin.h>

namespace vxnode::oscread {

inline float vfloor(float x) { return std::floor(x); }
inline vxsimd::F8 vfloor(vxsimd::F8 x) { return vxsimd::floor(x); }
inline int vtoint(float x) { return static_cast<int>(x); }
inline vxsimd::I8 vtoint(vxsimd::F8 x) { return vxsimd::toIntTrunc(x); }
inline float vload(const float* base, int i) { return base[i]; }
inline vxsimd::F8 vload(const float* base, vxsimd::I8 i) { return vxsimd::gather(base, i); }
inline int vint(int x) { return x; }

// The four-point kernel: linear (mode 0) between d0 and d1, or Catmull-Rom.
template <class T> inline __attribute__((always_inline)) T kernel(T dm, T d0, T d1, T d2, T f, int mode) {
  if (mode == 0) return d0 + f * (d1 - d0);
  return d0 + f * (T(0.5f) * (d1 - dm) +
                   f * (dm - T(2.5f) * d0 + T(2.0f) * d1 - T(0.5f) * d2 +
                        f * (T(1.5f) * (d0 - d1) + T(0.5f) * (d2 - dm))));
}

// Where a phase falls in a cycle of `len` samples (a power of two): the four
// neighbouring indices and the fraction.
template <class T, class I> struct CycleIndex {
  I im, i0, i1, i2;
  T f;
};
template <class T, class I> inline __attribute__((always_inline)) CycleIndex<T, I> cycleIndex(I len, T flen, T x) {
  const T t = flen * x;
  const T k = vfloor(t);
  CycleIndex<T, I> c;
  c.f = t - k;
  const I mask = len - I(1);
  c.i0 = vtoint(k) & mask;
  c.i1 = (c.i0 + I(1)) & mask;
  c.im = (c.i0 - I(1)) & mask;
  c.i2 = (c.i0 + I(2)) & mask;
  return c;
}

template <class T, class I>
inline __attribute__((always_inline)) T cycleAt(const float* base, I off, const CycleIndex<T, I>& c, int mode) {
  const T d0 = vload(base, off + c.i0);
  const T d1 = vload(base, off + c.i1);
  if (mode == 0) return kernel(d0, d0, d1, d1, c.f, 0);
  return kernel(vload(base, off + c.im), d0, d1, vload(base, off + c.i2), c.f, mode);
}

// Whether some element's neighbours wrap around its cycle of `len` samples.
inline __attribute__((always_inline)) bool cycleWraps(const CycleIndex<vxsimd::F8, vxsimd::I8>& c, vxsimd::I8 len) {
  using vxsimd::I8;
  return ((c.i0 == I8::zero()) | (c.i0 > len - I8(3))).any();
}

// The eight-wide read of elements whose neighbours do not wrap: the four
// neighbours of each element are one 16-byte load; elements e and e + 4 share
// a register (low and high half), so one in-half transpose gives the four
// vectors. The values read, and so the result, are those of the gathers.
inline __attribute__((always_inline)) vxsimd::F8 cycleAtInside(const float* base, vxsimd::I8 off,
                                                                const CycleIndex<vxsimd::F8, vxsimd::I8>& c, int mode) {
  using vxsimd::F8;
  alignas(32) std::int32_t start[8];
  (off + c.im).store(start);
  auto pair = [&](int e) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(base + start[e])), _mm_loadu_ps(base + start[e + 4]), 1);
  };
  const __m256 r0 = pair(0), r1 = pair(1), r2 = pair(2), r3 = pair(3);
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  const F8 dm(_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0))), d0(_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2))),
      d1(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0))), d2(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
  return kernel(dm, d0, d1, d2, c.f, mode);
}

// The eight-wide form of cycleAt: elements whose neighbours wrap around the
// cycle take the gathers.
inline __attribute__((always_inline)) vxsimd::F8 cycleAt(const float* base, vxsimd::I8 off,
                                                          const CycleIndex<vxsimd::F8, vxsimd::I8>& c, vxsimd::I8 len, int mode) {
  if (cycleWraps(c, len)) return cycleAt(base, off, c, mode);
  return cycleAtInside(base, off, c, mode);
}

// One cycle of `len` samples (a power of two) starting at base[off], read at
// phase x: linear (mode 0) or Catmull-Rom cubic. off and len may differ per
// element in the eight-wide form; flen is len as a float.
template <class T, class I>
inline __attribute__((always_inline)) T cycleReadPow2(const float* base, I off, I len, T flen, T x, int mode) {
  if constexpr (std::is_same_v<T, vxsimd::F8>) return cycleAt(base, off, cycleIndex(len, flen, x), len, mode);
  else return cycleAt(base, off, cycleIndex(len, flen, x), mode);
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

// Two adjacent frames i and i + 1 of a level, mixed by g; both frames share
// the index arithmetic.
template <class T, class I>
inline __attribute__((always_inline)) T framePairPow2(const float* base, I off, I len, T flen, I frame, T g, T x, int mode) {
  const CycleIndex<T, I> c = cycleIndex(len, flen, x);
  const I offA = off + frame * len;
  T a, b;
  if constexpr (std::is_same_v<T, vxsimd::F8>) {
    a = cycleAt(base, offA, c, len, mode);
    b = cycleAt(base, offA + len, c, len, mode);
  } else {
    a = cycleAt(base, offA, c, mode);
    b = cycleAt(base, offA + len, c, mode);
  }
  return (T(1.0f) - g) * a + g * b;
}

} // namespace vxnode::oscread

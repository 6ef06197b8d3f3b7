#pragma once
// The sampler's fractional-position readers, inline for the lanes' inner
// loop: position mapping onto a mip level, the four-point Hermite (Catmull-
// Rom) reader and the eight-tap windowed-sinc reader over a shared table.
#include <algorithm>
#include <array>

namespace vxnode::sampread {

inline constexpr int kPhases = 1024;
inline constexpr int kTaps = 8;
inline constexpr std::array<double, 16> kMipInv = {
    1.0,           0.5,           0.25,           0.125,           0.0625,          0.03125,
    0.015625,      0.0078125,     0.00390625,     0.001953125,     0.0009765625,    0.00048828125,
    0.000244140625, 0.0001220703125, 6.103515625e-05, 3.0517578125e-05};

// 1,024 phases of eight Lanczos-windowed sinc taps, each phase summing to one.
const float* sincTable();

// Level-0 position to a base index h and a fraction t in an array of n frames.
inline void mapPosition(double pos, int b, int n, int& h, float& t) {
  double x = pos * kMipInv[static_cast<std::size_t>(b & 15)];
  x = std::clamp(x, 0.0, static_cast<double>(n - 1));
  const int i = static_cast<int>(x);
  h = i < n - 1 ? i : n - 2;
  t = static_cast<float>(x - h);
}

// The Catmull-Rom cubic through four neighbours at fraction t between p1 and p2.
inline float cubic(float p0, float p1, float p2, float p3, float t) {
  const float c1 = 0.5f * (p2 - p0);
  const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
  const float c3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
  return p1 + t * (c1 + t * (c2 + t * c3));
}

inline float hermite(const float* s, int n, int h, float t) {
  const float p0 = h == 0 ? s[1] : s[h - 1];
  const float p3 = h + 2 >= n ? s[h] : s[h + 2];
  return cubic(p0, s[h], s[h + 1], p3, t);
}

inline void readHermite(const float* l, int n, const float* r, int b, double pos, float& outL, float& outR) {
  if (n <= 3 || !l) {
    outL = outR = 0.0f;
    return;
  }
  int h;
  float t;
  mapPosition(pos, b, n, h, t);
  outL = hermite(l, n, h, t);
  outR = r ? hermite(r, n, h, t) : outL;
}

inline void readSinc8(const float* l, int n, const float* r, int b, double pos, float& outL, float& outR) {
  if (n <= 7 || !l) {
    outL = outR = 0.0f;
    return;
  }
  int h;
  float t;
  mapPosition(pos, b, n, h, t);
  const int p = std::clamp(static_cast<int>(t * kPhases), 0, kPhases - 1);
  const float* row = sincTable() + p * kTaps;
  float accL = 0.0f, accR = 0.0f;
  if (h >= 3 && h + 4 < n) {
    const float* sl = l + h - 3;
    for (int k = 0; k < kTaps; ++k) accL += sl[k] * row[k];
    if (r) {
      const float* sr = r + h - 3;
      for (int k = 0; k < kTaps; ++k) accR += sr[k] * row[k];
    }
  } else {
    for (int k = 0; k < kTaps; ++k) {
      const int i = std::clamp(h - 3 + k, 0, n - 1);
      accL += l[i] * row[k];
      if (r) accR += r[i] * row[k];
    }
  }
  outL = accL;
  outR = r ? accR : accL;
}

// Where a run of reads may lie on an array of n frames so that no edge rule
// applies: the mapped position x stays within [lo, n - hiMargin).
inline constexpr double kHermiteLo = 1.0, kHermiteHiMargin = 2.0;
inline constexpr double kSincLo = 3.0, kSincHiMargin = 4.0;

// count reads at the level-0 positions pos + i * step (i = 0..count-1) on level
// b, all inside the run bounds above, so no index is clamped or mirrored. Each
// position is computed from pos directly, so the frames carry no chain of
// dependent adds and the loop vectorises.
inline void readHermiteRun(const float* __restrict l, const float* __restrict r, int b, double pos, double step,
                           int count, float* __restrict outL, float* __restrict outR) {
  const double inv = kMipInv[static_cast<std::size_t>(b & 15)];
  for (int i = 0; i < count; ++i) {
    const double x = (pos + step * i) * inv;
    const int h = static_cast<int>(x);
    const float t = static_cast<float>(x - h);
    outL[i] = cubic(l[h - 1], l[h], l[h + 1], l[h + 2], t);
  }
  if (!r) {
    for (int i = 0; i < count; ++i) outR[i] = outL[i];
    return;
  }
  for (int i = 0; i < count; ++i) {
    const double x = (pos + step * i) * inv;
    const int h = static_cast<int>(x);
    const float t = static_cast<float>(x - h);
    outR[i] = cubic(r[h - 1], r[h], r[h + 1], r[h + 2], t);
  }
}

inline void readSincRun(const float* __restrict l, const float* __restrict r, int b, double pos, double step, int count,
                        float* __restrict outL, float* __restrict outR) {
  const double inv = kMipInv[static_cast<std::size_t>(b & 15)];
  const float* table = sincTable();
  for (int i = 0; i < count; ++i) {
    const double x = (pos + step * i) * inv;
    const int h = static_cast<int>(x);
    const int p = std::min(static_cast<int>(static_cast<float>(x - h) * kPhases), kPhases - 1);
    const float* row = table + p * kTaps;
    const float* sl = l + h - 3;
    float accL = 0.0f;
    for (int k = 0; k < kTaps; ++k) accL += sl[k] * row[k];
    outL[i] = accL;
    if (r) {
      const float* sr = r + h - 3;
      float accR = 0.0f;
      for (int k = 0; k < kTaps; ++k) accR += sr[k] * row[k];
      outR[i] = accR;
    } else {
      outR[i] = accL;
    }
  }
}

} // namespace vxnode::sampread

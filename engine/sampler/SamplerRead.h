#pragma once
// The sampler's fractional-position readers, inline for the lanes' inner
// loop: position mapping onto a mip level, the four-point Hermite (Catmull-
// Rom) reader and the eight-tap windowed-sinc reader over a shared table.
#include <algorithm>
#include <array>
#include <cmath>
#ifdef __AVX2__
#include <immintrin.h>
#endif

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

// The common start of a read: silence for arrays of minFrames or fewer (or
// none), else the base index and fraction of the position.
inline bool startRead(const float* l, int n, int minFrames, int b, double pos, int& h, float& t, float& outL,
                      float& outR) {
  if (n <= minFrames || !l) {
    outL = outR = 0.0f;
    return false;
  }
  mapPosition(pos, b, n, h, t);
  return true;
}

inline void readHermite(const float* l, int n, const float* r, int b, double pos, float& outL, float& outR) {
  int h;
  float t;
  if (!startRead(l, n, 3, b, pos, h, t, outL, outR)) return;
  outL = hermite(l, n, h, t);
  outR = r ? hermite(r, n, h, t) : outL;
}

inline void readSinc8(const float* l, int n, const float* r, int b, double pos, float& outL, float& outR) {
  int h;
  float t;
  if (!startRead(l, n, 7, b, pos, h, t, outL, outR)) return;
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

// Band-limited reading: a Kaiser-windowed sinc whose passband follows the
// step. Up to one frame per output sample it is the plain interpolator (and
// gives the frames themselves at whole positions); above that it narrows by
// the step, so what would land above the output's Nyquist frequency is
// removed instead of folding back. Its transition band is centred on the
// Nyquist frequency: about 0.41 to 0.59 cycles per frame at the widest.
inline constexpr int kBandZeroCrossings = 18; // each side, at a step of one frame or less
inline constexpr int kBandResolution = 1024;  // kernel points per frame
// Beyond this step (past the last mip level) the kernel stops narrowing.
inline constexpr float kBandMaxNarrowing = 1.6f;
// The narrowing beyond the step that moves the kernel's stop band (from
// 0.59 cycles per frame) down to the output's Nyquist frequency, so that
// nothing above it folds back.
inline constexpr float kBandGuard = 1.18f;
// Frames each side that a read may touch at the widest.
inline constexpr int kBandReach = 35;

// The kernel's right half at kBandResolution points per frame, one point past
// its end (0).
const float* bandKernel();

// The modified Bessel function I0, for Kaiser windows.
inline double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64 && term > sum * 1e-17; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

inline float bandTap(const float* kernel, float x) {
  const float q = x * kBandResolution;
  const int i = static_cast<int>(q);
  if (i >= kBandZeroCrossings * kBandResolution) return 0.0f;
  return kernel[i] + (q - static_cast<float>(i)) * (kernel[i + 1] - kernel[i]);
}

// The narrowing for a step of `step` frames on level b. The sample itself
// holds nothing above half its rate, so up to one frame a step on it needs
// none; a mip level holds its decimator's transition band up to 0.58 cycles
// per frame, and any longer step would fold its top back.
inline float bandScale(double step, int b) {
  const float s = static_cast<float>(std::abs(step) * kMipInv[static_cast<std::size_t>(b & 15)]);
  if ((b & 15) == 0 && s <= 1.0f) return 1.0f;
  const float w = s * kBandGuard;
  return w > 1.0f ? 1.0f / std::min(w, kBandMaxNarrowing * kBandGuard) : 1.0f;
}

// One band-limited read at base index h and fraction t; `edge` clamps the
// indices into the array (the edge frame repeats), otherwise every index must
// lie inside it.
inline void bandRead(const float* __restrict l, const float* __restrict r, int n, int h, float t, float scale, bool edge,
                     float& outL, float& outR) {
  const float* kernel = bandKernel();
  const int reach = std::min(kBandReach, static_cast<int>(static_cast<float>(kBandZeroCrossings) / scale) + 1);
  float accL = 0.0f, accR = 0.0f, sum = 0.0f;
  for (int j = 1 - reach; j <= reach; ++j) {
    const float w = bandTap(kernel, std::abs((static_cast<float>(j) - t) * scale));
    const int i = edge ? std::clamp(h + j, 0, n - 1) : h + j;
    accL += w * l[i];
    if (r) accR += w * r[i];
    sum += w;
  }
  const float norm = sum > 1e-6f ? 1.0f / sum : 1.0f;
  outL = accL * norm;
  outR = r ? accR * norm : outL;
}

inline void readSincBand(const float* l, int n, const float* r, int b, double pos, double step, float& outL,
                         float& outR) {
  int h;
  float t;
  if (!startRead(l, n, 7, b, pos, h, t, outL, outR)) return;
  bandRead(l, r, n, h, t, bandScale(step, b), true, outL, outR);
}

// A read near the end of a forward loop that ends within the reader's reach
// of the array's end: the frames past the loop end are the loop start's
// again, as the loop plays them, instead of the last frame repeated (which
// puts a step into every pass of the loop). loopStart and loopEnd are level-0
// frames; on a mip level they are taken to its nearest frames.
inline void readLoopSeam(const float* l, int n, const float* r, int b, double pos, double step, double loopStart,
                         double loopEnd, bool sinc, float& outL, float& outR) {
  if (n <= (sinc ? 7 : 3) || !l) {
    outL = outR = 0.0f;
    return;
  }
  // The base frame and fraction as the loop sees them: on the last frame
  // the fraction stays below one and the next frame is the loop start's.
  const double inv = kMipInv[static_cast<std::size_t>(b & 15)];
  const double x = std::clamp(pos * inv, 0.0, static_cast<double>(n) - 1e-9);
  const int h = static_cast<int>(x);
  const float t = static_cast<float>(x - h);
  const int end = std::clamp(static_cast<int>(std::lround(loopEnd * inv)), 1, n);
  const int len = std::max(end - static_cast<int>(std::lround(loopStart * inv)), 1);
  auto at = [&](int i) {
    while (i >= end) i -= len;
    return std::clamp(i, 0, n - 1);
  };
  if (!sinc) {
    outL = cubic(l[at(h - 1)], l[at(h)], l[at(h + 1)], l[at(h + 2)], t);
    outR = r ? cubic(r[at(h - 1)], r[at(h)], r[at(h + 1)], r[at(h + 2)], t) : outL;
    return;
  }
  // The band reader's whole reach gathered with the loop's wrap.
  constexpr int kWindow = 2 * kBandReach;
  float winL[kWindow], winR[kWindow];
  for (int k = 0; k < kWindow; ++k) {
    const int i = at(h - kBandReach + 1 + k);
    winL[k] = l[i];
    if (r) winR[k] = r[i];
  }
  bandRead(winL, r ? winR : nullptr, kWindow, kBandReach - 1, t, bandScale(step, b), false, outL, outR);
}

// Where a run of reads may lie on an array of n frames so that no edge rule
// applies: the mapped position x stays within [lo, n - hiMargin).
inline constexpr double kHermiteLo = 1.0, kHermiteHiMargin = 2.0;
inline constexpr double kSincLo = 3.0, kSincHiMargin = 4.0;
inline constexpr double kBandLo = kBandReach, kBandHiMargin = kBandReach + 1;

#ifdef __AVX2__
// Eight Hermite reads at the mapped positions xa (frames 0..3) and xb (4..7),
// whose base indices ha and hb lie within 12 of the first, h0, with the window
// s[h0 - 1 .. h0 + 14] inside the array: the four neighbours of each come from
// two loads by permutes, with the cubic's arithmetic of a single read.
[[gnu::always_inline]] inline __m256 hermite8(const float* __restrict s, __m256d xa, __m256d xb, __m128i ha, __m128i hb,
                                              int h0) {
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(xb, _mm256_cvtepi32_pd(hb))),
                                   _mm256_cvtpd_ps(_mm256_sub_pd(xa, _mm256_cvtepi32_pd(ha))));
  const __m256i d = _mm256_sub_epi32(_mm256_set_m128i(hb, ha), _mm256_set1_epi32(h0));
  const __m256 w0 = _mm256_loadu_ps(s + h0 - 1), w1 = _mm256_loadu_ps(s + h0 + 7);
  auto pick = [&](int k) {
    const __m256i j = _mm256_add_epi32(d, _mm256_set1_epi32(k));
    const __m256 a = _mm256_permutevar8x32_ps(w0, j), b = _mm256_permutevar8x32_ps(w1, j);
    return _mm256_blendv_ps(a, b, _mm256_castsi256_ps(_mm256_cmpgt_epi32(j, seven)));
  };
  const __m256 p0 = pick(0), p1 = pick(1), p2 = pick(2), p3 = pick(3);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 c1 = _mm256_mul_ps(half, _mm256_sub_ps(p2, p0));
  const __m256 c2 = _mm256_sub_ps(
      _mm256_add_ps(_mm256_sub_ps(p0, _mm256_mul_ps(_mm256_set1_ps(2.5f), p1)), _mm256_mul_ps(_mm256_set1_ps(2.0f), p2)),
      _mm256_mul_ps(half, p3));
  const __m256 c3 = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(p1, p2)),
                                  _mm256_mul_ps(half, _mm256_sub_ps(p3, p0)));
  return _mm256_add_ps(p1, _mm256_mul_ps(t, _mm256_add_ps(c1, _mm256_mul_ps(t, _mm256_add_ps(c2, _mm256_mul_ps(t, c3))))));
}
#endif

// count reads at the level-0 positions pos + i * step (i = 0..count-1) on level
// b of an array of n frames, all inside the run bounds above, so no index is
// clamped or mirrored. Each position is computed from pos directly, so the
// frames carry no chain of dependent adds. A mono read (r null) copies its
// frames into outR unless outR is null.
//
// Eight frames whose neighbours all lie within sixteen frames (a forward step
// below about 1.7 frames, as the mip levels keep it) take their four
// neighbours from two loads by permutes, not from 32 loads one by one; the
// arithmetic is the same, lane for lane.
inline void hermiteRunSide(const float* __restrict s, int n, double pos, double step, double inv, int count,
                           float* __restrict out) {
  auto one = [&](int i) {
    const double x = (pos + step * i) * inv;
    const int h = static_cast<int>(x);
    const float t = static_cast<float>(x - h);
    out[i] = cubic(s[h - 1], s[h], s[h + 1], s[h + 2], t);
  };
  int i = 0;
#ifdef __AVX2__
  const __m256d vpos = _mm256_set1_pd(pos), vstep = _mm256_set1_pd(step), vinv = _mm256_set1_pd(inv);
  const __m256d lo4 = _mm256_set_pd(3.0, 2.0, 1.0, 0.0), hi4 = _mm256_set_pd(7.0, 6.0, 5.0, 4.0);
  for (; i + 8 <= count; i += 8) {
    const __m256d at = _mm256_set1_pd(static_cast<double>(i));
    const __m256d xa = _mm256_mul_pd(_mm256_add_pd(vpos, _mm256_mul_pd(vstep, _mm256_add_pd(at, lo4))), vinv);
    const __m256d xb = _mm256_mul_pd(_mm256_add_pd(vpos, _mm256_mul_pd(vstep, _mm256_add_pd(at, hi4))), vinv);
    const __m128i ha = _mm256_cvttpd_epi32(xa), hb = _mm256_cvttpd_epi32(xb);
    const int h0 = _mm_cvtsi128_si32(ha), h7 = _mm_extract_epi32(hb, 3);
    // The window s[h0 - 1 .. h0 + 14] must hold every neighbour and lie in the array.
    if (h7 < h0 || h7 - h0 > 12 || h0 + 15 > n) {
      for (int k = i; k < i + 8; ++k) one(k);
      continue;
    }
    _mm256_storeu_ps(out + i, hermite8(s, xa, xb, ha, hb, h0));
  }
#endif
  for (; i < count; ++i) one(i);
}

inline void readHermiteRun(const float* __restrict l, const float* __restrict r, int n, int b, double pos, double step,
                           int count, float* __restrict outL, float* __restrict outR) {
  const double inv = kMipInv[static_cast<std::size_t>(b & 15)];
  hermiteRunSide(l, n, pos, step, inv, count, outL);
  if (!r) {
    if (outR)
      for (int i = 0; i < count; ++i) outR[i] = outL[i];
    return;
  }
  hermiteRunSide(r, n, pos, step, inv, count, outR);
}

// count reads at the given level-0 positions, each the frame readHermite
// gives there. Eight positions that map from frame 1 on, going forward
// within the window of hermite8, take it; the others read one by one.
inline void readHermiteAt(const float* __restrict l, int n, const float* __restrict r, int b, const double* pos,
                          int count, float* __restrict outL, float* __restrict outR) {
  int i = 0;
#ifdef __AVX2__
  if (l && n > 3) {
    const __m256d vinv = _mm256_set1_pd(kMipInv[static_cast<std::size_t>(b & 15)]);
    const __m256d lo = _mm256_set1_pd(1.0);
    for (; i + 8 <= count; i += 8) {
      const __m256d xa = _mm256_mul_pd(_mm256_loadu_pd(pos + i), vinv);
      const __m256d xb = _mm256_mul_pd(_mm256_loadu_pd(pos + i + 4), vinv);
      // From frame 1 on (a NaN fails the test) and with the window inside the
      // array, no clamp or edge rule of a single read applies.
      const __m256d in = _mm256_and_pd(_mm256_cmp_pd(xa, lo, _CMP_GE_OQ), _mm256_cmp_pd(xb, lo, _CMP_GE_OQ));
      const __m128i ha = _mm256_cvttpd_epi32(xa), hb = _mm256_cvttpd_epi32(xb);
      const int h0 = _mm_cvtsi128_si32(ha), h7 = _mm_extract_epi32(hb, 3);
      if (_mm256_movemask_pd(in) != 0xF || h7 < h0 || h7 - h0 > 12 || h0 + 15 > n) {
        for (int k = i; k < i + 8; ++k) readHermite(l, n, r, b, pos[k], outL[k], outR[k]);
        continue;
      }
      const __m256 y = hermite8(l, xa, xb, ha, hb, h0);
      _mm256_storeu_ps(outL + i, y);
      _mm256_storeu_ps(outR + i, r ? hermite8(r, xa, xb, ha, hb, h0) : y);
    }
  }
#endif
  for (; i < count; ++i) readHermite(l, n, r, b, pos[i], outL[i], outR[i]);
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

// count band-limited reads at pos + i * step, inside the run bounds of kBandLo.
inline void readSincBandRun(const float* __restrict l, const float* __restrict r, int b, double pos, double step,
                            int count, float* __restrict outL, float* __restrict outR) {
  const double inv = kMipInv[static_cast<std::size_t>(b & 15)];
  const float scale = bandScale(step, b);
  for (int i = 0; i < count; ++i) {
    const double x = (pos + step * i) * inv;
    const int h = static_cast<int>(x);
    bandRead(l, r, 0, h, static_cast<float>(x - h), scale, false, outL[i], outR[i]);
  }
}

} // namespace vxnode::sampread

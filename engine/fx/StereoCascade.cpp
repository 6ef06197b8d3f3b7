#include "engine/fx/StereoCascade.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

namespace vxnode {
namespace {

// Sections and samples the fast pass holds on the stack at once.
constexpr int kGroup = 32;
constexpr int kMaxBlock = 256;

void exactPass(Biquad* const* left, Biquad* const* right, int count, float* l, float* r, int n) {
  for (int k = 0; k < count; ++k) Biquad::processPair(*left[k], l, *right[k], r, n);
}

// Left and right as the two low lanes. A section whose output goes NaN
// clears itself one sample at a time; a NaN anywhere in the group reaches
// its last output, and then the group is run again the exact way from where
// it started. Otherwise no section ever took that branch, and the result is
// the same.
bool fastPass(Biquad* const* left, Biquad* const* right, int count, float* l, float* r, int n) {
  struct Lanes {
    __m128 b0, b1, b2, a1, a2, s1, s2;
  };
  std::array<Lanes, kGroup> sec;
  for (int k = 0; k < count; ++k) {
    const Biquad &a = *left[k], &b = *right[k];
    sec[static_cast<std::size_t>(k)] = {_mm_setr_ps(a.b0, b.b0, 0.0f, 0.0f), _mm_setr_ps(a.b1, b.b1, 0.0f, 0.0f),
                                        _mm_setr_ps(a.b2, b.b2, 0.0f, 0.0f), _mm_setr_ps(a.a1, b.a1, 0.0f, 0.0f),
                                        _mm_setr_ps(a.a2, b.a2, 0.0f, 0.0f), _mm_setr_ps(a.s1, b.s1, 0.0f, 0.0f),
                                        _mm_setr_ps(a.s2, b.s2, 0.0f, 0.0f)};
  }
  __m128 nan = _mm_setzero_ps();
  for (int i = 0; i < n; ++i) {
    __m128 x = _mm_setr_ps(l[i], r[i], 0.0f, 0.0f);
    for (int k = 0; k < count; ++k) {
      Lanes& s = sec[static_cast<std::size_t>(k)];
      const __m128 y = _mm_add_ps(_mm_mul_ps(s.b0, x), s.s1);
      s.s1 = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(s.b1, x), _mm_mul_ps(s.a1, y)), s.s2);
      s.s2 = _mm_sub_ps(_mm_mul_ps(s.b2, x), _mm_mul_ps(s.a2, y));
      x = y;
    }
    nan = _mm_or_ps(nan, _mm_cmpunord_ps(x, x));
    l[i] = _mm_cvtss_f32(x);
    r[i] = _mm_cvtss_f32(_mm_shuffle_ps(x, x, 1));
  }
  if (_mm_movemask_ps(nan) != 0) return false;
  for (int k = 0; k < count; ++k) {
    alignas(16) float s1[4], s2[4];
    _mm_store_ps(s1, sec[static_cast<std::size_t>(k)].s1);
    _mm_store_ps(s2, sec[static_cast<std::size_t>(k)].s2);
    left[k]->s1 = s1[0];
    left[k]->s2 = s2[0];
    right[k]->s1 = s1[1];
    right[k]->s2 = s2[1];
    left[k]->sanitize();
    right[k]->sanitize();
  }
  return true;
}

} // namespace

void runStereoCascade(Biquad* const* left, Biquad* const* right, int count, float* l, float* r, int n) {
  if (count <= 0 || n <= 0) return;
  if (n > kMaxBlock) {
    exactPass(left, right, count, l, r, n);
    return;
  }
  std::array<float, kMaxBlock> keepL, keepR;
  for (int k = 0; k < count; k += kGroup) {
    const int m = std::min(kGroup, count - k);
    std::copy(l, l + n, keepL.begin());
    std::copy(r, r + n, keepR.begin());
    if (!fastPass(left + k, right + k, m, l, r, n)) {
      std::copy(keepL.begin(), keepL.begin() + n, l);
      std::copy(keepR.begin(), keepR.begin() + n, r);
      exactPass(left + k, right + k, m, l, r, n);
    }
  }
}

} // namespace vxnode

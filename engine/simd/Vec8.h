#pragma once
// The eight-lane vector types of the voice code: eight floats (F8) or eight
// 32-bit integers (I8) in one AVX2 register, 32-byte aligned, one voice per
// lane. Every operation gives, lane by lane, exactly the result of the scalar
// expression named beside it, so a vector path and the per-sample path agree
// bit for bit:
// - +, -, *, / are single IEEE operations, separately rounded. Fused
//   multiply-add happens only through fma(), which equals std::fma per lane.
// - min(a, b) is std::min(a, b) and max(a, b) is std::max(a, b), argument
//   order included: when either lane is NaN the FIRST argument is returned,
//   and min(-0, +0) returns the first argument too.
// - Comparisons are the C++ operators: <, <=, >, >=, == are false when a lane
//   is NaN, != is true (a NaN counts as different). They return an M8 mask.
// - floor, ceil, trunc round to integral floats like std::floor, std::ceil,
//   std::trunc; toIntTrunc converts like static_cast<int32_t>. As in C++, a
//   NaN lane or one outside the int32 range has no defined result: clamp first.
// - Gathers read base[idx[l]] per lane; masked gathers leave other lanes at
//   the fallback value and never touch memory for them.
// Loads and stores: load/store need 32-byte aligned pointers; loadu/storeu
// take any pointer.
#include <immintrin.h>

#include <cstdint>
#include <limits>

namespace vxsimd {

struct M8;
struct I8;

struct alignas(32) F8 {
  __m256 v;

  F8() : v(_mm256_setzero_ps()) {}
  F8(__m256 x) : v(x) {}
  explicit F8(float x) : v(_mm256_set1_ps(x)) {}

  static F8 zero() { return F8(_mm256_setzero_ps()); }
  static F8 broadcast(float x) { return F8(_mm256_set1_ps(x)); }
  // Lane 0 first.
  static F8 set(float l0, float l1, float l2, float l3, float l4, float l5, float l6, float l7) {
    return F8(_mm256_setr_ps(l0, l1, l2, l3, l4, l5, l6, l7));
  }
  static F8 load(const float* p) { return F8(_mm256_load_ps(p)); }
  static F8 loadu(const float* p) { return F8(_mm256_loadu_ps(p)); }
  void store(float* p) const { _mm256_store_ps(p, v); }
  void storeu(float* p) const { _mm256_storeu_ps(p, v); }

  // Lane access for scalar fallbacks; slow, not for inner loops.
  float operator[](int lane) const {
    alignas(32) float t[8];
    _mm256_store_ps(t, v);
    return t[lane & 7];
  }
  void setLane(int lane, float x) {
    alignas(32) float t[8];
    _mm256_store_ps(t, v);
    t[lane & 7] = x;
    v = _mm256_load_ps(t);
  }

  F8& operator+=(F8 b) { v = _mm256_add_ps(v, b.v); return *this; }
  F8& operator-=(F8 b) { v = _mm256_sub_ps(v, b.v); return *this; }
  F8& operator*=(F8 b) { v = _mm256_mul_ps(v, b.v); return *this; }
  F8& operator/=(F8 b) { v = _mm256_div_ps(v, b.v); return *this; }
};

struct alignas(32) I8 {
  __m256i v;

  I8() : v(_mm256_setzero_si256()) {}
  I8(__m256i x) : v(x) {}
  explicit I8(std::int32_t x) : v(_mm256_set1_epi32(x)) {}

  static I8 zero() { return I8(_mm256_setzero_si256()); }
  static I8 broadcast(std::int32_t x) { return I8(_mm256_set1_epi32(x)); }
  static I8 set(std::int32_t l0, std::int32_t l1, std::int32_t l2, std::int32_t l3,
                std::int32_t l4, std::int32_t l5, std::int32_t l6, std::int32_t l7) {
    return I8(_mm256_setr_epi32(l0, l1, l2, l3, l4, l5, l6, l7));
  }
  // 0, 1, ..., 7.
  static I8 laneIndex() { return set(0, 1, 2, 3, 4, 5, 6, 7); }
  static I8 load(const std::int32_t* p) { return I8(_mm256_load_si256(reinterpret_cast<const __m256i*>(p))); }
  static I8 loadu(const std::int32_t* p) { return I8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))); }
  void store(std::int32_t* p) const { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  void storeu(std::int32_t* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

  std::int32_t operator[](int lane) const {
    alignas(32) std::int32_t t[8];
    store(t);
    return t[lane & 7];
  }
};

// A lane mask: every bit of a lane set (true) or clear (false).
struct alignas(32) M8 {
  __m256 v;

  M8() : v(_mm256_setzero_ps()) {}
  M8(__m256 x) : v(x) {}

  static M8 none() { return M8(_mm256_setzero_ps()); }
  static M8 all() { return M8(_mm256_castsi256_ps(_mm256_set1_epi32(-1))); }
  // Lane l is true when bit l of bits is set.
  static M8 fromBits(unsigned bits) {
    const __m256i sel = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i b = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), sel);
    return M8(_mm256_castsi256_ps(_mm256_cmpeq_epi32(b, sel)));
  }

  // Bit l set when lane l is true.
  unsigned bits() const { return static_cast<unsigned>(_mm256_movemask_ps(v)); }
  bool any() const { return bits() != 0; }
  bool allSet() const { return bits() == 0xFFu; }
  bool noneSet() const { return bits() == 0; }
  bool operator[](int lane) const { return ((bits() >> (lane & 7)) & 1u) != 0; }
};

// ---- float arithmetic ----
inline F8 operator+(F8 a, F8 b) { return F8(_mm256_add_ps(a.v, b.v)); }
inline F8 operator-(F8 a, F8 b) { return F8(_mm256_sub_ps(a.v, b.v)); }
inline F8 operator*(F8 a, F8 b) { return F8(_mm256_mul_ps(a.v, b.v)); }
inline F8 operator/(F8 a, F8 b) { return F8(_mm256_div_ps(a.v, b.v)); }
inline F8 operator-(F8 a) { return F8(_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))); }

// a * b + c with one rounding (std::fma per lane).
inline F8 fma(F8 a, F8 b, F8 c) { return F8(_mm256_fmadd_ps(a.v, b.v, c.v)); }
inline F8 abs(F8 a) { return F8(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)); }
inline F8 sqrt(F8 a) { return F8(_mm256_sqrt_ps(a.v)); }
// std::min(a, b) = (b < a) ? b : a; the instruction computes (x < y) ? x : y.
inline F8 min(F8 a, F8 b) { return F8(_mm256_min_ps(b.v, a.v)); }
// std::max(a, b) = (a < b) ? b : a; the instruction computes (x > y) ? x : y.
inline F8 max(F8 a, F8 b) { return F8(_mm256_max_ps(b.v, a.v)); }
// std::min(std::max(x, lo), hi).
inline F8 clamp(F8 x, F8 lo, F8 hi) { return min(max(x, lo), hi); }

inline F8 floor(F8 a) { return F8(_mm256_round_ps(a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)); }
inline F8 ceil(F8 a) { return F8(_mm256_round_ps(a.v, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC)); }
inline F8 trunc(F8 a) { return F8(_mm256_round_ps(a.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)); }
// x - floor(x), the phase wrap of the oscillators.
inline F8 frac(F8 a) { return a - floor(a); }

// ---- comparisons (C++ operator semantics, NaN aware as documented) ----
inline M8 operator<(F8 a, F8 b) { return M8(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)); }
inline M8 operator<=(F8 a, F8 b) { return M8(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)); }
inline M8 operator>(F8 a, F8 b) { return M8(_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)); }
inline M8 operator>=(F8 a, F8 b) { return M8(_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)); }
inline M8 operator==(F8 a, F8 b) { return M8(_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)); }
inline M8 operator!=(F8 a, F8 b) { return M8(_mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ)); }
// std::isnan / std::isfinite per lane.
inline M8 isNaN(F8 a) { return M8(_mm256_cmp_ps(a.v, a.v, _CMP_UNORD_Q)); }
inline M8 isFinite(F8 a) {
  return M8(_mm256_cmp_ps(abs(a).v, _mm256_set1_ps(std::numeric_limits<float>::max()), _CMP_LE_OQ));
}

// ---- masks ----
inline M8 operator&(M8 a, M8 b) { return M8(_mm256_and_ps(a.v, b.v)); }
inline M8 operator|(M8 a, M8 b) { return M8(_mm256_or_ps(a.v, b.v)); }
inline M8 operator^(M8 a, M8 b) { return M8(_mm256_xor_ps(a.v, b.v)); }
inline M8 operator~(M8 a) { return M8(_mm256_xor_ps(a.v, M8::all().v)); }
// mask ? a : b per lane.
inline F8 select(M8 mask, F8 a, F8 b) { return F8(_mm256_blendv_ps(b.v, a.v, mask.v)); }
inline I8 select(M8 mask, I8 a, I8 b) {
  return I8(_mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(b.v), _mm256_castsi256_ps(a.v), mask.v)));
}
// The value where the mask is set, 0 elsewhere.
inline F8 maskedOrZero(M8 mask, F8 a) { return F8(_mm256_and_ps(mask.v, a.v)); }
// Non-finite lanes become 0 (the renders' rule for bad input).
inline F8 zeroNonFinite(F8 a) { return maskedOrZero(isFinite(a), a); }

// ---- integers ----
inline I8 operator+(I8 a, I8 b) { return I8(_mm256_add_epi32(a.v, b.v)); }
inline I8 operator-(I8 a, I8 b) { return I8(_mm256_sub_epi32(a.v, b.v)); }
// Low 32 bits of the product (wrapping, like unsigned multiplication).
inline I8 operator*(I8 a, I8 b) { return I8(_mm256_mullo_epi32(a.v, b.v)); }
inline I8 operator&(I8 a, I8 b) { return I8(_mm256_and_si256(a.v, b.v)); }
inline I8 operator|(I8 a, I8 b) { return I8(_mm256_or_si256(a.v, b.v)); }
inline I8 operator^(I8 a, I8 b) { return I8(_mm256_xor_si256(a.v, b.v)); }
inline I8 shiftLeft(I8 a, int n) { return I8(_mm256_slli_epi32(a.v, n)); }
// Logical (unsigned) and arithmetic (signed) right shifts.
inline I8 shiftRightLogical(I8 a, int n) { return I8(_mm256_srli_epi32(a.v, n)); }
inline I8 shiftRightArith(I8 a, int n) { return I8(_mm256_srai_epi32(a.v, n)); }
inline I8 min(I8 a, I8 b) { return I8(_mm256_min_epi32(a.v, b.v)); }
inline I8 max(I8 a, I8 b) { return I8(_mm256_max_epi32(a.v, b.v)); }
inline M8 operator==(I8 a, I8 b) { return M8(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a.v, b.v))); }
inline M8 operator>(I8 a, I8 b) { return M8(_mm256_castsi256_ps(_mm256_cmpgt_epi32(a.v, b.v))); }
inline M8 operator<(I8 a, I8 b) { return b > a; }

// ---- conversions ----
inline F8 toFloat(I8 a) { return F8(_mm256_cvtepi32_ps(a.v)); }
inline I8 toIntTrunc(F8 a) { return I8(_mm256_cvttps_epi32(a.v)); }
// Same bits seen as the other type.
inline I8 bitsOf(F8 a) { return I8(_mm256_castps_si256(a.v)); }
inline F8 fromBits(I8 a) { return F8(_mm256_castsi256_ps(a.v)); }

// ---- gathers ----
// base[idx[l]] for every lane.
inline F8 gather(const float* base, I8 idx) { return F8(_mm256_i32gather_ps(base, idx.v, 4)); }
inline I8 gather(const std::int32_t* base, I8 idx) {
  return I8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(base), idx.v, 4));
}
// base[idx[l]] where mask is set; fallback[l] elsewhere (not read from memory).
inline F8 gather(const float* base, I8 idx, M8 mask, F8 fallback) {
  return F8(_mm256_mask_i32gather_ps(fallback.v, base, idx.v, mask.v, 4));
}

// Sum of the eight lanes in the order ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)).
inline float horizontalSum(F8 a) {
  const __m128 lo = _mm256_castps256_ps128(a.v);
  const __m128 hi = _mm256_extractf128_ps(a.v, 1);
  const __m128 pairsLo = _mm_hadd_ps(lo, hi);     // l0+l1, l2+l3, l4+l5, l6+l7
  const __m128 quads = _mm_hadd_ps(pairsLo, pairsLo); // (l0+l1)+(l2+l3), (l4+l5)+(l6+l7)
  return _mm_cvtss_f32(_mm_add_ss(quads, _mm_movehdup_ps(quads)));
}

} // namespace vxsimd

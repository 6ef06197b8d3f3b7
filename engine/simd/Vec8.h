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

// ---- lane-major tables of three ----
// The voice code keeps many values as t[lane][3] (24 values, lane by lane).
// These move one column (all eight lanes of one index) in or out without a
// gather: three loads, two blends and one permute per column.
namespace detail {
template <int B1, int B2>
inline __m256 blend3(__m256 a, __m256 b, __m256 c) {
  return _mm256_blend_ps(_mm256_blend_ps(a, b, B1), c, B2);
}
inline __m256i perm(int c0, int c1, int c2, int c3, int c4, int c5, int c6, int c7) {
  return _mm256_setr_epi32(c0, c1, c2, c3, c4, c5, c6, c7);
}
} // namespace detail

// Lanes of column col (0..2) of t[8][3] given as 24 floats.
inline F8 column3(const float* t, int col) {
  const __m256 v0 = _mm256_loadu_ps(t), v1 = _mm256_loadu_ps(t + 8), v2 = _mm256_loadu_ps(t + 16);
  switch (col) {
  case 0: return F8(_mm256_permutevar8x32_ps(detail::blend3<0x92, 0x24>(v0, v1, v2), detail::perm(0, 3, 6, 1, 4, 7, 2, 5)));
  case 1: return F8(_mm256_permutevar8x32_ps(detail::blend3<0x24, 0x49>(v0, v1, v2), detail::perm(1, 4, 7, 2, 5, 0, 3, 6)));
  default: return F8(_mm256_permutevar8x32_ps(detail::blend3<0x49, 0x92>(v0, v1, v2), detail::perm(2, 5, 0, 3, 6, 1, 4, 7)));
  }
}
inline I8 column3(const std::int32_t* t, int col) {
  return bitsOf(column3(reinterpret_cast<const float*>(t), col));
}

// The three columns back into 24 floats of t[8][3], only in the lanes where
// mask is set; the other lanes keep their values.
inline void storeColumns3(float* t, F8 c0, F8 c1, F8 c2, M8 mask) {
  const __m256 a = _mm256_permutevar8x32_ps(c0.v, detail::perm(0, 3, 6, 1, 4, 7, 2, 5));
  const __m256 b = _mm256_permutevar8x32_ps(c1.v, detail::perm(5, 0, 3, 6, 1, 4, 7, 2));
  const __m256 c = _mm256_permutevar8x32_ps(c2.v, detail::perm(2, 5, 0, 3, 6, 1, 4, 7));
  // The lane mask spread the same way: element l*3+k takes lane l's flag.
  const __m256 m = mask.v;
  const __m256 ma = _mm256_permutevar8x32_ps(m, detail::perm(0, 3, 6, 1, 4, 7, 2, 5));
  const __m256 mb = _mm256_permutevar8x32_ps(m, detail::perm(5, 0, 3, 6, 1, 4, 7, 2));
  const __m256 mc = _mm256_permutevar8x32_ps(m, detail::perm(2, 5, 0, 3, 6, 1, 4, 7));
  const __m256 w0 = detail::blend3<0x92, 0x24>(a, b, c), w1 = detail::blend3<0x24, 0x49>(a, b, c),
               w2 = detail::blend3<0x49, 0x92>(a, b, c);
  const __m256 k0 = detail::blend3<0x92, 0x24>(ma, mb, mc), k1 = detail::blend3<0x24, 0x49>(ma, mb, mc),
               k2 = detail::blend3<0x49, 0x92>(ma, mb, mc);
  _mm256_storeu_ps(t, _mm256_blendv_ps(_mm256_loadu_ps(t), w0, k0));
  _mm256_storeu_ps(t + 8, _mm256_blendv_ps(_mm256_loadu_ps(t + 8), w1, k1));
  _mm256_storeu_ps(t + 16, _mm256_blendv_ps(_mm256_loadu_ps(t + 16), w2, k2));
}

// Bit l*3+k set where element k of lane l of t[8][3] passes the test, for
// the 24 floats, 32-bit integers or bytes of such a table.
template <class Test>
inline std::uint32_t bits3(const float* t, Test test) {
  return test(F8::loadu(t)).bits() | test(F8::loadu(t + 8)).bits() << 8 | test(F8::loadu(t + 16)).bits() << 16;
}
template <class Test>
inline std::uint32_t bits3(const std::int32_t* t, Test test) {
  return test(I8::loadu(t)).bits() | test(I8::loadu(t + 8)).bits() << 8 | test(I8::loadu(t + 16)).bits() << 16;
}
// Bit l set where byte l of eight is not 0 (lane flags kept as bytes).
inline unsigned nonZeroBits8(const std::uint8_t* t) {
  std::uint64_t b;
  __builtin_memcpy(&b, t, sizeof b);
  const __m128i z = _mm_cmpeq_epi8(_mm_cvtsi64_si128(static_cast<long long>(b)), _mm_setzero_si128());
  return ~static_cast<unsigned>(_mm_movemask_epi8(z)) & 0xFFu;
}
// Bit l*3+k set where the byte is not 0.
inline std::uint32_t nonZeroBits3(const std::uint8_t* t) {
  std::uint64_t w[3];
  __builtin_memcpy(w, t, sizeof w);
  const __m256i v = _mm256_setr_epi64x(static_cast<long long>(w[0]), static_cast<long long>(w[1]),
                                       static_cast<long long>(w[2]), 0);
  const unsigned zero = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
  return ~zero & 0xFFFFFFu;
}
// The 24-bit pattern of t[8][3] with columns cols (bits 0..2) in the lanes laneBits.
inline std::uint32_t spread3(unsigned laneBits, unsigned cols) {
  std::uint32_t b = 0;
  for (int l = 0; l < 8; ++l)
    if (laneBits & (1u << l)) b |= (cols & 7u) << (3 * l);
  return b;
}

// Transposes an 8x8 block in place: row r, element c becomes row c, element r.
inline void transpose8(F8* rows) {
  const __m256 t0 = _mm256_unpacklo_ps(rows[0].v, rows[1].v), t1 = _mm256_unpackhi_ps(rows[0].v, rows[1].v);
  const __m256 t2 = _mm256_unpacklo_ps(rows[2].v, rows[3].v), t3 = _mm256_unpackhi_ps(rows[2].v, rows[3].v);
  const __m256 t4 = _mm256_unpacklo_ps(rows[4].v, rows[5].v), t5 = _mm256_unpackhi_ps(rows[4].v, rows[5].v);
  const __m256 t6 = _mm256_unpacklo_ps(rows[6].v, rows[7].v), t7 = _mm256_unpackhi_ps(rows[6].v, rows[7].v);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  rows[0] = F8(_mm256_permute2f128_ps(u0, u4, 0x20));
  rows[1] = F8(_mm256_permute2f128_ps(u1, u5, 0x20));
  rows[2] = F8(_mm256_permute2f128_ps(u2, u6, 0x20));
  rows[3] = F8(_mm256_permute2f128_ps(u3, u7, 0x20));
  rows[4] = F8(_mm256_permute2f128_ps(u0, u4, 0x31));
  rows[5] = F8(_mm256_permute2f128_ps(u1, u5, 0x31));
  rows[6] = F8(_mm256_permute2f128_ps(u2, u6, 0x31));
  rows[7] = F8(_mm256_permute2f128_ps(u3, u7, 0x31));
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

/*
 * Checks eight-lane float, integer and mask operations against plain scalar code, lane by lane.
 * The float operations and the comparisons share two constant arrays of awkward values:
 * expectLanewise loads both, runs a vector and a scalar callable on them and compares the bits,
 * while the comparison test loads them itself. The other tests build small inputs of their own,
 * whose values make a wrong lane, rounding or order show up. Nothing mutable is shared, so the
 * tests can run in any order.
 */
#include "engine/simd/Vec8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using vxsimd::F8;
using vxsimd::I8;
using vxsimd::M8;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenorm = std::numeric_limits<float>::denorm_min();

// Awkward values: NaN, signed zeros, infinities, a denormal, halves.
const float kA[8] = {kNaN, -0.0f, 0.0f, kInf, -2.5f, kDenorm, 1.5f, -kInf};
// Pairs with kA by lane: NaN sits on the left in lane 0 and on the right in lane 3, and lanes 1
// and 2 hold opposite zeros in both orders. Reordering either array loses these cases.
const float kB[8] = {1.0f, 0.0f, -0.0f, kNaN, 2.5f, -kDenorm, -1.5f, 3.0f};

// Needed because -0.0f == 0.0f is true, so plain equality would miss a lost sign of zero.
bool sameBits(float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); }

template <class VecOp, class ScalarOp>
void expectLanewise(VecOp vec, ScalarOp scalar, const char* what) {
  const F8 r = vec(F8::loadu(kA), F8::loadu(kB));
  for (int l = 0; l < 8; ++l) {
    const float want = scalar(kA[l], kB[l]);
    // Two NaNs count as equal whatever their sign and payload, as vector and scalar code may
    // produce different ones.
    EXPECT_TRUE(sameBits(r[l], want) || (std::isnan(r[l]) && std::isnan(want)))
        << what << " lane " << l << ": got " << r[l] << " want " << want;
  }
}

TEST(Vec8, FloatOpsEqualTheScalarExpressionsBitForBit) {
  // std::min returns its first argument unless the second is less, so operand order matters: lane
  // 0 (NaN, 1) gives NaN, and lane 3 (infinity, NaN) gives infinity.
  expectLanewise([](F8 a, F8 b) { return vxsimd::min(a, b); }, [](float a, float b) { return std::min(a, b); }, "min");
  expectLanewise([](F8 a, F8 b) { return vxsimd::max(a, b); }, [](float a, float b) { return std::max(a, b); }, "max");
  // With the operands swapped, lane 0 gives 1 and lane 3 gives NaN.
  expectLanewise([](F8 a, F8 b) { return vxsimd::min(b, a); }, [](float a, float b) { return std::min(b, a); }, "min swapped");
  // The lower bound is applied before the upper one. Lane 3 shows it handles a NaN bound:
  // max(infinity, NaN) stays infinity, then min with 2 gives 2.
  expectLanewise([](F8 a, F8 b) { return vxsimd::clamp(a, b, F8(2.0f)); },
                 [](float a, float b) { return std::min(std::max(a, b), 2.0f); }, "clamp");
  expectLanewise([](F8 a, F8 b) { return a + b; }, [](float a, float b) { return a + b; }, "add");
  expectLanewise([](F8 a, F8 b) { return a * b - b; }, [](float a, float b) { return a * b - b; }, "mul sub");
  expectLanewise([](F8 a, F8 b) { return a / b; }, [](float a, float b) { return a / b; }, "div");
  expectLanewise([](F8 a, F8 b) { return vxsimd::fma(a, b, F8(0.1f)); },
                 [](float a, float b) { return std::fma(a, b, 0.1f); }, "fma");
  expectLanewise([](F8 a, F8) { return vxsimd::floor(a); }, [](float a, float) { return std::floor(a); }, "floor");
  expectLanewise([](F8 a, F8) { return vxsimd::trunc(a); }, [](float a, float) { return std::trunc(a); }, "trunc");
  expectLanewise([](F8 a, F8) { return vxsimd::ceil(a); }, [](float a, float) { return std::ceil(a); }, "ceil");
  // Infinity minus its own floor is NaN, so lanes 3 and 7 pass through the NaN branch; -2.5 gives
  // -2.5 + 3 = 0.5.
  expectLanewise([](F8 a, F8) { return vxsimd::frac(a); }, [](float a, float) { return a - std::floor(a); }, "frac");
  expectLanewise([](F8 a, F8) { return vxsimd::abs(a); }, [](float a, float) { return std::fabs(a); }, "abs");
  // Negation has to flip the sign bit: computing 0 - a would turn 0.0 into 0.0 instead of -0.0.
  expectLanewise([](F8 a, F8) { return -a; }, [](float a, float) { return -a; }, "neg");
  expectLanewise([](F8 a, F8) { return vxsimd::zeroNonFinite(a); },
                 [](float a, float) { return std::isfinite(a) ? a : 0.0f; }, "zeroNonFinite");
}

TEST(Vec8, FusedAndSeparateRoundingDiffer) {
  // A case where one rounding and two roundings give different floats, so a
  // path that silently fused (or failed to) would be caught.
  const float a = 1.0f + std::ldexp(1.0f, -12), c = -(1.0f + std::ldexp(1.0f, -11));
  // The exact square is 1 + 2^-11 + 2^-24. Fused, the sum with c leaves 2^-24; rounded first, the
  // square ties to the even 1 + 2^-11 and the sum is 0.
  const F8 fused = vxsimd::fma(F8(a), F8(a), F8(c));
  const F8 separate = F8(a) * F8(a) + F8(c);
  EXPECT_EQ(fused[0], std::fma(a, a, c));
  EXPECT_EQ(separate[0], a * a + c);
  EXPECT_NE(fused[0], separate[0]);
}

TEST(Vec8, ComparisonsFollowTheOperators) {
  const F8 a = F8::loadu(kA), b = F8::loadu(kB);
  const struct {
    M8 mask;
    bool (*op)(float, float);
    const char* name;
  } cases[] = {
      {a < b, [](float x, float y) { return x < y; }, "<"},
      {a <= b, [](float x, float y) { return x <= y; }, "<="},
      {a > b, [](float x, float y) { return x > y; }, ">"},
      {a >= b, [](float x, float y) { return x >= y; }, ">="},
      {a == b, [](float x, float y) { return x == y; }, "=="},
      {a != b, [](float x, float y) { return x != y; }, "!="},
  };
  // In the NaN lanes 0 and 3 only != holds; in lanes 1 and 2 the opposite zeros compare equal.
  for (const auto& c : cases)
    for (int l = 0; l < 8; ++l) EXPECT_EQ(c.mask[l], c.op(kA[l], kB[l])) << c.name << " lane " << l;
  const M8 nan = vxsimd::isNaN(a), fin = vxsimd::isFinite(a);
  for (int l = 0; l < 8; ++l) {
    EXPECT_EQ(nan[l], std::isnan(kA[l])) << l;
    EXPECT_EQ(fin[l], std::isfinite(kA[l])) << l;
  }
}

TEST(Vec8, MasksSelectAndConvert) {
  // 0xA5 sets lanes 0, 2, 5 and 7, bit l standing for lane l.
  const M8 m = M8::fromBits(0xA5u);
  EXPECT_EQ(m.bits(), 0xA5u);
  EXPECT_TRUE(m.any());
  EXPECT_FALSE(m.allSet());
  EXPECT_FALSE(m.noneSet());
  EXPECT_TRUE(M8::none().noneSet());
  EXPECT_FALSE(M8::none().any());
  EXPECT_TRUE(M8::all().allSet());
  // The complement stays within eight bits, with nothing set above lane 7.
  EXPECT_EQ((~m).bits(), 0x5Au);
  const F8 s = vxsimd::select(m, F8(1.0f), F8(2.0f));
  for (int l = 0; l < 8; ++l) EXPECT_EQ(s[l], ((0xA5u >> l) & 1u) ? 1.0f : 2.0f);

  const F8 x = F8::set(-1.5f, -0.5f, 0.5f, 1.5f, 2.99f, -2.99f, 16777216.0f, -0.0f);
  const I8 t = vxsimd::toIntTrunc(x);
  // Conversion drops the fraction towards zero, so -2.99 becomes -2, where a floor would give -3.
  // 16777216 is 2^24, beyond which floats skip whole numbers.
  const int want[8] = {-1, 0, 0, 1, 2, -2, 16777216, 0};
  for (int l = 0; l < 8; ++l) EXPECT_EQ(t[l], want[l]) << l;
  EXPECT_EQ(vxsimd::toFloat(I8::laneIndex())[7], 7.0f);
}

TEST(Vec8, GathersReadPerLaneAndMaskedLanesKeepTheFallback) {
  alignas(32) float table[16];
  for (int i = 0; i < 16; ++i) table[i] = static_cast<float>(i) * 10.0f;
  // The indices touch both ends of the table, run out of order and repeat 3, so lanes must be read
  // independently.
  const I8 idx = I8::set(15, 0, 3, 3, 7, 1, 12, 8);
  const F8 g = vxsimd::gather(table, idx);
  for (int l = 0; l < 8; ++l) EXPECT_EQ(g[l], table[idx[l]]);
  alignas(32) std::int32_t ints[16];
  for (int i = 0; i < 16; ++i) ints[i] = 1000 + i;
  const I8 gi = vxsimd::gather(ints, idx);
  for (int l = 0; l < 8; ++l) EXPECT_EQ(gi[l], ints[idx[l]]);
  // Masked lanes carry an index far outside the table: it must not be read.
  const I8 wild = vxsimd::select(M8::fromBits(0x0Fu), idx, I8(1 << 28));
  // An index of 1 << 28 lies 1 GiB past the table at four bytes an element, so reading every lane
  // and blending afterwards would probably crash.
  const F8 gm = vxsimd::gather(table, wild, M8::fromBits(0x0Fu), F8(-1.0f));
  for (int l = 0; l < 8; ++l) EXPECT_EQ(gm[l], l < 4 ? table[idx[l]] : -1.0f);
}

TEST(Vec8, IntegerShiftsAreXorshiftCompatible) {
  // One xorshift32 step on eight states equals the scalar step.
  std::uint32_t states[8] = {1u, 0xA5A5BEEFu, 0x9E3779B9u, 0xFFFFFFFFu, 0x80000000u, 12345u, 7u, 0x1234567u};
  I8 v = I8::loadu(reinterpret_cast<const std::int32_t*>(states));
  v = v ^ vxsimd::shiftLeft(v, 13);
  // The lanes are signed, so this shift must fill with zeros: 0x80000000 shifted by 17 has to give
  // 0x4000, where an arithmetic shift would smear the sign.
  v = v ^ vxsimd::shiftRightLogical(v, 17);
  v = v ^ vxsimd::shiftLeft(v, 5);
  for (int l = 0; l < 8; ++l) {
    std::uint32_t x = states[l];
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ(static_cast<std::uint32_t>(v[l]), x) << l;
  }
}

TEST(Vec8, HorizontalSumUsesThePairwiseOrder) {
  const float v[8] = {1e8f, 1.0f, -1e8f, 1.0f, 0.5f, 0.25f, 3.0f, -3.0f};
  // The order shows in the result: 1e8f + 1 rounds back to 1e8f, so both ones vanish and the
  // pairwise sum is 0.75, while adding left to right gives 1.75.
  const float want = ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
  EXPECT_EQ(vxsimd::horizontalSum(F8::loadu(v)), want);
}

// Tables of [8][3]: every column read, written under a lane mask, and tested
// element by element, against plain indexing.
TEST(Vec8, LaneMajorColumnsOfThreeMatchIndexing) {
  float t[8][3];
  std::int32_t ti[8][3];
  std::uint8_t tb[8][3] = {};
  for (int l = 0; l < 8; ++l)
    for (int k = 0; k < 3; ++k) {
      t[l][k] = static_cast<float>(10 * l + k);
      ti[l][k] = 100 * l + k;
    }
  for (int k = 0; k < 3; ++k) {
    // Column k of lane l sits at flat index 3 * l + k.
    const F8 c = vxsimd::column3(&t[0][0], k);
    const I8 ci = vxsimd::column3(&ti[0][0], k);
    for (int l = 0; l < 8; ++l) {
      EXPECT_EQ(c[l], t[l][k]) << l << "," << k;
      EXPECT_EQ(ci[l], ti[l][k]) << l << "," << k;
    }
  }
  float w[8][3];
  // -1 occurs nowhere in t, so an element written in a masked-off lane can't pass unnoticed.
  std::fill(&w[0][0], &w[0][0] + 24, -1.0f);
  const unsigned lanes = 0b10110101u;
  vxsimd::storeColumns3(&w[0][0], vxsimd::column3(&t[0][0], 0), vxsimd::column3(&t[0][0], 1),
                        vxsimd::column3(&t[0][0], 2), M8::fromBits(lanes));
  for (int l = 0; l < 8; ++l)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w[l][k], (lanes >> l) & 1u ? t[l][k] : -1.0f) << l << "," << k;

  // A 1 has its top bit clear and 255 has it set, so testing just the top bit of each byte would
  // miss this one.
  tb[2][1] = 1;
  tb[7][2] = 255;
  t[4][0] = kNaN;
  ti[5][2] = -3;
  // Bit 3 * l + k stands for element [l][k]: [2][1] is bit 7 and [7][2] is bit 23.
  EXPECT_EQ(vxsimd::nonZeroBits3(&tb[0][0]), (1u << 7) | (1u << 23));
  // Starting at row 2, the eight bytes cover flat indices 6 to 13, so [2][1] becomes bit 1 and
  // [7][2] is out of reach.
  EXPECT_EQ(vxsimd::nonZeroBits8(&tb[2][0]), 0b10u);
  EXPECT_EQ(vxsimd::bits3(&t[0][0], [](F8 x) { return x != x; }), 1u << 12);
  EXPECT_EQ(vxsimd::bits3(&ti[0][0], [](I8 x) { return x < I8(0); }), 1u << 17);
  // Lanes 0 and 2 are set in the first argument, and each receives the three-bit pattern at 3 *
  // lane, hence shifts of 0 and 6.
  EXPECT_EQ(vxsimd::spread3(0b101u, 0b110u), (0b110u) | (0b110u << 6));
}

TEST(Vec8, Transpose8SwapsRowsAndElements) {
  F8 rows[8];
  for (int r = 0; r < 8; ++r)
    rows[r] = F8::set(static_cast<float>(10 * r), static_cast<float>(10 * r + 1), static_cast<float>(10 * r + 2),
                      static_cast<float>(10 * r + 3), static_cast<float>(10 * r + 4), static_cast<float>(10 * r + 5),
                      static_cast<float>(10 * r + 6), static_cast<float>(10 * r + 7));
  // Works in place: element [2][5] starts as 25 and must end as 52.
  vxsimd::transpose8(rows);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(rows[r][c], static_cast<float>(10 * c + r)) << r << "," << c;
}

} // namespace

// The small numeric helpers: fastPow2 against exp2, its clamp and special
// values, and the eight-lane form lane for lane against the scalar one.
#include "engine/simd/VXMath8.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(VXMath, FastPow2FollowsExp2WithinATenthOfAPercent) {
  // The ratio to the exact power is checked, so the tolerance is relative at both ends of the
  // range. Steps of 0.37 leave the whole numbers after -10, so the fractional part gets tested.
  for (float x = -10.0f; x <= 10.0f; x += 0.37f) {
    const double want = std::exp2(static_cast<double>(x));
    EXPECT_NEAR(vxmath::fastPow2(x) / want, 1.0, 1e-3) << x;
  }
  const struct {
    float x, want;
  } exact[] = {{0.0f, 1.0f}, {kNaN, 1.0f}, {1.0f, 2.0f}, {-1.0f, 0.5f}, {3.0f, 8.0f},
               {10.0f, 1024.0f}, {12.0f, 1024.0f}, {-12.0f, 1.0f / 1024.0f}};
  // Exact equality holds here: whole exponents give exact powers, 12 is clamped to 10 and gives
  // 1024, and NaN gives 1.
  for (const auto& e : exact) EXPECT_EQ(vxmath::fastPow2(e.x), e.want) << e.x;
}

TEST(VXMath, EightLaneFastPow2EqualsTheScalarBitForBit) {
  const float xs[3][8] = {{0.0f, kNaN, -0.0f, 1.0f, -1.0f, 0.5f, -0.25f, 12.0f},
                          {-12.0f, 9.99f, -9.99f, 3.3f, -3.3f, 1e-7f, -1e-7f, 7.5f},
                          {2.0f, -2.0f, 0.75f, -0.75f, 4.125f, -6.5f, 10.0f, -10.0f}};
  for (const auto& row : xs) {
    const vxsimd::F8 r = vxmath::fastPow2(vxsimd::F8::loadu(row));
    for (int l = 0; l < 8; ++l)
      EXPECT_EQ(std::bit_cast<std::uint32_t>(r[l]), std::bit_cast<std::uint32_t>(vxmath::fastPow2(row[l])))
          << row[l];
  }
}

TEST(VXMath, FracAndXorshiftMatchTheirDefinitions) {
  EXPECT_EQ(vxmath::frac(2.25f), 0.25f);
  // frac subtracts the floor, so a negative input still lands in [0, 1): -0.25 - (-1) = 0.75.
  EXPECT_EQ(vxmath::frac(-0.25f), 0.75f);
  EXPECT_EQ(vxmath::frac(-1.75), 0.25);
  EXPECT_EQ(vxmath::smoothstep(0.5f), 0.5f);
  EXPECT_EQ(vxmath::smoothstep(1.0f), 1.0f);
  // From 1: the shift by 13 gives 0x2001, the shift by 17 adds nothing, the shift by 5 gives
  // 0x42021 = 270369.
  EXPECT_EQ(vxmath::xorshift32(1u), 270369u);
}

} // namespace

#include "framework/dsp/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>

// The shared numbers against what they stand for, and each float form as the
// float nearest to its double.
TEST(MathConstants, EachNumberIsWhatItsNameSays) {
  EXPECT_DOUBLE_EQ(vxmath::kDegToRad * 180.0, std::acos(-1.0));
  EXPECT_DOUBLE_EQ(vxmath::kTwoPi, 2.0 * std::acos(-1.0));
  EXPECT_DOUBLE_EQ(2.0 * vxmath::kHalfPi, std::acos(-1.0));
  EXPECT_NEAR(std::exp(vxmath::kLn1000), 1000.0, 1e-9);
  EXPECT_DOUBLE_EQ(vxmath::kMsToSeconds * 1000.0, 1.0);
  EXPECT_EQ(vxmath::single::kDegToRad, static_cast<float>(vxmath::kDegToRad));
  EXPECT_EQ(vxmath::single::kTwoPi, static_cast<float>(vxmath::kTwoPi));
  EXPECT_EQ(vxmath::single::kHalfPi, static_cast<float>(vxmath::kHalfPi));
  EXPECT_EQ(vxmath::single::kLn1000, static_cast<float>(vxmath::kLn1000));
}

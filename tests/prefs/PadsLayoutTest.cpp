// The pad grid's layout text.
#include <gtest/gtest.h>

#include "prefs/PadsLayout.h"

namespace {

TEST(PadsLayout, TheTextSetsTheLayoutAndNeverFails) {
  const vxpads::Spec a = vxpads::parse("1,32,60");
  EXPECT_TRUE(a.showPads);
  EXPECT_EQ(a.padCount, 32);
  EXPECT_EQ(a.keys[0], 60);
  // The text gives one key; the second does not follow it and comes out as 37.
  EXPECT_EQ(a.keys[1], 37);
  // 24 is no accepted count and becomes 16.
  EXPECT_EQ(vxpads::parse("0,24").padCount, 16);
  // Keys are clamped to 0..127: 300 gives 127 and -5 gives 0.
  EXPECT_EQ(vxpads::parse("0,16,300,-5").keys[0], 127);
  EXPECT_EQ(vxpads::parse("0,16,300,-5").keys[1], 0);
  EXPECT_EQ(vxpads::parse(""), vxpads::Spec{});
  EXPECT_EQ(vxpads::parse("x,,junk").padCount, 16);
  vxpads::Spec s;
  s.keys[5] = 90;
  s.velByHeight = false;
  EXPECT_EQ(vxpads::parse(vxpads::format(s)), s);
}

} // namespace

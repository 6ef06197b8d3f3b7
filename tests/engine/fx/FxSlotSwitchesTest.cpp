// The slot switch queries: "FX All On", the slot's own switch and its master switch.
#include <gtest/gtest.h>

#include <map>

#include "engine/fx/FxSlotSwitches.h"

namespace {

using vxnode::vxFxSlotMasterNow;
using vxnode::vxFxSlotOnNow;

struct Params {
  std::map<int, double> v;
  double operator()(int i) const {
    const auto it = v.find(i);
    return it == v.end() ? 0.0 : it->second;
  }
};

TEST(FxSlotSwitches, SlotsWithoutSwitchesAreOnAndNeverSent) {
  Params p; // everything off
  for (int s : {6, 13, 14, 19, -1}) {
    EXPECT_TRUE(vxFxSlotOnNow(s, p)) << s;
    EXPECT_FALSE(vxFxSlotMasterNow(s, p)) << s;
  }
}

TEST(FxSlotSwitches, AllOnGatesEverySwitchableSlot) {
  Params p;
  p.v = {{1355, 1.0}, {1410, 1.0}, {1411, 0.5}, {1340, 0.49}, {1356, 1.0}};
  EXPECT_TRUE(vxFxSlotOnNow(9, p));      // tremolo on
  EXPECT_TRUE(vxFxSlotMasterNow(9, p));  // and sent (0.5 counts as on)
  EXPECT_FALSE(vxFxSlotOnNow(0, p));     // EQ switch just below 0.5
  EXPECT_FALSE(vxFxSlotMasterNow(0, p)); // so not sent either
  p.v[1355] = 0.0;
  EXPECT_FALSE(vxFxSlotOnNow(9, p));
  EXPECT_FALSE(vxFxSlotMasterNow(9, p));
}

} // namespace

#include <gtest/gtest.h>

#include "presets/PresetFade.h"

TEST(PresetFadeWait, LimitFollowsTheCallbackSize) {
  struct Case {
    double rate;
    int block;
    double intervalUs;
    int limitMs;
  };
  for (const Case& c : {Case{44100, 1024, 23220, 71}, Case{48000, 64, 1333, 40}, Case{96000, 4096, 42667, 117},
                        Case{0, 0, 0, 40}, Case{8000, 8192, 1e6, 400}})
    EXPECT_EQ(vxpresets::fadeWaitLimitMs(c.rate, c.block, c.intervalUs), c.limitMs) << c.rate << "/" << c.block;
  // Audio counts as stopped after two callbacks, or two blocks but at least 3 ms.
  EXPECT_EQ(vxpresets::audioStaleMs(48000, 64, 1333), 3);
  EXPECT_EQ(vxpresets::audioStaleMs(44100, 1024, 23220), 47);
}

/*
 * Checks how TestParams addresses, saves, loads and resets its live patterns and bank slots. Each
 * test builds a fresh TestParams, writes its arrays directly and then asks the helper methods what
 * they make of them. Edits pile up within a test, so the order of its statements matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/TestParams.h"

namespace {

using vxnode::TestParams;

TEST(ArpPatternModel, AddressingResetsAndTheResetContentTest) {
  auto tp = std::make_unique<TestParams>();
  // Compared by address: slot 0 and out-of-range slots mean the live pattern, while slots count
  // from 1, so 3 is slots[2]. Bank 5 lands on bank 1.
  EXPECT_EQ(tp->arpLanesAt(0, 16).on, tp->arpLive[0].on);
  EXPECT_EQ(tp->arpLanesAt(0, -1).on, tp->arpLive[0].on);
  EXPECT_EQ(tp->arpLanesAt(5, 3).on, tp->arpBank[1].slots[2].on);
  EXPECT_EQ(tp->arpLanesAt(1, 0).playStep, &tp->arpLive[1].playStep);
  EXPECT_EQ(tp->arpLive[0].degree[9], 1);
  EXPECT_EQ(tp->arpLive[0].degree[15], 7);
  EXPECT_TRUE(tp->arpPatIsInit(0, 0));

  tp->arpLive[0].length = 32;
  EXPECT_FALSE(tp->arpPatIsInit(0, 0)) << "the length alone moved";
  // Clearing differs from resetting: it zeroes the degrees but keeps the length of 32, whereas a
  // reset also brings back the default length and degrees.
  tp->arpPatClearNeutralAt(0, 0);
  EXPECT_EQ(tp->arpLive[0].length, 32);
  EXPECT_EQ(tp->arpLive[0].degree[9], 0);
  tp->arpPatResetAt(0, 0);
  EXPECT_TRUE(tp->arpPatIsInit(0, 0));

  tp->arpLive[0].mod[1][5] = -0.0f;
  EXPECT_TRUE(tp->arpPatIsInit(0, 0)) << "-0 is zero";
  tp->arpLive[0].mod[1][5] = 0.001f;
  EXPECT_FALSE(tp->arpPatIsInit(0, 0));
  tp->arpPatResetAt(0, 0);
  tp->arpLive[0].level[100] = 0.9999f;
  EXPECT_FALSE(tp->arpPatIsInit(0, 0));
  tp->arpLive[0].level[100] = std::nanf("");
  EXPECT_FALSE(tp->arpPatIsInit(0, 0));
}

TEST(ArpPatternModel, SnapshotsClampTheLengthAndReadBoolsByBit) {
  auto tp = std::make_unique<TestParams>();
  TestParams::ArpPatSnap snap{};
  tp->arpLive[1].pitch[3] = 7;
  tp->arpLive[1].on[4] = 2; // lowest bit clear
  tp->arpPatSave(1, 0, snap);
  EXPECT_EQ(snap.pitch[3], 7);
  EXPECT_EQ(snap.on[4], 0);
  // Loading limits the length to 1..128. The 2 that saving read as off, by its low bit, comes out
  // as 1 when it sits in the snapshot.
  for (int len : {0, -5, 300}) {
    snap.length = len;
    snap.on[6] = 2;
    tp->arpPatLoad(0, 4, snap);
    EXPECT_EQ(tp->arpBank[0].slots[3].length, len == 300 ? 128 : 1);
    EXPECT_EQ(tp->arpBank[0].slots[3].on[6], 1);
  }
}

TEST(ArpPatternModel, BankResetAndTheNeededTests) {
  auto tp = std::make_unique<TestParams>();
  EXPECT_FALSE(tp->arpBankNeeded(0) || tp->arpBankNeeded(1) || tp->arpXNeeded(0) || tp->arpDlyNeeded() ||
               tp->arpOctNeeded() || tp->arpModNeeded());
  tp->arpBank[1].chain[3] = 9;
  EXPECT_FALSE(tp->arpBankNeeded(1)) << "chain entries without a chain length";
  // Song 0 is a real selection, so the unselected state must be another value.
  tp->arpBank[1].selSong = 0;
  EXPECT_TRUE(tp->arpBankNeeded(1));
  tp->arpLive[0].delay[100] = 3;
  EXPECT_TRUE(tp->arpDlyNeeded()) << "beyond the length counts";
  tp->arpBank[0].slots[14].mod[3][0] = std::nanf("");
  EXPECT_TRUE(tp->arpModNeeded());
  tp->arpBank[1].laneRange[7][2].hiEnd = 1;
  EXPECT_TRUE(tp->arpXNeeded(1));

  tp->arpBank[0].xport[TestParams::kXportStatus] = 4;
  tp->arpBank[0].solo = 3;
  tp->arpLive[0].pitch[2] = 5;
  tp->arpBankReset(0);
  tp->arpBankReset(1);
  // arpDlyNeeded is left out because the delay written above belongs to the live pattern, not to a
  // bank.
  EXPECT_FALSE(tp->arpBankNeeded(0) || tp->arpBankNeeded(1) || tp->arpXNeeded(1) || tp->arpModNeeded());
  EXPECT_EQ(tp->arpBank[0].solo, -1);
  EXPECT_EQ(tp->arpBank[0].xport[TestParams::kXportStatus], 4) << "transport words stay";
  EXPECT_EQ(tp->arpLive[0].pitch[2], 5) << "the live pattern stays";
}

TEST(ArpPatternModel, SequenceLookupClampsEntriesAndValues) {
  auto tp = std::make_unique<TestParams>();
  auto& b = tp->arpBank[0];
  b.chain[15] = 4;
  b.chain[2] = 40;
  b.songs[2].len = 3;
  b.songs[2].entries[31] = 12;
  b.songs[2].entries[0] = -3;
  EXPECT_EQ(tp->arpSeqAt(0, 40, true), 4) << "no song selected: the chain";
  b.selSong = 2;
  // Position 40 stops at the last entry, 31, even though the song's len is 3.
  EXPECT_EQ(tp->arpSeqAt(0, 40, true), 12);
  EXPECT_EQ(tp->arpSeqAt(0, 0, true), 0);
  // With false the chain is read despite the selected song, and its 40 is limited to 15.
  EXPECT_EQ(tp->arpSeqAt(0, 2, false), 15);
}

} // namespace

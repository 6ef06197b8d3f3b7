#include "engine/osc/OscTableBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

namespace {

using vxnode::OscTableBank;
using vxnode::Wavetable;
using Frames = std::vector<Wavetable::Frame>;

Frames content(int harmonic, float dc = 0.0f) {
  Frames f(1);
  for (int i = 0; i < Wavetable::kFrameLength; ++i)
    f[0][i] = dc + std::sin(6.2831853f * harmonic * i / Wavetable::kFrameLength);
  return f;
}

int g_builds = 0;
bool g_failNext = false;
void countingBuilder(Wavetable& t, OscTableBank::Frames frames, int maxHarmonics, bool keepDc) {
  ++g_builds;
  if (g_failNext) {
    g_failNext = false;
    t.buildFromSeeds(frames, maxHarmonics, keepDc); // half-built, then the large allocation fails
    throw std::bad_alloc();
  }
  OscTableBank::defaultBuilder(t, frames, maxHarmonics, keepDc);
}

class Bank : public ::testing::Test {
protected:
  void SetUp() override {
    g_builds = 0;
    g_failNext = false;
  }
  // Commits content the way the content operations do.
  void commit(int osc, const Frames& f, int maxHarm = 1023, bool keepDc = false, bool rawTop = false) {
    bank.updateTableForOsc(osc, f, maxHarm, keepDc, rawTop);
    bank.customActive[osc] = true;
  }
  bool live(int osc, int s) const { return bank.slotValid[osc][s] && !bank.retired[osc][s]; }
  OscTableBank bank{&countingBuilder};
};

TEST_F(Bank, SameContentIsNotBuiltTwice) {
  commit(0, content(1));
  EXPECT_EQ(g_builds, 1);
  EXPECT_EQ(bank.activeSlot[0], 1);
  const int switches = bank.switchCount[0];
  commit(0, content(1)); // active and unchanged: nothing
  EXPECT_EQ(bank.switchCount[0], switches);
  bank.customActive[0] = false;
  bank.updateTableForOsc(0, content(1), 1023, false, false); // re-activates the same slot
  EXPECT_EQ(bank.switchCount[0], switches + 1);
  EXPECT_EQ(bank.activeSlot[0], 1);
  EXPECT_EQ(g_builds, 1);

  // A, B, A: A's slot comes back without a build.
  commit(0, content(2));
  commit(0, content(1));
  EXPECT_EQ(g_builds, 2);
  EXPECT_EQ(bank.activeSlot[0], 1);

  // Content that differs only in its settings is other content.
  commit(0, content(1), 100);
  commit(0, content(1), 1023, true);
  commit(0, content(1), 1023, false, true);
  EXPECT_EQ(g_builds, 5);
  EXPECT_NE(OscTableBank::contentHash(content(1), 0, false, false), OscTableBank::contentHash(content(1), 1022, false, false));
  EXPECT_EQ(OscTableBank::contentHash(content(1), 0, false, false), OscTableBank::contentHash(content(1), 1023, false, false));
}

TEST_F(Bank, SlotsFillInOrderAndTheColdestIsRetired) {
  const int order[4] = {1, 2, 3, 0};
  for (int i = 0; i < 4; ++i) {
    commit(1, content(i + 1));
    EXPECT_EQ(bank.activeSlot[1], order[i]) << i;
    int liveCount = 0;
    for (int s = 0; s < 4; ++s) liveCount += live(1, s);
    EXPECT_LE(liveCount, 2) << i;
  }
  EXPECT_TRUE(bank.retired[1][1]); // A, the least recently used
  EXPECT_TRUE(bank.retired[1][2]); // B
  EXPECT_TRUE(live(1, 3) && live(1, 0));
  // A retired slot comes back to life by matching content until it is freed.
  commit(1, content(1));
  EXPECT_EQ(bank.activeSlot[1], 1);
  EXPECT_FALSE(bank.retired[1][1]);
  EXPECT_EQ(g_builds, 4);
  EXPECT_EQ(bank.activeTable(1).frameCount, 1);
}

TEST_F(Bank, RetiredSlotsAreFreedOnlyTwoBlocksLater) {
  commit(2, content(1)); // slot 1
  commit(2, content(2)); // slot 2
  commit(2, content(3)); // slot 3; slot 1 retired at epoch 0 + 2
  ASSERT_TRUE(bank.retired[2][1]);
  // Retired slots are collected at the end of any build, here another oscillator's.
  bank.blockEpoch = 1;
  commit(0, content(4)); // one block later: too early
  EXPECT_NE(bank.slots[2][1].data.load(), nullptr);
  EXPECT_TRUE(bank.slotValid[2][1]);
  bank.blockEpoch = 2;
  commit(0, content(5));
  EXPECT_EQ(bank.slots[2][1].data.load(), nullptr);
  EXPECT_FALSE(bank.slotValid[2][1]);
  EXPECT_EQ(bank.slotHash[2][1], 0u);
}

TEST_F(Bank, RetirementCountsBlocksAcrossTheEpochWrap) {
  bank.blockEpoch = std::numeric_limits<int>::max() - 1;
  commit(2, content(1)); // slot 1
  commit(2, content(2)); // slot 2
  commit(2, content(3)); // slot 3; slot 1 retired two blocks past the largest epoch
  ASSERT_TRUE(bank.retired[2][1]);
  bank.advanceRender();
  commit(0, content(4)); // one block later: too early
  EXPECT_TRUE(bank.slotValid[2][1]);
  bank.advanceRender(); // the epoch wraps
  commit(0, content(5));
  EXPECT_FALSE(bank.slotValid[2][1]);
  EXPECT_EQ(bank.slots[2][1].data.load(), nullptr);
}

TEST_F(Bank, HeldSlotsAreNeverTakenAndContentIsDroppedWhenAllAreHeld) {
  commit(0, content(1)); // slot 1
  commit(0, content(2)); // slot 2
  int heldA = -1, heldB = -1, heldC = -1;
  bank.publishBound(0, &bank.slots[0][1], heldA);
  bank.publishBound(0, &bank.slots[0][2], heldB);
  EXPECT_EQ(bank.holdMask[0], 0b0110);
  commit(0, content(3)); // not slot 3? active is 2: candidates 3, 0, 1 -> 3
  EXPECT_EQ(bank.activeSlot[0], 3);
  EXPECT_FALSE(bank.retired[0][1]); // held: not retired although cold
  EXPECT_FALSE(bank.retired[0][3]); // three live and no other candidate: still never the active slot
  commit(0, content(4)); // candidates 0, 1, 2: 1 and 2 held -> 0
  EXPECT_EQ(bank.activeSlot[0], 0);
  EXPECT_TRUE(bank.slotValid[0][1] && bank.slotValid[0][2]);

  bank.publishBound(0, &bank.slots[0][3], heldC);
  const std::uint64_t before = bank.currentHash[0];
  const int switches = bank.switchCount[0];
  commit(0, content(5)); // 1, 2 and 3 all held
  EXPECT_EQ(bank.activeSlot[0], 0);
  EXPECT_EQ(bank.currentHash[0], before);
  EXPECT_EQ(bank.switchCount[0], switches);
  for (int s = 0; s < 4; ++s) EXPECT_FALSE(bank.building[0][s]);

  // Releasing a hold publishes the new mask; moving a hold moves the bit.
  bank.publishBound(0, nullptr, heldA);
  EXPECT_EQ(heldA, -1);
  bank.publishBound(0, &bank.slots[0][0], heldB);
  EXPECT_EQ(heldB, 0);
  EXPECT_EQ(bank.holdMask[0], 0b1001);
}

TEST_F(Bank, ForeignTablesPublishNothing) {
  commit(0, content(1));
  int held = -1;
  bank.publishBound(0, &bank.slots[0][1], held);
  Wavetable library;
  int other = 2;
  bank.publishBound(0, &library, other);         // a library table
  bank.publishBound(0, &bank.slots[1][2], other); // another oscillator's slot
  bank.publishBound(5, &bank.slots[0][1], other); // no such oscillator
  EXPECT_EQ(other, 2);
  EXPECT_EQ(bank.holdMask[0], 0b0010);
  EXPECT_EQ(bank.holdCount[0][2], 0);
}

TEST_F(Bank, RawTopKeepsTheExactFramesInLevelZero) {
  Frames f = content(3, 0.25f);
  f[0][7] = std::numeric_limits<float>::quiet_NaN();
  commit(1, f, 1023, true, true);
  const Wavetable& t = bank.activeTable(1);
  for (int i = 0; i < Wavetable::kFrameLength; ++i) ASSERT_EQ(t.levelFrame(0, 0)[i], i == 7 ? 0.0f : f[0][i]) << i;
  EXPECT_TRUE(t.spectra.empty());
  for (int l = 0; l < Wavetable::kLevels; ++l) EXPECT_TRUE(t.isLevelBuilt(l));
}

TEST_F(Bank, AFailedBuildReleasesTheSlotAndTheLock) {
  commit(0, content(1)); // slot 1 active
  const std::uint64_t hash = bank.currentHash[0];
  g_failNext = true;
  EXPECT_THROW(bank.updateTableForOsc(0, content(2), 1023, false, false), std::bad_alloc);
  ASSERT_TRUE(bank.bankMutex.try_lock());
  bank.bankMutex.unlock();
  EXPECT_EQ(bank.activeSlot[0], 1); // still playing the old table
  EXPECT_EQ(bank.currentHash[0], hash);
  EXPECT_FALSE(bank.building[0][2]);
  EXPECT_FALSE(bank.slotValid[0][2]);
  EXPECT_EQ(bank.slots[0][2].data.load(), nullptr);
  // The same content is tried again and now succeeds.
  commit(0, content(2));
  EXPECT_EQ(bank.activeSlot[0], 2);
  EXPECT_TRUE(bank.slotValid[0][2]);
}

TEST_F(Bank, ForgettingContentMakesTheNextCommitApplyAgain) {
  commit(2, content(1));
  bank.forgetContent(2);
  EXPECT_FALSE(bank.customActive[2]);
  EXPECT_EQ(bank.currentHash[2], 0u);
  const int switches = bank.switchCount[2];
  commit(2, content(1));
  EXPECT_EQ(bank.switchCount[2], switches + 1);
  EXPECT_EQ(g_builds, 1);
  bank.updateTableForOsc(3, content(1), 1023, false, false); // no such oscillator
  bank.updateTableForOsc(-1, content(1), 1023, false, false);
  bank.updateTableForOsc(2, Frames{}, 1023, false, false); // nothing to build: the table stays
  EXPECT_EQ(g_builds, 1);
  EXPECT_EQ(bank.activeTable(2).frameCount, 1);
}

// Runs of edits as a brush stroke commits them: each changes a few frames of
// the last. Built frame by frame (unchanged frames from the slot's own or the
// spare storage, or copied from the active table), every commit's table must
// equal a whole build of the same content, bit for bit, in every level.
TEST(BankFrameBuild, ACommitOfAFewChangedFramesEqualsTheWholeBuild) {
  constexpr int kFrames = 24;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Frames table(kFrames);
  for (auto& f : table)
    for (float& v : f) v = u(rng);
  OscTableBank bank; // the default builder, so changed frames alone are built
  const auto expectWhole = [&](const Frames& content, bool rawTop, const char* what) {
    OscTableBank whole;
    whole.updateTableForOsc(1, content, 1023, false, rawTop);
    const Wavetable& a = bank.activeTable(1);
    const Wavetable& b = whole.activeTable(1);
    ASSERT_EQ(a.frameCount, kFrames) << what;
    for (int l = 0; l < Wavetable::kLevels; ++l) {
      ASSERT_TRUE(a.isLevelBuilt(l)) << what;
      for (int f = 0; f < kFrames; ++f)
        ASSERT_EQ(std::memcmp(a.levelFrame(l, f), b.levelFrame(l, f), sizeof(float) * Wavetable::levelLength(l)), 0)
            << what << " level " << l << " frame " << f;
    }
  };
  for (const bool rawTop : {true, false}) {
    bank.updateTableForOsc(1, table, 1023, false, rawTop);
    expectWhole(table, rawTop, "first");
    const struct {
      int first, last;
      const char* what;
    } edits[] = {{3, 9, "a run"}, {5, 12, "overlapping the last"}, {0, 0, "the first frame"}, {kFrames - 1, kFrames - 1, "the last"},
                 {10, 11, "after the spare took a freed slot"}, {0, kFrames - 1, "every frame"}};
    int k = 0;
    for (const auto& e : edits) {
      for (int f = e.first; f <= e.last; ++f) table[static_cast<std::size_t>(f)][static_cast<std::size_t>(37 * f + k) % 2048] = u(rng);
      // From the fourth edit on, retired slots are freed between commits (the audio runs), so their storage is reused.
      if (++k >= 4)
        for (int b = 0; b < 3; ++b) bank.advanceRender();
      bank.updateTableForOsc(1, table, 1023, false, rawTop);
      expectWhole(table, rawTop, e.what);
    }
  }
  // A non-finite sample is built as the whole build does (as 0).
  table[2][5] = std::numeric_limits<float>::infinity();
  bank.updateTableForOsc(1, table, 1023, false, false);
  expectWhole(table, false, "non-finite");
}

} // namespace

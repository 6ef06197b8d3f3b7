// Step records and drawn-shape node lists: stored forms, bad input, baking
// and publication to the audio thread.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/mod/LfoNodeStore.h"
#include "engine/mod/StepSeq.h"

using vxnode::StepSeq;

namespace {
// Covers the way of a step record from stored bytes to the audio thread: writeSlot and readSlot,
// baking into a waveform, and StepSeqBank, which holds one record in force and at most one waiting
// per LFO. The bank tests pass block numbers by hand, since a record may replace another only once
// enough blocks have gone by. Node lists for drawn shapes are checked beside it, both their stored
// form and the store that keeps them by slot.
std::vector<std::uint8_t> stored(const StepSeq& s) {
  std::vector<std::uint8_t> b(StepSeq::kSerializedSize);
  EXPECT_TRUE(vxstep::writeSlot(s, b.data(), b.size()));
  return b;
}
void putCount(std::vector<std::uint8_t>& b, std::int32_t c) { std::memcpy(b.data(), &c, 4); }
} // namespace

TEST(StepSeq, RoundTripWithRangeClamps) {
  StepSeq s;
  s.count = 5;
  // Steps beyond the count of 5 are filled too, because the whole struct is compared afterwards
  // and unused steps must survive the trip.
  for (int i = 0; i < StepSeq::kMaxSteps; ++i) {
    s.values[i] = 0.1f * static_cast<float>(i % 7) - 0.3f;
    s.gate[i] = static_cast<std::uint8_t>(i % 2);
    s.glide[i] = static_cast<std::uint8_t>(i % 3 == 0);
    s.ratchet[i] = static_cast<std::uint8_t>(1 + i % 4);
  }
  StepSeq back;
  ASSERT_TRUE(vxstep::readSlot(stored(s).data(), StepSeq::kSerializedSize, back));
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);

  struct Case {
    std::int32_t count;
    std::uint8_t gate, ratchet;
    float value;
    std::int32_t countRead;
    std::uint8_t gateRead, ratchetRead;
    float valueRead;
  };
  // Counts are held to 1..32, ratchets to 1..4, gates become 0 or 1 and finite values are held to
  // ±1. Infinities read as 0 like NaN, not as the nearest limit.
  const Case cases[] = {{0, 7, 0, 3.0f, 1, 1, 1, 1.0f},         {-5, 0, 9, -2.0f, 1, 0, 4, -1.0f},
                        {40, 1, 4, 0.5f, 32, 1, 4, 0.5f},        {32, 1, 5, NAN, 32, 1, 4, 0.0f},
                        {33, 1, 1, INFINITY, 32, 1, 1, 0.0f},    {1, 1, 2, -INFINITY, 1, 1, 2, 0.0f}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = stored(StepSeq{});
    putCount(b, c.count);
    std::memcpy(b.data() + 4, &c.value, 4);
    // The count takes 4 bytes and the 32 float values 128, so the gates start at byte 132; the
    // ratchets follow 64 bytes later.
    b[132] = c.gate;
    b[196] = c.ratchet;
    StepSeq r;
    ASSERT_TRUE(vxstep::readSlot(b.data(), b.size(), r));
    EXPECT_EQ(r.count, c.countRead);
    EXPECT_EQ(r.gate[0], c.gateRead);
    EXPECT_EQ(r.ratchet[0], c.ratchetRead);
    EXPECT_EQ(r.values[0], c.valueRead);
  }
}

TEST(StepSeq, ShortRecordsAndOverlongNodeListsChangeNothing) {
  StepSeq keep;
  keep.count = 7;
  keep.values[0] = 0.5f;
  const StepSeq before = keep;
  std::vector<std::uint8_t> b = stored(StepSeq{});
  // An empty record, one that holds only the count, and one a single byte short: each must be
  // refused before anything is written to the target.
  for (std::size_t len : {std::size_t{0}, std::size_t{4}, StepSeq::kSerializedSize - 1}) {
    EXPECT_FALSE(vxstep::readSlot(b.data(), len, keep)) << len;
    EXPECT_EQ(std::memcmp(&keep, &before, sizeof keep), 0);
  }
  EXPECT_FALSE(vxstep::readSlot(nullptr, 1000, keep));
  std::array<std::uint8_t, 100> small{};
  EXPECT_FALSE(vxstep::writeSlot(keep, small.data(), small.size()));

  std::array<vxlfo::Node, vxlfo::kMaxNodes> nodes{};
  // Starting from 99 shows that a refused list sets the count to 0 rather than leaving it alone.
  int count = 99;
  std::vector<std::uint8_t> list(131, 0);
  list[0] = 10;
  EXPECT_EQ(vxlfo::readSlot(list.data(), 130, nodes.data(), count), 0) << "10 x 13 bytes need 131";
  EXPECT_EQ(count, 0);
  EXPECT_EQ(vxlfo::readSlot(list.data(), 131, nodes.data(), count), 131);
  EXPECT_EQ(count, 10);
  // The buffer is long enough for all 200 nodes, so only the limit on the count can refuse it.
  std::vector<std::uint8_t> big(200 * 13 + 1, 0);
  big[0] = 200;
  EXPECT_EQ(vxlfo::readSlot(big.data(), static_cast<int>(big.size()), nodes.data(), count), 0) << "above 128 nodes";
  EXPECT_EQ(count, 0);
}

TEST(StepSeq, NodeListsAreCleanedOnRead) {
  std::vector<std::uint8_t> list(1 + 3 * 13, 0);
  list[0] = 3;
  const float xs[3] = {0.5f, 0.2f, 0.8f};
  const float ys[3] = {2.0f, -0.5f, std::nanf("")};
  for (int i = 0; i < 3; ++i) {
    // Each node takes 13 bytes after the leading count byte: x first, y four bytes on and the type
    // in the last byte.
    std::memcpy(&list[1 + 13 * i], &xs[i], 4);
    std::memcpy(&list[5 + 13 * i], &ys[i], 4);
    list[13 + 13 * i] = static_cast<std::uint8_t>(i == 1 ? 5 : 2);
  }
  std::array<vxlfo::Node, 3> n{};
  int count = 0;
  ASSERT_EQ(vxlfo::readSlot(list.data(), static_cast<int>(list.size()), n.data(), count), 40);
  // The second node's 0.2 lies behind the first node's 0.5 and is raised to it, which keeps the
  // list in order without moving nodes around.
  EXPECT_EQ(n[1].x, 0.5f) << "x never falls";
  EXPECT_EQ(n[2].x, 0.8f);
  EXPECT_EQ(n[0].y, 1.0f);
  EXPECT_EQ(n[2].y, 0.0f);
  // Type 5 is unknown and falls back to 0, while the valid type 2 is kept.
  EXPECT_EQ(n[1].type, 0);
  EXPECT_EQ(n[2].type, 2);
}

TEST(LfoNodeStore, KeepsTwoTo128NodesOfTheLfoSlotsOnly) {
  vxnode::LfoNodeStore store;
  std::vector<vxlfo::Node> drawn(200);
  for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i].x = static_cast<float>(i) / 200.0f;

  store.set(3, drawn.data(), 200);
  const std::vector<vxlfo::Node> first = store.snapshot(3);
  ASSERT_EQ(first.size(), 128u) << "at most 128 nodes";
  EXPECT_EQ(first[127].x, drawn[127].x) << "the first nodes are kept";
  store.set(10, drawn.data(), 2);
  EXPECT_EQ(store.snapshot(10).size(), 2u) << "slot 10 is LFO 8";
  EXPECT_TRUE(store.snapshot(4).empty());

  // Slots 2 and 11 are not LFOs: nothing is stored and nothing is read.
  store.set(2, drawn.data(), 5);
  store.set(11, drawn.data(), 5);
  EXPECT_TRUE(store.snapshot(2).empty());
  EXPECT_TRUE(store.snapshot(11).empty());

  // One node or none empties a list.
  store.set(10, drawn.data(), 1);
  EXPECT_TRUE(store.snapshot(10).empty());
  // A null list empties the slot even though the count claims 50 nodes.
  store.set(3, nullptr, 50);
  EXPECT_TRUE(store.snapshot(3).empty());
}

TEST(StepSeq, BakingHoldsAndGlides) {
  StepSeq s;
  s.count = 2;
  s.values[0] = 0.0f;
  s.values[1] = 1.0f;
  // Glide belongs to the step being entered: step 1 ramps from step 0's value to its own over its
  // whole length.
  s.glide[1] = 1;
  std::array<float, vxnode::kStepWaveLength> w{};
  vxnode::bakeStepSeq(s, w.data());
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[255], 0.0f);
  // Each of the two steps covers 256 of the 512 samples, but positions are measured over 511, so
  // step 1 already begins 1/511, about 0.002, into its ramp.
  EXPECT_NEAR(w[256], (256.0f / 511.0f * 2.0f - 1.0f), 1e-6f);
  EXPECT_NEAR(w[511], 1.0f, 1e-6f);
  s.glide[1] = 0;
  s.glide[0] = 1;
  vxnode::bakeStepSeq(s, w.data());
  EXPECT_EQ(w[0], 1.0f) << "step 0 ramps from the last step";
  EXPECT_NEAR(w[255], 1.0f - 255.0f / 511.0f * 2.0f, 1e-6f);
  EXPECT_EQ(w[300], 1.0f);
}

TEST(StepSeq, PublishingTwiceWithinTwoBlocksWaits) {
  vxnode::StepSeqBank bank;
  EXPECT_EQ(bank.current(2), nullptr) << "the default steps play until a record is published";
  StepSeq a, b;
  a.count = 3;
  b.count = 9;
  // The third argument is the current block. A record put in force at block 100 can be replaced
  // from block 102 on, so the one published at 101 has to wait.
  bank.publish(2, a, 100);
  const StepSeq* first = bank.current(2);
  EXPECT_EQ(first->count, 3);
  bank.publish(2, b, 101);
  EXPECT_TRUE(bank.pending(2));
  EXPECT_EQ(bank.current(2)->count, 3);
  EXPECT_EQ(first->count, 3) << "the buffer in use is untouched";
  bank.flushPending(101);
  EXPECT_TRUE(bank.pending(2));
  bank.flushPending(102);
  EXPECT_FALSE(bank.pending(2));
  EXPECT_EQ(bank.current(2)->count, 9);
  // 9 is past the last LFO, so the record is dropped and reading that index gives null.
  bank.publish(9, a, 200);
  EXPECT_EQ(bank.current(9), nullptr);
}

// What the editor reads back: nothing before the first record, the waiting
// record while one waits, else the one in force.
TEST(StepSeq, LatestIsTheNewestRecordWaitingOrInForce) {
  vxnode::StepSeqBank bank;
  StepSeq out, a, b;
  // The 42 is a marker: a refused latest must leave the caller's record as it was.
  out.count = 42;
  a.count = 3;
  b.count = 9;
  EXPECT_FALSE(bank.latest(2, out));
  EXPECT_EQ(out.count, 42) << "untouched";
  bank.publish(2, a, 100);
  ASSERT_TRUE(bank.latest(2, out));
  EXPECT_EQ(out.count, 3);
  bank.publish(2, b, 101);
  ASSERT_TRUE(bank.latest(2, out));
  EXPECT_EQ(out.count, 9) << "the waiting record";
  bank.flushPending(102);
  ASSERT_TRUE(bank.latest(2, out));
  EXPECT_EQ(out.count, 9);
  EXPECT_FALSE(bank.latest(3, out));
  EXPECT_FALSE(bank.latest(8, out));
  EXPECT_FALSE(bank.latest(-1, out));
}

// The idle tick looks for waiting records without the lock: records of two
// LFOs that settle at different blocks, and one that waits after a flush
// emptied the bank, each come into force once settled.
TEST(StepSeq, EveryWaitingRecordComesIntoForceOnceSettled) {
  vxnode::StepSeqBank bank;
  StepSeq a, b, c;
  a.count = 2;
  b.count = 5;
  c.count = 7;
  bank.publish(1, a, 10);
  bank.publish(4, a, 12);
  bank.publish(1, b, 11); // waits until block 12
  bank.publish(4, c, 13); // waits until block 14
  // LFO 1's first record dates from block 10 and has settled, while LFO 4's dates from 12 and has
  // not, so one flush must let one through and hold the other.
  bank.flushPending(12);
  EXPECT_EQ(bank.current(1)->count, 5);
  EXPECT_EQ(bank.current(4)->count, 2);
  bank.flushPending(13);
  EXPECT_EQ(bank.current(4)->count, 2);
  bank.flushPending(14);
  EXPECT_EQ(bank.current(4)->count, 7);
  bank.flushPending(15);
  bank.publish(1, c, 15); // 3 blocks after its last: in force at once
  EXPECT_EQ(bank.current(1)->count, 7);
  // The record before it came into force at block 15, so this one waits until 17.
  bank.publish(1, a, 16);
  EXPECT_TRUE(bank.pending(1));
  bank.flushPending(17);
  EXPECT_EQ(bank.current(1)->count, 2);
  EXPECT_FALSE(bank.pending(1));
}

// What a flush before a save learns: whether records still wait and the
// block the newest of them must settle after, which is how long it waits;
// with no block able to read (audio stopped) nothing waits at all.
TEST(StepSeq, AFlushSaysWhatStillWaitsAndIdleAudioLetsEverythingThrough) {
  StepSeq a, b;
  a.count = 3;
  b.count = 9;
  // The first records go in at blocks 40 and 41, so their successors may follow from 42 and 43.
  // newest is the later block among the records still being waited out, and 0 once nothing waits.
  const struct {
    const char* what;
    std::uint64_t flushAt;
    bool idle, done;
    std::uint64_t newest;
    int count1, count6;
  } cases[] = {
      {"nothing settled", 41, false, false, 41, 3, 3},
      {"LFO 2 settled, LFO 7 waits", 42, false, false, 41, 9, 3},
      {"both settled", 43, false, true, 0, 9, 9},
      {"audio idle", 40, true, true, 0, 9, 9},
  };
  for (const auto& c : cases) {
    vxnode::StepSeqBank bank;
    bank.publish(1, a, 40);
    bank.publish(6, a, 41);
    bank.publish(1, b, 40);
    bank.publish(6, b, 41);
    std::uint64_t newest = 99;
    // With idle set, block 40 is enough for both, although neither record has settled by block
    // count.
    EXPECT_EQ(bank.flushPending(c.flushAt, c.idle, &newest), c.done) << c.what;
    EXPECT_EQ(newest, c.newest) << c.what;
    EXPECT_EQ(bank.current(1)->count, c.count1) << c.what;
    EXPECT_EQ(bank.current(6)->count, c.count6) << c.what;
  }
  vxnode::StepSeqBank empty;
  std::uint64_t newest = 99;
  EXPECT_TRUE(empty.flushPending(7, false, &newest)) << "nothing waits";
  vxnode::StepSeqBank first;
  first.publish(0, a, 0);
  first.publish(0, b, 0);
  EXPECT_FALSE(first.flushPending(1, false, &newest));
  // newest is 0 here although a record waits, so only the return value tells whether the flush is
  // done.
  EXPECT_EQ(newest, 0u) << "a record put in force before any block";
}

// Edits from another thread while the tick flushes: the last record is the
// one in force after the next settled flush.
TEST(StepSeq, TheLastOfManyEditsFromAnotherThreadComesIntoForce) {
  vxnode::StepSeqBank bank;
  std::atomic<std::uint64_t> block{0};
  std::atomic<bool> stop{false};
  // The thread holds references to the bank and both atomics, so it has to be joined before they
  // go out of scope.
  std::thread tick([&] {
    while (!stop.load()) bank.flushPending(block.fetch_add(1));
  });
  StepSeq s;
  for (int i = 1; i <= 2000; ++i) {
    // Neighbouring edits differ in count, so an earlier record left in force would show; the last
    // one has 1 + 2000 % 32 = 17.
    s.count = 1 + i % 32;
    bank.publish(3, s, block.load());
  }
  stop = true;
  tick.join();
  // With the thread joined, block is at least as high as any number passed to publish, so adding
  // the settle time guarantees that a waiting record is due.
  bank.flushPending(block.load() + vxnode::StepSeqBank::kSettleBlocks);
  EXPECT_EQ(bank.current(3)->count, s.count);
  EXPECT_FALSE(bank.pending(3));
}

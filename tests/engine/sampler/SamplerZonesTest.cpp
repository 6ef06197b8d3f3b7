// The sampler layer as a container: zone limits, blocks and their mip levels,
// the block pool, and the writer handshake with the render.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SamplerFixture.h"
#include "support/AllocCounter.h"

namespace {

using namespace samplertest;
using Zone = Layer::Zone;

// Another thread holding the layer's write lock until released.
struct HeldWriter {
  // The lambda captures s by reference, so the layer has to outlive this object. The constructor
  // spins until the thread has set held, so the write lock is already owned when the test's next
  // statement runs.
  explicit HeldWriter(Layer& s)
      : thread([this, &s] {
          Layer::WriteLock lock(s);
          held = true;
          while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {
    while (!held) std::this_thread::yield();
  }
  // Lets a test call release() itself or leave early on a failed ASSERT. A std::thread destroyed
  // while still joinable ends the program, and a second join after release() would fail.
  ~HeldWriter() {
    if (thread.joinable()) release();
  }
  // done has to be set before the join, or the thread would loop forever. The lock goes when the
  // lambda ends, so the layer is free once this returns.
  void release() {
    done = true;
    thread.join();
  }
  // Declared ahead of thread because members are initialised in declaration order, and the new
  // thread reads and writes both flags at once.
  std::atomic<bool> held{false}, done{false};
  std::thread thread;
};

TEST(SamplerZones, AppendingAppliesTheLimits) {
  struct Case {
    int keyLo, keyHi;
    float velLo, velHi, db;
    int wantLo, wantHi;
    float wantVelLo, wantVelHi, wantGain;
  };
  // Reversed limits are swapped (90..30 becomes 30..90) and outlying ones clamped (-5..200 becomes
  // 0..127). Gain has a ceiling of 8, where 30 dB would give about 31.6, and a floor of -96 dB:
  // 10^(-96/20) is 1.58e-5, where -120 dB would give 1e-6.
  const Case cases[] = {
      {90, 30, 0.9f, 0.2f, 0.0f, 30, 90, 0.2f, 0.9f, 1.0f},
      {-5, 200, 0.0f, 1.0f, 30.0f, 0, 127, 0.0f, 1.0f, 8.0f},
      {60, 60, -1.0f, 2.0f, -120.0f, 60, 60, 0.0f, 1.0f, 1.5848932e-5f},
      {10, 20, 0.0f, 1.0f, 6.0f, 10, 20, 0.0f, 1.0f, 1.9952623f},
  };
  for (const Case& c : cases) {
    Layer s;
    Layer::ZoneArgs a;
    a.keyLo = c.keyLo;
    a.keyHi = c.keyHi;
    a.velLo = c.velLo;
    a.velHi = c.velHi;
    a.volumeDb = c.db;
    ASSERT_EQ(s.addZone(constant(100, 0.1f), {}, a), 0);
    const Zone& z = *s.zoneAt(0);
    EXPECT_EQ(z.keyLo, c.wantLo);
    EXPECT_EQ(z.keyHi, c.wantHi);
    EXPECT_FLOAT_EQ(z.velLo, c.wantVelLo);
    EXPECT_FLOAT_EQ(z.velHi, c.wantVelHi);
    // The tolerance scales with the gain, since a fixed 1e-5 would be nearly as large as the
    // smallest gain in the table.
    EXPECT_NEAR(z.gain, c.wantGain, 1e-5f * c.wantGain);
  }
  Layer s;
  // Empty audio and a null block are both refused with -1, and neither leaves an entry in the
  // list.
  EXPECT_EQ(s.addZone({}, {}, {}), -1);
  EXPECT_EQ(s.addZoneSharing(nullptr, {}), -1);
  EXPECT_EQ(s.zoneCount(), 0);
}

TEST(SamplerZones, VelocityRangeSnapsToMidiSteps) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  // The reversed pair comes back in order, so the return value tells the caller which limits the
  // zone really has.
  auto [lo, hi] = s.setZoneVelRange(0, 1.0f, 0.0f);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 1.0f);
  noteOn(s, 60, 1.0f);
  EXPECT_EQ(soundingZones(s).size(), 1u) << "velocity 127 plays a full-range zone";

  // The first note has to be silenced here, or its lane would still be listed when the next check
  // expects no sounding zone.
  s.reset();
  std::tie(lo, hi) = s.setZoneVelRange(0, 0.0f, 126.0f / 127.0f);
  EXPECT_LT(hi, 1.0f);
  noteOn(s, 60, 1.0f);
  EXPECT_TRUE(soundingZones(s).empty()) << "velocity 127 lies outside 0..126";
  noteOn(s, 61, 126.0f / 127.0f);
  EXPECT_EQ(soundingZones(s).size(), 1u) << "velocity 126 plays it";
}

TEST(SamplerZones, MipLevelsHalveDownToSixtyFourFrames) {
  // The second number counts the entries of mipsLeft, with index 0 as the unhalved level. 63
  // frames are too few to halve, 64 give one level of 32, and the count stops at 6: 100000 frames
  // end at 100000 >> 5 = 3125.
  const std::pair<int, int> cases[] = {{63, 1}, {64, 2}, {2048, 6}, {100000, 6}};
  for (auto [frames, entries] : cases) {
    auto b = Layer::makeBlock(constant(frames, 0.5f), {}, true);
    ASSERT_EQ(static_cast<int>(b->mipsLeft.size()), entries) << frames;
    for (int k = 1; k < entries; ++k) {
      const auto& m = b->mipsLeft[static_cast<std::size_t>(k)];
      EXPECT_EQ(static_cast<int>(m.size()), frames >> k);
      for (float v : m) ASSERT_NEAR(v, 0.5f, 1e-5f) << "a constant stays constant, edges included";
    }
  }
  // A half-rate level keeps a tone well below its new Nyquist and removes one above it.
  const double rate = 48000.0;
  // Level 1 runs at 24 kHz, so its Nyquist is 12 kHz. The 1 kHz tone must keep its peak of 0.5,
  // while 20 kHz would fold down to 4 kHz if it were not filtered out before the halving; the
  // limit of 0.5 * 1e-3 asks for 60 dB of rejection.
  auto low = Layer::makeBlock(sine(8192, 1000.0, rate), {}, true);
  auto high = Layer::makeBlock(sine(8192, 20000.0, rate), {}, true);
  EXPECT_NEAR(peak(low->mipsLeft[1], 100, 4000), 0.5, 0.01);
  EXPECT_LT(peak(high->mipsLeft[1], 100, 4000), 0.5 * 1e-3);
}

TEST(SamplerZones, IdenticalChannelsBecomeMonoOnlyWhenAsked) {
  auto a = Layer::makeBlock(sine(256, 100.0, 48000.0), sine(256, 100.0, 48000.0), true);
  EXPECT_FALSE(a->stereo);
  EXPECT_TRUE(a->right.empty());
  auto b = Layer::makeBlock(sine(256, 100.0, 48000.0), sine(256, 100.0, 48000.0), false);
  EXPECT_TRUE(b->stereo);
  auto c = Layer::makeBlock(sine(256, 100.0, 48000.0), sine(255, 100.0, 48000.0), true);
  EXPECT_FALSE(c->stereo) << "a right channel of another length is ignored";
}

TEST(SamplerZones, PoolSharesBlocksWhileSomeoneHoldsThem) {
  Layer one, two;
  auto a = one.getOrCreateSampleBlock("k1", constant(128, 0.1f), {}, false);
  // The key alone decides the match: the 0.9 audio passed here is dropped in favour of the block
  // already stored under "k1".
  auto b = two.getOrCreateSampleBlock("k1", constant(128, 0.9f), {}, false);
  EXPECT_EQ(a.get(), b.get()) << "a second layer finds the first one's block";
  EXPECT_EQ(two.findSampleBlock("k1").get(), a.get());
  EXPECT_EQ(one.findSampleBlock("other"), nullptr);
  one.clearZones();
  two.clearZones();
  const auto* raw = a.get();
  // a and b own the same block, so both must let go before the lookup can come back empty.
  a.reset();
  b.reset();
  EXPECT_EQ(two.findSampleBlock("k1"), nullptr) << "the pool keeps no block alive";
  (void)raw;
}

TEST(SamplerZones, RemovingAZoneFixesTheLanesThatPlayOthers) {
  Layer s;
  prepare(s);
  // Zone i covers keys 10i to 10i+9, which puts key 45 in zone 4 and key 25 in zone 2.
  for (int i = 0; i < 5; ++i) addKeyZone(s, 10 * i, 10 * i + 9);
  noteOn(s, 45); // zone 4
  noteOn(s, 25); // zone 2
  const int gen = s.zoneGeneration.load();
  ASSERT_TRUE(s.removeZone(2));
  EXPECT_EQ(s.zoneGeneration.load(), gen + 1);
  EXPECT_EQ(soundingZones(s), std::vector<int>{3}) << "zone 4 is now index 3; zone 2's lane stopped";
  EXPECT_FALSE(s.removeZone(7));
  // No zone reaches key 100, so the count is 0 and the generation must stay put, as it does for
  // the bad index 7.
  EXPECT_EQ(s.removeZonesCoveringKey(100, false), 0);
  EXPECT_EQ(s.zoneGeneration.load(), gen + 1) << "removing nothing is no change";
  EXPECT_EQ(s.removeZonesCoveringKey(5, false), 1);
}

// Clearing what the editor shows leaves the zones of other switch slots,
// articulations and muted slots in place.
TEST(SamplerZones, RemovingVisibleZonesKeepsTheHiddenOnes) {
  Layer s;
  prepare(s);
  // setZone replaces the whole entry, so the lambda edits a copy of the zone that addKeyZone made
  // and writes it back.
  const auto tagged = [&](int slot, std::uint8_t artMask) {
    const int i = addKeyZone(s, 50, 70);
    Zone z = *s.zoneAt(i);
    z.switchSlot = slot;
    z.artMask = artMask;
    EXPECT_TRUE(s.setZone(i, z));
  };
  tagged(-1, 255);  // untagged: always shown
  tagged(0, 255);   // the current slot
  tagged(1, 255);   // another slot
  tagged(0, 2);     // another articulation
  tagged(2, 255);   // a slot muted below
  s.slotExcludeMask = 1u << 2;
  EXPECT_EQ(s.removeZonesCoveringKey(60, true), 2);
  EXPECT_EQ(s.zoneCount(), 3);
  // The list now holds slot 1, slot 0 with mask 2, and slot 2. Making section 1 current shows the
  // first of them, so it is removed; the second stays hidden and the third is still muted.
  s.section = 1;
  s.removeVisibleZones();
  ASSERT_EQ(s.zoneCount(), 2);
  EXPECT_EQ(s.zoneAt(0)->artMask, 2);
  EXPECT_EQ(s.zoneAt(1)->switchSlot, 2);
}

TEST(SamplerZones, ControllerNumbersAbove127AreDroppedAtLoad) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  Zone z = *s.zoneAt(0);
  // Entries with a number above 127 are taken out and the rest close up: of 200, 20 and 255 only
  // 20 is left, moved to index 0. attackCc is a single field that cannot be dropped, so 222
  // becomes 1.
  z.ccCondCount = 3;
  z.ccCondNum = {200, 20, 255};
  z.ccCondLo = {0, 0, 0};
  z.ccCondHi = {127, 127, 127};
  z.ccRouteCount = 2;
  z.ccRouteCc = {130, 7};
  z.ccXfadeCount = 1;
  z.ccXfadeCc = {250};
  z.attackCc = 222;
  ASSERT_TRUE(s.setZone(0, z));
  const Zone& got = *s.zoneAt(0);
  EXPECT_EQ(got.ccCondCount, 1);
  EXPECT_EQ(got.ccCondNum[0], 20);
  EXPECT_EQ(got.ccRouteCount, 1);
  EXPECT_EQ(got.ccRouteCc[0], 7);
  EXPECT_EQ(got.ccXfadeCount, 0);
  EXPECT_EQ(got.attackCc, 1);
  noteOn(s, 60);
  EXPECT_EQ(soundingZones(s).size(), 1u);
  std::vector<float> l;
  renderFrames(s, 256, &l);
  EXPECT_GT(peak(l, 192), 0.1f);
}

TEST(SamplerLocks, NestedWriterKeepsTheLayerUntilTheOutermostEnds) {
  Layer s;
  prepare(s);
  {
    Layer::WriteLock outer(s);
    {
      Layer::WriteLock inner(s); // the same thread again
      addKeyZone(s, 0, 127);     // takes the lock a third time
    }
    EXPECT_EQ(s.busy.load(), 1) << "still owned after the inner lock";
    std::vector<Zone> copy;
    // The attempt is made from another thread because the lock lets its own thread in again, as
    // the nested locks above show. Joining at once makes copy ready to read on the next line.
    std::thread([&] { EXPECT_FALSE(s.snapshotZones(copy)); }).join();
    EXPECT_TRUE(copy.empty());
  }
  EXPECT_EQ(s.busy.load(), 0);
  EXPECT_EQ(s.writerPendingCount(), 0);
  std::vector<Zone> copy;
  EXPECT_TRUE(s.snapshotZones(copy));
  EXPECT_EQ(copy.size(), 1u);
}

// The editor's look at a sole zone's root: read at once, or refused while
// a writer holds the list, never waited for.
TEST(SamplerLocks, TheSoleZonesRootIsReadWithoutWaiting) {
  Layer s;
  prepare(s);
  // root is reported only when there is exactly one zone; an empty list and a list of two both
  // give -1 along with a true result.
  int zones = -1, root = 0;
  ASSERT_TRUE(s.tryReadSoleRoot(zones, root));
  EXPECT_EQ(zones, 0);
  EXPECT_EQ(root, -1);
  addKeyZone(s, 0, 59, 0.0f, 1.0f, 0, 48);
  ASSERT_TRUE(s.tryReadSoleRoot(zones, root));
  EXPECT_EQ(zones, 1);
  EXPECT_EQ(root, 48);
  addKeyZone(s, 60, 127, 0.0f, 1.0f, 0, 72);
  ASSERT_TRUE(s.tryReadSoleRoot(zones, root));
  EXPECT_EQ(zones, 2);
  EXPECT_EQ(root, -1);
  HeldWriter writer(s);
  // 7 is neither the count nor the root that a successful read of these two zones would give, so
  // an unchanged value shows that nothing was written.
  zones = root = 7;
  EXPECT_FALSE(s.tryReadSoleRoot(zones, root));
  EXPECT_EQ(zones, 7) << "nothing read while the writer owns the list";
  writer.release();
}

TEST(SamplerLocks, RenderSkipsBlocksAWriterOwns) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  noteOn(s, 60);
  HeldWriter writer(s);
  std::vector<float> l;
  renderFrames(s, 64 * 5, &l);
  // 320 frames make five blocks of 64, and each one finds the byte taken, counts a skip and leaves
  // silence.
  EXPECT_EQ(s.busySkips(), 5u);
  for (float v : l) ASSERT_EQ(v, 0.0f);
  {
    Layer::TryWriteLock attempt(s);
    EXPECT_FALSE(attempt.acquired) << "a try-lock fails at the busy byte";
  }
  writer.release();
  l.clear();
  renderFrames(s, 64, &l);
  EXPECT_GT(peak(l), 0.1f) << "the first block after the writer renders";
}

TEST(SamplerLocks, ATryLockDuringARenderBlockFailsWithoutTheMutex) {
  Layer s;
  s.busy.store(1); // the render holds the byte
  Layer::TryWriteLock attempt(s);
  EXPECT_FALSE(attempt.acquired);
  EXPECT_EQ(s.busy.load(), 1) << "the render's byte is left alone";
  std::vector<Zone> copy;
  // Runs while the failed attempt is still in scope, so a mutex it had kept would show up here.
  // The busy byte is still 1, which does not stop a snapshot.
  EXPECT_TRUE(s.snapshotZones(copy)) << "the zone mutex was not taken";
  s.busy.store(0);
}

// A waiting writer's pending mark must survive the previous writer's release.
TEST(SamplerLocks, ASecondWriterKeepsItsPendingMark) {
  // The outcome depends on how the two threads interleave, so the handover is repeated with a
  // fresh layer each round.
  for (int round = 0; round < 30; ++round) {
    Layer s;
    std::atomic<bool> firstHolds{false}, release{false}, secondHolds{false}, secondDone{false};
    std::atomic<int> pendingSeen{-1};
    std::thread first([&] {
      Layer::WriteLock lock(s);
      firstHolds = true;
      while (!release) std::this_thread::yield();
    });
    while (!firstHolds) std::this_thread::yield();
    std::thread second([&] {
      Layer::WriteLock lock(s);
      secondHolds = true;
      while (!secondDone) std::this_thread::yield();
      // Read while this thread owns the lock, so the 1 expected is its own mark. If the first
      // writer's release reset the count to zero instead of taking off its own share, this would
      // read 0.
      pendingSeen = s.writerPendingCount();
    });
    // Gives the second thread time to start waiting while the first still holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    release = true;
    first.join();
    while (!secondHolds) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    secondDone = true;
    second.join();
    // Both threads are joined by now, so leaving the test here on a failure destroys no running
    // thread.
    ASSERT_EQ(pendingSeen.load(), 1) << "round " << round;
    EXPECT_EQ(s.writerPendingCount(), 0);
  }
}

// Deleting a zone waits for the render's block; it never clears the byte the
// render holds.
TEST(SamplerLocks, ZoneDeleteWaitsForTheRendersBusyByte) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 63);
  addKeyZone(s, 64, 127);
  s.busy.store(1); // a render block in progress
  std::atomic<bool> removed{false};
  std::thread editor([&] {
    s.removeZone(0);
    removed = true;
  });
  // Gives the editor time to reach the byte. It must still be waiting there with both zones in the
  // list, so the erase comes after the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(removed.load());
  EXPECT_EQ(s.busy.load(), 1);
  EXPECT_EQ(s.zoneCount(), 2);
  // Has to come before the join, since removeZone returns only once the byte is free.
  s.busy.store(0); // the block ends
  editor.join();
  EXPECT_EQ(s.zoneCount(), 1);
  EXPECT_EQ(s.busy.load(), 0);
}

TEST(SamplerLocks, RenderNeverAllocatesWhileZonesComeAndGo) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (int i = 0; !stop; ++i) {
      const int z = addKeyZone(s, i % 128, i % 128);
      s.removeZone(z);
      std::this_thread::yield();
    }
  });
  // Allocated before the scope opens, so that the buffers are not counted.
  std::vector<float> l(64), r(64);
  testsupport::AllocationScope scope;
  for (int b = 0; b < 2000; ++b) {
    // Exchanging 1 for 1 changes nothing for a writer that already owns the byte; the note is then
    // left out for this round.
    if (s.busy.exchange(1) == 0) { // the engine's note-on: take the byte or park the note
      s.noteOnLocked_(b % 128, 0.7f, 1, true);
      s.busy.store(0);
    }
    // Releases the key started 64 rounds earlier: round 100 starts key 100 and releases 164 % 128
    // = 36. Notes therefore overlap while the editor changes the list.
    s.noteOff((b + 64) % 128, 1, -1.0f);
    s.render(l.data(), r.data(), 64);
  }
  // Taken before the join and the check, so that nothing they allocate can enter the count.
  const auto allocations = scope.count();
  stop = true;
  editor.join();
  EXPECT_EQ(allocations, 0u);
}

TEST(SamplerZones, RestoredSnapshotReplacesTheListAndStopsTheLanes) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  noteOn(s, 60);
  std::vector<Zone> saved = s.cloneZones();
  saved.push_back(saved.front());
  saved.back().keyLo = saved.back().keyHi = 5;
  s.restoreZonesSnapshot(saved);
  EXPECT_EQ(s.zoneCount(), 2);
  // Lanes refer to zones by index, and the old indices mean nothing in the replaced list.
  EXPECT_FALSE(s.anyLaneAlive());
  EXPECT_EQ(s.zoneAt(1)->block.get(), s.zoneAt(0)->block.get()) << "copies share their block";
}

TEST(SamplerZones, DefaultCurvesAndPlayRegion) {
  Layer s;
  s.installDefaultSfzCurves();
  ASSERT_EQ(s.curves.size(), 7u);
  EXPECT_FLOAT_EQ(s.curves[1].values[0], -1.0f);
  EXPECT_FLOAT_EQ(s.curves[1].values[127], 1.0f);
  // With x = index / 127, curve 3 falls as 1 - 2x, so index 64 gives 1 - 128/127 = -0.00787. Curve
  // 5 gives sqrt(32/127) = 0.50196 at index 32.
  EXPECT_NEAR(s.curves[3].values[64], -0.00787f, 1e-5f);
  EXPECT_NEAR(s.curves[5].values[32], 0.50196f, 1e-5f);
  EXPECT_FLOAT_EQ(s.curves[6].values[127], 0.0f);

  addKeyZone(s, 0, 127);
  // A start beyond the end is put in order when the region is read, so 0.75 and 0.25 come back as
  // 0.25 to 0.75.
  s.start = 0.75f;
  s.end = 0.25f;
  float a = 0.0f, b = 0.0f;
  ASSERT_TRUE(s.playRegion01Of(0, a, b));
  EXPECT_FLOAT_EQ(a, 0.25f);
  EXPECT_FLOAT_EQ(b, 0.75f);
}

} // namespace

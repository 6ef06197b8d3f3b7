// The editor's single-field zone edits: queued, taken by the render at the
// head of a block (or by the idle tick while no block runs), never waited
// for by the editor and never costing the render a block.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SamplerFixture.h"
#include "support/AllocCounter.h"
#include "support/BlockingCalls.h"

namespace {

using namespace samplertest;
using vxnode::ZoneEdit;

// Stamps the edit with the list's generation at the time of the call, so it counts only until the
// zone list is replaced. Other tests reuse the result as a base and overwrite the kind and the
// values.
ZoneEdit gainEdit(const Layer& s, int zone, float gain) {
  ZoneEdit e;
  e.generation = s.zoneGeneration.load();
  e.zone = zone;
  e.kind = ZoneEdit::kGain;
  e.x = gain;
  return e;
}

TEST(ZoneEdits, ADragAgainstARunningRenderLosesNoBlockAndNoEditAndNeverWaits) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  addKeyZone(s, 0, 127);
  noteOn(s, 60, 0.8f);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> audioHeap{0}, blocks{0};
  std::thread audio([&] {
    std::vector<float> l(64), r(64);
    // Opened after the two buffers are built, so the count covers the render loop and not their
    // allocation.
    testsupport::AllocationScope heap;
    while (!stop.load()) {
      s.render(l.data(), r.data(), 64);
      blocks.fetch_add(1);
    }
    audioHeap = heap.count();
  });
  // The page's views copy the list all the while.
  std::thread reader([&] {
    std::vector<Layer::Zone> copy;
    while (!stop.load()) s.snapshotZones(copy);
  });
  const std::uint64_t waitsBefore = testsupport::threadBlockingCalls();
  int queued = 0, refusedFull = 0;
  float last = 1.0f;
  for (int i = 0; i < 20000; ++i) {
    // The gain cycles from 0.25 to 1.24 in steps of 0.01. Since i % 2 picks the zone, zone 0 gets
    // only the even steps and zone 1 the odd ones.
    last = 0.25f + static_cast<float>(i % 100) / 100.0f;
    ZoneEdit e = gainEdit(s, i % 2, last);
    if (s.queueZoneEdit(e))
      ++queued;
    else
      ++refusedFull; // the desk keeps these and offers them again
    // Copies generation and zone, so both edits of a step address the same zone. A refused tune
    // edit is simply dropped, as no tuning is checked at the end.
    ZoneEdit tune = e;
    tune.kind = ZoneEdit::kTune;
    tune.x = static_cast<float>(i % 200) - 100.0f;
    s.queueZoneEdit(tune);
  }
  // Taken before the retry loops below, whose yields belong to the test and must not count against
  // queueing.
  const std::uint64_t editorWaits = testsupport::threadBlockingCalls() - waitsBefore;
  // Neither value can be left over from the drag: 0.5 is step 25, which went only to zone 1, and
  // 2.0 lies above the 1.24 maximum.
  ZoneEdit finalA = gainEdit(s, 0, 0.5f), finalB = gainEdit(s, 1, 2.0f);
  while (!s.queueZoneEdit(finalA)) std::this_thread::yield();
  while (!s.queueZoneEdit(finalB)) std::this_thread::yield();
  while (s.zoneEditsPending()) std::this_thread::yield();
  // Set only once the queue is empty, because the render thread is what takes the edits. After the
  // joins the zones can be read without a race.
  stop = true;
  audio.join();
  reader.join();
  EXPECT_EQ(editorWaits, 0u) << "queueing an edit never yields, sleeps or locks";
  EXPECT_EQ(s.busySkips(), 0u) << "no block went silent for an edit";
  EXPECT_EQ(audioHeap.load(), 0u);
  EXPECT_GT(queued, 0);
  EXPECT_FLOAT_EQ(s.zoneAt(0)->gain, 0.5f) << "the last value of the drag is in the zone";
  EXPECT_FLOAT_EQ(s.zoneAt(1)->gain, 2.0f);
  EXPECT_GT(blocks.load(), 0u);
}

TEST(ZoneEdits, TheIdleTickAppliesThemWhileNoBlockRuns) {
  Layer s;
  prepare(s);
  addKeyZone(s, 10, 20, 0.0f, 1.0f, 0, 15);
  ZoneEdit e = gainEdit(s, 0, 0.5f);
  e.kind = ZoneEdit::kPlace;
  // The two key ends arrive in reverse, 30 then 25, and come out as the range 25 to 30, with c as
  // the root key.
  e.a = 30;
  e.b = 25;
  e.c = 27;
  ASSERT_TRUE(s.queueZoneEdit(e));
  std::vector<float> l;
  renderFrames(s, 64, &l);
  EXPECT_FALSE(s.zoneEditsPending()) << "a block takes the edit";
  EXPECT_EQ(s.zoneAt(0)->keyLo, 25);
  EXPECT_EQ(s.zoneAt(0)->keyHi, 30);
  EXPECT_EQ(s.zoneAt(0)->rootKey, 27);
  // With the audio stopped the first tick waits for a block; the next one applies.
  ASSERT_TRUE(s.queueZoneEdit(gainEdit(s, 0, 0.25f)));
  EXPECT_FALSE(s.applyZoneEditsIdle());
  // Also shows that the place edit ignored the 0.5 it still carried in x from gainEdit.
  EXPECT_EQ(s.zoneAt(0)->gain, 1.0f);
  EXPECT_TRUE(s.applyZoneEditsIdle());
  EXPECT_FLOAT_EQ(s.zoneAt(0)->gain, 0.25f);
  EXPECT_EQ(s.busy.load(), 0) << "the tick leaves the busy flag as it found it";
  // The render holds the flag: the tick leaves it alone and the edit waits.
  ASSERT_TRUE(s.queueZoneEdit(gainEdit(s, 0, 0.75f)));
  s.busy.store(1);
  EXPECT_FALSE(s.applyZoneEditsIdle());
  // Asked twice, because a second tick is what applied the edit above; with the flag held,
  // repeating does not help.
  EXPECT_FALSE(s.applyZoneEditsIdle());
  EXPECT_EQ(s.busy.load(), 1);
  s.busy.store(0);
  EXPECT_TRUE(s.applyZoneEditsIdle());
  EXPECT_FLOAT_EQ(s.zoneAt(0)->gain, 0.75f);
}

TEST(ZoneEdits, AnEditForAReplacedListOrAMissingZoneChangesNothing) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 60);
  // Made before the second zone is added. Zone 0 still exists afterwards, so only the outdated
  // generation can rule this edit out.
  const ZoneEdit stale = gainEdit(s, 0, 0.1f);
  addKeyZone(s, 61, 127); // the list changed: a new generation
  // Queueing accepts all three bad edits; they are turned down when the block takes them, and they
  // still leave the queue.
  ASSERT_TRUE(s.queueZoneEdit(stale));
  ASSERT_TRUE(s.queueZoneEdit(gainEdit(s, 5, 0.1f)));
  ZoneEdit badVel = gainEdit(s, 1, 0.0f);
  badVel.kind = ZoneEdit::kVel;
  badVel.x = 0.6f;
  badVel.y = 0.4f;
  ASSERT_TRUE(s.queueZoneEdit(badVel));
  renderFrames(s, 64);
  EXPECT_FALSE(s.zoneEditsPending());
  EXPECT_EQ(s.zoneAt(0)->gain, 1.0f);
  EXPECT_EQ(s.zoneAt(1)->gain, 1.0f);
  EXPECT_EQ(s.zoneAt(1)->velLo, 0.0f) << "an empty velocity range is refused";
  EXPECT_EQ(s.zoneAt(1)->velHi, 1.0f);
}

TEST(ZoneEdits, ValuesAreKeptInsideTheZoneLimits) {
  Layer s;
  prepare(s);
  addKeyZone(s, 0, 127);
  // Takes the edit by value and stamps the current generation on the copy. A failed ASSERT here
  // leaves only the lambda, not the test.
  const auto apply = [&](ZoneEdit e) {
    e.generation = s.zoneGeneration.load();
    e.zone = 0;
    ASSERT_TRUE(s.queueZoneEdit(e));
    renderFrames(s, 64);
  };
  ZoneEdit e;
  e.kind = ZoneEdit::kGain;
  e.x = 50.0f;
  apply(e);
  EXPECT_EQ(s.zoneAt(0)->gain, 8.0f);
  e.kind = ZoneEdit::kTune;
  e.x = -9000.0f;
  apply(e);
  EXPECT_EQ(s.zoneAt(0)->tuneCents, -4800.0f);
  e.kind = ZoneEdit::kKeys;
  // Both out of range and reversed: 200 is limited to 127, -3 to 0, and the lower one becomes
  // keyLo.
  e.a = 200;
  e.b = -3;
  apply(e);
  EXPECT_EQ(s.zoneAt(0)->keyLo, 0);
  EXPECT_EQ(s.zoneAt(0)->keyHi, 127);
  e.kind = ZoneEdit::kPad;
  e.pad.attackMs = 50000.0f;
  e.pad.decayMs = 0.1f;
  e.pad.sustain = 2.0f;
  e.pad.filterType = 9;
  e.pad.cutoffHz = 5.0f;
  apply(e);
  const Layer::Zone& z = *s.zoneAt(0);
  EXPECT_EQ(z.attackMs, 20000.0f);
  EXPECT_EQ(z.decayMs, 0.5f);
  EXPECT_EQ(z.sustain, 1.0f);
  EXPECT_EQ(z.filterType, 3);
  EXPECT_EQ(z.cutoffHz, 20.0f);
  EXPECT_EQ(z.hasPadSound, 1);
}

} // namespace

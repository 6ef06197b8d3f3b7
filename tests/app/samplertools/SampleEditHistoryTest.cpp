// Destructive edits through the instrument: the source, its history, the
// rebuilt zone and the markers, with edits queued faster than they run.
#include "SamplerToolsFixture.h"

#include "engine/sampler/SampleEdit.h"

namespace {

using namespace toolstest;
namespace se = vxnode::smpedit;

// Builds a repeatable pseudo-random signal: the same seed gives the same samples, and the unsigned
// multiplication wraps by definition. The top 24 bits of the seed, divided by 2^23, span 0 to just
// under 2. After the shift and the scale the samples lie within -0.4 and 0.4, which leaves
// headroom for a level edit to change them.
std::vector<float> noise(int n, std::uint32_t seed) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = 0.4f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

// Returns a copy taken under nameMutex, so a test can compare it without holding the lock against
// the worker. A caller that already holds nameMutex must release it first, because std::mutex does
// not nest.
std::vector<float> sourceLeft(Corvalith& plug) {
  std::lock_guard<std::mutex> lock(vxtest::samplerBook(plug).nameMutex);
  return vxtest::samplerBook(plug).sourceLeft;
}

// Gives an empty vector unless there is exactly one zone and it has a block, so a lost or doubled
// zone shows up as a failed comparison with the source instead of a bad access.
std::vector<float> zoneLeft(Rig& rig) {
  const auto zones = rig.zones();
  return zones.size() == 1 && zones[0].block ? zones[0].block->left : std::vector<float>{};
}

TEST(SampleEditHistory, UndoAndRedoRestoreTheAudioBitForBit) {
  Rig rig;
  const auto original = noise(20000, 1);
  rig.loadSample(original, noise(20000, 2));
  std::vector<std::vector<float>> states{original};
  // Each edit is waited for before the source is recorded, so states[0] is the original and
  // states[1] to states[3] follow the three edits in turn.
  for (auto [op, a] : {std::pair{se::kNormalize, 0.0}, std::pair{se::kReverse, 0.0}, std::pair{se::kGain, -3.0}}) {
    rig.plug.applySamplerEdit(op, a, 0.0);
    rig.waitForJobs();
    states.push_back(sourceLeft(rig.plug));
    EXPECT_EQ(zoneLeft(rig), states.back()) << "the zone plays the edited audio";
  }
  // If normalizing had left the audio alone, the undo to state 0 could not be told from no undo at
  // all.
  EXPECT_NE(states[1], states[0]);
  // The first undo takes back the gain and must give states[2]; the third takes back the normalize
  // and gives states[0].
  for (int k = 2; k >= 0; --k) {
    rig.plug.applySamplerEdit(se::kUndo, 0, 0);
    rig.waitForJobs();
    EXPECT_EQ(sourceLeft(rig.plug), states[static_cast<std::size_t>(k)]) << "undo to state " << k;
  }
  EXPECT_EQ(zoneLeft(rig), original);
  rig.plug.applySamplerEdit(se::kUndo, 0, 0); // nothing left to undo
  rig.waitForJobs();
  EXPECT_EQ(sourceLeft(rig.plug), original);
  // Three redos must still reach states[3], so the undo that found nothing may neither drop a redo
  // entry nor add one.
  for (int k = 1; k <= 3; ++k) {
    rig.plug.applySamplerEdit(se::kRedo, 0, 0);
    rig.waitForJobs();
    EXPECT_EQ(sourceLeft(rig.plug), states[static_cast<std::size_t>(k)]) << "redo to state " << k;
  }
  EXPECT_EQ(rig.plug.sampler().smpRedoDepth(), 0u);
}

TEST(SampleEditHistory, QueuedEditsRunInOrderAndTheZoneEndsOnTheLast) {
  Rig rig;
  rig.loadSample(ramp(48000));
  // Asked back to back: a worker that ran them out of order, or rebuilt an
  // older zone last, would leave other audio.
  rig.plug.applySamplerEdit(se::kDeleteRange, 0.0, 0.5);
  rig.plug.applySamplerEdit(se::kReverse, 0, 0);
  rig.plug.applySamplerEdit(se::kGain, 6.0, 0);
  rig.plug.applySamplerEdit(se::kTrimRange, 0.0, 0.5);
  rig.waitForJobs();
  // The expected audio is worked out on this thread with the same edit functions, one after the
  // other. The second channel is empty because the sample is mono.
  se::Channels want{ramp(48000), {}};
  for (auto [op, a, b] : {std::tuple{se::kDeleteRange, 0.0, 0.5}, std::tuple{se::kReverse, 0.0, 0.0},
                          std::tuple{se::kGain, 6.0, 0.0}, std::tuple{se::kTrimRange, 0.0, 0.5}}) {
    se::Plan plan;
    // The check fills the plan that apply then uses, so it has to come first. Ranges are fractions
    // of the audio as it stands at that step: the delete takes 48000 frames to 24000, and the
    // trim's 0.5 is then measured on those 24000.
    ASSERT_TRUE(se::check(op, want, kRate, a, b, nullptr, plan));
    se::Markers m;
    se::apply(op, want, kRate, a, b, plan, 0.0, 1.0, m);
  }
  EXPECT_EQ(sourceLeft(rig.plug), want.left);
  EXPECT_EQ(zoneLeft(rig), want.left);
  EXPECT_EQ(rig.plug.sampler().smpUndoDepth(), 4u);
  EXPECT_EQ(rig.plug.sampler().samplerEditsDone(), 4u);
}

TEST(SampleEditHistory, TheHistoryKeepsSixteenEntriesAndANewEditEmptiesRedo) {
  Rig rig;
  rig.loadSample(noise(4800, 3));
  // Even steps lower the level by 1 and odd ones raise it by 1, all queued without waiting, far
  // more than the history holds.
  for (int i = 0; i < 100; ++i) rig.plug.applySamplerEdit(se::kGain, i % 2 ? 1.0 : -1.0, 0);
  rig.waitForJobs();
  EXPECT_EQ(rig.plug.sampler().smpUndoDepth(), 16u);
  rig.plug.applySamplerEdit(se::kUndo, 0, 0);
  rig.plug.applySamplerEdit(se::kUndo, 0, 0);
  rig.waitForJobs();
  EXPECT_EQ(rig.plug.sampler().smpRedoDepth(), 2u);
  rig.plug.applySamplerEdit(se::kReverse, 0, 0);
  rig.waitForJobs();
  EXPECT_EQ(rig.plug.sampler().smpRedoDepth(), 0u);
  // Two undos take the depth from 16 to 14, and the reverse adds one entry, which makes 15.
  EXPECT_EQ(rig.plug.sampler().smpUndoDepth(), 15u);
}

TEST(SampleEditHistory, PasteMovesTheMarkersAndItsUndoPutsThemBack) {
  Rig rig;
  rig.loadSample(ramp(10000));
  rig.plug.GetParam(295)->Set(0.2);
  rig.plug.GetParam(296)->Set(0.6);
  // The range passed in decides what is copied, not the markers set above: 0.0 to 0.1 of 10000
  // frames is 1000, where 0.2 to 0.6 would be 4000.
  ASSERT_EQ(rig.plug.samplerCopyRange(0.0, 0.1), 1000);
  EXPECT_NEAR(Corvalith::smpClipSec(), 1000.0 / kRate, 1e-12);
  // The clipboard is the process's: another instance pastes it.
  Rig other;
  other.loadSample(std::vector<float>(5000, 0.0f));
  other.plug.applySamplerEdit(se::kPaste, 0.5, 0);
  other.waitForJobs();
  const auto pasted = sourceLeft(other.plug);
  ASSERT_EQ(pasted.size(), 6000u);
  // The paste point is 0.5 of 5000 frames, so the clip fills frames 2500 to 3499. This is its last
  // frame, and it still has the ramp's value in a target that was all zeros.
  EXPECT_EQ(pasted[2500 + 999], 999e-5f);
  other.plug.OnIdle();
  EXPECT_NEAR(other.plug.GetParam(295)->Value(), 2500.0 / 6000.0, 1e-3);
  EXPECT_NEAR(other.plug.GetParam(296)->Value(), 3500.0 / 6000.0, 1e-3);

  // Moving a marker after the paste separates two outcomes: the undo must bring back 0.0, the
  // value when the paste was requested, and not keep 0.1.
  other.plug.GetParam(295)->Set(0.1);
  other.plug.applySamplerEdit(se::kUndo, 0, 0);
  other.waitForJobs();
  other.plug.OnIdle();
  EXPECT_NEAR(other.plug.GetParam(295)->Value(), 0.0, 1e-3) << "the markers of the paste request";
  EXPECT_NEAR(other.plug.GetParam(296)->Value(), 1.0, 1e-3);

  // Undo of a level edit leaves the markers where they are.
  other.plug.applySamplerEdit(se::kNormalize, 0, 0);
  other.waitForJobs();
  other.plug.GetParam(295)->Set(0.3);
  other.plug.applySamplerEdit(se::kUndo, 0, 0);
  other.waitForJobs();
  other.plug.OnIdle();
  EXPECT_NEAR(other.plug.GetParam(295)->Value(), 0.3, 1e-3);
}

TEST(SampleEditHistory, AnEditOvertakenByANewSamplerIsDropped) {
  Rig rig;
  rig.loadSample(ramp(4800));
  // Holding the mutex keeps the edit from finishing before the generation changes. The request
  // below is made with the lock held on this same thread, so applySamplerEdit must not take
  // nameMutex itself.
  std::unique_lock<std::mutex> hold(vxtest::samplerBook(rig.plug).nameMutex);
  rig.plug.applySamplerEdit(se::kReverse, 0, 0);
  rig.plug.sampler().bumpSamplerGeneration(); // a sampler preset replaced the content meanwhile
  // Released before the wait, since the worker and sourceLeft both need this mutex.
  hold.unlock();
  rig.waitForJobs();
  EXPECT_EQ(sourceLeft(rig.plug), ramp(4800));
  EXPECT_EQ(rig.plug.sampler().smpUndoDepth(), 0u);
}

// The zone an edit rebuilds keeps what the musician set on the one before
// it: its keys, root, velocities, group, tuning, level and pan, however many
// edits follow one another.
TEST(SampleEditHistory, TheRebuiltZoneKeepsTheSettingsOfTheOneBeforeIt) {
  Rig rig;
  rig.loadSample(noise(9600, 11), noise(9600, 12));
  Layer::Zone set;
  {
    Layer::WriteLock write(rig.layer);
    Layer::Zone z = *rig.layer.zoneAt(0);
    z.keyLo = 40;
    z.keyHi = 72;
    z.rootKey = 48;
    z.groupId = 7;
    z.tuneCents = -35.0f;
    z.gain = 0.5f;
    z.pan = 0.25f;
    z.noExtend = 1;
    z.artMask = 3;
    z.switchSlot = 2;
    rig.layer.setZone(0, z);
    // Done after setZone, because z was copied before the velocities changed and would write the
    // old range back.
    rig.layer.setZoneVelRange(0, 32.0f / 127.0f, 95.0f / 127.0f); // velocities 32 to 95
    // Read back from the layer, so the later checks compare with the velocity limits as stored.
    set = *rig.layer.zoneAt(0);
  }
  // Undo is in the list because it rebuilds the zone too; here it takes back the reverse.
  for (int op : {se::kNormalize, se::kReverse, se::kUndo, se::kGain}) {
    rig.plug.applySamplerEdit(op, -3.0, 0.0);
    rig.waitForJobs();
    const auto zones = rig.zones();
    ASSERT_EQ(zones.size(), 1u) << "op " << op;
    const Layer::Zone& z = zones[0];
    EXPECT_EQ(z.block->left, sourceLeft(rig.plug)) << "op " << op;
    EXPECT_EQ(std::make_pair(z.keyLo, z.keyHi), std::make_pair(40, 72)) << "op " << op;
    EXPECT_EQ(z.rootKey, 48) << "op " << op;
    EXPECT_EQ(std::make_pair(z.velLo, z.velHi), std::make_pair(set.velLo, set.velHi)) << "op " << op;
    EXPECT_EQ(z.groupId, 7) << "op " << op;
    EXPECT_FLOAT_EQ(z.tuneCents, -35.0f) << "op " << op;
    EXPECT_FLOAT_EQ(z.gain, 0.5f) << "op " << op;
    EXPECT_FLOAT_EQ(z.pan, 0.25f) << "op " << op;
    EXPECT_EQ(z.noExtend, 1) << "op " << op;
    // Every articulation and no key switch, whatever the zone before had.
    EXPECT_EQ(z.artMask, 255) << "op " << op;
    EXPECT_EQ(z.switchSlot, -1) << "op " << op;
  }
  // After the edits velocity 96 still leaves the zone silent and 95 plays it.
  for (auto [velocity, plays] : {std::pair{96, false}, std::pair{95, true}}) {
    rig.render.noteOn(rig.render.position(), 60, velocity);
    rig.render.render(640);
    EXPECT_EQ(rig.layer.activeLaneCount() > 0, plays) << "velocity " << velocity;
    rig.render.noteOff(rig.render.position(), 60);
    // A second of silence after the release lets the lanes run out, so the next count starts from
    // none.
    rig.render.render(48000);
  }
}

TEST(SampleEditHistory, EditsWhileTheSamplerPlays) {
  Rig rig;
  rig.loadSample(noise(48000, 9), noise(48000, 10));
  rig.render.noteOn(0, 60, 100);
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    for (int i = 0; i < 20 && !stop; ++i) {
      rig.plug.applySamplerEdit(i % 3 == 0 ? se::kReverse : se::kGain, 0.5, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::uint64_t allocations = 0;
  for (int k = 0; k < 40; ++k) {
    // The scope surrounds the rendering alone and is renewed for each block; the sum must stay
    // zero while edits arrive from the other thread.
    testsupport::AllocationScope scope;
    rig.render.skip(1024);
    allocations += scope.count();
  }
  stop = true;
  // Once the thread has joined, no further edit can be queued, so the wait that follows covers the
  // last one.
  ui.join();
  rig.waitForJobs();
  EXPECT_EQ(allocations, 0u);
  // How many edits ran depends on timing, so no fixed audio is expected, only that zone and source
  // agree.
  EXPECT_EQ(zoneLeft(rig), sourceLeft(rig.plug));
}

} // namespace

#include <fstream>

#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

TEST(SampleEditHistory, AnInstrumentLoadEndsTheHistory) {
  Rig rig;
  rig.loadSample(ramp(4800));
  rig.plug.applySamplerEdit(se::kReverse, 0, 0);
  rig.waitForJobs();
  ASSERT_EQ(rig.plug.sampler().smpUndoDepth(), 1u);
  testsupport::TempDir dir;
  testsupport::writeWav(dir.path() + "/a.wav", std::vector<float>(4800, 0.25f));
  // The temporary stream closes at the end of this statement, so the file is complete before
  // loadSfz reads it.
  std::ofstream(dir.path() + "/kit.sfz") << "<region> sample=a.wav key=60\n";
  ASSERT_EQ(rig.plug.loadSfz(dir.path() + "/kit.sfz", true, true, false, -1, 255), 1) << rig.plug.sampler().samplerLastError();
  EXPECT_EQ(rig.plug.sampler().smpUndoDepth(), 0u);
  // An undo now must not put the old sample back over the instrument.
  rig.plug.applySamplerEdit(se::kUndo, 0, 0);
  rig.waitForJobs();
  ASSERT_EQ(rig.zones().size(), 1u);
  // The constant 0.25 tells the samples apart: the ramp begins at 0 and its reverse at about
  // 0.048.
  EXPECT_EQ(rig.zones()[0].block->left.front(), 0.25f);
}

} // namespace

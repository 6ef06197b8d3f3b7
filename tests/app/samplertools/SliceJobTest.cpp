// The slicing job on a loader thread, its result codes, and the slices
// turned into pad zones by the idle hub.
#include "SamplerToolsFixture.h"

namespace {

using namespace toolstest;

// The job is asked for -4, a negative count that means four equal pieces: 48000 frames give 12000
// each, mapped from key 36 upwards.
TEST(SliceJob, EqualPiecesBecomePadZonesThatPlayTheirRanges) {
  Rig rig;
  rig.loadSample(ramp(48000));
  rig.sliceIntoFourPads();
  const auto slices = rig.plug.sliceSnapshot();
  ASSERT_EQ(slices.size(), 4u);
  const auto zones = rig.zones();
  ASSERT_EQ(zones.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const auto& z = zones[static_cast<std::size_t>(i)];
    EXPECT_EQ(z.keyLo, 36 + i);
    EXPECT_EQ(z.keyHi, 36 + i);
    // Ranges are half-open and touch: piece 1 on key 37 runs from 12000 to 24000, where piece 2
    // begins, so no frame is lost or played twice.
    EXPECT_EQ(z.startFrame, i * 12000);
    EXPECT_EQ(z.endFrame, (i + 1) * 12000);
    EXPECT_EQ(z.isSlice, 1);
    EXPECT_TRUE(z.sourcePath.empty());
    // The pads refer to the slice source's own block and differ only in their frame range.
    EXPECT_EQ(z.block, rig.plug.sampler().sliceSource());
  }
  EXPECT_EQ(rig.plug.sliceJobSerial(), 1);
}

TEST(SliceJob, TransientsOfAClickedSampleAreHeardOnTheirPads) {
  Rig rig;
  std::vector<float> x(static_cast<std::size_t>(2 * kRate), 0.0f);
  addClick(x, 24000);
  addClick(x, 72000);
  rig.loadSample(x);
  ASSERT_EQ(rig.plug.startSliceJob(0.5f, 50.0f), 1);
  rig.waitForJobs();
  rig.plug.OnIdle();
  // Two clicks make three slices, because the silence before the first click is a slice of its own
  // on key 36.
  ASSERT_EQ(rig.plug.sliceCount(), 3);
  // Mapped: the view is told once to drop its "Slicing...".
  std::string hint = "x";
  EXPECT_TRUE(rig.plug.sampler().takeSliceHint(hint));
  EXPECT_EQ(hint, "");
  EXPECT_FALSE(rig.plug.sampler().takeSliceHint(hint));
  // Pad 2 (key 37) plays the first click, from just before it.
  rig.render.noteOn(rig.render.position(), 37, 127);
  const auto out = rig.render.render(4800);
  EXPECT_GT(testsupport::peak(out.left), 0.1f);
}

TEST(SliceJob, RefusedJobsLeaveTheSamplerAsItWas) {
  Rig rig;
  // Nothing loaded: code 0 and its text.
  ASSERT_EQ(rig.plug.startSliceJob(0.5f, 50.0f), 1);
  // A start that returns 1 only means the job was launched; the refusal shows up once the job has
  // ended and the idle hub has run.
  rig.waitForJobs();
  rig.plug.OnIdle();
  EXPECT_EQ(rig.plug.sampler().sliceStatusText(0.0), "Nothing to slice - load a sample first");
  std::string hint;
  EXPECT_TRUE(rig.plug.sampler().takeSliceHint(hint));
  EXPECT_EQ(hint, "Nothing to slice - load a sample first");

  // Live-chop cuts taken on a source of another length: -3, zones kept.
  rig.loadSample(ramp(30000));
  const auto loaded = rig.zones()[0].block;
  vxnode::ChopPlan plan;
  plan.kind = vxnode::ChopPlan::kGivenCuts;
  plan.cuts = {1000, 2000};
  // One frame short of the 30000 loaded. Both cuts would still fit, so the length mismatch alone
  // must refuse the plan.
  plan.srcFrames = 29999;
  rig.plug.pendingChop() = plan;
  ASSERT_EQ(rig.plug.startSliceJob(0.5f, 50.0f), 1);
  EXPECT_EQ(rig.plug.pendingChop().kind, 0) << "the plan is consumed";
  rig.waitForJobs();
  rig.plug.OnIdle();
  EXPECT_EQ(rig.plug.sampler().sliceStatusText(0.0), "The sample changed - live chop taps were dropped, nothing was changed");
  ASSERT_EQ(rig.zones().size(), 1u);
  EXPECT_EQ(rig.zones()[0].block, loaded) << "the loaded sample's zone stays";
  EXPECT_EQ(rig.plug.sliceCount(), 0);
}

TEST(SliceJob, AJobThatThrowsDoesNotLockSlicingOut) {
  Rig rig;
  rig.loadSample(ramp(48000));
  // The probe is static and so shared by every instance. It is cleared only after the job has
  // ended, and before the next start, which must run normally.
  vxapp::SamplerDesk::sliceJobProbe_ = [] { throw std::runtime_error("probe"); };
  ASSERT_EQ(rig.plug.startSliceJob(-2.0f, 50.0f), 1);
  rig.waitForJobs();
  vxapp::SamplerDesk::sliceJobProbe_ = nullptr;
  EXPECT_FALSE(rig.plug.sliceJobRunning());
  int reason = 0;
  EXPECT_TRUE(rig.plug.loaders().takeLoadFailed(reason)) << "the failure is reported";
  ASSERT_EQ(rig.plug.startSliceJob(-2.0f, 50.0f), 1) << "slicing still works";
  rig.waitForJobs();
  // No idle tick has run here: the job itself publishes the slices, and the hub is needed only to
  // map them to pads.
  EXPECT_EQ(rig.plug.sliceCount(), 2);
}

TEST(SliceJob, ASecondStartWhileOneRunsIsRefused) {
  Rig rig;
  rig.loadSample(ramp(48000));
  std::atomic<bool> release{false};
  // A lambda without captures can still reach a static pointer, which leads it to this test's
  // local flag.
  static std::atomic<bool>* gate = nullptr;
  gate = &release;
  vxapp::SamplerDesk::sliceJobProbe_ = [] {
    while (!gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_EQ(rig.plug.startSliceJob(-2.0f, 50.0f), 1);
  rig.plug.pendingChop().kind = vxnode::ChopPlan::kFixedLength;
  EXPECT_EQ(rig.plug.startSliceJob(-3.0f, 50.0f), 0);
  EXPECT_EQ(rig.plug.pendingChop().kind, 0) << "the refused start still consumed its plan";
  // Must come before the wait, or the held job would keep waitForJobs polling until its 20 second
  // limit and fail it.
  release = true;
  rig.waitForJobs();
  vxapp::SamplerDesk::sliceJobProbe_ = nullptr;
  // Two pieces come from the first start; the refused -3 left no trace.
  EXPECT_EQ(rig.plug.sliceCount(), 2);
}

TEST(SliceTempo, TheSliceSourceTempoIsComputedOnceUntilTheSourceChanges) {
  Rig rig;
  std::vector<float> x(static_cast<std::size_t>(5 * kRate), 0.0f);
  // 100 BPM is 0.6 s per beat, or 28800 frames at 48 kHz. The ninth click starts at 230400, inside
  // the 240000 frames.
  for (int b = 0; b < 9; ++b) addClick(x, b * 28800); // 100 BPM
  auto block = Layer::makeBlock(x, {}, false);
  rig.plug.sampler().setSlices(block, kRate, {{0, 1000}});
  double conf = 0.0;
  EXPECT_NEAR(rig.plug.sliceSourceTempo(&conf), 100.0, 0.5);
  EXPECT_GT(conf, 1.0);
  EXPECT_EQ(vxtest::samplerTools(rig.plug).tempoCacheSrc, block.get());
  // A new block of equal length is analysed again.
  std::vector<float> y(x.size(), 0.0f);
  // The length is the same and the old block is still held, so the new one has another address.
  // Silence then yields tempo 0 and confidence 0, not the cached 100.
  rig.plug.sampler().setSlices(Layer::makeBlock(y, {}, false), kRate, {{0, 1000}});
  EXPECT_EQ(rig.plug.sliceSourceTempo(&conf), 0.0);
  EXPECT_EQ(conf, 0.0);
}

// Before any slicing the one sample loaded gives the tempo; a layer that a
// load is filling, or one of several zones, gives none for now.
TEST(SliceTempo, WithoutASliceSourceTheOnlyZoneGivesTheTempo) {
  Rig rig;
  std::vector<float> x(static_cast<std::size_t>(5 * kRate), 0.0f);
  for (int b = 0; b < 9; ++b) addClick(x, b * 28800); // 100 BPM
  rig.loadSample(x);
  // Starts at -1 so that the 0 expected below proves the early exit writes the confidence too.
  double conf = -1.0;
  rig.layer.loadInProgress.store(1);
  EXPECT_EQ(rig.plug.sliceSourceTempo(&conf), 0.0) << "a load is running";
  EXPECT_EQ(conf, 0.0);
  rig.layer.loadInProgress.store(0);
  // The 0 given during the load must not stick: the same zone is measured as soon as the flag
  // drops.
  EXPECT_NEAR(rig.plug.sliceSourceTempo(&conf), 100.0, 0.5);
  EXPECT_GT(conf, 1.0);
  Layer::ZoneArgs a;
  a.rate = kRate;
  // The second zone holds the same audio, so it is the zone count, not differing material, that
  // withholds the tempo.
  ASSERT_GE(rig.layer.addZone(x, {}, a), 0);
  EXPECT_EQ(rig.plug.sliceSourceTempo(&conf), 0.0) << "two zones: no one sample to measure";
  EXPECT_EQ(conf, 0.0);
}

} // namespace

// The preview player heard through ProcessBlock, the sample player's buffers
// and positions, slice auditions, and live chop fed by MIDI taps.
#include "SamplerToolsFixture.h"

#include "framework/plugin/IMidiMsg.h"
#include "support/AllocCounter.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using namespace toolstest;

std::vector<float> sine(int frames, double hz, double rate = kRate, float amp = 0.5f) {
  std::vector<float> v(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[static_cast<std::size_t>(i)] = amp * static_cast<float>(std::sin(2.0 * 3.14159265358979 * hz * i / rate));
  return v;
}

// The preview is heard through the master stage, so late by its look-ahead:
// the largest error of the heard frames 2k (k from..to) against gain times
// frame k of the buffer, at the lag that fits best (written to late).
template <class Heard>
float fitAtHalfRate(const Heard& heard, const std::vector<float>& x, float gain, int from, int to, int& late) {
  float best = 1e9f;
  for (int d = 0; d < 512; ++d) {
    float worst = 0.0f;
    for (int i = 2 * from; i < 2 * to && static_cast<std::size_t>(d + i) < heard.size(); i += 2)
      worst = std::max(worst, std::fabs(static_cast<float>(heard[static_cast<std::size_t>(d + i)]) -
                                        gain * x[static_cast<std::size_t>(i / 2)]));
    if (worst < best) best = worst, late = d;
  }
  return best;
}

std::shared_ptr<const vxapp::PreviewPCM> published(Corvalith& plug) { return plug.sampler().previewBuffer(); }

TEST(Preview, ARegionIsAddedToTheOutputOnceAtItsRateWithoutAllocating) {
  Rig rig;
  rig.render.render(256);
  const auto x = sine(2400, 500.0, 24000.0); // 0.1 s at half the host rate
  rig.plug.previewPlayRegion(x.data(), nullptr, 2400, 24000.0, 0.6f);
  // Drive the first blocks by hand to count allocations on the audio path.
  std::vector<iplug::sample> l(64), r(64), il(64), ir(64);
  iplug::sample* ins[2] = {il.data(), ir.data()};
  iplug::sample* outs[2] = {l.data(), r.data()};
  std::vector<float> heard;
  heard.reserve(1280);
  {
    testsupport::AllocationScope scope;
    for (int b = 0; b < 20; ++b) {
      rig.plug.ProcessBlock(ins, outs, 64);
      for (int i = 0; i < 64; ++i) heard.push_back(static_cast<float>(l[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(scope.count(), 0u) << "the preview allocates nothing on the audio thread";
  }
  // Past the master stage's look-ahead frame 2k is frame k of the buffer, at the player's gain.
  int late = 0;
  EXPECT_LT(fitAtHalfRate(heard, x, 0.6f, 64, 320, late), 0.01f) << "late by " << late;
  auto rest = rig.render.render(4800);
  EXPECT_GT(testsupport::peak(rest.left, 0, 3000), 0.2f);
  // What stays is the master stage's own decay, 40 dB down.
  EXPECT_LT(testsupport::peak(rest.left, 3600 + late), 0.003f) << "it ends after 4,800 host frames";
  EXPECT_EQ(rig.plug.sampler().previewPosition(), -1);
}

// The preview is part of the instrument's sound: the master stage (its
// volume, limiter and output safety) shapes it like every other source.
TEST(Preview, IsHeardThroughTheMasterStage) {
  constexpr int kVolume = 2;
  Rig rig;
  const auto x = sine(96000, 500.0);
  rig.plug.previewPlayRegion(x.data(), nullptr, 96000, kRate, 0.6f);
  EXPECT_NEAR(testsupport::peak(rig.render.render(4800).left, 480), 0.3f, 0.03f) << "heard at unity volume";
  rig.plug.GetParam(kVolume)->Set(0.0);
  rig.plug.OnParamChange(kVolume);
  const auto muted = rig.render.render(9600);
  EXPECT_GT(rig.plug.sampler().previewPosition(), 0) << "still playing";
  EXPECT_LT(testsupport::peak(muted.left, 4800), 1e-5f) << "silent once the master volume is down";
}

TEST(Preview, StopSilencesAndALoopKeepsPlaying) {
  Rig rig;
  auto b = std::make_shared<vxapp::PreviewPCM>();
  b->left = b->right = sine(480, 1000.0);
  b->rate = kRate;
  b->loop = true;
  rig.plug.previewPublishPcm_(b, 0.5f);
  rig.render.render(48000);
  EXPECT_GT(testsupport::peak(rig.render.render(480).left), 0.2f) << "still looping after a second";
  const int gen = rig.plug.sampler().previewStopGeneration();
  rig.plug.previewStop();
  EXPECT_EQ(rig.plug.sampler().previewStopGeneration(), gen + 1);
  const int late = rig.plug.GetLatency();
  EXPECT_LT(testsupport::peak(rig.render.render(480 + late).left, late + 64), 0.005f);
}

TEST(SamplePlayer, PlayModesShapeTheWholeSampleBuffer) {
  Rig rig;
  rig.loadSample(ramp(1000, 1e-3f));
  struct Case {
    int mode;
    std::size_t frames;
    float first, last;
    bool loop;
  };
  // Off, Reverse, Loop F-R (frames 0..999 then 998 down to 1).
  for (const Case c : {Case{0, 1000, 0.0f, 0.999f, false}, Case{3, 1000, 0.999f, 0.0f, false},
                       Case{5, 1998, 0.0f, 0.001f, true}}) {
    rig.plug.GetParam(1121)->Set(c.mode);
    ASSERT_TRUE(rig.plug.smpPbStart(1)) << c.mode;
    const auto b = published(rig.plug);
    ASSERT_EQ(b->left.size(), c.frames);
    EXPECT_FLOAT_EQ(b->left.front(), c.first);
    EXPECT_FLOAT_EQ(b->left.back(), c.last);
    EXPECT_EQ(b->loop, c.loop);
    EXPECT_EQ(rig.plug.smpPbKind(), 1);
  }
  rig.plug.dsp().previewPlayer().pos.store(1500);
  EXPECT_EQ(rig.plug.smpPbFrame(), 498) << "Loop F-R maps the way back onto the source";
  // Pressing the slice player with nothing sliced stops the looping sample
  // rather than leaving it running behind a refused start.
  EXPECT_FALSE(rig.plug.smpPbStart(2));
  EXPECT_EQ(rig.plug.smpPbKind(), 0);
  EXPECT_EQ(rig.plug.sampler().previewPlayingId(), 0u);
}

TEST(SamplePlayer, SlicesPlayInTurnWithFadesOnlyWhereTheyJump) {
  Rig rig;
  auto block = Layer::makeBlock(std::vector<float>(8000, 0.5f), {}, false);
  rig.plug.sampler().setSlices(block, kRate, {{0, 1000}, {1000, 2000}});
  ASSERT_TRUE(rig.plug.smpPbStart(2));
  auto b = published(rig.plug);
  ASSERT_EQ(b->left.size(), 2000u);
  EXPECT_EQ(b->left[999], 0.5f) << "contiguous slices: no fade";
  EXPECT_EQ(b->left[1000], 0.5f);

  rig.plug.sampler().setSlices(block, kRate, {{0, 1000}, {5000, 6000}, {7000, 7001}});
  rig.plug.smpPbStop();
  ASSERT_TRUE(rig.plug.smpPbStart(2));
  b = published(rig.plug);
  ASSERT_EQ(b->left.size(), 2000u) << "a one-frame slice adds nothing";
  const int F = 72; // 1.5 ms at 48 kHz
  EXPECT_EQ(b->left[999], 0.0f);
  EXPECT_FLOAT_EQ(b->left[1000 - F], 0.5f * (F - 1) / F);
  EXPECT_EQ(b->left[1000], 0.0f);
  EXPECT_FLOAT_EQ(b->left[1000 + F - 1], 0.5f * (F - 1) / F);
  EXPECT_EQ(b->left[1000 + F], 0.5f);
  EXPECT_EQ(rig.plug.sampler().smpPbSession().marks, (std::vector<std::int32_t>{0, 1000, 2000, 2000}));
  rig.plug.dsp().previewPlayer().pos.store(1200);
  EXPECT_EQ(rig.plug.smpPbSlice(), 1);

  // Another audition takes the buffer: the player reads idle and the tick clears it.
  rig.plug.auditionSlice(0);
  EXPECT_EQ(rig.plug.smpPbKind(), 0);
  EXPECT_TRUE(rig.plug.smpPbTick());
  EXPECT_EQ(rig.plug.sampler().smpPbSession().kind, 0);
  EXPECT_EQ(published(rig.plug)->left.size(), 1000u);
}

TEST(LiveChop, TapsAreKeptApartAndCapped) {
  Rig rig;
  rig.loadSample(ramp(441000), {}, 44100.0);
  ASSERT_TRUE(rig.plug.sampler().liveChopStart());
  EXPECT_FALSE(rig.plug.smpPbStart(1)) << "the player waits while a take is open";
  EXPECT_EQ(rig.plug.sampler().liveChopTapAt(450), 1);
  EXPECT_EQ(rig.plug.sampler().liveChopTapAt(10), 1) << "440 frames from a cut: under 10 ms";
  EXPECT_EQ(rig.plug.sampler().liveChopTapAt(8), 2);
  for (int i = 2; i < 128; ++i) rig.plug.sampler().liveChopTapAt(1000 + i * 1000);
  EXPECT_EQ(rig.plug.sampler().liveChopTapAt(400000), 128) << "the 129th tap changes nothing";
  EXPECT_EQ(rig.plug.sampler().liveChopCuts().size(), 128u);
  // Shift and arrows neither tap nor claim the tap key.
  EXPECT_FALSE(rig.plug.sampler().liveChopKey(16));
  EXPECT_FALSE(rig.plug.sampler().liveChopKey(38));
  EXPECT_EQ(vxtest::samplerTools(rig.plug).chopTapKey, 0);
  // A replaced sampler makes the take stale.
  rig.plug.sampler().bumpSamplerGeneration();
  EXPECT_EQ(rig.plug.sampler().liveChopTapAt(5000), -1);
  EXPECT_FALSE(rig.plug.sampler().liveChopActive());
}

// A preset loaded while a take is open replaces the sample the take cuts:
// the take ends rather than cutting the new sample at the old one's taps.
TEST(LiveChop, APresetLoadedDuringATakeEndsIt) {
  Rig rig;
  testsupport::TempDir dir;
  const std::string preset = dir.path() + "/p.vxwp";
  ASSERT_TRUE(rig.plug.saveVxwpFile(preset.c_str()));
  rig.loadSample(ramp(48000));
  auto& s = rig.plug.sampler();
  ASSERT_TRUE(s.liveChopStart());
  ASSERT_EQ(s.liveChopTapAt(12000), 1);
  ASSERT_TRUE(rig.plug.loadPreset(preset));
  rig.waitForJobs();
  rig.plug.OnIdle();
  EXPECT_FALSE(s.liveChopActive());
  EXPECT_EQ(s.liveChopTapAt(24000), -1);
  EXPECT_FALSE(s.liveChopPrepareCommit()) << "no slices from the old sample's taps";
}

// The first key pressed during a take becomes its tap key: it cuts while the
// sample plays and plays it again once it ended; any other key is left to
// the editor.
TEST(LiveChop, TheFirstKeyClaimsTappingAndReplaysAfterTheEnd) {
  Rig rig;
  rig.plug.setQwertyOn(false); // keys that play notes never tap
  rig.loadSample(ramp(4800));
  auto& s = rig.plug.sampler();
  ASSERT_TRUE(s.liveChopStart());
  rig.render.render(1280);
  const std::int64_t heard = s.liveChopPosFrames();
  ASSERT_GT(heard, 64);
  EXPECT_TRUE(s.liveChopKey('J'));
  EXPECT_EQ(s.liveChopCuts(), (std::vector<std::int32_t>{static_cast<std::int32_t>(heard - 64)}))
      << "a key cuts one block before what is heard";
  EXPECT_FALSE(s.liveChopKey('K')) << "a second key neither taps nor takes over";
  EXPECT_EQ(s.liveChopCuts().size(), 1u);
  rig.render.render(9600); // the sample has ended
  ASSERT_FALSE(s.liveChopPlaying());
  EXPECT_TRUE(s.liveChopKey('J'));
  EXPECT_TRUE(s.liveChopPlaying()) << "the tap key plays the take again";
  EXPECT_EQ(s.liveChopCuts().size(), 1u);
  s.liveChopRtArm(false);
  EXPECT_FALSE(s.liveChopKey('J')) << "a disarmed take takes no key";
}

TEST(LiveChop, MidiTapsCutWhereTheSampleIsHeardAndCommitAsSlices) {
  Rig rig;
  rig.loadSample(ramp(96000));
  rig.render.render(640);
  ASSERT_TRUE(rig.plug.sampler().liveChopStart());
  EXPECT_EQ(rig.plug.dsp().previewPlayer().tapBackFrames.load(), 64);
  rig.render.render(6400); // 100 blocks: the preview is at 6,400
  // The first note claims tapping; the second plays the sampler as usual.
  rig.render.noteOn(rig.render.position() + 10, 50, 100);
  rig.render.noteOn(rig.render.position() + 20, 62, 100);
  rig.render.render(64);
  EXPECT_EQ(rig.plug.sampler().liveChopDrainMidi(), 1);
  EXPECT_EQ(rig.plug.sampler().liveChopCuts(), (std::vector<std::int32_t>{6400 + 10 - 64}));
  EXPECT_GE(rig.layer.activeLaneCount(), 1) << "note 62 reached the sampler";
  EXPECT_EQ(rig.plug.dsp().previewPlayer().tapNote.load(), 50);

  rig.render.render(48000);
  rig.render.noteOn(rig.render.position(), 50, 100);
  rig.render.render(64);
  EXPECT_EQ(rig.plug.sampler().liveChopDrainMidi(), 1);
  ASSERT_EQ(rig.plug.sampler().liveChopCuts().size(), 2u);

  // Committing hands the cuts to the slicing job, which snaps and slices.
  ASSERT_TRUE(rig.plug.sampler().liveChopPrepareCommit());
  ASSERT_EQ(rig.plug.startSliceJob(0.5f, 50.0f), 1);
  rig.plug.sampler().liveChopCancel();
  rig.waitForJobs();
  const auto cuts = vxtest::samplerTools(rig.plug).chopCuts;
  const auto slices = rig.plug.sliceSnapshot();
  ASSERT_EQ(slices.size(), 2u);
  EXPECT_EQ(slices[0].first, 6346);
  EXPECT_EQ(slices[1].second, 96000);
}

TEST(LiveChop, ANoteBeforePlaybackReplaysTheSample) {
  Rig rig;
  rig.loadSample(ramp(4800));
  ASSERT_TRUE(rig.plug.sampler().liveChopStart());
  rig.render.render(9600); // the 0.1 s sample has ended
  EXPECT_FALSE(rig.plug.sampler().liveChopPlaying());
  EXPECT_EQ(rig.plug.sampler().liveChopTap(), -1) << "a click before playback adds nothing";
  rig.render.noteOn(rig.render.position(), 40, 100);
  rig.render.render(64);
  EXPECT_EQ(rig.plug.sampler().liveChopDrainMidi(), 0) << "a replay request is not a tap";
  EXPECT_TRUE(rig.plug.sampler().liveChopPlaying());
  EXPECT_TRUE(rig.plug.sampler().liveChopCuts().empty());
  // Cancelling the take silences the sample it was playing.
  rig.plug.sampler().liveChopCancel();
  EXPECT_EQ(rig.plug.sampler().previewPlayingId(), 0u);
}

// A file pointed at in a browser decodes on a loader thread and plays once at
// its own rate; a newer audition or a stop overtakes one still decoding; a
// file that does not decode leaves what plays alone and raises no failure.
TEST(FilePreview, DecodesInTheBackgroundAndOnlyTheLatestPlays) {
  testsupport::TempDir dir;
  const std::string longFile = testsupport::writeWav(dir.path() + "/long.wav", sine(48000 * 20, 220.0));
  const std::string shortFile = testsupport::writeWav(dir.path() + "/short.wav", sine(2400, 500.0, 24000.0), {}, -1, 24000);
  {
    Rig rig;
    rig.plug.previewLoadAndPlay(longFile.c_str());
    rig.plug.previewLoadAndPlay(shortFile.c_str());
    rig.waitForJobs();
    const auto b = published(rig.plug);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->left.size(), 2400u) << "the last one started plays, however long the first took";
    EXPECT_EQ(b->rate, 24000.0);
    EXPECT_FALSE(b->loop);
    const auto out = rig.render.render(6400);
    const auto x = sine(2400, 500.0, 24000.0);
    int late = 0;
    EXPECT_LT(fitAtHalfRate(out.left, x, 0.4f, 64, 2000, late), 0.01f) << "late by " << late;
    EXPECT_LT(testsupport::peak(out.left, 4900 + late), 0.003f) << "it plays once";

    rig.plug.previewPlayRegion(x.data(), nullptr, 2400, 24000.0, 0.6f);
    const std::uint32_t playing = rig.plug.sampler().previewPlayingId();
    rig.plug.previewLoadAndPlay((dir.path() + "/missing.wav").c_str());
    rig.waitForJobs();
    EXPECT_EQ(rig.plug.sampler().previewPlayingId(), playing) << "a file that does not decode changes nothing";
    EXPECT_EQ(rig.plug.sampler().previewPosition(), 0);
    int reason = 0;
    EXPECT_FALSE(rig.plug.loaders().takeLoadFailed(reason)) << "and says nothing";
  }
  {
    Rig rig;
    rig.plug.previewLoadAndPlay(longFile.c_str());
    rig.plug.previewStop();
    rig.waitForJobs();
    EXPECT_FALSE(published(rig.plug)) << "stopped while decoding: nothing plays when decoding ends";
    EXPECT_EQ(rig.plug.sampler().previewPosition(), -1);
  }
}

} // namespace

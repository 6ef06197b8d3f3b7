// What the render leaves for the editor: envelope records that follow a
// played note, copied whole while the audio thread keeps publishing, the
// sounding query and the grain clouds.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/core/SnapshotCell.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;
using vxnode::EnvRecord;
using vxnode::EnvUiCells;

constexpr double kRate = 48000.0;
constexpr int kAttack = 3, kDecay = 4, kSustain = 5, kRelease = 6;
constexpr int kEnv1Delay = 73, kEnv1Hold = 74;

EnvUiCells::Records records(OfflineRender& r) {
  EnvUiCells::Records out{};
  EXPECT_TRUE(r.plug().dsp().envUiCells().records.read(out));
  return out;
}

// ENV 1 of a held note: the record walks delay, attack, hold, decay and
// sustain with the progress rising inside each timed stage, then release
// after the key lets go, then idle. ENV 5, which nothing uses, stays idle.
TEST(EditorSnapshots, AHeldNotesEnvelopeRecordFollowsItsStages) {
  OfflineRender r(kRate, 64);
  r.plug().dsp().setEditorOpen(true); // the records are published for an open editor
  auto set = [&](int idx, double v) { r.plug().GetParam(idx)->Set(v); r.plug().OnParamChange(idx); };
  set(kEnv1Delay, 50.0);
  set(kAttack, 100.0);
  set(kEnv1Hold, 50.0);
  set(kDecay, 100.0);
  set(kSustain, 50.0);
  set(kRelease, 100.0);
  r.skip(640);
  EXPECT_EQ(records(r)[0].stage, -1);
  r.noteOn(r.position(), 60);
  std::vector<int> stages;
  std::vector<float> progress;
  for (int b = 0; b < 600; ++b) { // 0.8 s held
    r.skip(64);
    const auto rec = records(r);
    stages.push_back(rec[0].stage);
    progress.push_back(rec[0].progress);
    EXPECT_EQ(rec[4].stage, -1);
    EXPECT_FLOAT_EQ(rec[0].timeScale, 1.0f);
  }
  // Every stage appears, in order, and within a timed stage progress never falls.
  std::vector<int> seen;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (seen.empty() || seen.back() != stages[i]) {
      seen.push_back(stages[i]);
    } else if (stages[i] != 4) {
      EXPECT_GE(progress[i], progress[i - 1]) << "stage " << stages[i] << " at block " << i;
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FLOAT_EQ(progress.back(), 1.0f);
  EXPECT_NEAR(records(r)[0].level, 0.5f, 0.01f);
  r.noteOff(r.position(), 60);
  r.skip(128);
  EXPECT_EQ(records(r)[0].stage, 5);
  r.skip(48000);
  EXPECT_EQ(records(r)[0].stage, -1);
}

// A drawn shape rising to 1 at 50 ms, sustaining at 0.5 from 100 ms and
// released to 0 at `end` seconds.
vxnode::MpEnvStore::Shape DrawnShape(float end) {
  vxnode::MpEnvStore::Shape shape;
  shape.count = 4;
  shape.sustain = 2;
  shape.time[1] = 0.05f;
  shape.time[2] = 0.1f;
  shape.time[3] = end;
  shape.level[1] = 1.0f;
  shape.level[2] = 0.5f;
  return shape;
}

// A drawn envelope's record places the playhead on its shape: it runs while
// the shape plays, stops at the sustain point while the key is held, and
// goes on from there into the release, for the global envelope and for a
// voice's copy alike.
TEST(EditorSnapshots, ADrawnEnvelopesPlayheadHoldsAtItsSustainPointAndReleasesFromThere) {
  constexpr int kEnv1Mode = 419, kEnv4Mode = 526, kEnv4Voicing = 532, kSamplerEnvSource = 260, kUsesEnv4 = 4;
  constexpr int kMultiPoint = 1;
  // The sustain point at 100 ms is a third of the shape.
  const vxnode::MpEnvStore::Shape shape = DrawnShape(0.3f);
  const struct {
    const char* name;
    int record;
  } kCases[] = {{"ENV 1, global", 0}, {"ENV 4, per voice", 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OfflineRender r(kRate, 64);
    r.plug().dsp().setEditorOpen(true);
    auto set = [&](int idx, double v) { r.plug().GetParam(idx)->Set(v); r.plug().OnParamChange(idx); };
    if (c.record == 0) {
      set(kEnv1Mode, kMultiPoint);
    } else {
      set(kRelease, 1000.0); // the voice outlives ENV 4's release
      set(kSamplerEnvSource, kUsesEnv4);
      set(kEnv4Mode, kMultiPoint);
      set(kEnv4Voicing, 0);
    }
    r.plug().setMpEnvShape(c.record, shape);
    r.skip(640);
    r.noteOn(r.position(), 60);
    r.skip(2400); // 50 ms: at the top of the first segment
    EXPECT_NEAR(records(r)[static_cast<std::size_t>(c.record)].progress, 0.05f / 0.3f, 0.02f);
    r.skip(19200); // 450 ms held: long past the sustain point
    const EnvRecord held = records(r)[static_cast<std::size_t>(c.record)];
    EXPECT_GE(held.stage, 1);
    EXPECT_NEAR(held.progress, 0.1f / 0.3f, 0.001f);
    EXPECT_NEAR(held.level, 0.5f, 0.01f);
    r.noteOff(r.position(), 60);
    r.skip(4800); // 100 ms into the 200 ms release
    const EnvRecord released = records(r)[static_cast<std::size_t>(c.record)];
    EXPECT_GE(released.stage, 1);
    EXPECT_NEAR(released.progress, 0.2f / 0.3f, 0.02f);
  }
}

// A voice's copy of ENV 4 leaves the display with its voice, also when the
// voice ends (its amplifier released) in the middle of that copy's release.
TEST(EditorSnapshots, AVoicesEnvelopeCopyLeavesTheDisplayWhenTheVoiceEnds) {
  constexpr int kEnv4Mode = 526, kEnv4Release = 521, kEnv4Voicing = 532, kSamplerEnvSource = 260, kUsesEnv4 = 4;
  const vxnode::MpEnvStore::Shape shape = DrawnShape(2.1f); // a 2 s release
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "ADSR" : "multi-point");
    OfflineRender r(kRate, 64);
    r.plug().dsp().setEditorOpen(true);
    auto set = [&](int idx, double v) { r.plug().GetParam(idx)->Set(v); r.plug().OnParamChange(idx); };
    set(kSamplerEnvSource, kUsesEnv4);
    set(kEnv4Mode, mode);
    set(kEnv4Release, 2000.0);
    set(kEnv4Voicing, 0);
    set(kRelease, 20.0); // the amplifier lets the voice go long before ENV 4 ends
    r.plug().setMpEnvShape(3, shape);
    r.noteOn(r.position(), 60);
    r.skip(9600);
    EXPECT_GE(records(r)[3].stage, 0);
    r.noteOff(r.position(), 60);
    r.skip(640);
    EXPECT_EQ(records(r)[3].stage, 5);
    r.skip(24000); // half a second: the voice has ended, its ENV 4 copy had not
    EXPECT_FALSE(r.plug().dsp().anyVoiceSounding());
    EXPECT_EQ(records(r)[3].stage, -1);
    EXPECT_EQ(records(r)[3].level, 0.0f);
  }
}

// ENV 4 set per voice shows the newest voice's own copy: a second note's
// attack and then its release while the first key still sustains, and the
// first note's sustain once the second has ended. Set global, the one shared
// envelope keeps sustaining while any key is down.
TEST(EditorSnapshots, AnEnvelopeSetPerVoiceShowsTheNewestVoicesCopy) {
  constexpr int kEnv4Attack = 517, kEnv4Decay = 519, kEnv4Sustain = 520, kEnv4Release = 521, kEnv4Voicing = 532;
  constexpr int kSamplerEnvSource = 260, kUsesEnv4 = 4;
  for (const int voicing : {0, 1}) {
    SCOPED_TRACE(voicing == 0 ? "per voice" : "global");
    OfflineRender r(kRate, 64);
    r.plug().dsp().setEditorOpen(true); // the records are published for an open editor
    auto set = [&](int idx, double v) { r.plug().GetParam(idx)->Set(v); r.plug().OnParamChange(idx); };
    set(kSamplerEnvSource, kUsesEnv4);
    set(kEnv4Attack, 50.0);
    set(kEnv4Decay, 50.0);
    set(kEnv4Sustain, 0.5);
    set(kEnv4Release, 100.0);
    set(kEnv4Voicing, voicing);
    r.noteOn(r.position(), 60);
    r.skip(9600); // 0.2 s: the first note sustains
    EXPECT_EQ(records(r)[3].stage, 4);
    r.noteOn(r.position(), 64);
    r.skip(640);
    EXPECT_EQ(records(r)[3].stage, 1);
    r.skip(9600);
    r.noteOff(r.position(), 64);
    r.skip(640);
    EXPECT_EQ(records(r)[3].stage, voicing == 0 ? 5 : 4);
    r.skip(24000); // the second note has died away
    EXPECT_EQ(records(r)[3].stage, 4);
    EXPECT_NEAR(records(r)[3].level, 0.5f, 0.02f);
  }
}

// The sounding query: true while a note renders, false once the render
// stops coming, whatever the voices say, and true again when it comes back.
// A closed editor reads nothing, so the render leaves the records as they
// stood; the first block after the editor opens shows the sounding note.
TEST(EditorSnapshots, TheRecordsAreRenewedOnlyWhileTheEditorIsOpen) {
  OfflineRender r(kRate, 64);
  r.plug().dsp().setEditorOpen(true);
  r.skip(64);
  const std::uint32_t open = r.plug().dsp().envUiCells().records.version();
  EXPECT_EQ(records(r)[0].stage, -1);
  r.plug().dsp().setEditorOpen(false);
  r.noteOn(r.position(), 60);
  r.skip(64 * 20);
  EXPECT_EQ(r.plug().dsp().envUiCells().records.version(), open);
  EXPECT_EQ(records(r)[0].stage, -1);
  r.plug().dsp().setEditorOpen(true);
  r.skip(64);
  EXPECT_GT(r.plug().dsp().envUiCells().records.version(), open);
  EXPECT_GE(records(r)[0].stage, 0);
}

TEST(EditorSnapshots, SoundingFollowsTheRenderNotJustTheVoices) {
  OfflineRender r(kRate, 64);
  r.skip(6400);
  EXPECT_FALSE(r.plug().dsp().soundingForUI());
  r.noteOn(r.position(), 60);
  r.skip(640);
  EXPECT_TRUE(r.plug().dsp().soundingForUI());
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_TRUE(r.plug().dsp().anyVoiceSounding());
  EXPECT_FALSE(r.plug().dsp().soundingForUI());
  EXPECT_FALSE(r.plug().dsp().soundingForUI());
  r.skip(64);
  EXPECT_TRUE(r.plug().dsp().soundingForUI());
}

// Grain clouds: the query walks the active lanes of oscillator osc only,
// copies at most its capacity, and with capacity 0 reports only the stamp.
TEST(EditorSnapshots, GrainCloudsAreCopiedFromTheActiveLanes) {
  OfflineRender r(kRate, 64);
  r.noteOn(r.position(), 60);
  r.skip(640);
  vxnode::DspCoreRuntime& dsp = r.plug().dsp();
  vxnode::PolyVoiceCore* core = dsp.core(0);
  ASSERT_NE(core, nullptr);
  int lane = -1;
  for (int l = 0; l < vxnode::PolyVoiceCore::kLanes && lane < 0; ++l)
    if (core->laneActive[l] == 1) lane = l;
  ASSERT_GE(lane, 0);
  // What a grain voice of oscillator 1 publishes: three live grains.
  vxnode::GrainVoice& g = core->grains[0 * vxnode::PolyVoiceCore::kLanes + lane];
  for (int s = 0; s < vxnode::GrainVoice::kSlots; ++s) g.visActive[s].store(0);
  for (int s : {3, 10, 40}) {
    g.visActive[s].store(1);
    g.visPos[s].store(0.01f * static_cast<float>(s));
    g.visPhase[s].store(0.5f);
    g.visPan[s].store(-0.25f);
  }
  std::uint32_t s1 = 0, s2 = 0;
  EXPECT_EQ(dsp.oscGrainVis(0, nullptr, nullptr, nullptr, 0, s1), 0);
  g.visGeneration.fetch_add(1);
  EXPECT_EQ(dsp.oscGrainVis(0, nullptr, nullptr, nullptr, 0, s2), 0);
  EXPECT_EQ(s2, s1 + 1);
  std::vector<float> pos(64), ph(64), bal(64);
  ASSERT_EQ(dsp.oscGrainVis(0, pos.data(), ph.data(), bal.data(), 64, s2), 3);
  EXPECT_FLOAT_EQ(pos[0], 0.03f);
  EXPECT_FLOAT_EQ(pos[2], 0.40f);
  EXPECT_FLOAT_EQ(ph[1], 0.5f);
  EXPECT_FLOAT_EQ(bal[1], -0.25f);
  EXPECT_EQ(dsp.oscGrainVis(0, pos.data(), ph.data(), bal.data(), 2, s2), 2);
  // Oscillator 2's grain voices publish nothing; an index past 2 means oscillator 3.
  EXPECT_EQ(dsp.oscGrainVis(1, pos.data(), ph.data(), bal.data(), 64, s2), 0);
  EXPECT_EQ(dsp.oscGrainVis(7, pos.data(), ph.data(), bal.data(), 64, s2), 0);
  // While the cores are being rebuilt the query gives up at once.
  std::lock_guard<std::mutex> rebuilding(dsp.corePoolMutex());
  EXPECT_EQ(dsp.oscGrainVis(0, pos.data(), ph.data(), bal.data(), 64, s2), 0);
  EXPECT_EQ(s2, 0u);
}

// One thread publishes records whose every word derives from one counter;
// another copies them as fast as it can. A copy that mixed two
// publications would break the derivation.
TEST(SnapshotHandOff, ACopyIsNeverTornBetweenTwoPublications) {
  EnvUiCells cells;
  std::atomic<bool> done{false};
  std::atomic<int> last{0};
  std::atomic<long long> copies{0};
  // The publisher goes on until the reader has copied often enough, however
  // little time a loaded machine gives either thread.
  constexpr int kPublishes = 200000;
  constexpr long long kCopies = 2000;
  std::thread audio([&] {
    for (int n = 1; n <= kPublishes || copies.load() < kCopies; ++n) {
      EnvUiCells::Records recs{};
      for (int k = 0; k < EnvUiCells::kEnvs; ++k) {
        auto& r = recs[static_cast<std::size_t>(k)];
        r.stage = n + k;
        r.progress = static_cast<float>(n % 1000) + static_cast<float>(k);
        r.level = static_cast<float>(n % 777) * 0.5f;
        r.timeScale = static_cast<float>(n % 333) + 2.0f;
      }
      cells.records.publish(recs);
      last.store(n);
    }
    done.store(true);
  });
  long long torn = 0, backwards = 0;
  int lastStage = 0;
  while (!done.load()) {
    EnvUiCells::Records got{};
    if (!cells.records.read(got)) continue;
    ++copies;
    const int n = got[0].stage;
    if (n < 1) continue; // the constructor's empty publication
    backwards += n < lastStage ? 1 : 0;
    lastStage = n;
    for (int k = 0; k < EnvUiCells::kEnvs; ++k) {
      const auto& r = got[static_cast<std::size_t>(k)];
      const bool whole = r.stage == n + k && r.progress == static_cast<float>(n % 1000) + static_cast<float>(k) &&
                         r.level == static_cast<float>(n % 777) * 0.5f &&
                         r.timeScale == static_cast<float>(n % 333) + 2.0f;
      torn += whole ? 0 : 1;
    }
  }
  audio.join();
  EXPECT_GE(copies.load(), kCopies);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
  EnvUiCells::Records final{};
  ASSERT_TRUE(cells.records.read(final));
  EXPECT_EQ(final[0].stage, last.load());
}

// The real render publishing while an editor thread copies: no data race,
// and every copy holds values a record can take.
TEST(SnapshotHandOff, RecordsReadWhileTheAudioThreadRenders) {
  OfflineRender r(kRate, 64);
  r.plug().dsp().setEditorOpen(true); // the records are published for an open editor
  r.noteOn(0, 60);
  r.noteOff(48000, 60);
  std::atomic<bool> done{false};
  std::atomic<long long> copies{0};
  std::thread audio([&] {
    // In portions, each after the editor's next copy: the reads meet the
    // renders however the machine schedules the two threads.
    for (int portion = 0; portion < 16; ++portion) {
      r.skip(6000);
      const long long seen = copies.load();
      while (copies.load() == seen) std::this_thread::yield();
    }
    done.store(true);
  });
  const EnvUiCells& cells = r.plug().dsp().envUiCells();
  long long bad = 0;
  while (!done.load()) {
    EnvUiCells::Records got{};
    if (!cells.records.read(got)) continue;
    copies.fetch_add(1);
    for (const EnvRecord& rec : got)
      bad += rec.stage >= -1 && rec.stage <= 5 && rec.progress >= 0.0f && rec.progress <= 1.0f && rec.level >= 0.0f &&
                     rec.level <= 1.0f && rec.timeScale > 0.0f
                 ? 0
                 : 1;
  }
  audio.join();
  EXPECT_GE(copies.load(), 16);
  EXPECT_EQ(bad, 0);
}

} // namespace

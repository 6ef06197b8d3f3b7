// Note start and end: global envelope holds by key and channel, pedals
// parking releases and drone notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "FakeHost.h"
#include "engine/library/WavetableBank.h"
#include "engine/core/FpuMode.h"
#include "engine/core/SpectralTables.h"

using enginetest::Rig;
using vxnode::AudioThreadScope;
using vxnode::DspCoreRuntime;

namespace {
bool envReleased(DspCoreRuntime& dsp) { return dsp.globalEnv(0).stage == vxnode::AdsrEnv::kRelease; }
} // namespace

TEST(Notes, GlobalEnvelopesFollowKeysPerChannel) {
  Rig rig;
  AudioThreadScope audio;
  rig.dsp.globalEnv(0).level = 0.5f; // an audible envelope
  rig.dsp.noteOn(60, 0.8f, 2);
  rig.dsp.noteOn(60, 0.8f, 3);
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 1);
  EXPECT_EQ(rig.dsp.globalEnvKeyMask(60), 0b110);
  rig.dsp.noteOff(60, 2);
  EXPECT_FALSE(envReleased(rig.dsp)) << "channel 3 still holds the key";
  rig.dsp.noteOff(60, 3);
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 0);
  EXPECT_TRUE(envReleased(rig.dsp));
}

TEST(Notes, MultiPointEnvelopesRestartAndRelease) {
  struct Case {
    const char* what;
    int points, sustainPoint;
    std::uint8_t started, released, fading;
  };
  using E = vxnode::MultiPointEnv;
  const Case cases[] = {
      {"sustain inside the shape", 4, 2, E::kRunning, E::kReleasing, 0},
      {"sustain on the first point holds at once", 4, 0, E::kSustaining, E::kReleasing, 0},
      {"sustain on the last point fades out on release", 3, 2, E::kRunning, E::kReleasing, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    AudioThreadScope audio;
    E& env = rig.dsp.globalMpEnv(0);
    std::vector<E::Point> pts(static_cast<std::size_t>(c.points), E::Point{0.0f, 0.3f, 0.0f, 0});
    env.setPoints(pts, c.sustainPoint);
    rig.dsp.noteOn(60, 0.8f, 1);
    EXPECT_EQ(env.state, c.started);
    EXPECT_FLOAT_EQ(env.level, 0.3f) << "from silence it starts at the first point";
    rig.dsp.noteOff(60, 1);
    EXPECT_EQ(env.state, c.released);
    EXPECT_EQ(env.fading, c.fading);
  }
}

TEST(Notes, SustainParksReleasesAndAReplayedKeyUnparksThem) {
  Rig rig;
  AudioThreadScope audio;
  rig.dsp.globalEnv(0).level = 0.5f;
  rig.dsp.setSustainPedal(true, DspCoreRuntime::kTargetSynth);
  rig.dsp.noteOn(60, 0.8f, 1);
  rig.dsp.noteOff(60, 1);
  EXPECT_EQ(rig.dsp.sustainedKeys().size(), 1u);
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 1);
  // The same key again on the same channel takes its parked entry back.
  rig.dsp.noteOn(60, 0.8f, 1);
  EXPECT_TRUE(rig.dsp.sustainedKeys().empty());
  rig.dsp.setSustainPedal(false, DspCoreRuntime::kTargetSynth);
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 1) << "lifting the pedal must not release the new note";
  rig.dsp.noteOff(60, 1);
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 0);
  EXPECT_TRUE(envReleased(rig.dsp));
}

TEST(Notes, QuickRestartKeepsTheNoteStartFrame) {
  Rig rig(48000.0);
  rig.block(64 * 200);
  AudioThreadScope audio;
  rig.dsp.noteOn(60, 0.8f, 1);
  const std::int64_t start = rig.dsp.globalNoteStartFrame();
  EXPECT_EQ(start, static_cast<std::int64_t>(rig.dsp.frameCounter()));
  rig.dsp.noteOff(60, 1);
  rig.block(64); // well under 120 ms later
  rig.dsp.noteOn(62, 0.8f, 1);
  EXPECT_EQ(rig.dsp.globalNoteStartFrame(), start);
  rig.dsp.noteOff(62, 1);
  rig.block(48000 / 8); // 125 ms later
  rig.dsp.noteOn(64, 0.8f, 1);
  EXPECT_EQ(rig.dsp.globalNoteStartFrame(), static_cast<std::int64_t>(rig.dsp.frameCounter()));
}

// A played note arrives inside a host block: its phrase starts on its own
// frame of the render clock the effect chains count on, not a block later.
TEST(Notes, NoteInsideABlockStartsThePhraseOnItsFrame) {
  for (const int offset : {0, 20, 63}) {
    Rig rig(48000.0);
    rig.block(64 * 100);
    const auto blockStart = static_cast<std::int64_t>(rig.dsp.renderedFrames());
    rig.midi(offset, 0x90, 60, 100);
    rig.block(64);
    EXPECT_EQ(rig.dsp.globalNoteStartFrame(), blockStart + offset) << "offset " << offset;
  }
}

// Each note's random value, a modulation source, lies in 0..1 and differs
// from note to note, the same key too.
TEST(Notes, NoteRandomValuesLieInTheUnitRangeAndVary) {
  Rig rig;
  AudioThreadScope audio;
  std::vector<float> seen;
  for (int i = 0; i < 16; ++i) {
    rig.dsp.noteOn(i % 2 == 0 ? 60 : 64, 0.8f, 1);
    seen.push_back(rig.dsp.params().voice.noteRandom);
    rig.dsp.noteOff(i % 2 == 0 ? 60 : 64, 1);
  }
  for (float v : seen) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(Notes, DroneNotesHoldNoEnvelopeButStillPlay) {
  Rig rig;
  AudioThreadScope audio;
  rig.dsp.noteOn(57, 0.8f, DspCoreRuntime::kUntrackedChannel);
  EXPECT_EQ(rig.dsp.globalEnvHoldCount(), 0);
  EXPECT_TRUE(rig.dsp.anyVoiceSounding());
  EXPECT_EQ(rig.dsp.lastTrackedNote(), -1);
  // A voice-mode change releases ordinary voices but keeps the drone.
  rig.dsp.noteOn(60, 0.8f, 1);
  rig.dsp.params().voiceMode.store(1);
  std::vector<float> l(64), r(64);
  rig.dsp.renderReplace(l.data(), r.data(), 64);
  int active = 0;
  for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i)
    if (rig.dsp.voices().voice(i).active()) {
      ++active;
      EXPECT_EQ(rig.dsp.voices().voice(i).note(), 57);
    }
  EXPECT_EQ(active, 1);
}

TEST(Notes, HighestActiveKeyFollowsSoundingVoices) {
  Rig rig;
  AudioThreadScope audio;
  EXPECT_EQ(rig.dsp.highestActiveKeyEff(), -1.0f);
  rig.dsp.noteOn(70, 0.8f, 1);
  rig.dsp.noteOn(86, 0.8f, 1);
  EXPECT_FLOAT_EQ(rig.dsp.highestActiveKeyEff(), 86.0f);

  // An audible oscillator tuned up raises it; a silent one does not.
  auto& osc2 = rig.dsp.params().osc[1];
  osc2.semi.store(24.0f);
  osc2.pitch12.store(-5.0f);
  osc2.fineCents.store(50.0f);
  osc2.keyTrack.store(0.5f);
  EXPECT_FLOAT_EQ(rig.dsp.highestActiveKeyEff(), 86.0f);
  osc2.level.store(5.0f);
  // (86 - 60) x 0.5 + 60 + 24 - 5 + 0.5
  EXPECT_FLOAT_EQ(rig.dsp.highestActiveKeyEff(), 92.5f);
  // Global tuning and an upward bend add on top.
  rig.dsp.params().transposeCents.store(1200.0f);
  rig.dsp.setPitchBend14bit(16383);
  EXPECT_NEAR(rig.dsp.highestActiveKeyEff(), 92.5f + 12.0f + 2.0f * 8191.0f / 8192.0f, 1e-4f);
}

TEST(Notes, KeyPitchFollowsTheTuningTable) {
  struct Case {
    const char* what;
    float cents;        // offset of note 69; NaN leaves no table
    float middleCCents; // offset of note 60, the table's own middle C
    bool table;
    float pitch;
  };
  const Case cases[] = {
      {"equal temperament", 0.0f, 0.0f, false, 69.0f},
      {"a semitone up", 100.0f, 0.0f, true, 70.0f},
      {"a broken entry plays untuned", std::nanf(""), 0.0f, true, 69.0f},
      {"beyond four octaves is held at four", 9000.0f, 0.0f, true, 69.0f + 48.0f},
      {"measured from the table's middle C", 0.0f, 300.0f, true, 66.0f},
      {"a whole table moved keeps its keys", 300.0f, 300.0f, true, 69.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    AudioThreadScope audio;
    std::array<float, 128> cents{};
    cents[69] = c.cents;
    cents[60] = c.middleCCents;
    rig.dsp.setNoteCentsTableAll(c.table ? cents.data() : nullptr);
    EXPECT_EQ(rig.dsp.hasNoteCentsTable(), c.table);
    rig.dsp.noteOn(69, 0.8f, 1);
    // Key pitches with a table are measured from the pitch the table gives
    // middle C, as the voices' key tracking is.
    EXPECT_NEAR(rig.dsp.lastKeyPitch(), c.pitch, 1e-3f);
  }
}

TEST(Notes, SamplerNoteOnNeverWaitsForABusyLayer) {
  Rig rig;
  AudioThreadScope audio;
  auto& smp = rig.dsp.samplerLayer();
  smp.addZone(std::vector<float>(64, 0.1f), {}, {});
  // A free layer takes the note and is left free.
  rig.dsp.noteOn(60, 0.5f, 3);
  EXPECT_EQ(smp.busy.load(), 0);
  EXPECT_EQ(smp.pendingWrite.load(), 0u);

  // A layer a writer holds gets the note parked with its key and channel.
  smp.busy.store(1);
  rig.dsp.noteOn(64, 0.5f, 3);
  rig.dsp.noteOn(64, 1.0f, 3); // same key and channel: one more parked word only
  EXPECT_EQ(smp.pendingWrite.load(), 2u);
  const std::uint32_t word = (64u << 24) | (4u << 19) | 128u;
  EXPECT_EQ(smp.pendingNoteOns[0].load(), word ^ 0x80000000u);
  EXPECT_EQ(smp.keyChannelMask[64].load(), 1u << 2);
  EXPECT_EQ(smp.keyNoteCount[64].load(), 1);
  EXPECT_EQ(smp.pendingKeyMask[2].load(), 1u);
  // Drone notes never reach the layer.
  rig.dsp.setDroneNoteFlag(true);
  rig.dsp.noteOn(40, 0.5f, -1);
  rig.dsp.setDroneNoteFlag(false);
  EXPECT_EQ(smp.pendingWrite.load(), 2u);
}


// A voice LFO without retrigger picks up the global LFO's phase when its note
// starts on a silent lane; with retrigger it starts the cycle over.
TEST(Notes, FreeRunningVoiceLfosJoinTheGlobalPhase) {
  struct Case {
    const char* what;
    int retrig;
    double globalPhase, expected;
  };
  const Case cases[] = {
      {"free-running joins the global LFO", 0, 0.37, 0.37},
      {"free-running, another phase", 0, 0.81, 0.81},
      {"retriggered starts at zero", 1, 0.37, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    AudioThreadScope audio;
    rig.dsp.params().lfoRetrig[2] = c.retrig;
    rig.dsp.globalLfo(2).phase = c.globalPhase;
    rig.dsp.noteOn(60, 0.8f, 1);
    const vxnode::PolyTestVoice* v = nullptr;
    for (int i = 0; i < rig.dsp.voices().voiceCount(); ++i)
      if (rig.dsp.voices().voice(i).note() == 60 && rig.dsp.voices().voice(i).sounding()) v = &rig.dsp.voices().voice(i);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->laneValid());
    const auto& lane = v->core()->mod.lfo[2].lanes[static_cast<std::size_t>(v->lane())];
    EXPECT_NEAR(lane.phase, c.expected, 1e-6);
  }
}

// In Mono and Legato a key the sounding voice does not move to (Highest
// keeps the higher key) starts no global envelope: the sweep of a route from
// ENV 1 goes on as the note does. A key the voice takes, or any key in Poly,
// starts the envelopes again.
TEST(Notes, AKeyTheMonoVoiceDoesNotTakeLeavesTheGlobalEnvelopesRunning) {
  using Env = vxnode::AdsrEnv;
  using Manager = vxnode::VoiceManager<vxnode::PolyTestVoice>;
  struct Case {
    const char* what;
    int mode, priority, second;
    bool restarts;
  };
  const Case cases[] = {
      {"Mono, Highest, a lower key", Manager::kModeMono, Manager::kPriorityHighest, 62, false},
      {"Legato, Highest, a lower key", Manager::kModeLegato, Manager::kPriorityHighest, 62, false},
      {"Mono, Highest, a higher key", Manager::kModeMono, Manager::kPriorityHighest, 67, true},
      {"Mono, Lowest, a lower key", Manager::kModeMono, Manager::kPriorityLowest, 62, true},
      {"Poly", Manager::kModePoly, Manager::kPriorityHighest, 62, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    AudioThreadScope audio;
    rig.dsp.params().voiceMode.store(c.mode);
    rig.dsp.params().notePriority.store(c.priority);
    std::vector<float> l(64), r(64);
    rig.dsp.renderReplace(l.data(), r.data(), 64);
    rig.dsp.noteOn(64, 0.8f, 1);
    Env& env = rig.dsp.globalEnv(0);
    // The first key's envelope has reached its sustain.
    env.stage = Env::kSustain;
    env.level = 0.3f;
    rig.dsp.noteOn(c.second, 0.8f, 1);
    EXPECT_EQ(env.stage == Env::kSustain, !c.restarts);
    EXPECT_EQ(rig.dsp.voices().noteAbsorbed(), !c.restarts);
  }
}

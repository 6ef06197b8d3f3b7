// Note start and end: global envelope holds by key and channel, pedals
// parking releases, drone notes, and the engine object around them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "FakeHost.h"
#include "engine/library/WavetableBank.h"
#include "engine/runtime/FpuMode.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/voice/SpectralTables.h"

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
  rig.dsp.params().globalTuneCents.store(1200.0f);
  rig.dsp.setPitchBend14bit(16383);
  EXPECT_NEAR(rig.dsp.highestActiveKeyEff(), 92.5f + 12.0f + 2.0f * 8191.0f / 8192.0f, 1e-4f);
}

TEST(Notes, KeyPitchFollowsTheTuningTable) {
  struct Case {
    const char* what;
    float cents; // offset of note 69; NaN leaves no table
    bool table;
    float pitch;
  };
  const Case cases[] = {
      {"equal temperament", 0.0f, false, 69.0f},
      {"a semitone up", 100.0f, true, 70.0f},
      {"a broken entry plays untuned", std::nanf(""), true, 69.0f},
      {"beyond four octaves is held at four", 9000.0f, true, 69.0f + 48.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    AudioThreadScope audio;
    std::array<float, 128> cents{};
    cents[69] = c.cents;
    rig.dsp.setNoteCentsTableAll(c.table ? cents.data() : nullptr);
    EXPECT_EQ(rig.dsp.hasNoteCentsTable(), c.table);
    rig.dsp.noteOn(69, 0.8f, 1);
    // Key pitches with a table are measured from middle C at 261.6256 Hz.
    EXPECT_NEAR(rig.dsp.lastKeyPitch(), c.pitch, 1e-3f);
  }
}

TEST(Notes, SamplerNoteOnNeverWaitsForABusyLayer) {
  Rig rig;
  AudioThreadScope audio;
  auto& smp = rig.dsp.samplerLayer();
  smp.zoneCount_ = 1;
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
  EXPECT_EQ(smp.keyNoteCount[64], 1);
  EXPECT_EQ(smp.pendingKeyMask[2].load(), 1u);
  // Drone notes never reach the layer.
  rig.dsp.setDroneNoteFlag(true);
  rig.dsp.noteOn(40, 0.5f, -1);
  rig.dsp.setDroneNoteFlag(false);
  EXPECT_EQ(smp.pendingWrite.load(), 2u);
}

TEST(EngineObject, FreshEngineDefaults) {
  DspCoreRuntime* dsp = new DspCoreRuntime;
  EXPECT_EQ(dsp->voices().polyphony(), 32);
  EXPECT_EQ(dsp->voices().voiceCount(), 32 + 19);
  EXPECT_EQ(dsp->sampleRate(), 44100.0);
  EXPECT_EQ(dsp->maxBlock(), 512);
  EXPECT_TRUE(dsp->eventRingEmpty());
  EXPECT_EQ(dsp->captureCount(), 0u);
  EXPECT_EQ(dsp->params().osc[0].customPosA[3], 0.0f);
  EXPECT_EQ(dsp->params().modMatrix, &dsp->matrix());
  // Both arpeggiators start from the step defaults with empty banks.
  for (int a = 0; a < 2; ++a) {
    const auto& live = dsp->params().arpLive[a];
    EXPECT_EQ(live.length, 16);
    EXPECT_EQ(live.degree[9], 1);
    EXPECT_EQ(live.on[127], 1);
    EXPECT_EQ(live.gate[5], 100);
    EXPECT_EQ(live.chance[5], 100);
    EXPECT_EQ(live.ratchet[5], 1);
    EXPECT_FLOAT_EQ(live.level[5], 1.0f);
    EXPECT_EQ(live.playStep, -1);
    const auto& bank = dsp->params().arpBank[a];
    EXPECT_EQ(bank.slots[14].length, 16);
    EXPECT_EQ(bank.slots[14].degree[10], 2);
    EXPECT_EQ(bank.selSong, -1);
    EXPECT_EQ(bank.playPattern, -1);
    EXPECT_EQ(bank.solo, -1);
  }
  // An engine that was never prepared renders silence.
  std::vector<float> l(64, 1.0f), r(64, 1.0f);
  {
    AudioThreadScope audio;
    EXPECT_TRUE(dsp->renderReplace(l.data(), r.data(), 64));
  }
  EXPECT_EQ(l[10], 0.0f);
  dsp->prepare(48000.0, 8192);
  EXPECT_FLOAT_EQ(dsp->params().osc[2].customPosA[0], -1.0f);
  EXPECT_FLOAT_EQ(dsp->params().osc[2].customPosB[15], 1.0f);
  EXPECT_FLOAT_EQ(dsp->params().osc[1].customPosA[7], -1.0f / 15.0f);
  // A second prepare keeps an edited layout.
  dsp->params().osc[0].customGain[0] = 0.25f;
  dsp->prepare(96000.0, 8192);
  EXPECT_FLOAT_EQ(dsp->params().osc[0].customGain[0], 0.25f);
  delete dsp;
}

TEST(EngineObject, LaneScratchHoldsEightBuffersPerCore) {
  Rig rig(96000.0, 8192);
  const int cores = rig.dsp.coreCount();
  const int len = rig.dsp.controlChunkLength();
  ASSERT_EQ(len, 128);
  // The last lane buffer of the last core, after aligning the base, fits.
  const std::size_t stride = DspCoreRuntime::laneStride(len);
  const std::size_t lastBufferEnd = 16 + (static_cast<std::size_t>(cores - 1) * 8 + 7) * stride + 8 * len;
  EXPECT_GE(rig.dsp.laneScratchSize(), lastBufferEnd);
}

TEST(EngineObject, JoinsAndLeavesTheProcessWideServices) {
  auto& bank = vxnode::WavetableBank::get();
  const int attached = bank.attachCount();
  const int users = vxpool::users();
  {
    auto a = std::make_unique<DspCoreRuntime>();
    auto b = std::make_unique<DspCoreRuntime>();
    EXPECT_EQ(bank.attachCount(), attached + 2);
    EXPECT_EQ(vxpool::users(), users + 2);
    EXPECT_TRUE(bank.loaderRunning());
  }
  EXPECT_EQ(bank.attachCount(), attached);
  EXPECT_EQ(vxpool::users(), users);
  if (attached == 0) {
    EXPECT_FALSE(bank.loaderRunning());
  }
}

TEST(EngineObject, PolyphonyFollowsMaxVoicesWithinTheQualityCap) {
  struct Case {
    int maxVoices, quality, polyphony;
  };
  for (Case c : {Case{32, 2, 32}, Case{32, 1, 16}, Case{32, 0, 8}, Case{4, 2, 4}, Case{0, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << c.maxVoices << " voices, quality " << c.quality);
    enginetest::FakeHost host;
    host.quality = c.quality;
    host.params[vxnode::pid::kMaxVoices] = c.maxVoices;
    auto dsp = std::make_unique<DspCoreRuntime>();
    vxnode::EngineFront front(*dsp);
    front.onReset(host, 64);
    front.wake();
    std::vector<double> l(64), r(64);
    double* outs[2] = {l.data(), r.data()};
    front.processBlock(host, nullptr, outs, 64);
    EXPECT_EQ(dsp->voices().polyphony(), c.polyphony);
    // No more notes sound at once than the polyphony allows.
    vxnode::AudioThreadScope audio;
    for (int k = 0; k < 40; ++k) dsp->noteOn(40 + k, 0.8f, 1);
    int active = 0;
    for (int i = 0; i < dsp->voices().voiceCount(); ++i) active += dsp->voices().voice(i).active() ? 1 : 0;
    EXPECT_EQ(active, c.polyphony);
  }
}

TEST(EngineObject, BankResetLeavesTheLivePattern) {
  Rig rig;
  auto& p = rig.dsp.params();
  p.arpLive[1].length = 7;
  p.arpBank[1].slots[0].length = 3;
  p.arpBank[1].selSong = 2;
  p.arpBank[1].chainLen = 4;
  p.arpBank[0].chainLen = 5;
  p.arpBankReset(9); // any non-zero value means arp 2
  EXPECT_EQ(p.arpLive[1].length, 7);
  EXPECT_EQ(p.arpBank[1].slots[0].length, 16);
  EXPECT_EQ(p.arpBank[1].selSong, -1);
  EXPECT_EQ(p.arpBank[1].chainLen, 0);
  EXPECT_EQ(p.arpBank[0].chainLen, 5);
}

TEST(EngineObject, ProcessWideTablesAreFixed) {
  // The first random value is one xorshift step of the fixed seed.
  std::uint32_t x = 0x9E3779B9u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  EXPECT_FLOAT_EQ(vxspec::randomTable()[0], static_cast<float>(x & 0xFFFFFFu) / 8388607.5f - 1.0f);
  for (int i = 0; i < vxspec::kRandomTableSize; ++i) {
    ASSERT_GE(vxspec::randomTable()[i], -1.0f);
    ASSERT_LE(vxspec::randomTable()[i], 1.0f);
  }
  // Measured through the FFT layer, whose forward pass is twice the plain
  // DFT: a full-scale sine scaled by 2^-12 reads 2 x 1024 / 4096 in bin 1.
  EXPECT_NEAR(vxspec::calibrateFullScaleAmp(), 0.5f, 1e-6f);
}

TEST(EngineObject, SuggestedWorkerCounts) {
  struct Case {
    int threads, workers;
  };
  for (Case c : {Case{1, 1}, Case{2, 1}, Case{4, 1}, Case{5, 1}, Case{6, 2}, Case{7, 2}, Case{8, 3}, Case{9, 3},
                 Case{10, 3}, Case{64, 3}}) {
    SCOPED_TRACE(c.threads);
    EXPECT_EQ(vxpool::autoWorkers(c.threads), c.workers);
  }
}

TEST(EngineObject, WorkerCountIsClamped) {
  const int before = vxpool::wanted();
  vxpool::setWorkers(20);
  EXPECT_EQ(vxpool::wanted(), 15);
  vxpool::setWorkers(-3);
  EXPECT_EQ(vxpool::wanted(), 0);
  vxpool::setWorkers(before);
}

TEST(EngineObject, CaptureRingKeepsTheNewestRecords) {
  Rig rig;
  AudioThreadScope audio;
  constexpr int kExtra = 10;
  const int total = DspCoreRuntime::kCaptureRingSize + kExtra;
  for (int i = 0; i < total / 2; ++i) {
    rig.dsp.noteOn(i % 128, 0.5f, 1);
    rig.dsp.noteOff(i % 128, 1);
  }
  const auto events = rig.dsp.midiCapSnapshot();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(DspCoreRuntime::kCaptureRingSize));
  // Record kExtra (a note-on of note kExtra / 2) is now the oldest.
  EXPECT_EQ(events.front().note, kExtra / 2);
  EXPECT_EQ(events.front().on, 1);
  EXPECT_EQ(events.front().velocity, 64);
  EXPECT_EQ(events.back().on, 0);
}

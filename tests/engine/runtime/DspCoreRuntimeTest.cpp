// The engine object: its defaults, its share of the process-wide services,
// polyphony, the arpeggiator bank and the MIDI capture ring.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeHost.h"
#include "engine/library/WavetableBank.h"
#include "engine/core/FpuMode.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/core/SpectralTables.h"
#include "support/Measure.h"

using enginetest::Rig;
using vxnode::AudioThreadScope;
using vxnode::DspCoreRuntime;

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
    EXPECT_EQ(live.playStep.load(), -1);
    const auto& bank = dsp->params().arpBank[a];
    EXPECT_EQ(bank.slots[14].length, 16);
    EXPECT_EQ(bank.slots[14].degree[10], 2);
    EXPECT_EQ(bank.selSong, -1);
    EXPECT_EQ(bank.playPattern.load(), -1);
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
  Rig rig(96000.0);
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
    front.onReset(host);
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
  // The random table is the same in every process (its seed is fixed), fills
  // -1..1 and is not stuck: its mean sits near 0 and neighbours differ.
  const float* table = vxspec::randomTable();
  EXPECT_EQ(table, vxspec::randomTable());
  double sum = 0.0;
  int repeats = 0;
  for (int i = 0; i < vxspec::kRandomTableSize; ++i) {
    ASSERT_GE(table[i], -1.0f);
    ASSERT_LE(table[i], 1.0f);
    sum += table[i];
    if (i > 0 && table[i] == table[i - 1]) ++repeats;
  }
  EXPECT_NEAR(sum / vxspec::kRandomTableSize, 0.0, 0.05);
  EXPECT_LT(repeats, vxspec::kRandomTableSize / 100);
  // Measured through the FFT layer, whose forward pass is twice the plain
  // DFT: a full-scale sine scaled by 2^-12 reads 2 x 1024 / 4096 in bin 1.
  EXPECT_NEAR(vxspec::calibrateFullScaleAmp(), 0.5f, 1e-6f);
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

// The global LFO settings reach every lane of every voice core each block
// they change: a lock to the transport, its release, and a step sequence
// handed over and taken back.
TEST(EngineObject, EveryCoreFollowsTheLfosTransportLockAndStepSequence) {
  auto dsp = std::make_unique<DspCoreRuntime>();
  dsp->prepare(48000.0, 8192);
  ASSERT_GT(dsp->coreCount(), 1);
  std::vector<float> l(64), r(64);
  AudioThreadScope audio;
  constexpr int kLfo = 2;
  auto& lfo = dsp->params().gmod.lfo[kLfo];
  auto every = [&](auto holds) {
    for (int c = 0; c < dsp->coreCount(); ++c)
      for (const auto& node : dsp->core(c)->mod.lfo[kLfo].lanes)
        if (!holds(node)) return false;
    return true;
  };
  dsp->renderReplace(l.data(), r.data(), 64);
  EXPECT_TRUE(every([](const auto& n) { return n.transportLocked == 0 && n.stepSeq == nullptr; }));
  lfo.transport = 1;
  lfo.transportPhase01 = 0.25f;
  dsp->renderReplace(l.data(), r.data(), 64);
  EXPECT_TRUE(every([](const auto& n) { return n.transportLocked == 1; }));
  lfo.transport = 0;
  dsp->renderReplace(l.data(), r.data(), 64);
  EXPECT_TRUE(every([](const auto& n) { return n.transportLocked == 0; }));
  vxnode::StepSeq steps;
  lfo.stepSeq = &steps;
  dsp->renderReplace(l.data(), r.data(), 64);
  EXPECT_TRUE(every([&](const auto& n) { return n.stepSeq == &steps; }));
  lfo.stepSeq = nullptr;
  dsp->renderReplace(l.data(), r.data(), 64);
  EXPECT_TRUE(every([](const auto& n) { return n.stepSeq == nullptr; }));
}

// A new sample rate rebuilds the voice cores; they play the multi-point
// envelope shape the instrument holds (the factory shape or a drawn one),
// not the stand-in a new core starts with.
TEST(EngineObject, MultiPointEnvelopesKeepTheirShapeAcrossANewRate) {
  struct Case {
    const char* what;
    bool drawn;
  };
  for (const Case c : {Case{"factory shape", false}, Case{"drawn fall to 0.1", true}}) {
    SCOPED_TRACE(c.what);
    DspCoreRuntime dsp;
    dsp.prepare(48000.0, 64);
    dsp.params().envMode[0] = 1;
    dsp.params().gmod.env[0].mode = 1;
    if (c.drawn) {
      vxnode::MpEnvStore::Shape fall;
      fall.count = 2;
      fall.sustain = 1;
      fall.level[0] = 1.0f;
      fall.time[1] = 0.4f;
      fall.level[1] = 0.1f;
      dsp.mpEnvStore().write(0, fall);
    }
    // The level of a held note 1.0 to 1.1 s after its start, in its sustain.
    auto sustainDb = [&dsp](double rate) {
      AudioThreadScope audio;
      std::vector<float> l(64), r(64), heard;
      const int blocks = static_cast<int>(rate / 64.0);
      dsp.noteOn(60, 0.8f, 1);
      for (int i = 0; i < blocks + blocks / 10; ++i) {
        dsp.renderReplace(l.data(), r.data(), 64);
        if (i >= blocks) heard.insert(heard.end(), l.begin(), l.end());
      }
      dsp.panic();
      dsp.renderReplace(l.data(), r.data(), 64);
      return 20.0 * std::log10(std::max(testsupport::rms(heard), 1e-12));
    };
    const double before = sustainDb(48000.0);
    ASSERT_GT(before, -60.0) << "the note sounds";
    dsp.prepare(96000.0, 64);
    EXPECT_NEAR(sustainDb(96000.0), before, 1.0);
    // Every envelope of every new core holds the instrument's shape.
    for (int k = 0; k < vxnode::MpEnvStore::kEnvs; ++k) {
      const std::size_t want = static_cast<std::size_t>(dsp.mpEnvStore().shapes[static_cast<std::size_t>(k)].count);
      for (int core = 0; core < dsp.builtCoreCount(); ++core)
        EXPECT_EQ(dsp.core(core)->mod.mpEnv[k].lanes[0].points.size(), want) << "envelope " << k << ", core " << core;
    }
  }
}

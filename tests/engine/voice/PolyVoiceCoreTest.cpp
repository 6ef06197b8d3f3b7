#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/voice/PolyVoiceCore.h"
#include "engine/voice/ZeroLaneBuffers.h"
#include "support/AllocCounter.h"
#include "support/Measure.h"

namespace vxnode {
// Reaches the tick's private stages.
struct PolyVoiceCoreTestAccess {
  static void groupAmplitudes(PolyVoiceCore& c) { c.tickGroupAmplitudes_(); }
  // Ticks n samples as a block render does; whether the modulation came to rest in them.
  static bool restsWithin(PolyVoiceCore& c, int n) {
    c.inRender = 1;
    c.mod.holdEnvelopeRests(true);
    c.envNeededInBlock_ = c.envNeededBits_();
    c.modAtRest_ = false;
    bool rested = false;
    for (int i = 0; i < n; ++i) {
      c.tickStereo();
      rested = rested || c.modAtRest_;
    }
    c.inRender = 0;
    c.mod.holdEnvelopeRests(false);
    c.modAtRest_ = false;
    return rested;
  }
};
} // namespace vxnode

using vxnode::DspCoreRuntime;
using vxnode::PolyVoiceCore;

namespace {

// One cycle of 2048 samples: a sine, or a rising saw.
std::vector<float> cycle2048(bool saw) {
  std::vector<float> c(2048);
  for (std::size_t i = 0; i < c.size(); ++i)
    c[i] = saw ? 2.0f * static_cast<float>(i) / 2048.0f - 1.0f
               : static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 2048.0));
  return c;
}

std::unique_ptr<DspCoreRuntime> preparedEngine(double rate = 48000.0) {
  auto dsp = std::make_unique<DspCoreRuntime>();
  dsp->prepare(rate, 8192);
  // Oscillator 1 at full level, as the default patch has it.
  dsp->params().osc[0].level.store(1.0f);
  return dsp;
}

// Worker count for the test's life, restored afterwards; the workers take
// tasks whatever priority the system grants them.
struct Workers {
  explicit Workers(int n) : before(vxpool::wanted()) {
    vxpool::setWorkers(0);
    vxpool::setTasksAtNormalPriorityForTest(true);
    vxpool::setWorkers(n);
  }
  ~Workers() {
    vxpool::setWorkers(before);
    vxpool::setTasksAtNormalPriorityForTest(false);
  }
  int before;
};

// The voice stage of one 64-frame chunk: every active core rendered and its
// voices mixed into the six oscillator buses.
struct VoiceStage {
  std::vector<float> bus[6];
  float* at[6];
  VoiceStage() {
    for (int b = 0; b < 6; ++b) {
      bus[b].assign(64, 0.0f);
      at[b] = bus[b].data();
    }
  }
  void render(DspCoreRuntime& dsp) {
    for (auto& b : bus) std::fill(b.begin(), b.end(), 0.0f);
    dsp.renderAddPoolPerOsc_(at, 64, 0);
  }
};

// Eight held notes on the first core of an engine that applied its patch
// to them once; from here on the core renders alone into `out`.
struct HeldCore {
  static constexpr std::size_t kStride = 8 * 64 + 16;
  std::unique_ptr<DspCoreRuntime> dsp = preparedEngine();
  vxnode::AudioThreadScope audio;
  PolyVoiceCore* core = nullptr;
  std::vector<float> buf = std::vector<float>(8 * kStride);
  float* out[8];
  HeldCore() {
    for (int k = 0; k < PolyVoiceCore::kLanes; ++k) dsp->noteOn(48 + 3 * k, 0.8f, 1);
    VoiceStage stage;
    stage.render(*dsp);
    core = dsp->core(0);
    for (int b = 0; b < 8; ++b) out[b] = buf.data() + static_cast<std::size_t>(b) * kStride;
  }
};

// Renders `blocks` chunks of 32 notes (a third released half way) and returns the buses.
std::vector<float> renderChord(int workers, int blocks) {
  Workers w(workers);
  auto dsp = preparedEngine();
  std::vector<float> out;
  VoiceStage stage;
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < 32; ++k) dsp->noteOn(36 + k, 0.3f + 0.02f * static_cast<float>(k), 1);
  for (int b = 0; b < blocks; ++b) {
    if (b == blocks / 2)
      for (int k = 0; k < 32; k += 3) dsp->noteOff(36 + k, 1);
    stage.render(*dsp);
    for (auto& bus : stage.bus) out.insert(out.end(), bus.begin(), bus.end());
  }
  // The 32 voices fill cores 0 to 3, so the pool had four jobs per chunk.
  for (int c = 0; c < 4; ++c) EXPECT_GE(dsp->patchVoiceOfCore(c), 8 * c);
  EXPECT_EQ(dsp->patchVoiceOfCore(4), -1);
  return out;
}

} // namespace

TEST(VoiceCorePool, CoresAndLanesFollowTheVoiceList) {
  auto dsp = preparedEngine();
  // 32 voices plus 19 spares: ceil(51 / 8) cores.
  ASSERT_EQ(dsp->voices().voiceCount(), 51);
  EXPECT_EQ(dsp->builtCoreCount(), 7);
  for (int v : {0, 7, 8, 50}) {
    EXPECT_EQ(dsp->voices().voice(v).core(), dsp->core(v / 8)) << v;
    EXPECT_EQ(dsp->voices().voice(v).lane(), v % 8) << v;
    EXPECT_EQ(dsp->voices().voice(v).globalVoiceIdx(), v);
  }
  // A core is 32-byte aligned, and every oscillator plays the default sine until a table is bound.
  for (int c = 0; c < dsp->builtCoreCount(); ++c) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(dsp->core(c)) % 32, 0u);
    for (int o = 0; o < 3; ++o) EXPECT_EQ(dsp->core(c)->osc.oscFrames[o], PolyVoiceCore::defaultSineLut_());
  }
}

TEST(VoiceCoreSeeds, CoreZeroAndOneHaveTheirKnownStates) {
  auto dsp = preparedEngine();
  const PolyVoiceCore& c0 = *dsp->core(0);
  const PolyVoiceCore& c1 = *dsp->core(1);
  EXPECT_EQ(c0.seedBase, 0u);
  EXPECT_EQ(c1.seedBase, 0x27D4EB2Du);
  EXPECT_EQ(c0.mod.lfo[0].lanes[0].seed, 0xA25D1337u);
  EXPECT_EQ(c0.mod.lfo[0].lanes[1].seed, 0xA25D1337u + 0x9E3779B9u);
  EXPECT_EQ(c0.mod.lfo[1].lanes[0].seed, 0x2848DDA2u);
  for (int k = 0; k < 8; ++k) {
    for (int l = 0; l < 8; ++l) {
      const auto& a = c0.mod.lfo[k].lanes[l];
      const auto& b = c1.mod.lfo[k].lanes[l];
      EXPECT_EQ(b.seed - a.seed, 0x27D4EB2Du);
      EXPECT_EQ(a.altSeed, b.altSeed);
      EXPECT_EQ(a.useAltSeed, 1);
    }
  }
  // Core 0 has seed 0: its noise states and grain seeds are the bare bases.
  EXPECT_EQ(c0.osc.laneNoiseState[0], 0x45142429u);
  EXPECT_EQ(c0.osc.laneNoiseState[7], 0xEFA1BD1Au);
  EXPECT_EQ(c0.grains[0].rng, 0xE846229Du);
  EXPECT_EQ(c0.grains[23].rng, 0xB5A48458u);
  EXPECT_EQ(c1.osc.laneNoiseState[0], (0x27D4EB2Du * 0x9E3779B9u) ^ 0x45142429u);
}

TEST(VoiceCoreSeeds, VoiceSeedsAndOffsetsFromTheGlobalIndex) {
  vxnode::PolyTestVoice v;
  v.setGlobalVoiceIdx(0);
  EXPECT_EQ(v.seed(0), 0x9E3779B9u);
  EXPECT_EQ(v.seed(1), 0x85EBCA6Bu);
  EXPECT_EQ(v.seed(2), 0x27D4EB2Fu);
  v.setGlobalVoiceIdx(1);
  EXPECT_EQ(v.seed(0), 0x6D2B79F5u);
  vxnode::PolyTestVoice neg;
  neg.setGlobalVoiceIdx(-5);
  vxnode::PolyTestVoice zero;
  zero.setGlobalVoiceIdx(0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(neg.randomOffset(i), zero.randomOffset(i));
    EXPECT_GE(zero.randomOffset(i), -1.0f);
    EXPECT_LT(zero.randomOffset(i), 1.0f);
  }
}

TEST(VoiceCoreSeeds, PanicReturnsEveryRandomStateToItsSeededStart) {
  auto dsp = preparedEngine();
  PolyVoiceCore& c = *dsp->core(1);
  std::vector<unsigned char> before(sizeof(PolyVoiceCore));
  c.noteRandState = 5;
  c.rngState = 6;
  c.osc.noiseRandState = 7;
  c.osc.laneNoiseState[3] = 8;
  c.panicCoreShared();
  EXPECT_EQ(c.noteRandState, PolyVoiceCore::kNoteRandStart);
  EXPECT_EQ(c.rngState, PolyVoiceCore::kRngStart);
  EXPECT_EQ(c.osc.noiseRandState, PolyVoiceCore::kNoiseRandStart);
  EXPECT_EQ(c.osc.laneNoiseState[3], (0x27D4EB2Du * 0x9E3779B9u) ^ 0xD750C7EEu);
  // Twice in a row gives the same state as once.
  std::memcpy(before.data(), static_cast<const void*>(&c), before.size());
  c.panicCoreShared();
  EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(&c), before.size()), 0);
}

// The engine's panic reaches every core: each one's random states start
// again from their seeds, so notes after a panic sound as after a load.
TEST(VoiceCoreSeeds, AnEnginePanicReseedsEveryCore) {
  auto dsp = preparedEngine();
  ASSERT_GT(dsp->coreCount(), 1);
  for (int k = 0; k < dsp->coreCount(); ++k) {
    PolyVoiceCore* c = dsp->core(k);
    ASSERT_NE(c, nullptr) << k;
    c->noteRandState = 5;
    c->rngState = 6;
    c->osc.noiseRandState = 7;
  }
  // Off the audio thread the panic waits for the next render.
  std::vector<float> l(64), r(64);
  dsp->panic();
  dsp->renderReplace(l.data(), r.data(), 64);
  for (int k = 0; k < dsp->coreCount(); ++k) {
    const PolyVoiceCore& c = *dsp->core(k);
    EXPECT_EQ(c.noteRandState, PolyVoiceCore::kNoteRandStart) << k;
    EXPECT_EQ(c.rngState, PolyVoiceCore::kRngStart) << k;
    EXPECT_EQ(c.osc.noiseRandState, PolyVoiceCore::kNoiseRandStart) << k;
  }
}

TEST(VoiceCoreTables, DefaultSineEntries) {
  const float* t = PolyVoiceCore::defaultSineLut_();
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[256], 1.0f);
  EXPECT_EQ(t[768], -1.0f);
  EXPECT_EQ(t[512], static_cast<float>(std::sin(3.141592653589793)));
  EXPECT_NE(t[512], 0.0f);
  EXPECT_EQ(PolyVoiceCore::defaultSineLut_(), t);
}

TEST(VoiceCorePrepare, FilterStageRateAndRateDerivedLengths) {
  struct Case {
    double rate;
    bool baseRate;
    double filterRate;
  };
  for (Case c : {Case{44100.0, false, 88200.0}, Case{48000.0, false, 96000.0}, Case{88100.0, false, 176200.0},
                 Case{88200.0, true, 88200.0}, Case{96000.0, true, 96000.0}}) {
    SCOPED_TRACE(c.rate);
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(c.rate);
    EXPECT_EQ(core->filt.highRate, c.baseRate);
    EXPECT_EQ(core->filt.highRate ? c.rate : 2.0 * c.rate, c.filterRate);
    EXPECT_EQ(core->laneFinishLimit, static_cast<int>(0.25 * c.rate));
  }
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(8000.0);
  EXPECT_EQ(core->mod.startRampLen, 8);
  EXPECT_EQ(core->filt.changeFadeOut, 16);
  EXPECT_EQ(core->filt.changeFadeIn, 64);
  core->prepare(96000.0);
  EXPECT_EQ(core->mod.startRampLen, 96);
}

TEST(VoiceCoreRender, ChunkSmoothingIsMemoisedPerRateAndLength) {
  vxnode::PolyTestVoice v;
  v.prepare(48000.0, 8192);
  EXPECT_NEAR(v.chunkSmoothingCoef(64), 0.3f, 1e-6f);
  EXPECT_NEAR(v.chunkSmoothingCoef(20), 1.0f - std::pow(0.7f, 20.0f / 64.0f), 1e-6f);
  EXPECT_NEAR(v.chunkSmoothingCoef(0), 0.3f, 1e-6f);
  // At 8 kHz the standard chunk is 16 frames.
  v.prepare(8000.0, 8192);
  EXPECT_NEAR(v.chunkSmoothingCoef(16), 0.3f, 1e-6f);
}

// One note heard on every path, the general loop (every shortcut off)
// among them, at the same level in dB on both channels and with the same
// correlation between them: the general loop scales by the oscillator's
// level as the others do, its DC blocker after a warp keeps apart the
// channels that the unison width parts, and its ring product sounds at its
// amount.
TEST(VoiceCoreRender, LevelAndStereoSoundAlikeOnEveryPath) {
  struct Heard {
    double leftDb, rightDb, correlation;
  };
  enum Extra { kPlain, kWarp, kRing };
  auto listen = [](std::uint8_t mask, float level, Extra extra) {
    auto dsp = preparedEngine();
    vxnode::TestParams& p = dsp->params();
    p.osc[0].level.store(level);
    p.osc[0].unisonVoices = 4;
    p.osc[0].uniDetuneCents = 20.0f;
    p.osc[0].uniWidth = 1.0f;
    // Full spread: the unison matrix leaves the copies' channels apart.
    p.osc[0].uniSpread = 1.0f;
    p.osc[0].stereo = 1.0f;
    if (extra == kWarp) {
      p.osc[0].warpType[0] = vxnode::WaveWarp::kBend;
      p.osc[0].warpAmount[0] = 0.5f;
    }
    if (extra == kRing) {
      p.oscOn[1] = 1;
      p.osc[1].level.store(0.7f);
      p.rmAmount[0][1] = 0.6f;
    }
    for (int c = 0; c < dsp->coreCount(); ++c) dsp->core(c)->osc.shortcutMask = mask;
    vxnode::AudioThreadScope audio;
    dsp->noteOn(57, 0.8f, 1);
    std::vector<float> l(64), r(64), left, right;
    for (int b = 0; b < 100; ++b) {
      dsp->renderReplace(l.data(), r.data(), 64);
      if (b < 20) continue;
      left.insert(left.end(), l.begin(), l.end());
      right.insert(right.end(), r.begin(), r.end());
    }
    auto db = [](double v) { return 20.0 * std::log10(std::max(v, 1e-12)); };
    return Heard{db(testsupport::rms(left)), db(testsupport::rms(right)),
                 testsupport::channelCorrelation(left, right)};
  };
  for (Extra extra : {kPlain, kWarp, kRing})
    for (float level : {1.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << (extra == kWarp ? "warp, " : extra == kRing ? "ring 1x2, " : "") << "level "
                                      << level);
      const Heard shortcut = listen(vxnode::CoreOscState::kShortcutAll, level, extra);
      const Heard general = listen(0, level, extra);
      ASSERT_GT(shortcut.leftDb, -30.0);
      ASSERT_LT(shortcut.correlation, 0.99) << "the unison width parts the channels";
      EXPECT_NEAR(general.leftDb, shortcut.leftDb, 0.01);
      EXPECT_NEAR(general.rightDb, shortcut.rightDb, 0.01);
      EXPECT_NEAR(general.correlation, shortcut.correlation, 1e-3);
      if (level < 1.0f && extra != kRing) {
        EXPECT_LT(shortcut.leftDb, listen(vxnode::CoreOscState::kShortcutAll, 1.0f, extra).leftDb - 3.0);
      }
    }
}

TEST(VoiceCoreEndOfVoice, ALaneIsFreedOnItsThirtySecondQuietSample) {
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(48000.0);
  core->oscGain[0] = core->oscGainTarget[0] = 0.0f;
  core->noteOnLane(2, 60, 0.8f);
  core->tickStereo();
  core->noteOffLane(2, -1.0f);
  // Its envelope has finished: only the quiet run keeps the lane.
  core->mod.env[0].resetLane(2);
  for (int i = 0; i < 31; ++i) core->tickStereo();
  EXPECT_EQ(core->laneActive[2], 1);
  core->tickStereo();
  EXPECT_EQ(core->laneActive[2], 0);
  EXPECT_EQ(core->laneNote[2], -1);
}

TEST(VoiceCoreEndOfVoice, AHeldNoteIsNeverFreedHoweverQuiet) {
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(48000.0);
  core->oscGain[0] = core->oscGainTarget[0] = 0.0f;
  core->noteOnLane(0, 60, 0.8f);
  core->mod.env[0].resetLane(0);
  for (int i = 0; i < 20000; ++i) core->tickStereo();
  EXPECT_EQ(core->laneActive[0], 1);
}

TEST(VoiceCoreRender, HeldNotesRestTheirModulationHoweverFewLanesSound) {
  // Lanes that have not sounded since the reset keep their start-ramp count;
  // they must not keep a part-filled core's envelopes ticking every sample.
  for (const int lanes : {1, 3, 8}) {
    SCOPED_TRACE(lanes);
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    core->reset();
    for (int l = 0; l < lanes; ++l) core->noteOnLane(l, 48 + 5 * l, 0.8f);
    std::vector<float> bufs[8];
    float* ptrs[8];
    for (int b = 0; b < 8; ++b) {
      bufs[b].assign(64 * 8, 0.0f);
      ptrs[b] = bufs[b].data();
    }
    for (int blk = 0; blk < 200; ++blk) core->renderPerLaneStereoPerOsc(ptrs, 64);
    EXPECT_TRUE(vxnode::PolyVoiceCoreTestAccess::restsWithin(*core, 64));
  }
}

// A table changed under a held note crossfades from the old one; the quick
// per-sample loop must sound that fade as the general lane render does, never
// skip the samples it cannot take.
TEST(VoiceCoreRender, ATableChangedUnderAHeldNoteFadesAlikeOnEveryPath) {
  const std::vector<float> sine = cycle2048(false), saw = cycle2048(true);
  auto listen = [&](std::uint8_t mask) {
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    core->setOscGain(0, 1.0f);
    core->setOscGain(1, 0.0f);
    core->setOscGain(2, 0.0f);
    core->osc.shortcutMask = mask;
    core->setOscTable(0, sine.data(), 2048, 1);
    for (int l = 0; l < 4; ++l) {
      core->osc.uniVoices[l][0] = 4;
      core->noteOnLane(l, 57 + l, 0.8f);
    }
    std::vector<float> bufs[8], heard;
    float* ptrs[8];
    for (int b = 0; b < 8; ++b) {
      bufs[b].assign(64 * 8, 0.0f);
      ptrs[b] = bufs[b].data();
    }
    for (int blk = 0; blk < 24; ++blk) {
      if (blk == 8) {
        core->osc.oscXfadeArmed[0] = true;
        core->setOscTable(0, saw.data(), 2048, 1);
        EXPECT_GT(core->osc.oscXfadeRemaining[0], 0) << "the old table fades out";
      }
      core->renderPerLaneStereoPerOsc(ptrs, 64);
      for (const auto& b : bufs) heard.insert(heard.end(), b.begin(), b.end());
    }
    return heard;
  };
  const std::vector<float> general = listen(0), quick = listen(vxnode::CoreOscState::kShortcutAll);
  ASSERT_EQ(general.size(), quick.size());
  ASSERT_GT(testsupport::rms(general), 1e-3);
  float worst = 0.0f;
  for (std::size_t i = 0; i < general.size(); ++i) worst = std::max(worst, std::fabs(general[i] - quick[i]));
  EXPECT_LT(worst, 1e-4f);
}

// A note cuts the oscillator's running fades (shaper type, table, source)
// short only when it wakes a silent core: beside a sounding lane, or on the
// core's one sounding lane (a mono line), they run on, since ending them
// would step what is heard.
TEST(VoiceCoreSource, ANoteEndsRunningFadesOnlyInASilentCore) {
  struct Case {
    const char* what;
    int noteLane;
    bool silenceFirst, fadesEnd;
  };
  const Case cases[] = {
      {"a lane beside the sounding one", 1, false, false},
      {"the one sounding lane again", 0, false, false},
      {"a note waking the silent core", 0, true, true},
  };
  const std::vector<float> sine = cycle2048(false), saw = cycle2048(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    core->setOscTable(0, sine.data(), 2048, 1);
    core->setOscDistortion(0, 1, 0.5f); // Clip, at once while silent
    core->noteOnLane(0, 60, 0.8f);
    core->setOscDistortion(0, 2, 0.5f); // Fold, through a gap
    core->osc.oscXfadeArmed[0] = true;
    core->setOscTable(0, saw.data(), 2048, 1);
    core->setOscSourceMode(0, 1);
    ASSERT_NE(core->osc.shaper.distGapState[0], 0);
    ASSERT_GT(core->osc.oscXfadeRemaining[0], 0);
    ASSERT_TRUE(core->osc.srcSwapActive);
    if (c.silenceFirst) core->killLane(0);
    core->noteOnLane(c.noteLane, 62, 0.8f);
    EXPECT_EQ(core->osc.shaper.distGapState[0] == 0, c.fadesEnd);
    EXPECT_EQ(core->osc.oscXfadeRemaining[0] == 0, c.fadesEnd);
    EXPECT_EQ(!core->osc.srcSwapActive, c.fadesEnd);
    if (c.fadesEnd) {
      EXPECT_EQ(core->osc.shaper.oscDistType[0], 2) << "the pending type is taken";
      EXPECT_EQ(core->osc.oscSourceMode[0], 1) << "the pending source is taken";
    }
  }
}

// A held note through a shaper at a fixed amount settles and stays as it
// is: its level against the unshaped note is the same a quarter of a
// second later, for every shaper type, once the amount has glided in.
TEST(VoiceCoreSource, AShapedHeldNoteSettlesAndStaysSteady) {
  const std::vector<float> sine = cycle2048(false);
  // The level of lane 0 in two windows, 0.2 s and 0.45 s in.
  auto listen = [&](int type) {
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    core->setOscTable(0, sine.data(), 2048, 1);
    core->setOscGain(0, 1.0f);
    core->setOscGain(1, 0.0f);
    core->setOscGain(2, 0.0f);
    core->osc.uniVoices[0][0] = 1;
    core->setOscDistortion(0, type, 0.5f);
    core->noteOnLane(0, 57, 0.8f);
    std::vector<float> bufs[8];
    float* ptrs[8];
    for (int b = 0; b < 8; ++b) {
      bufs[b].assign(64 * 8, 0.0f);
      ptrs[b] = bufs[b].data();
    }
    double energy[2] = {};
    for (int blk = 0; blk < 500; ++blk) {
      core->renderPerLaneStereoPerOsc(ptrs, 64);
      const int window = blk >= 150 && blk < 225 ? 0 : (blk >= 425 ? 1 : -1);
      if (window < 0) continue;
      for (int c = 0; c < 2; ++c) // oscillator 1, left and right
        for (int w = 0; w < 64; ++w) energy[window] += static_cast<double>(bufs[c][8 * w]) * bufs[c][8 * w];
    }
    return std::array<double, 2>{std::sqrt(energy[0]), std::sqrt(energy[1])};
  };
  const auto off = listen(0);
  ASSERT_GT(off[0], 0.1);
  for (const int type : {1, 2, 3, 4}) {
    SCOPED_TRACE(type);
    const auto shaped = listen(type);
    ASSERT_TRUE(std::isfinite(shaped[0]) && std::isfinite(shaped[1]));
    const double early = 20.0 * std::log10(shaped[0] / off[0]), late = 20.0 * std::log10(shaped[1] / off[1]);
    EXPECT_NEAR(late, early, 0.05) << "dB against the unshaped note";
    EXPECT_GT(std::fabs(late), 0.05) << "dB: the shaper changes the note";
  }
}

// Cutting one lane off leaves the lanes beside it exactly as they sound,
// whichever lane of the core goes (the first and the last too).
TEST(VoiceCoreSource, AKilledLaneLeavesTheOthersUntouched) {
  const std::vector<float> saw = cycle2048(true);
  auto listen = [&](int killed) {
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    core->setOscGain(0, 1.0f);
    core->setOscGain(1, 0.5f);
    core->setOscGain(2, 0.5f);
    for (int o = 0; o < PolyVoiceCore::kOsc; ++o) core->setOscTable(o, saw.data(), 2048, 1);
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l) {
      for (int o = 0; o < PolyVoiceCore::kOsc; ++o) core->osc.uniVoices[l][o] = 2;
      core->noteOnLane(l, 48 + 3 * l, 0.8f);
    }
    std::vector<float> bufs[8], heard;
    float* ptrs[8];
    for (int b = 0; b < 8; ++b) {
      bufs[b].assign(64 * 8, 0.0f);
      ptrs[b] = bufs[b].data();
    }
    for (int blk = 0; blk < 12; ++blk) {
      if (blk == 4 && killed >= 0) core->killLane(killed);
      core->renderPerLaneStereoPerOsc(ptrs, 64);
      for (const auto& b : bufs) heard.insert(heard.end(), b.begin(), b.end());
    }
    return heard;
  };
  const std::vector<float> all = listen(-1);
  for (const int killed : {0, 3, 7}) {
    SCOPED_TRACE(testing::Message() << "lane " << killed << " killed");
    const std::vector<float> rest = listen(killed);
    ASSERT_EQ(rest.size(), all.size());
    double worst = 0.0, level = 0.0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (static_cast<int>(i % 8) == killed) continue; // samples interleave the eight lanes
      worst = std::max(worst, static_cast<double>(std::fabs(rest[i] - all[i])));
      level = std::max(level, static_cast<double>(std::fabs(all[i])));
    }
    ASSERT_GT(level, 0.01);
    EXPECT_LT(worst, 1e-6 * level);
  }
}

// Each source request a patch can make lands on its mode and follow flag,
// the highest one too; past it the request is held to the highest.
TEST(VoiceCoreSource, EachRequestCommitsItsModeAndFollow) {
  struct Case {
    int request, mode, follow;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 2, 1}, {5, 3, 1}, {9, 3, 1}, {-1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "request " << c.request);
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    if (c.request <= 0) core->setOscSourceMode(1, 2); // away first, so the request is a change
    core->setOscSourceMode(1, c.request);
    EXPECT_EQ(core->osc.oscSourceMode[1], c.mode);
    EXPECT_EQ(core->osc.oscFollow[1], c.follow);
  }
}

// A source change under a held note fades the oscillator's own signal out
// and the new source in, never past its level, on the fast loop (no sub) as
// on the general path (a sub).
TEST(VoiceCoreSource, ASourceChangeFadesWithinTheSignalsLevel) {
  constexpr int kSwapBlock = 20, kFade = 96; // 2 ms at 48 kHz
  const std::vector<float> sine = cycle2048(false);
  for (float sub : {0.0f, 0.5f}) {
    SCOPED_TRACE(testing::Message() << "sub " << sub);
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    core->setOscGain(0, 1.0f);
    core->setOscGain(1, 0.0f);
    core->setOscGain(2, 0.0f);
    core->setOscTable(0, sine.data(), 2048, 1);
    core->osc.oscSubLevel[0] = core->osc.oscSubLevelTarget[0] = sub;
    core->osc.uniVoices[0][0] = 1;
    core->noteOnLane(0, 60, 0.8f);
    std::vector<float> bufs[8], x[2]; // lane 0 of oscillator 1, left and right
    float* ptrs[8];
    for (int b = 0; b < 8; ++b) {
      bufs[b].assign(64 * 8, 0.0f);
      ptrs[b] = bufs[b].data();
    }
    std::uint64_t fast = 0;
    for (int blk = 0; blk < kSwapBlock + 2 * kFade / 64 + 1; ++blk) {
      if (blk == kSwapBlock) {
        core->setOscSourceMode(0, 1); // an empty sample source
        fast = core->osc.pathCount[vxnode::CoreOscState::kPathFast];
      }
      core->renderPerLaneStereoPerOsc(ptrs, 64);
      for (int c = 0; c < 2; ++c)
        for (int w = 0; w < 64; ++w) x[c].push_back(bufs[c][static_cast<std::size_t>(8 * w)]);
    }
    const std::size_t at = 64 * kSwapBlock;
    for (const std::vector<float>& side : x) {
      const double before = testsupport::peak(side, at - 640, at);
      ASSERT_GT(before, 0.01);
      EXPECT_LE(testsupport::peak(side, at, side.size()), before);
    }
    if (sub == 0.0f) {
      EXPECT_GT(core->osc.pathCount[vxnode::CoreOscState::kPathFast], fast) << "the fast loop renders the fade-out";
    }
  }
}

// A grain source with its whole mix on its own data plays that data as the
// plain source does: the table for grains from the table, the sample for
// grains from the sample.
TEST(VoiceCoreSource, AGrainSourceWithTheWholeMixOnItsDataPlaysTheData) {
  std::vector<float> saw(2048), sample(4800);
  for (std::size_t i = 0; i < saw.size(); ++i) saw[i] = 2.0f * static_cast<float>(i) / 2048.0f - 1.0f;
  for (std::size_t i = 0; i < sample.size(); ++i)
    sample[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 48000.0));
  vxnode::SampleView view;
  view.levelData[0] = sample.data();
  view.levelLength[0] = static_cast<int>(sample.size());
  view.levelCount = 1;
  view.sourceLength = static_cast<int>(sample.size());
  view.sourceRate = 48000.0;
  auto listen = [&](int mode) {
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    core->setOscGain(0, 1.0f);
    core->setOscGain(1, 0.0f);
    core->setOscGain(2, 0.0f);
    core->setOscTable(0, saw.data(), 2048, 1);
    core->setOscSampleView(0, &view, 60);
    core->setOscSourceMode(0, mode);
    core->grainMixTarget[0] = core->grainMix[0] = 1.0f;
    core->osc.uniVoices[0][0] = 1;
    core->noteOnLane(0, 60, 0.8f);
    std::vector<float> bufs[8], x;
    float* ptrs[8];
    for (int b = 0; b < 8; ++b) {
      bufs[b].assign(64 * 8, 0.0f);
      ptrs[b] = bufs[b].data();
    }
    for (int blk = 0; blk < 60; ++blk) {
      core->renderPerLaneStereoPerOsc(ptrs, 64);
      for (int w = 0; w < 64; ++w) x.push_back(bufs[0][static_cast<std::size_t>(8 * w)]);
    }
    return testsupport::rms(x, 1920);
  };
  const struct {
    const char* what;
    int plain, grains;
  } cases[] = {{"table", 0, 2}, {"sample", 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double plain = listen(c.plain);
    ASSERT_GT(plain, 1e-5);
    EXPECT_NEAR(20.0 * std::log10(std::max(listen(c.grains), 1e-12) / plain), 0.0, 0.5);
  }
}

// While a grain source's mix gives its table no share, the table's unheard
// cloud keeps moving: when the mix is turned up under a held note the table
// comes in at the phases (left, right and drift) that a plain table source
// held as long has reached, not where the note started.
TEST(VoiceCoreSource, AGrainSourcesUnheardTableKeepsThePhasesItWouldHaveHad) {
  std::vector<float> saw(2048);
  for (std::size_t i = 0; i < saw.size(); ++i) saw[i] = 2.0f * static_cast<float>(i) / 2048.0f - 1.0f;
  const struct {
    const char* what;
    int voices;
    float driftCents;
    bool splitRight;
  } cases[] = {{"one sub-voice", 1, 0.0f, false},
               {"five sub-voices, drift", 5, 9.0f, false},
               {"twelve sub-voices, drift, own right phases", 12, 6.0f, true}};
  constexpr int kBlocks = 37;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto hold = [&](int mode) {
      auto core = std::make_unique<PolyVoiceCore>();
      core->prepare(48000.0);
      core->setOscGain(0, 1.0f);
      core->setOscGain(1, 0.0f);
      core->setOscGain(2, 0.0f);
      core->setOscTable(0, saw.data(), 2048, 1);
      core->setOscSourceMode(0, mode);
      core->grainMixTarget[0] = core->grainMix[0] = 0.0f;
      core->osc.uniVoices[0][0] = c.voices;
      core->osc.uniDetuneCents[0][0] = 25.0f;
      core->osc.oscSplitRightPhase[0] = c.splitRight ? 1 : 0;
      core->noteOnLane(0, 57, 0.8f);
      for (int s = 0; s < 16; ++s) core->osc.subDriftRate[0][0][s] = 1e-4f * static_cast<float>(s + 1);
      core->osc.driftCents[0][0] = c.driftCents;
      std::vector<float> bufs[8];
      float* ptrs[8];
      for (int b = 0; b < 8; ++b) {
        bufs[b].assign(64 * 8, 0.0f);
        ptrs[b] = bufs[b].data();
      }
      for (int blk = 0; blk < kBlocks; ++blk) core->renderPerLaneStereoPerOsc(ptrs, 64);
      return core;
    };
    const auto plain = hold(0), grains = hold(2);
    ASSERT_EQ(grains->osc.subCount[0][0], c.voices);
    for (int s = 0; s < c.voices; ++s) {
      // Held still, the cloud would sit where the note started, 37 blocks of phase behind.
      EXPECT_NEAR(grains->osc.subPhase[0][0][s], plain->osc.subPhase[0][0][s], 1e-6f) << "sub-voice " << s;
      EXPECT_NEAR(grains->osc.subPhaseR[0][0][s], plain->osc.subPhaseR[0][0][s], 1e-6f) << "sub-voice " << s;
      EXPECT_NEAR(grains->osc.subDriftPhase[0][0][s], plain->osc.subDriftPhase[0][0][s], 1e-6f) << "sub-voice " << s;
    }
  }
}

// A warp or feedback that bends a table's cycle off centre gives it an
// offset, which the oscillator's DC blocker takes out before the effects
// and the envelope can turn it into a thump at the note's start and end.
// A grain source with its whole mix on its table plays the same warped
// sub-voices: its OSC1 bus holds no offset either, and its output is the
// plain table's, note-on to release.
TEST(VoiceCoreSource, AGrainSourceOnItsWarpedTableLosesItsOffsetAsThePlainTableDoes) {
  struct Heard {
    double busOffsetDb;
    std::vector<float> out;
  };
  auto play = [](int mode, int warp, float feedback) {
    auto engine = [&] {
      auto dsp = preparedEngine();
      vxnode::TestParams& p = dsp->params();
      p.osc[0].sourceKind = mode;
      // No dry share: the grain mix lies wholly on the table.
      p.osc[0].grainDry = 0.0f;
      p.osc[0].warpType[0] = warp;
      p.osc[0].warpAmount[0] = 0.8f;
      p.osc[0].feedback = feedback;
      return dsp;
    };
    vxnode::AudioThreadScope audio;
    Heard h;
    {
      auto dsp = engine();
      dsp->noteOn(57, 0.8f, 1);
      VoiceStage stage;
      std::vector<float> bus;
      for (int b = 0; b < 400; ++b) {
        stage.render(*dsp);
        if (b >= 100) bus.insert(bus.end(), stage.bus[0].begin(), stage.bus[0].end());
      }
      EXPECT_GT(testsupport::rms(bus), 0.1);
      h.busOffsetDb = 20.0 * std::log10(std::max(std::fabs(testsupport::mean(bus)), 1e-12));
    }
    auto dsp = engine();
    dsp->noteOn(57, 0.8f, 1);
    std::vector<float> l(64), r(64);
    for (int b = 0; b < 800; ++b) {
      if (b == 400) dsp->noteOff(57, 1);
      dsp->renderReplace(l.data(), r.data(), 64);
      h.out.insert(h.out.end(), l.begin(), l.end());
    }
    return h;
  };
  const struct {
    const char* what;
    int warp;
    float feedback;
  } cases[] = {{"skew", vxnode::WaveWarp::kSkew, 0.0f},
               {"bipolar bend", vxnode::WaveWarp::kBendBipolar, 0.0f},
               {"feedback", vxnode::WaveWarp::kOff, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Heard plain = play(0, c.warp, c.feedback), grains = play(2, c.warp, c.feedback);
    EXPECT_LT(plain.busOffsetDb, -50.0) << "dBFS offset of the plain table";
    EXPECT_LT(grains.busOffsetDb, -50.0) << "dBFS offset of the grain source";
    double worst = 0.0;
    for (std::size_t i = 0; i < plain.out.size(); ++i)
      worst = std::max(worst, std::fabs(double(plain.out[i]) - grains.out[i]));
    EXPECT_LT(20.0 * std::log10(std::max(worst, 1e-12)), -80.0) << "dBFS apart";
  }
}

TEST(VoiceCoreRender, NoActiveLaneRendersSilence) {
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(48000.0);
  std::vector<float> buf(8 * (8 * 64 + 16), 1.0f);
  float* out[8];
  for (int b = 0; b < 8; ++b) out[b] = buf.data() + b * (8 * 64 + 16);
  core->renderPerLaneStereoPerOsc(out, 64);
  for (int b = 0; b < 8; ++b)
    for (int i = 0; i < 8 * 64; ++i) ASSERT_EQ(out[b][i], 0.0f);
  // n = 0 touches nothing.
  std::fill(buf.begin(), buf.end(), 2.0f);
  core->renderPerLaneStereoPerOsc(out, 0);
  EXPECT_EQ(buf[0], 2.0f);
}

// Inside one block render a core takes shortcuts once its envelopes are at
// rest; held notes must sound the same however the frames are cut into
// blocks, also after an envelope that only caught up in steps begins to
// drive a group.
TEST(VoiceCoreRender, HeldNotesSoundTheSameInAnyBlockSplit) {
  constexpr int kFrames = 48000;
  constexpr int kSwitchAt = 24000;
  auto play = [](int block) {
    HeldCore held;
    PolyVoiceCore& core = *held.core;
    float* const* out = held.out;
    // ENV 3 is still rising long after ENV 1 holds its sustain.
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l) core.mod.env[2].setLaneTimes(l, 0.0f, 2.0f, 0.0f, 3.0f, 0.3f);
    std::vector<float> heard;
    for (int done = 0; done < kFrames; done += block) {
      if (done == kSwitchAt) core.ampEnvChoice[0] = 2;
      core.renderPerLaneStereoPerOsc(out, block);
      heard.insert(heard.end(), out[0], out[0] + 8 * block);
    }
    return heard;
  };
  const std::vector<float> whole = play(64);
  float peak = 0.0f;
  for (float x : whole) peak = std::max(peak, std::fabs(x));
  ASSERT_GT(peak, 0.01f);
  // 40 frames cut the 64-sample catch-up steps at a different point every block.
  for (int block : {1, 16, 40}) {
    SCOPED_TRACE(block);
    const std::vector<float> cut = play(block);
    ASSERT_EQ(cut.size(), whole.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) differ += std::memcmp(&cut[i], &whole[i], sizeof(float)) != 0;
    EXPECT_EQ(differ, 0u);
  }
}

// A block render keeps what it found settled at the head of its ticks and
// whether every lane was held for the rest of the block; gains set and a
// note released between blocks must still glide and end as they do when
// every frame is a block of its own.
TEST(VoiceCoreRender, ChangesBetweenBlocksSoundTheSameInAnyBlockSplit) {
  constexpr int kFrames = 32000;
  struct Change {
    int at;
    void (*apply)(PolyVoiceCore&);
  };
  // Frames that both block lengths below reach at a block's start.
  const Change changes[] = {
      {3200, [](PolyVoiceCore& c) { c.setOscGain(0, 0.25f); }},
      {6400, [](PolyVoiceCore& c) { c.setOscGainLane(0, 2, 0.5f); }},
      {9600, [](PolyVoiceCore& c) { c.noteOffLane(3, -1.0f); }},
      {12800, [](PolyVoiceCore& c) { c.setOscGain(0, 1.0f); }},
  };
  auto play = [&](int block, std::uint8_t& lane3Active) {
    HeldCore held;
    PolyVoiceCore& core = *held.core;
    float* const* out = held.out;
    std::vector<float> heard[2];
    for (int done = 0; done < kFrames; done += std::max(block, 1)) {
      for (const Change& c : changes)
        if (c.at == done) c.apply(core);
      if (block == 0) {
        // The reference: ticks outside any block render.
        core.tickStereo();
        for (int b = 0; b < 2; ++b) {
          alignas(32) float v[8];
          core.outBusVector(4 * b).store(v);
          heard[b].insert(heard[b].end(), v, v + 8);
        }
        continue;
      }
      core.renderPerLaneStereoPerOsc(out, block);
      for (int b = 0; b < 2; ++b) heard[b].insert(heard[b].end(), out[b], out[b] + 8 * block);
    }
    lane3Active = core.laneActive[3];
    heard[0].insert(heard[0].end(), heard[1].begin(), heard[1].end());
    return heard[0];
  };
  std::uint8_t endedWhole = 1;
  const std::vector<float> whole = play(0, endedWhole);
  // The released lane ran out within the render.
  EXPECT_EQ(endedWhole, 0);
  for (int block : {64, 1, 40}) {
    SCOPED_TRACE(block);
    std::uint8_t ended = 1;
    const std::vector<float> cut = play(block, ended);
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(cut.size(), whole.size());
    std::size_t differ = 0;
    std::size_t first = whole.size();
    for (std::size_t i = 0; i < whole.size(); ++i)
      if (std::memcmp(&cut[i], &whole[i], sizeof(float)) != 0) {
        ++differ;
        first = std::min(first, i);
      }
    EXPECT_EQ(differ, 0u) << "first at " << first;
  }
}

// A caller that takes an unwritten lane buffer as +0 may let the render skip
// it: a skipped buffer must be one whose every sample would have been +0,
// and every other buffer must hold exactly what a render asked for nothing
// writes, also when a group starts to sound inside a block after samples of
// +0. Held notes, the lanes released and ended, then a note whose amplifier
// waits out a delay; blocks of 64, 40 and 1 frames.
TEST(VoiceCoreRender, ABlockLeavesUnwrittenOnlyBuffersThatHeldPlusZero) {
  constexpr std::uint32_t kSentinel = 0x7FC0BEEFu;
  for (int block : {64, 40, 1}) {
    SCOPED_TRACE(block);
    HeldCore asked, plain;
    int skipped = 0, filledBack = 0;
    for (int done = 0; done < 48000; done += block) {
      if (done == 4800)
        for (HeldCore* h : {&asked, &plain})
          for (int l = 0; l < PolyVoiceCore::kLanes; ++l) h->core->noteOffLane(l, 0.5f);
      if (done == 38400)
        for (HeldCore* h : {&asked, &plain}) {
          ASSERT_EQ(h->core->laneActive[2], 0);
          // 1.5 ms of delay: the note's first block or blocks are silent.
          h->core->mod.env[0].setLaneTimes(2, 0.0015f, 0.005f, 0.0f, 0.2f, 0.3f);
          h->core->noteOnLane(2, 62, 0.8f);
        }
      for (float& x : asked.buf) x = std::bit_cast<float>(kSentinel);
      std::uint8_t unwritten = 0;
      vxnode::tZeroLaneBuffers = &unwritten;
      asked.core->renderPerLaneStereoPerOsc(asked.out, block);
      vxnode::tZeroLaneBuffers = nullptr;
      plain.core->renderPerLaneStereoPerOsc(plain.out, block);
      for (int b = 0; b < 8; ++b) {
        const float* mine = asked.out[b];
        const float* ref = plain.out[b];
        const std::size_t count = static_cast<std::size_t>(8 * block);
        if ((unwritten >> b & 1u) != 0) {
          ++skipped;
          for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(ref[i]), 0u) << "buffer " << b << " at " << i << ", frame " << done;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(mine[i]), kSentinel);
          }
          continue;
        }
        ASSERT_EQ(std::memcmp(mine, ref, count * sizeof(float)), 0) << "buffer " << b << ", frame " << done;
        const std::size_t firstOther = static_cast<std::size_t>(
            std::find_if(ref, ref + count, [](float x) { return std::bit_cast<std::uint32_t>(x) != 0u; }) - ref);
        if (firstOther >= 8 && firstOther < count) ++filledBack;
      }
    }
    EXPECT_GT(skipped, 0);
    if (block > 1) {
      EXPECT_GT(filledBack, 0);
    }
  }
}

namespace {
// An engine whose oscillators are all off, with `notes` keys from C3 `step`
// semitones apart started and one block rendered.
std::unique_ptr<DspCoreRuntime> silentEngine(int notes, int step) {
  auto dsp = preparedEngine();
  for (auto& on : dsp->params().oscOn) on = 0;
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < notes; ++k) dsp->noteOn(48 + step * k, 0.8f, 1);
  VoiceStage stage;
  stage.render(*dsp);
  return dsp;
}
} // namespace

// Keys whose oscillators are all off (a sampler patch) cost next to nothing:
// the filter smoothing and filter envelopes of such a core step in blocks.
// Its lanes must still end exactly when the amplifier envelope ends, as
// sample-by-sample ticks outside a block render end them, with nothing heard;
// and an oscillator brought back in sounds at once.
TEST(VoiceCoreRender, ACoreWithEveryOscillatorOffEndsItsLanesOnTimeAndWakesWhenOneReturns) {
  // Not a multiple of the 64-sample block steps, so a step's count shows between renders.
  constexpr int kBlock = 40;
  auto setUp = []() {
    auto dsp = silentEngine(3, 7);
    PolyVoiceCore& c = *dsp->core(0);
    c.mod.fenvNeeded[0] = 1;
    // A release long enough to span many blocks.
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l) c.mod.env[0].setLaneTimes(l, 0.0f, 0.005f, 0.0f, 0.2f, 0.4f);
    return dsp;
  };
  auto blocked = setUp();
  auto ticked = setUp();
  PolyVoiceCore& a = *blocked->core(0);
  PolyVoiceCore& b = *ticked->core(0);
  ASSERT_EQ(a.laneActive[0] + a.laneActive[1] + a.laneActive[2], 3);
  const std::size_t stride = 8 * kBlock + 16;
  std::vector<float> buf(8 * stride);
  float* out[8];
  for (int k = 0; k < 8; ++k) out[k] = buf.data() + static_cast<std::size_t>(k) * stride;
  int blocks = 0;
  for (; blocks < 2000 && (b.laneActive[0] || b.laneActive[1] || b.laneActive[2]); ++blocks) {
    SCOPED_TRACE(blocks);
    if (blocks == 20) {
      for (PolyVoiceCore* c : {&a, &b})
        for (int l = 0; l < 3; ++l) c->noteOffLane(l, 0.5f);
    }
    a.renderPerLaneStereoPerOsc(out, kBlock);
    for (int i = 0; i < kBlock; ++i) {
      b.tickStereo();
      for (const auto& bus : b.outBus) ASSERT_EQ((bus == vxsimd::F8::zero()).bits(), 0xFFu);
    }
    for (int k = 0; k < 8; ++k)
      for (int i = 0; i < 8 * kBlock; ++i) ASSERT_EQ(out[k][i], 0.0f);
    for (int l = 0; l < 3; ++l) {
      ASSERT_EQ(a.laneActive[l], b.laneActive[l]) << l;
      ASSERT_EQ(a.mod.env[0].stageOf(l), b.mod.env[0].stageOf(l)) << l;
    }
    // The filter envelope waits for its block step in the render only.
    if (a.laneActive[0]) {
      EXPECT_EQ(b.mod.fenvSkip[0], 0);
      if (blocks == 5) {
        EXPECT_GT(a.mod.fenvSkip[0], 0);
      }
    }
  }
  EXPECT_GT(blocks, 100);
  EXPECT_LT(blocks, 2000);

  // A note on a silent core, then its oscillator turned back on while it is held.
  {
    vxnode::AudioThreadScope audio;
    blocked->noteOn(60, 0.8f, 1);
    VoiceStage stage;
    stage.render(*blocked);
  }
  for (int k = 0; k < 10; ++k) a.renderPerLaneStereoPerOsc(out, kBlock);
  a.setOscGain(0, 1.0f);
  for (int l = 0; l < PolyVoiceCore::kLanes; ++l) a.laneOscGainTarget[l * PolyVoiceCore::kOsc] = 1.0f;
  float peak = 0.0f;
  for (int k = 0; k < 10; ++k) {
    a.renderPerLaneStereoPerOsc(out, kBlock);
    for (int i = 0; i < 8 * kBlock; ++i) peak = std::max(peak, std::fabs(out[0][i]) + std::fabs(out[1][i]));
  }
  EXPECT_GT(peak, 0.01f);
  EXPECT_EQ(a.mod.fenvSkip[0], 0);
}

// In a silent block a core steps only the envelopes it hears and counts the
// others' catch-up steps, and with no slot to run its ticks step only what
// moves; however the frames are cut into blocks (one frame a block runs
// every stage of the tick), every envelope, count and smoothed value must
// stand the same at the block ends all splits share, the buffers must hold
// the same bits (an unwritten buffer as +0), and an oscillator brought back,
// turned off again and brought back once more must sound the same.
TEST(VoiceCoreRender, ASilentCoresStateAndSamplesKeepInAnyBlockSplit) {
  constexpr int kVsEnv2 = 2, kVdAmp = 1;
  constexpr int kAlign = 64 * 40 * 17 / 8; // a multiple of every block length below
  struct Case {
    const char* name;
    bool slot;   // ENV 2 on the amplitude through a slot
    bool report; // the caller reads unwritten buffers as +0
    float sustain; // ENV 1's sustain; below 0 its +0 products carry a sign
  };
  auto play = [](int block, const Case& cs) {
    auto dsp = silentEngine(5, 5);
    PolyVoiceCore& c = *dsp->core(0);
    if (cs.slot) c.setModSlot(0, kVsEnv2, kVdAmp, -0.5f, 0, 0.0f, 0, -1, 0, 0.0f);
    c.mod.env[0].setSustainTarget(cs.sustain);
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l) {
      c.mod.env[0].setLaneTimes(l, 0.0f, 0.003f * static_cast<float>(l + 1), 0.0f, 0.05f, 0.2f);
      c.mod.env[1].setLaneTimes(l, 0.0f, 0.4f, 0.0f, 0.5f, 0.3f);
    }
    const std::size_t stride = 8 * 64 + 16;
    std::vector<float> buf(8 * stride);
    float* out[8];
    for (int k = 0; k < 8; ++k) out[k] = buf.data() + static_cast<std::size_t>(k) * stride;
    std::vector<float> seen;
    int loud = 0;
    auto note = [&](const PolyVoiceCore& core) {
      seen.push_back(static_cast<float>(loud));
      for (int e = 0; e < vxnode::CoreModState::kEnvs; ++e) {
        seen.push_back(static_cast<float>(core.mod.envSkip[e]));
        seen.push_back(static_cast<float>(core.mod.envOther[e]));
        for (const vxnode::AdsrLane& l : core.mod.env[e].lanes) {
          seen.push_back(static_cast<float>(l.stage));
          seen.push_back(l.level);
          seen.push_back(static_cast<float>(l.phase));
        }
        for (const vxnode::MultiPointEnv& m : core.mod.mpEnv[e].lanes) seen.push_back(m.level);
      }
      for (int f = 0; f < vxnode::CoreModState::kFilterEnvs; ++f) {
        seen.push_back(static_cast<float>(core.mod.fenvSkip[f]));
        for (const vxnode::AdsrLane& l : core.mod.filterEnv[f].lanes) seen.push_back(static_cast<float>(l.phase));
      }
      for (int l = 0; l < PolyVoiceCore::kLanes; ++l) {
        seen.push_back(static_cast<float>(core.laneActive[l]));
        seen.push_back(static_cast<float>(core.laneQuiet[l]));
        seen.push_back(static_cast<float>(core.laneFinished[l]));
        seen.push_back(core.laneVelEffective[l]);
        seen.push_back(core.mod.pressureSmoothed[l]);
        for (int o = 0; o < PolyVoiceCore::kOsc; ++o) {
          seen.push_back(core.osc.uniOnsetLevel[l][o]);
          seen.push_back(static_cast<float>(core.osc.frozenCount[l][o]));
        }
      }
      seen.push_back(static_cast<float>(core.fmMipCountdown));
      for (const vxsimd::F8& g : core.ampGroup)
        for (int l = 0; l < PolyVoiceCore::kLanes; ++l) seen.push_back(g[l]);
    };
    auto render = [&](int frames, bool keep) {
      for (float& x : buf) x = -1.0f;
      std::uint8_t unwritten = 0;
      vxnode::tZeroLaneBuffers = cs.report ? &unwritten : nullptr;
      c.renderPerLaneStereoPerOsc(out, frames);
      vxnode::tZeroLaneBuffers = nullptr;
      for (int k = 0; k < 8; ++k) {
        if ((unwritten >> k & 1u) != 0) std::fill(out[k], out[k] + 8 * frames, 0.0f);
        if (keep) seen.insert(seen.end(), out[k], out[k] + 8 * frames);
        // A silent core's frames are +0 however the block is cut.
        for (int i = 0; i < 8 * frames && !keep; ++i)
          if (std::bit_cast<std::uint32_t>(out[k][i]) != 0u) ++loud;
      }
    };
    auto oscillator = [&](float gain) {
      c.setOscGain(0, gain);
      for (int l = 0; l < PolyVoiceCore::kLanes; ++l) c.laneOscGainTarget[l * PolyVoiceCore::kOsc] = gain;
    };
    // Silent: notes released and ended, pressure gliding on one lane.
    for (int done = 0; done < 3 * kAlign; done += block) {
      if (done == kAlign)
        for (int l = 0; l < 3; ++l) c.noteOffLane(l, 0.5f);
      if (done == 2 * kAlign) c.setLanePressure(3, 0.6f);
      render(block, false);
      if ((done + block) % kAlign == 0) note(c);
    }
    // An oscillator back on, then off again: the same 64-frame blocks for every split.
    oscillator(1.0f);
    for (int k = 0; k < 20; ++k) render(64, true);
    // Off again: the gains glide to 0 over about 3,000 frames.
    oscillator(0.0f);
    for (int k = 0; k < 80; ++k) render(64, true);
    note(c);
    // Silent once more, with new notes started and released.
    for (int done = 0; done < 2 * kAlign; done += block) {
      if (done == 0) {
        c.noteOnLane(0, 67, 0.3f);
        c.noteOnLane(6, 43, 0.9f);
      }
      if (done == kAlign) c.noteOffLane(6, 0.5f);
      render(block, false);
      if ((done + block) % kAlign == 0) note(c);
    }
    oscillator(1.0f);
    for (int k = 0; k < 20; ++k) render(64, true);
    seen.push_back(static_cast<float>(loud));
    return seen;
  };
  const Case cases[] = {{"slot", true, false, 0.7f},
                        {"no slot", false, false, 0.7f},
                        {"no slot, +0 reported", false, true, 0.7f},
                        {"no slot, +0 reported, sustain below 0", false, true, -0.25f}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    const std::vector<float> plain = play(1, cs);
    // Signed zeros are samples other than +0, which the buffers must take.
    EXPECT_EQ(plain.back() > 0.0f, cs.sustain < 0.0f);
    for (int block : {64, 40, 17}) {
      SCOPED_TRACE(block);
      const std::vector<float> cut = play(block, cs);
      ASSERT_EQ(cut.size(), plain.size());
      std::size_t first = plain.size();
      for (std::size_t i = 0; i < plain.size() && first == plain.size(); ++i)
        if (std::memcmp(&cut[i], &plain[i], sizeof(float)) != 0) first = i;
      EXPECT_EQ(first, plain.size()) << "first difference at " << first;
    }
  }
}

// A released lane whose oscillator's gain follows ENV 2 ends only once ENV 2
// has ended as well as ENV 1, 32 quiet samples later, whether the core
// sounds or has every oscillator off.
TEST(VoiceCoreRender, AReleasedLaneWaitsForTheEnvelopeItsGroupFollows) {
  constexpr int kEnv2 = 1;
  constexpr int kBlock = 16;
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "every oscillator off" : "oscillator 1 on");
    auto dsp = silent ? silentEngine(1, 0) : preparedEngine();
    if (!silent) {
      vxnode::AudioThreadScope audio;
      dsp->noteOn(48, 0.8f, 1);
      VoiceStage stage;
      stage.render(*dsp);
    }
    PolyVoiceCore& c = *dsp->core(0);
    ASSERT_EQ(c.laneActive[0], 1);
    c.ampEnvChoice[0] = kEnv2;
    c.mod.env[0].setLaneTimes(0, 0.0f, 0.002f, 0.0f, 0.05f, 0.01f);
    c.mod.env[kEnv2].setLaneTimes(0, 0.0f, 0.002f, 0.0f, 0.05f, 0.2f);
    std::vector<float> buf(8 * 8 * kBlock);
    float* out[8];
    for (int k = 0; k < 8; ++k) out[k] = buf.data() + static_cast<std::size_t>(k) * 8 * kBlock;
    for (int k = 0; k < 100; ++k) c.renderPerLaneStereoPerOsc(out, kBlock);
    c.noteOffLane(0, 0.5f);
    int frames = 0, env2EndedAt = -1, env1EndedAt = -1;
    for (; frames < 48000 && c.laneActive[0]; frames += kBlock) {
      if (env1EndedAt < 0 && c.mod.env[0].stageOf(0) == vxnode::AdsrLane::kIdle) env1EndedAt = frames;
      if (env2EndedAt < 0 && c.mod.env[kEnv2].stageOf(0) == vxnode::AdsrLane::kIdle) env2EndedAt = frames;
      c.renderPerLaneStereoPerOsc(out, kBlock);
    }
    ASSERT_GE(env1EndedAt, 0);
    ASSERT_GE(env2EndedAt, 0);
    EXPECT_LT(env1EndedAt + 1000, env2EndedAt);
    // Freed in the block holding ENV 2's 32nd quiet sample after its end.
    EXPECT_GE(frames - env2EndedAt, 32);
    EXPECT_LE(frames - env2EndedAt, 32 + 2 * kBlock);
  }
}

// The amplifier leaves the modulation gains out while they are exactly 1;
// a slot routed to the amplitude must still reach the output, and taking
// it away again must give back the unmodulated level.
TEST(VoiceCoreRender, ASlotOnTheAmplitudeIsHeardAndLeavesNoTrace) {
  constexpr int kVsEnv1 = 1, kVdAmp = 1;
  auto dsp = preparedEngine();
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < PolyVoiceCore::kLanes; ++k) dsp->noteOn(48 + 3 * k, 0.8f, 1);
  VoiceStage stage;
  for (int i = 0; i < 40; ++i) stage.render(*dsp);
  PolyVoiceCore& core = *dsp->core(0);
  const std::size_t stride = 8 * 64;
  std::vector<float> buf(8 * stride);
  float* out[8];
  for (int b = 0; b < 8; ++b) out[b] = buf.data() + static_cast<std::size_t>(b) * stride;
  auto level = [&](int blocks) {
    double sum = 0.0;
    for (int i = 0; i < blocks; ++i) {
      core.renderPerLaneStereoPerOsc(out, 64);
      for (int b = 0; b < 8; ++b)
        for (int w = 0; w < 8 * 64; ++w) sum += static_cast<double>(out[b][w]) * out[b][w];
    }
    return 10.0 * std::log10(std::max(sum, 1e-30));
  };
  const double plain = level(8);
  ASSERT_GT(plain, -60.0);
  // ENV 1 sustains above the amplifier's reference, so full negative depth closes it.
  core.setModSlot(0, kVsEnv1, kVdAmp, -1.0f, 0, 0.0f, 0, -1, 0, 0.0f);
  level(4);
  EXPECT_LT(level(8), plain - 20.0);
  core.setModSlot(0, 0, 0, 0.0f, 0, 0.0f, 0, -1, 0, 0.0f);
  EXPECT_NEAR(level(8), plain, 0.5);
}

// A lane's own sustain (from its key here) holds while further notes start
// on the core, also on lanes that were silent; only a note that wakes the
// silent core takes the shared envelope settings.
TEST(VoiceCoreRender, ALaneKeepsItsOwnSustainWhileNotesStartBesideIt) {
  constexpr int kKeytrackSource = 6, kEnv1SustainDest = 89;
  auto dsp = preparedEngine();
  vxnode::AudioThreadScope audio;
  dsp->params().ampSustain = dsp->params().ampSustainBase = 0.618f;
  dsp->extraRoutes().add(kKeytrackSource, kEnv1SustainDest, -1.0f);
  dsp->handOverRoutes_();
  VoiceStage stage;
  auto levelOf = [&](int note) {
    const PolyVoiceCore& core = *dsp->core(0);
    for (int l = 0; l < PolyVoiceCore::kLanes; ++l)
      if (core.laneActive[l] && core.laneNote[l] == note) return core.mod.env[0].lanes[static_cast<std::size_t>(l)].level;
    return -1.0f;
  };
  dsp->noteOn(84, 0.8f, 1);
  for (int b = 0; b < 750; ++b) stage.render(*dsp);
  const float held = levelOf(84);
  ASSERT_NEAR(held, 0.618f - 24.0f / 67.0f, 0.005f) << "the key lowers the note's sustain";
  for (int note : {60, 48, 72}) {
    SCOPED_TRACE(note);
    dsp->noteOn(note, 0.5f, 1);
    stage.render(*dsp);
    EXPECT_NEAR(levelOf(84), held, 0.002f) << "the held lane in the block the note starts";
  }
}

TEST(VoiceCoreRender, SumsAreBitIdenticalForAnyWorkerCount) {
  vxpool::acquire();
  const std::vector<float> inline0 = renderChord(0, 24);
  float loudest = 0.0f;
  for (float x : inline0) loudest = std::max(loudest, std::fabs(x));
  EXPECT_GT(loudest, 0.01f) << "the chord sounds, so the sums compared are not silence";
  // Workers that stall between taking a core and starting it: the caller
  // takes those cores back and renders them itself.
  void (*stall)() = [] { std::this_thread::sleep_for(std::chrono::microseconds(400)); };
  struct Case {
    int workers;
    void (*pause)();
  };
  for (const Case c : {Case{1, nullptr}, Case{3, nullptr}, Case{7, nullptr}, Case{3, stall}}) {
    SCOPED_TRACE(testing::Message() << c.workers << (c.pause ? " stalling" : ""));
    vxpool::setClaimPauseForTest(c.pause);
    const std::vector<float> pooled = renderChord(c.workers, 24);
    vxpool::setClaimPauseForTest(nullptr);
    ASSERT_EQ(pooled.size(), inline0.size());
    EXPECT_EQ(std::memcmp(pooled.data(), inline0.data(), inline0.size() * sizeof(float)), 0);
  }
  vxpool::release();
}

namespace {
// Renders one core per task and counts the allocations of the thread it ran on.
struct CoreJob {
  PolyVoiceCore* cores[4];
  std::vector<float>* buffers[4];
  std::atomic<std::uint64_t> allocations{0};
  static void task(void* user, int i) {
    auto& j = *static_cast<CoreJob*>(user);
    testsupport::AllocationScope scope;
    float* out[8];
    for (int b = 0; b < 8; ++b) out[b] = j.buffers[i]->data() + b * (8 * 64 + 16);
    j.cores[i]->renderPerLaneStereoPerOsc(out, 64);
    j.allocations.fetch_add(scope.count());
  }
};
} // namespace

TEST(VoiceCoreRealTime, NoAllocationOverASessionOfNotesChordsAndPanics) {
  vxpool::acquire();
  Workers w(3);
  auto dsp = preparedEngine();
  VoiceStage stage;
  vxnode::AudioThreadScope audio;
  testsupport::AllocationScope scope;
  for (int round = 0; round < 40; ++round) {
    dsp->noteOn(48 + round % 24, 0.7f, 1);
    if (round % 5 == 0)
      for (int k = 0; k < 12; ++k) dsp->noteOn(60 + k, 0.5f, 1);
    for (int b = 0; b < 4; ++b) stage.render(*dsp);
    dsp->noteOff(48 + round % 24, 1);
    if (round % 5 == 4)
      for (int k = 0; k < 12; ++k) dsp->noteOff(60 + k, 1);
    if (round % 13 == 12) dsp->panic();
    stage.render(*dsp);
  }
  EXPECT_EQ(scope.count(), 0u);

  // The workers render cores without allocating either.
  CoreJob job;
  std::vector<float> bufs[4];
  for (int c = 0; c < 4; ++c) {
    bufs[c].assign(8 * (8 * 64 + 16), 0.0f);
    job.cores[c] = dsp->core(c);
    job.buffers[c] = &bufs[c];
    for (int l2 = 0; l2 < 8; ++l2) job.cores[c]->noteOnLane(l2, 40 + l2 + 8 * c, 0.5f);
  }
  for (int rep = 0; rep < 20; ++rep) vxpool::run(&CoreJob::task, &job, 4);
  EXPECT_EQ(job.allocations.load(), 0u);
  vxpool::release();
}

TEST(VoiceCoreHead, GainGlideSnapsToItsTargetAfterFiveMillisecondDecay) {
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(48000.0);
  core->oscGainTarget[0] = 0.0f;
  int ticks = 0;
  while (core->oscGain[0] != 0.0f && ticks < 10000) {
    core->tickStereo();
    ++ticks;
  }
  // (1 - k)^n falls below 1e-5 after ln(1e-5) x 240 = 2763 samples.
  EXPECT_EQ(core->oscGain[0], 0.0f);
  EXPECT_NEAR(ticks, 2763, 2);
}

TEST(VoiceCoreHead, NonFiniteFramePositionTargetsAreIgnored) {
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(48000.0);
  for (float& t : core->laneFramePosTarget) t = 0.25f;
  core->framePosSettled = 0;
  core->tickStereo();
  EXPECT_EQ(core->laneFramePos[4], 0.25f);
  core->laneFramePosTarget[4] = std::nanf("");
  core->laneFramePosTarget[5] = 0.75f;
  core->framePosSettled = 0;
  for (int i = 0; i < 5000; ++i) core->tickStereo();
  EXPECT_EQ(core->laneFramePos[4], 0.25f);
  EXPECT_EQ(core->laneFramePos[5], 0.75f);
  EXPECT_EQ(core->framePosSettled, 1);
}

// A core that sounded nothing is no longer ticked, so what it smooths across
// its lanes stands where its last tick left it: a note that wakes it takes
// the noise level and pan and the lane's pressure at their targets in its
// first tick, instead of gliding from the last note's values.
TEST(VoiceCoreHead, ANoteOnASilentCoreTakesTheNoiseAndPressureAtTheirTargets) {
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(48000.0);
  vxnode::NoiseLayer& noise = core->osc.noise;
  noise.setType(vxnode::NoiseLayer::kWhite);
  noise.setLevel(1.0f);
  noise.setPan(-1.0f);
  core->setLanePressure(0, 0.2f);
  core->noteOnLane(0, 60, 1.0f);
  for (int i = 0; i < 4800; ++i) core->tickStereo();
  ASSERT_EQ(noise.smoothedLevel, 1.0f);
  ASSERT_NEAR(core->mod.pressureSmoothed[0], 0.2f, 1e-6f);
  core->killLane(0);
  noise.setLevel(0.5f);
  noise.setPan(1.0f);
  core->setLanePressure(0, 0.9f);
  core->noteOnLane(0, 60, 1.0f);
  core->tickStereo();
  EXPECT_EQ(noise.smoothedLevel, 0.25f);
  EXPECT_EQ(noise.panL, 0.0f);
  EXPECT_EQ(core->mod.pressureSmoothed[0], 0.9f);
}

// On a core that still sounds, a note started on a free lane begins at its
// own pressure, not at the last note's, while a held lane's pressure glides
// on untouched (a jump there would step whatever the pressure modulates).
TEST(VoiceCoreHead, ANoteOnAnAwakeCoreTakesItsPressureAndLeavesTheHeldLaneGliding) {
  const struct {
    int held, fresh;
  } pairs[] = {{0, 1}, {1, 0}, {2, 7}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << "held lane " << p.held << ", new note on lane " << p.fresh);
    auto core = std::make_unique<PolyVoiceCore>();
    core->prepare(48000.0);
    core->setLanePressure(p.held, 0.3f);
    core->setLanePressure(p.fresh, 0.8f);
    core->noteOnLane(p.held, 60, 1.0f);
    core->noteOnLane(p.fresh, 64, 1.0f);
    for (int i = 0; i < 4800; ++i) core->tickStereo();
    ASSERT_NEAR(core->mod.pressureSmoothed[p.fresh], 0.8f, 1e-6f);
    core->killLane(p.fresh);
    // The held lane starts a glide from 0.3 to 1.0; the next note is pressed lightly.
    core->setLanePressure(p.held, 1.0f);
    core->tickStereo();
    const float heldBefore = core->mod.pressureSmoothed[p.held];
    core->setLanePressure(p.fresh, 0.1f);
    core->noteOnLane(p.fresh, 67, 1.0f);
    core->tickStereo();
    EXPECT_EQ(core->mod.pressureSmoothed[p.fresh], 0.1f);
    const float step = core->mod.pressureSmoothed[p.held] - heldBefore;
    EXPECT_GT(step, 0.0f);
    EXPECT_LT(step, 0.01f) << "the held lane glides, it does not jump to its target";
    // The snap is for the note's first tick only: later changes glide.
    core->setLanePressure(p.fresh, 0.6f);
    core->tickStereo();
    EXPECT_LT(core->mod.pressureSmoothed[p.fresh], 0.11f);
  }
}

TEST(VoiceCoreAmplifier, AGroupFollowsItsOwnEnvelopeWithALinearCrossfade) {
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(48000.0);
  core->mod.envValue[0] = vxsimd::F8::broadcast(0.5f);
  core->mod.envValue[2] = vxsimd::F8::broadcast(0.25f);
  core->mod.startRampGain = vxsimd::F8::broadcast(1.0f);
  core->ampEnvChoice[1] = 2;
  core->ampXfadeStart[1] = vxsimd::F8::broadcast(1.0f);
  core->ampXfadeRemain[1] = core->ampXfadeLen;
  vxnode::PolyVoiceCoreTestAccess::groupAmplitudes(*core);
  // One step into the crossfade from the frozen 1.0 toward ENV 3's 0.25.
  const float t = 1.0f - static_cast<float>(core->ampXfadeLen - 1) / static_cast<float>(core->ampXfadeLen);
  EXPECT_FLOAT_EQ(core->ampGroup[1][3], 1.0f + t * (0.25f - 1.0f));
  EXPECT_FLOAT_EQ(core->ampGroup[0][3], 0.5f);
  EXPECT_FLOAT_EQ(core->ampGroup[3][3], 0.5f);
  while (core->ampXfadeRemain[1] > 0) vxnode::PolyVoiceCoreTestAccess::groupAmplitudes(*core);
  EXPECT_FLOAT_EQ(core->ampGroup[1][0], 0.25f);
}

// Oscillator 1 on ENV 3, held at full level, its key 60 sounding for 50
// blocks: the lane of core 0 that plays it, -1 for none.
int laneOnEnv3(DspCoreRuntime& dsp) {
  dsp.params().oscAmpEnv[0] = 2;
  dsp.params().envSustainBase[1] = 1.0f; // ENV 3's sustain
  dsp.params().envMix[2] = 1.0f;
  dsp.noteOn(60, 0.8f, 1);
  VoiceStage stage;
  for (int b = 0; b < 50; ++b) stage.render(dsp);
  const PolyVoiceCore& core = *dsp.core(0);
  for (int l = 0; l < PolyVoiceCore::kLanes; ++l)
    if (core.laneActive[l] && core.laneNote[l] == 60) return l;
  return -1;
}

// A group that follows another envelope than ENV 1 crossfades, on a lane
// restarted while it sounded, from the gain it had to its own envelope's:
// never beyond either, whatever the restarted envelopes start at.
TEST(VoiceCoreAmplifier, ARestartedLaneCrossfadesEachGroupFromItsGain) {
  auto dsp = preparedEngine();
  vxnode::AudioThreadScope audio;
  const int lane = laneOnEnv3(*dsp);
  ASSERT_GE(lane, 0);
  PolyVoiceCore& core = *dsp->core(0);
  ASSERT_EQ(core.ampEnvChoice[0], 2);
  const float before = core.ampGroup[0][lane];
  ASSERT_GT(before, 0.5f) << "the group sounds before the restart";
  core.noteOnLane(lane, 60, 0.8f);
  // The ramp's first sample still plays the gain the group had, however low
  // its restarted envelope starts.
  core.tickStereo();
  EXPECT_LT(core.mod.envValue[2][lane], 0.5f * before) << "the envelope restarted";
  EXPECT_FLOAT_EQ(core.ampGroup[0][lane], before);
  // Then s e + (1 - s) c by the ramp's smoothstep s of each sample.
  for (int i = 1; i < 64; ++i) {
    core.tickStereo();
    if (core.mod.startRampCount[lane] == 0) continue;
    const float s = core.mod.startRampS[lane], e = core.mod.envValue[2][lane];
    EXPECT_NEAR(core.ampGroup[0][lane], s * e + (1.0f - s) * before, 1e-5f) << i;
  }
  EXPECT_EQ(core.ampGroup[0][lane], core.mod.envValue[2][lane]) << "the ramp has ended";
}

// Once a restarted lane's ramp has run out, its group follows its own
// envelope alone: nothing of the gain it carried over stays mixed in while
// the new attack is still far below it.
TEST(VoiceCoreAmplifier, ARestartedLaneDropsItsCarriedGainWhenTheRampEnds) {
  auto dsp = preparedEngine();
  vxnode::AudioThreadScope audio;
  const int lane = laneOnEnv3(*dsp);
  ASSERT_GE(lane, 0);
  PolyVoiceCore& core = *dsp->core(0);
  // Every other lane plays too and its ramp runs out: only then does no lane count.
  for (int l = 0; l < PolyVoiceCore::kLanes; ++l)
    if (l != lane) core.noteOnLane(l, 48 + l, 0.5f);
  for (int i = 0; i < 4800; ++i) core.tickStereo();
  for (int l = 0; l < PolyVoiceCore::kLanes; ++l) ASSERT_EQ(core.mod.startRampCount[l], 0) << l;
  const float before = core.ampGroup[0][lane];
  ASSERT_GT(before, 0.5f);
  // A slow attack keeps the restarted envelope well under the carried gain past the ramp.
  core.mod.env[2].setTimes(0.0f, 0.2f, 0.0f, 0.1f, 0.3f);
  core.noteOnLane(lane, 60, 0.8f);
  int ticks = 0;
  do {
    core.tickStereo();
  } while (core.mod.startRampCount[lane] > 0 && ++ticks < 4800);
  ASSERT_EQ(core.mod.startRampCount[lane], 0) << "the ramp ends";
  for (int i = 0; i < 64; ++i) {
    core.tickStereo();
    ASSERT_LT(core.mod.envValue[2][lane], 0.5f * before) << i;
    ASSERT_EQ(core.ampGroup[0][lane], core.mod.envValue[2][lane]) << i;
  }
}

// The FM and ring setters leave the routing flags alone when an amount is
// written again as it stands; through any mix of writes, repeats, signed
// zeros and NaN the flags must stay what the amounts say.
TEST(VoiceCoreRouting, TheFmAndRingFlagsFollowTheAmountsThroughRepeatedWrites) {
  auto core = std::make_unique<PolyVoiceCore>();
  core->prepare(48000.0);
  std::mt19937 rng(9);
  const float values[] = {0.0f, -0.0f, 0.5f, 1.0f, 5e-5f, 2e-4f, std::nanf(""), 0.5f};
  for (int step = 0; step < 2000; ++step) {
    const int a = static_cast<int>(rng() % 3), b = static_cast<int>(rng() % 3);
    const float v = values[rng() % std::size(values)];
    const bool fm = rng() % 2 == 0;
    if (fm)
      core->setFmAmount(a, b, v);
    else
      core->setRmMix(a, b, v);
    const vxnode::CoreOscState& st = core->osc;
    if (a != b) {
      // The amount holds the written value's bits, signed zero included.
      const float want = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
      const float got = fm ? st.fmAmount[a][b] : st.rmAmount[std::min(a, b)][std::max(a, b)];
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << "step " << step;
    }
    std::uint8_t input[3] = {}, source[3] = {}, ring[3] = {};
    for (int s = 0; s < 3; ++s)
      for (int d = 0; d < 3; ++d)
        if (s != d && st.fmAmount[s][d] > 1e-4f) input[d] = source[s] = 1;
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& p : pairs)
      if (st.rmAmount[p[0]][p[1]] > 1e-4f) ring[p[0]] = ring[p[1]] = 1;
    for (int o = 0; o < 3; ++o) {
      ASSERT_EQ(st.oscFmInput[o], input[o]) << "step " << step << " oscillator " << o;
      ASSERT_EQ(st.oscFmSource[o], source[o]) << "step " << step << " oscillator " << o;
      ASSERT_EQ(st.oscRingPair[o], ring[o]) << "step " << step << " oscillator " << o;
    }
  }
}

// An FM amount written under held notes, and a lane's phase offset, are
// reached by a 17 ms one-pole at any sample rate, by one held note (the
// per-lane form) and by a full core (the eight-lane form) alike.
TEST(VoiceCoreRouting, FmAmountsAndPhaseOffsetsGlideWithASeventeenMillisecondTimeConstant) {
  constexpr double kTimeConstant = 0.017;
  struct Glide {
    const char* what;
    float target;
    void (*set)(PolyVoiceCore&, int lane, float target);
    float (*now)(const PolyVoiceCore&, int lane);
  };
  const Glide glides[] = {
      {"FM 2>1", 0.5f, [](PolyVoiceCore& c, int, float v) { c.setFmAmount(1, 0, v); },
       [](const PolyVoiceCore& c, int lane) { return c.osc.laneFmAmount[lane][1][0]; }},
      {"phase offset of oscillator 1", 0.25f, [](PolyVoiceCore& c, int lane, float v) { c.osc.lanePmTarget[lane][0] = v; },
       [](const PolyVoiceCore& c, int lane) { return c.osc.lanePm[lane][0]; }},
  };
  for (const Glide& g : glides)
    for (double rate : {48000.0, 96000.0})
      for (int notes : {1, 8}) {
        SCOPED_TRACE(testing::Message() << g.what << ", " << rate << " Hz, " << notes << " notes");
        auto dsp = preparedEngine(rate);
        vxnode::AudioThreadScope audio;
        for (int k = 0; k < notes; ++k) dsp->noteOn(48 + 3 * k, 0.8f, 1);
        std::vector<float> l(64), r(64);
        for (int b = 0; b < 4; ++b) dsp->renderReplace(l.data(), r.data(), 64);
        // The core alone from here on: no patch application rewrites the target.
        PolyVoiceCore& core = *dsp->core(0);
        for (int lane = 0; lane < notes; ++lane) g.set(core, lane, g.target);
        for (int n = 1; n <= 2000; ++n) {
          core.tickStereo();
          if (n % 100 != 0) continue;
          const double want = g.target * (1.0 - std::exp(-n / (kTimeConstant * rate)));
          for (int lane = 0; lane < notes; ++lane)
            ASSERT_NEAR(g.now(core, lane), want, 0.001) << n << " samples in, lane " << lane;
        }
      }
}

// A grain cloud plays at its oscillator's pitch: each lane's grain engine
// takes the lane's pitch offset of the oscillator (tuning, pitch routes,
// glide) and, for the oscillators that follow the bend, the pitch wheel.
TEST(VoiceCoreGrains, EachGrainEngineTakesItsOscillatorsPitch) {
  constexpr int kLanes = PolyVoiceCore::kLanes;
  auto dsp = preparedEngine();
  vxnode::AudioThreadScope audio;
  dsp->noteOn(57, 0.8f, 1);
  VoiceStage stage;
  for (int i = 0; i < 4; ++i) stage.render(*dsp);
  PolyVoiceCore& c = *dsp->core(0);
  c.setOscLanePitchOffsetCents(1, 2, 1200.0f);
  EXPECT_FLOAT_EQ(c.grains[1 * kLanes + 2].pitchOffset, 12.0f) << "an octave on OSC 2, lane 2";
  EXPECT_FLOAT_EQ(c.grains[0 * kLanes + 2].pitchOffset, 0.0f) << "OSC 1 of the lane keeps its own";
  c.setOscLanePitchOffsetCents(2, 5, 20000.0f);
  EXPECT_FLOAT_EQ(c.grains[2 * kLanes + 5].pitchOffset, 122.0f) << "held at its limit";

  // The wheel at its top (2 semitones up): the voice's patch hands the bend
  // to the grain engines as it glides there.
  dsp->params().pitchBendUpSemis.store(2);
  dsp->params().voice.bendPosition = 1.0f;
  for (int i = 0; i < 40; ++i) stage.render(*dsp);
  const int lane = 0;
  EXPECT_NEAR(c.grains[0 * kLanes + lane].pitchOffset, 2.0f + c.osc.lanePitchCents[lane][0] * 0.01f, 1e-3f);
}

// The shared sources take the global stage's bipolar marks with their
// values; the sources bipolar by nature stay marked whatever the stage says.
TEST(VoiceCoreSharedSources, BipolarMarksFollowTheGlobalStage) {
  namespace src = vxnode::modsrc;
  auto dsp = preparedEngine();
  PolyVoiceCore* core = dsp->core(0);
  std::array<float, vxnode::kNumModSources> values{};
  std::array<std::uint8_t, vxnode::kNumModSources> marks{};
  values[src::kMacro1 + 1] = -0.5f;
  marks[src::kMacro1 + 1] = 1;
  marks[src::kRand1 + 2] = 1;
  auto voiceOf = [](int s) { return static_cast<std::size_t>(vxnode::voiceSourceFor(s, 0, 0, 0)); };
  core->setSharedSources(values.data(), marks.data());
  EXPECT_EQ(core->mod.srcBipolar[voiceOf(src::kMacro1 + 1)], 1);
  EXPECT_EQ(core->mod.srcBipolar[voiceOf(src::kRand1 + 2)], 1);
  EXPECT_EQ(core->mod.srcBipolar[voiceOf(src::kMacro1)], 0);
  EXPECT_EQ(core->mod.srcBipolar[voiceOf(src::kPitchBend)], 1) << "bipolar by nature, unmarked by the stage";
  EXPECT_FLOAT_EQ(core->mod.srcValue[voiceOf(src::kMacro1 + 1)][0], -0.5f);
  marks.fill(0);
  core->setSharedSources(values.data(), marks.data());
  EXPECT_EQ(core->mod.srcBipolar[voiceOf(src::kMacro1 + 1)], 0);
  EXPECT_EQ(core->mod.srcBipolar[voiceOf(src::kChaos)], 1);
}

namespace {
// Voice sources and a destination of the per-voice slots.
constexpr int kVsEnv2 = 2, kVsLfo1 = 7, kVsLfo2 = 8;

std::unique_ptr<PolyVoiceCore> modCore() {
  auto c = std::make_unique<PolyVoiceCore>();
  c->prepare(48000.0);
  return c;
}

// Routes the given voice sources, one slot each, to the pitch.
void routeToPitch(PolyVoiceCore& c, std::initializer_list<int> sources) {
  c.beginModSlotBatch();
  for (int s = 0; s < vxnode::CoreModState::kSlots; ++s) c.setModSlot(s, 0, 0, 0.0f, 0, 0.0f, 0, -1, 0, 0.0f);
  int slot = 0;
  for (int src : sources) c.setModSlot(slot++, src, vxnode::voicedst::kPitch, 0.5f, 0, 0.0f, 0, -1, 0, 0.0f);
  c.endModSlotBatch();
}
} // namespace

// A stereo LFO's two channels sit half its offset ahead of (channel 2, the
// left one) and behind (channel 1) the mono LFO; an LFO without an offset
// hands its mono value to both; an LFO no slot reads keeps its phase.
TEST(VoiceCoreModTick, StereoLfoChannelsAndAnUnreadLfoStandingStill) {
  constexpr float kRateHz = 2.0f;
  constexpr float kOffset = 0.25f;                                          // of a cycle
  constexpr int kHalfOffsetSamples = static_cast<int>(48000 / kRateHz * kOffset / 2); // 3000
  auto c = modCore();
  for (int k = 0; k < 2; ++k)
    for (auto& lane : c->mod.lfo[k].lanes) lane.setRate(kRateHz);
  c->setLfoStereo(1, kOffset);
  routeToPitch(*c, {kVsLfo1, kVsLfo2});
  c->noteOnLane(0, 60, 0.8f);
  constexpr int kTicks = 4 * kHalfOffsetSamples;
  std::vector<float> mono[2], left[2], right[2];
  for (int t = 0; t < kTicks; ++t) {
    c->tickModulationOnly();
    for (int k = 0; k < 2; ++k) {
      mono[k].push_back(c->mod.lfoOut[k][0]);
      left[k].push_back(c->mod.lfoOut2[k][0]);
      right[k].push_back(c->mod.lfoOut1[k][0]);
    }
  }
  ASSERT_GT(*std::max_element(mono[1].begin(), mono[1].end()), 0.9f) << "the LFO swings";
  // One sample of a 2 Hz sine moves it by at most 2.7e-4.
  constexpr float kTol = 1e-3f;
  for (int t = 0; t + kHalfOffsetSamples < kTicks; t += 97) {
    const std::size_t now = static_cast<std::size_t>(t), later = now + kHalfOffsetSamples;
    ASSERT_NEAR(left[1][now], mono[1][later], kTol) << "channel 2 leads, tick " << t;
    ASSERT_NEAR(right[1][later], mono[1][now], kTol) << "channel 1 trails, tick " << t;
    ASSERT_EQ(left[0][now], mono[0][now]) << "no offset: the mono value, tick " << t;
    ASSERT_EQ(right[0][now], mono[0][now]) << "no offset: the mono value, tick " << t;
  }

  // LFO 1 unread for a while: it goes on from where it stood.
  float last = mono[0].back();
  routeToPitch(*c, {kVsLfo2});
  for (int t = 0; t < kHalfOffsetSamples; ++t) c->tickModulationOnly();
  EXPECT_EQ(c->mod.lfoOut[0][0], last) << "an unread LFO's table keeps its value";
  routeToPitch(*c, {kVsLfo1, kVsLfo2});
  c->tickModulationOnly();
  const float step = std::fabs(mono[0][mono[0].size() - 1] - mono[0][mono[0].size() - 2]);
  EXPECT_LE(std::fabs(c->mod.lfoOut[0][0] - last), 2.0f * step + 1e-6f) << "one step on, not " << kHalfOffsetSamples;
}

// An LFO with a stereo offset, or a stereo route, on filter 1's cutoff sweeps
// the two sides apart: the right filter must not take the left's cutoff.
TEST(VoiceCoreModTick, AStereoLfoOrStereoRouteOnTheCutoffGivesEachSideItsOwnCutoff) {
  constexpr int kF1Cutoff = 3;
  struct Case {
    const char* name;
    float offset;        // LFO 2's stereo offset, of a cycle
    std::uint8_t stereo; // the route's stereo flag
  };
  for (const Case& k : {Case{"stereo LFO", 0.25f, 0}, Case{"stereo route", 0.0f, 1}}) {
    SCOPED_TRACE(k.name);
    auto c = modCore();
    c->reset();
    for (auto& lane : c->mod.lfo[1].lanes) lane.setRate(4.0f);
    c->setLfoStereo(1, k.offset);
    c->beginModSlotBatch();
    c->setModSlot(0, kVsLfo2, kF1Cutoff, 0.3f, 0, 0.0f, k.stereo, -1, 0, 0.0f);
    c->endModSlotBatch();
    c->filt.setFilterActive(0, true);
    for (int l = 0; l < 8; ++l) c->filt.cutTargetL[0][l] = c->filt.cutTargetR[0][l] = 1000.0f;
    c->noteOnLane(0, 60, 0.8f);
    std::vector<float> bufs[8];
    float* ptrs[8];
    for (int b = 0; b < 8; ++b) {
      bufs[b].assign(64 * 8, 0.0f);
      ptrs[b] = bufs[b].data();
    }
    float apart = 0.0f; // octaves between the sides' cutoffs
    for (int blk = 0; blk < 200; ++blk) {
      c->renderPerLaneStereoPerOsc(ptrs, 64);
      const auto& u = c->filt.unit(0, 0);
      apart = std::max(apart, std::fabs(std::log2(u.side[1].svf.laneCutoff[0] / u.side[0].svf.laneCutoff[0])));
    }
    // Depth 0.3 swings each side by up to 3 octaves; the offset or the
    // mirrored right side puts them well over an octave apart.
    EXPECT_GT(apart, 1.0f);
  }
}

// The right side's cutoff is not smoothed while both sides share the left's;
// a stereo route added under a held note starts the right side where the
// left stands, not where it stood when the note began.
TEST(VoiceCoreModTick, AStereoRouteAddedUnderAHeldNoteStartsTheRightCutoffAtTheLeft) {
  constexpr int kF1Cutoff = 3;
  auto c = modCore();
  c->reset();
  c->filt.setFilterActive(0, true);
  auto target = [&](float hz) {
    for (int l = 0; l < 8; ++l) c->filt.cutTargetL[0][l] = c->filt.cutTargetR[0][l] = hz;
  };
  target(1000.0f);
  c->noteOnLane(0, 60, 0.8f);
  std::vector<float> bufs[8];
  float* ptrs[8];
  for (int b = 0; b < 8; ++b) {
    bufs[b].assign(64 * 8, 0.0f);
    ptrs[b] = bufs[b].data();
  }
  for (int blk = 0; blk < 20; ++blk) c->renderPerLaneStereoPerOsc(ptrs, 64);
  target(4000.0f); // two octaves up, heard on both sides through the left
  for (int blk = 0; blk < 60; ++blk) c->renderPerLaneStereoPerOsc(ptrs, 64);
  // A faint stereo route: the sides may part by a few hundredths of an octave.
  c->beginModSlotBatch();
  c->setModSlot(0, kVsLfo2, kF1Cutoff, 0.002f, 0, 0.0f, 1, -1, 0, 0.0f);
  c->endModSlotBatch();
  c->renderPerLaneStereoPerOsc(ptrs, 64);
  const auto& u = c->filt.unit(0, 0);
  EXPECT_LT(std::fabs(std::log2(u.side[1].svf.laneCutoff[0] / u.side[0].svf.laneCutoff[0])), 0.1f);
}

// An envelope no slot reads moves on in 64-sample steps, so one routed
// later takes over at the level of a twin that was read all along.
TEST(VoiceCoreModTick, AnEnvelopeRoutedLaterStandsWhereOneReadAllAlong) {
  std::unique_ptr<PolyVoiceCore> cores[2] = {modCore(), modCore()};
  for (auto& c : cores) {
    c->mod.env[1].setTimes(0.0f, 0.01f, 0.0f, 0.2f, 0.1f);
    c->mod.env[1].setSustainTarget(0.3f);
  }
  routeToPitch(*cores[0], {kVsEnv2});
  routeToPitch(*cores[1], {});
  for (auto& c : cores) c->noteOnLane(0, 60, 0.8f);
  // Late in the attack, in the decay, and in the decay once more.
  float worst = 0.0f;
  for (int routeAt : {300, 2003, 4500}) {
    auto& late = cores[1];
    for (int t = 0; t < routeAt; ++t)
      for (auto& c : cores) c->tickModulationOnly();
    routeToPitch(*late, {kVsEnv2});
    for (int t = 0; t < 8; ++t) {
      for (auto& c : cores) c->tickModulationOnly();
      alignas(32) float a[8], b[8];
      cores[0]->mod.envValue[1].store(a);
      late->mod.envValue[1].store(b);
      worst = std::max(worst, std::fabs(a[0] - b[0]));
      ASSERT_GT(a[0], 0.05f) << "the envelope is under way";
    }
    routeToPitch(*late, {});
  }
  EXPECT_LT(worst, 5e-3f) << "the late envelope's value off its twin's";
}

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/runtime/DspCoreRuntime.h"
#include "engine/runtime/FpuMode.h"
#include "engine/runtime/WorkerPool.h"
#include "engine/voice/PolyVoiceCore.h"
#include "support/AllocCounter.h"

using vxnode::DspCoreRuntime;
using vxnode::PolyVoiceCore;

namespace {

std::unique_ptr<DspCoreRuntime> preparedEngine(double rate = 48000.0) {
  auto dsp = std::make_unique<DspCoreRuntime>();
  dsp->prepare(rate, 8192);
  return dsp;
}

// Worker count for the test's life, restored afterwards.
struct Workers {
  explicit Workers(int n) : before(vxpool::wanted()) { vxpool::setWorkers(n); }
  ~Workers() { vxpool::setWorkers(before); }
  int before;
};

// Renders `blocks` 64-frame sub-blocks of 32 held notes and returns both channels.
std::vector<float> renderChord(int workers, int blocks) {
  Workers w(workers);
  auto dsp = preparedEngine();
  std::vector<float> out;
  std::vector<float> l(64), r(64);
  vxnode::AudioThreadScope audio;
  for (int k = 0; k < 32; ++k) dsp->noteOn(36 + k, 0.3f + 0.02f * static_cast<float>(k), 1);
  for (int b = 0; b < blocks; ++b) {
    if (b == blocks / 2)
      for (int k = 0; k < 32; k += 3) dsp->noteOff(36 + k, 1);
    dsp->renderReplace(l.data(), r.data(), 64);
    out.insert(out.end(), l.begin(), l.end());
    out.insert(out.end(), r.begin(), r.end());
  }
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

TEST(VoiceCoreRender, SumsAreBitIdenticalForAnyWorkerCount) {
  vxpool::acquire();
  const std::vector<float> inline0 = renderChord(0, 24);
  double energy = 0.0;
  for (float x : inline0) energy += static_cast<double>(x) * x;
  EXPECT_GT(energy, 1.0);
  for (int w : {1, 3, 7}) {
    SCOPED_TRACE(w);
    const std::vector<float> pooled = renderChord(w, 24);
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
  std::vector<float> l(64), r(64);
  vxnode::AudioThreadScope audio;
  testsupport::AllocationScope scope;
  for (int round = 0; round < 40; ++round) {
    dsp->noteOn(48 + round % 24, 0.7f, 1);
    if (round % 5 == 0)
      for (int k = 0; k < 12; ++k) dsp->noteOn(60 + k, 0.5f, 1);
    for (int b = 0; b < 4; ++b) dsp->renderReplace(l.data(), r.data(), 64);
    dsp->noteOff(48 + round % 24, 1);
    if (round % 5 == 4)
      for (int k = 0; k < 12; ++k) dsp->noteOff(60 + k, 1);
    if (round % 13 == 12) dsp->panic();
    dsp->renderReplace(l.data(), r.data(), 64);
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

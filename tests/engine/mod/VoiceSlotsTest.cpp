// Per-voice modulation slots of a voice core: the routes they take, the
// usage scan, and agreement with the global matrix for the same sources.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/mod/ModMatrix.h"
#include "engine/voice/PolyVoiceCore.h"

using vxnode::ModMatrix;
using vxnode::ModSlot;
using vxnode::PolyVoiceCore;

namespace {
ModSlot route(int src, int dst, float depth) {
  ModSlot s;
  s.source = static_cast<std::uint8_t>(src);
  s.dest = static_cast<std::uint16_t>(dst);
  s.depth = depth;
  return s;
}

float laneOf(const vxsimd::F8& v, int l) {
  alignas(32) float a[8];
  v.store(a);
  return a[l];
}

std::unique_ptr<PolyVoiceCore> makeCore() {
  auto c = std::make_unique<PolyVoiceCore>();
  c->prepare(48000.0);
  return c;
}
} // namespace

TEST(VoiceSlots, EvaluateAsTheGlobalMatrixDoesForTheSameSources) {
  std::vector<float> bank(ModMatrix::kRemapCurves * ModMatrix::kRemapPoints);
  for (int j = 0; j < ModMatrix::kRemapPoints; ++j)
    for (int c = 0; c < ModMatrix::kRemapCurves; ++c)
      bank[static_cast<std::size_t>(c * ModMatrix::kRemapPoints + j)] = std::sqrt(j / 127.0f);

  // Global sources: velocity, keytrack, mod wheel, macro 1, pitch bend.
  std::array<float, vxnode::kNumModSources> src{};
  const int note = 72;
  src[5] = 0.7f;
  src[6] = (note - 60) / 67.0f;
  src[8] = 0.3f;
  src[12] = 0.9f;
  src[16] = -0.4f;

  std::vector<ModSlot> routes;
  routes.push_back(route(5, 1, 0.5f));                   // velocity to pitch
  ModSlot curved = route(8, 2, -0.8f);                   // wheel to cutoff, curved and bipolar
  curved.curve = 0.4f;
  curved.polarity = 1;
  routes.push_back(curved);
  ModSlot remapped = route(12, 5, 1.0f);                 // macro to wavetable position through a curve
  remapped.remap = 3;
  routes.push_back(remapped);
  ModSlot depthMod = route(16, 13, 0.2f);                // bend to detune, depth from the wheel
  depthMod.depthModSource = 8;
  depthMod.depthModAmount = 0.9f;
  depthMod.polarity = 1;                                 // ignored: bend is bipolar by nature
  routes.push_back(depthMod);
  routes.push_back(route(6, 2, 0.25f));                  // keytrack adds to the cutoff
  routes.push_back(route(12, 10, 1.0f));                 // pan is global only

  ModMatrix m;
  m.setRemapBank(bank.data());
  m.liveSlots() = routes;
  std::array<float, vxnode::kNumModDests> off{}, abs{};
  m.evaluateWithAbs(src.data(), off.data(), abs.data(), nullptr, nullptr, nullptr, nullptr);

  auto core = makeCore();
  core->setRemapBank(bank.data());
  for (int l = 0; l < 8; ++l) {
    core->laneNote[l] = note;
    core->laneActive[l] = 1;
    core->mod.srcValue[15][static_cast<std::size_t>(l)] = src[5];
    core->mod.srcValue[17][static_cast<std::size_t>(l)] = src[8];
    core->mod.srcValue[18][static_cast<std::size_t>(l)] = src[12];
    core->mod.srcValue[22][static_cast<std::size_t>(l)] = src[16];
  }
  core->applyModRoutes(routes, src.data());
  EXPECT_EQ(core->mod.activeCount, 5) << "the global-only route takes no slot";
  core->seedModAccumLane_(3);
  for (int g : {1, 2, 5, 13}) {
    const int v = vxnode::voiceDestFor(g);
    EXPECT_NEAR(laneOf(core->modAccum(v), 3), off[static_cast<std::size_t>(g)], 1e-6f) << "destination " << g;
    EXPECT_EQ(laneOf(core->modAccum(v), 2), 0.0f) << "only the seeded lane";
  }
}

TEST(VoiceSlots, UsageScanHashAndStereoNeeds) {
  auto core = makeCore();
  core->setModSlot(0, 15, 3, 0.5f, 0, 0.0f, 0, -1, 0, 0.0f);
  const std::uint64_t hash = core->mod.layoutHash;
  core->mod.accum[3] = vxsimd::F8::broadcast(0.25f);
  core->setModSlot(0, 15, 3, 0.5f, 0, 0.0f, 0, -1, 0, 0.0f);
  EXPECT_EQ(core->mod.layoutHash, hash);
  EXPECT_EQ(laneOf(core->mod.accum[3], 0), 0.25f) << "same slots keep the accumulators";
  core->setModSlot(0, 15, 3, 0.5f, 0, 0.2f, 0, -1, 0, 0.0f);
  EXPECT_NE(core->mod.layoutHash, hash);
  EXPECT_EQ(laneOf(core->mod.accum[3], 0), 0.0f) << "a changed curve clears them";

  core->setModSlot(1, 7, 1, 0.5f, 0, 0.0f, 1, -1, 0, 0.0f);
  EXPECT_FALSE(core->mod.stereoNeeded) << "a stereo slot on the amplifier needs no right channel";
  EXPECT_TRUE(core->mod.lfoUsed[0]);
  core->setModSlot(2, 7, 3, 0.5f, 0, 0.0f, 1, -1, 0, 0.0f);
  EXPECT_TRUE(core->mod.stereoNeeded);
  EXPECT_EQ(core->mod.usedCount, 2);
  core->setModSlot(3, 2, 4, 0.0f, 0, 0.0f, 0, -1, 0, 0.0f);
  EXPECT_EQ(core->mod.activeCount, 3) << "depth 0 without depth modulation is not visited";
  EXPECT_FALSE(core->mod.envUsed[1]);

  std::vector<ModSlot> many(120, route(5, 2, 0.1f));
  core->applyModRoutes(many, nullptr);
  EXPECT_EQ(core->mod.activeCount, 96);
}

TEST(VoiceSlots, LfoWavetableWindow) {
  auto core = makeCore();
  core->setModSlot(0, 7, 15, 1.0f, 0, 0.0f, 0, -1, 0, 0.0f);
  core->setLfoWtWindow(0, 0.25f, 0.75f);
  EXPECT_EQ(core->mod.windowActive, 1);
  EXPECT_FLOAT_EQ(laneOf(core->srcWtPf_(vxsimd::F8::broadcast(1.0f), 0), 0), 0.75f);
  core->mod.srcBipolar[7] = 1;
  EXPECT_FLOAT_EQ(laneOf(core->srcWtPf_(vxsimd::F8::broadcast(-1.0f), 0), 0), -0.5f);
  core->setLfoWtWindow(0, std::nanf(""), 0.5f);
  EXPECT_FLOAT_EQ(core->mod.wtStart[0], 0.25f) << "a non-finite window is ignored";
}

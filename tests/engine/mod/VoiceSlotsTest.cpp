// Per-voice modulation slots of a voice core: the routes they take, the
// usage scan, and agreement with the global matrix for the same sources.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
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

// A shorter route list empties every slot past it, also slots written
// directly beyond the last list's end.
TEST(VoiceSlots, ShorterRouteListsEmptyTheSlotsPastThem) {
  auto core = makeCore();
  core->setModSlot(40, 15, 3, 0.5f, 0, 0.0f, 0, -1, 0, 0.0f);
  EXPECT_EQ(core->mod.activeCount, 1);
  std::vector<ModSlot> routes;
  for (int i = 0; i < 7; ++i) routes.push_back(route(5, 2, 0.1f * static_cast<float>(i + 1)));
  for (int count : {2, 7, 1, 0, 3}) {
    SCOPED_TRACE(count);
    core->applyModRoutes(std::vector<ModSlot>(routes.begin(), routes.begin() + count), nullptr);
    EXPECT_EQ(core->mod.activeCount, count);
    for (int s = count; s < vxnode::CoreModState::kSlots; ++s) {
      const auto& slot = core->mod.slots[static_cast<std::size_t>(s)];
      ASSERT_TRUE(slot.source == 0 && slot.dest == 0 && slot.depth == 0.0f) << s;
    }
  }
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

namespace {
// A core with slots of every kind the evaluation treats apart: envelopes
// with reach and re-centring, stereo LFOs, depth modulation, curves, a remap
// curve, the wavetable window, a stereo slot on the amplifier, and a NaN
// source value.
std::unique_ptr<PolyVoiceCore> richCore(const float* bank, unsigned lanes) {
  auto c = makeCore();
  c->setRemapBank(bank);
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 8; ++l) {
      auto& lfo = c->mod.lfo[k].lanes[static_cast<std::size_t>(l)];
      lfo.setRate(1.5f + 0.7f * static_cast<float>(k) + 0.1f * static_cast<float>(l));
      lfo.depth = 0.5f + 0.05f * static_cast<float>(l);
    }
  c->mod.lfo[1].lanes[2].depth = 0.0f; // no reach on one lane
  c->setLfoStereo(0, 0.3f);
  c->setLfoWtWindow(2, 0.2f, 0.6f);
  c->mod.envBipolar[1] = 1;
  c->mod.perLaneReach = 1;
  for (int l = 0; l < 8; ++l) {
    c->mod.laneReach[0][static_cast<std::size_t>(l)] = 0.25f + 0.1f * static_cast<float>(l);
    c->mod.srcValue[15][static_cast<std::size_t>(l)] = 0.1f * static_cast<float>(l);
    c->mod.srcValue[17][static_cast<std::size_t>(l)] = 0.9f - 0.1f * static_cast<float>(l);
  }
  c->mod.srcValue[17][4] = std::nanf("");
  c->setModSmoothing(0.05f);
  c->beginModSlotBatch();
  //            slot src dst depth pol curve stereo remap dms amount
  c->setModSlot(0, 1, 3, 0.7f, 1, 0.3f, 0, -1, 0, 0.0f);
  c->setModSlot(1, 2, 3, -0.4f, 1, -0.6f, 1, 5, 15, 0.8f);
  c->setModSlot(2, 7, 4, 0.9f, 1, 0.0f, 1, -1, 0, 0.0f);
  c->setModSlot(3, 8, 5, 0.5f, 1, 1.0f, 0, 2, 17, -1.5f);
  c->setModSlot(4, 9, 15, 1.0f, 0, 0.0f, 0, -1, 0, 0.0f);
  c->setModSlot(5, 7, 1, 0.2f, 0, -0.2f, 1, -1, 0, 0.0f);
  c->setModSlot(6, 17, 22, 0.6f, 0, 0.1f, 0, 7, 0, 0.0f);
  c->setModSlot(7, 27, 3, 0.3f, 1, -1.0f, 0, -1, 0, 0.0f);
  c->setModSlot(8, 30, 16, -0.8f, 0, 0.5f, 0, 5, 7, 0.5f);
  c->setModSlot(9, 15, 1, 0.4f, 1, 0.0f, 0, -1, 0, 0.0f);
  c->endModSlotBatch();
  for (int l = 0; l < 8; ++l)
    if (lanes >> l & 1u) c->noteOnLane(l, 40 + 5 * l, 0.5f + 0.05f * static_cast<float>(l));
  // A note start writes its lane's velocity; the fixture's own values stand
  // after it, so no lane's depth modulation cancels its depth.
  for (int l = 0; l < 8; ++l) c->mod.srcValue[15][static_cast<std::size_t>(l)] = 0.1f * static_cast<float>(l);
  return c;
}

bool sameBits(const vxsimd::F8& a, const vxsimd::F8& b) {
  alignas(32) std::uint32_t x[8], y[8];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  return std::memcmp(x, y, sizeof x) == 0;
}
} // namespace

TEST(VoiceSlots, VectorAndLaneEvaluationGiveTheSameSums) {
  std::vector<float> bank(ModMatrix::kRemapCurves * ModMatrix::kRemapPoints);
  for (int c = 0; c < ModMatrix::kRemapCurves; ++c)
    for (int j = 0; j < ModMatrix::kRemapPoints; ++j)
      bank[static_cast<std::size_t>(c * ModMatrix::kRemapPoints + j)] =
          c % 2 ? 1.0f - j / 127.0f : std::pow(j / 127.0f, 0.3f + 0.2f * static_cast<float>(c));
  // All lanes, three lanes (the smallest vector case) and a single lane.
  for (unsigned lanes : {0xFFu, 0x52u, 0x08u}) {
    auto vec = richCore(bank.data(), lanes);
    auto one = richCore(bank.data(), lanes);
    vec->mod.vectorMinLanes = 0;
    one->mod.vectorMinLanes = 9;
    ASSERT_TRUE(vec->mod.stereoNeeded && vec->mod.stereoLfo);
    for (int t = 0; t < 300; ++t) {
      vec->tickModulationOnly();
      one->tickModulationOnly();
      for (int i = 0; i < vec->mod.usedCount; ++i) {
        const auto d = vec->mod.usedDests[static_cast<std::size_t>(i)];
        ASSERT_TRUE(sameBits(vec->mod.accum[d], one->mod.accum[d])) << "lanes " << lanes << " tick " << t << " dest " << d;
        ASSERT_TRUE(sameBits(vec->mod.accumR[d], one->mod.accumR[d])) << "right, dest " << d;
        ASSERT_TRUE(sameBits(vec->mod.accumL[d], one->mod.accumL[d])) << "left, dest " << d;
      }
      ASSERT_TRUE(sameBits(vec->mod.ampModL, one->mod.ampModL) && sameBits(vec->mod.ampModR, one->mod.ampModR));
    }
    // The sums move, and only on sounding lanes.
    for (int l = 0; l < 8; ++l) {
      const float v = laneOf(vec->modAccum(3), l);
      EXPECT_TRUE(std::isfinite(v));
      if (!(lanes >> l & 1u)) {
        EXPECT_EQ(v, 0.0f) << "silent lane " << l;
      }
    }
    const int first = std::countr_zero(lanes);
    EXPECT_NE(laneOf(vec->modAccum(3), first), 0.0f);
    EXPECT_NE(laneOf(vec->mod.accumR[3], first), laneOf(vec->mod.accumL[3], first)) << "stereo LFO channels differ";
  }
}

// The lane patch reads accumChanges to tell whether the modulation moved: it
// must move exactly when some accumulator differs from the last look, through
// usage changes, lane seeds, note starts and resets between looks.
TEST(VoiceSlots, TheChangeCountMovesExactlyWhenTheAccumulatorsMoved) {
  std::vector<float> bank(ModMatrix::kRemapCurves * ModMatrix::kRemapPoints, 0.5f);
  for (unsigned lanes : {0xFFu, 0x52u}) {
    SCOPED_TRACE(lanes);
    auto core = richCore(bank.data(), lanes);
    std::mt19937 rng(lanes);
    core->noteModulationChanges();
    auto seen = core->mod.accum;
    std::uint32_t count = core->mod.accumChanges;
    int moves = 0, stands = 0;
    for (int step = 0; step < 500; ++step) {
      const unsigned pick = rng();
      const int lane = static_cast<int>(pick >> 8 & 7u);
      switch (pick % 16) {
      case 0: // a slot moves to another destination, or off
        core->setModSlot(10 + static_cast<int>(pick >> 4 & 3u), 15, (pick & 0x100) ? 40 : 0, 0.3f, 0, 0.0f, 0, -1, 0, 0.0f);
        break;
      case 1: core->seedModAccumLane_(lane); break;
      case 2: core->noteOnLane(lane, 50, 0.8f); break;
      case 3:
        if (pick & 0x30) break;
        core->reset();
        break;
      case 4: core->mod.srcValue[15][static_cast<std::size_t>(lane)] = static_cast<float>(pick >> 12 & 3u) * 0.25f; break;
      default: break;
      }
      for (unsigned t = pick >> 20 & 3u; t > 0; --t) core->tickModulationOnly();
      core->noteModulationChanges();
      const bool moved = std::memcmp(seen.data(), core->mod.accum.data(), sizeof seen) != 0;
      ASSERT_EQ(core->mod.accumChanges - count, moved ? 1u : 0u) << "step " << step << " pick " << pick % 16;
      (moved ? moves : stands) += 1;
      seen = core->mod.accum;
      count = core->mod.accumChanges;
    }
    EXPECT_GT(moves, 50);
    EXPECT_GT(stands, 20) << "the sequence looks again without ticks in between";
  }
  // A destination that leaves the usage is cleared while every one still
  // used stays where it was: the change is outside what the slots write.
  auto core = makeCore();
  for (int l = 0; l < 8; ++l) core->mod.srcValue[17][static_cast<std::size_t>(l)] = 0.6f;
  core->setModSlot(0, 15, 3, 0.5f, 0, 0.0f, 0, -1, 0, 0.0f); // velocity 0: adds nothing
  core->setModSlot(1, 17, 40, 0.5f, 0, 0.0f, 0, -1, 0, 0.0f);
  core->noteOnLane(0, 60, 0.0f);
  core->mod.srcValue[15][0] = 0.0f;
  core->tickModulationOnly();
  core->noteModulationChanges();
  ASSERT_NE(laneOf(core->modAccum(40), 0), 0.0f);
  const std::uint32_t before = core->mod.accumChanges;
  core->setModSlot(1, 0, 0, 0.0f, 0, 0.0f, 0, -1, 0, 0.0f);
  ASSERT_EQ(laneOf(core->modAccum(40), 0), 0.0f);
  core->noteModulationChanges();
  EXPECT_EQ(core->mod.accumChanges, before + 1);
}

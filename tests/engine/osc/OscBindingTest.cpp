#include "engine/osc/CoreOscState.h"
#include "engine/osc/Wavetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using vxnode::CoreOscState;
using vxnode::Wavetable;

std::unique_ptr<Wavetable> makeTable(int frames, float scale) {
  auto t = std::make_unique<Wavetable>();
  std::vector<Wavetable::Frame> f(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k)
    for (int i = 0; i < Wavetable::kFrameLength; ++i)
      f[static_cast<size_t>(k)][static_cast<size_t>(i)] = scale * static_cast<float>(k + 1) * (i < 1024 ? 1.0f : -1.0f);
  t->buildFromSeeds(f, 1023, false);
  t->finalizeMips();
  return t;
}

void bind(CoreOscState& st, int o, const Wavetable& t, const std::uint8_t* active) {
  const float* ptrs[Wavetable::kLevels];
  int lens[Wavetable::kLevels];
  for (int L = 0; L < Wavetable::kLevels; ++L) {
    ptrs[L] = t.levelFrame(L, 0);
    lens[L] = Wavetable::levelLength(L);
  }
  st.setOscMipTable(o, ptrs, lens, Wavetable::kLevels, Wavetable::kFrameLength, t.frameCount, t.maxHarmonics, active);
  st.oscBoundGeneration[o] = t.generation.load();
}

TEST(OscBinding, CrossfadeSnapshotsTheOldFramesAroundTheLanePosition) {
  const struct {
    double rate;
    int samples;
  } rates[] = {{44100.0, 308}, {48000.0, 336}};
  auto oldTable = makeTable(5, 0.1f);
  auto newTable = makeTable(2, 0.5f);
  for (const auto& r : rates) {
    auto st = std::make_unique<CoreOscState>();
    st->prepare(r.rate);
    EXPECT_EQ(st->xfadeSamples, r.samples);
    const std::uint8_t silent[8] = {};
    const std::uint8_t active[8] = {0, 0, 1};
    bind(*st, 0, *oldTable, silent);
    // No lane sounds: no crossfade.
    st->oscXfadeArmed[0] = true;
    bind(*st, 0, *newTable, silent);
    EXPECT_EQ(st->oscXfadeRemaining[0], 0);
    bind(*st, 0, *oldTable, silent);
    // Position 1.0 on five frames: frames 3 and 4 with fraction 1.
    st->wtPos[2][0] = 1.0f;
    st->oscXfadeArmed[0] = true;
    bind(*st, 0, *newTable, active);
    EXPECT_EQ(st->oscXfadeRemaining[0], r.samples);
    EXPECT_TRUE(st->oscXfadeReady[0]);
    EXPECT_EQ(st->oscXfadeFrac[0], 1.0f);
    EXPECT_EQ(st->xfadeFrameA(0)[0], oldTable->levelFrame(0, 3)[0]);
    EXPECT_EQ(st->xfadeFrameB(0)[0], oldTable->levelFrame(0, 4)[0]);
    EXPECT_EQ(st->xfadeLevelA(0, 12)[0], oldTable->levelFrame(12, 3)[0]);
    EXPECT_EQ(st->oscXfadeLevelLen[0][12], Wavetable::levelLength(12));
    EXPECT_FALSE(st->oscXfadeArmed[0]);
    // Not armed while sounding: any crossfade is cancelled.
    bind(*st, 0, *oldTable, active);
    EXPECT_EQ(st->oscXfadeRemaining[0], 0);
  }
}

TEST(OscBinding, OneFrameSnapshotAndGrainLevels) {
  auto st = std::make_unique<CoreOscState>();
  st->prepare(48000.0);
  auto one = makeTable(1, 0.3f);
  auto other = makeTable(3, 0.2f);
  const std::uint8_t active[8] = {1};
  bind(*st, 1, *one, active);
  st->oscXfadeArmed[1] = true;
  bind(*st, 1, *other, active);
  EXPECT_EQ(st->oscXfadeFrac[1], 0.0f);
  EXPECT_TRUE(std::equal(st->xfadeFrameA(1), st->xfadeFrameA(1) + st->oscXfadeFrameLen[1], st->xfadeFrameB(1)));
  // Nineteen levels give six grain levels from levels 0, 2, 4, 6, 8, 10.
  const auto& g = st->oscGrainSource[1];
  EXPECT_EQ(g.levelCount, 6);
  const int octaves[] = {0, 0, 0, 1, 2, 3};
  const int lengths[] = {2048, 2048, 2048, 1024, 512, 256};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(g.levelOctave[k], octaves[k]);
    EXPECT_EQ(g.levelLength[k], lengths[k] * 3);
  }
  // Grains span all three frames, one frame a cycle of middle C at the root key.
  EXPECT_EQ(g.sourceLength, 2048 * 3);
  EXPECT_NEAR(g.sourceRate, 2048 * 261.6255653, 1e-6);
  EXPECT_EQ(g.rootKey, 60);
  // Two old frames at position 0.5: frames 0 and 1, halfway.
  auto two = makeTable(2, 0.4f);
  bind(*st, 1, *two, active);
  st->wtPos[0][1] = 0.5f;
  st->oscXfadeArmed[1] = true;
  bind(*st, 1, *one, active);
  EXPECT_EQ(st->oscXfadeFrac[1], 0.5f);
  EXPECT_EQ(st->xfadeFrameA(1)[7], two->levelFrame(0, 0)[7]);
  EXPECT_EQ(st->xfadeFrameB(1)[7], two->levelFrame(0, 1)[7]);
  EXPECT_NE(st->xfadeFrameA(1)[7], st->xfadeFrameB(1)[7]);
  // One level given: the same pointer at all 19 levels and one grain level.
  const float* p = other->levelFrame(0, 0);
  st->setOscMipTable(2, &p, nullptr, 1, 2048, 3, 1023, active);
  for (int L = 0; L < Wavetable::kLevels; ++L) {
    EXPECT_EQ(st->oscLevelData[2][L], p);
    EXPECT_EQ(st->oscLevelLength[2][L], 2048);
  }
  EXPECT_EQ(st->oscGrainSource[2].levelCount, 1);
  // Invalid arguments unbind.
  st->setOscMipTable(2, nullptr, nullptr, 0, 2048, 3, 1023, active);
  EXPECT_EQ(st->oscFrames[2], nullptr);
  EXPECT_EQ(st->oscLevelCount[2], 1);
}

TEST(OscBinding, BasesMatchFollowsTheTablesGeneration) {
  auto st = std::make_unique<CoreOscState>();
  st->prepare(48000.0);
  auto t = makeTable(2, 0.4f);
  auto unrelated = makeTable(2, 0.1f);
  const std::uint8_t silent[8] = {};
  bind(*st, 0, *t, silent);
  EXPECT_TRUE(st->oscTableBasesMatch(0, t.get()));
  std::vector<Wavetable::Frame> f(1);
  unrelated->buildFromSeeds(f, 1023, false);
  EXPECT_TRUE(st->oscTableBasesMatch(0, t.get()));
  t->buildFromSeeds(f, 1023, false);
  EXPECT_FALSE(st->oscTableBasesMatch(0, t.get()));
  EXPECT_FALSE(st->oscTableBasesMatch(0, nullptr));
}

TEST(OscBinding, MipRateFactorsFollowTheRateAndTheFmRouting) {
  auto at96 = std::make_unique<CoreOscState>();
  at96->prepare(96000.0);
  at96->setOscMipRateMul(0, 1.0f);
  EXPECT_EQ(at96->laneFmMipRate[3][0], 2.0f);
  auto at44 = std::make_unique<CoreOscState>();
  at44->prepare(44100.0);
  // At 44.1 kHz the levels are chosen for the 48 kHz band, as at 48 kHz.
  at44->setOscMipRateMul(0, 0.5f);
  EXPECT_FLOAT_EQ(at44->laneFmMipRate[0][0], 0.91875f * 0.5f);
  at44->setOscMipRateMul(0, 2.0f);
  EXPECT_FLOAT_EQ(at44->laneFmMipRate[0][0], 0.91875f * 2.0f);
  // FM from an oscillator an octave above with amount 1: spread 2 for the
  // first two updates after a note.
  const std::uint8_t active[8] = {1};
  at44->setOscMipRateMul(0, 1.0f);
  at44->subInc[0][0][0] = 0.01f;
  at44->subInc[0][1][0] = 0.02f;
  at44->laneFmAmount[0][1][0] = 1.0f;
  at44->laneFmHoldUpdates[0][0] = 2;
  at44->updateFmMipProvision_(active);
  EXPECT_FLOAT_EQ(at44->laneFmSpread[0][0], 2.0f);
  at44->updateFmMipProvision_(active);
  EXPECT_FLOAT_EQ(at44->laneFmSpread[0][0], 2.0f);
  at44->updateFmMipProvision_(active); // measured phase: nothing was measured
  EXPECT_FLOAT_EQ(at44->laneFmSpread[0][0], 0.0f);
  for (int k = 0; k < 5; ++k) at44->updateFmMipProvision_(active);
  EXPECT_EQ(at44->laneFmSpread[0][0], 0.0f);
  // A measured slew (the fourth largest step of the FM input) widens the
  // levels for as many updates as the history holds, however many quiet
  // updates came before it.
  for (int k = 0; k < 5; ++k) at44->noteFmInput(0, 0, k % 2 ? 0.005f : 0.0f);
  const float measured = 0.005f / 0.01f * 0.15915494f * 1.25f;
  for (int k = 0; k < CoreOscState::kFmHistory; ++k) {
    at44->updateFmMipProvision_(active);
    EXPECT_FLOAT_EQ(at44->laneFmSpread[0][0], measured) << "update " << k;
  }
  at44->updateFmMipProvision_(active);
  EXPECT_EQ(at44->laneFmSpread[0][0], 0.0f);
}

TEST(OscBinding, RingModulationSetterIgnoresBadPairs) {
  auto st = std::make_unique<CoreOscState>();
  st->setRmMix(1, 1, 0.5f);
  st->setRmMix(0, 3, 0.5f);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) EXPECT_EQ(st->rmTarget[a][b], 0.0f);
  // The setter sets the target the render glides to.
  st->setRmMix(2, 0, 1.5f);
  EXPECT_EQ(st->rmTarget[0][2], 1.0f);
  EXPECT_TRUE(st->oscRingPair[0] && st->oscRingPair[2] && !st->oscRingPair[1]);
}

} // namespace

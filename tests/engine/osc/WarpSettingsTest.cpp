// Warp settings of the voice core: snapping while silent, the amount glide,
// the fade-out/fade-in of a type change, and the warp spread.
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using vxnode::CoreOscState;
using vxnode::PolyVoiceCore;
using vxnode::WaveWarp;

// One smoothing tick is one sample, so at this rate the 72-tick fade lasts 1.5 ms and the 5 ms
// glide constant is 240 ticks.
constexpr double kRate = 48000.0;

// The returned core has no sounding lane, so a test can snap a starting setting into place before
// it calls noteOnLane and watches later changes move gradually.
vxnode::PolyVoiceCorePtr makeCore() {
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  return core;
}

TEST(WarpSettings, SnapsWhileNoLaneSounds) {
  auto core = makeCore();
  core->setOscWarp(1, 2, WaveWarp::kBend, 1.7f);
  const WaveWarp::Stage& s = core->osc.oscWarp[1].stage[2];
  EXPECT_EQ(s.type, WaveWarp::kBend);
  EXPECT_EQ(s.amount, 1.0f); // clamped in the warp, unclamped in the glide
  EXPECT_EQ(core->osc.warpTarget[1][2], 1.7f);
  // Snapping leaves no work behind for tickWarpSmoothing.
  EXPECT_EQ(core->osc.warpDirty, 0);
  core->setOscWarp(0, 0, 99, 0.5f);
  // A type past the end becomes the last one instead of being dropped, unlike the oscillator and
  // stage indexes below, which run from 0 to 2.
  EXPECT_EQ(core->osc.oscWarp[0].stage[0].type, WaveWarp::kTypeCount - 1);
  core->setOscWarp(3, 0, 1, 0.5f); // ignored
  core->setOscWarp(0, 3, 1, 0.5f);
}

TEST(WarpSettings, TypeChangeFadesOutAndInAlongARaisedCosine) {
  auto core = makeCore();
  CoreOscState& st = core->osc;
  ASSERT_EQ(st.warpFadeLen, 72);
  core->setOscWarp(0, 0, WaveWarp::kSync, 0.6f);
  // The order matters: the first type was set in silence and snapped, so only the change after
  // this note has to fade.
  core->noteOnLane(0, 60, 1.0f);
  core->setOscWarp(0, 0, WaveWarp::kBend, 0.6f);
  EXPECT_EQ(st.oscWarp[0].stage[0].type, WaveWarp::kSync);
  for (int p = 1; p <= 72; ++p) {
    st.tickWarpSmoothing();
    // Halfway, at p = 36, the cosine is 0 and the amount is 0.3. The type swaps on the tick where
    // the amount reaches 0, so the old shape has no depth left when it is replaced.
    const float expect = p < 72 ? 0.6f * (1.0f + std::cos(std::numbers::pi_v<float> * p / 72.0f)) * 0.5f : 0.0f;
    ASSERT_NEAR(st.oscWarp[0].stage[0].amount, expect, 1e-6f) << p;
    ASSERT_EQ(st.oscWarp[0].stage[0].type, p < 72 ? WaveWarp::kSync : WaveWarp::kBend) << p;
  }
  // A new amount for the pending type only changes where the fade-in ends.
  core->setOscWarp(0, 0, WaveWarp::kBend, 0.4f);
  for (int p = 1; p <= 72; ++p) st.tickWarpSmoothing();
  EXPECT_EQ(st.oscWarp[0].stage[0].amount, 0.4f);
  EXPECT_EQ(st.warpFadeState[0][0], CoreOscState::kWarpSettled);
  // The dirty flag is checked one tick after the fade has settled, not on its last tick.
  st.tickWarpSmoothing();
  EXPECT_EQ(st.warpDirty, 0);

  // A third type mid-fade restarts the fade-out from the amount reached.
  core->setOscWarp(0, 0, WaveWarp::kPhi, 0.8f);
  // 72 ticks finish the fade-out and 10 more leave the new type partway through its fade-in.
  for (int p = 0; p < 72 + 10; ++p) st.tickWarpSmoothing();
  const float reached = st.warpCur[0][0];
  EXPECT_GT(reached, 0.0f);
  core->setOscWarp(0, 0, WaveWarp::kPi, 0.5f);
  // Starting from the amount reached, not from the 0.8 target, keeps the depth from jumping when
  // the fade turns round.
  EXPECT_EQ(st.warpFadeFrom[0][0], reached);
  EXPECT_EQ(st.warpFadeState[0][0], CoreOscState::kWarpFadeOut);
  // A full fade-out and fade-in, 72 ticks each.
  for (int p = 0; p < 144; ++p) st.tickWarpSmoothing();
  EXPECT_EQ(st.oscWarp[0].stage[0].type, WaveWarp::kPi);
  EXPECT_EQ(st.oscWarp[0].stage[0].amount, 0.5f);
}

TEST(WarpSettings, AmountGlidesWithAFiveMillisecondConstantAndSettlesExactly) {
  auto core = makeCore();
  CoreOscState& st = core->osc;
  core->setOscWarp(2, 1, WaveWarp::kSkew, 0.2f);
  core->noteOnLane(3, 60, 1.0f);
  // The type stays the same, so the amount glides directly without passing through 0.
  core->setOscWarp(2, 1, WaveWarp::kSkew, 0.8f);
  const int tau = static_cast<int>(0.005 * kRate);
  for (int i = 0; i < tau; ++i) st.tickWarpSmoothing();
  // After one time constant 1/e of the 0.6 step remains, which puts the amount near 0.579.
  EXPECT_NEAR(st.warpCur[2][1], 0.8f - 0.6f * std::exp(-1.0f), 2e-3f);
  // An exponential glide only approaches its target, so the exact values below need a final snap.
  // The guard ends the loop if the dirty flag never clears.
  int guard = 0;
  while (st.warpDirty && guard++ < 100000) st.tickWarpSmoothing();
  EXPECT_EQ(st.warpCur[2][1], 0.8f);
  EXPECT_EQ(st.oscWarp[2].stage[1].amount, 0.8f);
}

TEST(WarpSettings, SpreadGivesEverySubVoiceItsOwnDepth) {
  auto core = makeCore();
  CoreOscState& st = core->osc;
  // The voice count is set before the note starts, so the note lays out three sub-voices.
  for (int l = 0; l < 8; ++l) st.uniVoices[l][0] = 3;
  core->noteOnLane(0, 60, 1.0f);
  core->patchChunkCoef = 0.3f;
  core->setOscWarpSpread(0, 0.3f); // a lane sounds: glides
  EXPECT_GT(st.warpSpread[0], 0.0f);
  EXPECT_LT(st.warpSpread[0], 0.3f);
  // Each call moves the spread one step closer, so gliding needs the setter to be called
  // repeatedly, not just once.
  for (int i = 0; i < 200; ++i) core->setOscWarpSpread(0, 0.3f);
  EXPECT_NEAR(st.warpSpread[0], 0.3f, 1e-3f);
  core->killLane(0);
  // With the lane killed and the core reset, nothing sounds and the next spread snaps.
  core->reset();
  core->setOscWarpSpread(0, 0.3f); // silent core: taken at once
  EXPECT_EQ(st.warpSpread[0], 0.3f);
  core->noteOnLane(0, 60, 1.0f);
  // The three depths differ but stay within 0.3 of 1, the spread set above. Fixed numbers also
  // require the same result on every run.
  EXPECT_NEAR(st.subWarpAmount[0][0][0], 1.2034f, 1e-5f);
  EXPECT_NEAR(st.subWarpAmount[0][0][1], 1.0669f, 1e-5f);
  EXPECT_NEAR(st.subWarpAmount[0][0][2], 0.9169f, 1e-5f);
}

TEST(WarpSettings, LaneSpreadSnapsAtNoteStartAndRulesOnceUsed) {
  auto core = makeCore();
  CoreOscState& st = core->osc;
  for (int l = 0; l < 8; ++l) st.uniVoices[l][1] = 2;
  core->noteOnLane(2, 60, 1.0f);
  core->patchChunkCoef = 0.3f;
  core->laneNoteStart[2] = 1;
  // The setter takes oscillator then lane, while the state arrays are indexed lane first. The
  // note-start flag, set by hand here, makes this value snap.
  core->setOscLaneWarpSpread(1, 2, 0.5f);
  EXPECT_TRUE(st.laneWarpSpreadOn);
  EXPECT_EQ(st.laneWarpSpread[2][1], 0.5f);
  core->laneNoteStart[2] = 0;
  core->setOscLaneWarpSpread(1, 2, 0.9f); // glides now
  EXPECT_GT(st.laneWarpSpread[2][1], 0.5f);
  EXPECT_LT(st.laneWarpSpread[2][1], 0.9f);
  // A NaN taken into the glide would stay there, as each later step builds on the current value.
  core->setOscLaneWarpSpread(1, 2, NAN); // ignored
  EXPECT_TRUE(std::isfinite(st.laneWarpSpread[2][1]));
  const float before = st.subWarpAmount[2][1][0];
  // Once a lane spread has been set, the per-lane value rules, and the shared setter must leave
  // the depths alone.
  core->setOscWarpSpread(1, 0.0f); // shared spread no longer writes sub-voices
  EXPECT_EQ(st.subWarpAmount[2][1][0], before);
}

// A lane's unison detune power is taken at once when its note starts and
// glides by the chunk's coefficient while it sounds, unless it jumps far.
TEST(WarpSettings, LaneDetunePowerSnapsAtNoteStartAndGlidesWhileItSounds) {
  auto core = makeCore();
  CoreOscState& st = core->osc;
  core->noteOnLane(2, 60, 1.0f);
  core->patchChunkCoef = 0.3f;
  core->laneNoteStart[2] = 1;
  core->setOscLaneDetunePower(1, 2, 1.2f);
  EXPECT_EQ(st.uniDetunePower[2][1], 1.2f);
  core->laneNoteStart[2] = 0;
  // A step of 0.2 glides, while the later one to 3.0, at least 1.6 away, is taken at once.
  core->setOscLaneDetunePower(1, 2, 1.4f); // glides now
  EXPECT_GT(st.uniDetunePower[2][1], 1.2f);
  EXPECT_LT(st.uniDetunePower[2][1], 1.4f);
  core->setOscLaneDetunePower(1, 2, 3.0f); // too far to glide
  EXPECT_EQ(st.uniDetunePower[2][1], 3.0f);
}

TEST(WarpSettings, MaxSlopeOfThreeFullFormantStagesIsCapped) {
  auto core = makeCore();
  // No lane sounds, so all three stages snap and the slope query sees them without any ticks.
  for (int s = 0; s < 3; ++s) core->setOscWarp(0, s, WaveWarp::kFormant, 1.0f);
  EXPECT_EQ(core->oscWarpMaxSlope(0), WaveWarp::kMaxSlope);
  // Spread can deepen single sub-voices, yet the reported slope must still stop at the cap.
  core->setOscWarpSpread(0, 0.7f);
  EXPECT_EQ(core->oscWarpMaxSlope(0), WaveWarp::kMaxSlope);
  EXPECT_EQ(core->oscWarpMaxSlope(1), 1.0f); // no active stage
  // An oscillator index out of range reports 1, the slope of an unwarped phase.
  EXPECT_EQ(core->oscWarpMaxSlope(5), 1.0f);
}

} // namespace

// The unison state of a sounding core: an odd chord stack keeps the chord
// of an even one around its centre, the binaural offset of the right
// channel reaches every sub-voice when it changes under held notes, and a
// right channel that stops running on its own glides back without a click.
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include <gtest/gtest.h>

#include <vector>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRate = 48000.0;

TEST(CoreOscUnison, AnOddOctaveStackPutsItsPairsOnTheEvenStacksOctaves) {
  // Stack row 1 ("Octave"): pairs at 1, 2, 4, 8. An odd stack's centre plays
  // the key and its pairs step on from the second pair of the row.
  const struct {
    int voices;
    float ratios[5];
  } stacks[] = {{3, {1, 2, 2}}, {5, {1, 2, 2, 4, 4}}, {4, {1, 1, 2, 2}}};
  for (const auto& k : stacks) {
    vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
    core->prepare(kRate);
    vxnode::CoreOscState& st = core->osc;
    st.uniVoices[0][0] = k.voices;
    st.uniDetuneCents[0][0] = 0.0f;
    st.uniStack[0][0] = 1;
    core->noteOnLane(0, 48, 0.8f);
    for (int s = 0; s < k.voices; ++s)
      EXPECT_NEAR(st.subInc[0][0][s] / st.subInc[0][0][0], k.ratios[s], 1e-5f) << k.voices << " voices, sub-voice " << s;
  }
}

TEST(CoreOscUnison, BinauralChangeUnderHeldNotesDetunesEveryRightSubVoice) {
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  vxnode::CoreOscState& st = core->osc;
  for (int l = 0; l < 2; ++l) {
    st.uniVoices[l][0] = 3;
    st.uniDetuneCents[l][0] = 20.0f;
  }
  core->noteOnLane(0, 45, 0.8f); // 110 Hz: 12 cents are 0.77 Hz, under the setting
  core->noteOnLane(1, 81, 0.8f); // 880 Hz: 12 cents are 6.1 Hz, over it
  core->setBinauralHz(3.0f);
  for (int l = 0; l < 2; ++l)
    for (int s = 0; s < 3; ++s) {
      const float inc = st.subInc[l][0][s];
      const double hz = std::fabs(inc) * kRate;
      const double beat = std::min(3.0, 0.0069555 * hz);
      EXPECT_NEAR((st.subIncR[l][0][s] - inc) * kRate, beat, 1e-3 * beat) << "lane " << l << " sub-voice " << s;
    }
}

TEST(CoreOscUnison, CopiesFadingOutKeepTheirDetuneAndFollowTheNotesPitch) {
  // Eight copies turned down to four under a held note, then the note's
  // pitch moves a fifth up (a glide or a bend): the four copies fading out
  // keep their place against the key, on the left and on the right.
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  vxnode::CoreOscState& st = core->osc;
  st.uniVoices[0][0] = 8;
  st.uniDetuneCents[0][0] = 30.0f;
  core->noteOnLane(0, 57, 0.8f);
  core->setBinauralHz(2.0f);
  float before[8];
  for (int s = 4; s < 8; ++s) before[s] = st.subIncTarget[0][0][s] / st.baseIncTarget[0][0];
  st.uniVoices[0][0] = 4;
  core->rebuildOscSubVoices_(0, 0, false);
  core->setLaneBaseHz(0, 330.0f);
  for (int i = 0; i < static_cast<int>(0.04 * kRate); ++i) core->tickStereo();
  ASSERT_EQ(st.subCount[0][0], 8) << "the copies still fade";
  for (int s = 4; s < 8; ++s) {
    EXPECT_GT(st.subFade[0][0][s], 0.0f) << "sub-voice " << s;
    EXPECT_NEAR(st.subIncTarget[0][0][s] / st.baseIncTarget[0][0], before[s], 1e-5f) << "sub-voice " << s;
    EXPECT_NEAR(st.subInc[0][0][s] / st.subIncTarget[0][0][s], 1.0f, 0.05f) << "sub-voice " << s;
    const double beat = std::min(2.0, 0.0069555 * st.subIncTarget[0][0][s] * kRate);
    EXPECT_NEAR((st.subIncRTarget[0][0][s] - st.subIncTarget[0][0][s]) * kRate, beat, 1e-3) << "sub-voice " << s;
  }
  // A stack laid out afresh keeps nothing of the copies that were fading.
  st.uniVoices[0][0] = 2;
  core->rebuildOscSubVoices_(0, 0, true);
  EXPECT_EQ(st.subCount[0][0], 2);
  for (int s = 2; s < 8; ++s) {
    EXPECT_EQ(st.subIncTarget[0][0][s], 0.0f) << "sub-voice " << s;
    EXPECT_EQ(st.subIncRTarget[0][0][s], 0.0f) << "sub-voice " << s;
    EXPECT_EQ(st.subGainLTarget[0][0][s] + st.subGainRTarget[0][0][s], 0.0f) << "sub-voice " << s;
  }
}

// A held 220 Hz sine whose right channel has drifted a quarter cycle away
// (1 Hz binaural for 0.25 s, or its own right phase); then the right channel
// is made to follow the left again. Returns the largest right-channel sample
// step after the switch over the largest before it, and whether both
// channels play the same phase 40 ms later.
struct RightReturn {
  double stepRatio;
  bool joined;
};

RightReturn rightChannelReturn(bool binaural) {
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  vxnode::CoreOscState& st = core->osc;
  core->setOscTable(0, vxnode::PolyVoiceCore::defaultSineLut_(), vxnode::PolyVoiceCore::kSineSize, 1);
  core->setOscGain(0, 1.0f);
  for (int o = 1; o < 3; ++o) core->setOscGain(o, 0.0f);
  st.uniVoices[0][0] = 1;
  if (!binaural) st.oscSplitRightPhase[0] = 1;
  core->noteOnLane(0, 57, 1.0f);
  if (binaural) core->setBinauralHz(1.0f);
  const int before = static_cast<int>(0.25 * kRate);
  const int after = static_cast<int>(0.04 * kRate);
  std::vector<float> right;
  for (int i = 0; i < before + after; ++i) {
    if (i == before) {
      if (binaural) core->setBinauralHz(0.0f);
      else st.oscSplitRightPhase[0] = 0;
    }
    core->tickStereo();
    right.push_back(st.laneOscOutR[0][0]);
  }
  double stepBefore = 0.0, stepAfter = 0.0;
  for (int i = 1; i < before + after; ++i) {
    const double d = std::fabs(right[i] - right[i - 1]);
    (i < before ? stepBefore : stepAfter) = std::max(i < before ? stepBefore : stepAfter, d);
  }
  return {stepBefore > 0.0 ? stepAfter / stepBefore : 1e9, st.subPhaseR[0][0][0] == st.subPhase[0][0][0]};
}

TEST(CoreOscUnison, RightChannelReturningToTheLeftPhaseGlidesWithoutAClick) {
  for (bool binaural : {true, false}) {
    const RightReturn r = rightChannelReturn(binaural);
    // A jump of a quarter cycle is a step of the whole amplitude, some 30
    // times the sine's own largest step; the glide adds a few percent.
    EXPECT_LT(r.stepRatio, 1.2) << (binaural ? "binaural turned off" : "split right phase turned off");
    EXPECT_TRUE(r.joined) << (binaural ? "binaural turned off" : "split right phase turned off");
  }
}

} // namespace

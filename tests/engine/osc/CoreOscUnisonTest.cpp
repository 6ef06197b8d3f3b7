// The unison state of a sounding core: every stack as loud as one copy, an
// odd chord stack keeps the chord of an even one around its centre, linear
// and random frame spreads centre on the frame position, the width scales
// the pans, copies added or re-panned or re-blended under a held note land
// where a fresh note puts them and start on the phase spread's pattern, copies fading out keep their pitch, the
// binaural offset of the right channel reaches every sub-voice when it
// changes under held notes, and a right channel that stops running on its
// own glides back without a click.
#include "engine/osc/Unison.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include <gtest/gtest.h>

#include <vector>

#include <algorithm>
#include <cmath>
#include <string>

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
  const float keyInc = st.baseInc[0][0];
  core->setLaneBaseHz(0, 330.0f);
  for (int i = 0; i < static_cast<int>(0.04 * kRate); ++i) core->tickStereo();
  ASSERT_EQ(st.subCount[0][0], 8) << "the copies still fade";
  // The key itself glides up the fifth with the count change's glide.
  EXPECT_GT(st.baseInc[0][0], keyInc * 1.3f);
  EXPECT_LT(st.baseInc[0][0], st.baseIncTarget[0][0]);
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

// A core playing lane 0's oscillator 1 as a stack of `voices` copies.
vxnode::PolyVoiceCorePtr stackCore(int voices, float blend) {
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  vxnode::CoreOscState& st = core->osc;
  st.uniVoices[0][0] = voices;
  st.uniDetuneCents[0][0] = 20.0f;
  st.uniBlend[0][0] = blend;
  st.uniWidth[0][0] = 1.0f;
  return core;
}

TEST(CoreOscUnison, EveryStackSoundsAsLoudAsOneCentredCopy) {
  // The squared gains of a stack's copies add up to 2, a single copy's
  // (left and right 1); at no blend only the centre copy or pair sounds.
  // Spacings: "Standard", and "Fibonacci", "Tesla369" and "Wide" whose
  // copies have levels of their own.
  for (const int mode : {0, 1, 2, 6}) {
    for (const int voices : {1, 2, 3, 4, 5, 8, 15, 16})
      for (const float blend : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE("spacing " + std::to_string(mode) + ", " + std::to_string(voices) + " copies, blend " +
                     std::to_string(blend));
        vxnode::PolyVoiceCorePtr core = stackCore(voices, blend);
        core->osc.uniDetuneMode[0][0] = mode;
        core->noteOnLane(0, 57, 0.8f);
        const vxnode::CoreOscState& st = core->osc;
        double sum = 0.0;
        for (int s = 0; s < 16; ++s) {
          const float l = st.subGainL[0][0][s], r = st.subGainR[0][0][s];
          sum += l * l + r * r;
          const bool centre = voices % 2 == 1 ? s == 0 : s < 2;
          if (blend == 0.0f && !centre) {
            EXPECT_NEAR(l * l + r * r, 0.0, 1e-12) << "sub-voice " << s;
          }
        }
        EXPECT_NEAR(sum, 2.0, 1e-5);
        if (voices == 1) {
          EXPECT_NEAR(st.subGainL[0][0][0], 1.0f, 1e-6f);
          EXPECT_NEAR(st.subGainR[0][0][0], 1.0f, 1e-6f);
        }
      }
  }
}

TEST(CoreOscUnison, CopiesAddedUnderAHeldNoteTakeTheLayoutOfANoteStartedWithThem) {
  // Fixed random detune, level and frame offset of each copy come from the
  // note and the copy alone: growing a stack of 2 to 5 under a held note
  // gives the targets a note started with 5 copies has.
  auto configure = [](vxnode::PolyVoiceCore& core, int voices) {
    vxnode::CoreOscState& st = core.osc;
    st.uniVoices[0][0] = voices;
    st.uniDetuneCents[0][0] = 20.0f;
    st.uniJitterCents[0][0] = 15.0f;
    st.uniLevelJitter[0][0] = 0.8f;
    st.uniFrameSpread[0][0] = 0.5f;
    st.uniFrameJitter[0][0] = 0.5f;
    st.uniBlend[0][0] = 0.5f;
  };
  vxnode::PolyVoiceCorePtr fresh(vxnode::newPolyVoiceCore()), grown(vxnode::newPolyVoiceCore());
  fresh->prepare(kRate);
  grown->prepare(kRate);
  configure(*fresh, 5);
  configure(*grown, 2);
  fresh->noteOnLane(0, 60, 0.8f);
  grown->noteOnLane(0, 60, 0.8f);
  configure(*grown, 5);
  grown->rebuildOscSubVoices_(0, 0, false);
  const vxnode::CoreOscState &a = fresh->osc, &b = grown->osc;
  for (int s = 0; s < 6; ++s) {
    EXPECT_FLOAT_EQ(b.subIncTarget[0][0][s], a.subIncTarget[0][0][s]) << "sub-voice " << s;
    EXPECT_FLOAT_EQ(b.subGainLTarget[0][0][s], a.subGainLTarget[0][0][s]) << "sub-voice " << s;
    EXPECT_FLOAT_EQ(b.subGainRTarget[0][0][s], a.subGainRTarget[0][0][s]) << "sub-voice " << s;
    EXPECT_FLOAT_EQ(b.subPosOffsetTarget[0][0][s], a.subPosOffsetTarget[0][0][s]) << "sub-voice " << s;
  }
}

TEST(CoreOscUnison, LinearAndRandomFrameSpreadsCentreTheStackOnTheFramePosition) {
  for (const int pattern : {0, 2})
    for (const int voices : {3, 4, 7}) {
      vxnode::PolyVoiceCorePtr core = stackCore(voices, 0.5f);
      vxnode::CoreOscState& st = core->osc;
      st.uniFrameSpreadMode[0] = pattern;
      st.uniFrameSpread[0][0] = 0.6f;
      core->setOscWtRange(0, 0.0f, 1.0f);
      core->setOscFramePos(0, 0, 0.5f);
      core->noteOnLane(0, 62, 0.8f);
      double sum = 0.0, spread = 0.0;
      for (int s = 0; s < voices; ++s) {
        sum += st.subPosOffsetTarget[0][0][s];
        spread = std::max(spread, std::fabs(st.subPosOffsetTarget[0][0][s] - 0.5));
      }
      EXPECT_NEAR(sum / voices, 0.5, 1e-6) << "pattern " << pattern << ", " << voices << " copies";
      EXPECT_GT(spread, 0.01) << "pattern " << pattern << ", " << voices << " copies";
    }
}

TEST(CoreOscUnison, CopiesAddedUnderAHeldNoteStartOnThePhaseSpreadsPattern) {
  // Two copies grown to six: each new copy starts at its offset from the
  // first copy's running phase, the fixed seed pattern at no phase spread,
  // an even fan (s / 2n of a cycle per unit of spread) at a spread of 0.1 and
  // more, a blend of the two between.
  for (const float spread : {0.0f, 0.05f, 0.1f, 0.4f}) {
    vxnode::PolyVoiceCorePtr core = stackCore(2, 0.5f);
    vxnode::CoreOscState& st = core->osc;
    st.uniPhaseSpread[0][0] = spread;
    core->noteOnLane(0, 57, 0.8f);
    for (int i = 0; i < 100; ++i) core->tickStereo();
    st.uniVoices[0][0] = 6;
    core->rebuildOscSubVoices_(0, 0, false);
    const float a = std::min(1.0f, spread / 0.1f);
    for (int s = 2; s < 6; ++s) {
      const float lin = static_cast<float>(s) * spread * 0.5f / 6.0f;
      float want = (1.0f - a) * vxnode::subPhaseSeed(s) + a * lin + st.subPhase[0][0][0];
      want -= std::floor(want);
      EXPECT_NEAR(st.subPhase[0][0][s], want, 1e-6f) << "spread " << spread << ", sub-voice " << s;
    }
  }
}

TEST(CoreOscUnison, PanAndBlendChangesUnderAHeldNoteArriveAtTheirTargets) {
  // "Classic" to "Modern" comes through the glide, a new blend through the
  // 5 ms smoothing; either way the copies reach their new gains exactly.
  const struct {
    const char* name;
    void (*change)(vxnode::PolyVoiceCore&);
  } changes[] = {
      {"pan law", [](vxnode::PolyVoiceCore& c) { c.setUniPanMode(1); }},
      {"blend",
       [](vxnode::PolyVoiceCore& c) {
         c.osc.uniBlend[0][0] = 0.9f;
         c.rebuildOscSubVoices_(0, 0, false);
       }},
  };
  for (const auto& k : changes) {
    vxnode::PolyVoiceCorePtr core = stackCore(4, 0.5f);
    core->setUniPanMode(0);
    core->noteOnLane(0, 57, 0.8f);
    k.change(*core);
    const vxnode::CoreOscState& st = core->osc;
    ASSERT_NE(st.subGainL[0][0][0], st.subGainLTarget[0][0][0]) << k.name;
    for (int i = 0; i < static_cast<int>(0.25 * kRate); ++i) core->tickStereo();
    EXPECT_EQ(st.uniRampLeft[0][0], 0) << k.name;
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(st.subGainL[0][0][s], st.subGainLTarget[0][0][s]) << k.name << ", sub-voice " << s;
      EXPECT_EQ(st.subGainR[0][0][s], st.subGainRTarget[0][0][s]) << k.name << ", sub-voice " << s;
    }
  }
}

TEST(CoreOscUnison, TheStereoWidthScalesThePansOfAPair) {
  for (const float width : {0.0f, 0.3f, 1.0f}) {
    vxnode::PolyVoiceCorePtr core = stackCore(2, 0.5f);
    core->osc.uniWidth[0][0] = width;
    core->noteOnLane(0, 57, 0.8f);
    const vxnode::CoreOscState& st = core->osc;
    for (int s = 0; s < 2; ++s) {
      const float pan = std::atan2(st.subGainR[0][0][s], st.subGainL[0][0][s]) / 0.7853982f - 1.0f;
      EXPECT_NEAR(pan, s == 0 ? width : -width, 1e-5f) << "width " << width << ", sub-voice " << s;
    }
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

// The oscillator's sample source: the source swap, the region and play-mode
// rules, the level choice, the loop crossfade, and a sample played through
// the core at its recorded pitch.
#include "engine/osc/SampleSource.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include "support/Measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using vxnode::CoreOscState;
using vxnode::PolyVoiceCore;
using vxnode::SampleView;
namespace ss = vxnode::samplesrc;

vxnode::PolyVoiceCorePtr makeCore(double rate) {
  vxnode::PolyVoiceCorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(rate);
  return core;
}

TEST(SourceSwap, FadesOutCommitsAndFadesInWithThePendingMode) {
  auto core = makeCore(44100.0);
  CoreOscState& st = core->osc;
  core->setOscSourceMode(0, 2); // nothing sounds: at once
  EXPECT_EQ(st.oscSourceMode[0], 2);
  EXPECT_FALSE(st.srcSwapActive);
  core->noteOnLane(0, 60, 1.0f);
  core->setOscSourceMode(0, 4); // same committed mode, follow differs: a swap
  ASSERT_TRUE(st.srcSwapActive);
  EXPECT_EQ(st.srcSwapLen, 88);
  core->setOscSourceMode(0, 2); // during the fade-out only the pending mode changes
  EXPECT_EQ(st.srcSwapPending[0], 2);
  EXPECT_EQ(st.srcSwapState[0], CoreOscState::kSwapFadeOut);
  core->setOscSourceMode(0, 1);
  float last = 1.0f;
  for (int i = 1; i <= 88; ++i) {
    core->srcSwapAdvance_();
    ASSERT_LE(st.srcSwapGain[0], last);
    last = st.srcSwapGain[0];
  }
  EXPECT_EQ(st.srcSwapGain[0], 0.0f);
  EXPECT_EQ(st.oscSourceMode[0], 1); // committed at silence
  EXPECT_EQ(st.srcSwapState[0], CoreOscState::kSwapFadeIn);
  for (int i = 0; i < 44; ++i) core->srcSwapAdvance_();
  const float mid = st.srcSwapGain[0];
  EXPECT_NEAR(mid, 0.5f, 0.02f); // smoothstep passes one half at the middle
  core->setOscSourceMode(0, 0); // during the fade-in: a fade-out from the present gain
  EXPECT_EQ(st.srcSwapState[0], CoreOscState::kSwapFadeOut);
  EXPECT_EQ(st.srcSwapFrom[0], mid);
  for (int i = 0; i < 2 * 88; ++i) core->srcSwapAdvance_();
  EXPECT_EQ(st.oscSourceMode[0], 0);
  EXPECT_FALSE(st.srcSwapActive);
  EXPECT_EQ(st.srcSwapGain[0], 1.0f);
}

TEST(SourceSwap, LengthFollowsTheRateAndANoteOnASilentCoreEndsIt) {
  auto core = makeCore(8000.0);
  core->noteOnLane(1, 60, 1.0f);
  core->setOscSourceMode(2, 1);
  EXPECT_EQ(core->osc.srcSwapLen, 16);
  core->killLane(1);
  core->noteOnLane(2, 64, 1.0f); // no other lane sounds: the swap ends, committing its mode
  EXPECT_FALSE(core->osc.srcSwapActive);
  EXPECT_EQ(core->osc.oscSourceMode[2], 1);
  EXPECT_EQ(core->osc.srcSwapGain[2], 1.0f);
}

TEST(SampleRegion, NarrowRegionsWidenAndSoundingLanesKeepTheirs) {
  auto core = makeCore(48000.0);
  CoreOscState& st = core->osc;
  core->noteOnLane(0, 60, 1.0f);
  core->setOscSampleRegion(1, 0.6f, 0.5f);
  EXPECT_EQ(st.oscSampleStart[1], 0.6f);
  EXPECT_NEAR(st.oscSampleLen[1], 0.0001f, 1e-7f);
  EXPECT_EQ(st.laneSampleStart[0][1], 0.0f); // sounding: until its next note
  EXPECT_EQ(st.laneSampleStart[3][1], 0.6f);
  core->setOscSampleRegion(1, 1.0f, 1.0f);
  EXPECT_EQ(st.oscSampleStart[1], 1.0f - 0.0001f);
  EXPECT_EQ(core->grains[1 * 8 + 5].regionStart, st.oscSampleStart[1]);
  // The grain voices follow the region through repeats and returns, whole
  // or clamped, as the patch sets it every block.
  const float regions[][2] = {{1.0f, 1.0f}, {0.2f, 0.7f}, {0.2f, 0.7f}, {0.7f, 0.2f}, {-0.0f, 1.0f},
                              {0.0f, 1.0f}, {0.2f, 0.7f}, {0.2f, 0.7f}};
  for (const auto& r : regions) {
    core->setOscSampleRegion(1, r[0], r[1]);
    const float a = st.oscSampleStart[1], b = a + st.oscSampleLen[1];
    for (int l = 0; l < 8; ++l) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(core->grains[1 * 8 + l].regionStart), std::bit_cast<std::uint32_t>(a))
          << r[0] << " " << r[1] << " lane " << l;
      ASSERT_EQ(core->grains[1 * 8 + l].regionEnd, b) << r[0] << " " << r[1] << " lane " << l;
    }
  }
}

TEST(SamplePlayMode, RemapKeepsTheSamePlaceInTheRegion) {
  struct Case {
    int from, to;
    float phase, expect;
  };
  const Case cases[] = {
      {ss::kLoop, ss::kReverse, 0.3f, 0.7f},
      {ss::kLoopForwardBack, ss::kLoop, 0.75f, 0.5f},
      {ss::kLoop, ss::kLoopForwardBack, 0.8f, 0.4f},
      {ss::kLoopReverse, ss::kOneShot, 0.25f, 0.75f},
  };
  for (const Case& c : cases) EXPECT_NEAR(ss::remapPhase(c.from, c.to, c.phase), c.expect, 1e-6f);
  auto core = makeCore(48000.0);
  core->setOscSourceMode(0, 1);
  core->noteOnLane(0, 60, 1.0f);
  core->osc.subPhase[0][0][0] = 0.3f;
  core->setOscSamplePlayMode(0, ss::kReverse);
  EXPECT_NEAR(core->osc.subPhase[0][0][0], 0.7f, 1e-6f);
  EXPECT_EQ(core->osc.oscLoops[0], 0);
}

TEST(SampleLevels, SpeedChoosesThePreFilteredLevels) {
  SampleView v;
  v.levelCount = 6;
  const auto four = ss::chooseLevel(v, 4.0f);
  EXPECT_EQ(four.lo, 2);
  EXPECT_LT(four.blend, 1e-4f);
  const auto three = ss::chooseLevel(v, 3.0f);
  EXPECT_EQ(three.lo, 1);
  EXPECT_EQ(three.hi, 2);
  EXPECT_NEAR(three.blend, 0.585f, 0.002f);
  EXPECT_EQ(ss::chooseLevel(v, 0.5f).lo, 0);
  const auto top = ss::chooseLevel(v, 1000.0f);
  EXPECT_EQ(top.lo, 5);
  EXPECT_EQ(top.blend, 0.0f);
}

// A one-level view of a ramp: the value read is the position itself.
SampleView rampView(std::vector<float>& ramp) {
  ramp.resize(1001);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  SampleView v;
  v.levelData[0] = ramp.data();
  v.levelLength[0] = static_cast<int>(ramp.size());
  v.levelCount = 1;
  v.sourceLength = static_cast<int>(ramp.size());
  return v;
}

TEST(SampleRead, LoopCrossfadeAndReverseEnd) {
  std::vector<float> ramp;
  SampleView v = rampView(ramp);
  ss::ReadArgs a;
  a.view = &v;
  a.playMode = ss::kLoop;
  a.loopXfade = 0.1f;
  float l = 0.0f, r = 0.0f;
  ss::read(a, 0.95f, 0.95f, 0.0f, 1.0f, l, r);
  EXPECT_NEAR(l, 0.5f * 950.0f + 0.5f * 50.0f, 0.05f);
  EXPECT_EQ(r, l);
  a.playMode = ss::kReverse;
  a.loopXfade = 0.0f;
  ss::read(a, 1.0f, 1.0f, 0.0f, 1.0f, l, r);
  EXPECT_EQ(l, 0.0f); // a finished reverse pass is silent
  ss::read(a, 0.25f, 0.25f, 0.2f, 0.5f, l, r);
  EXPECT_NEAR(l, (0.2f + 0.75f * 0.5f) * 1000.0f, 0.05f);
  EXPECT_EQ(ss::wrapPhase(ss::kLoop, 0.1f, 1.02f), 1.02f - 0.9f);
  EXPECT_EQ(ss::wrapPhase(ss::kOneShot, 0.1f, 1.02f), 1.0f);
}

// Where a sub-voice reads in each play mode: its unison offset inside the
// region (wrapped as its loop wraps, held at a one-shot's end, silent past a
// reverse pass), the mirrored halves of Loop F-R, the backward crossfade of
// Loop Rev and a right channel with its own phase.
TEST(SampleRead, EachModePlacesItsSubVoicesInTheRegion) {
  std::vector<float> ramp;
  SampleView v = rampView(ramp);
  struct Case {
    const char* what;
    int mode;
    float xf, jitter;
    int sub, rendered, uni;
    bool split;
    double pL, pR;
    float start, len, left, right;
  };
  const Case cases[] = {
      {"unison offset wraps", ss::kLoop, 0.0f, 0.5f, 1, 4, 4, false, 0.9, 0.9, 0.0f, 1.0f, 25.0f, 25.0f},
      {"unison offset steps back by the loop", ss::kLoop, 0.1f, 0.5f, 1, 4, 4, false, 0.9, 0.9, 0.0f, 1.0f, 125.0f, 125.0f},
      {"unison offset holds a one-shot's end", ss::kOneShot, 0.0f, 0.5f, 1, 4, 4, false, 0.9, 0.9, 0.0f, 1.0f, 1000.0f, 1000.0f},
      {"unison offset ends a reverse pass", ss::kReverse, 0.0f, 0.5f, 1, 4, 4, false, 0.9, 0.9, 0.0f, 1.0f, 0.0f, 0.0f},
      {"one rendered sub-voice has no offset", ss::kLoop, 0.0f, 0.5f, 1, 1, 4, false, 0.9, 0.9, 0.0f, 1.0f, 900.0f, 900.0f},
      {"fewer than two voices count as one", ss::kLoop, 0.0f, 0.1f, 2, 3, 1, false, 0.3, 0.3, 0.0f, 1.0f, 500.0f, 500.0f},
      {"two rendered sub-voices spread", ss::kLoop, 0.0f, 0.1f, 1, 2, 2, false, 0.3, 0.3, 0.0f, 1.0f, 350.0f, 350.0f},
      {"Loop F-R falls in its second half", ss::kLoopForwardBack, 0.0f, 0.0f, 0, 1, 1, false, 0.75, 0.75, 0.2f, 0.5f, 450.0f, 450.0f},
      {"Loop F-R rises in its first half", ss::kLoopForwardBack, 0.0f, 0.0f, 0, 1, 1, false, 0.2, 0.2, 0.0f, 1.0f, 400.0f, 400.0f},
      {"Loop Rev fades into its loop's far end", ss::kLoopReverse, 0.1f, 0.0f, 0, 1, 1, false, 0.97, 0.97, 0.0f, 1.0f, 660.0f, 660.0f},
      {"a right phase of its own", ss::kLoop, 0.0f, 0.0f, 0, 1, 1, true, 0.2, 0.6, 0.0f, 1.0f, 200.0f, 600.0f},
      {"a shared right phase", ss::kLoop, 0.0f, 0.0f, 0, 1, 1, false, 0.2, 0.6, 0.0f, 1.0f, 200.0f, 200.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ss::ReadArgs a;
    a.view = &v;
    a.playMode = c.mode;
    a.loopXfade = c.xf;
    a.jitter = c.jitter;
    a.sub = c.sub;
    a.rendered = c.rendered;
    a.uniVoices = c.uni;
    a.splitRight = c.split;
    float l = -1.0f, r = -1.0f;
    ss::read(a, c.pL, c.pR, c.start, c.len, l, r);
    EXPECT_NEAR(l, c.left, 0.05f);
    EXPECT_NEAR(r, c.right, 0.05f);
  }
  // The four-point read folds its edges: the point before the first is the
  // second, the one past the last repeats the last but one.
  float l = 0.0f, r = 0.0f;
  ss::levelRead(v, ss::LevelChoice{}, 0.5, l, r);
  EXPECT_NEAR(l, 0.375f, 1e-5f);
  ss::levelRead(v, ss::LevelChoice{}, 999.5, l, r);
  EXPECT_NEAR(l, 999.625f, 1e-3f);
  // A missing level reads silence, and the blend towards it still applies.
  std::vector<float> flat(501, 100.0f);
  v.levelData[1] = flat.data();
  v.levelLength[1] = static_cast<int>(flat.size());
  v.levelData[2] = nullptr;
  v.levelLength[2] = 251;
  v.levelCount = 3;
  const ss::LevelChoice three = ss::chooseLevel(v, 3.0f);
  ss::levelRead(v, three, 300.0, l, r);
  EXPECT_NEAR(l, 100.0f * (1.0f - three.blend), 1e-3f);
  EXPECT_NEAR(l, 41.5f, 0.2f);
  EXPECT_EQ(r, l);
}

// The strongest frequency of one lane's oscillator output.
double playedHz(PolyVoiceCore& core, int lane, int frames, double rate) {
  std::vector<float> bufs[8];
  float* ptrs[8];
  for (int b = 0; b < 8; ++b) {
    bufs[b].assign(64 * 8, 0.0f);
    ptrs[b] = bufs[b].data();
  }
  std::vector<float> out;
  for (int done = 0; done < frames; done += 64) {
    core.renderPerLaneStereoPerOsc(ptrs, 64);
    for (int w = 0; w < 64; ++w) out.push_back(bufs[0][static_cast<size_t>(w * 8 + lane)]);
  }
  // The core's own filter and amplifier follow the source; the level only has to be there.
  EXPECT_GT(testsupport::rms(out, out.size() / 2), 1e-5);
  return testsupport::dominantFrequency(out, rate, 200.0, 8000.0, out.size() / 2, 4800);
}

TEST(SampleSource, PlaysTheSampleAtItsPitchAtTheRootNote) {
  constexpr double kRate = 48000.0;
  std::vector<float> sine(4800);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * static_cast<float>(i) / 48000.0f);
  SampleView v;
  v.levelData[0] = sine.data();
  v.levelLength[0] = static_cast<int>(sine.size());
  v.levelCount = 1;
  v.sourceLength = static_cast<int>(sine.size());
  v.sourceRate = kRate;
  for (int note : {60, 72}) {
    auto core = makeCore(kRate);
    core->setOscSampleView(0, &v, 60);
    core->setOscSourceMode(0, 1);
    core->setOscGain(0, 1.0f);
    core->osc.uniVoices[2][0] = 1;
    core->noteOnLane(2, note, 1.0f);
    const double hz = playedHz(*core, 2, 9600, kRate);
    EXPECT_NEAR(hz, note == 60 ? 1000.0 : 2000.0, 2.0) << note;
  }
}

} // namespace

namespace {

SampleView sineView(std::vector<float>& data, int frames, double hz, double rate) {
  data.resize(static_cast<size_t>(frames));
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  SampleView v;
  v.levelData[0] = data.data();
  v.levelLength[0] = frames;
  v.levelCount = 1;
  v.sourceLength = frames;
  v.sourceRate = rate;
  return v;
}

TEST(SampleSource, ALongSampleDeepIntoItsRegionKeepsItsPitch) {
  // 87 s of a 1 kHz tone, played from the middle of a third of it: a
  // single-precision phase there steps in units of a twelfth of the
  // increment, and rounding would pull the pitch about 10 Hz flat.
  constexpr double kRate = 48000.0;
  std::vector<float> data;
  const SampleView v = sineView(data, 1 << 22, 1000.0, kRate);
  auto core = makeCore(kRate);
  core->setOscSampleView(0, &v, 60);
  core->setOscSourceMode(0, 1);
  core->setOscSampleRegion(0, 0.6f, 0.93f);
  core->setOscGain(0, 1.0f);
  core->osc.uniVoices[0][0] = 1;
  core->noteOnLane(0, 60, 1.0f);
  core->osc.subPhase[0][0][0] = core->osc.subPhaseR[0][0][0] = 0.5f; // as after 17 s of playing
  EXPECT_NEAR(playedHz(*core, 0, 19200, kRate), 1000.0, 1.0);
}

TEST(SampleSource, RetriggerOnASoundingLaneFadesTheOldPlaybackOutInsteadOfClicking) {
  constexpr double kRate = 48000.0;
  std::vector<float> data;
  const SampleView v = sineView(data, 48000, 200.0, kRate);
  auto core = makeCore(kRate);
  core->setOscSampleView(0, &v, 60);
  core->setOscSourceMode(0, 1);
  core->setOscGain(0, 1.0f);
  core->osc.uniVoices[0][0] = 1;
  core->noteOnLane(0, 60, 1.0f);
  std::vector<float> out;
  auto run = [&](int n) {
    for (int i = 0; i < n; ++i) {
      core->tickStereo();
      out.push_back(core->osc.laneOscOutL[0][0]);
    }
  };
  run(4860); // a quarter period past a whole number of periods: the tone is at its peak
  ASSERT_GT(out.back(), 0.99f);
  float steady = 0.0f;
  for (size_t i = 1000; i < out.size(); ++i) steady = std::max(steady, std::fabs(out[i] - out[i - 1]));
  const size_t at = out.size();
  core->noteOnLane(0, 60, 1.0f);
  EXPECT_EQ(core->osc.subPhase[0][0][0], 0.0f) << "the retrigger starts the sample again";
  EXPECT_EQ(core->osc.ghostLeft[0][0], core->osc.retrigLen);
  run(2 * core->osc.retrigLen);
  float worst = 0.0f;
  for (size_t i = at; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - out[i - 1]));
  // The held old value fades over 5 ms (1/240 per sample) on top of the fresh start.
  EXPECT_LT(worst, steady + 1.5f / static_cast<float>(core->osc.retrigLen)) << "steady step " << steady;
  // Once the fade is over only the new start sounds.
  const size_t n = out.size() - at - 1;
  EXPECT_NEAR(out.back(), std::sin(2.0 * std::numbers::pi * 200.0 * static_cast<double>(n) / kRate), 2e-3);
}

TEST(SampleSource, StackEntriesFollowEachLanesFramePosition) {
  constexpr double kRate = 48000.0;
  std::vector<float> data[3];
  vxnode::SampleStack stack;
  const double tones[3] = {500.0, 1000.0, 2000.0};
  for (int e = 0; e < 3; ++e) stack.views[e] = sineView(data[e], 9600, tones[e], kRate);
  stack.count = 3;
  auto core = makeCore(kRate);
  std::vector<float> lone;
  const SampleView single = sineView(lone, 9600, 3000.0, kRate);
  core->setOscSampleView(0, &single, 60);
  core->osc.oscSampleStack[0] = &stack;
  core->setOscSourceMode(0, 1);
  core->setOscGain(0, 1.0f);
  // Rounded to the nearest entry, halves away from zero.
  const struct {
    float pos;
    int entry;
  } picks[] = {{0.0f, 0}, {0.24f, 0}, {0.25f, 1}, {0.74f, 1}, {0.75f, 2}, {1.0f, 2}};
  for (const auto& p : picks) {
    core->setOscFramePos(3, 0, p.pos);
    EXPECT_EQ(core->osc.laneSampleView(3, 0), &stack.views[p.entry]) << p.pos;
    EXPECT_EQ(core->osc.laneSampleInc[3][0], CoreOscState::sampleIncFor(&stack.views[p.entry], 60)) << p.pos;
  }
  // Without a stack the lane plays the oscillator's own sample; grains from the
  // table follow the position, grains from the stack pick by it.
  core->osc.oscSampleStack[0] = nullptr;
  core->setOscFramePos(3, 0, 0.4f);
  EXPECT_EQ(core->osc.laneSampleView(3, 0), &single);
  core->setOscSourceMode(0, 2);
  core->setOscFramePos(4, 0, 0.3f);
  EXPECT_EQ(core->grains[4].tablePos, 0.3f);
  core->osc.oscSampleStack[0] = &stack;
  core->setOscSourceMode(0, 3);
  core->setOscFramePos(4, 0, 0.6f);
  EXPECT_EQ(core->grains[4].tablePos, -1.0f);
  EXPECT_EQ(core->grains[4].stackPos, 0.6f);
  EXPECT_EQ(core->osc.laneSample[4][0], nullptr);
  core->setOscSourceMode(0, 1);
  // Two lanes play two entries at their recorded pitches.
  core->setOscFramePos(0, 0, 0.0f);
  core->setOscFramePos(1, 0, 1.0f);
  for (int l = 0; l < 2; ++l) {
    core->osc.uniVoices[l][0] = 1;
    core->noteOnLane(l, 60, 1.0f);
  }
  std::vector<float> bufs[8];
  float* ptrs[8];
  for (int b = 0; b < 8; ++b) {
    bufs[b].assign(64 * 8, 0.0f);
    ptrs[b] = bufs[b].data();
  }
  std::vector<float> out[2];
  for (int done = 0; done < 4800; done += 64) {
    core->renderPerLaneStereoPerOsc(ptrs, 64);
    for (int l = 0; l < 2; ++l)
      for (int w = 0; w < 64; ++w) out[l].push_back(bufs[0][static_cast<size_t>(w * 8 + l)]);
  }
  EXPECT_NEAR(testsupport::dominantFrequency(out[0], kRate, 200.0, 8000.0, 2400, 2400), 500.0, 5.0);
  EXPECT_NEAR(testsupport::dominantFrequency(out[1], kRate, 200.0, 8000.0, 2400, 2400), 2000.0, 5.0);
}

} // namespace

namespace {

// Grains from a sample share the oscillator with the sample itself: with the
// whole share on the sample it plays as the plain sample source does.
TEST(SampleSource, GrainsFromTheSampleLeaveTheSampleItsShare) {
  constexpr double kRate = 48000.0;
  std::vector<float> data;
  const SampleView v = sineView(data, 4800, 1000.0, kRate);
  double level[2] = {};
  for (const int mode : {1, 3}) {
    auto core = makeCore(kRate);
    core->setOscSampleView(0, &v, 60);
    core->setOscSourceMode(0, mode);
    core->grainMixTarget[0] = core->grainMix[0] = 1.0f;
    core->setOscGain(0, 1.0f);
    core->osc.uniVoices[2][0] = 1;
    core->noteOnLane(2, 60, 1.0f);
    std::vector<float> bufs[8];
    float* ptrs[8];
    for (auto& b : bufs) b.assign(64 * 8, 0.0f);
    for (int b = 0; b < 8; ++b) ptrs[b] = bufs[b].data();
    std::vector<float> out;
    for (int done = 0; done < 4800; done += 64) {
      core->renderPerLaneStereoPerOsc(ptrs, 64);
      for (int w = 0; w < 64; ++w) out.push_back(bufs[0][static_cast<size_t>(w * 8 + 2)]);
    }
    level[mode == 1 ? 0 : 1] = testsupport::rms(out, 2400, 4800);
  }
  // the core's own filter and amplifier follow the source: only the ratio counts
  ASSERT_GT(level[0], 1e-5);
  EXPECT_NEAR(20.0 * std::log10(std::max(level[1], 1e-12) / level[0]), 0.0, 0.5);
}

} // namespace

namespace {

TEST(SampleSource, ANoteOnASilentLaneRisesOverItsOnsetRatherThanClicking) {
  // A sample that starts at the tone's peak: a note on a silent lane rises
  // over its 1 ms onset instead of jumping to full level in its first sample.
  constexpr double kRate = 48000.0;
  std::vector<float> data(48000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / kRate));
  SampleView v;
  v.levelData[0] = data.data();
  v.levelLength[0] = static_cast<int>(data.size());
  v.levelCount = 1;
  v.sourceLength = static_cast<int>(data.size());
  v.sourceRate = kRate;
  auto core = makeCore(kRate);
  core->setOscSampleView(0, &v, 60);
  core->setOscSourceMode(0, 1);
  core->setOscGain(0, 1.0f);
  core->setOscUnison(0, 0, 1, 0.0f, 0);
  core->noteOnLane(0, 60, 1.0f);
  std::vector<float> out[2];
  for (int i = 0; i < 96; ++i) {
    core->tickStereo();
    out[0].push_back(core->osc.laneOscOutL[0][0]);
    out[1].push_back(core->osc.laneOscOutR[0][0]);
  }
  for (const std::vector<float>& ch : out) {
    float onsetStep = std::fabs(ch[0]);
    for (size_t i = 1; i < ch.size(); ++i) onsetStep = std::max(onsetStep, std::fabs(ch[i] - ch[i - 1]));
    const float full = *std::max_element(ch.begin(), ch.end());
    ASSERT_GT(full, 0.5f);
    // Spread over 48 samples, no sample steps by more than a tenth of the level.
    EXPECT_LT(onsetStep, 0.1f * full) << "first " << ch[0] << " full " << full;
  }
  // The ramp shapes the level only: both sides end at the same value.
  EXPECT_NEAR(out[0].back(), out[1].back(), 1e-6f);
}

} // namespace

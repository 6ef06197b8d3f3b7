// The oscillator's shortcut paths (lane render, vector sub-voice render, fast
// lane loop) must give exactly the samples of the per-lane path.
#include "engine/osc/Wavetable.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using vxnode::CoreOscState;
using vxnode::PolyVoiceCore;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kBlocks = 12;

using CorePtr = vxnode::PolyVoiceCorePtr;

CorePtr makeCore() {
  CorePtr core(vxnode::newPolyVoiceCore());
  core->prepare(kRate);
  return core;
}

// A table of `count` frames with all mip levels, sample i of frame f at shape(f, i / frame length).
template <class Shape> std::unique_ptr<vxnode::Wavetable> makeTable(int count, Shape shape) {
  auto t = std::make_unique<vxnode::Wavetable>();
  std::vector<vxnode::Wavetable::Frame> frames(static_cast<size_t>(count));
  for (int f = 0; f < count; ++f)
    for (int i = 0; i < vxnode::Wavetable::kFrameLength; ++i)
      frames[static_cast<size_t>(f)][static_cast<size_t>(i)] = shape(f, static_cast<float>(i) / vxnode::Wavetable::kFrameLength);
  t->buildFromSeeds(frames, 1023, false);
  t->finalizeMips();
  return t;
}

// A four-frame table from a saw to a square.
const vxnode::Wavetable& testTable() {
  static const auto table = makeTable(4, [](int f, float x) {
    const float saw = 2.0f * x - 1.0f;
    const float square = x < 0.5f ? 1.0f : -1.0f;
    const float w = static_cast<float>(f) / 3.0f;
    return (1.0f - w) * saw + w * square;
  });
  return *table;
}

// Three frames of fading odd partials, for a table change.
const vxnode::Wavetable& otherTable() {
  static const auto table = makeTable(3, [](int f, float x) {
    return std::sin(2.0f * std::numbers::pi_v<float> * x * static_cast<float>(1 + 2 * f)) * (1.0f - x);
  });
  return *table;
}

// One frame of a soft square.
const vxnode::Wavetable& oneFrameTable() {
  static const auto table = makeTable(1, [](int, float x) { return std::tanh(4.0f * std::sin(2.0f * std::numbers::pi_v<float> * x)); });
  return *table;
}

void bindTable(PolyVoiceCore& core, int osc, const vxnode::Wavetable& t = testTable()) {
  const float* ptrs[vxnode::Wavetable::kLevels];
  int lens[vxnode::Wavetable::kLevels];
  for (int L = 0; L < vxnode::Wavetable::kLevels; ++L) {
    ptrs[L] = t.levelFrame(L, 0);
    lens[L] = vxnode::Wavetable::levelLength(L);
  }
  core.setOscMipTable(osc, ptrs, lens, vxnode::Wavetable::kLevels, vxnode::Wavetable::kFrameLength, t.frameCount, 1023);
}

// A core taking the given shortcuts, every oscillator bound to the test
// table, its levels at rest where given.
CorePtr restingCore(std::uint8_t mask, const std::array<float, 3>& gains) {
  CorePtr core = makeCore();
  core->osc.shortcutMask = mask;
  for (int o = 0; o < 3; ++o) {
    bindTable(*core, o);
    core->oscGain[o] = core->oscGainTarget[o] = gains[static_cast<std::size_t>(o)];
  }
  return core;
}

// Every lane holds a note, each oscillator with `voices` unison voices.
void holdEightNotes(PolyVoiceCore& core, int voices) {
  for (int l = 0; l < 8; ++l)
    for (int o = 0; o < 3; ++o) core.osc.uniVoices[l][o] = voices;
  for (int l = 0; l < 8; ++l) core.noteOnLane(l, 40 + 5 * l, 0.7f);
}

struct Patch {
  std::string name;
  int voices;
  std::function<void(PolyVoiceCore&)> setup; // before the notes
  std::uint8_t expectPath;                    // a shortcut that must have run
  std::function<void(PolyVoiceCore&)> playing = {}; // after the notes start
  std::function<void(PolyVoiceCore&, int)> beforeBlock = {}; // before each block, with its index
  bool planned = false;                                     // the held plan must take a third of the samples
};

// Every lane's oscillators drift by the same depth.
void drift(PolyVoiceCore& c, float cents) {
  for (int l = 0; l < 8; ++l)
    for (int o = 0; o < 3; ++o) c.osc.driftCents[l][o] = cents;
}

// Levels set where they rest, so no gain glide holds the plan off.
void restingLevels(PolyVoiceCore& c) {
  c.oscGain[1] = c.oscGainTarget[1] = 0.7f;
  c.oscGain[2] = c.oscGainTarget[2] = 0.4f;
}

// Notes start on the lanes of laneBits, every lane by default.
std::vector<float> render(const Patch& p, std::uint8_t mask, std::uint64_t* counts, unsigned laneBits = 0xFFu) {
  CorePtr core = makeCore();
  CoreOscState& st = core->osc;
  st.shortcutMask = mask;
  for (int o = 0; o < 3; ++o) bindTable(*core, o);
  for (int l = 0; l < 8; ++l)
    for (int o = 0; o < 3; ++o) {
      st.uniVoices[l][o] = p.voices;
      st.uniDetuneCents[l][o] = 25.0f;
      st.wtPos[l][o] = 0.1f * static_cast<float>(l) + 0.05f * static_cast<float>(o);
      st.uniFrameSpread[l][o] = 0.3f;
      st.uniPhaseSpread[l][o] = 0.05f;
    }
  p.setup(*core);
  for (int l = 0; l < 8; ++l)
    if (laneBits >> l & 1u) core->noteOnLane(l, 36 + 7 * l, 0.8f);
  if (p.playing) p.playing(*core);
  std::vector<float> out;
  std::vector<float> bufs[8];
  float* ptrs[8];
  for (int b = 0; b < 8; ++b) {
    bufs[b].assign(static_cast<size_t>(kBlock) * 8, 0.0f);
    ptrs[b] = bufs[b].data();
  }
  for (int blk = 0; blk < kBlocks; ++blk) {
    if (blk == kBlocks / 2) {
      // Move a few frame positions mid-way: glides and frame jumps.
      core->setOscFramePos(2, 0, 0.9f);
      core->setOscFramePos(5, 1, 0.45f);
    }
    if (p.beforeBlock) p.beforeBlock(*core, blk);
    core->renderPerLaneStereoPerOsc(ptrs, kBlock);
    for (auto& v : bufs) out.insert(out.end(), v.begin(), v.end());
  }
  for (int i = 0; i < CoreOscState::kPathCount; ++i) counts[i] = st.pathCount[i];
  // What FM leaves for later samples and the mip levels: the depths, the
  // feeds and their filters, and the record of the FM taken in.
  auto keep = [&](const auto& table) {
    const auto* at = reinterpret_cast<const float*>(&table);
    out.insert(out.end(), at, at + sizeof table / sizeof(float));
  };
  keep(st.laneFmAmount);
  keep(st.fmFeedL);
  keep(st.fmFeedR);
  keep(st.tapX);
  keep(st.tapY);
  keep(st.ringX);
  keep(st.ringY);
  keep(st.laneFmSlewTop4);
  keep(st.laneFmLastInput);
  keep(st.laneFmHistory);
  keep(st.laneFmSpread);
  return out;
}

// The eight output channels of one block.
struct BlockBuffers {
  std::vector<float> bufs[8];
  float* ptrs[8];
  BlockBuffers() {
    for (int b = 0; b < 8; ++b) {
      bufs[b].assign(static_cast<size_t>(kBlock) * 8, 0.0f);
      ptrs[b] = bufs[b].data();
    }
  }
};

std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return i;
  return a.size();
}

TEST(OscPaths, ShortcutsMatchThePerLanePathBitForBit) {
  const std::vector<Patch> patches = {
      {"one sub-voice", 1, [](PolyVoiceCore& c) { c.setOscGain(1, 0.5f); }, CoreOscState::kShortcutLaneRender},
      {"four sub-voices, three oscillators", 4,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.7f);
         c.setOscGain(2, 0.4f);
       },
       CoreOscState::kShortcutLaneRender},
      {"sixteen sub-voices", 16, [](PolyVoiceCore& c) { c.osc.oscWidth[0] = 0.5f; }, CoreOscState::kShortcutVector},
      {"sixteen sub-voices, stereo phases", 16, [](PolyVoiceCore& c) { c.osc.oscSplitRightPhase[0] = 1; },
       CoreOscState::kShortcutVector},
      {"warp on", 16,
       [](PolyVoiceCore& c) {
         c.setOscWarp(0, 0, vxnode::WaveWarp::kSync, 0.4f);
         c.setOscWarp(0, 1, vxnode::WaveWarp::kFormant, 0.6f);
       },
       CoreOscState::kShortcutVector},
      {"warp on, lane render", 3, [](PolyVoiceCore& c) { c.setOscWarp(0, 0, vxnode::WaveWarp::kBend, 0.7f); },
       CoreOscState::kShortcutLaneRender},
      // Each sub-voice warps at its own depth.
      {"warp spread, lane render", 3,
       [](PolyVoiceCore& c) {
         c.setOscWarp(0, 0, vxnode::WaveWarp::kPhaseDist, 0.5f);
         c.setOscWarpSpread(0, 0.4f);
       },
       CoreOscState::kShortcutLaneRender},
      {"warp spread per lane, sixteen sub-voices", 16,
       [](PolyVoiceCore& c) {
         c.setOscWarp(0, 0, vxnode::WaveWarp::kBend, 0.6f);
         for (int l = 0; l < 8; ++l) c.setOscLaneWarpSpread(0, l, 0.1f * static_cast<float>(l));
       },
       CoreOscState::kShortcutVector},
      {"FM on", 5,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.6f);
         c.setFmAmount(1, 0, 0.5f);
       },
       CoreOscState::kShortcutLaneRender},
      {"FM and phase offsets on some lanes, stereo phases, drift", 3,
       [](PolyVoiceCore& c) {
         c.setOscGain(2, 0.6f);
         c.setFmAmount(2, 0, 0.35f);
         c.osc.oscSplitRightPhase[0] = 1;
         for (int l = 0; l < 8; ++l) c.osc.driftCents[l][0] = l % 3 ? 8.0f : 0.0f;
       },
       CoreOscState::kShortcutLaneRender,
       [](PolyVoiceCore& c) {
         // A note start clears the phase offsets.
         for (int l = 0; l < 8; ++l) c.osc.lanePmTarget[l][0] = l % 2 ? 0.2f : 0.0f;
       }},
      {"sample source beside a table", 16,
       [](PolyVoiceCore& c) {
         static const std::vector<float> ramp = [] {
           std::vector<float> r(3000);
           for (std::size_t i = 0; i < r.size(); ++i) r[i] = std::sin(0.05f * static_cast<float>(i));
           return r;
         }();
         static vxnode::SampleView view;
         view.levelData[0] = ramp.data();
         view.levelLength[0] = static_cast<int>(ramp.size());
         view.levelCount = 1;
         view.sourceLength = static_cast<int>(ramp.size());
         c.setOscSampleView(1, &view, 60);
         c.setOscSourceMode(1, 1);
         c.setOscSamplePlayMode(1, 4);
         c.setOscGain(1, 0.8f);
       },
       CoreOscState::kShortcutVector},
      {"pitch jitter on one oscillator", 3,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.5f);
         for (int l = 0; l < 8; ++l) c.osc.laneJitter[l][0] = 6.0f;
       },
       CoreOscState::kShortcutLaneRender},
      {"pitch jitter, sixteen sub-voices", 16,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.5f);
         for (int l = 0; l < 8; ++l) c.osc.laneJitter[l][1] = 6.0f;
       },
       CoreOscState::kShortcutVector},
      {"drift on some lanes, stereo phases, lane render", 3,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.5f);
         c.osc.oscSplitRightPhase[0] = 1;
         const float cents[8] = {12.0f, 0.0f, 5.0f, 0.0f, 0.0f, 30.0f, 0.0f, 0.5f};
         for (int l = 0; l < 8; ++l) c.osc.driftCents[l][0] = c.osc.driftCents[l][1] = cents[l];
       },
       CoreOscState::kShortcutLaneRender},
      {"ring 1x3 and FM 3>1, stereo phases, drift", 3,
       [](PolyVoiceCore& c) {
         c.setOscGain(2, 0.6f);
         c.setRmMix(0, 2, 0.3f);
         c.setFmAmount(2, 0, 0.35f);
         // Stereo phases on the FM source too: its left and right feeds differ.
         c.osc.oscSplitRightPhase[0] = c.osc.oscSplitRightPhase[2] = 1;
         for (int l = 0; l < 8; ++l) c.osc.driftCents[l][0] = l % 2 ? 5.0f : 0.0f;
       },
       CoreOscState::kShortcutFastLoop},
      {"ring 1x2 and 2x3 over three oscillators, wide and panned", 4,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.7f);
         c.setOscGain(2, 0.5f);
         c.setRmMix(0, 1, 0.5f);
         c.setRmMix(1, 2, 0.8f);
         c.osc.oscWidth[1] = 0.4f;
         for (int l = 0; l < 8; ++l) c.osc.lanePanGainL[l][2] = c.osc.lanePanGainTargetL[l][2] = 0.6f;
       },
       CoreOscState::kShortcutFastLoop},
      // The swap gain sits ahead of the tap: on the fast loop as on the general path.
      {"a source swap out and back under ring 1x2, oscillator 2 wide", 3,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.7f);
         c.setRmMix(0, 1, 0.5f);
         c.osc.oscWidth[1] = 0.4f;
       },
       CoreOscState::kShortcutFastLoop, {},
       [](PolyVoiceCore& c, int blk) {
         if (blk != 3) return;
         c.setOscSourceMode(1, 1);
         c.setOscSourceMode(1, 0); // only the pending mode: the table fades out and back in
       }},
      {"ring 1x3 with oscillator 3 silent", 3,
       [](PolyVoiceCore& c) {
         c.setOscGain(2, 0.0f);
         c.setRmMix(0, 2, 0.5f);
       },
       CoreOscState::kShortcutLaneRender},
      {"FM 2>1 from a silent oscillator", 3,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.0f);
         c.setFmAmount(1, 0, 0.5f);
       },
       CoreOscState::kShortcutLaneRender},
      {"drift and binaural", 8,
       [](PolyVoiceCore& c) {
         c.osc.binauralHz = 3.0f;
         for (int l = 0; l < 8; ++l) c.osc.driftCents[l][0] = 12.0f;
       },
       CoreOscState::kShortcutVector},
      // FM on the held plan.
      {"FM 3>1 beside ring 1x3, depths gliding in, drift", 1,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         c.setRmMix(0, 2, 0.2f);
         c.setFmAmount(2, 0, 0.35f);
         drift(c, 5.0f);
       },
       CoreOscState::kShortcutFastLoop, {}, {}, true},
      {"FM 2>1 at rest, stereo phases on both, two sub-voices", 2,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         c.setFmAmount(1, 0, 0.5f);
         c.osc.oscSplitRightPhase[0] = c.osc.oscSplitRightPhase[1] = 1;
       },
       CoreOscState::kShortcutFastLoop,
       [](PolyVoiceCore& c) {
         for (int l = 0; l < 8; ++l) c.osc.laneFmAmount[l][1][0] = 0.5f;
       },
       {}, true},
      {"FM from each oscillator: 1>2, 3>2 and 2>3, linear reads", 1,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         c.osc.interpMode = 0;
         c.setFmAmount(0, 1, 0.3f);
         c.setFmAmount(2, 1, 0.25f);
         c.setFmAmount(1, 2, 0.4f);
       },
       CoreOscState::kShortcutFastLoop, {}, {}, true},
      {"FM 3>1 while notes end, start and start again, drift on some lanes", 2,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         c.setFmAmount(2, 0, 0.6f);
         for (int l = 0; l < 8; ++l) c.osc.driftCents[l][2] = l % 2 ? 7.0f : 0.0f;
       },
       CoreOscState::kShortcutFastLoop, {},
       [](PolyVoiceCore& c, int blk) {
         if (blk == 3) {
           // Quiet from here: the lane is freed inside the block.
           c.noteOffLane(2, -1.0f);
           c.mod.env[0].resetLane(2);
         }
         if (blk == 7) c.noteOnLane(2, 66, 0.6f);
         if (blk == 9) c.noteOnLane(5, 50, 0.9f);
       },
       true},
      {"FM 3>1 and a faint 2>1 from a silent oscillator, its depths gliding in", 1,
       [](PolyVoiceCore& c) {
         c.setOscGain(1, 0.0f);
         c.oscGain[2] = c.oscGainTarget[2] = 0.5f;
         c.setFmAmount(2, 0, 0.35f);
         // Under what makes oscillator 2 an FM source, over what makes it feed.
         c.setFmAmount(1, 0, 5e-5f);
       },
       CoreOscState::kShortcutFastLoop},
      // The mip levels' FM record has been empty for several updates when the FM starts.
      {"FM 2>1 switched on after quiet updates", 1, [](PolyVoiceCore& c) { restingLevels(c); },
       CoreOscState::kShortcutFastLoop, {},
       [](PolyVoiceCore& c, int blk) {
         if (blk == 4) c.setFmAmount(1, 0, 0.5f);
       }},
      {"FM 2>1 switched off, small depths gliding out lane by lane", 1,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         c.setFmAmount(1, 0, 0.5f);
       },
       CoreOscState::kShortcutFastLoop, {},
       [](PolyVoiceCore& c, int blk) {
         if (blk != 2) return;
         c.setFmAmount(1, 0, 0.0f);
         // Each lane's depth falls under the feeding threshold at its own sample.
         for (int l = 0; l < 8; ++l) c.osc.laneFmAmount[l][1][0] = 1.05e-5f * (1.0f + 0.1f * static_cast<float>(l));
       },
       true},
  };
  const std::uint8_t masks[] = {CoreOscState::kShortcutLaneRender, CoreOscState::kShortcutVector,
                                CoreOscState::kShortcutFastLoop, CoreOscState::kShortcutAll};
  for (const Patch& p : patches) {
    std::uint64_t base[CoreOscState::kPathCount];
    const auto reference = render(p, 0, base);
    EXPECT_EQ(base[CoreOscState::kPathLane] + base[CoreOscState::kPathVector] + base[CoreOscState::kPathFast], 0u);
    bool peak = false;
    for (float v : reference) peak = peak || std::fabs(v) > 1e-3f;
    EXPECT_TRUE(peak) << p.name << ": the patch sounds";
    bool expectedRan = false;
    for (std::uint8_t mask : masks) {
      std::uint64_t counts[CoreOscState::kPathCount];
      const auto got = render(p, mask, counts);
      ASSERT_EQ(got.size(), reference.size());
      const std::size_t at = firstDifference(reference, got);
      EXPECT_EQ(at, reference.size()) << p.name << " mask " << int(mask) << " differs at " << at;
      if ((mask & p.expectPath) && ((p.expectPath == CoreOscState::kShortcutLaneRender && counts[CoreOscState::kPathLane]) ||
                                    (p.expectPath == CoreOscState::kShortcutVector && counts[CoreOscState::kPathVector]) ||
                                    (p.expectPath == CoreOscState::kShortcutFastLoop && counts[CoreOscState::kPathFast])))
        expectedRan = true;
    }
    EXPECT_TRUE(expectedRan) << p.name << ": the shortcut under test never ran";
    if (p.planned) {
      std::uint64_t counts[CoreOscState::kPathCount];
      render(p, CoreOscState::kShortcutAll, counts);
      // The frame positions' glides keep about half the samples off it, FM or not.
      EXPECT_GT(counts[CoreOscState::kPathPlanned], kBlocks * kBlock / 3u) << p.name << ": the held plan ran";
    }
  }
}

TEST(OscPaths, SettledSamplesKeepTheirPathAndMatchThePerLanePath) {
  // Once glides settle, the source stage renders on its held plan, drifting
  // sub-voices too; a frame jump mid-way drops the plan until the positions
  // settle again.
  const std::vector<Patch> patches = {
      {"four sub-voices, three oscillators", 4, restingLevels, CoreOscState::kShortcutAll},
      {"drift on most lanes, one sub-voice", 1,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         for (int l = 0; l < 8; ++l)
           for (int o = 0; o < 3; ++o) c.osc.driftCents[l][o] = l % 3 == 1 ? 0.0f : 4.0f + static_cast<float>(l + o);
       },
       CoreOscState::kShortcutAll},
      {"drift, four sub-voices, stereo phases", 4,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         c.osc.oscSplitRightPhase[1] = 1;
         drift(c, 20.0f);
       },
       CoreOscState::kShortcutAll},
      {"drift, sixteen sub-voices, stereo phases", 16,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         c.osc.oscSplitRightPhase[0] = 1;
         for (int l = 0; l < 8; ++l)
           for (int o = 0; o < 3; ++o) c.osc.driftCents[l][o] = 6.0f + static_cast<float>(o);
       },
       CoreOscState::kShortcutAll},
      {"ring 1x2 and 1x3, drift, stereo phases", 2,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         c.setRmMix(0, 1, 0.6f);
         c.setRmMix(0, 2, 0.3f);
         c.osc.oscSplitRightPhase[2] = 1;
         drift(c, 5.0f);
       },
       CoreOscState::kShortcutAll},
      {"drift, two sub-voices, linear reads", 2,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         c.osc.interpMode = 0;
         drift(c, 9.0f);
       },
       CoreOscState::kShortcutAll},
  };
  for (const Patch& p : patches) {
    std::uint64_t base[CoreOscState::kPathCount], all[CoreOscState::kPathCount];
    const auto reference = render(p, 0, base);
    const auto got = render(p, CoreOscState::kShortcutAll, all);
    EXPECT_EQ(base[CoreOscState::kPathPlanned], 0u) << p.name;
    EXPECT_GT(all[CoreOscState::kPathPlanned], 100u) << p.name;
    EXPECT_EQ(firstDifference(reference, got), reference.size()) << p.name;
  }
}

TEST(OscPaths, ACoreWithFewSoundingLanesTakesTheShortcutsAndMatchesThePerLanePath) {
  // One or two sounding lanes take the lane render, the fast loop and the
  // held plan as a full core does, with the per-lane path's samples.
  const std::vector<Patch> patches = {
      {"one sub-voice, drifting", 1,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         drift(c, 5.0f);
       },
       CoreOscState::kShortcutLaneRender},
      {"four sub-voices, stereo phases", 4,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         c.osc.oscSplitRightPhase[1] = 1;
       },
       CoreOscState::kShortcutLaneRender},
      {"two sub-voices, binaural steps, drifting", 2,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         c.osc.binauralHz = 3.0f;
         drift(c, 5.0f);
       },
       CoreOscState::kShortcutLaneRender},
      {"sixteen sub-voices", 16, restingLevels, CoreOscState::kShortcutVector},
      {"FM 2>1 beside ring 1x2, depths gliding in, stereo phases", 1,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         c.setFmAmount(1, 0, 0.5f);
         c.setRmMix(0, 1, 0.3f);
         c.osc.oscSplitRightPhase[0] = c.osc.oscSplitRightPhase[1] = 1;
       },
       CoreOscState::kShortcutLaneRender},
      {"FM 3>2 and 2>1, drifting", 2,
       [&](PolyVoiceCore& c) {
         restingLevels(c);
         c.setFmAmount(2, 1, 0.4f);
         c.setFmAmount(1, 0, 0.3f);
         drift(c, 6.0f);
       },
       CoreOscState::kShortcutLaneRender},
  };
  for (const unsigned lanes : {0x01u, 0x20u, 0x81u})
    for (const Patch& p : patches) {
      std::uint64_t base[CoreOscState::kPathCount], all[CoreOscState::kPathCount];
      const auto reference = render(p, 0, base, lanes);
      const auto got = render(p, CoreOscState::kShortcutAll, all, lanes);
      bool sounds = false;
      for (float v : reference) sounds = sounds || std::fabs(v) > 1e-3f;
      EXPECT_TRUE(sounds) << p.name << " lanes " << lanes;
      EXPECT_EQ(firstDifference(reference, got), reference.size()) << p.name << " lanes " << lanes;
      EXPECT_GT(all[CoreOscState::kPathFast], 0u) << p.name << " lanes " << lanes;
      if (p.voices <= 7) {
        EXPECT_GT(all[CoreOscState::kPathPlanned], 100u) << p.name << " lanes " << lanes;
      }
    }
}

TEST(OscPaths, APlanEndingBetweenSamplesReadAheadKeepsThePhasesOfTheSamplesTaken) {
  // With the levels at rest, a held plan reads a run of samples ahead; a
  // lane freed inside the run ends the plan there, and the lanes that sound
  // on must go on from the phases of the samples taken, not of the run.
  // Unison matrix weights at rest from the start (on their targets: 1 with
  // two or more copies), so the plan reads ahead from the first blocks, the
  // matrix applied where copies sound.
  auto onsetsAtRest = [](PolyVoiceCore& c) {
    for (int l = 0; l < 8; ++l)
      for (int o = 0; o < 3; ++o) c.osc.uniOnsetLevel[l][o] = c.osc.onsetTarget(l, o);
  };
  const std::vector<Patch> patches = {
      {"one sub-voice, drifting", 1,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         drift(c, 5.0f);
       },
       CoreOscState::kShortcutFastLoop, onsetsAtRest},
      {"three sub-voices, stereo phases, drift on some lanes", 3,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         c.osc.oscSplitRightPhase[0] = 1;
         for (int l = 0; l < 8; ++l) c.osc.driftCents[l][0] = l % 2 ? 9.0f : 0.0f;
       },
       CoreOscState::kShortcutFastLoop, onsetsAtRest},
      {"linear reads, two sub-voices", 2,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         c.osc.interpMode = 0;
       },
       CoreOscState::kShortcutFastLoop, onsetsAtRest},
      {"narrowed, folded towards mono and panned, stereo phases, drift", 1,
       [](PolyVoiceCore& c) {
         restingLevels(c);
         drift(c, 4.0f);
         c.osc.oscSplitRightPhase[0] = c.osc.oscSplitRightPhase[2] = 1;
         c.osc.oscWidth[0] = 0.6f;
         for (int l = 0; l < 8; ++l) {
           c.osc.lanePanGainL[l][0] = c.osc.lanePanGainTargetL[l][0] = 0.7f;
           c.osc.lanePanGainR[l][2] = c.osc.lanePanGainTargetR[l][2] = 0.8f;
         }
       },
       CoreOscState::kShortcutFastLoop,
       [onsetsAtRest](PolyVoiceCore& c) {
         onsetsAtRest(c);
         for (int l = 0; l < 8; ++l) c.osc.laneMonoFold[l][0] = c.osc.laneMonoFold[l][2] = 0.4f;
       }},
  };
  // The lanes sounding, and the lanes freed inside blocks 4 and 8 (-1: none);
  // where one lane is left, its runs read that lane alone.
  struct Run {
    unsigned lanes;
    int patch, first, second;
  };
  const Run runs[] = {
      {0xFFu, 0, 2, 6}, {0xFFu, 1, 1, 4}, {0xFFu, 2, 7, 0}, {0xFFu, 3, 5, 3},
      {0x44u, 0, 2, -1}, {0x12u, 1, 1, -1}, {0x09u, 2, 0, -1}, {0x24u, 3, 2, -1},
  };
  for (const Run& r : runs) {
    Patch p = patches[static_cast<std::size_t>(r.patch)];
    // The held plan finds the weights at rest: the cheap read-ahead opens.
    auto rested = std::make_shared<bool>(false);
    p.beforeBlock = [r, rested](PolyVoiceCore& c, int blk) {
      if (blk == 2) *rested = c.osc.heldPlan.onsetsAtRest;
      const int l = blk == 3 ? r.first : blk == 7 ? r.second : -1;
      if (l < 0) return;
      // Quiet from here: the lane is freed inside the next block.
      c.noteOffLane(l, -1.0f);
      c.mod.env[0].resetLane(l);
    };
    std::uint64_t base[CoreOscState::kPathCount], all[CoreOscState::kPathCount];
    const auto reference = render(p, 0, base, r.lanes);
    *rested = false;
    const auto got = render(p, CoreOscState::kShortcutAll, all, r.lanes);
    EXPECT_EQ(firstDifference(reference, got), reference.size()) << p.name << " lanes " << r.lanes;
    EXPECT_GT(all[CoreOscState::kPathPlanned], kBlocks * kBlock / 3u) << p.name << " lanes " << r.lanes;
    EXPECT_TRUE(*rested) << p.name << " lanes " << r.lanes;
  }
}

TEST(OscPaths, ACoreWithEveryOscillatorOffIsSilentAndWakesLikeThePerLanePath) {
  // Every oscillator off from the note start: the held plan's silent tick
  // renders exact silence; one oscillator switched on mid-note takes up its
  // phase where the per-lane path has it, sample for sample.
  auto run = [](std::uint8_t mask, std::uint64_t* counts, bool& silentWhileOff) {
    CorePtr core = makeCore();
    CoreOscState& st = core->osc;
    st.shortcutMask = mask;
    for (int o = 0; o < 3; ++o) {
      bindTable(*core, o);
      core->oscGain[o] = core->oscGainTarget[o] = 0.0f;
    }
    holdEightNotes(*core, 4);
    BlockBuffers io;
    auto& bufs = io.bufs;
    auto& ptrs = io.ptrs;
    std::vector<float> out;
    silentWhileOff = true;
    constexpr int kOffBlocks = 100;
    for (int blk = 0; blk < kOffBlocks + kBlocks; ++blk) {
      if (blk == kOffBlocks) core->setOscGain(1, 0.6f);
      core->renderPerLaneStereoPerOsc(ptrs, kBlock);
      for (auto& v : bufs) {
        if (blk < kOffBlocks)
          for (float x : v) silentWhileOff = silentWhileOff && x == 0.0f;
        out.insert(out.end(), v.begin(), v.end());
      }
    }
    for (int i = 0; i < CoreOscState::kPathCount; ++i) counts[i] = st.pathCount[i];
    return out;
  };
  std::uint64_t base[CoreOscState::kPathCount], all[CoreOscState::kPathCount];
  bool baseSilent = false, allSilent = false;
  const auto reference = run(0, base, baseSilent);
  const auto got = run(CoreOscState::kShortcutAll, all, allSilent);
  EXPECT_TRUE(baseSilent);
  EXPECT_TRUE(allSilent);
  EXPECT_GT(all[CoreOscState::kPathPlanned], 90u * kBlock) << "the silent samples run on the held plan";
  float peak = 0.0f;
  for (float v : reference) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 1e-3f) << "the woken oscillator sounds";
  EXPECT_EQ(firstDifference(reference, got), reference.size());
}

TEST(OscPaths, APlanEndingInsideABlockHandsItsStateBackLikeThePerLanePath) {
  // The held plan keeps phases, drift phases, last outputs and frozen counts aside: a lane
  // that ends inside a block, a silent oscillator switched on later and a new
  // note on the freed lane must all find them where the per-lane path has them.
  struct Run {
    std::vector<float> out;
    std::vector<float> lastOut;
    std::uint64_t counts[CoreOscState::kPathCount];
  };
  auto run = [](std::uint8_t mask) {
    Run r;
    CorePtr core = restingCore(mask, {0.8f, 0.0f, 0.5f});
    CoreOscState& st = core->osc;
    // Drifting sub-voices on some lanes: their drift phases are kept aside too.
    for (int l = 0; l < 8; ++l) st.driftCents[l][0] = st.driftCents[l][2] = l % 2 ? 7.0f : 0.0f;
    holdEightNotes(*core, 2);
    BlockBuffers io;
    auto& bufs = io.bufs;
    auto& ptrs = io.ptrs;
    for (int blk = 0; blk < 14; ++blk) {
      if (blk == 3) {
        // Quiet from here: the lane is freed 32 samples on, inside block 4.
        core->noteOffLane(3, -1.0f);
        core->mod.env[0].resetLane(3);
      }
      if (blk == 7) core->setOscGain(1, 0.6f);
      if (blk == 10) core->noteOnLane(3, 71, 0.9f);
      core->renderPerLaneStereoPerOsc(ptrs, kBlock);
      for (auto& v : bufs) r.out.insert(r.out.end(), v.begin(), v.end());
    }
    r.lastOut.assign(&st.laneOscOutL[0][0], &st.laneOscOutL[0][0] + 24);
    r.lastOut.insert(r.lastOut.end(), &st.laneOscOutR[0][0], &st.laneOscOutR[0][0] + 24);
    for (int i = 0; i < CoreOscState::kPathCount; ++i) r.counts[i] = st.pathCount[i];
    return r;
  };
  const Run reference = run(0);
  const Run got = run(CoreOscState::kShortcutAll);
  EXPECT_EQ(reference.counts[CoreOscState::kPathPlanned], 0u);
  EXPECT_GT(got.counts[CoreOscState::kPathPlanned], 5u * kBlock);
  ASSERT_EQ(got.out.size(), reference.out.size());
  EXPECT_EQ(firstDifference(reference.out, got.out), reference.out.size());
  EXPECT_EQ(firstDifference(reference.lastOut, got.lastOut), reference.lastOut.size());
}

TEST(OscPaths, TablePositionsGlidingUnderTheHeldPlanMatchThePerLanePath) {
  // Frame positions moved a little every block, as a slow modulator moves
  // them, glide on the held plan; a large jump leaves it for the table-change
  // fade, a position left alone settles, and a silent oscillator's position
  // stays put. Samples and the frame positions handed back match the per-lane
  // path's.
  struct Run {
    std::vector<float> out;
    std::vector<float> framePos;
    std::uint64_t counts[CoreOscState::kPathCount];
  };
  constexpr int kGlideBlocks = 40;
  auto run = [](std::uint8_t mask) {
    Run r;
    CorePtr core = restingCore(mask, {0.8f, 0.5f, 0.0f});
    CoreOscState& st = core->osc;
    for (int l = 0; l < 8; ++l) {
      st.driftCents[l][0] = l % 2 ? 6.0f : 0.0f;
      st.uniFrameSpread[l][1] = 0.2f;
    }
    holdEightNotes(*core, 3);
    BlockBuffers io;
    for (int blk = 0; blk < kGlideBlocks; ++blk) {
      for (int l = 0; l < 8; ++l) {
        const float x = 0.7f * static_cast<float>(blk) + static_cast<float>(l);
        core->setOscFramePos(l, 0, 0.3f + 0.04f * std::sin(x));
        // Oscillator 2 stops moving half-way and settles.
        if (blk < kGlideBlocks / 2) core->setOscFramePos(l, 1, 0.6f + 0.03f * std::cos(x));
      }
      if (blk == 25) core->setOscFramePos(4, 0, 0.95f);
      core->renderPerLaneStereoPerOsc(io.ptrs, kBlock);
      for (auto& v : io.bufs) r.out.insert(r.out.end(), v.begin(), v.end());
    }
    r.framePos.assign(&st.subFramePos[0][0][0], &st.subFramePos[0][0][0] + 8 * 3 * CoreOscState::kSubVoices);
    for (int i = 0; i < CoreOscState::kPathCount; ++i) r.counts[i] = st.pathCount[i];
    return r;
  };
  const Run reference = run(0);
  const Run got = run(CoreOscState::kShortcutAll);
  EXPECT_EQ(reference.counts[CoreOscState::kPathPlanned], 0u);
  EXPECT_GT(got.counts[CoreOscState::kPathPlanned], kGlideBlocks * kBlock / 2u) << "most samples glide on the held plan";
  ASSERT_EQ(got.out.size(), reference.out.size());
  EXPECT_EQ(firstDifference(reference.out, got.out), reference.out.size());
  EXPECT_EQ(firstDifference(reference.framePos, got.framePos), reference.framePos.size());
}

TEST(OscPaths, ATablePositionGlidesOntoItsTargetAndABrokenOneTakesItAtOnce) {
  // Every cell of the 8 x 3 position table: a far position steps by the
  // glide's share and settles exactly on its target; one at its target or
  // within the snap distance is there at once; below zero, not a number,
  // infinite or subnormal takes the target in the first step.
  CorePtr core = makeCore();
  CoreOscState& st = core->osc;
  constexpr float kCoef = 0.01f;
  const float starts[] = {0.9f, -1.0f, NAN, INFINITY, 1e-40f, -0.0f};
  float* now = &st.wtPosSmoothed[0][0];
  float* target = &st.wtPos[0][0];
  for (int i = 0; i < 24; ++i) {
    target[i] = 0.02f * static_cast<float>(i + 1);
    now[i] = i < 6 ? starts[i] : (i % 3 == 0 ? target[i] : (i % 3 == 1 ? target[i] + 4e-6f : 0.9f - target[i]));
  }
  std::vector<float> before(now, now + 24);
  const std::uint8_t none[8] = {};
  st.wtPosSettled = false;
  st.tickUnison(none, kCoef);
  EXPECT_FALSE(st.wtPosSettled);
  for (int i = 0; i < 24; ++i) {
    const float was = before[static_cast<std::size_t>(i)];
    const bool broken = i >= 1 && i <= 4;
    const bool far = i == 0 || i == 5 || (i >= 6 && i % 3 == 2);
    if (broken || (i >= 6 && i % 3 != 2)) {
      EXPECT_EQ(now[i], target[i]) << "cell " << i;
    }
    if (far) {
      EXPECT_EQ(now[i], was + (target[i] - was) * kCoef) << "cell " << i;
    }
  }
  int steps = 1;
  while (!st.wtPosSettled && steps < 10000) {
    st.tickUnison(none, kCoef);
    ++steps;
  }
  EXPECT_TRUE(st.wtPosSettled);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(now[i], target[i]) << "cell " << i;
}

TEST(OscPaths, FadingRampingAndCrossfadingSubVoicesTakeTheVectorRenderBitForBit) {
  // Under held notes the unison counts change (sub-voices fade out and in)
  // and the table changes (the old one crossfades out); the notes start
  // with their onset ramps, and the frame positions jump.
  auto changes = [](PolyVoiceCore& c, int blk) {
    if (blk == 2)
      for (int l = 0; l < 8; ++l) c.setOscUnison(l, 0, l < 4 ? 5 : 16, 25.0f, 0);
    if (blk == 3) {
      // The old table is snapshot between two of its frames, at the first lane's position.
      c.setOscFramePos(0, 0, 0.4f);
      c.osc.oscXfadeArmed[0] = true;
      bindTable(c, 0, otherTable());
    }
    if (blk == 4)
      for (int l = 0; l < 8; ++l) c.setOscUnison(l, 0, l < 4 ? 9 : 3, 25.0f, 0);
    // The table range narrows to its start: the positions above it jump,
    // those clamped at the last frame among them.
    if (blk == 8) c.setOscWtRange(0, 0.0f, 0.2f);
  };
  auto soloOsc1 = [](PolyVoiceCore& c) {
    c.setOscGain(1, 0.0f);
    c.setOscGain(2, 0.0f);
  };
  const std::vector<Patch> patches = {
      {"plain", 12, soloOsc1, CoreOscState::kShortcutVector, {}, changes},
      {"from a one-frame table", 12,
       [&](PolyVoiceCore& c) {
         soloOsc1(c);
         bindTable(c, 0, oneFrameTable());
       },
       CoreOscState::kShortcutVector, {}, changes},
      {"stereo phases, linear reads", 12,
       [&](PolyVoiceCore& c) {
         soloOsc1(c);
         c.osc.oscSplitRightPhase[0] = 1;
         c.osc.interpMode = 0;
       },
       CoreOscState::kShortcutVector, {}, changes},
      {"warp with a cycle seam", 12,
       [&](PolyVoiceCore& c) {
         soloOsc1(c);
         c.setOscWarp(0, 0, vxnode::WaveWarp::kSync, 0.4f);
         c.setOscWarp(0, 1, vxnode::WaveWarp::kFormant, 0.6f);
       },
       CoreOscState::kShortcutVector, {}, changes},
      {"FM from oscillator 3", 12,
       [&](PolyVoiceCore& c) {
         c.setOscGain(1, 0.0f);
         c.setOscGain(2, 0.3f);
         c.setFmAmount(2, 0, 0.4f);
       },
       CoreOscState::kShortcutVector, {}, changes},
  };
  for (const Patch& p : patches) {
    std::uint64_t base[CoreOscState::kPathCount], counts[CoreOscState::kPathCount];
    const auto reference = render(p, 0, base);
    const auto got = render(p, CoreOscState::kShortcutVector, counts);
    ASSERT_EQ(got.size(), reference.size());
    EXPECT_EQ(firstDifference(reference, got), reference.size()) << p.name;
    // The first oscillator renders 8 lanes x 768 samples, every one of them here.
    EXPECT_EQ(counts[CoreOscState::kPathScalar], 0u) << p.name;
    EXPECT_GE(counts[CoreOscState::kPathVector], 8u * kBlocks * kBlock) << p.name;
  }
}

TEST(OscPaths, ANoteStartsOnItsOnsetRampOnEveryPath) {
  // The sub-voices of a new note rise over the onset ramp, not at once.
  for (std::uint8_t mask : {std::uint8_t{0}, std::uint8_t{CoreOscState::kShortcutAll}}) {
    CorePtr core = restingCore(mask, {1.0f, 0.0f, 0.0f});
    for (int l = 0; l < 8; ++l) core->osc.uniVoices[l][0] = 4;
    for (int l = 0; l < 8; ++l) core->noteOnLane(l, 48 + l, 0.8f);
    BlockBuffers out;
    core->renderPerLaneStereoPerOsc(out.ptrs, 16);
    const float step = core->osc.onsetRampStep;
    float expected = 0.0f;
    for (int i = 0; i < 16; ++i) expected = std::min(expected + step, 1.0f);
    ASSERT_LT(expected, 1.0f);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(core->osc.subOnsetRamp[0][0][s], expected) << "mask " << int(mask) << " sub " << s;
    core->renderPerLaneStereoPerOsc(out.ptrs, 64);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(core->osc.subOnsetRamp[7][0][s], 1.0f) << "mask " << int(mask) << " sub " << s;
  }
}

TEST(OscPaths, AUnisonGlideTakesTheLaneRenderBitForBit) {
  // Every lane goes from four voices to three: the fourth fades out within
  // a block, then the glide of increments and gains runs on.
  const Patch p{"glide", 4,
                [](PolyVoiceCore& c) {
                  c.setOscGain(1, 0.0f);
                  c.setOscGain(2, 0.0f);
                  c.osc.uniFadeStep = 1.0f / 48.0f;
                },
                CoreOscState::kShortcutLaneRender, {},
                [](PolyVoiceCore& c, int blk) {
                  if (blk == 1)
                    for (int l = 0; l < 8; ++l) c.setOscUnison(l, 0, 3, 25.0f, 0);
                }};
  std::uint64_t base[CoreOscState::kPathCount];
  const auto reference = render(p, 0, base);
  for (std::uint8_t mask : {std::uint8_t{CoreOscState::kShortcutLaneRender}, std::uint8_t{CoreOscState::kShortcutAll}}) {
    std::uint64_t counts[CoreOscState::kPathCount];
    const auto got = render(p, mask, counts);
    EXPECT_EQ(firstDifference(reference, got), reference.size()) << "mask " << int(mask);
    if (mask == CoreOscState::kShortcutLaneRender) {
      // Blocks 3 to 11 glide; the frame jump of lane 3 in block 6 keeps the lane render off for 336 samples.
      EXPECT_GE(counts[CoreOscState::kPathLane], 9u * kBlock - 336u);
    }
  }
}

TEST(OscPaths, FastLoopRunsAndMovesTheUnisonMatrixLikeTheGeneralLoop) {
  const Patch p{"fast", 16, [](PolyVoiceCore& c) { (void)c; }, CoreOscState::kShortcutFastLoop};
  std::uint64_t base[CoreOscState::kPathCount], fast[CoreOscState::kPathCount];
  const auto reference = render(p, 0, base);
  const auto got = render(p, CoreOscState::kShortcutFastLoop, fast);
  EXPECT_GT(fast[CoreOscState::kPathFast], 100u);
  EXPECT_EQ(firstDifference(reference, got), reference.size());
  // The unison matrix weight moves alike on the fast and the general loop:
  // it holds at 1 with two or more copies (four on the fast loop, which
  // takes three or more; two on the general loop) and, once one is left,
  // glides out by 1 / (0.005 x rate) per sample.
  float expected = 1.0f;
  const float c = static_cast<float>(1.0 / (0.005 * kRate));
  for (int i = 0; i < 64; ++i) expected = expected + (0.0f - expected) * c;
  for (const std::uint32_t mask : {static_cast<std::uint32_t>(CoreOscState::kShortcutFastLoop), 0u}) {
    SCOPED_TRACE(mask ? "fast loop" : "general loop");
    CorePtr core = makeCore();
    bindTable(*core, 0);
    core->osc.shortcutMask = mask;
    for (int l = 0; l < 8; ++l) core->osc.uniVoices[l][0] = mask ? 4 : 2;
    for (int l = 0; l < 8; ++l) core->noteOnLane(l, 60, 1.0f);
    ASSERT_EQ(core->osc.uniOnsetLevel[0][0], 1.0f);
    std::vector<float> bufs[8];
    float* ptrs[8];
    for (auto& b : bufs) b.assign(64 * 8, 0.0f);
    for (int b = 0; b < 8; ++b) ptrs[b] = bufs[b].data();
    testsupport::AllocationScope scope;
    core->renderPerLaneStereoPerOsc(ptrs, 64);
    core->setOscFramePos(1, 0, 0.7f);
    core->osc.oscXfadeArmed[0] = true;
    bindTable(*core, 0); // a table change while sounding snapshots into prepared buffers
    core->renderPerLaneStereoPerOsc(ptrs, 64);
    EXPECT_EQ(scope.count(), 0u) << "the render allocates";
    EXPECT_EQ(core->osc.uniOnsetLevel[0][0], 1.0f) << "the copies keep the matrix";
    for (int l = 0; l < 8; ++l) core->osc.uniVoices[l][0] = 1;
    core->renderPerLaneStereoPerOsc(ptrs, 64);
    for (int l = 0; l < 8; ++l) EXPECT_NEAR(core->osc.uniOnsetLevel[l][0], expected, 1e-6f) << "lane " << l;
    for (int b = 0; b < 64; ++b) core->renderPerLaneStereoPerOsc(ptrs, 64);
    EXPECT_EQ(core->osc.uniOnsetLevel[0][0], 0.0f) << "gone within 4096 samples";
    if (mask) {
      EXPECT_GT(core->osc.pathCount[CoreOscState::kPathFast], 0u);
    }
  }
}

} // namespace

namespace {

TEST(OscGrainSettings, ClampedValuesReachEveryLaneEngineAndTheTableIsTheirSource) {
  CorePtr core = makeCore();
  bindTable(*core, 1);
  core->setOscGrain(1, 0.1f, 1.0f, 0.3f, 5.0f, 2.0f, -1.0f, 30.0f, -3, 0.5f, 2.0f, 0.25f);
  for (int l = 0; l < 8; ++l) {
    const vxnode::GrainVoice& g = core->grains[8 + l];
    EXPECT_EQ(g.density, 0.5f);
    EXPECT_EQ(g.sizeMs, 2.0f);
    EXPECT_EQ(g.scan, 2.0f);
    EXPECT_EQ(g.jitter, 1.0f);
    EXPECT_EQ(g.spray, 0.0f);
    EXPECT_EQ(g.pitch, 24.0f);
    EXPECT_EQ(g.shape, 0);
    EXPECT_EQ(g.reverseChance, 1.0f);
    EXPECT_EQ(g.overlapNorm, 1.0f);
    EXPECT_EQ(g.source, &core->osc.oscGrainSource[1]);
  }
  core->setOscGrain(1, 1000.0f, 100.0f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 9, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(core->grains[8].density, 200.0f);
  EXPECT_EQ(core->grains[8].shape, 4);
  EXPECT_FLOAT_EQ(core->grains[8].overlapNorm, 1.0f / std::sqrt(20.0f));
  // A grain-mode oscillator sounds through its engines.
  core->setOscSourceMode(1, 2);
  core->setOscGain(1, 1.0f);
  core->setOscGain(0, 0.0f);
  core->noteOnLane(0, 60, 1.0f);
  std::vector<float> bufs[8];
  float* ptrs[8];
  for (auto& b : bufs) b.assign(512 * 8, 0.0f);
  for (int b = 0; b < 8; ++b) ptrs[b] = bufs[b].data();
  core->renderPerLaneStereoPerOsc(ptrs, 512);
  float peak = 0.0f;
  for (int w = 0; w < 512; ++w) peak = std::max(peak, std::fabs(bufs[2][static_cast<size_t>(w) * 8]));
  EXPECT_GT(peak, 1e-4f);
}

} // namespace

// The engine's global modulation stage: routes reach destinations, offsets
// move LFO rates, delays and envelope times in the knob's curve, and a full
// route list renders without allocating.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "support/AllocCounter.h"
#include "engine/runtime/DspCoreRuntime.h"
#include "engine/core/FpuMode.h"
#include "engine/fx/FxChain.h"

using vxnode::DspCoreRuntime;

namespace {
struct Engine {
  std::unique_ptr<DspCoreRuntime> dsp = std::make_unique<DspCoreRuntime>();
  std::vector<float> l = std::vector<float>(64), r = std::vector<float>(64);
  Engine() { dsp->prepare(48000.0, 64); }
  vxnode::GlobalModParams& g() { return dsp->params().gmod; }
  void render() {
    vxnode::AudioThreadScope audio;
    dsp->renderReplace(l.data(), r.data(), 64);
  }
};
} // namespace

TEST(GlobalModStage, RoutesReachTheirDestinationsAndLeaveNoOffsetBehind) {
  Engine e;
  e.g().macro[0] = 1.0f;
  const int idx = e.dsp->extraRoutes().add(12, 10, 0.5f); // macro 1 to pan
  e.render();
  EXPECT_FLOAT_EQ(e.g().modOffset[10], 0.5f);
  EXPECT_EQ(e.g().modDstActive[10], 1);
  EXPECT_FLOAT_EQ(e.dsp->globalModState().pan[0], 0.5f);
  EXPECT_FLOAT_EQ(e.g().sourceSnapshot[12], 1.0f);
  e.dsp->extraRoutes().remove(idx);
  e.render();
  EXPECT_EQ(e.g().modOffset[10], 0.0f);
  EXPECT_EQ(e.g().modDstActive[10], 0);
}

// What the routes ask of the master image reaches the engine's output: a
// held note panned hard right by a route loses its left side, and a second
// route narrowing the image to width 0 gives both sides the mid again.
TEST(GlobalModStage, PanAndWidthRoutesMoveTheEngineOutput) {
  constexpr int kMacro1 = 12, kPan = 10, kStereoWidth = 16;
  struct Case {
    const char* what;
    bool pan, narrow;
  };
  const Case cases[] = {{"no route", false, false}, {"pan hard right", true, false}, {"pan right, width 0", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.g().macro[0] = 1.0f;
    if (c.pan) e.dsp->extraRoutes().add(kMacro1, kPan, 1.0f);
    if (c.narrow) e.dsp->extraRoutes().add(kMacro1, kStereoWidth, -0.5f);
    e.dsp->noteOn(60, 0.8f, 1);
    double sumL = 0.0, sumR = 0.0, sumSide = 0.0;
    for (int b = 0; b < 100; ++b) {
      e.render();
      if (b < 50) continue;
      for (int i = 0; i < 64; ++i) {
        const auto k = static_cast<std::size_t>(i);
        sumL += e.l[k] * e.l[k];
        sumR += e.r[k] * e.r[k];
        sumSide += (e.l[k] - e.r[k]) * (e.l[k] - e.r[k]);
      }
    }
    ASSERT_GT(sumL + sumR, 1e-3) << "the note sounds";
    if (c.pan && !c.narrow)
      EXPECT_LT(sumL, 1e-6 * sumR);
    else
      EXPECT_LT(sumSide, 1e-6 * (sumL + sumR));
  }
}

// With "Mod Smooth" on every destination glides alike, the first (pitch)
// and the last ones of the list too, while an envelope trigger takes its
// unsmoothed sum; of several routes the one removed leaves nothing behind and
// the others stay.
TEST(GlobalModStage, SmoothedDestinationsGlideAlikeAndTriggersTakeTheirSumAtOnce) {
  constexpr int kPan = 10, kPitch = 1, kTrigger = 227;
  const int dests[] = {kPan, kPitch, 780, 787, 788};
  Engine e;
  e.g().modSmoothMs = 10.0f;
  e.g().macro[0] = 1.0f;
  int removed = -1;
  for (int d : dests) {
    const int idx = e.dsp->extraRoutes().add(12, static_cast<std::uint16_t>(d), 0.5f);
    if (d == 787) removed = idx;
  }
  e.dsp->extraRoutes().add(12, kTrigger, 0.5f);
  e.render();
  for (int d : dests) EXPECT_FLOAT_EQ(e.g().modOffset[d], 0.5f) << d;
  EXPECT_FLOAT_EQ(e.g().modOffset[kTrigger], 0.5f);
  e.g().macro[0] = 0.0f;
  e.render();
  const float glide = e.g().modOffset[kPan];
  EXPECT_GT(glide, 0.0f);
  EXPECT_LT(glide, 0.5f);
  for (int d : dests) EXPECT_EQ(e.g().modOffset[d], glide) << d;
  // The trigger follows the (smoothed) source at once; the destinations lag behind it.
  EXPECT_LT(e.g().modOffset[kTrigger], glide);
  e.dsp->extraRoutes().remove(removed);
  e.render();
  for (int d : dests) {
    EXPECT_EQ(e.g().modDstActive[d], d == 787 ? 0 : 1) << d;
    if (d == 787) {
      EXPECT_EQ(e.g().modOffset[d], 0.0f);
    } else {
      EXPECT_LT(e.g().modOffset[d], glide) << d;
    }
  }
}

// The sums the voices' settings take leave out every route a voice slot
// applies, through smoothing and as routes leave; the whole sums keep them.
TEST(GlobalModStage, TheVoicesSumsLeaveOutTheRoutesTheVoicesApply) {
  constexpr int kMacro1 = 12, kPan = 10, kOsc1Level = 7;
  Engine e;
  e.g().modSmoothMs = 10.0f;
  e.g().macro[0] = 1.0f;
  const int level = e.dsp->extraRoutes().add(kMacro1, kOsc1Level, 0.5f);
  e.dsp->extraRoutes().add(kMacro1, kPan, 0.5f);
  e.dsp->extraRoutes().add(kMacro1, kOsc1Level, 0.25f);
  e.render();
  EXPECT_FLOAT_EQ(e.g().modOffset[kOsc1Level], 0.75f);
  EXPECT_FLOAT_EQ(e.g().modOffsetShared[kOsc1Level], 0.0f);
  EXPECT_FLOAT_EQ(e.g().modOffsetShared[kPan], 0.5f);
  e.g().macro[0] = 0.0f;
  e.render();
  EXPECT_LT(e.g().modOffset[kPan], 0.5f);
  EXPECT_EQ(e.g().modOffsetShared[kPan], e.g().modOffset[kPan]) << "glides alike";
  EXPECT_FLOAT_EQ(e.g().modOffsetShared[kOsc1Level], 0.0f);
  e.dsp->extraRoutes().remove(level);
  e.g().macro[0] = 1.0f;
  for (int b = 0; b < 200; ++b) e.render();
  EXPECT_NEAR(e.g().modOffset[kOsc1Level], 0.25f, 1e-4f);
  EXPECT_EQ(e.g().modOffsetShared[kOsc1Level], 0.0f);
  e.dsp->extraRoutes().clear();
  e.render();
  EXPECT_EQ(e.g().modOffsetShared[kPan], 0.0f) << "a route gone leaves nothing behind";
}

// A random generator or macro set bipolar is marked so for the voices, as
// for the global matrix, so a route's bipolar switch does not recentre it
// a second time.
TEST(GlobalModStage, TheVoicesTakeTheBipolarMarksOfTheSharedSources) {
  constexpr int kMacro1 = 12, kRand1 = 33;
  Engine e;
  e.g().macroBipolar[1] = 1;
  e.g().rand[2].polarity = 0;
  e.g().rand[3].polarity = 1;
  e.dsp->extraRoutes().add(kMacro1, 7, 0.5f);
  e.render();
  e.render();
  const auto& bipolar = e.dsp->core(0)->mod.srcBipolar;
  auto voiceMark = [&](int source) { return bipolar[static_cast<std::size_t>(vxnode::voiceSourceFor(source, 0, 0, 0))]; };
  EXPECT_EQ(voiceMark(kMacro1), 0);
  EXPECT_EQ(voiceMark(kMacro1 + 1), 1);
  EXPECT_EQ(voiceMark(kRand1 + 2), 1);
  EXPECT_EQ(voiceMark(kRand1 + 3), 0);
  EXPECT_EQ(voiceMark(vxnode::modsrc::kPitchBend), 1) << "bipolar by nature";
  e.g().macroBipolar[1] = 0;
  e.render();
  e.render();
  EXPECT_EQ(voiceMark(kMacro1 + 1), 0);
}

// The hand-over writes a core only the shared values that moved since it
// last took them: every core still holds every value a block starts with,
// block by block, while one source moves and another stands, and a core
// whose values were written from elsewhere takes them all back though none
// moved.
TEST(GlobalModStage, EveryCoreHoldsTheSharedSourcesAsTheyMove) {
  using vxnode::modsrc::kExpression;
  using vxnode::modsrc::kModWheel;
  Engine e;
  ASSERT_GT(e.dsp->builtCoreCount(), 1);
  // The cores take the values the last block left, at the start of the next.
  auto renderAndExpectHeld = [&](const char* when) {
    const auto taken = e.g().sourceSnapshot;
    e.render();
    for (int c = 0; c < e.dsp->builtCoreCount(); ++c)
      for (const int src : {kModWheel, kExpression, vxnode::modsrc::kArp2Mod4}) {
        const auto v = static_cast<std::size_t>(vxnode::voiceSourceFor(src, 0, 0, 0));
        for (float x : e.dsp->core(c)->mod.srcValue[v])
          EXPECT_EQ(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(taken[static_cast<std::size_t>(src)]))
              << when << ": core " << c << ", source " << src;
      }
  };
  const float wheel[] = {0.25f, 0.25f, 0.75f, 0.0f, 0.0f, 1.0f, 1.0f};
  for (int b = 0; b < 7; ++b) {
    e.dsp->setModWheel(wheel[b]);
    if (b == 3) e.dsp->setExpression(0.5f);
    // An arpeggiator lane: a source past the first 64.
    if (b == 4) e.dsp->params().arpModOut[7] = 0.375f;
    renderAndExpectHeld("a block");
  }
  ASSERT_GT(e.g().sourceSnapshot[static_cast<std::size_t>(kModWheel)], 0.25f) << "the wheel moved the sources";
  std::vector<float> other(vxnode::kNumModSources, 0.125f);
  e.dsp->core(1)->setSharedSources(other.data());
  renderAndExpectHeld("after another writer");
}

// An LFO routed to a wavetable position sweeps only the window its "WT
// Start" and "WT End" give, in the global sums the editor's wave display
// reads as in the voices: a bipolar LFO at full depth spans -1..1 over the
// whole table and -0.5..0.5 over the middle half.
TEST(GlobalModStage, AnLfoToAWavetablePositionSweepsItsWindow) {
  constexpr int kLfo1 = 1, kOsc1WtPos = 5;
  struct Case {
    float start, end, lo, hi;
  };
  for (const Case& c : {Case{0.0f, 1.0f, -1.0f, 1.0f}, Case{0.25f, 0.75f, -0.5f, 0.5f}, Case{0.5f, 1.0f, 0.0f, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << "window " << c.start << ".." << c.end);
    Engine e;
    e.g().lfo[0].rateHz = 10.0f;
    // Every LFO gets the window: one that ends at the table's end still counts.
    for (auto& lfo : e.g().lfo) {
      lfo.wtStart = c.start;
      lfo.wtEnd = c.end;
    }
    e.dsp->extraRoutes().add(kLfo1, kOsc1WtPos, 1.0f);
    e.dsp->noteOn(60, 0.8f, 1);  // the global LFOs run while a voice sounds
    float lo = 1e9f, hi = -1e9f;
    for (int b = 0; b < 150; ++b) {
      e.render();
      lo = std::min(lo, e.g().modOffset[kOsc1WtPos]);
      hi = std::max(hi, e.g().modOffset[kOsc1WtPos]);
    }
    EXPECT_NEAR(lo, c.lo, 0.05f);
    EXPECT_NEAR(hi, c.hi, 0.05f);
  }
}

// The global LFOs run while anything sounds, not only the voices: an LFO
// panning the output keeps sweeping a delay's echoes after the last voice
// has ended, and keeps moving while the live input plays or a sampler lane
// is held; with nothing sounding at all it stands still.
TEST(GlobalModStage, LfosRunThroughEffectTailsAndLiveInput) {
  constexpr int kLfo1 = 1, kPan = 10;
  constexpr int kWindow = 16; // sub-blocks of about 21 ms
  enum class Then { Nothing, DelayTail, LiveInput, SamplerLane };
  struct Case {
    const char* what;
    Then then;
    int zoneFrames; // a sampler zone of silence, 0 for none
    bool moves;
  };
  const Case cases[] = {{"nothing sounds", Then::Nothing, 0, false},
                        {"a delay tail", Then::DelayTail, 0, true},
                        {"the live input", Then::LiveInput, 0, true},
                        {"a sampler lane held by the pedal", Then::SamplerLane, 240000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.dsp->skipFadeIn();
    e.g().lfo[0].rateHz = 2.0f;
    e.dsp->extraRoutes().add(kLfo1, kPan, 1.0f);
    if (c.then == Then::DelayTail) {
      vxnode::FxParams& fx = e.dsp->fxParams();
      fx.delOn = true;
      fx.delMix = 0.5f;
      fx.delTimeMs = fx.delTimeRightMs = 100.0f;
      fx.delFeedback = 0.8f;
      e.dsp->params().fxSrcEnable[0][vxnode::FxChain::kSlotDelay] = 1;
    }
    if (c.zoneFrames > 0) {
      e.dsp->samplerLayer().addZone(std::vector<float>(static_cast<std::size_t>(c.zoneFrames), 0.0f), {}, {});
      e.dsp->params().samplerOn = 1;
    }
    if (c.then == Then::SamplerLane) e.dsp->setSustainPedal(true, DspCoreRuntime::kTargetSampler);
    e.dsp->noteOn(60, 0.8f, 1);
    for (int b = 0; b < 40; ++b) e.render();
    e.dsp->noteOff(60, 1, -1.0f);
    int blocks = 0;
    const bool laneHeld = c.then == Then::SamplerLane;
    while ((e.dsp->anyVoiceSounding() || (!laneHeld && e.dsp->samplerLayer().anyLaneAlive())) && blocks++ < 4000)
      e.render();
    ASSERT_FALSE(e.dsp->anyVoiceSounding()) << "the voice ended";
    ASSERT_EQ(e.dsp->samplerLayer().anyLaneAlive(), laneHeld);
    if (c.then == Then::LiveInput) e.dsp->setLiveInputActive(true);
    // The voice's own last samples keep the engine awake for a quarter second.
    if (c.then == Then::Nothing || laneHeld)
      for (int b = 0; b < 250; ++b) e.render();
    // Half a second: one full LFO cycle.
    float lo = 1e9f, hi = -1e9f, balLo = 1e9f, balHi = -1e9f;
    double sumL = 0.0, sumR = 0.0;
    for (int b = 0; b < 375; ++b) {
      e.render();
      lo = std::min(lo, e.g().modOffset[kPan]);
      hi = std::max(hi, e.g().modOffset[kPan]);
      for (int i = 0; i < 64; ++i) {
        sumL += e.l[static_cast<std::size_t>(i)] * e.l[static_cast<std::size_t>(i)];
        sumR += e.r[static_cast<std::size_t>(i)] * e.r[static_cast<std::size_t>(i)];
      }
      if ((b + 1) % kWindow != 0) continue;
      if (sumL + sumR > 1e-9) {
        const double balance = (sumR - sumL) / (sumR + sumL);
        balLo = std::min(balLo, static_cast<float>(balance));
        balHi = std::max(balHi, static_cast<float>(balance));
      }
      sumL = sumR = 0.0;
    }
    if (c.moves)
      EXPECT_GT(hi - lo, 1.5f) << "the LFO swept the pan";
    else
      EXPECT_EQ(hi, lo) << "the LFO stood still";
    if (c.then == Then::DelayTail) {
      ASSERT_LT(balLo, balHi) << "the echoes sound";
      EXPECT_GT(balHi - balLo, 0.8f) << "the echoes move from side to side";
    }
  }
}

TEST(GlobalModStage, OffsetsMoveLfoRatesDelaysAndEnvelopeTimes) {
  struct Case {
    int dest;
    float depth;
  };
  Engine e;
  e.g().macro[0] = 1.0f;
  e.g().lfo[0].rateHz = 1.0f;
  e.g().lfo[1].rateHz = 1.0f;
  e.g().lfo[1].sync = 9; // tempo-synced: no rate modulation
  e.g().lfo[0].delayMs = 2000.0f;
  e.g().lfo[1].delayMs = 2000.0f;
  auto& row = e.g().envTimeRow[4]; // Env 2 attack
  row.value = 100.0f;
  row.min = 0.0f;
  row.range = 10000.0f;
  row.curve = 2.0f;
  for (const Case& c : {Case{83, 0.1f}, Case{84, 0.1f}, Case{380, 0.5f}, Case{381, -0.6f}, Case{91, 0.1f}})
    e.dsp->extraRoutes().add(12, static_cast<std::uint16_t>(c.dest), c.depth);
  e.render();
  EXPECT_NEAR(e.g().lfoRateEffHz[0], 0.01f * std::pow(5000.0f, std::log(100.0f) / std::log(5000.0f) + 0.1f), 2e-3f);
  EXPECT_NEAR(e.g().lfoRateEffHz[0], 2.34f, 0.01f);
  EXPECT_FLOAT_EQ(e.g().lfoRateEffHz[1], 1.0f);
  EXPECT_FLOAT_EQ(e.g().lfoDelayEffMs[0], 4000.0f);
  EXPECT_FLOAT_EQ(e.g().lfoDelayEffMs[1], 0.0f);
  EXPECT_NEAR(e.g().envCell[1][0], 400.0f, 0.01f);
}

// Every envelope-time row lands in its own cell with envTimeModValue's bits
// under its own destination's offset, through set, unset and changed rows;
// an unset row leaves its cell alone.
TEST(GlobalModStage, EveryEnvelopeTimeRowLandsInItsCellUnderItsOwnOffset) {
  using vxnode::EnvTimeModRow;
  constexpr int kRows = vxnode::GlobalModParams::kEnvTimeRows;
  constexpr float kUntouched = 12345.0f;
  Engine e;
  auto fill = [&](int round) {
    for (int slot = 0; slot < kRows; ++slot) {
      EnvTimeModRow& r = e.g().envTimeRow[static_cast<std::size_t>(slot)];
      const int kind = (slot + round) % 7;
      r.value = kind == 0 ? EnvTimeModRow::kUnset : kind == 1 ? -0.0f : kind == 2 ? NAN : 0.25f * static_cast<float>(slot + round);
      r.min = 0.0f;
      r.range = 40.0f;
      r.curve = 1.0f + 0.1f * static_cast<float>(slot % 5);
      r.floor = kind == 3 ? 100.0f : kind == 4 ? 0.5f : EnvTimeModRow::kUnset;
      r.scale = kind == 5 ? 0.001f : kind == 6 ? -2.0f : 1.0f;
    }
  };
  fill(0);
  for (auto& env : e.g().envCell) env.fill(kUntouched);
  e.g().macro[0] = 1.0f;
  // Offsets on the first, a middle and the last row, and on rows close together.
  for (int slot : {0, 9, 14, 37, 65}) e.dsp->extraRoutes().add(12, static_cast<std::uint16_t>(vxnode::envTimeDest(slot)), 0.3f);
  auto check = [&](const char* when) {
    for (int slot = 0; slot < kRows; ++slot) {
      const EnvTimeModRow& r = e.g().envTimeRow[static_cast<std::size_t>(slot)];
      const float m = e.g().modOffset[static_cast<std::size_t>(vxnode::envTimeDest(slot))];
      const float want = r.value > EnvTimeModRow::kValid ? vxnode::envTimeModValue(r, m) : kUntouched;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(vxnode::envTimeCell(e.g(), slot)), std::bit_cast<std::uint32_t>(want))
          << when << ", row " << slot << " offset " << m;
    }
  };
  e.render();
  ASSERT_NE(e.g().modOffset[static_cast<std::size_t>(vxnode::envTimeDest(65))], 0.0f);
  check("first block");
  fill(3);
  for (auto& env : e.g().envCell) env.fill(kUntouched);
  e.render();
  check("rows changed");
}

TEST(GlobalModStage, RowsTakeTheKnobCurve) {
  EXPECT_NEAR(vxnode::knobCurveExponent(0.5, 30000.0, 0.5 + 29999.5 * 0.125), 3.0f, 1e-5f);
  EXPECT_EQ(vxnode::knobCurveExponent(-1.0, 1.0, 0.0), 1.0f);
  EXPECT_EQ(vxnode::knobCurveExponent(0.0, 1.0, 0.0), 1.0f) << "middle at the minimum";
  EXPECT_EQ(vxnode::knobCurveExponent(0.0, 1.0, std::pow(0.5, 25.0)), 1.0f) << "exponent 25 is out of range";
  vxnode::EnvTimeModRow r;
  r.value = 0.2f;
  r.min = 0.5f;
  r.range = 100.0f;
  r.floor = 0.5f;
  r.scale = 0.001f;
  EXPECT_FLOAT_EQ(vxnode::envTimeModValue(r, 0.0f), 0.0005f) << "the floor holds";

  // Offsets move along the knob's travel and stop at its ends; offsets that
  // are not numbers leave the value alone.
  vxnode::EnvTimeModRow mid;
  mid.value = 50.5f;
  mid.min = 0.5f;
  mid.range = 100.0f;
  const struct {
    float offset, value;
  } offsets[] = {{0.0f, 50.5f}, {0.25f, 75.5f}, {2.0f, 100.5f}, {-2.0f, 0.5f}, {NAN, 50.5f}, {INFINITY, 50.5f}, {-INFINITY, 50.5f}};
  for (const auto& o : offsets) EXPECT_FLOAT_EQ(vxnode::envTimeModValue(mid, o.offset), o.value) << o.offset;
}

TEST(GlobalModStage, RandomGeneratorsRunOnlyForTheirRoutes) {
  Engine e;
  e.render();
  EXPECT_EQ(e.dsp->globalModState().rand.gens[0].phase, 0.0);
  e.dsp->extraRoutes().add(33, 2, 0.5f);
  e.render();
  EXPECT_GT(e.dsp->globalModState().rand.gens[0].phase, 0.0);
  EXPECT_EQ(e.dsp->globalModState().rand.gens[1].phase, 0.0);
}

TEST(GlobalModStage, IdleSubBlocksKeepChaosAndRandomGeneratorsOnTheRenderClock) {
  // One engine renders half a second, the other idles through it: the
  // attractor and a used random generator end where rendering leaves them.
  Engine rendered, idled;
  for (Engine* e : {&rendered, &idled}) {
    e->dsp->extraRoutes().add(33, 2, 0.5f);
    e->render();
  }
  constexpr int kBlocks = 375;
  for (int b = 0; b < kBlocks; ++b) rendered.render();
  {
    vxnode::AudioThreadScope audio;
    idled.dsp->engineIdleTick(kBlocks * 64);
  }
  const auto& a = rendered.dsp->globalModState();
  const auto& b = idled.dsp->globalModState();
  EXPECT_NE(b.chaos.x, 0.1f) << "the attractor moved";
  EXPECT_FLOAT_EQ(b.chaos.x, a.chaos.x);
  EXPECT_FLOAT_EQ(b.chaos.z, a.chaos.z);
  EXPECT_NEAR(b.rand.gens[0].phase, a.rand.gens[0].phase, 1e-9);
  EXPECT_EQ(b.rand.gens[0].target, a.rand.gens[0].target) << "the same draws were taken";
  EXPECT_EQ(b.rand.gens[1].phase, 0.0) << "an unused generator stands still";
}

// After a panic the sources that move on their own start again as in an
// engine just made: the same note under the same routes gives the same
// matrix values, chunk after chunk, as on a fresh engine, however long the
// engine played before.
TEST(GlobalModStage, APanicStartsTheMovingSourcesAgain) {
  constexpr int kChaos = 28, kRandPerNote = 29, kNoteCounter = 30, kRand1 = 33, kRand2 = 34;
  constexpr int kCutoff = 2, kResonance = 3, kPan = 10, kStereoWidth = 16, kDetune = 13;
  Engine fresh, played;
  for (Engine* e : {&fresh, &played}) {
    e->g().rand[0].rateHz = 9.0f;
    e->g().rand[1].rateHz = 13.0f;
    e->g().rand[1].mode = 1;
    e->g().modSmoothMs = 20.0f;
    e->dsp->extraRoutes().add(kChaos, kPan, 0.5f);
    e->dsp->extraRoutes().add(kRand1, kCutoff, 0.5f);
    e->dsp->extraRoutes().add(kRand2, kStereoWidth, 0.5f);
    e->dsp->extraRoutes().add(kRandPerNote, kResonance, 0.5f);
    e->dsp->extraRoutes().add(kNoteCounter, kDetune, 0.5f);
  }
  for (int b = 0; b < 600; ++b) {
    if (b % 100 == 0) played.dsp->noteOn(48 + b / 100, 0.8f, 1);
    if (b % 100 == 60) played.dsp->noteOff(48 + b / 100, 1);
    played.render();
  }
  played.dsp->panic();
  int differing = 0;
  for (Engine* e : {&fresh, &played}) e->dsp->noteOn(60, 0.8f, 1);
  for (int b = 0; b < 200; ++b) {
    fresh.render();
    played.render();
    if (fresh.g().modOffset != played.g().modOffset) ++differing;
  }
  EXPECT_EQ(differing, 0) << "sub-blocks whose matrix values differ, of 200";
  EXPECT_EQ(played.dsp->globalModState().chaos.x, fresh.dsp->globalModState().chaos.x);
  EXPECT_EQ(played.dsp->globalModState().rand.gens[1].target, fresh.dsp->globalModState().rand.gens[1].target);
}

// The spreads the voices read move only by the routes the voices leave to
// the whole instrument (here one behind routes that fill every voice slot):
// a route a voice slot takes, the voice adds itself.
TEST(GlobalModStage, UnisonSpreadsMoveFromTheMirroredBases) {
  Engine e;
  e.dsp->params().osc[0].wtSpread = 0.3f;
  e.dsp->params().osc[1].distSpread = -1.0f; // feature off
  e.g().macro[0] = 1.0f;
  e.dsp->extraRoutes().add(12, 230, 0.2f); // macro 1 to "OSC 1 Unison WT Spread", in the voices
  for (int i = 2; i < vxnode::kVoiceSlots; ++i) e.dsp->extraRoutes().add(12, 9, i % 2 ? 0.01f : -0.01f);
  e.dsp->extraRoutes().add(12, 388, 0.5f); // and to "OSC 2 Distortion Spread"
  e.dsp->extraRoutes().add(12, 230, 0.5f); // past the voice slots
  e.dsp->params().osc[2].wtSpread = 0.0f;
  e.dsp->extraRoutes().add(12, 232, 0.4f); // OSC 3's, from a spread of 0
  for (int b = 0; b < 40; ++b) e.render();
  EXPECT_NEAR(e.g().spreadEff[0][0], 0.8f, 1e-3f) << "base 0.3 plus the settled macro's 0.5";
  EXPECT_NEAR(e.g().spreadEff[2][0], 0.4f, 1e-3f) << "a spread at 0 is on and moves";
  EXPECT_LT(e.g().spreadEff[1][2], 0.0f) << "a spread that is off takes no offset and stays off";
  e.render();
  EXPECT_NEAR(e.g().spreadEff[0][0], 0.8f, 1e-3f) << "offsets never pile up across sub-blocks";
}

TEST(GlobalModStage, TheSamplersEnvelopeChoiceKeepsThatEnvelopeRunning) {
  Engine e;
  e.render();
  EXPECT_FALSE(e.dsp->globalModState().envNeeded[1]);
  e.dsp->params().samplerEnvSource = 2; // ENV2
  e.render();
  EXPECT_TRUE(e.dsp->globalModState().envNeeded[1]);
  EXPECT_FALSE(e.dsp->globalModState().envNeeded[2]);
}

// A global envelope advanced a block at a time keeps the time it is set to:
// a one-second attack of envelope 2 peaks one second after the note, to
// within a block.
TEST(GlobalModStage, AGlobalEnvelopeKeepsItsTimeBlockByBlock) {
  Engine e;
  e.dsp->params().samplerEnvSource = 2; // keeps ENV2 running
  e.g().envCell[1][0] = 1000.0f;
  e.render();
  e.dsp->noteOn(60, 0.8f, 1);
  int peakBlock = -1;
  float peak = -1.0f;
  for (int b = 0; b < 900; ++b) {
    e.render();
    const float v = e.dsp->globalModState().envValue[1];
    if (v > peak + 1e-6f) {
      peak = v;
      peakBlock = b;
    }
  }
  ASSERT_GT(peak, 0.99f);
  EXPECT_NEAR((peakBlock + 1) * 64, 48000, 64) << "samples from the note to the peak at 48 kHz";
}

TEST(GlobalModStage, AFullRouteListRendersWithoutAllocating) {
  Engine e;
  for (int i = 0; i < 1024; ++i)
    e.dsp->extraRoutes().add(static_cast<std::uint8_t>(1 + i % 69), static_cast<std::uint16_t>(1 + (i * 7) % 788), 0.01f);
  e.render();
  e.render();
  testsupport::AllocationScope scope;
  for (int i = 0; i < 8; ++i) e.render();
  EXPECT_EQ(scope.count(), 0u);
}

TEST(GlobalModStage, PolyphonyChangesNeverRebuildThePoolOnTheAudioThread) {
  Engine e;
  const int voices = e.dsp->voices().voiceCount();
  vxnode::AudioThreadScope audio;
  testsupport::AllocationScope scope;
  for (int p : {8, 16, 1, 32, 64, 500}) EXPECT_TRUE(e.dsp->tryApplyPolyphony(p));
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(e.dsp->voices().voiceCount(), voices);
  EXPECT_EQ(e.dsp->voices().polyphony(), 32);
}

TEST(GlobalModStage, TuningFollowsItsOffsetsInTheSameChunk) {
  Engine e;
  e.g().macro[0] = 1.0f;
  auto& p = e.dsp->params();
  p.masterTuneBase = 20.0f;
  p.octaveCents = 1200.0f;
  p.osc[0].fineCents.store(7.0f);
  p.osc[1].fineNorm = 0.5f;
  p.osc[1].fineMin = -100.0f;
  p.osc[1].fineRange = 200.0f;
  e.dsp->extraRoutes().add(12, 306, 0.25f); // macro 1 to master tune
  e.dsp->extraRoutes().add(12, 22, 0.1f);   // and to OSC 2 fine
  e.dsp->extraRoutes().add(12, 21, 0.1f);   // OSC 1 has no fine range
  e.render();
  // The macro is smoothed from 0, so the offsets are a share of the depths.
  const float m = e.g().modOffset[306], f = e.g().modOffset[22];
  ASSERT_GT(m, 0.0f);
  EXPECT_FLOAT_EQ(p.masterTuneCents.load(), ((20.0f + 100.0f) / 200.0f + m) * 200.0f - 100.0f);
  EXPECT_FLOAT_EQ(p.transposeCents.load(), p.masterTuneCents.load() + 1200.0f);
  EXPECT_FLOAT_EQ(p.osc[1].fineCents.load(), -100.0f + 200.0f * (0.5f + f));
  EXPECT_EQ(p.osc[0].fineCents.load(), 7.0f);
  p.masterTuneBase = -1000.0f;
  e.render();
  EXPECT_NE(p.masterTuneCents.load(), -1000.0f) << "an unset master tune is left alone";
}

TEST(GlobalModStage, AWrappingSpectralMorphJumpsInsteadOfGliding) {
  Engine e;
  e.g().modSmoothMs = 50.0f;
  e.g().specMorphMode[0] = 12;
  e.dsp->extraRoutes().add(16, 528, 0.9f); // pitch bend to OSC 1 morph (wraps)
  e.dsp->extraRoutes().add(16, 529, 0.9f); // and to OSC 2 morph (glides)
  e.render();
  e.dsp->setPitchBend14bit(16383);
  e.render();
  EXPECT_NEAR(e.g().modOffset[528], 0.9f, 1e-3f);
  EXPECT_LT(e.g().modOffset[529], 0.1f);
}

TEST(GlobalModStage, MpeAndAudioInputSourcesReadTheirValues) {
  Engine e;
  e.dsp->params().inputFeatures.pitch = 0.3f;
  e.dsp->params().inputFeatures.coef[3] = 0.7f;
  e.dsp->noteOn(60, 0.8f, 2);
  e.dsp->stampMpeChannel(60, 2);
  e.dsp->setMpePressureOnChannel(2, 0.6f);
  e.dsp->setMpeSlideOnChannel(2, 1.0f);
  e.render();
  const auto& src = e.g().sourceSnapshot;
  EXPECT_FLOAT_EQ(src[20], 0.3f);
  EXPECT_FLOAT_EQ(src[48], 0.7f);
  EXPECT_FLOAT_EQ(src[23], 0.6f) << "the first chunk takes the value";
  EXPECT_FLOAT_EQ(src[24], 1.0f) << "slide 1 is the top of -1..1";
  int found = 0;
  for (int i = 0; i < e.dsp->voices().voiceCount(); ++i) {
    const vxnode::PolyTestVoice& v = e.dsp->voices().voice(i);
    if (v.note() != 60 || !v.sounding() || !v.laneValid()) continue;
    ++found;
    EXPECT_FLOAT_EQ(v.core()->mod.lanePressure[v.lane()], 0.6f);
    EXPECT_FLOAT_EQ(v.core()->mod.srcValue[26][static_cast<std::size_t>(v.lane())], 1.0f);
  }
  EXPECT_EQ(found, 1);
  e.dsp->resetPerformanceLatches();
  EXPECT_EQ(e.g().mpeLastPressure, 0.0f);
  EXPECT_EQ(e.g().mpeLastSlide, 0.0f);
}

// Routes come, go, change depth and are bypassed at random, with "Mod
// Smooth" off and on: every destination's range sums are those of the live
// routes alone, evaluated afresh, and with smoothing off so is its offset;
// with smoothing on, a destination whose route left and came back glides as
// one routed for the first time in the same block.
TEST(GlobalModStage, SumsFollowTheLiveRoutesThroughRoutesComingAndGoing) {
  const std::uint16_t dests[] = {10, 83, 91, 140, 227, 380, 455, 600, 780, 787, 788};
  constexpr std::uint16_t kLeaving = 700, kFresh = 701;
  constexpr std::uint8_t kMacroSource = 12;
  for (const float smoothMs : {0.0f, 10.0f}) {
    Engine e;
    e.g().modSmoothMs = smoothMs;
    auto& routes = e.dsp->extraRoutes();
    std::mt19937 rng(5);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const float depths[] = {0.25f, -0.5f, 0.7f, 0.0f, 1.0f};
    routes.add(kMacroSource, kLeaving, 0.6f);
    for (int block = 0; block < 300; ++block) {
      for (int m = 0; m < 4; ++m) e.g().macro[static_cast<std::size_t>(m)] = static_cast<float>(pick(5)) * 0.25f;
      const int op = pick(6);
      const int count = routes.count();
      const int i = count > 0 ? pick(count) : 0;
      const bool churned = count > 0 && routes.at(i).dest != kLeaving && routes.at(i).dest != kFresh;
      if (op <= 1 && count < 12) {
        routes.add(static_cast<std::uint8_t>(kMacroSource + pick(4)), dests[pick(11)], depths[pick(5)]);
      } else if (op == 2 && churned) {
        routes.remove(i);
      } else if (op == 3 && churned) {
        routes.set(i, static_cast<std::uint8_t>(kMacroSource + pick(4)), dests[pick(11)], depths[pick(5)]);
      } else if (op == 4 && churned) {
        routes.setBypass(i, static_cast<std::uint8_t>(pick(2)));
      }
      if (block == 100) routes.removeByDest(kLeaving);
      if (block == 200) {
        routes.add(kMacroSource, kLeaving, 0.6f);
        routes.add(kMacroSource, kFresh, 0.6f);
      }
      e.render();
      const vxnode::GlobalModState& st = e.dsp->globalModState();
      std::vector<float> a(vxnode::kNumModDests), b(a.size()), c(a.size()), d(a.size());
      e.dsp->params().modMatrix->evaluateWithAbs(e.g().sourceSnapshot.data(), a.data(), b.data(), st.srcBipolar.data(),
                                                  c.data(), d.data(), st.srcScale.data());
      auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
      for (int dst = 1; dst < vxnode::kNumModDests; ++dst) {
        const auto u = static_cast<std::size_t>(dst);
        ASSERT_EQ(e.g().modAbs[u], finite(b[u])) << block << " " << dst;
        ASSERT_EQ(e.g().modLow[u], finite(c[u])) << block << " " << dst;
        ASSERT_EQ(e.g().modHigh[u], finite(d[u])) << block << " " << dst;
        if (smoothMs == 0.0f) {
          ASSERT_EQ(e.g().modOffset[u], finite(a[u])) << block << " " << dst;
        }
      }
      if (smoothMs > 0.0f && block >= 200) {
        ASSERT_EQ(e.g().modOffset[kLeaving], e.g().modOffset[kFresh]) << block;
      }
      if (block >= 100 && block < 200) {
        ASSERT_EQ(e.g().modOffset[kLeaving], 0.0f) << block;
      }
    }
  }
}

// An LFO's delay, fade, smoothing, width and stereo follow every change of
// their settings, their offsets and the rate, block after block, and stay
// put while nothing moves.
TEST(GlobalModStage, LfoTimingsAndShapesFollowEveryChangeOfSettingsOffsetsAndRate) {
  constexpr std::uint8_t kMacroSource = 12;
  Engine e;
  e.g().modSmoothMs = 0.0f;
  e.g().macro[0] = 1.0f;
  auto& s = e.g().lfo[0];
  s.delayMs = 1000.0f;
  s.fadeInMs = 2000.0f;
  s.smooth = 0.2f;
  s.width = 0.1f;
  s.stereo = 0.1f;
  auto& routes = e.dsp->extraRoutes();
  struct Step {
    const char* what;
    std::function<void()> edit;
    double rate;
    float delayMs, fadeMs, smooth, width, stereo;
  };
  const Step steps[] = {
      {"settings", [] {}, 48000.0, 1000.0f, 2000.0f, 0.2f, 0.1f, 0.1f},
      {"nothing moved", [] {}, 48000.0, 1000.0f, 2000.0f, 0.2f, 0.1f, 0.1f},
      {"delay routed", [&] { routes.add(kMacroSource, 380, 0.25f); }, 48000.0, 2000.0f, 2000.0f, 0.2f, 0.1f, 0.1f},
      {"offset moved", [&] { e.g().macro[0] = 0.5f; }, 48000.0, 1500.0f, 2000.0f, 0.2f, 0.1f, 0.1f},
      {"route left", [&] { routes.removeByDest(380); }, 48000.0, 1000.0f, 2000.0f, 0.2f, 0.1f, 0.1f},
      {"fade set", [&] { s.fadeInMs = 4000.0f; }, 48000.0, 1000.0f, 4000.0f, 0.2f, 0.1f, 0.1f},
      {"three routed",
       [&] {
         e.g().macro[0] = 1.0f;
         routes.add(kMacroSource, 516, 0.3f);
         routes.add(kMacroSource, 162, 0.2f);
         routes.add(kMacroSource, 524, 0.2f);
       },
       48000.0, 1000.0f, 4000.0f, 0.5f, 0.3f, 0.3f},
      {"rate doubled", [&] { e.dsp->prepare(96000.0, 64); }, 96000.0, 1000.0f, 4000.0f, 0.5f, 0.3f, 0.3f},
      {"width set under its route", [&] { s.width = 0.4f; }, 96000.0, 1000.0f, 4000.0f, 0.5f, 0.6f, 0.3f},
  };
  // The macro glides to a new value over a few blocks; 200 blocks settle it.
  for (const Step& step : steps) {
    step.edit();
    for (int block = 0; block < 200; ++block) e.render();
    const vxnode::Lfo& lfo = e.dsp->globalLfo(0);
    const auto& g = e.g();
    EXPECT_NEAR(g.lfoDelayEffMs[0], step.delayMs, 0.01f) << step.what;
    EXPECT_NEAR(g.lfoFadeEffMs[0], step.fadeMs, 0.01f) << step.what;
    EXPECT_FLOAT_EQ(lfo.delay, static_cast<float>(g.lfoDelayEffMs[0] * 0.001 * step.rate)) << step.what;
    EXPECT_FLOAT_EQ(lfo.fadeIn, static_cast<float>(g.lfoFadeEffMs[0] * 0.001 * step.rate)) << step.what;
    EXPECT_NEAR(g.lfoSmoothEff[0], step.smooth, 1e-5f) << step.what;
    EXPECT_NEAR(g.lfoWidthEff[0], step.width, 1e-5f) << step.what;
    EXPECT_NEAR(g.lfoStereoEff[0], step.stereo, 1e-5f) << step.what;
  }
}

// An envelope's times, sustain and loop follow its cells, its sync and the
// tempo in the block they change, and keep them while nothing moves.
TEST(GlobalModStage, EnvelopeSettingsFollowTheirCellsSyncAndTempo) {
  Engine e;
  auto& cell = e.g().envCell[1]; // envelope 2, milliseconds
  cell[0] = 100.0f;
  cell[3] = 400.0f;
  e.render();
  const vxnode::AdsrEnv& env = e.dsp->globalEnv(1);
  EXPECT_FLOAT_EQ(env.attack, 0.1f);
  e.render();
  EXPECT_FLOAT_EQ(env.attack, 0.1f);
  EXPECT_FLOAT_EQ(env.releaseTime, 0.4f);
  cell[2] = 0.3f;
  e.g().env[1].loop = 1;
  e.render();
  EXPECT_FLOAT_EQ(env.sustainTarget, 0.3f);
  EXPECT_EQ(env.loop, 1);
  e.g().env[1].loop = 0;
  e.g().env[1].sync = 1;
  e.render();
  EXPECT_EQ(env.loop, 0);
  const float synced = env.attack;
  EXPECT_NE(synced, 0.1f);
  e.dsp->setHostTempo(60.0f, 4.0f);
  e.render();
  EXPECT_FLOAT_EQ(env.attack, 2.0f * synced);
  EXPECT_FLOAT_EQ(env.releaseTime, 8.0f * synced);
  e.g().env[1].sync = 0;
  e.render();
  EXPECT_FLOAT_EQ(env.attack, 0.1f);
  cell[0] = 250.0f;
  e.render();
  EXPECT_FLOAT_EQ(env.attack, 0.25f);
}

// Two global LFOs set alike draw their own random values: sample-and-hold and
// smooth random on LFO 1 and LFO 2 at the same rate do not move in lockstep,
// and a fresh engine draws the same values again.
TEST(GlobalModStage, GlobalLfosDrawTheirOwnRandomSequences) {
  for (int shape : {vxnode::Lfo::kSampleHold, vxnode::Lfo::kSmoothRandom}) {
    SCOPED_TRACE(shape);
    const auto run = [shape] {
      Engine e;
      std::vector<std::array<float, 8>> out;
      for (int i = 0; i < 8; ++i) {
        e.g().lfo[static_cast<std::size_t>(i)].shape = shape;
        e.g().lfo[static_cast<std::size_t>(i)].rateHz = 200.0f;
        // A width makes the LFO run without a route.
        e.g().lfo[static_cast<std::size_t>(i)].width = 0.5f;
      }
      // The LFOs run while a voice sounds.
      e.dsp->noteOn(60, 0.8f, DspCoreRuntime::kUntrackedChannel);
      for (int block = 0; block < 600; ++block) {
        e.render();
        std::array<float, 8> v{};
        for (int i = 0; i < 8; ++i) v[static_cast<std::size_t>(i)] = e.dsp->globalLfo(i).lastOutput;
        out.push_back(v);
      }
      return out;
    };
    const auto a = run();
    std::vector<float> first;
    for (const auto& v : a) first.push_back(v[0]);
    std::sort(first.begin(), first.end());
    ASSERT_GT(std::unique(first.begin(), first.end()) - first.begin(), 50) << "LFO 1 does not move";
    for (int i = 0; i < 8; ++i)
      for (int j = i + 1; j < 8; ++j) {
        int same = 0;
        for (const auto& v : a) same += v[static_cast<std::size_t>(i)] == v[static_cast<std::size_t>(j)] ? 1 : 0;
        EXPECT_LT(same, 60) << "LFO " << i + 1 << " and LFO " << j + 1 << " agree in " << same << " of 600 blocks";
      }
    EXPECT_EQ(a, run());
  }
}

// LFO shapes, runs, delay, random draws, step sequences, tempo sync and the
// transport lock.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "engine/mod/Lfo.h"
#include "engine/mod/ModMath.h"
#include "engine/mod/StepSeq.h"

using vxnode::Lfo;
using vxnode::LfoPoly;

namespace {
Lfo makeLfo(int shape, float rate, double sr = 1000.0) {
  Lfo l;
  l.prepare(sr, 64);
  l.setShape(shape);
  l.setRate(rate);
  return l;
}
} // namespace

TEST(Lfo, ShapesAtPhasePoints) {
  struct Case {
    int shape;
    double p;
    float v;
  };
  const Case cases[] = {
      {Lfo::kSine, 0.25, 1.0f},      {Lfo::kSine, 0.75, -1.0f},   {Lfo::kSine, 0.5, 0.0f},
      {Lfo::kTriangle, 0.0, -1.0f},  {Lfo::kTriangle, 0.25, 0.0f}, {Lfo::kTriangle, 0.5, 1.0f},
      {Lfo::kTriangle, 0.75, 0.0f},  {Lfo::kSawUp, 0.25, -0.5f},  {Lfo::kSawDown, 0.25, 0.5f},
      {Lfo::kSquare, 0.49, 1.0f},    {Lfo::kSquare, 0.5, -1.0f},
  };
  for (const Case& c : cases) {
    Lfo l = makeLfo(c.shape, 1.0f);
    EXPECT_NEAR(l.shapeAtPure(c.p), c.v, 1e-6f) << c.shape << " at " << c.p;
  }
  EXPECT_EQ(Lfo::shapeIdOfParam(1), Lfo::kSawUp);
  EXPECT_EQ(Lfo::shapeIdOfParam(3), Lfo::kTriangle);
  EXPECT_EQ(Lfo::shapeIdOfParam(8), Lfo::kSmoothRandom);

  const float table[4] = {-1.0f, 0.0f, 1.0f, 3.0f};
  Lfo custom = makeLfo(Lfo::kCustom, 1.0f);
  EXPECT_EQ(custom.shapeAtPure(0.5), 0.0f) << "no table";
  custom.table = table;
  custom.tableLength = 4;
  EXPECT_NEAR(custom.shapeAtPure(0.5), 0.5f, 1e-6f);
  EXPECT_EQ(custom.shapeAtPure(1.0), 1.0f) << "clamped";
}

TEST(Lfo, APhaseReachingExactlyOneWrapsToZero) {
  // A rate of a quarter of the sample rate lands on 1.0 after four samples.
  for (const bool byN : {false, true}) {
    Lfo l = makeLfo(Lfo::kSawUp, 250.0f);
    if (byN) {
      l.tickByN(4);
    } else {
      for (int i = 0; i < 4; ++i) l.tickTail_(l.rawForTick());
    }
    EXPECT_EQ(l.phase, 0.0) << (byN ? "by n" : "single ticks");
  }
}

TEST(Lfo, OneShotDelayAndFadeIn) {
  Lfo saw = makeLfo(Lfo::kSawUp, 1.0f);
  saw.mode = 1;
  for (int i = 0; i < 1500; ++i) saw.tickTail_(saw.rawForTick());
  EXPECT_TRUE(saw.oneShotDone);
  EXPECT_EQ(saw.phase, 1.0);
  EXPECT_EQ(saw.tickTail_(saw.rawForTick()), 1.0f) << "a finished saw holds its end value";

  Lfo sq = makeLfo(Lfo::kSquare, 0.1f);
  sq.delay = 100.0f; // 100 ms at 1 kHz
  float v = 0.0f;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(sq.tickTail_(sq.rawForTick()), 0.0f);
  EXPECT_EQ(sq.phase, 0.0) << "the phase waits out the delay";
  v = sq.tickTail_(sq.rawForTick());
  EXPECT_EQ(v, 0.0f);
  v = sq.tickTail_(sq.rawForTick());
  EXPECT_NEAR(v, 0.2f, 1e-6f) << "then a 5 ms linear fade";
  for (int i = 0; i < 4; ++i) v = sq.tickTail_(sq.rawForTick());
  EXPECT_EQ(v, 1.0f);
}

TEST(Lfo, RandomShapesDrawAtWrapsAndRepeatFromTheirSeed) {
  auto run = [](std::uint32_t seed) {
    Lfo l = makeLfo(Lfo::kSampleHold, 1.0f, 128.0);
    l.seed = seed;
    std::vector<float> v;
    for (int i = 0; i < 640; ++i) v.push_back(l.tickTail_(l.rawForTick()));
    return v;
  };
  const std::vector<float> a = run(7), b = run(7), c = run(8);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The eight LFOs of a set, seeded by their number, draw eight sequences.
  std::set<std::vector<float>> set;
  for (int k = 0; k < 8; ++k) set.insert(run(Lfo::seedOf(k)));
  EXPECT_EQ(set.size(), 8u);
  std::set<float> distinct(a.begin(), a.end());
  EXPECT_EQ(distinct.size(), 5u) << "one value per second across five seconds";
  for (std::size_t i = 1; i < a.size(); ++i)
    if (a[i] != a[i - 1]) {
      EXPECT_EQ(i % 128, 0u) << "changes only at the wrap";
    }
}

TEST(Lfo, StepSequenceGatesAndRatchets) {
  vxnode::StepSeq seq;
  seq.count = 4;
  for (int i = 0; i < 4; ++i) {
    seq.values[i] = 0.25f * static_cast<float>(i);
    seq.gate[i] = 1;
    seq.ratchet[i] = 1;
  }
  seq.gate[2] = 0;
  seq.ratchet[1] = 3;
  // A ramp table, so a replayed slice is visible.
  std::vector<float> ramp(512);
  for (int i = 0; i < 512; ++i) ramp[static_cast<std::size_t>(i)] = -1.0f + 2.0f * static_cast<float>(i) / 511.0f;
  Lfo l = makeLfo(Lfo::kStep, 1.0f);
  l.stepSeq = &seq;
  l.table = ramp.data();
  l.tableLength = 512;
  for (double p = 0.5; p < 0.75; p += 0.01) EXPECT_EQ(l.shapeAtPure(p), 0.0f) << "gate off on step 3";
  // The second sequence step (0.25..0.5) plays its slice three times.
  EXPECT_NEAR(l.shapeAtPure(0.25 + 0.25 / 6.0), l.shapeAtPure(0.25 + 0.25 / 6.0 + 0.25 / 3.0), 1e-5f);
  EXPECT_LT(l.shapeAtPure(0.25 + 0.25 / 3.0 + 0.001), l.shapeAtPure(0.25 + 0.25 / 3.0 - 0.001));
  l.unipolar = 1;
  l.phase = 0.6;
  EXPECT_EQ(l.rawForTick(), 0.0f) << "a closed gate is 0 even when unipolar";
}

TEST(Lfo, TempoSyncAndTransportLock) {
  EXPECT_EQ(vxnode::syncBeats(4), 4.0f);
  EXPECT_EQ(vxnode::syncBeats(40), vxnode::syncBeats(31));
  // "1 Bar" in 7/8: three and a half quarter notes.
  EXPECT_FLOAT_EQ(vxnode::syncBeatsInBar(4, 3.5f), 3.5f);
  EXPECT_FLOAT_EQ(vxnode::syncBeatsInBar(28, 3.5f), 5.25f);
  EXPECT_FLOAT_EQ(vxnode::syncBeatsInBar(9, 3.5f), 1.0f);
  EXPECT_FLOAT_EQ(vxnode::syncBeatsInBar(4, 0.0f), 4.0f);

  // A 1/4 saw locked at PPQ 10.25: cycle 10, a quarter into it.
  const double ppq = 10.25;
  const double beats = vxnode::syncBeats(9);
  Lfo saw = makeLfo(Lfo::kSawUp, 2.0f, 48000.0);
  saw.setTransportPhase01(static_cast<std::uint32_t>(std::floor(ppq / beats)), ppq / beats, -1.0);
  EXPECT_NEAR(saw.tickByN(64), -0.5f, 1e-6f);
  EXPECT_NEAR(saw.tickByN(64), -0.5f, 1e-6f) << "locked phase moves only with the transport";

  // A locked S&H gives the same value for the same cycle on every playback.
  auto value = [](std::uint32_t cycle) {
    Lfo l = makeLfo(Lfo::kSampleHold, 1.0f, 48000.0);
    l.setTransportPhase01(cycle, 0.3, -1.0);
    return l.tickByN(64);
  };
  EXPECT_EQ(value(12), value(12));
  EXPECT_NE(value(12), value(13));
}

// Two voices' LFOs with seeds of their own and one shared seed: running
// free, each draws from its own seed; locked to the transport, both take the
// cycle's value from the shared seed and agree.
TEST(Lfo, VoicesShareOnlyTheTransportLockedDraws) {
  const auto held = [](std::uint32_t seed, bool locked) {
    Lfo l = makeLfo(Lfo::kSampleHold, 1.0f, 48000.0);
    l.seed = seed;
    l.altSeed = 0x2848DDA2u;
    l.useAltSeed = 1;
    if (locked)
      l.setTransportPhase01(12, 0.3, -1.0);
    else
      l.retrigger(0.0);
    return l.tickByN(64);
  };
  const std::uint32_t lane0 = 0xA25D1337u, lane1 = 0xA25D1337u + 0x9E3779B9u;
  EXPECT_NE(held(lane0, false), held(lane1, false)) << "running free";
  EXPECT_EQ(held(lane0, false), held(lane0, false));
  EXPECT_EQ(held(lane0, true), held(lane1, true)) << "locked to the transport";
}

TEST(LfoPoly, StereoPartnerAndModeSwitch) {
  Lfo l = makeLfo(Lfo::kSawUp, 1.0f);
  l.phase = 0.25;
  EXPECT_NEAR(l.stereoPartner(0, 0.5f), 0.5f, 1e-6f);
  EXPECT_NEAR(l.stereoPartner(1, -0.5f), 0.5f, 1e-6f) << "wraps below 0";

  LfoPoly poly;
  for (Lfo& lane : poly.lanes) {
    lane.prepare(1000.0, 64);
    lane.setShape(Lfo::kSine);
  }
  poly.setMode(1);
  for (int i = 0; i < 1200; ++i) poly.tick();
  EXPECT_TRUE(poly.lanes[3].oneShotDone);
  poly.setMode(0);
  EXPECT_FALSE(poly.lanes[3].oneShotDone);
  EXPECT_EQ(poly.lanes[3].mode, 0);
}

TEST(Lfo, OutputSmoothingTimeConstant) {
  // Amount 0.5: 2^-3 s = 125 ms; off at 1e-4 and below.
  EXPECT_NEAR(vxmod::lfoSmoothCoef(0.5f, 64.0, 48000.0), 1.0 - std::exp(-64.0 / (0.125 * 48000.0)), 1e-7);
  EXPECT_EQ(vxmod::lfoSmoothCoef(1e-4f, 64.0, 48000.0), 1.0f);
  EXPECT_NEAR(vxmod::lfoSmoothCoef(0.0001001f, 1.0, 48000.0), 1.0 - std::exp(-1.0 / (std::exp2(-10.0 + 0.0014) * 48000.0)), 1e-4);
}

// Eight sine lanes tick together as each ticks alone: phases near the wrap,
// offsets, both polarities, depths, a delay with its fade, a fade-in and a
// one-shot, over enough samples for every lane to wrap many times.
TEST(LfoPoly, SineLanesTickAsEachLaneAlone) {
  LfoPoly poly;
  std::array<Lfo, LfoPoly::kLanes> alone;
  const float rates[8] = {0.1f, 3.0f, 17.5f, 440.0f, 0.0f, 1.3f, 99.0f, 7.0f};
  for (int j = 0; j < LfoPoly::kLanes; ++j) {
    Lfo& l = poly.lanes[static_cast<std::size_t>(j)];
    l.prepare(48000.0, 64);
    l.setShape(Lfo::kSine);
    l.setRate(rates[j]);
    l.phase = 1.0 - 1e-7 * (j + 1);
    l.phaseOffset = j % 3 == 0 ? 0.0f : 0.13f * static_cast<float>(j);
    l.unipolar = j % 2;
    l.depth = 0.25f + 0.1f * static_cast<float>(j);
    if (j == 2) l.delay = 300.0f;
    if (j == 5) l.fadeIn = 900.0f;
    if (j == 6) l.mode = 1;
    alone[static_cast<std::size_t>(j)] = l;
  }
  for (int k = 0; k < 20000; ++k) {
    const auto& got = poly.tick();
    for (int j = 0; j < LfoPoly::kLanes; ++j) {
      Lfo& l = alone[static_cast<std::size_t>(j)];
      const float want = l.tickTail_(l.rawForTick());
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[static_cast<std::size_t>(j)]), std::bit_cast<std::uint32_t>(want))
          << "sample " << k << " lane " << j;
      ASSERT_EQ(poly.lanes[static_cast<std::size_t>(j)].phase, l.phase);
      ASSERT_EQ(poly.lanes[static_cast<std::size_t>(j)].prevPhase, l.prevPhase);
    }
  }
}

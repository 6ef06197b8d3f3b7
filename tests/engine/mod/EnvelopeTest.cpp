// ADSR and multi-point envelopes: timing, key tracking, retriggers, loops,
// sustain and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/mod/AdsrEnv.h"
#include "engine/mod/MultiPointEnv.h"

using vxnode::AdsrEnv;
using vxnode::AdsrEnvPoly;
using vxnode::AdsrLane;
using vxnode::MultiPointEnv;

namespace {
constexpr double kRate = 1000.0; // one tick per millisecond

AdsrEnv makeEnv(float delay, float attack, float hold, float decay, float sustain, float release) {
  AdsrEnv e;
  e.prepare(kRate, 64);
  e.setTimes(delay, attack, hold, decay, release);
  e.sustainTarget = sustain;
  e.seedBroadcast();
  return e;
}

// Ticks until the stage changes from `from` or the limit passes; returns ticks.
int ticksIn(AdsrEnv& e, std::uint8_t from, int limit = 100000) {
  int n = 0;
  while (e.stage == from && n < limit) {
    e.tick();
    ++n;
  }
  return n;
}
} // namespace

TEST(AdsrEnv, StageTimingCases) {
  struct Case {
    const char* what;
    float delay, attack, hold, decay, sustain, keyTracking;
    int note;
    int delayTicks, attackTicks, holdTicks, decayTicks;
    std::uint8_t after;
  };
  const Case cases[] = {
      {"plain", 0.0f, 0.01f, 0.0f, 0.02f, 0.5f, 0.0f, 60, 0, 10, 0, 20, AdsrLane::kSustain},
      {"delay and hold", 0.005f, 0.01f, 0.003f, 0.02f, 0.5f, 0.0f, 60, 5, 10, 3, 20, AdsrLane::kSustain},
      {"key tracking halves an octave up", 0.0f, 0.02f, 0.0f, 0.04f, 0.5f, 1.0f, 72, 0, 10, 0, 20, AdsrLane::kSustain},
      {"negative key tracking doubles", 0.0f, 0.01f, 0.0f, 0.02f, 0.5f, -1.0f, 72, 0, 20, 0, 40, AdsrLane::kSustain},
      {"silent sustain ends before the note-off", 0.0f, 0.01f, 0.0f, 0.02f, 0.0f, 0.0f, 60, 0, 10, 0, 20, AdsrLane::kIdle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdsrEnv e = makeEnv(c.delay, c.attack, c.hold, c.decay, c.sustain, 0.05f);
    e.setKeyTracking(c.keyTracking);
    e.onNoteOn(c.note, 1.0f);
    if (c.delayTicks) {
      EXPECT_EQ(ticksIn(e, AdsrLane::kDelay), c.delayTicks);
    }
    EXPECT_EQ(ticksIn(e, AdsrLane::kAttack), c.attackTicks);
    EXPECT_FLOAT_EQ(e.level, 1.0f);
    if (c.holdTicks) {
      EXPECT_EQ(ticksIn(e, AdsrLane::kHold), c.holdTicks);
    }
    EXPECT_EQ(ticksIn(e, AdsrLane::kDecay), c.decayTicks);
    EXPECT_EQ(e.stage, c.after);
  }
}

TEST(AdsrEnv, KeyScaleStaysInsideItsLimits) {
  struct Case {
    float kt;
    int note;
    float scale;
  };
  const Case cases[] = {{1.0f, 72, 0.5f}, {1.0f, 0, 32.0f}, {-1.0f, 72, 2.0f}, {1.0f, -2000, 48.0f}, {-1.0f, -2000, 1.0f / 48.0f}};
  for (const Case& c : cases) {
    AdsrEnv e = makeEnv(0, 0.01f, 0, 0.1f, 0.5f, 0.1f);
    e.setKeyTracking(c.kt);
    e.onNoteOn(c.note, 1.0f);
    EXPECT_NEAR(e.keyScale(), c.scale, c.scale * 1e-4f) << c.kt << " " << c.note;
  }
}

TEST(AdsrEnv, RestartsFromTheCurrentLevelAndReleases) {
  AdsrEnv e = makeEnv(0, 0.1f, 0, 0.1f, 0.5f, 0.1f);
  e.setCurveTargets(8.0f, 0.0f, 0.0f);
  e.seedBroadcast();
  e.level = 0.5f;
  e.onNoteOn(60, 1.0f);
  EXPECT_EQ(e.stage, AdsrLane::kAttack);
  EXPECT_GT(e.phase, 0.0);
  const float first = e.tick();
  EXPECT_GT(first, 0.5f);
  EXPECT_LT(first, 0.55f) << "the attack continues from 0.5, it does not restart at 0";

  AdsrEnv quiet = makeEnv(0, 0.1f, 0, 0.1f, 0.5f, 0.1f);
  quiet.onNoteOn(60, 1.0f);
  quiet.level = 1e-6f;
  quiet.onNoteOff();
  EXPECT_EQ(quiet.stage, AdsrLane::kIdle);
  EXPECT_EQ(quiet.level, 0.0f);

  AdsrEnv rel = makeEnv(0, 0.001f, 0, 0.001f, 0.8f, 0.01f);
  rel.onNoteOn(60, 1.0f);
  for (int i = 0; i < 10; ++i) rel.tick();
  rel.onNoteOff();
  EXPECT_FLOAT_EQ(rel.releaseStart, 0.8f);
  EXPECT_EQ(ticksIn(rel, AdsrLane::kRelease), 10);
  EXPECT_EQ(rel.level, 0.0f);
}

TEST(AdsrEnv, LoopReturnsToAPeakBetweenSustainAndOne) {
  AdsrEnv e = makeEnv(0, 0.01f, 0, 0.01f, 0.2f, 0.1f);
  e.loop = 1;
  e.loopAmount = 0.5f;
  e.onNoteOn(60, 1.0f);
  ticksIn(e, AdsrLane::kAttack);
  ticksIn(e, AdsrLane::kDecay);
  EXPECT_EQ(e.stage, AdsrLane::kAttack) << "the loop re-enters the attack";
  float hi = 0.0f, lo = 1.0f;
  for (int i = 0; i < 200; ++i) {
    const float v = e.tick();
    hi = std::max(hi, v);
    lo = std::min(lo, v);
  }
  EXPECT_NEAR(hi, 0.6f, 1e-5f);
  EXPECT_NEAR(lo, 0.2f, 0.02f);

  // With a delay the loop waits at the sustain level; a note that starts
  // afresh waits in silence, whatever the loop was doing before.
  for (const bool byReset : {true, false}) {
    SCOPED_TRACE(byReset ? "after a reset" : "after a release");
    AdsrEnv d = makeEnv(0.005f, 0.01f, 0, 0.01f, 0.2f, 0.01f);
    d.loop = 1;
    d.loopAmount = 0.5f;
    d.onNoteOn(60, 1.0f);
    ticksIn(d, AdsrLane::kDelay);
    ticksIn(d, AdsrLane::kAttack);
    ticksIn(d, AdsrLane::kDecay);
    ASSERT_EQ(d.stage, AdsrLane::kDelay);
    EXPECT_FLOAT_EQ(d.tick(), 0.2f) << "the loop's delay holds the sustain level";
    if (byReset) {
      d.reset();
    } else {
      d.onNoteOff();
      ticksIn(d, AdsrLane::kRelease);
      ASSERT_EQ(d.stage, AdsrLane::kIdle);
    }
    d.onNoteOn(60, 1.0f);
    ASSERT_EQ(d.stage, AdsrLane::kDelay);
    EXPECT_EQ(d.tick(), 0.0f);
  }
}

TEST(AdsrEnvPoly, LanesMatchTheMonoFormAndHonourRetriggerAndFastRelease) {
  AdsrEnv mono = makeEnv(0.002f, 0.01f, 0.001f, 0.02f, 0.4f, 0.03f);
  mono.setCurveTargets(5.0f, 3.0f, -2.0f);
  mono.seedBroadcast();
  AdsrEnvPoly poly;
  poly.setTimes(0.002f, 0.01f, 0.001f, 0.02f, 0.03f);
  poly.setSustainTarget(0.4f);
  poly.setCurveTargets(5.0f, 3.0f, -2.0f);
  poly.prepare(kRate);
  poly.seedBroadcast();
  mono.onNoteOn(60, 1.0f);
  for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) poly.noteOn(j, false);
  for (int i = 0; i < 80; ++i) {
    if (i == 50) {
      mono.onNoteOff();
      for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) poly.noteOff(j);
    }
    const float m = mono.tick();
    const auto& p = poly.tick();
    for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) ASSERT_EQ(p[static_cast<std::size_t>(j)], m) << i;
  }

  // A lane retriggered at 0.8 takes at least 2 ms to finish its attack.
  AdsrEnvPoly fast;
  fast.setTimes(0, 0.0005f, 0, 0.1f, 0.1f);
  fast.prepare(48000.0);
  fast.lanes[0].level = 0.8f;
  fast.retriggerLane(0);
  int ticks = 0;
  while (fast.lanes[0].stage == AdsrLane::kAttack && ticks < 1000) {
    fast.tick();
    ++ticks;
  }
  EXPECT_GE(ticks, 96 * 0.2 - 1) << "2 ms cap from 0.8 covers the remaining fifth of the attack";
  EXPECT_LT(ticks, 96);

  // Fast release: smoothstep from the release start.
  fast.setFastReleaseLane(0, 0.25f);
  EXPECT_EQ(fast.lanes[0].stage, AdsrLane::kRelease);
  const float start = fast.lanes[0].releaseStart;
  fast.tick();
  EXPECT_NEAR(fast.lanes[0].level, (1.0f - 0.0625f * 2.5f) * start, 1e-6f);
  fast.tick();
  fast.tick();
  fast.tick();
  EXPECT_EQ(fast.lanes[0].stage, AdsrLane::kIdle);
  EXPECT_EQ(fast.lanes[0].fastRelease, 0.0f);
}

TEST(AdsrEnvPoly, EachLaneTicksAsItWouldWithTheOtherLanesIdle) {
  // Lanes in every stage side by side, some idle, sustaining or resting, with
  // a sustain glide and a loop: each lane's levels and stages must be those it
  // gives when it is the only lane playing.
  struct Script {
    int on, off;          // note-on and note-off ticks (-1: never)
    float times[5];       // own delay, attack, hold, decay, release (attack <= 0: shared times)
    int retrigger, fast;  // ticks of a retrigger and of a fast release (-1: none)
    float loop;           // own loop amount (< 0: shared)
  };
  const Script scripts[AdsrEnvPoly::kLanes] = {
      {0, 60, {0, 0, 0, 0, 0}, -1, -1, -1.0f},
      {5, 200, {0.004f, 0.003f, 0.002f, 0.01f, 0.02f}, -1, -1, -1.0f},
      {-1, -1, {0, 0, 0, 0, 0}, -1, -1, -1.0f},
      {12, -1, {0, 0.001f, 0, 0.005f, 0.01f}, 40, 90, -1.0f},
      {3, 30, {0, 0.02f, 0.005f, 0.03f, 0.05f}, 20, -1, -1.0f},
      {0, 150, {0, 0.002f, 0, 0.004f, 0.004f}, -1, -1, 0.5f},
      {30, 31, {0, 0, 0, 0, 0}, -1, -1, -1.0f},
      {1, -1, {0.001f, 0.001f, 0, 0.001f, 0.001f}, -1, 110, -1.0f},
  };
  auto make = [] {
    AdsrEnvPoly e;
    e.setTimes(0.002f, 0.006f, 0.0f, 0.015f, 0.025f);
    e.setSustainTarget(0.5f);
    e.setCurveTargets(4.0f, 3.0f, -2.0f);
    e.loop = 1;
    e.prepare(kRate);
    e.seedBroadcast();
    return e;
  };
  auto play = [&](AdsrEnvPoly& e, int j, int t) {
    const Script& s = scripts[j];
    if (t == 0 && s.times[1] > 0.0f) e.setLaneTimes(j, s.times[0], s.times[1], s.times[2], s.times[3], s.times[4]);
    if (t == 0 && s.loop >= 0.0f) e.setLaneLoopAmount(j, s.loop);
    if (t == s.on) e.noteOn(j, false);
    if (t == s.retrigger) e.retriggerLane(j);
    if (t == s.fast) e.setFastReleaseLane(j, 0.05f);
    if (t == s.off) e.noteOff(j);
  };
  AdsrEnvPoly all = make();
  std::vector<AdsrEnvPoly> alone(AdsrEnvPoly::kLanes, make());
  for (int t = 0; t < 300; ++t) {
    if (t == 100) {
      // The sustain glides to a new target on every lane.
      all.setSustainTarget(0.3f);
      for (AdsrEnvPoly& e : alone) e.setSustainTarget(0.3f);
    }
    for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) {
      play(all, j, t);
      play(alone[static_cast<std::size_t>(j)], j, t);
    }
    const auto levels = all.tick();
    for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) {
      AdsrEnvPoly& one = alone[static_cast<std::size_t>(j)];
      ASSERT_EQ(levels[static_cast<std::size_t>(j)], one.tick()[static_cast<std::size_t>(j)]) << "lane " << j << " tick " << t;
      ASSERT_EQ(all.stageOf(j), one.stageOf(j)) << "lane " << j << " tick " << t;
    }
  }
}

TEST(AdsrEnvPoly, AGlideStalledShortOfItsTargetRestsAndTicksAsWithoutTheHold) {
  // A curve gliding to 2 stalls short of it once a step rounds to nothing;
  // the held envelope must still come to rest, and tick exactly as one that
  // is never held: through the held blocks, a catch-up over many samples that
  // moves the stalled glide again, and the release after it.
  auto make = [] {
    AdsrEnvPoly e;
    e.setTimes(0.0f, 0.005f, 0.0f, 0.05f, 0.2f);
    e.setSustainTarget(0.6f);
    e.prepare(48000.0);
    e.seedBroadcast();
    e.setCurveTargets(0.0f, 2.0f, 2.0f);
    for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) e.noteOn(j, false);
    return e;
  };
  AdsrEnvPoly held = make(), plain = make();
  constexpr int kBlock = 64, kBlocks = 400;
  auto same = [&](int at) {
    for (int j = 0; j < AdsrEnvPoly::kLanes; ++j)
      ASSERT_EQ(held.levels[static_cast<std::size_t>(j)], plain.levels[static_cast<std::size_t>(j)]) << at;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(held.curve[static_cast<std::size_t>(i)], plain.curve[static_cast<std::size_t>(i)]) << at;
  };
  bool rested = false;
  for (int b = 0; b < kBlocks; ++b) {
    held.holdRest(true);
    for (int i = 0; i < kBlock; ++i) {
      held.tick();
      plain.tick();
    }
    rested = held.atRest();
    if (b == kBlocks - 1) {
      // A catch-up inside the held block.
      held.stepFactor = plain.stepFactor = static_cast<float>(kBlock);
      held.tick();
      plain.tick();
      held.stepFactor = plain.stepFactor = 1.0f;
    }
    held.holdRest(false);
    same(b);
  }
  EXPECT_TRUE(rested) << "the stalled glide never let the envelope rest";
  EXPECT_NE(plain.curve[1], 2.0f) << "the glide stalls short of its target";
  for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) {
    held.noteOff(j);
    plain.noteOff(j);
  }
  for (int i = 0; i < 4000; ++i) {
    held.tick();
    plain.tick();
    same(kBlocks + i);
  }
}

TEST(AdsrEnvPoly, HeldBlocksTickExactlyAsUnheldTicks) {
  // Inside a hold the envelope may work ticks out ahead; every tick's levels
  // and stages, and every lane's whole state at each block's end, must be
  // those of an envelope never held, whatever comes between the ticks: notes
  // on and off, retriggers, fast releases, catch-ups over many samples, new
  // times (with delays and holds too), curves and sustains, per-lane
  // multipliers and blocks of any length.
  auto make = [] {
    AdsrEnvPoly e;
    e.setTimes(0.0f, 0.004f, 0.0f, 0.01f, 0.02f);
    e.setSustainTarget(0.5f);
    e.setCurveTargets(6.0f, 3.0f, -4.0f);
    e.prepare(48000.0);
    e.seedBroadcast();
    return e;
  };
  AdsrEnvPoly held = make(), plain = make();
  int t = 0;
  std::uint32_t seed = 12345u;
  auto rnd = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  auto both = [&](auto&& f) {
    f(held);
    f(plain);
  };
  // One event between ticks, rarely.
  auto event = [&] {
    const int lane = rnd(AdsrEnvPoly::kLanes);
    switch (rnd(400)) {
    case 0: case 1: case 2: case 3: case 4: case 5: both([&](AdsrEnvPoly& e) { e.noteOn(lane, (lane & 1) != 0); }); break;
    case 6: case 7: case 8: case 9: both([&](AdsrEnvPoly& e) { e.noteOff(lane); }); break;
    case 10: both([&](AdsrEnvPoly& e) { e.retriggerLane(lane); }); break;
    case 11: both([&](AdsrEnvPoly& e) { e.setFastReleaseLane(lane, 0.01f); }); break;
    case 12: both([](AdsrEnvPoly& e) {
        e.stepFactor = 64.0f;
        e.tick();
        e.stepFactor = 1.0f;
      });
      break;
    case 13: {
      const float t = 0.001f * static_cast<float>(1 + rnd(20));
      both([&](AdsrEnvPoly& e) { e.setTimes(0.0f, t, 0.0f, 2.0f * t, 3.0f * t); });
      break;
    }
    case 14: {
      const float s = 0.1f * static_cast<float>(rnd(10));
      both([&](AdsrEnvPoly& e) { e.setSustainTarget(s); });
      break;
    }
    case 15: {
      const float c = static_cast<float>(rnd(11) - 5) * 0.2f;
      const int stage = rnd(3);
      both([&](AdsrEnvPoly& e) { e.setCurveLane_(stage, lane, c); });
      break;
    }
    case 16: {
      const float m = 0.5f + 0.25f * static_cast<float>(rnd(5));
      both([&](AdsrEnvPoly& e) { e.setLaneMul(lane, m); });
      break;
    }
    case 17: both([&](AdsrEnvPoly& e) { e.setLaneTimes(lane, 0.0f, 0.002f, 0.0f, 0.003f, 0.004f); }); break;
    case 18: {
      const float t = 0.001f * static_cast<float>(1 + rnd(20));
      both([&](AdsrEnvPoly& e) { e.setTimes(0.5f * t, t, 2.0f * t, 2.0f * t, 3.0f * t); });
      break;
    }
    default: break;
    }
  };
  auto sameLanes = [&](int at) {
    for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) {
      const AdsrLane& a = held.lanes[static_cast<std::size_t>(j)];
      const AdsrLane& b = plain.lanes[static_cast<std::size_t>(j)];
      ASSERT_EQ(a.stage, b.stage) << at;
      ASSERT_EQ(a.phase, b.phase) << "lane " << j << " at " << at;
      ASSERT_EQ(a.level, b.level) << "lane " << j << " at " << at;
      ASSERT_EQ(a.releaseStart, b.releaseStart) << at;
      ASSERT_EQ(a.decayStart, b.decayStart) << at;
    }
  };
  for (int block = 0; block < 3000; ++block) {
    const int n = 1 + rnd(80);
    held.holdRest(true);
    for (int i = 0; i < n; ++i, ++t) {
      event();
      const auto a = held.tick();
      const auto& b = plain.tick();
      for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) {
        ASSERT_EQ(a[static_cast<std::size_t>(j)], b[static_cast<std::size_t>(j)]) << "lane " << j << " tick " << t;
        ASSERT_EQ(held.stageOf(j), plain.stageOf(j)) << "lane " << j << " tick " << t;
      }
    }
    held.holdRest(false);
    sameLanes(t);
  }
}

namespace {
MultiPointEnv mp(std::vector<MultiPointEnv::Point> pts, int sustain) {
  MultiPointEnv e;
  e.sampleRate = kRate;
  e.setPoints(pts, sustain);
  return e;
}
} // namespace

TEST(MultiPointEnv, SanitisesPointsAndClampsLoopRegions) {
  MultiPointEnv e = mp({{0, 0}, {0, 1}}, 5);
  EXPECT_FLOAT_EQ(e.points[1].time, 1e-4f);
  EXPECT_EQ(e.sustainIndex, 1);
  MultiPointEnv empty = mp({}, 0);
  EXPECT_EQ(empty.points.size(), 2u);
  std::vector<MultiPointEnv::Point> many(60, MultiPointEnv::Point{0.0f, 2.0f, 5.0f, 0});
  MultiPointEnv big = mp(many, 0);
  EXPECT_EQ(big.points.size(), 48u);
  EXPECT_EQ(big.points[3].level, 1.0f);
  EXPECT_EQ(big.points[3].curve, 1.0f);
  int ls = 5, le = 3;
  MultiPointEnv::applyLoopRule(8, 4, ls, le);
  EXPECT_EQ(ls, 3);
  EXPECT_EQ(le, 4);
}

TEST(MultiPointEnv, SegmentCurvesSustainGlideAndReleaseFade) {
  MultiPointEnv up = mp({{0, 0}, {0.1f, 1, 1.0f}, {0.2f, 1}}, 2);
  up.noteOn();
  for (int i = 0; i < 50; ++i) up.tick();
  EXPECT_NEAR(up.level, std::pow(0.5f, 8.0f), 1e-4f);
  MultiPointEnv down = mp({{0, 0}, {0.1f, 1, -1.0f}, {0.2f, 1}}, 2);
  down.noteOn();
  for (int i = 0; i < 50; ++i) down.tick();
  EXPECT_NEAR(down.level, std::pow(0.5f, 0.125f), 1e-3f);

  // Sustain index 0: sustaining at once, gliding 10 ms from the old level.
  MultiPointEnv hold = mp({{0, 0.8f}, {0.1f, 0}}, 0);
  hold.level = 0.2f;
  hold.noteOn();
  EXPECT_EQ(hold.state, MultiPointEnv::kSustaining);
  for (int i = 0; i < 5; ++i) hold.tick();
  EXPECT_NEAR(hold.level, 0.5f, 1e-5f);
  for (int i = 0; i < 10; ++i) hold.tick();
  EXPECT_FLOAT_EQ(hold.level, 0.8f);

  // A release ending at 0.3 fades to 0 over 10 ms.
  MultiPointEnv rel = mp({{0, 0}, {0.01f, 1}, {0.02f, 0.3f}}, 1);
  rel.noteOn();
  for (int i = 0; i < 20; ++i) rel.tick();
  rel.noteOff();
  int n = 0;
  while (rel.state != MultiPointEnv::kFinished && n < 100) {
    rel.tick();
    ++n;
  }
  EXPECT_GE(n, 19);
  EXPECT_LE(n, 22);
}

// The playhead's place on the shape: it runs with the clock, stops at the
// sustain point while the key holds, goes on from there into the release,
// and stands at the end during the fade after a last sustain point.
TEST(MultiPointEnv, ProgressHoldsAtTheSustainPointAndReleasesFromThere) {
  // Points at 0, 50, 100 and 400 ms: the sustain point at 100 ms is a quarter of the shape.
  const std::vector<MultiPointEnv::Point> pts = {{0, 0}, {0.05f, 1}, {0.1f, 0.5f}, {0.4f, 0}};
  const auto ticks = [](MultiPointEnv& e, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) e.tick();
  };
  MultiPointEnv e = mp(pts, 2);
  EXPECT_EQ(e.progress(), 0.0f) << "idle";
  e.noteOn();
  ticks(e, 0.04);
  EXPECT_NEAR(e.progress(), 0.1f, 0.001f) << "running";
  ticks(e, 0.5);
  ASSERT_EQ(e.state, MultiPointEnv::kSustaining);
  EXPECT_FLOAT_EQ(e.progress(), 0.25f) << "held";
  e.noteOff();
  ticks(e, 0.1);
  EXPECT_NEAR(e.progress(), 0.5f, 0.001f) << "releasing";
  ticks(e, 0.4);
  EXPECT_EQ(e.state, MultiPointEnv::kFinished);
  // A sustain point that is the last point: the release is a short fade at the end.
  MultiPointEnv last = mp({{0, 0}, {0.05f, 1}, {0.2f, 0.5f}}, 2);
  last.noteOn();
  ticks(last, 0.3);
  EXPECT_FLOAT_EQ(last.progress(), 1.0f);
  last.noteOff();
  ticks(last, 0.002);
  ASSERT_EQ(last.fading, 1);
  EXPECT_FLOAT_EQ(last.progress(), 1.0f) << "fading";
  // A sustain index outside the point list holds at the start.
  MultiPointEnv stray = mp(pts, 2);
  stray.state = MultiPointEnv::kSustaining;
  for (int index : {-1, 4}) {
    stray.sustainIndex = index;
    EXPECT_EQ(stray.progress(), 0.0f) << index;
  }
}

TEST(MultiPointEnv, LoopsUntilTheNoteOffAndTickByNMatchesSingleTicks) {
  const std::vector<MultiPointEnv::Point> pts = {{0, 0}, {0.01f, 1}, {0.02f, 0.2f}, {0.03f, 0.9f}, {0.05f, 0.5f}, {0.1f, 0}};
  MultiPointEnv e = mp(pts, 4);
  e.setLoopRegion(1, 3, true);
  e.noteOn();
  for (int i = 0; i < 300; ++i) {
    e.tick();
    ASSERT_EQ(e.state, MultiPointEnv::kRunning) << "the loop never reaches the sustain point";
  }
  e.noteOff();
  EXPECT_EQ(e.state, MultiPointEnv::kReleasing);

  MultiPointEnv a = mp(pts, 4);
  MultiPointEnv b = mp(pts, 4);
  a.noteOn();
  b.noteOn();
  for (int block = 0; block < 12; ++block) {
    for (int i = 0; i < 7; ++i) a.tick();
    b.tickByN(7);
    ASSERT_NEAR(a.level, b.level, 1e-4f) << block;
  }
}

TEST(MultiPointEnv, TickByNBeforeTheStartAndAfterTheEndMatchesSingleTicks) {
  const std::vector<MultiPointEnv::Point> pts = {{0, 0}, {0.005f, 1}, {0.01f, 0}};
  MultiPointEnv idleA = mp(pts, 2), idleB = mp(pts, 2);
  MultiPointEnv doneA = mp(pts, 2), doneB = mp(pts, 2);
  for (MultiPointEnv* e : {&doneA, &doneB}) {
    e->noteOn();
    for (int i = 0; i < 2000 && e->state != MultiPointEnv::kFinished; ++i) e->tick();
    ASSERT_EQ(e->state, MultiPointEnv::kFinished);
  }
  MultiPointEnv emptyA, emptyB;
  emptyA.state = emptyB.state = MultiPointEnv::kRunning;
  emptyA.level = emptyB.level = 0.5f;
  for (auto [a, b] : {std::pair{&idleA, &idleB}, std::pair{&doneA, &doneB}, std::pair{&emptyA, &emptyB}}) {
    for (int i = 0; i < 64; ++i) a->tick();
    EXPECT_EQ(b->tickByN(64), a->level);
    EXPECT_EQ(a->state, b->state);
    EXPECT_EQ(a->level, b->level);
    EXPECT_EQ(a->time, b->time);
    EXPECT_EQ(a->segment, b->segment);
  }
}

// A lane given the shared loop amount keeps sharing it: the loop follows a
// later change of the shared amount on every lane, heard as each lane's
// highest level once it loops (sustain 0.2, so the loop peaks at
// 0.2 + 0.8 x the amount).
TEST(AdsrEnvPoly, ALaneGivenTheSharedLoopAmountFollowsItsLaterChanges) {
  AdsrEnvPoly e;
  e.setTimes(0.0f, 0.002f, 0.0f, 0.004f, 0.02f);
  e.setSustainTarget(0.2f);
  e.loop = 1;
  e.loopAmount = 0.25f;
  e.prepare(kRate);
  e.seedBroadcast();
  e.setLaneLoopAmount(0, 0.25f);
  e.loopAmount = 0.75f;
  for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) e.noteOn(j, false);
  std::vector<float> peak(AdsrEnvPoly::kLanes, 0.0f);
  for (int t = 0; t < 200; ++t) {
    const auto& levels = e.tick();
    if (t < 100) continue; // past the first attack to full level
    for (int j = 0; j < AdsrEnvPoly::kLanes; ++j)
      peak[static_cast<std::size_t>(j)] = std::max(peak[static_cast<std::size_t>(j)], levels[static_cast<std::size_t>(j)]);
  }
  for (int j = 0; j < AdsrEnvPoly::kLanes; ++j) EXPECT_NEAR(peak[static_cast<std::size_t>(j)], 0.8f, 0.02f) << "lane " << j;
}

// A lane's time scale plays its shape that much faster on that lane alone;
// a lane outside the eight changes nothing, the envelopes beside it included.
TEST(MultiPointEnvPoly, ALaneTimeScaleSpeedsThatLaneOnly) {
  const std::vector<MultiPointEnv::Point> rise = {{0, 0}, {1.0f, 1}};
  std::array<vxnode::MultiPointEnvPoly, 3> envs;
  for (vxnode::MultiPointEnvPoly& env : envs) {
    env.prepare(kRate);
    env.setPoints(rise, 1);
  }
  vxnode::MultiPointEnvPoly& env = envs[1];
  env.setLaneTimeScale(3, 2.0f);
  for (const int outside : {-1, 8}) env.setLaneTimeScale(outside, 5.0f);
  for (const vxnode::MultiPointEnvPoly& e : envs) {
    EXPECT_EQ(e.stepFactor, 1.0f);
    EXPECT_EQ(e.sampleRate, kRate);
  }
  for (MultiPointEnv& lane : env.lanes) lane.noteOn(false);
  for (int i = 0; i < 500; ++i)
    for (MultiPointEnv& lane : env.lanes) lane.tick();
  for (int l = 0; l < vxnode::MultiPointEnvPoly::kLanes; ++l) {
    SCOPED_TRACE(l);
    EXPECT_NEAR(env.lanes[static_cast<std::size_t>(l)].level, l == 3 ? 1.0f : 0.5f, 0.01f);
  }
  for (const int outer : {0, 2})
    for (const MultiPointEnv& lane : envs[static_cast<std::size_t>(outer)].lanes) EXPECT_EQ(lane.stepFactor, 1.0f);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <utility>
#include <vector>

#include "ArpFixture.h"
#include "engine/arp/ArpRhythm.h"

namespace {

using arptest::ArpRig;
using vxnode::kArpIds;
constexpr int kStep16th = 6000; // 1/16 at 120 BPM and 48 kHz
constexpr int k16th = 1;

// Arp 1 at 1/16 with the clock restarted by the first key.
void sixteenths(ArpRig& rig, int mode) {
  rig.mode(0, mode);
  rig.host.p[kArpIds[0].rateId] = k16th;
  rig.host.p[kArpIds[0].restartId] = 1;
  rig.arps[0].restartOnPhrase = 1;
}

std::vector<int> firstKeys(const ArpRig& rig, std::size_t n) {
  std::vector<int> k = rig.onKeys();
  k.resize(std::min(k.size(), n));
  return k;
}

TEST(ArpSteps, NoteModesWalkTheListInTheirOrder) {
  struct Case {
    const char* name;
    int mode, rhythm, notes;
    std::vector<int> positions;
  };
  const Case cases[] = {
      {"Up", 1, 0, 3, {0, 1, 2, 0, 1}},
      {"Down", 2, 0, 3, {2, 1, 0, 2, 1}},
      {"Down with two notes", 2, 0, 2, {1, 0, 1, 0}},
      {"UpDn", 3, 0, 4, {0, 1, 2, 3, 2, 1, 0, 1}},
      {"DnUp", 5, 0, 4, {3, 2, 1, 0, 1, 2, 3, 2}},
      {"Converge", 6, 0, 5, {0, 4, 1, 3, 2, 0}},
      {"Diverge", 7, 0, 5, {2, 3, 1, 4, 0, 2}},
      {"Ping", 1, 6, 3, {0, 1, 2, 1, 0, 1}},
      {"Stutter", 1, 5, 3, {0, 1, 1, 2, 2, 0, 0}},
      {"Spiral", 1, 7, 3, {0, 1, 0, 2, 1, 0}},
  };
  const int keys[] = {60, 62, 64, 65, 67};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpRig rig;
    sixteenths(rig, c.mode);
    rig.host.p[kArpIds[0].patternId] = c.rhythm;
    for (int i = 0; i < c.notes; ++i) rig.key(keys[i], true);
    rig.run(static_cast<std::int64_t>(c.positions.size() - 1) * kStep16th + 100);
    std::vector<int> expected;
    for (int p : c.positions) expected.push_back(keys[p]);
    EXPECT_EQ(firstKeys(rig, expected.size()), expected);
  }
}

TEST(ArpSteps, RhythmMasksSilenceTheirSteps) {
  struct Case {
    const char* name;
    int rhythm;
    std::vector<int> sounding; // step numbers from 0 within 13 steps
  };
  const Case cases[] = {
      {"Euclid 5 of 8", 1, {0, 2, 3, 5, 6, 8, 10, 11}},
      {"Skip2", 3, {0, 2, 4, 6, 8, 10, 12}},
      {"Skip3", 4, {0, 3, 6, 9, 12}},
      {"Fib", 2, {0, 1, 2, 3, 5, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpRig rig;
    sixteenths(rig, 1);
    rig.host.p[kArpIds[0].patternId] = c.rhythm;
    rig.key(60, true);
    rig.run(12 * kStep16th + 100);
    std::vector<int> steps;
    for (std::int64_t f : rig.onFrames()) steps.push_back(static_cast<int>(f / kStep16th));
    EXPECT_EQ(steps, c.sounding);
  }
}

// Pulses above the step count play every step; when the steps grow past
// them later, the pulses asked for come back without being touched again.
TEST(ArpSteps, EuclidPulsesClampedByTheStepsReturnWhenTheStepsGrow) {
  ArpRig rig;
  sixteenths(rig, 1);
  rig.host.p[kArpIds[0].patternId] = 1;
  rig.host.p[kArpIds[0].eucStepsId] = 6;
  rig.host.p[kArpIds[0].eucPulsesId] = 9;
  rig.key(60, true);
  const auto onsetsIn = [&rig](std::int64_t from, std::int64_t to) {
    const std::vector<std::int64_t> f = rig.onFrames();
    return std::count_if(f.begin(), f.end(), [&](std::int64_t x) { return x >= from && x < to; });
  };
  rig.run(12 * kStep16th);
  EXPECT_EQ(onsetsIn(0, 12 * kStep16th), 12) << "9 pulses of 6 steps: every step";
  rig.host.p[kArpIds[0].eucStepsId] = 12;
  rig.run(24 * kStep16th);
  EXPECT_EQ(onsetsIn(24 * kStep16th, 36 * kStep16th), 9) << "9 pulses of 12 steps";
}

TEST(ArpSteps, RestAndChanceDrawFromTheArpeggiatorsOwnSeed) {
  auto pattern = [](int chance, double rest) {
    ArpRig rig;
    sixteenths(rig, 1);
    for (int s = 0; s < 128; ++s) rig.tp->arpLive[0].chance[s] = chance;
    rig.host.p[kArpIds[0].restId] = rest;
    rig.key(60, true);
    rig.run(64 * kStep16th);
    std::vector<std::int64_t> f = rig.onFrames();
    // Reset replays the same draws.
    rig.arps[0].resetAll();
    return f;
  };
  const auto half = pattern(50, 0.0);
  EXPECT_EQ(half, pattern(50, 0.0));
  EXPECT_GT(half.size(), 20u);
  EXPECT_LT(half.size(), 44u);
  EXPECT_TRUE(pattern(0, 0.0).empty());
  EXPECT_TRUE(pattern(100, 1.0).empty());
  EXPECT_EQ(pattern(100, 0.0005).size(), 64u);
}

TEST(ArpSteps, RatchetsRepeatInsideTheStepWithTheirOwnGates) {
  ArpRig rig;
    sixteenths(rig, 1);
  rig.host.p[kArpIds[0].gateId] = 0.5;
  rig.tp->arpLive[0].ratchet[0] = 4;
  rig.key(60, true);
  rig.run(kStep16th);
  std::vector<std::int64_t> on, off;
  for (const auto& c : rig.host.calls) (c.on ? on : off).push_back(c.frame);
  EXPECT_EQ(on, (std::vector<std::int64_t>{0, 1500, 3000, 4500}));
  EXPECT_EQ(off, (std::vector<std::int64_t>{750, 2250, 3750, 5250}));
}

TEST(ArpSteps, TiedStepHoldsThePreviousNote) {
  ArpRig rig;
    sixteenths(rig, 1);
  rig.tp->arpLive[0].tie[1] = 1;
  rig.key(60, true);
  rig.key(64, true);
  rig.run(3 * kStep16th + 100);
  std::vector<std::pair<std::int64_t, bool>> calls;
  for (const auto& c : rig.host.calls) calls.push_back({c.frame, c.on});
  // The first note holds over the tied second step and ends where the third begins.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], (std::pair<std::int64_t, bool>{0, true}));
  EXPECT_EQ(calls[1], (std::pair<std::int64_t, bool>{2 * kStep16th, false}));
  EXPECT_EQ(calls[2], (std::pair<std::int64_t, bool>{2 * kStep16th, true}));
}

TEST(ArpSteps, ChordsStackOnTheStepKey) {
  struct Case {
    const char* name;
    int lane;  // per-step chord lane (0 follows the parameter)
    int shape; // "Arp Chord Shape"
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Triad lane", 2, 0, {60, 64, 67}},       {"Power5 lane", 3, 0, {60, 67}},
      {"OctPair lane", 5, 0, {60, 72}},        {"Solo lane overrides the shape", 1, 7, {60}},
      {"Maj 7 shape", 0, 7, {60, 64, 67, 71}}, {"Dim 7 lane", 11, 0, {60, 63, 66, 69}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpRig rig;
    sixteenths(rig, 1);
    rig.tp->arpLive[0].chord[0] = c.lane;
    rig.host.p[kArpIds[0].chordShapeId] = c.shape;
    rig.key(60, true);
    rig.run(100);
    EXPECT_EQ(rig.onKeys(), c.keys);
  }
  ArpRig phi;
    sixteenths(phi, 1);
  phi.tp->arpLive[0].chord[0] = 4;
  phi.key(60, true);
  phi.run(100);
  EXPECT_EQ(phi.onKeys(), (std::vector<int>{60, 68}));
  EXPECT_FLOAT_EQ(phi.host.detunes[68], 33.0902f);
  // The drone-hold note is never started as a chord note.
  ArpRig drone;
  sixteenths(drone, 1);
  drone.tp->arpLive[0].chord[0] = 2;
  drone.host.drone = 67;
  drone.key(60, true);
  drone.run(100);
  EXPECT_EQ(drone.onKeys(), (std::vector<int>{60, 64}));
}

// Length of each note the arpeggiator started, in start order.
std::vector<std::int64_t> noteLengths(const ArpRig& rig) {
  std::vector<std::int64_t> lengths;
  const auto& calls = rig.host.calls;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!calls[i].on) continue;
    std::int64_t len = -1;
    for (std::size_t j = i + 1; j < calls.size() && len < 0; ++j)
      if (!calls[j].on && calls[j].key == calls[i].key) len = calls[j].frame - calls[i].frame;
    lengths.push_back(len);
  }
  return lengths;
}

TEST(ArpSteps, GateCurvesAndTheGateLaneSetEachStepsLength) {
  struct Case {
    const char* name;
    int curve; // "Arp Gate Curve"
    std::vector<int> gateLane;
    std::vector<std::int64_t> lengths; // samples of a 6,000-sample step at gate 0.8
    std::uint8_t rangeTop = 0;         // the gate lane's range: top held down by this much of 255
  };
  const Case cases[] = {
      {"Decay", 1, {100, 100, 100, 100}, {4080, 3120, 1920, 4800}},
      {"Build", 2, {100, 100, 100, 100}, {3120, 4080, 4800, 1920}},
      {"Pump", 3, {100, 100, 100, 100}, {2160, 4800, 2160, 4800}},
      // 5 % counts as 10 %, 100 % keeps the gate, 200 % is capped at the whole step.
      {"Gate lane", 0, {5, 100, 200, 50}, {480, 4800, 6000, 2400}},
      // A top of 1 - 204/255 = 0.2 of 200 % holds every step's lane at 40 %.
      {"Gate lane held by its range", 0, {100, 200, 20, 100}, {1920, 1920, 960, 1920}, 204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpRig rig;
    sixteenths(rig, 1);
    rig.host.p[kArpIds[0].gateCurveId] = c.curve;
    for (std::size_t s = 0; s < c.gateLane.size(); ++s) rig.tp->arpLive[0].gate[s] = c.gateLane[s];
    rig.tp->arpBank[0].laneRange[0][1] = {0, 0, c.rangeTop, c.rangeTop};
    rig.key(60, true);
    rig.run(static_cast<std::int64_t>(c.lengths.size()) * kStep16th + 100);
    const std::vector<std::int64_t> got = noteLengths(rig);
    ASSERT_GE(got.size(), c.lengths.size());
    // Within a sample: the gate is a single-precision share of the step.
    for (std::size_t i = 0; i < c.lengths.size(); ++i) EXPECT_NEAR(got[i], c.lengths[i], 1) << "note " << i;
  }
}

TEST(ArpSteps, VelocityModesFixedNotesAndTransposeShapeEachNote) {
  struct Case {
    const char* name;
    std::vector<int> held;
    std::vector<std::pair<int, double>> params; // arp 1 parameter and value
    int degree, octave;                         // lanes of every step
    std::vector<int> keys;
    std::vector<float> velocities;
  };
  const auto& ids = kArpIds[0];
  const float full = 0.8f, accented = 0.8f * 0.7407f;
  const Case cases[] = {
      {"Accent over three notes", {60, 62, 64}, {{ids.velocityId, 1}}, 0, 0, {60, 62, 64, 60}, {full, accented, accented, full}},
      {"Fixed notes ignore the held key", {70}, {{ids.fixedNotesId, 1}}, 4, -1, {52, 52}, {full, full}},
      {"Fixed notes follow the lowest key", {62, 70}, {{ids.fixedNotesId, 1}, {ids.keyTransposeId, 1}}, 4, -1, {54, 54}, {full, full}},
      {"Transposed above 127 folds down", {106}, {{ids.transposeId, 24}}, 0, 0, {118}, {full}},
      {"Transposed below 0 folds up", {5}, {{ids.transposeId, -10}}, 0, 0, {7}, {full}},
      // Degree 5 of a four-note list (two keys over two octaves) is the second
      // key, shifted by the two-octave range once.
      {"Follow MIDI degree past the list climbs by the range", {60, 64}, {{ids.followMidiId, 1}, {ids.octaveId, 2}}, 5, 0, {88, 88}, {full, full}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpRig rig;
    sixteenths(rig, 1);
    for (const auto& [id, v] : c.params) rig.host.p[id] = v;
    for (int s = 0; s < 128; ++s) {
      rig.tp->arpLive[0].degree[s] = c.degree;
      rig.tp->arpLive[0].octave[s] = c.octave;
    }
    for (int k : c.held) rig.key(k, true, full);
    rig.run(static_cast<std::int64_t>(c.keys.size() - 1) * kStep16th + 100);
    std::vector<int> keys;
    std::vector<float> vel;
    for (const auto& call : rig.host.calls)
      if (call.on) {
        keys.push_back(call.key);
        vel.push_back(call.velocity);
      }
    EXPECT_EQ(keys, c.keys);
    ASSERT_EQ(vel.size(), c.velocities.size());
    for (std::size_t i = 0; i < vel.size(); ++i) EXPECT_NEAR(vel[i], c.velocities[i], 1e-5f) << "note " << i;
  }
}

TEST(ArpSteps, AStepDelayMovesTheOnsetByAtMostAShareOfTheStep) {
  constexpr int kStep32nd = 3000; // 1/32 at 120 BPM and 48 kHz
  struct Case {
    int delayMs;
    std::int64_t secondOnset;
  };
  // +50 ms (2,400 samples) is held to 45 % of the step; -10 ms is 480 samples early.
  for (const Case& c : {Case{50, kStep32nd + 1350}, Case{-10, kStep32nd - 480}, Case{0, kStep32nd}}) {
    SCOPED_TRACE(c.delayMs);
    ArpRig rig;
    sixteenths(rig, 1);
    rig.host.p[kArpIds[0].rateId] = 0;
    rig.tp->arpLive[0].delay[1] = c.delayMs;
    rig.key(60, true);
    rig.run(2 * kStep32nd + 100);
    const std::vector<std::int64_t> on = rig.onFrames();
    ASSERT_GE(on.size(), 2u);
    EXPECT_EQ(on[0], 0);
    EXPECT_EQ(on[1], c.secondOnset);
  }
}

TEST(ArpSteps, ModLanesSendOnlyChangesAndAMutedPatternStillSends) {
  for (const bool muted : {false, true}) {
    SCOPED_TRACE(muted ? "muted" : "playing");
    ArpRig rig;
    sixteenths(rig, 1);
    const float lane[] = {0.5f, 0.5f, 0.25f, 0.25f};
    for (int s = 0; s < 4; ++s) rig.tp->arpLive[0].mod[1][s] = lane[s];
    rig.tp->arpBank[0].muteMask = muted ? 1 : 0;
    rig.key(60, true);
    rig.run(4 * kStep16th + 100);
    std::vector<std::pair<std::int64_t, float>> sent;
    for (const auto& m : rig.host.mods) {
      EXPECT_EQ(m.index, 1);
      sent.push_back({m.frame, m.value});
    }
    // Steps 1 and 3 repeat the value before them; step 4 returns the lane to 0.
    EXPECT_EQ(sent, (std::vector<std::pair<std::int64_t, float>>{{0, 0.5f}, {2 * kStep16th, 0.25f}, {4 * kStep16th, 0.0f}}));
    EXPECT_EQ(rig.onKeys().empty(), muted);
  }
}

// Fixed notes make a pattern's degree its key (60 + degree): each pattern
// below plays its own number.
void fillPattern(ArpRig& rig, int pattern, int length) {
  const auto l = rig.tp->arpLanesAt(0, pattern);
  *l.length = length;
  for (int s = 0; s < 128; ++s) l.degree[s] = pattern;
}

std::vector<int> patternsPlayed(ArpRig& rig, int steps) {
  rig.host.p[kArpIds[0].fixedNotesId] = 1;
  rig.key(40, true);
  rig.run(static_cast<std::int64_t>(steps) * kStep16th + 100);
  std::vector<int> p;
  for (int k : rig.onKeys()) p.push_back(k - 60);
  return p;
}

// A chain of pattern 3 (two steps) and pattern 5 (one step).
void chainThreeThenFive(ArpRig& rig) {
  fillPattern(rig, 3, 2);
  fillPattern(rig, 5, 1);
  auto& b = rig.tp->arpBank[0];
  b.chain[0] = 3;
  b.chain[1] = 5;
  b.chainLen = 2;
}

// Frames the arpeggiators were left out of count on their clock: a step or
// gate end due meanwhile comes at the start of the next block, every later
// one on its grid, free-running or following a playing host.
TEST(ArpSteps, FramesLeftOutCountOnTheStepClock) {
  struct Case {
    const char* what;
    bool host;
    std::int64_t leftOut;         // first frame of the block left out
    std::int64_t lateOn, lateOff; // the one event it moves, or -1
  };
  const Case cases[] = {
      {"between events", false, 9600, -1, -1},
      {"over a step", false, 11968, 12000, -1},
      {"over a gate end", false, 10752, -1, 10800},
      {"following a host, over a step", true, 11968, 12000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArpRig rig;
    sixteenths(rig, 1);
    rig.hostPlaying = c.host;
    rig.key(60, true);
    rig.run(c.leftOut);
    rig.leaveOut(64);
    rig.run(5 * kStep16th - c.leftOut - 64);
    std::vector<std::int64_t> ons, offs;
    for (const arptest::NoteCall& n : rig.host.calls) (n.on ? ons : offs).push_back(n.frame);
    ASSERT_EQ(ons.size(), 5u);
    ASSERT_GE(offs.size(), 4u);
    for (std::int64_t k = 0; k < 5; ++k) {
      const std::int64_t on = k * kStep16th, off = on + 4800;
      EXPECT_EQ(ons[static_cast<std::size_t>(k)], on == c.lateOn ? c.leftOut + 64 : on) << "step " << k;
      if (k < 4) {
        EXPECT_EQ(offs[static_cast<std::size_t>(k)], off == c.lateOff ? c.leftOut + 64 : off) << "step " << k;
      }
    }
  }
}

TEST(ArpSequence, ChainsAndSongsAdvanceAtPatternEnds) {
  {
    ArpRig rig;
    sixteenths(rig, 1);
    chainThreeThenFive(rig);
    EXPECT_EQ(patternsPlayed(rig, 7), (std::vector<int>{3, 3, 5, 3, 3, 5, 3, 3}));
  }
  {
    ArpRig rig;
    sixteenths(rig, 1);
    rig.host.p[kArpIds[0].loopId] = 0;
    chainThreeThenFive(rig);
    auto& b = rig.tp->arpBank[0];
    EXPECT_EQ(patternsPlayed(rig, 7), (std::vector<int>{3, 3, 5}));
    EXPECT_EQ(b.xport[vxnode::TestParams::kXportStatus], 4);
    EXPECT_EQ(rig.tp->arpLive[0].playStep.load(), -1);
    EXPECT_EQ(rig.sounding(), 0);
  }
  {
    // Song 1 (2, 4, 4) wins over the chain.
    ArpRig rig;
    sixteenths(rig, 1);
    fillPattern(rig, 2, 1);
    fillPattern(rig, 4, 2);
    auto& b = rig.tp->arpBank[0];
    b.chain[0] = 7;
    b.chainLen = 1;
    b.songs[1].len = 3;
    b.songs[1].entries[0] = 2;
    b.songs[1].entries[1] = 4;
    b.songs[1].entries[2] = 4;
    b.selSong = 1;
    EXPECT_EQ(patternsPlayed(rig, 5), (std::vector<int>{2, 4, 4, 4, 4, 2}));
  }
  {
    // A single pattern of length 4 without loop stops at its fifth onset.
    ArpRig rig;
    sixteenths(rig, 1);
    rig.host.p[kArpIds[0].loopId] = 0;
    rig.host.p[kArpIds[0].gateId] = 1.0;
    fillPattern(rig, 0, 4);
    EXPECT_EQ(patternsPlayed(rig, 6).size(), 4u);
    EXPECT_EQ(rig.host.calls.back().frame, 4 * kStep16th);
    EXPECT_FALSE(rig.host.calls.back().on);
  }
}

// A synced arpeggiator joining a host that plays from mid-bar takes up the
// steps a run from the bar start plays there, in a lone pattern of eight
// steps and in a chain of two and one.
TEST(ArpSequence, JoiningAPlayingHostMidBarPlaysWhatARunFromTheBarStartPlaysThere) {
  constexpr double kFramesPerBeat = 24000.0; // 120 BPM at 48 kHz
  // The keys of the first four steps at or after beat `from` of a host that
  // started playing at beat `start`.
  auto stepsFrom = [](bool chain, double start, double from) {
    ArpRig rig;
    rig.mode(0, 1);
    rig.host.p[kArpIds[0].rateId] = k16th;
    if (chain) {
      chainThreeThenFive(rig);
    } else {
      const auto l = rig.tp->arpLanesAt(0, 0);
      *l.length = 8;
      for (int s = 0; s < 8; ++s) l.degree[s] = s;
    }
    rig.hostPlaying = true;
    rig.hostPpq = start;
    const std::vector<int> keys = patternsPlayed(rig, static_cast<int>((from - start) * 4.0) + 4);
    const std::vector<std::int64_t> at = rig.onFrames();
    std::vector<int> v;
    for (std::size_t i = 0; i < keys.size() && v.size() < 4; ++i)
      if (start + static_cast<double>(at[i]) / kFramesPerBeat >= from - 1e-9) v.push_back(keys[i]);
    return v;
  };
  for (bool chain : {false, true})
    for (double join : {0.25, 1.0, 1.5, 2.75}) {
      SCOPED_TRACE(testing::Message() << (chain ? "chain" : "lone pattern") << ", joined at beat " << join);
      const std::vector<int> joined = stepsFrom(chain, join, join);
      EXPECT_EQ(joined.size(), 4u);
      EXPECT_EQ(joined, stepsFrom(chain, 0.0, join));
    }
}

// A synced arpeggiator whose host plays from the bar start walks its
// pattern, rhythm mask, passes and chain exactly as one started free by its
// first key: the same keys at the same frames, step 0 on the downbeat. A
// host joined later (on a grid line that starts a chain entry but not its
// pattern, on the line of a later Fwd/Rev pass, mid-step) plays from there
// what that run plays.
TEST(ArpSequence, AHostStartedAtTheBarStartOrJoinedLaterPlaysWhatAFreeStartPlays) {
  struct Case {
    const char* name;
    int rhythm;
    int fwdRev;
    bool chain;
  };
  const Case cases[] = {
      {"lone pattern", 0, 0, false},
      {"Euclid 5 of 8", 1, 0, false},
      {"Skip3", 4, 0, false},
      {"Fwd/Rev", 0, 1, false},
      {"chain of two and one", 0, 0, true},
      {"Fwd/Rev over a chain", 0, 1, true},
  };
  constexpr std::int64_t kEnd = 20 * kStep16th + 100;
  constexpr double kFramesPerBeat = 4.0 * kStep16th;
  // Onsets (frame from the bar start, step degree) up to kEnd; free, or with
  // a host playing from beat `join`.
  auto played = [](const Case& c, int arp, bool synced, double join) {
    ArpRig rig;
    const vxnode::ArpEngineIds& ids = kArpIds[arp];
    rig.mode(1 - arp, 0);
    rig.mode(arp, 1);
    rig.host.p[ids.rateId] = k16th;
    rig.host.p[ids.patternId] = c.rhythm;
    rig.host.p[ids.fwdRevId] = c.fwdRev;
    rig.host.p[ids.fixedNotesId] = 1;
    if (c.chain) {
      // Pattern 3 plays degrees 3, 4 and pattern 5 degree 5.
      for (auto [pattern, length] : {std::pair{3, 2}, std::pair{5, 1}}) {
        const auto l = rig.tp->arpLanesAt(arp, pattern);
        *l.length = length;
        for (int s = 0; s < length; ++s) l.degree[s] = pattern + s;
      }
      auto& b = rig.tp->arpBank[arp];
      b.chain[0] = 3;
      b.chain[1] = 5;
      b.chainLen = 2;
    } else {
      const auto l = rig.tp->arpLanesAt(arp, 0);
      *l.length = 6;
      for (int s = 0; s < 6; ++s) l.degree[s] = s;
    }
    if (synced) {
      rig.hostPlaying = true;
      rig.hostPpq = join;
    } else {
      rig.host.p[ids.syncId] = 0;
      rig.host.p[ids.restartId] = 1;
      rig.arps[arp].restartOnPhrase = 1;
    }
    const auto from = static_cast<std::int64_t>(join * kFramesPerBeat);
    rig.key(40, true, 0.8f, 1 << arp);
    rig.run(kEnd - from);
    std::vector<std::pair<std::int64_t, int>> v;
    for (const auto& call : rig.host.calls)
      if (call.on) v.emplace_back(from + call.frame, call.key - 60);
    return v;
  };
  for (int arp : {0, 1})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "arp " << arp + 1 << ", " << c.name);
      const auto freeRun = played(c, arp, false, 0.0);
      ASSERT_FALSE(freeRun.empty());
      EXPECT_EQ(freeRun.front().first, 0);
      EXPECT_EQ(played(c, arp, true, 0.0), freeRun);
      for (double join : {0.75, 1.0, 2.6}) {
        SCOPED_TRACE(testing::Message() << "joined at beat " << join);
        std::vector<std::pair<std::int64_t, int>> tail;
        for (const auto& o : freeRun)
          if (o.first >= static_cast<std::int64_t>(join * kFramesPerBeat)) tail.push_back(o);
        // A join mid-step lands within a sample of the run's onsets.
        const auto joined = played(c, arp, true, join);
        ASSERT_EQ(joined.size(), tail.size());
        for (std::size_t i = 0; i < tail.size(); ++i) {
          EXPECT_EQ(joined[i].second, tail[i].second) << "onset " << i;
          EXPECT_LE(std::abs(joined[i].first - tail[i].first), 1) << "onset " << i;
        }
      }
    }
}

// Held keys walked by a note order, a rhythm and the accent velocity: a
// synced arpeggiator joining a host mid-bar sounds at each later step the key
// and velocity a run started free at the bar start sounds there.
TEST(ArpSequence, AHostJoinedMidBarPlaysTheKeysAndAccentsOfAFreeStart) {
  struct Case {
    const char* name;
    int mode, rhythm, velocity;
    int keys = 4;
  };
  const Case cases[] = {
      {"Ping", 1, vxarp::kPing, 0},
      {"Spiral", 1, vxarp::kSpiral, 0},
      {"Up with accents", 1, 0, 1},
      {"Euclid 5 of 8 with accents", 1, vxarp::kEuclid, 1},
      {"Fibonacci with accents", 1, vxarp::kFib, 1},
      {"Skip2 with accents", 1, vxarp::kSkip2, 1},
      {"Skip3 with accents", 1, vxarp::kSkip3, 1},
      {"UpDn", 3, 0, 0},
      {"UpDn over two keys", 3, 0, 0, 2},
      {"DnUp", 5, 0, 0},
      {"DnUp over Spiral", 5, vxarp::kSpiral, 0},
      {"Converge over Stutter", 6, vxarp::kStutter, 0},
      {"Diverge over Ping", 7, vxarp::kPing, 0},
  };
  constexpr std::int64_t kEnd = 24 * kStep16th + 100;
  constexpr double kFramesPerBeat = 4.0 * kStep16th;
  struct Onset {
    std::int64_t frame;
    int key;
    float velocity;
  };
  auto played = [](const Case& c, bool synced, double join) {
    ArpRig rig;
    rig.mode(1, 0);
    rig.mode(0, c.mode);
    rig.host.p[kArpIds[0].rateId] = k16th;
    rig.host.p[kArpIds[0].patternId] = c.rhythm;
    rig.host.p[kArpIds[0].velocityId] = c.velocity;
    if (synced) {
      rig.hostPlaying = true;
      rig.hostPpq = join;
    } else {
      rig.host.p[kArpIds[0].syncId] = 0;
      rig.host.p[kArpIds[0].restartId] = 1;
      rig.arps[0].restartOnPhrase = 1;
    }
    const auto from = static_cast<std::int64_t>(join * kFramesPerBeat);
    const int keys[] = {60, 62, 64, 67};
    for (int i = 0; i < c.keys; ++i) rig.key(keys[i], true);
    rig.run(kEnd - from);
    std::vector<Onset> v;
    for (const auto& call : rig.host.calls)
      if (call.on) v.push_back({from + call.frame, call.key, call.velocity});
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Onset> freeRun = played(c, false, 0.0);
    ASSERT_GE(freeRun.size(), 8u);
    for (double join : {0.75, 1.25, 2.6, 4.0}) {
      SCOPED_TRACE(testing::Message() << "joined at beat " << join);
      std::vector<Onset> tail;
      for (const Onset& o : freeRun)
        if (o.frame >= static_cast<std::int64_t>(join * kFramesPerBeat)) tail.push_back(o);
      const std::vector<Onset> joined = played(c, true, join);
      ASSERT_EQ(joined.size(), tail.size());
      for (std::size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(joined[i].key, tail[i].key) << "onset " << i;
        EXPECT_FLOAT_EQ(joined[i].velocity, tail[i].velocity) << "onset " << i;
        EXPECT_LE(std::abs(joined[i].frame - tail[i].frame), 1) << "onset " << i;
      }
    }
  }
}

TEST(ArpSequence, ReverseRandomAndFwdRevOrderTheSteps) {
  auto degrees = [](int reverse, int fwdRev, int random) {
    ArpRig rig;
    sixteenths(rig, 1);
    const auto l = rig.tp->arpLanesAt(0, 0);
    *l.length = 4;
    for (int s = 0; s < 4; ++s) l.degree[s] = s;
    rig.host.p[kArpIds[0].reverseId] = reverse;
    rig.host.p[kArpIds[0].fwdRevId] = fwdRev;
    rig.host.p[kArpIds[0].randomId] = random;
    std::vector<int> p = patternsPlayed(rig, 7);
    return p;
  };
  EXPECT_EQ(degrees(1, 0, 0), (std::vector<int>{3, 2, 1, 0, 3, 2, 1, 0}));
  EXPECT_EQ(degrees(0, 1, 0), (std::vector<int>{0, 1, 2, 3, 3, 2, 1, 0}));
  EXPECT_EQ(degrees(1, 1, 0), (std::vector<int>{3, 2, 1, 0, 0, 1, 2, 3}));
  const auto r = degrees(0, 0, 1);
  EXPECT_EQ(r, degrees(0, 0, 1));
  EXPECT_NE(r, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
}

TEST(ArpShared, TwoArpeggiatorsOnOneKeyNeverCutEachOther) {
  ArpRig rig;
    sixteenths(rig, 1);
  rig.mode(1, 1);
  rig.arps[1].restartOnPhrase = 1;
  rig.host.p[kArpIds[1].rateId] = k16th;
  rig.host.p[kArpIds[1].gateId] = 0.5;
  rig.host.p[kArpIds[1].restartId] = 1;
  rig.key(60, true, 0.8f, 3);
  rig.run(kStep16th);
  // Arp 1's gate (0.8) ends after arp 2's (0.5): arp 2 only lets go of its
  // envelope hold, and arp 1's release is the note-off.
  int offs = 0;
  for (const auto& c : rig.host.calls)
    if (!c.on) {
      ++offs;
      EXPECT_EQ(c.frame, 4800);
    }
  EXPECT_EQ(offs, 1);
  EXPECT_EQ(rig.host.envReleases, (std::vector<int>{60}));
}

TEST(ArpStartDelay, HeldKeysSoundFirstThenTheStepsStart) {
  ArpRig rig;
    sixteenths(rig, 1);
  rig.host.p[kArpIds[0].startDelayId] = 250.0;
  rig.key(60, true);
  rig.key(64, true);
  rig.run(13000);
  // Both keys at once, both released after 12,000 samples where the first step fires.
  ASSERT_GE(rig.host.calls.size(), 5u);
  const auto& c = rig.host.calls;
  EXPECT_TRUE(c[0].on && c[1].on && c[0].frame == 0 && c[1].frame == 0);
  EXPECT_TRUE(!c[2].on && !c[3].on && c[2].frame == 12000 && c[3].frame == 12000);
  EXPECT_TRUE(c[4].on && c[4].frame == 12000 && c[4].key == 60);
}

TEST(ArpSwitchOff, ReleasesEverythingAndForgetsTheKeys) {
  ArpRig rig;
    sixteenths(rig, 1);
  rig.host.p[kArpIds[0].latchId] = 1;
  rig.arps[0].latch = 1;
  rig.tp->arpLive[0].mod[2][0] = 0.6f;
  rig.tp->arpLive[0].chord[0] = 2;
  rig.key(60, true);
  rig.key(60, false);
  rig.run(1000);
  EXPECT_EQ(rig.sounding(), 3);
  EXPECT_FLOAT_EQ(rig.host.mods.back().value, 0.6f);
  rig.mode(0, 0);
  rig.run(64);
  EXPECT_EQ(rig.sounding(), 0);
  EXPECT_EQ(rig.arps[0].pressCounter, 0);
  EXPECT_EQ(rig.arps[0].latched[60], 0);
  EXPECT_EQ(rig.host.mods.back().index, 2);
  EXPECT_FLOAT_EQ(rig.host.mods.back().value, 0.0f);
}

TEST(ArpXMorph, TimedMotionsRunOnlyWhileNotesPlay) {
  ArpRig rig;
    sixteenths(rig, 1);
  rig.host.p[vxnode::arpid::kXmTarget] = 3;
  rig.host.p[vxnode::arpid::kXmMotion] = 1; // Loop over one bar: 2 s at 120 BPM
  rig.run(48000);
  EXPECT_DOUBLE_EQ(rig.xm.pos, 0.0) << "no notes: the position stands";
  rig.key(60, true);
  rig.run(48000);
  EXPECT_NEAR(rig.xm.pos, 0.5, 1e-3);
  rig.run(48000);
  EXPECT_LT(std::min(rig.xm.pos, 1.0 - rig.xm.pos), 1e-3) << "the loop wraps";
  rig.host.p[vxnode::arpid::kXmSync] = 0; // one second
  rig.host.p[vxnode::arpid::kXmMotion] = 5;
  rig.run(48000 + 64);
  EXPECT_NEAR(rig.xm.pos, 1.0, 2e-3);
  rig.run(24000);
  EXPECT_NEAR(rig.xm.pos, 0.5, 2e-3) << "Fwd/Rev comes back";
  rig.host.p[vxnode::arpid::kXmTarget] = 0;
  rig.run(64);
  EXPECT_EQ(rig.tp->xmShownPos.load(), -1.0f);
}

// Each timed motion at 1.25 lengths into its run (length "1" unsynced: one
// second), a length index past the table read as its last entry (32), and
// a target turned off and on again starting its run anew.
TEST(ArpXMorph, EachTimedMotionStandsWhereItsFormulaPutsIt) {
  const struct {
    int motion, length;
    double pos;
  } kCases[] = {{1, 2, 0.25}, {2, 2, 1.0}, {3, 2, 0.0}, {4, 2, 0.75}, {5, 2, 0.75}, {1, 9, 1.25 / 32.0}};
  for (const auto& c : kCases) {
    ArpRig rig;
    sixteenths(rig, 1);
    rig.host.p[vxnode::arpid::kXmTarget] = 3;
    rig.host.p[vxnode::arpid::kXmSync] = 0;
    rig.host.p[vxnode::arpid::kXmMotion] = c.motion;
    rig.host.p[vxnode::arpid::kXmLength] = c.length;
    rig.key(60, true);
    rig.run(60000);
    EXPECT_NEAR(rig.xm.pos, c.pos, 2e-3) << "motion " << c.motion << ", length " << c.length;
  }
  ArpRig rig;
  sixteenths(rig, 1);
  rig.host.p[vxnode::arpid::kXmTarget] = 1;
  rig.host.p[vxnode::arpid::kXmSync] = 0;
  rig.host.p[vxnode::arpid::kXmMotion] = 1;
  rig.key(60, true);
  rig.run(24000);
  EXPECT_NEAR(rig.xm.pos, 0.5, 2e-3);
  rig.host.p[vxnode::arpid::kXmTarget] = 0;
  rig.run(64);
  rig.host.p[vxnode::arpid::kXmTarget] = 1;
  rig.run(64);
  EXPECT_NEAR(rig.xm.pos, 64.0 / 48000.0, 1e-6) << "off and on again starts from 0";
}

TEST(ArpXMorph, SongSelectAndPatternSelectChooseByPosition) {
  ArpRig rig;
    sixteenths(rig, 1);
  auto& b = rig.tp->arpBank[0];
  for (int s : {2, 5, 7}) b.songs[s].len = 1;
  rig.host.p[vxnode::arpid::kXmTarget] = 4;
  for (auto [pos, song] : {std::pair{0.0, 2}, {0.5, 5}, {1.0, 7}}) {
    rig.host.p[vxnode::arpid::kXmPosition] = pos;
    rig.run(64);
    EXPECT_EQ(b.selSong, song) << pos;
  }
  // Pattern Select from A (0) to B (4): position 0.5 plays pattern 2.
  ArpRig sel;
    sixteenths(sel, 1);
  fillPattern(sel, 2, 16);
  sel.host.p[vxnode::arpid::kXmTarget] = 3;
  sel.host.p[vxnode::arpid::kXmB] = 4;
  sel.host.p[vxnode::arpid::kXmPosition] = 0.5;
  sel.run(64);
  EXPECT_EQ(patternsPlayed(sel, 2), (std::vector<int>{2, 2, 2}));
}

// Pattern A/B hands pattern B the steps in bit-reversed order as the
// position grows: of four steps, 0 first, then 2; at 0 pattern A plays alone.
TEST(ArpXMorph, PatternABHandsStepsToBInBitReversedOrder) {
  const std::pair<double, std::vector<int>> cases[] = {
      {0.0, {0, 0, 0, 0, 0}},
      {0.25, {1, 0, 0, 0, 1}},
      {0.5, {1, 0, 1, 0, 1}},
  };
  for (const auto& [pos, played] : cases) {
    SCOPED_TRACE(pos);
    ArpRig rig;
    sixteenths(rig, 1);
    fillPattern(rig, 0, 4);
    fillPattern(rig, 1, 4);
    rig.host.p[vxnode::arpid::kXmTarget] = 2;
    rig.host.p[vxnode::arpid::kXmPosition] = pos;
    EXPECT_EQ(patternsPlayed(rig, 4), played);
  }
}

TEST(ArpXMorph, StepStrumFiresAStepOnlyWhenThePositionMoves) {
  ArpRig rig;
    sixteenths(rig, 1);
  fillPattern(rig, 0, 8);
  for (int s = 0; s < 8; ++s) rig.tp->arpLive[0].degree[s] = s;
  rig.host.p[vxnode::arpid::kXmTarget] = 5;
  rig.host.p[vxnode::arpid::kXmPosition] = 0.0;
  std::vector<int> p = patternsPlayed(rig, 4);
  EXPECT_EQ(p, (std::vector<int>{0})) << "holding still fires nothing more";
  rig.host.p[vxnode::arpid::kXmPosition] = 0.5;
  rig.run(64);
  EXPECT_EQ(rig.onKeys().back(), 64);
  EXPECT_EQ(rig.tp->xmShownStep.load(), 4);
  // Another target takes the shown step away in the same sub-block.
  rig.host.p[vxnode::arpid::kXmTarget] = 3;
  rig.run(64);
  EXPECT_EQ(rig.tp->xmShownStep.load(), -1);
}

TEST(ArpRecorder, StepAndLiveRecordingWriteTheSteps) {
  ArpRig rig;
    sixteenths(rig, 1);
  auto& b = rig.tp->arpBank[0];
  b.xport[vxnode::TestParams::kRecMode] = 2;
  b.xport[vxnode::TestParams::kRecPos] = 15;
  vxnode::ArpContext c = rig.ctx();
  vxnode::ArpKeyEvent e{0, 64, 64, 1, true, 1, 0, 0.5f};
  rig.host.p[kArpIds[0].fixedNotesId] = 1;
  EXPECT_TRUE(vxnode::arpRecordKey_(rig.arps[0], rig.arps[1], kArpIds[0], 0, e, c));
  EXPECT_EQ(rig.tp->arpLive[0].degree[15], 4);
  EXPECT_EQ(rig.tp->arpLive[0].octave[15], 0);
  EXPECT_FLOAT_EQ(rig.tp->arpLive[0].level[15], 0.5f);
  EXPECT_EQ(b.xport[vxnode::TestParams::kRecPos], 0) << "wraps";
  EXPECT_EQ(b.xport[vxnode::TestParams::kRecCount], 1);
  EXPECT_EQ(rig.onKeys(), (std::vector<int>{64})) << "audition";
  e.on = false;
  EXPECT_TRUE(vxnode::arpRecordKey_(rig.arps[0], rig.arps[1], kArpIds[0], 0, e, c));
  EXPECT_FALSE(rig.host.calls.back().on);
  e.on = true;
  e.note = 35;
  vxnode::arpRecordKey_(rig.arps[0], rig.arps[1], kArpIds[0], 0, e, c);
  EXPECT_EQ(rig.tp->arpLive[0].degree[0], 11);
  EXPECT_EQ(rig.tp->arpLive[0].octave[0], -3);
  // Live recording lands on the step playing; stopped (no step) or past the
  // pattern's length, on the first step.
  b.xport[vxnode::TestParams::kRecMode] = 1;
  *rig.tp->arpLanesAt(0, 0).length = 16;
  for (const int playing : {-1, 16, 40}) {
    rig.tp->arpLive[0].playStep.store(playing);
    rig.tp->arpLive[0].degree[0] = 0;
    e.note = 62;
    vxnode::arpRecordKey_(rig.arps[0], rig.arps[1], kArpIds[0], 0, e, c);
    EXPECT_EQ(rig.tp->arpLive[0].degree[0], 2) << "play step " << playing;
    e.on = false;
    vxnode::arpRecordKey_(rig.arps[0], rig.arps[1], kArpIds[0], 0, e, c);
    e.on = true;
  }
  b.xport[vxnode::TestParams::kRecMode] = 0;
  EXPECT_FALSE(vxnode::arpRecordKey_(rig.arps[0], rig.arps[1], kArpIds[0], 0, {0, 70, 70, 1, true, 1, 0, 0.5f}, c));
}


// A key played live lands on the step playing when it comes in the step's
// first half and on the step that follows in the second half: the step
// before with Reverse, the same step with Random, whose next step is unknown.
TEST(ArpRecorder, ALiveKeyInTheSecondHalfOfAStepLandsOnTheStepThatFollows) {
  struct Case {
    const char* what;
    int playing;
    double elapsed, shift;
    int reverse, random;
    int expected;
    float velocity = 0.6f, level = 0.6f;
  };
  const Case cases[] = {
      {"first half", 5, 5999.0, 0.0, 0, 0, 5},
      {"halfway", 5, 6000.0, 0.0, 0, 0, 6},
      {"moved into the second half by the step delay", 5, 5000.0, 1000.0, 0, 0, 6},
      {"moved back into the first half by the step delay", 5, 6500.0, -600.0, 0, 0, 5},
      {"last step wraps", 15, 9000.0, 0.0, 0, 0, 0},
      {"reverse", 5, 6000.0, 0.0, 1, 0, 4},
      {"reverse at the first step", 0, 6000.0, 0.0, 1, 0, 15},
      {"random", 5, 6000.0, 0.0, 0, 1, 5},
      {"random with reverse", 5, 6000.0, 0.0, 1, 1, 5},
      {"the softest key still records an audible step", 5, 0.0, 0.0, 0, 0, 5, 1.0f / 127.0f, 0.05f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ArpRig rig;
    rig.mode(0, 1);
    rig.tp->arpBank[0].xport[vxnode::TestParams::kRecMode] = 1;
    rig.tp->arpLive[0].playStep.store(k.playing);
    rig.host.p[kArpIds[0].reverseId] = k.reverse;
    rig.host.p[kArpIds[0].randomId] = k.random;
    vxnode::ArpEngine& e = rig.arps[0];
    e.stepLength = 12000.0;
    e.stepElapsed = k.elapsed;
    e.stepShift = k.shift;
    for (int s = 0; s < 16; ++s) rig.tp->arpLive[0].on[s] = 0;
    vxnode::ArpContext c = rig.ctx();
    ASSERT_TRUE(vxnode::arpRecordKey_(e, rig.arps[1], kArpIds[0], 0, {0, 67, 67, 1, true, 1, 0, k.velocity}, c));
    std::vector<int> written;
    for (int s = 0; s < 16; ++s)
      if (rig.tp->arpLive[0].on[s]) written.push_back(s);
    EXPECT_EQ(written, (std::vector<int>{k.expected}));
    EXPECT_FLOAT_EQ(rig.tp->arpLive[0].level[k.expected], k.level);
  }
}

// With Follow MIDI the recorded key becomes the nearest entry of the held
// keys' pitch-order list (spread over the octave range, on past the list's
// end) plus the semitones left over; a key too far from every entry keeps
// the step's degree and pitch. The recording minds "Arp Transp".
TEST(ArpRecorder, FollowMidiRecordsTheNearestHeldKeyAndTheSemitonesLeft) {
  struct Case {
    std::vector<int> held;
    int octaves, key, transpose;
    int degree, pitch;
  };
  // Held 60, 64, 67 over two octaves: 60 64 67 72 76 79, then 84 88 91 96
  // 100 103 and so on for the entries past the list. One key 60 over one
  // octave: 60 72 ... 120, and every entry past that folds down to 120.
  const std::vector<int> triad{60, 64, 67}, one{60};
  const Case cases[] = {
      {triad, 2, 69, 0, 2, 2},    // 67 at 2, 72 at 3
      {triad, 2, 100, 0, 10, 0},  // the eleventh entry
      {triad, 2, 62, 0, 0, 2},    // a tie between 60 and 64 goes to the first
      {triad, 2, 58, 0, 0, -2},   // below the lowest key
      {triad, 2, 71, 2, 2, 2},    // played 71 with the arpeggiator two semitones up: 69
      {triad, 2, 127, 0, 17, 0},  // 79 + 48
      {triad, 2, 36, 0, 0, -24},  // 24 semitones below the lowest key still follows
      {triad, 2, 35, 0, 7, 5},    // 25 below keeps the step as it was
      {one, 1, 127, 0, 5, 7},     // 144 folds to 120, not to 132
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.held.size() << " keys, key " << k.key);
    ArpRig rig;
    rig.mode(0, 1);
    rig.host.p[kArpIds[0].octaveId] = k.octaves;
    rig.host.p[kArpIds[0].transposeId] = k.transpose;
    rig.arps[0].octaves = k.octaves;
    rig.arps[0].followMidi = 1;
    for (int n : k.held) rig.key(n, true);
    ASSERT_EQ(rig.arps[0].pitchCount, static_cast<int>(k.held.size()) * k.octaves);
    rig.tp->arpBank[0].xport[vxnode::TestParams::kRecMode] = 2;
    rig.tp->arpLive[0].degree[0] = 7;
    rig.tp->arpLive[0].pitch[0] = 5;
    vxnode::ArpContext c = rig.ctx();
    ASSERT_TRUE(vxnode::arpRecordKey_(rig.arps[0], rig.arps[1], kArpIds[0], 0,
                                      {0, static_cast<std::int16_t>(k.key), static_cast<std::int16_t>(k.key), 1, true, 1, 0, 0.5f}, c));
    EXPECT_EQ(rig.tp->arpLive[0].degree[0], k.degree);
    EXPECT_EQ(rig.tp->arpLive[0].pitch[0], k.pitch);
  }
}

// An audition note sounds as a played key, on every oscillator, whatever
// chord marked it before. Its release ends it unless the other arpeggiator
// sounds the same key (then only its envelope hold goes) or it is the drone
// hold's note (then nothing happens).
TEST(ArpRecorder, AnAuditionNoteEndsWithItsKeyUnlessAnotherPartStillSoundsIt) {
  enum Holder { kNobody, kOtherStep, kOtherChord, kOtherPassThrough, kDrone };
  struct Case {
    const char* what;
    Holder holder;
    bool noteOff, envRelease;
  };
  const Case cases[] = {
      {"nobody else", kNobody, true, false},
      {"the other arpeggiator's step", kOtherStep, false, true},
      {"the other arpeggiator's chord note", kOtherChord, false, true},
      {"the other arpeggiator's start delay", kOtherPassThrough, false, true},
      {"the drone hold", kDrone, false, false},
  };
  constexpr int kKey = 64;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ArpRig rig;
    rig.mode(0, 1);
    rig.tp->arpBank[0].xport[vxnode::TestParams::kRecMode] = 2;
    vxnode::ArpEngine& other = rig.arps[1];
    if (k.holder == kOtherStep) other.soundingNote = kKey;
    if (k.holder == kOtherChord) {
      other.soundingNote = 60;
      other.soundingChord = {67, kKey, -1};
      other.soundingChordCount = 2;
    }
    if (k.holder == kOtherPassThrough) {
      other.passNotes[0] = 60;
      other.passNotes[1] = kKey;
      other.passCount = 2;
    }
    if (k.holder == kDrone) rig.host.drone = kKey;
    rig.host.markers[kKey] = true;
    rig.host.detunes[kKey] = 14.0f;
    vxnode::ArpContext c = rig.ctx();
    vxnode::ArpKeyEvent e{0, kKey, kKey, 1, true, 1, 0, 0.5f};
    ASSERT_TRUE(vxnode::arpRecordKey_(rig.arps[0], other, kArpIds[0], 0, e, c));
    EXPECT_FALSE(rig.host.markers[kKey]) << "no longer a chord note";
    ASSERT_EQ(rig.host.calls.size(), 1u);
    EXPECT_TRUE(rig.host.calls[0].on);
    EXPECT_FLOAT_EQ(rig.host.calls[0].velocity, 0.5f);
    // A second press of the held key records again but sounds no second note.
    EXPECT_TRUE(vxnode::arpRecordKey_(rig.arps[0], other, kArpIds[0], 0, e, c));
    EXPECT_EQ(rig.host.calls.size(), 1u);

    rig.host.markers[kKey] = true;
    // The release is the audition's even after recording stopped.
    rig.tp->arpBank[0].xport[vxnode::TestParams::kRecMode] = 0;
    e.on = false;
    ASSERT_TRUE(vxnode::arpRecordKey_(rig.arps[0], other, kArpIds[0], 0, e, c));
    EXPECT_EQ(rig.host.calls.size(), k.noteOff ? 2u : 1u);
    EXPECT_EQ(rig.host.envReleases, k.envRelease ? std::vector<int>{kKey} : std::vector<int>{});
    EXPECT_EQ(rig.host.markers[kKey], !k.noteOff) << "an ended note leaves no chord mark";
    EXPECT_FLOAT_EQ(rig.host.detunes[kKey], k.noteOff ? 0.0f : 14.0f);
    EXPECT_FALSE(vxnode::arpRecordKey_(rig.arps[0], other, kArpIds[0], 0, e, c)) << "a second release is the arpeggiator's";
  }
}

} // namespace

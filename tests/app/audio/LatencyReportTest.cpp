// The latency the instrument reports to the host against the delay a note's
// onset actually takes through the latency-bearing effect slots, and the
// prediction made from parameter values alone against both.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "framework/plugin/IParam.h"
#include "support/OfflineRender.h"

namespace {

using testsupport::OfflineRender;

constexpr double kRate = 48000.0;
constexpr int kUniDrift = 310;
constexpr int kFxAllOn = 1355;
// "FX ... On" and "Master→..." switches and the OSC1 / OSC2 sends of EQ, Dist, Comp and Filter FX.
constexpr int kEqOn = 1340, kDistOn = 1341, kCompOn = 1342, kFilterOn = 1354;
constexpr int kMasterEq = 1356;
constexpr int kOsc1Eq = 882, kOsc1Dist = 877, kOsc1Comp = 872, kOsc1Filter = 1209;
constexpr int kOsc2Eq = 895;
constexpr int kEqPhase = 648;
constexpr int kDistMix = 245, kDistOs = 360;
constexpr int kCompAmount = 17, kCompLookahead = 438, kCompThreshold = 179;
constexpr int kFilterMix = 1204, kFilterDrive = 1208;
constexpr int kLimMix = 459, kLimLookahead = 462;

using Settings = std::vector<std::pair<int, double>>;

// Every latency-bearing effect set so that it adds its delay but hardly
// changes the signal: a flat linear-phase EQ, a trace of oversampled
// distortion and driven filter, a compressor far under its threshold.
const Settings kQuietEffects = {{kFxAllOn, 1},       {kEqPhase, 1},       {kDistMix, 0.002}, {kDistOs, 2},
                                {kCompAmount, 0.01}, {kCompThreshold, 0}, {kCompLookahead, 5}, {kFilterMix, 0.2},
                                {kFilterDrive, 1.0}, {kLimLookahead, 3}};

// Two notes a tritone apart: their sum never repeats within the window, so
// only the true delay lines a delayed copy up with the original.
constexpr int kNoteA = 60, kNoteB = 66;
constexpr int kWindow = 4096;
constexpr int kMaxLag = 3000;

// The delay of `x` against `ref`: the lag of the largest normalised
// correlation over the window that starts where `ref` begins to sound.
int delayOf(const std::vector<float>& ref, const std::vector<float>& x) {
  std::size_t start = 0;
  while (start < ref.size() && std::fabs(ref[start]) < 1e-4f) ++start;
  int best = -1;
  double bestScore = -1.0;
  for (int lag = 0; lag <= kMaxLag; ++lag) {
    double dot = 0.0, energy = 0.0;
    for (std::size_t t = start; t < start + kWindow; ++t) {
      const double y = x[t + static_cast<std::size_t>(lag)];
      dot += ref[t] * y;
      energy += y * y;
    }
    const double score = energy > 0.0 ? dot / std::sqrt(energy) : 0.0;
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

struct Measured {
  int reported = -1;
  int predicted = -1;
  std::vector<float> onset;
};

Measured measure(const Settings& routing) {
  OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  plug.GetParam(kUniDrift)->Set(0.0);
  for (const auto& [index, value] : kQuietEffects) plug.GetParam(index)->Set(value);
  for (const auto& [index, value] : routing) plug.GetParam(index)->Set(value);
  Measured m;
  // The prediction a state load would report, made before any chain moved.
  m.predicted = r.plug().reportPdcAtLoad_();
  // A first note brings every routed chain in; the idle hub then reports
  // what the sub-blocks measured once it has held for its settling time.
  r.noteOn(r.position(), kNoteA);
  r.noteOff(r.position() + 4800, kNoteA);
  r.render(static_cast<std::int64_t>(2.0 * kRate));
  for (int tick = 0; tick < 40; ++tick) r.plug().OnIdle();
  m.reported = plug.GetLatency();
  r.noteOn(r.position(), kNoteA);
  r.noteOn(r.position(), kNoteB);
  m.onset = r.render(kWindow + 2 * kMaxLag).left;
  return m;
}

// Each latency-bearing slot alone, two paths of different latency, a source
// slot with a master one, and all of them at once: the reported latency is
// the sound's delay to the sample, and the prediction already said so.
TEST(LatencyReport, ReportedLatencyIsTheMeasuredDelayOfEveryRouting) {
  const Measured dry = measure({});
  EXPECT_EQ(dry.reported, 0);
  EXPECT_EQ(dry.predicted, 0);
  const std::vector<std::pair<std::string, Settings>> cases = {
      {"linear-phase EQ", {{kEqOn, 1}, {kOsc1Eq, 1}}},
      {"oversampled distortion", {{kDistOn, 1}, {kOsc1Dist, 1}}},
      {"compressor look-ahead", {{kCompOn, 1}, {kOsc1Comp, 1}}},
      {"oversampled filter", {{kFilterOn, 1}, {kOsc1Filter, 1}}},
      {"master limiter", {{kLimMix, 1}}},
      {"compressor on OSC1, EQ on OSC2", {{kCompOn, 1}, {kOsc1Comp, 1}, {kEqOn, 1}, {kOsc2Eq, 1}}},
      {"compressor on OSC1, EQ on the master", {{kCompOn, 1}, {kOsc1Comp, 1}, {kEqOn, 1}, {kMasterEq, 1}}},
      {"oversampled distortion into oversampled filter", {{kDistOn, 1}, {kOsc1Dist, 1}, {kFilterOn, 1}, {kOsc1Filter, 1}}},
      {"everything on OSC1 and the limiter",
       {{kEqOn, 1}, {kOsc1Eq, 1}, {kDistOn, 1}, {kOsc1Dist, 1}, {kCompOn, 1}, {kOsc1Comp, 1}, {kFilterOn, 1}, {kOsc1Filter, 1},
        {kLimMix, 1}}},
  };
  for (const auto& [name, routing] : cases) {
    SCOPED_TRACE(name);
    const Measured m = measure(routing);
    EXPECT_GT(m.reported, 0);
    EXPECT_EQ(delayOf(dry.onset, m.onset), m.reported);
    EXPECT_EQ(m.predicted, m.reported);
  }
}

// A latency that keeps changing is still reported within 90 ticks; one that
// settles is reported after it has held for 30.
TEST(LatencyReport, IdleHubReportsASettledLatencyAfterThirtyTicks) {
  OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  for (const auto& [index, value] : kQuietEffects) plug.GetParam(index)->Set(value);
  r.noteOn(0, 60);
  r.render(4800);
  for (int tick = 0; tick < 40; ++tick) plug.OnIdle();
  ASSERT_EQ(plug.GetLatency(), 0);
  plug.GetParam(kCompOn)->Set(1);
  plug.GetParam(kOsc1Comp)->Set(1);
  r.render(4800);
  const int candidate = r.plug().latencyCandidate();
  ASSERT_EQ(candidate, 240);
  int ticks = 0;
  while (plug.GetLatency() != candidate && ticks < 200) {
    plug.OnIdle();
    ++ticks;
  }
  EXPECT_EQ(ticks, 31);
}

} // namespace

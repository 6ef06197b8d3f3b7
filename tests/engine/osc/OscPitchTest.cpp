// Per-sample pitch of the sub-voices: the drift vibrato (a triangle per
// sub-voice) and the pitch jitter (a fresh random detune every sample) stay
// inside their depth, move the pitch, and leave it exactly alone at or below
// their thresholds.
#include "engine/osc/CoreOscState.h"
#include "engine/voice/CoreAlloc.h"
#include "engine/voice/PolyVoiceCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using vxnode::CoreOscState;

struct Wobble {
  double lowCents = 1e9, highCents = -1e9;
  bool exact = true;
};

// Pitch of sub-voice 0 of lane 0, oscillator 0, over n samples of the per-lane path.
Wobble measure(double rate, float driftCents, float jitterCents, int n) {
  auto st = std::make_unique<CoreOscState>();
  st->prepare(rate);
  static const float sine[4] = {0.0f, 1.0f, 0.0f, -1.0f};
  std::uint8_t active[8] = {1};
  st->setOscTable(0, sine, 4, 1, active);
  std::int32_t notes[8] = {69};
  float baseHz[8] = {440.0f};
  std::uint32_t rng = 1;
  st->uniVoices[0][0] = 1;
  st->rebuildOscSubVoices_(CoreOscState::LaneInputs{rate, active, notes, baseHz, &rng}, 0, 0, true);
  st->driftCents[0][0] = driftCents;
  st->subDriftRate[0][0][0] = 3.0f / static_cast<float>(rate);
  st->laneJitter[0][0] = jitterCents;
  const CoreOscState::LaneMod none;
  Wobble w;
  const float inc = st->subInc[0][0][0];
  for (int i = 0; i < n; ++i) {
    const float before = st->subPhase[0][0][0];
    float l = 0.0f, r = 0.0f;
    st->renderSubsScalar(0, 0, 0, none, l, r);
    const float after = st->subPhase[0][0][0];
    w.exact = w.exact && after == before + inc - std::floor(before + inc);
    double step = static_cast<double>(after) - before;
    if (step < 0.0) step += 1.0;
    const double cents = 1200.0 * std::log2(step / inc);
    w.lowCents = std::min(w.lowCents, cents);
    w.highCents = std::max(w.highCents, cents);
  }
  return w;
}

TEST(OscPitch, VibratoAndJitterStayWithinTheirDepthAndVanishAtTheirThresholds) {
  // The phase step is measured on a float phase near 1: a few thousandths of a cent of rounding.
  constexpr double kRounding = 0.02;
  const struct {
    double rate;
    float drift, jitter;
    double depth; // cents either side; 0: the increment is untouched
  } cases[] = {
      {48000.0, 0.0f, 0.0f, 0.0},
      {48000.0, 1e-4f, 0.0f, 0.0},
      {48000.0, 0.0f, 1e-4f, 0.0},
      {48000.0, 12.0f, 0.0f, 12.0},
      {48000.0, 0.0f, 12.0f, 12.0},
      {96000.0, 0.0f, 12.0f, 12.0 * std::sqrt(2.0)}, // jitter depth grows with the rate
  };
  for (const auto& c : cases) {
    const Wobble w = measure(c.rate, c.drift, c.jitter, 48000);
    if (c.depth == 0.0) {
      EXPECT_TRUE(w.exact) << c.drift << " / " << c.jitter;
      continue;
    }
    EXPECT_FALSE(w.exact);
    EXPECT_LE(w.highCents, c.depth + kRounding) << c.rate << " " << c.drift << " / " << c.jitter;
    EXPECT_GE(w.lowCents, -c.depth - kRounding) << c.rate << " " << c.drift << " / " << c.jitter;
    EXPECT_GT(w.highCents, 0.9 * c.depth) << c.rate << " " << c.drift << " / " << c.jitter;
    EXPECT_LT(w.lowCents, -0.9 * c.depth) << c.rate << " " << c.drift << " / " << c.jitter;
  }
}

} // namespace

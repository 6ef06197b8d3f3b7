/*
 * Produces slow random control signals and a chaotic one. Each tick advances a generator's phase,
 * draws a new target when the phase wraps or a note arrives, and moves the output between the
 * previous and the new target before smoothing and polarity are applied. The generators share one
 * random state and one golden-ratio sequence, so a draw by one changes what the others draw next.
 * The chaos value comes in as an argument to tick.
 */
#include "engine/mod/RandomGen.h"

#include <algorithm>
#include <cmath>

#include "engine/mod/Lfo.h"
#include "engine/mod/ModMath.h"

namespace vxnode {

namespace {
// Beats of the synced divisions 1..7: "1/1" .. "1/8T".
constexpr float kSyncBeats[8] = {0.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 2.0f / 3.0f, 1.0f / 3.0f};
// LFO division index of random sync 9..33.
constexpr int kLfoDivOfSync[25] = {1, 2, 3, 4, 5, 7, 8, 11, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
constexpr int kFirstLfoSync = 9;
constexpr float kWalkStep = 0.4f;
constexpr double kGoldenFraction = 0.618034;
constexpr float kSmoothSpan = 0.4f;
constexpr float kSmoothOff = 1e-5f;
constexpr double kChaosRate = 3000.0;
constexpr float kChaosStepNoRate = 0.0625f;
constexpr float kChaosDt = 0.005f;
constexpr float kSigma = 10.0f, kRho = 28.0f, kBeta = 8.0f / 3.0f;
constexpr float kChaosScale = 0.045454547f;
} // namespace

// Sync 3 is one beat, so tempo 120 gives 120 / 60 / 1 = 2 Hz. A sync value outside both tables
// leaves beats at 0 and falls back to the free rate.
float RandomGenerators::rateOf(const RandGenSettings& s, float tempo, float beatsPerBar) {
  float beats = 0.0f;
  if (s.sync >= 1 && s.sync <= 7) beats = kSyncBeats[s.sync];
  else if (s.sync >= kFirstLfoSync && s.sync <= 33) beats = syncBeatsInBar(kLfoDivOfSync[s.sync - kFirstLfoSync], beatsPerBar);
  if (beats <= 0.0f) return s.rateHz;
  return std::max(tempo, 0.001f) / 60.0f / std::max(beats, 0.01f);
}

float RandomGenerators::draw_(Gen& g, std::int32_t mode, float chaosValue) {
  g.previous = g.target;
  // Drawn in every mode, even where the value goes unused, so each call moves the shared random
  // state on.
  const float u = vxmod::xorshiftBipolar(xorState);
  float t = u;
  switch (mode) {
  case kGauss: {
    const float u2 = vxmod::xorshiftBipolar(xorState);
    const float u3 = vxmod::xorshiftBipolar(xorState);
    t = std::clamp((u + u2 + u3) / 2.0f, -1.0f, 1.0f);
    break;
  }
  case kWalk:
    t = g.previous + kWalkStep * u;
    // Reflects at the limits instead of sticking to them: a step to 1.2 comes back to 0.8.
    if (t > 1.0f) t = 2.0f - t;
    if (t < -1.0f) t = -2.0f - t;
    break;
  case kPhi:
    golden = vxmath::frac(golden + kGoldenFraction);
    t = static_cast<float>(2.0 * golden - 1.0);
    break;
  case kLorenz:
    t = chaosValue;
    break;
  default:
    break;
  }
  g.target = t;
  g.history[g.written % kHistory] = t;
  ++g.written;
  return t;
}

void RandomGenerators::tick(int n, double sampleRate, float tempo, float beatsPerBar, float chaosValue,
                            const std::array<RandGenSettings, kCount>& settings, float* out) {
  const double dt = n / std::max(sampleRate, 1.0);
  for (int i = 0; i < kCount; ++i) {
    const RandGenSettings& s = settings[static_cast<std::size_t>(i)];
    Gen& g = gens[static_cast<std::size_t>(i)];
    if (!s.used) {
      out[i] = 0.0f;
      continue;
    }
    const bool onNote = s.sync == kSyncNote;
    if (onNote) {
      if (noteTrigger) draw_(g, s.mode, chaosValue);
    } else {
      g.phase += rateOf(s, tempo, beatsPerBar) * dt;
      if (g.phase >= 1.0) {
        // However many cycles the phase has run through, one tick makes a single draw.
        g.phase = vxmath::frac(g.phase);
        draw_(g, s.mode, chaosValue);
      }
    }
    float value = g.target;
    if (!onNote && s.mode != kSampleHold) {
      const float p = static_cast<float>(g.phase);
      // The smoothstep weight has zero slope at both ends, so successive targets join without a
      // corner.
      value = g.previous + (g.target - g.previous) * (p * p * (3.0f - 2.0f * p));
    }
    // The time constant in seconds, 0.4 at a smooth of 1. The coefficient is worked out from dt,
    // so the smoothing takes the same time for any chunk length.
    const float w = kSmoothSpan * s.smooth;
    if (w > kSmoothOff)
      g.smoothed += static_cast<float>(1.0 - std::exp(-dt / w)) * (value - g.smoothed);
    else
      g.smoothed = value;
    out[i] = s.polarity == 1 ? 0.5f * g.smoothed + 0.5f : g.smoothed;
  }
  // Cleared after the loop so that every note-synced generator sees the same trigger.
  noteTrigger = false;
}

float ChaosSource::value() const { return std::clamp(x * kChaosScale, -1.0f, 1.0f); }

float ChaosSource::advance(int frames, double sampleRate) {
  accumulator += sampleRate > 0.0 ? static_cast<float>(frames * kChaosRate / sampleRate)
                                  : static_cast<float>(frames) * kChaosStepNoRate;
  const float whole = std::floor(accumulator);
  if (whole >= 1.0f) {
    // Steps above the cap stay in the accumulator for later calls. At 48000 Hz, 48 frames add 3
    // steps.
    const int steps = std::min(static_cast<int>(whole), kMaxSteps);
    accumulator -= static_cast<float>(steps);
    for (int k = 0; k < steps; ++k) {
      // All three new values are computed from the old state before any is stored, as explicit
      // Euler requires.
      const float nx = x + kChaosDt * kSigma * (y - x);
      const float ny = y + kChaosDt * (x * (kRho - z) - y);
      const float nz = z + kChaosDt * (x * y - kBeta * z);
      x = nx;
      y = ny;
      z = nz;
    }
  }
  return value();
}

} // namespace vxnode

/*
 * Splits the right channel at the crossover, shifts the upper band by rotating a Hilbert pair
 * against an oscillator, and adds the bass back with matching phase. prepare() must set rate and
 * coefficients first; processLR() then does the work sample by sample and crossfades between the
 * input and the result. idleAdvance() replaces it for silent stretches and moves only fade and
 * phase. needsReset ties the two together: it is raised once the effect is off and faded out, and
 * the next active call sets the filter states anew.
 */
#include "engine/core/BinauralShift.h"
#include "framework/dsp/MathConstants.h"
#include "framework/plugin/FallbackRates.h"

#include <cmath>
#include <numbers>

namespace vxhilbert {

namespace {
using vxmath::kPi;
// Above this rate the default pair's band edge moves up too far: a longer
// pair is designed for the rate.
constexpr double kDesignAboveRate = 50000.0;
constexpr double kTransitionHz = 43.5924;
constexpr int kDesignedCoefs = 12;
constexpr double kSeriesEnd = 1e-100;

// Nome and modulus of the elliptic half-band design for a transition width
// given as a fraction of the rate.
void transitionParams(double transition, double& k, double& q) {
  // At 96 kHz the transition is 43.5924 / 96000, about 0.000454, which gives a k of about 0.99715
  // after squaring. The nome q then comes from a short power series in e.
  k = std::tan((1.0 - transition * 2.0) * kPi / 4.0);
  k *= k;
  const double kkRoot = std::pow(1.0 - k * k, 0.25);
  const double e = 0.5 * (1.0 - kkRoot) / (1.0 + kkRoot);
  const double e4 = e * e * e * e;
  q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
}

// The coefficient comes from the quotient of two alternating series in q. Both loops end only
// because q lies below 1, so that its growing powers push the terms under kSeriesEnd.
double designCoef(int index, double k, double q, int order) {
  const int c = index + 1;
  double num = 0.0;
  double term = 0.0;
  int sign = 1;
  for (int i = 0;; ++i, sign = -sign) {
    term = std::pow(q, i * (i + 1)) * std::sin((i * 2 + 1) * c * kPi / order) * sign;
    num += term;
    if (std::fabs(term) <= kSeriesEnd) break;
  }
  double den = 0.0;
  sign = -1;
  for (int i = 1;; ++i, sign = -sign) {
    term = std::pow(q, i * i) * std::cos(i * 2 * c * kPi / order) * sign;
    den += term;
    if (std::fabs(term) <= kSeriesEnd) break;
  }
  const double ww = num * std::pow(q, 0.25) / (den + 0.5);
  const double wwsq = ww * ww;
  const double x = std::sqrt((1.0 - wwsq * k) * (1.0 - wwsq / k)) / (1.0 + wwsq);
  return (1.0 - x) / (1.0 + x);
}
} // namespace

void State::prepare(double sampleRate) {
  if (sampleRate > kDesignAboveRate) {
    double k = 0.0;
    double q = 0.0;
    transitionParams(kTransitionHz / sampleRate, k, q);
    // Ascending designed values alternate between the branches; a section
    // squares its coefficient, so the roots are stored.
    for (int i = 0; i < kDesignedCoefs; ++i) {
      const float c = static_cast<float>(std::sqrt(designCoef(i, k, q, kDesignedCoefs * 2 + 1)));
      (i % 2 == 0 ? coefI : coefQ)[static_cast<std::size_t>(i / 2)] = c;
    }
    sections = kMaxSections;
  } else {
    *this = State{};
  }
  clear();
}

void State::clear() {
  stateI = {};
  stateQ = {};
}

} // namespace vxhilbert

namespace vxnode {

namespace {
constexpr float kPiF = std::numbers::pi_v<float>;
constexpr float kTwoPiF = 2.0f * std::numbers::pi_v<float>;
constexpr double kCrossoverHz = 70.0;
constexpr double kFadeSeconds = 0.02;

// Sine by the Bhaskara approximation, the angle wrapped into [-pi, pi).
float bhaskaraSin(float x) {
  // An angle of 4 wraps to about -2.283 and yields about -0.7555, where the exact sine is -0.7568.
  x -= kTwoPiF * std::floor(x / kTwoPiF + 0.5f);
  const float a = std::fabs(x);
  const float p = a * (kPiF - a);
  const float s = 16.0f * p / (5.0f * kPiF * kPiF - 4.0f * p);
  return x < 0.0f ? -s : s;
}

// One topology-preserving state-variable stage: returns band and low.
struct SvfOut {
  float band;
  float low;
};
// s[0] and s[1] are the band and low integrators. The coefficients already contain the damping k,
// so a caller that wants the high output must form x - k * band - low with the same k.
SvfOut svfTick(float* s, float a1, float a2, float a3, float x) {
  const float t = x - s[1];
  const float band = a1 * s[0] + a2 * t;
  const float low = s[1] + a2 * s[0] + a3 * t;
  s[0] = 2.0f * band - s[0];
  s[1] = 2.0f * low - s[1];
  return {band, low};
}

float finiteOr0(float x) { return std::isfinite(x) ? x : 0.0f; }
} // namespace

void BinauralShiftR::prepare(double rate) {
  sampleRate = rate > 1.0 ? rate : vxrate::kFallbackEngineRate;
  hilbert.prepare(sampleRate);
  // The tangent prewarps the crossover, about 0.00458 at 48 kHz. The a set carries damping k1 and
  // the b set k2, the two halves of a fourth-order Butterworth filter; each is run twice to make
  // the eighth-order split.
  const float g = static_cast<float>(std::tan(std::numbers::pi * kCrossoverHz / sampleRate));
  a1 = 1.0f / (1.0f + g * (g + k1));
  a2 = g * a1;
  a3 = g * a2;
  b1 = 1.0f / (1.0f + g * (g + k2));
  b2 = g * b1;
  b3 = g * b2;
  clearStates();
}

// Fade, phase and needsReset are left alone, so clearing the filters does not disturb the
// oscillator.
void BinauralShiftR::clearStates() {
  xoverR = {};
  hpR = {};
  apL = {};
  lowAp = {};
  leftAp = {};
  hilbert.clear();
  qDelayed = 0.0f;
}

void BinauralShiftR::steadyState_(float l, float r) {
  clearStates();
  // For a constant input the low integrators (odd indices) hold the input itself and the band ones
  // zero. Nothing reaches the high band, so its states stay cleared.
  for (std::size_t s = 0; s < xoverR.size(); s += 2) xoverR[s + 1] = r;
  for (std::size_t s = 0; s < apL.size(); s += 2) apL[s + 1] = l;
  for (auto& sec : lowAp) sec = {r, r, -r, -r};
  for (auto& sec : leftAp) sec = {l, l, -l, -l};
  needsReset = 0;
}

// At 48 kHz this is 1/960 per sample.
float BinauralShiftR::fadeStep_() const { return static_cast<float>(1.0 / (kFadeSeconds * sampleRate)); }

float BinauralShiftR::phaseStep_(float shiftHz, bool enabled) const {
  // While disabled the step is 0, so the phase stands still during the fade-out.
  return (enabled && shiftHz > 0.0f) ? static_cast<float>(2.0 * std::numbers::pi * shiftHz / sampleRate) : 0.0f;
}

void BinauralShiftR::moveFade_(bool enabled, float step) {
  fade = std::fmin(1.0f, std::fmax(0.0f, fade + (enabled ? step : -step)));
}

void BinauralShiftR::advancePhase_(float step) {
  phase += step;
  if (phase >= kTwoPiF) phase -= kTwoPiF * std::floor(phase / kTwoPiF);
}

void BinauralShiftR::processLR(float* left, float* right, int n, float shiftHz, bool enabled) {
  if (!right || n <= 0) return;
  if (!enabled && fade <= 0.0f) {
    needsReset = 1;
    return;
  }
  const float step = phaseStep_(shiftHz, enabled);
  const float fadeStep = fadeStep_();
  using vxmath::single::kHalfPi;
  for (int i = 0; i < n; ++i) {
    const float r = finiteOr0(right[i]);
    const float l = left ? finiteOr0(left[i]) : 0.0f;
    // Done inside the loop because it needs the first sample's values; it clears the flag and so
    // runs once.
    if (needsReset) steadyState_(l, r);

    // 8th-order Linkwitz-Riley split at 70 Hz: stages 1, 2, 1, 2 each way.
    const SvfOut first = svfTick(&xoverR[0], a1, a2, a3, r);
    float low = first.low;
    float high = r - k1 * first.band - first.low;
    low = svfTick(&xoverR[2], b1, b2, b3, low).low;
    low = svfTick(&xoverR[4], a1, a2, a3, low).low;
    low = svfTick(&xoverR[6], b1, b2, b3, low).low;
    SvfOut h = svfTick(&hpR[0], b1, b2, b3, high);
    high = high - k2 * h.band - h.low;
    h = svfTick(&hpR[2], a1, a2, a3, high);
    high = high - k1 * h.band - h.low;
    h = svfTick(&hpR[4], b1, b2, b3, high);
    high = high - k2 * h.band - h.low;

    const float iOut = hilbert.runI(high);
    // The Q branch is used one sample late, the delay that the half-band pair needs between its
    // branches for the 90 degrees.
    const float qOut = qDelayed;
    qDelayed = hilbert.runQ(high);
    const float lowAligned = hilbert.runIWith(lowAp, low);

    const float sinP = bhaskaraSin(phase);
    const float cosP = bhaskaraSin(phase + kHalfPi);
    moveFade_(enabled, fadeStep);
    // Taking the sine product away from the cosine product keeps the upper sideband, so
    // frequencies move up. With phase 0 and fade 1 the output is simply iOut + lowAligned.
    right[i] = r + fade * (iOut * cosP - qOut * sinP + lowAligned - r);

    if (left) {
      const SvfOut s1 = svfTick(&apL[0], a1, a2, a3, l);
      // Subtracting twice the damped band output turns the stage into an all-pass. One stage per
      // damping gives the left channel the phase of the recombined split.
      const float ap1 = l - 2.0f * k1 * s1.band;
      const SvfOut s2 = svfTick(&apL[2], b1, b2, b3, ap1);
      const float ap2 = ap1 - 2.0f * k2 * s2.band;
      const float aligned = hilbert.runIWith(leftAp, ap2);
      left[i] = l + (aligned - l) * fade;
    }
    advancePhase_(step);
  }
  if (!enabled && fade <= 0.0f) {
    clearStates();
    needsReset = 1;
  }
}

void BinauralShiftR::idleAdvance(long long n, float shiftHz, bool enabled) {
  if (n <= 0) return;
  if (!enabled && fade <= 0.0f) {
    needsReset = 1;
    return;
  }
  if (needsReset) {
    clearStates();
    needsReset = 0;
  }
  const float step = phaseStep_(shiftHz, enabled);
  const float fadeStep = fadeStep_();
  // Stepping sample by sample repeats the additions and wraps of processLR, so rounding leaves
  // fade and phase where processing would have.
  for (long long i = 0; i < n; ++i) {
    moveFade_(enabled, fadeStep);
    advancePhase_(step);
  }
  if (!enabled && fade <= 0.0f) {
    clearStates();
    needsReset = 1;
  }
}

} // namespace vxnode

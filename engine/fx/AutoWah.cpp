/*
 * Follows the louder channel's level with an attack/release envelope, turns it into a cutoff and
 * runs both channels through filters tuned alike. processSlot bounds the settings, handles type
 * changes and waking, then hands over to processBlock, which eases the settings once per block and
 * ramps them across its samples. setCoefs_ writes the coefficients straight into both filters.
 * prepare must come first, since the smoothing and the tuning depend on sampleRate.
 */
#include "engine/fx/AutoWah.h"

#include <algorithm>
#include <cmath>

#include "engine/fx/FxMath.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

using vxmath::kPi;
// Sweep widths in octaves, indexed by sacred. Entries 1 to 3 end on the top ratio of the matching
// kRatios row: 2^3.7004 is 13. Change the two tables together.
constexpr float kSpans[4] = {3.5f, 3.4713f, 3.7004f, 4.7549f};
constexpr float kRatios[3][6] = {
    {1.0f, 1.618f, 2.618f, 4.236f, 6.854f, 11.09f}, {1.0f, 2.0f, 3.0f, 5.0f, 8.0f, 13.0f}, {1.0f, 3.0f, 6.0f, 9.0f, 18.0f, 27.0f}};
// Filter modes for wah types low-pass, band-pass and high-pass.
constexpr int kModeOfType[3] = {SvfZdf::kLowPass, SvfZdf::kBandPass, SvfZdf::kHighPass};

// Needs sacred in 1 to 3. Nearness is the plain difference, not octaves, and a tie keeps the lower
// entry: in the second row a ratio of 4 lies 1 from both 3 and 5 and gives 3.
float snapRatio(int sacred, float ratio) {
  const float* t = kRatios[sacred - 1];
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::fabs(t[i] - ratio) < std::fabs(t[best] - ratio)) best = i;
  return t[best];
}

// Share of the remaining distance covered per sample: 5 ms at 48000 Hz gives 1 - exp(-1/240),
// about 0.0042.
float coefFor(double seconds, double rate) {
  return std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate))), 0.0f, 1.0f);
}

float fin(float v, float d) { return std::isfinite(v) ? v : d; }

} // namespace

void AutoWah::prepare(double rate) {
  sampleRate = rate;
  for (SvfZdf* f : {&filterL, &filterR}) {
    f->prepare(rate, 8192);
    f->reset();
    f->mode = kModeOfType[type];
  }
  attackCoef = coefFor(std::max(attackMs, 0.5f) * 0.001, rate);
  releaseCoef = coefFor(std::max(releaseMs, 0.5f) * 0.001, rate);
  cutoffCoef = coefFor(0.003, rate);
  if (typePending >= 0) {
    type = typePending;
    typePending = -1;
  }
  wake_();
  mixNow = 0.0f;
}

// Jumps every smoothed setting to its target and empties the filters. mixNow is left to the
// callers, which each choose where the fade starts.
void AutoWah::wake_() {
  typeFade = 1.0f;
  typeProgress = 1.0f;
  prevType = type;
  envelope = 0.0f;
  sensNow = sens;
  resNow = res;
  freqNow = freq;
  // Must follow the freqNow assignment, which restCutoff_ reads.
  cutoffNow = restCutoff_();
  for (SvfZdf* f : {&filterL, &filterR}) {
    f->ic1 = f->ic2 = 0.0f;
    f->mode = kModeOfType[type];
  }
  // No real cutoff or Q is negative, so the next setCoefs_ cannot take its early return.
  lastCutoff_ = lastQ_ = -1.0f;
  needsInit = false;
}

// The cutoff that silence settles at: the base when sweeping up, the top of the span when sweeping
// down. A 300 Hz base with the 3.5 octave span rests at about 3394 Hz.
float AutoWah::restCutoff_() const {
  float r = freqNow;
  if (!up) r = freqNow * fastExp2(kSpans[std::clamp(sacred, 0, 3)]);
  if (sacred >= 1 && sacred <= 3 && freqNow > 0.0f) r = freqNow * snapRatio(sacred, r / freqNow);
  return std::min({r, static_cast<float>(0.45 * sampleRate), 12000.0f});
}

// An envelope of 0.25 already gives the full sweep. With sensitivity 0.5 and envelope 0.125, v is
// 0.25; a 3.5 octave span then lifts 300 Hz by 0.875 octaves to about 550 Hz. The result is not
// capped here; processBlock does that.
float AutoWah::sweepTarget(float env) const {
  float v = sensNow * std::min(4.0f * env, 1.0f);
  if (!up) v = 1.0f - v;
  float target = freqNow * fastExp2(v * kSpans[std::clamp(sacred, 0, 3)]);
  if (sacred >= 1 && sacred <= 3 && freqNow > 0.0f) target = freqNow * snapRatio(sacred, target / freqNow);
  return target;
}

void AutoWah::setCoefs_(float cutoff, float q) {
  if (cutoff == lastCutoff_ && q == lastQ_) return;
  lastCutoff_ = cutoff;
  lastQ_ = q;
  const double f1 = cutoff < 10.0f ? 10.0 : std::min(0.45 * sampleRate, static_cast<double>(cutoff));
  // The second set is for ticks at twice the rate, hence the doubled limit and the doubled divisor
  // in its tangent.
  const double f2 = cutoff < 10.0f ? 10.0 : std::min(0.9 * sampleRate, static_cast<double>(cutoff));
  const float g = static_cast<float>(std::tan(kPi * f1 / sampleRate));
  const float g2 = static_cast<float>(std::tan(kPi * f2 / (2.0 * sampleRate)));
  const float k = 1.0f / q;
  for (SvfZdf* f : {&filterL, &filterR}) {
    f->cutoff = cutoff;
    f->Q = q;
    f->k = k;
    f->g = g;
    f->a1 = 1.0f / (1.0f + g * (g + k));
    f->a2 = g * f->a1;
    f->a3 = g * f->a2;
    f->g2 = g2;
    f->a1x2 = 1.0f / (1.0f + g2 * (g2 + k));
    f->a2x2 = g2 * f->a1x2;
    f->a3x2 = g2 * f->a2x2;
    // Marks the filter as up to date, since its coefficients were just written by hand.
    f->dirty = 0;
  }
}

void AutoWah::processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  // Written as a negated comparison so that a NaN mix counts as off. The slot goes idle only once
  // mixNow has faded too, so switching off does not click.
  if (!(fx.wahMix >= 0.001f) && mixNow < 0.001f) {
    mix = 0.0f;
    slotIdle = true;
    return;
  }
  const bool wasIdle = slotIdle;
  slotIdle = false;
  // fin comes before clamp because clamp lets NaN through.
  mix = std::clamp(fin(fx.wahMix, 0.0f), 0.0f, 1.0f);
  sens = std::clamp(fin(fx.wahSensitivity, 0.5f), 0.0f, 1.0f);
  freq = std::clamp(fin(fx.wahFreqHz, 300.0f), 50.0f, 4000.0f);
  res = std::clamp(fin(fx.wahResonance, 0.5f), 0.0f, 1.0f);
  attackMs = std::max(fin(fx.wahAttackMs, 5.0f), 0.5f);
  releaseMs = std::max(fin(fx.wahReleaseMs, 120.0f), 5.0f);
  attackCoef = coefFor(attackMs / 1000.0, sampleRate);
  releaseCoef = coefFor(releaseMs / 1000.0, sampleRate);
  cutoffCoef = coefFor(0.003, sampleRate);
  const int t = std::clamp(fx.wahType, 0, 2);
  if (t != type) {
    // Turning back mid-fade mirrors the progress: at 0.3 the output is 70% old type, and after the
    // swap 0.7 gives the same blend. This has to be tested before prevType is overwritten.
    if (typeProgress < 1.0f && t == prevType)
      typeProgress = 1.0f - typeProgress;
    else
      typeProgress = 0.0f;
    prevType = type;
    type = t;
    filterL.mode = filterR.mode = kModeOfType[type];
  }
  up = fx.wahDirection == 0;
  sacred = std::clamp(fx.wahSacred, 0, 3);
  if (wasIdle) {
    if (typePending >= 0) {
      type = typePending;
      typePending = -1;
    }
    wake_();
    mixNow = 0.0f;
    needsInit = true;
    // From silence, including a chain waking from its sleep, at its setting.
    if (ctx.afterReset || ctx.wokeFromIdle) mixNow = mix;
  }
  processBlock(left, right, n);
}

void AutoWah::processBlock(float* left, float* right, int n) {
  if (n <= 0) return;
  // The step grows with the block length, so the 50 ms glide does not depend on block size: 480
  // samples at 48000 Hz cover about 18% of the distance.
  const float s = std::clamp(static_cast<float>(1.0 - std::exp(-n / (0.05 * sampleRate))), 0.0f, 1.0f);
  const float m0 = mixNow, s0 = sensNow, r0 = resNow, f0 = freqNow;
  mixNow += s * (mix - mixNow);
  sensNow += s * (sens - sensNow);
  resNow += s * (res - resNow);
  // Glides in octaves, so half a step from 300 to 600 Hz lands on 424 Hz rather than 450.
  freqNow *= fastExp2(s * fastLog2(freq / std::max(freqNow, 1.0f)));
  if (std::fabs(freqNow - freq) < 0.001f) freqNow = freq;
  if (mix < 0.001f && mixNow < 0.001f) {
    needsInit = true;
    return;
  }
  if (needsInit) {
    wake_();
    // wake_ leaves the advanced mixNow in place, so it goes back to m0. This block's mix then
    // stays level and any fade-in starts with the next one.
    mixNow = m0;
  }
  // The end values are kept aside because the loop overwrites sensNow and freqNow, which
  // sweepTarget reads. At the last sample t is 1, so both finish exactly on them.
  const float sens1 = sensNow, res1 = resNow, freq1 = freqNow, mix1 = mixNow;
  const float cutLimit = std::min(static_cast<float>(0.45 * sampleRate), 12000.0f);
  const float typeStep = 1.0f / static_cast<float>(std::max(0.01 * sampleRate, 1.0));
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i + 1) / static_cast<float>(n);
    const float r = r0 + (res1 - r0) * t;
    sensNow = s0 + (sens1 - s0) * t;
    freqNow = f0 + (freq1 - f0) * t;
    const float q = std::clamp(0.6f + 11.4f * r, 0.5f, 25.0f);
    float xl = std::isfinite(left[i]) ? left[i] : 0.0f;
    float xr = std::isfinite(right[i]) ? right[i] : 0.0f;
    // One envelope drives both channels, so they share a cutoff and the stereo image does not
    // shift.
    const float peak = std::max(std::fabs(xl), std::fabs(xr));
    envelope += (peak - envelope) * (envelope < peak ? attackCoef : releaseCoef);
    if (!(envelope >= 0.0f)) envelope = 0.0f;
    const float target = sweepTarget(envelope);
    cutoffNow += (std::min(target, cutLimit) - cutoffNow) * cutoffCoef;
    setCoefs_(cutoffNow, q);
    // The band-pass output peaks at about q, so this brings its centre back to unity gain.
    const float bpGain = 1.0f / q;
    float yl, yr;
    if (typeProgress >= 1.0f) {
      yl = filterL.tickCore_(xl, filterL.a1, filterL.a2, filterL.a3);
      yr = filterR.tickCore_(xr, filterR.a1, filterR.a2, filterR.a3);
      if (type == 1) yl *= bpGain, yr *= bpGain;
    } else {
      // While types fade, one filter tick yields all three responses, so old and new come from the
      // same state and no second filter is needed.
      auto pick = [&](int ty, float lo, float bp, float hi) { return ty == 0 ? lo : (ty == 1 ? bp * bpGain : hi); };
      float lo, bp, hi;
      filterL.tickAll(xl, lo, bp, hi);
      const float oldL = pick(prevType, lo, bp, hi), newL = pick(type, lo, bp, hi);
      filterR.tickAll(xr, lo, bp, hi);
      const float oldR = pick(prevType, lo, bp, hi), newR = pick(type, lo, bp, hi);
      yl = oldL + (newL - oldL) * typeProgress;
      yr = oldR + (newR - oldR) * typeProgress;
      typeProgress = std::min(1.0f, typeProgress + typeStep);
      if (typeProgress >= 1.0f) prevType = type;
    }
    const float m = m0 + (mix1 - m0) * t;
    left[i] = xl * (1.0f - m) + m * yl;
    right[i] = xr * (1.0f - m) + m * yr;
  }
}

} // namespace vxnode

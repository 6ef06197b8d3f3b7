/*
 * Turns a stereo pair down in place when the louder channel stays below a threshold. processSlot
 * cleans the parameters into targets, recomputes coefficients on a change and calls processBlock,
 * which glides mix, threshold and range once per block, then runs detector, open or hold decision
 * and gain per sample. Both channels share one envelope and one gain, so the stereo image holds
 * still. The state carries over between blocks, and prepare has to run first because the
 * coefficients depend on the rate.
 */
#include "engine/fx/Gate.h"

#include <algorithm>
#include <cmath>

#include "engine/fx/FxMath.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

// e^-t/tau has fallen 60 dB when t = tau ln 1000.
using vxmath::kLn1000;

// One-pole step per sample for a time constant in ms: 0.5 ms at 48000 Hz is 24 samples, giving
// about 0.041. The 0.05 ms floor keeps the divisor above zero.
float coef(double ms, double rate) {
  return std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (rate * std::max(ms, 0.05) * 0.001))), 0.0f, 1.0f);
}

} // namespace

void Gate::prepare(double rate) {
  sampleRate = rate;
  detAttackCoef = std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (0.0002 * rate))), 0.0f, 1.0f);
  rmsCoef = std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * rate))), 0.0f, 1.0f);
  recalc_();
  restart_();
}

void Gate::recalc_() {
  ++recalcCount;
  attackCoef = coef(attackMs, sampleRate);
  // The release is the time the gain takes to close by 60 dB, not the time
  // constant of its glide.
  releaseCoef = coef(releaseMs / kLn1000, sampleRate);
  // Capped at 5 ms so that a long release shapes the gain without making the detector slow to see
  // the signal drop.
  detReleaseCoef = coef(std::min(releaseMs, 5.0f), sampleRate);
  holdLen = static_cast<int>(std::floor(std::max(holdMs, 0.0f) * 0.001 * sampleRate));
  scCoef = scHpHz > 0.0f
               ? std::clamp(static_cast<float>(1.0 - std::exp(-2.0 * 3.14159265358979 * scHpHz / sampleRate)), 0.0f, 1.0f)
               : 0.0f;
}

// The state of a gate that starts again: open, snapping its gain.
void Gate::restart_() {
  mixNow = 0.0f;
  snap = true;
  threshDb = threshDbTarget;
  rangeDb = rangeDbTarget;
  holdCount = 0;
  env = 0.0f;
  gain = 1.0f;
  rmsState = 0.0f;
  scL = scR = 0.0f;
  wasOpen = false;
  scActive = false;
}

void Gate::processBlock(float* left, float* right, int n) {
  if (n <= 0) return;
  // The exponent scales with n, so the glide speed does not depend on block size: 480 samples at
  // 48000 Hz cover about 18 % of the distance.
  const float s = std::clamp(static_cast<float>(1.0 - std::exp(-n / (0.05 * sampleRate))), 0.0f, 1.0f);
  const float m0 = mixNow;
  mixNow += s * (mixTarget - mixNow);
  const float m1 = mixNow;
  threshDb += s * (threshDbTarget - threshDb);
  rangeDb += s * (rangeDbTarget - rangeDb);
  if (mixTarget < 1e-4f && m1 < 1e-4f) {
    asleep = true;
    return;
  }
  if (asleep) {
    threshDb = threshDbTarget;
    rangeDb = rangeDbTarget;
    holdCount = 0;
    scR = scL = 0.0f;
    env = 0.0f;
    gain = 1.0f;
    rmsState = 0.0f;
    asleep = false;
    snap = true;
    wasOpen = false;
    scActive = false;
  }
  const float t = std::pow(10.0f, threshDb / 20.0f);
  const float u = rangeDb >= 79.5f ? 0.0f : std::pow(10.0f, -rangeDb / 20.0f);
  const bool sc = scHpHz > 0.0f;
  // Starting the low-pass at the first sample makes the high-passed signal begin at zero, so a
  // constant offset does not read as a burst.
  if (sc && !scActive) {
    scL = std::isfinite(left[0]) ? left[0] : 0.0f;
    scR = std::isfinite(right[0]) ? right[0] : 0.0f;
  }
  scActive = sc;
  for (int i = 0; i < n; ++i) {
    float dl = std::isfinite(left[i]) ? left[i] : 0.0f;
    float dr = std::isfinite(right[i]) ? right[i] : 0.0f;
    if (sc) {
      scL += (dl - scL) * scCoef;
      scR += (dr - scR) * scCoef;
      if (!std::isfinite(scL)) scL = 0.0f;
      if (!std::isfinite(scR)) scR = 0.0f;
      dl -= scL;
      dr -= scR;
    }
    float level;
    if (rms) {
      rmsState += (std::max(dl * dl, dr * dr) - rmsState) * rmsCoef;
      // The negated test catches NaN as well as negative values.
      if (!(rmsState >= 0.0f)) rmsState = 0.0f;
      level = std::sqrt(rmsState);
    } else {
      level = std::max(std::fabs(dl), std::fabs(dr));
    }
    env += (level - env) * (level > env ? detAttackCoef : detReleaseCoef);
    if (!(env >= 0.0f)) env = 0.0f;
    // Hysteresis of about 4 dB: at -40 dB the gate opens at 0.01 and stays open down to 0.00631,
    // which prevents chatter.
    const bool open = env >= (wasOpen ? 0.631f * t : t);
    float target, c;
    if (open) {
      holdCount = holdLen;
      target = 1.0f, c = attackCoef;
    } else if (holdCount > 0) {
      --holdCount;
      target = 1.0f, c = attackCoef;
    } else {
      target = u, c = releaseCoef;
    }
    wasOpen = open;
    if (snap) {
      gain = open ? 1.0f : u;
      snap = false;
    } else {
      gain += (target - gain) * c;
    }
    if (!(gain >= 0.0f) || !std::isfinite(gain)) gain = 0.0f;
    const float m = m0 + (m1 - m0) * static_cast<float>(i + 1) / static_cast<float>(n);
    left[i] = (1.0f - m) * left[i] + m * left[i] * gain;
    right[i] = (1.0f - m) * right[i] + m * right[i] * gain;
  }
  grDb = std::isnan(gain) ? 764.6161f : -6.0206f * fastLog2(std::max(gain, 1e-6f));
}

void Gate::processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  // A NaN mix also lands here. The gate idles only once mixNow has faded out, so switching off
  // does not click.
  if (!(fx.gateMix >= 0.001f) && mixNow < 0.001f) {
    mixTarget = 0.0f;
    grDb = 0.0f;
    slotIdle = true;
    return;
  }
  const bool wasIdle = slotIdle;
  slotIdle = false;
  auto fin = [](float v, float d) { return std::isfinite(v) ? v : d; };
  mixTarget = std::clamp(fin(fx.gateMix, 0.0f), 0.0f, 1.0f);
  threshDbTarget = std::clamp(fin(fx.gateThresholdDb, -40.0f), -80.0f, 0.0f);
  rangeDbTarget = std::clamp(fin(fx.gateRangeDb, 60.0f), 0.0f, 80.0f);
  const float at = std::max(fin(fx.gateAttackMs, 0.5f), 0.05f);
  const float ho = std::max(fin(fx.gateHoldMs, 50.0f), 0.0f);
  const float re = std::max(fin(fx.gateReleaseMs, 120.0f), 5.0f);
  const float hp = std::clamp(fin(fx.gateScHpHz, 0.0f), 0.0f, 2000.0f);
  if (at != attackMs) attackMs = at, recalc_();
  if (ho != holdMs) holdMs = ho, recalc_();
  if (re != releaseMs) releaseMs = re, recalc_();
  if (hp != scHpHz) scHpHz = hp, recalc_();
  const bool wantRms = fx.gateDetect == 1;
  // rmsState holds a squared level, so an envelope of 0.1 carries over as 0.01.
  if (wantRms && !rms) rmsState = std::max(env, 0.0f) * std::max(env, 0.0f);
  rms = wantRms;
  if (wasIdle) {
    // Must follow the target assignments, which restart_ copies, and precede the mixNow snap,
    // which it would zero.
    restart_();
    // From silence, including a chain waking from its sleep, at its setting.
    if (ctx.afterReset || ctx.wokeFromIdle) mixNow = mixTarget;
  }
  processBlock(left, right, n);
}

} // namespace vxnode

/*
 * Crushes a stereo signal: each channel is offset and shaped, optionally low-passed, sampled and
 * held, rounded to a coarse grid, then filtered, tilted, freed of DC and mixed with the dry input.
 * processSlot bounds the settings and splits the block into chunks. processChunk_ moves the
 * smoothed settings once per chunk and redesigns filters only when something they depend on has
 * moved. wake_ clears all running state when the slot comes back from idle.
 */
#include "engine/fx/Bitcrush.h"

#include <algorithm>
#include <cmath>

#include "engine/fx/FxMath.h"

namespace vxnode {
namespace {

// Bit depths for sacred 1, picked from bits without smoothing: 0 gives 13, 0.5 gives 5 and 1 gives
// 2.
constexpr int kFib[5] = {2, 3, 5, 8, 13};

float clip(float x) {
  const float c = std::clamp(x, -3.0f, 3.0f);
  return c * (c * c + 27.0f) / (9.0f * c * c + 27.0f);
}

void design(Biquad& b, double rate, int type, float f, float q, float g) {
  b.sampleRate = rate;
  b.design = Biquad::kCookbook;
  b.type = type;
  b.freq = f;
  b.q = q;
  b.gainDb = g;
  b.recalc();
}

float fin(float v, float d) { return std::isfinite(v) ? v : d; }

} // namespace

void Bitcrush::prepare(double r) {
  sampleRate = r;
  // The pole moves towards 1 as the rate rises, which holds the DC blocker's corner roughly still
  // in Hz: about 0.9975 at 48000 Hz.
  dcPole = std::clamp(static_cast<float>(1.0 - 119.38052083641202 / std::max(r, 8000.0)), 0.9f, 0.99999f);
  for (auto* arr : {&filter, &tiltLow, &tiltHigh, &aa1, &aa2})
    for (Biquad& b : *arr) {
      b.sampleRate = r;
      b.clear();
      b.reapplyDesign_();
    }
  aaCutoff = -1.0f;
  wake_();
}

void Bitcrush::wake_() {
  // Nothing is sounding yet, so a waiting hold mode is taken at once instead of through the fade.
  if (holdPending >= 0) holdMode = holdPending;
  holdPending = -1;
  holdFadeTarget = 1.0f;
  held.fill(0.0f);
  prevHeld.fill(0.0f);
  phase.fill(0.0f);
  err.fill(0.0f);
  dcIn.fill(0.0f);
  dcOut.fill(0.0f);
  for (auto* arr : {&filter, &tiltLow, &tiltHigh, &aa1, &aa2})
    for (Biquad& b : *arr) b.clear();
  rng = kSeed;
  // Negative marks cannot match a real value, so the next chunk redesigns an active anti-alias
  // filter and realigns the hold phases.
  aaCutoff = -1.0f;
  lastOffset = lastHold = -1.0f;
  mixNow = 0.0f;
  holdFade = 1.0f;
  bitDepth = bitDepthTarget;
  dcNow = dc;
  driveNow = drive;
  asymNow = asym;
  filterHzNow = filterHz;
  tiltNow = tilt;
  dirty = true;
}

void Bitcrush::processSlot(const FxParams& fx, const FxSlotContext& ctx, float* left, float* right, int n) {
  if (!(fx.crushMix >= 0.001f) && mixNow < 0.001f) {
    slotIdle = true;
    return;
  }
  const bool wasIdle = slotIdle;
  slotIdle = false;
  rate = std::clamp(fin(fx.crushRate, 0.0f), 0.0f, 1.0f);
  // Squared for finer control at the low end: 0.5 gives 8.75 and 1 gives 32.
  rateFactor = 31.0f * rate * rate + 1.0f;
  bits = std::clamp(fin(fx.crushBits, 0.0f), 0.0f, 1.0f);
  bitDepthTarget = 16.0f - 14.0f * bits;
  sacred = std::clamp(fx.crushSacred, 0, 3);
  drive = std::clamp(fin(fx.crushDrive, 0.0f), 0.0f, 1.0f);
  dither = std::clamp(fin(fx.crushDither, 0.0f), 0.0f, 1.0f);
  filterHz = std::clamp(fin(fx.crushFilterHz, 20000.0f), 20.0f, 20000.0f);
  tilt = std::clamp(fin(fx.crushTilt, 0.0f), -1.0f, 1.0f);
  stereo = std::clamp(fin(fx.crushStereo, 0.0f), 0.0f, 1.0f);
  dc = std::clamp(fin(fx.crushDc, 0.0f), -0.5f, 0.5f);
  asym = std::clamp(fin(fx.crushAsym, 0.0f), -1.0f, 1.0f);
  ns = std::clamp(fin(fx.crushNs, 0.0f), 0.0f, 1.0f);
  mix = std::clamp(fin(fx.crushMix, 0.0f), 0.0f, 1.0f);
  antiAlias = fx.crushAa != 0;
  const bool hp = fx.crushFilterType != 0;
  if (hp != filterHp) {
    filterHp = hp;
    dirty = true;
  }
  const int want = fx.crushHold > 0 ? 1 : 0;
  // A hold mode change waits in holdPending while the wet level dips to 0.35, where processChunk_
  // makes the switch. Asking for the current mode again before that cancels it and lets the level
  // rise.
  if (want != holdMode) {
    holdPending = want;
    holdFadeTarget = 0.35f;
  } else if (holdPending >= 0) {
    holdPending = -1;
    holdFadeTarget = 1.0f;
  }
  // Runs after the settings are read, because wake_ copies those targets into the smoothed values.
  if (wasIdle) {
    wake_();
    // From silence, including a chain waking from its sleep, at its setting.
    if (ctx.afterReset || ctx.wokeFromIdle) mixNow = mix;
  }
  // Drive, tone and bit depth stay constant within a chunk, so the chunk limit also bounds how
  // coarse their steps get.
  for (int off = 0; off < n; off += kMaxChunk) processChunk_(left + off, right + off, std::min(kMaxChunk, n - off));
}

void Bitcrush::updateCoeffs() {
  // The filter is bypassed where it would do next to nothing: a high-pass at 25 Hz or below, a
  // low-pass from 19990 Hz up, or from 0.49 of the rate if that is lower.
  filterOn = filterHp ? filterHzNow > 25.0f : std::min(19990.0, 0.49 * sampleRate) > filterHzNow;
  if (filterOn)
    for (Biquad& b : filter) design(b, sampleRate, filterHp ? Biquad::kHighPass : Biquad::kLowPass, filterHzNow, 0.707f, 0.0f);
  tiltOn = std::fabs(tiltNow) > 0.001f;
  if (tiltOn) {
    // The shelves move in opposite directions: a tilt of 0.5 cuts the lows by 4.5 dB and lifts the
    // highs by 4.5 dB.
    for (Biquad& b : tiltLow) design(b, sampleRate, Biquad::kLowShelf, 500.0f, 0.7f, -9.0f * tiltNow);
    for (Biquad& b : tiltHigh) design(b, sampleRate, Biquad::kHighShelf, 2000.0f, 0.7f, 9.0f * tiltNow);
  }
  dirty = false;
}

void Bitcrush::processChunk_(float* left, float* right, int n) {
  if (n <= 0) return;
  const float k = static_cast<float>(1.0 - std::exp(-n / (0.052 * sampleRate)));
  const float kb = static_cast<float>(1.0 - std::exp(-n / (0.05 * std::max(sampleRate, 8000.0))));
  float m0 = mixNow;
  mixNow += k * (mix - mixNow);
  float m1 = mixNow;
  // The small margin over 0.35 absorbs rounding in the fade.
  if (holdPending >= 0 && holdFade <= 0.3501f) {
    holdMode = holdPending;
    holdPending = -1;
    holdFadeTarget = 1.0f;
  }
  const float h0 = holdFade;
  if (holdFade > holdFadeTarget)
    holdFade = std::max(holdFadeTarget, holdFade - 0.65f * n / static_cast<float>(std::max(0.005 * sampleRate, 1.0)));
  else if (holdFade < holdFadeTarget)
    holdFade = std::min({holdFadeTarget, 1.0f, holdFade + 0.65f * n / static_cast<float>(std::max(0.01 * sampleRate, 1.0))});
  const float h1 = holdFade;
  dcNow += k * (dc - dcNow);
  driveNow += k * (drive - driveNow);
  asymNow += k * (asym - asymNow);
  {
    // Glides in octaves: halfway from 20000 to 5000 Hz is 10000 Hz.
    const float a = std::log2(std::max(filterHzNow, 20.0f)), b = std::log2(std::max(filterHz, 20.0f));
    if (std::fabs(b - a) > 1e-5f) {
      filterHzNow = std::exp2(a + k * (b - a));
      dirty = true;
    }
  }
  if (std::fabs(tilt - tiltNow) > 1e-6f) {
    tiltNow += k * (tilt - tiltNow);
    dirty = true;
  }
  if (m1 < 0.001f && mix < 0.001f) return;
  if (dirty) updateCoeffs();
  bitDepth += kb * (bitDepthTarget - bitDepth);
  // Hold length in samples, scaled by the rate so that it lasts equally long everywhere: a factor
  // of 8.75 is 8.75 samples at 48000 Hz and 17.5 at 96000.
  float hold = static_cast<float>(std::max(sampleRate / 48000.0 * rateFactor, 1.0));
  float depth = bitDepth;
  if (sacred == 3) {
    // Bends only the local ramp ends, so mixNow keeps gliding linearly. A mix of 0.5 becomes about
    // 0.65, while 0 and 1 stay put.
    auto pw = [](float v) { return v <= 0.0f ? 0.0f : fastExp2(0.618034f * fastLog2(v)); };
    m0 = pw(m0);
    m1 = pw(m1);
  } else if (sacred == 2) {
    hold = static_cast<float>(std::max((31.4159 * rate * rate + 1.0) * sampleRate / 48000.0, 1.0));
  } else if (sacred == 1) {
    depth = static_cast<float>(kFib[std::clamp(static_cast<int>((1.0f - bits) * 4.0f + 0.5f), 0, 4)]);
  }
  // Grid steps per unit of amplitude: a depth of 8 gives 128, a depth of 2 gives steps of 0.5.
  const float levels = std::exp2(depth - 1.0f);
  const float g = 9.0f * driveNow + 1.0f;
  const float offset = std::max(hold - 1.0f, 0.0f) * stereo;
  // Both phases advance in step, so they need realigning only when the hold or offset moves. fmod
  // brings a phase left over from a longer hold back into range.
  if (std::fabs(offset - lastOffset) > 0.001f || std::fabs(hold - lastHold) > 0.001f) {
    phase[0] = std::max(std::fmod(phase[0], hold), 0.0f);
    phase[1] = std::fmod(phase[0] + offset, hold);
    lastOffset = offset;
    lastHold = hold;
  }
  const float nsAmt = depth < 15.5f ? ns : 0.0f;
  const bool aaActive = antiAlias && hold > 1.0001f;
  if (aaActive) {
    // Sits at 90% of the held signal's half rate: a hold of 4 at 48000 Hz gives 5400 Hz.
    const float fc = std::clamp(static_cast<float>(0.9 * sampleRate / (2.0 * hold)), 20.0f, static_cast<float>(0.49 * sampleRate));
    if (std::fabs(fc - aaCutoff) > 0.5f) {
      for (int c = 0; c < 2; ++c) {
        // The two Q values together make a fourth-order Butterworth low-pass.
        design(aa1[static_cast<std::size_t>(c)], sampleRate, Biquad::kLowPass, fc, 0.5411961f, 0.0f);
        design(aa2[static_cast<std::size_t>(c)], sampleRate, Biquad::kLowPass, fc, 1.306563f, 0.0f);
      }
      aaCutoff = fc;
    }
  } else if (aaOn) {
    // Cleared on switching off, so old state does not sound when the filter returns.
    for (Biquad& b : aa1) b.clear();
    for (Biquad& b : aa2) b.clear();
  }
  aaOn = aaActive;
  const float gp = g * (1.0f + 0.4f * asymNow), gn = g * (1.0f - 0.4f * asymNow);
  const bool driven = g > 1.001f;
  float removed;
  if (driven) {
    // Sends the DC offset through the same shaper as the signal, so the output stage subtracts
    // what the offset became rather than what was added.
    const float dShaped = clip(dcNow * (dcNow >= 0.0f ? gp : gn));
    removed = dShaped / g;
  } else {
    removed = dcNow;
  }
  const float gFloor = std::max(g, 1.0f);
  for (int i = 0; i < n; ++i) {
    float o[2];
    for (int c = 0; c < 2; ++c) {
      const std::size_t cc = static_cast<std::size_t>(c);
      if (!std::isfinite(held[cc])) held[cc] = err[cc] = 0.0f;
      if (!std::isfinite(err[cc])) err[cc] = 0.0f;
      float in = c == 0 ? left[i] : right[i];
      if (!std::isfinite(in)) in = 0.0f;
      const float x = dcNow + in;
      float y;
      if (driven)
        y = clip(x * (x >= 0.0f ? gp : gn));
      else if (std::fabs(asymNow) > 1e-6f)
        y = x + clip(x * (x >= 0.0f ? gp : gn)) - clip(x * g);
      else
        y = x;
      if (aaActive) y = aa2[cc].tick(aa1[cc].tick(y));
      phase[cc] += 1.0f;
      if (phase[cc] >= hold) {
        // Subtracting keeps the fraction, so uneven holds average out: a hold of 2.5 captures at
        // samples 3, 5, 8 and 10.
        phase[cc] -= hold;
        prevHeld[cc] = held[cc];
        auto next = [&]() {
          // A xorshift generator shared by both channels. Its state must never be 0, or it would
          // stay there; the low 24 bits map to -1 up to just under 1.
          rng ^= rng << 13;
          rng ^= rng >> 17;
          rng ^= rng << 5;
          return static_cast<float>(rng & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
        };
        const float u1 = next();
        const float u2 = next();
        // Two random values summed give triangular dither of at most one grid step, and the
        // previous rounding error is subtracted to shape the noise.
        const float v = y + (u1 + u2) * 0.5f * dither / levels - err[cc] * nsAmt;
        const float sv = v * levels;
        // Rounds to the nearest step: with 128 levels, 0.3 becomes 38.4, then 38, and is held as
        // 0.296875. The constant is just below one half, so values just under a midpoint do not
        // round up.
        held[cc] = std::trunc(sv + std::copysign(0.49999997f, sv)) / levels;
        err[cc] = held[cc] - v;
      }
      float out;
      if (holdMode == 1 && hold > 1.0001f)
        out = (prevHeld[cc] + (phase[cc] / hold) * (held[cc] - prevHeld[cc])) / gFloor - removed;
      else
        out = held[cc] / gFloor - removed;
      if (filterOn) out = filter[cc].tick(out);
      if (tiltOn) out = tiltHigh[cc].tick(tiltLow[cc].tick(out));
      const float dcBlocked = dcPole * dcOut[cc] + (out - dcIn[cc]);
      dcIn[cc] = out;
      dcOut[cc] = dcBlocked;
      o[c] = dcBlocked;
    }
    const float t = static_cast<float>(i + 1) / static_cast<float>(n);
    // Mix and hold fade are both ramped per sample, so neither steps at a chunk edge.
    const float w = (m0 + (m1 - m0) * t) * (h0 + (h1 - h0) * t);
    left[i] = w * o[0] + (1.0f - w) * left[i];
    right[i] = w * o[1] + (1.0f - w) * right[i];
  }
  for (auto* arr : {&filter, &tiltLow, &tiltHigh, &aa1, &aa2})
    for (Biquad& b : *arr) b.sanitize();
}

} // namespace vxnode

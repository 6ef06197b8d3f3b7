/*
 * Distorts stereo samples per lane and oscillator, and hides changes of shape behind short ramps.
 * A type change fades the shaped share down to dry, swaps the type and fades it up again, while a
 * second ramp crossfades between the plain signal and the one filtered through the up and down
 * stages. That second path is shared: once one oscillator needs oversampling, the others except
 * the crushed ones go through the filters too, so that they get the same phase shift. prepare must
 * run before processing, since it sets the ramp lengths and matches the stored cosines to the
 * phases; after that process works a sample at a time, reading the gains that the two advance
 * methods step.
 */
#include "engine/osc/OscShaper.h"

#include "engine/simd/VXMath.h"
#include "framework/dsp/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

// Length of both ramps before the lower bounds apply: at 44100 Hz it gives trunc(88.2) = 88 steps.
constexpr double kGapSeconds = 0.002;
constexpr int kMinGapLen = 16;
constexpr int kMinPathFadeLen = 8;
constexpr float kLogTwo = 0.6931472f;
// The largest float below one half. With 0.5 itself, an input just under 0.5 would sum to 1.0 and
// round up; with this it stays at 0, and an exact 0.5 still goes to 1.
constexpr float kRoundHalf = 0.49999997f;
constexpr float kFmInputLimit = 1.2f;
using vxmath::single::kPi;
// Amount targets are clamped to 0..1, so this value matches none of them and forces setCaches_ to
// compute on first use.
constexpr float kUnsetCache = -1.0f;
// Below this step between samples the antiderivative difference loses its
// precision; the fold of the midpoint is the same limit.
constexpr float kFoldAdaaMinStep = 1e-3f;

// log(cosh v), the antiderivative of tanh.
float logCosh(float v) {
  // Factoring out the larger exponential keeps this finite where cosh would overflow a float: v =
  // 100 gives about 99.307.
  const float a = std::fabs(v);
  return std::log1p(std::exp(-2.0f * a)) + a - kLogTwo;
}

float fold(float v, float k) {
  // The offset of 1 puts zero input on the middle of the rising slope. With k = 1, v = 1 gives r =
  // 2 and returns 1, and v = 1.5 gives r = 2.5 and returns 0.5, folded back.
  const float u = k * v + 1.0f;
  float r = u - 4.0f * std::trunc(u / 4.0f);
  // trunc leaves a remainder with the sign of u, so negative ones move up one period: v = -1.5
  // with k = 1 gives r = -0.5, then 3.5, and returns -0.5.
  if (r < 0.0f) r += 4.0f;
  return r < 2.0f ? r - 1.0f : 3.0f - r;
}

// Antiderivative of fold with respect to v: the triangle's integral, a
// parabola per half period, zero at every period boundary.
float foldIntegral(float v, float k) {
  const float u = k * v + 1.0f;
  float r = u - 4.0f * std::trunc(u / 4.0f);
  if (r < 0.0f) r += 4.0f;
  // Both branches are 0 at r = 2, and a whole period integrates to zero, so the wrapped r is
  // enough and differences across several periods still hold.
  const float t = r < 2.0f ? 0.5f * r * r - r : 3.0f * r - 0.5f * r * r - 4.0f;
  // u moves k times as fast as v, so the integral over u is divided by k.
  return t / k;
}

// The mean of sin over the phase moved from `prev` to `phase` (cosPrev is
// cos(prev)): the sine with first-order antiderivative anti-aliasing, its
// midpoint where the step is too small for the difference to be exact.
constexpr float kFmAdaaMinStep = 1e-3f;
// The caller must pass the phase of its last call as prev. cosPrev is updated on both branches,
// because the next call may take the difference even if this one took the midpoint.
float sineMean(float phase, float prev, float& cosPrev) {
  const float c = std::cos(phase);
  const float d = phase - prev;
  const float s = std::fabs(d) < kFmAdaaMinStep ? std::sin(0.5f * (phase + prev)) : (cosPrev - c) / d;
  cosPrev = c;
  return s;
}

// Rounds to the nearest multiple of 1 / m, halves away from zero. With m = 4, 0.3 becomes 1.2,
// then 1, and returns 0.25; -0.4 becomes -1.6, then -2, and returns -0.5.
float quantise(float h, float m) {
  const float x = m * h;
  const float sign = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
  return std::trunc(x + kRoundHalf * sign) / m;
}

// "FM" is a sine of the input with feedback: its partials reach far above the
// key, so it is shaped oversampled as "Clip" and "Fold" are. "Crush" reduces
// the rate on purpose and stays at the base rate.
bool oversampledType(int type) { return type == OscShaper::kClip || type == OscShaper::kFold || type == OscShaper::kFm; }
bool baseRateType(int type) { return type == OscShaper::kCrush; }

} // namespace

const double OscShaper::kHalfBandCoefs[kTaps] = {0.036681503, 0.13654763, 0.27463177, 0.42313862,
                                                 0.5610987,   0.67754006, 0.76974183, 0.83988965,
                                                 0.8922608,   0.931542,   0.96209455, 0.9878164};

void OscShaper::OscNlOs::clear() {
  for (Stage& s : up_) s.clear();
  for (Stage& s : down_) s.clear();
}

namespace {

// Lanes 0 and 1 of v to two samples of the left channel, 2 and 3 to the right.
inline void storePair(__m128 v, float* left, float* right) {
  _mm_storel_pi(reinterpret_cast<__m64*>(left), v);
  _mm_storeh_pi(reinterpret_cast<__m64*>(right), v);
}

} // namespace

// Writes factor samples to each output, and any factor other than 2 or 4 counts as kMaxFactor, so
// the buffers need room for that many. Stages keep state between calls, so sub-samples must go
// through them in time order.
void OscShaper::OscNlOs::up(float left, float right, float* outL, float* outR, int factor) {
  if (factor != 2 && factor != 4) factor = kMaxFactor;
  const __m128 a = up_[0].up2(left, right);
  if (factor == 2) {
    storePair(a, outL, outR);
    return;
  }
  // Each sub-sample goes on as both chains' input of the next stage.
  const __m128 b0 = up_[1].up2(_mm_moveldup_ps(a));
  const __m128 b1 = up_[1].up2(_mm_movehdup_ps(a));
  if (factor == 4) {
    storePair(b0, outL, outR);
    storePair(b1, outL + 2, outR + 2);
    return;
  }
  // By now the first stage has run once and the second twice; the third runs four times, giving
  // eight sub-samples per channel.
  storePair(up_[2].up2(_mm_moveldup_ps(b0)), outL, outR);
  storePair(up_[2].up2(_mm_movehdup_ps(b0)), outL + 2, outR + 2);
  storePair(up_[2].up2(_mm_moveldup_ps(b1)), outL + 4, outR + 4);
  storePair(up_[2].up2(_mm_movehdup_ps(b1)), outL + 6, outR + 6);
}

// Mirrors up: the stage nearest the base rate, down_[0], runs last for every factor. The factor
// must be the one the buffers were filled with.
void OscShaper::OscNlOs::down(const float* inL, const float* inR, int factor, float& left, float& right) {
  if (factor != 2 && factor != 4) factor = kMaxFactor;
  // Two sub-samples of each channel: left first, left second, right first,
  // right second.
  const auto pair = [&](int i) {
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(inL + i)),
                        reinterpret_cast<const __m64*>(inR + i));
  };
  // A stage gives left and right in lanes 0 and 1; an earlier and a later
  // output make the next stage's pair.
  const auto join = [](__m128 earlier, __m128 later) { return _mm_unpacklo_ps(earlier, later); };
  __m128 out;
  if (factor == 2) {
    out = down_[0].down2(pair(0));
  } else {
    __m128 h0, h1;
    if (factor == 4) {
      h0 = down_[1].down2(pair(0));
      h1 = down_[1].down2(pair(2));
    } else {
      const __m128 q0 = down_[2].down2(pair(0));
      const __m128 q1 = down_[2].down2(pair(2));
      const __m128 q2 = down_[2].down2(pair(4));
      const __m128 q3 = down_[2].down2(pair(6));
      h0 = down_[1].down2(join(q0, q1));
      h1 = down_[1].down2(join(q2, q3));
    }
    out = down_[0].down2(join(h0, h1));
  }
  // _mm_store_ps needs 16-byte alignment.
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, out);
  left = lanes[0];
  right = lanes[1];
}

int OscShaper::gapLength_() const {
  return std::max(kMinGapLen, static_cast<int>(std::trunc(sampleRate * kGapSeconds)));
}

void OscShaper::prepare(double rate) {
  sampleRate = rate;
  distGapLen = gapLength_();
  osPathFadeLen = std::max(kMinPathFadeLen, static_cast<int>(std::trunc(sampleRate * kGapSeconds)));
  for (auto& osc : oscNlOs)
    for (auto& os : osc) os.clear();
  for (int l = 0; l < kLanes; ++l)
    for (int o = 0; o < kOscs; ++o) {
      // Forgetting the cached amounts makes setCaches_ recompute, which also brings a new sample
      // rate into crushHold.
      clipAmountCache[l][o] = kUnsetCache;
      crushAmountCache[l][o] = kUnsetCache;
      crushHold[l][o] = 1;
      crushLevels[l][o] = 1.0f;
      // sineMean relies on the stored cosine belonging to the stored phase; the phases are kept
      // here, so the cosines are rebuilt from them.
      fmCosL[l][o] = std::cos(fmPhaseL[l][o]);
      fmCosR[l][o] = std::cos(fmPhaseR[l][o]);
    }
}

// Ends both ramps at once. A type still waiting for its fade-out is dropped and the current one
// stays, unlike in endGapsForSilentCore, which applies it.
void OscShaper::reset() {
  for (int o = 0; o < kOscs; ++o) {
    distGapState[o] = 0;
    distGapRemain[o] = 0;
    distPendingType[o] = oscDistType[o];
    distGapGain[o] = distGapFrom[o] = distGapTo[o] = 1.0f;
    // A path fade under way lands on its destination, not on its momentary level, so the level
    // again agrees with the current types.
    const float target = osPathRemain[o] > 0 ? osPathTo[o] : osPathLevel[o];
    osPathLevel[o] = osPathTo[o] = target;
    osPathRemain[o] = 0;
  }
  distGapPending = false;
  osMatchPending = false;
}

void OscShaper::endGapsForSilentCore() {
  for (int o = 0; o < kOscs; ++o) {
    // Only in state 1 is the new type still waiting; in state 2 it was applied when the fade-in
    // began.
    if (distGapState[o] == 1) applyOscDistType_(o, distPendingType[o], false);
    distGapState[o] = 0;
    distGapRemain[o] = 0;
    distGapGain[o] = distGapFrom[o] = distGapTo[o] = 1.0f;
  }
  distGapPending = false;
}

void OscShaper::clearOsc_(int osc) {
  for (auto& os : oscNlOs[osc]) os.clear();
}

void OscShaper::clearAll_() {
  for (int o = 0; o < kOscs; ++o) clearOsc_(o);
}

// distGapState is 0 when idle, 1 while the old type fades to dry and 2 while the new one fades in.
// The amount is taken over in every state and reaches the lanes through smoothAmount; a non-finite
// amount rejects the whole call, type included.
void OscShaper::setOscDistortion(int osc, int type, float amount, bool anyLaneActive) {
  if (osc < 0 || osc >= kOscs || !std::isfinite(amount)) return;
  type = std::clamp(type, 0, 4);
  oscDistAmount[osc] = std::clamp(amount, 0.0f, 1.0f);
  laneDistSettled = false;
  if (distGapState[osc] != 0) {
    if (type == distPendingType[osc]) return;
    distPendingType[osc] = type;
    // In state 1 the running fade-out simply ends in the newer type. In state 2 the ramp turns
    // round from its present gain, so there is no jump.
    if (distGapState[osc] == 2) {
      distGapState[osc] = 1;
      distGapFrom[osc] = distGapGain[osc];
      distGapTo[osc] = 0.0f;
      distGapRemain[osc] = distGapLen;
      distGapPending = true;
    }
    return;
  }
  if (type == oscDistType[osc]) return;
  if (!anyLaneActive) {
    applyOscDistType_(osc, type, false);
    return;
  }
  distGapLen = gapLength_();
  distGapRemain[osc] = distGapLen;
  distGapPending = true;
  // kOff has no shaped signal to fade out, so the new type is applied at once with gain 0 and only
  // the fade-in runs.
  if (oscDistType[osc] != kOff) {
    distPendingType[osc] = type;
    distGapState[osc] = 1;
    distGapFrom[osc] = distGapGain[osc];
    distGapTo[osc] = 0.0f;
  } else {
    applyOscDistType_(osc, type, true);
    distPendingType[osc] = type;
    distGapState[osc] = 2;
    distGapGain[osc] = distGapFrom[osc] = 0.0f;
    distGapTo[osc] = 1.0f;
  }
}

// Moves each active ramp one step per call. A full change takes twice distGapLen calls: with 88,
// the type is swapped on the 88th, at gain 0, and the ramp ends on the 176th.
void OscShaper::distGapAdvance_(bool anyLaneActive) {
  bool pending = false;
  for (int o = 0; o < kOscs; ++o) {
    if (distGapState[o] == 0) continue;
    if (distGapRemain[o] > 0) {
      --distGapRemain[o];
      const float t = 1.0f - static_cast<float>(distGapRemain[o]) / static_cast<float>(distGapLen);
      distGapGain[o] = distGapFrom[o] + (distGapTo[o] - distGapFrom[o]) * vxmath::smoothstep(t);
    }
    if (distGapRemain[o] <= 0) {
      distGapGain[o] = distGapTo[o];
      if (distGapState[o] == 1) {
        applyOscDistType_(o, distPendingType[o], anyLaneActive);
        distGapState[o] = 2;
        distGapFrom[o] = 0.0f;
        distGapTo[o] = 1.0f;
        distGapRemain[o] = distGapLen;
      } else {
        distGapState[o] = 0;
      }
    }
    pending = pending || distGapState[o] != 0;
  }
  distGapPending = pending;
}

void OscShaper::applyOscDistType_(int osc, int type, bool anyLaneActive) {
  // Stale filter state is cleared only while the filtered path is neither needed nor audible;
  // clearing it in use would cut the signal. The test must come before the type is overwritten.
  if (type != oscDistType[osc] && !voiceHasOsDist && osPathLevel[osc] <= 0.0f) clearOsc_(osc);
  oscDistType[osc] = type;
  updateVoiceHasOsDist_(true, anyLaneActive);
}

void OscShaper::updateVoiceHasOsDist_(bool typesChanged, bool anyLaneActive) {
  const bool previous = voiceHasOsDist;
  bool has = false;
  for (int o = 0; o < kOscs; ++o) has = has || oversampledType(oscDistType[o]);
  voiceHasOsDist = distOversample >= 2 && has;
  osPathFadeLen = std::max(kMinPathFadeLen, static_cast<int>(std::trunc(sampleRate * kGapSeconds)));
  for (int o = 0; o < kOscs; ++o) {
    // With one oscillator on kClip, another on kOff is also sent through the filters (target 1),
    // while one on kCrush stays out (target 0).
    const float target = voiceHasOsDist && !baseRateType(oscDistType[o]) ? 1.0f : 0.0f;
    // Comparing with a running fade's destination keeps that fade from being restarted when its
    // target is unchanged.
    const float current = osPathRemain[o] > 0 ? osPathTo[o] : osPathLevel[o];
    if (target == current) continue;
    // Fading is only for type changes while lanes sound; otherwise the level jumps to its target.
    if (typesChanged && anyLaneActive) {
      osPathFrom[o] = osPathLevel[o];
      osPathTo[o] = target;
      osPathRemain[o] = osPathFadeLen;
      osMatchPending = true;
      if (target >= 1.0f) clearOsc_(o);
    } else {
      osPathLevel[o] = osPathTo[o] = target;
      osPathRemain[o] = 0;
      if (typesChanged) clearOsc_(o);
    }
  }
  if (!typesChanged && voiceHasOsDist != previous) clearAll_();
}

void OscShaper::osMatchAdvance_() {
  bool pending = false;
  for (int o = 0; o < kOscs; ++o) {
    if (osPathRemain[o] <= 0) continue;
    --osPathRemain[o];
    const float t = 1.0f - static_cast<float>(osPathRemain[o]) / static_cast<float>(osPathFadeLen);
    osPathLevel[o] = osPathFrom[o] + (osPathTo[o] - osPathFrom[o]) * vxmath::smoothstep(t);
    if (osPathRemain[o] == 0) {
      osPathLevel[o] = osPathTo[o];
      // process runs the filters as long as the level is above zero, so they are cleared only once
      // the fade-out has finished.
      if (osPathTo[o] <= 0.0f) clearOsc_(o);
    }
    pending = pending || osPathRemain[o] > 0;
  }
  osMatchPending = pending;
}

void OscShaper::setDistOversample(int factor) {
  if (factor != 2 && factor != 4 && factor != 8) factor = 1;
  if (factor == distOversample) return;
  distOversample = factor;
  // The filter state was built up at the old factor's rates and does not fit the new one.
  clearAll_();
  updateVoiceHasOsDist_(false, false);
}

// Recomputes the costly tanh and exp2 terms only when the lane's amount has moved.
void OscShaper::setCaches_(int l, int o) {
  const float a = laneDistAmount[l][o];
  const int type = oscDistType[o];
  if (type == kClip && a != clipAmountCache[l][o]) {
    clipAmountCache[l][o] = a;
    // Scales the curve so that an input of 1 comes out as 1. The gain 9a + 1 must stay the same as
    // k in the kClip case.
    clipNorm[l][o] = 1.0f / std::tanh(9.0f * a + 1.0f);
  }
  if (type == kCrush && a != crushAmountCache[l][o]) {
    crushAmountCache[l][o] = a;
    // Amount 0 gives 4096 steps per unit and amount 1 gives 4.
    crushLevels[l][o] = std::exp2(12.0f - 10.0f * a);
    const double ratio = sampleRate > 0.0 ? sampleRate / 48000.0 : 1.0;
    // Scaling by the rate keeps the hold time constant: amount 1 holds 32 samples at 48000 Hz and
    // 64 at 96000 Hz. The lower bound of 1 keeps the modulo in kCrush from dividing by zero.
    crushHold[l][o] = std::max(1L, std::lroundf(static_cast<float>((31.0f * a + 1.0f) * ratio)));
  }
}

void OscShaper::applyOscDistortion_(int l, int o, float& left, float& right) {
  const int type = oscDistType[o];
  const float a = laneDistAmount[l][o];
  // The gap gain scales only the blend, not the drive, so the curve keeps its shape as it fades:
  // amount 0.8 at gain 0.5 mixes 0.4 shaped with 0.6 dry.
  const float mix = distGapPending ? a * distGapGain[o] : a;
  const float dry = 1.0f - mix;
  const float pL = distPrevL[l][o];
  const float pR = distPrevR[l][o];
  // Stored for every type, so that kClip or kFold taking over from another type has a previous
  // input for its first difference.
  distPrevL[l][o] = left;
  distPrevR[l][o] = right;
  if (type < kClip || type > kFm) return;
  setCaches_(l, o);
  switch (type) {
  case kClip: {
    const float k = 9.0f * a + 1.0f;
    const float n = clipNorm[l][o];
    auto clip = [&](float x, float p) {
      float s;
      if (std::fabs(x - p) < 1e-4f) {
        s = std::tanh(k * 0.5f * (p + x));
      } else {
        // The mean of tanh(kx) between the two inputs; the extra k comes from integrating over x.
        // Nearly equal inputs take the midpoint above, as both differences would vanish.
        s = (logCosh(k * x) - logCosh(k * p)) / ((x - p) * k);
        // A non-finite previous input spoils the difference but not this sample, so the plain
        // curve is used.
        if (!std::isfinite(s)) s = std::tanh(k * x);
      }
      return s * mix * n + dry * x;
    };
    left = clip(left, pL);
    right = clip(right, pR);
    break;
  }
  case kFold: {
    const float k = 5.0f * a + 1.0f;
    auto shape = [&](float x, float p) {
      const float d = x - p;
      float s = std::fabs(d) < kFoldAdaaMinStep ? fold(0.5f * (p + x), k) : (foldIntegral(x, k) - foldIntegral(p, k)) / d;
      return dry * x + mix * s;
    };
    left = shape(left, pL);
    right = shape(right, pR);
    break;
  }
  case kCrush: {
    const int hold = crushHold[l][o];
    // With a hold of 32, one input in 32 is captured and repeated until the next.
    if (crushCounter[l][o] % static_cast<std::uint32_t>(hold) == 0) {
      crushHeldL[l][o] = left;
      crushHeldR[l][o] = right;
    }
    ++crushCounter[l][o];
    const float m = crushLevels[l][o];
    const float qL = quantise(crushHeldL[l][o], m);
    const float qR = quantise(crushHeldR[l][o], m);
    // Averaging with the previous quantised value spreads a step over two samples: fully wet, a
    // move from 0 to 0.5 gives 0.25, then 0.5.
    left = mix * (qL + crushPrevQL[l][o]) / 2.0f + dry * left;
    right = mix * (qR + crushPrevQR[l][o]) / 2.0f + dry * right;
    crushPrevQL[l][o] = qL;
    crushPrevQR[l][o] = qR;
    break;
  }
  case kFm: {
    const float depth = 2.0f * a;
    // Limits the input's share of the phase to 1.2 pi either way, however loud the input.
    const float tL = kPi * std::clamp(left, -kFmInputLimit, kFmInputLimit);
    const float tR = kPi * std::clamp(right, -kFmInputLimit, kFmInputLimit);
    // Feedback is the mean of the last two outputs, scaled by up to 2 radians at full amount.
    const float phL = tL + depth * (fmFb1L[l][o] + fmFb2L[l][o]) / 2.0f;
    const float phR = depth * (fmFb1R[l][o] + fmFb2R[l][o]) / 2.0f + tR;
    const float sL = sineMean(phL, fmPhaseL[l][o], fmCosL[l][o]);
    const float sR = sineMean(phR, fmPhaseR[l][o], fmCosR[l][o]);
    fmPhaseL[l][o] = phL;
    fmPhaseR[l][o] = phR;
    // The older output must be saved before the newer one replaces it.
    fmFb2L[l][o] = fmFb1L[l][o];
    fmFb1L[l][o] = sL;
    fmFb2R[l][o] = fmFb1R[l][o];
    fmFb1R[l][o] = sR;
    left = mix * sL + dry * left;
    right = mix * sR + dry * right;
    break;
  }
  default:
    break;
  }
}

void OscShaper::smoothAmount(int l, int o, float mod, float coef) {
  const float target = std::clamp(oscDistAmount[o] + mod, 0.0f, 1.0f);
  // One-pole approach to the target: from 0 towards 1 with coef 0.25 it reads 0.25, then 0.4375. A
  // coef within 0..1 keeps the amount in range.
  laneDistAmount[l][o] += (target - laneDistAmount[l][o]) * coef;
}

void OscShaper::process(int l, int o, float& left, float& right) {
  const int type = oscDistType[o];
  const float a = laneDistAmount[l][o];
  const int f = distOversample;
  const bool shaping = type > kOff && a > kMinAmount;
  bool filtered = false;
  float fl = 0.0f, fr = 0.0f;
  alignas(32) float bufL[kMaxFactor];
  alignas(32) float bufR[kMaxFactor];
  // Indexed oscillator first, unlike the lane-first arrays, which lets clearOsc_ walk all lanes of
  // one oscillator.
  OscNlOs& os = oscNlOs[o][l];
  if (shaping && f >= 2 && oversampledType(type)) {
    os.up(left, right, bufL, bufR, f);
    // The shaper's previous inputs and feedback advance once per sub-sample here, so they run at
    // the oversampled rate.
    for (int i = 0; i < f; ++i) applyOscDistortion_(l, o, bufL[i], bufR[i]);
    os.down(bufL, bufR, f, fl, fr);
    filtered = true;
  } else {
    bool pass = false;
    if (shaping) {
      applyOscDistortion_(l, o, left, right);
      // Covers a base-rate type whose path is still fading out, for instance after a change from
      // kClip to kCrush.
      pass = f >= 2 && osPathLevel[o] > 0.0f;
    } else {
      // An unshaped oscillator still makes the filter round trip to stay in phase with the
      // oversampled ones.
      pass = f >= 2 && (osPathLevel[o] > 0.0f || (voiceHasOsDist && !baseRateType(type)));
    }
    if (pass) {
      os.up(left, right, bufL, bufR, f);
      os.down(bufL, bufR, f, fl, fr);
      filtered = true;
    }
  }
  if (!filtered) return;
  if (!std::isfinite(fl) || !std::isfinite(fr)) {
    // Without clearing, a NaN held in the filter state could spoil the samples that follow.
    os.clear();
    fl = fr = 0.0f;
  }
  const float w = osPathLevel[o];
  if (w >= 1.0f) {
    left = fl;
    right = fr;
  } else {
    // left and right hold the signal before the filters: the unshaped input if shaping ran in the
    // buffers, otherwise whatever the base-rate branch left there.
    left = left + (fl - left) * w;
    right = right + (fr - right) * w;
  }
}

} // namespace vxnode

// The oscillator state's unison: the sub-voice rebuild of a lane's
// oscillator, sub phases, pitch offsets, the binaural offset, the ring-mod
// mix, the per-sample unison tick and the frozen-phase catch-up.
#include "engine/osc/CoreOscChecks.h"
#include "engine/osc/CoreOscState.h"
#include "engine/osc/Unison.h"
#include "engine/simd/VXMath.h"
#include "engine/simd/Vec8.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vxnode {

namespace {

using coreosc::validLane;
using coreosc::validOsc;

// A fraction of the sub-voice's own frequency, not a value in Hz: at 440 Hz the binaural offset
// can be at most 440 x 0.0069555, about 3.06 Hz.
constexpr float kBinauralCap = 0.0069555f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kSmoothSnap = 1e-5f;
constexpr float kPhaseCollapse = 1e-6f;

std::uint32_t xorshift(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Gives the offset to add to a left increment, in cycles per sample. It is the requested Hz,
// limited to the cap's share of the sub-voice's frequency: with 2 Hz asked for, a 100 Hz copy gets
// 0.696 Hz and a 440 Hz copy the full 2 Hz. Copies at 1 Hz or below get none, so a slot with
// increment 0 keeps both sides at 0.
float binauralDelta(float incTarget, double rate, float hz) {
  const float f = std::fabs(incTarget) * static_cast<float>(rate);
  if (f > 1.0f && hz > 0.0f) return std::min(hz, kBinauralCap * f) / static_cast<float>(rate);
  return 0.0f;
}

// Takes one exponential step and returns true once c rests exactly on t. The snap is what ends the
// glide; without it the callers' settled flags could stay false long after the movement had become
// negligible.
bool smoothToward(float& c, float t, float k) {
  if (c == t) return true;
  c += (t - c) * k;
  if (std::fabs(t - c) < kSmoothSnap) {
    c = t;
    return true;
  }
  return false;
}

} // namespace

// Splits the power between the centre copies (one for an odd count, two for an even one) and the
// outer ones so that the squared weights add up to 2. For n = 4 and blend 1: f0 = 0.4, g0 = 0.6, p
// = 2 x 0.16 + 2 x 0.36 = 1.04, so f is about 0.555 and g about 0.832. At blend 0 the outer weight
// is 0 and f equals the value of the branch without outer copies.
void CoreOscState::rebuildWeights_(int l, int o, float& f, float& g, float& h) const {
  const int n = uniVoices[l][o];
  const int c = (n >= 2 && n % 2 == 0) ? 2 : 1;
  const int outer = std::max(0, n - c);
  if (outer == 0) {
    f = std::sqrt(2.0f / static_cast<float>(c));
    g = 0.0f;
  } else {
    const float blend = uniBlend[l][o];
    const float f0 = 1.0f - 0.6f * blend;
    const float g0 = 0.6f - 0.6f * (1.0f - blend) * (1.0f - blend);
    const float p = f0 * f0 * static_cast<float>(c) + g0 * g0 * static_cast<float>(outer);
    const float k = p > 1e-12f ? std::sqrt(2.0f / p) : 1.0f;
    f = f0 * k;
    g = g0 * k;
  }
  const int padded = vxunison::paddedCount(n);
  float sw = 0.0f, sg = 0.0f;
  for (int s = 0; s < std::max(1, std::min(n, kSubVoices)); ++s) {
    const bool centre = (n % 2 == 1) ? s == 0 : s < 2;
    const float w = centre ? f : g;
    const float gain = vxunison::computeSub(uniDetuneMode[l][o], s, n, padded, uniDetunePower[l][o], uniPanMode).gain;
    sw += w * w;
    sg += (gain * w) * (gain * w);
  }
  // The per-copy gains of computeSub change the power just set. Multiplying by h brings the sum of
  // squares back to that of the bare weights; if either sum is practically zero, h stays 1 and no
  // division by zero occurs.
  h = sw > 1e-12f && sg > 1e-12f ? std::sqrt(sw / sg) : 1.0f;
}

// Computes a lane oscillator's targets and then decides how the running values reach them. With
// noteStart the values are set at once; on a live update existing copies keep their phase and
// random draws, new ones fade in and surplus ones fade out, both carried on by tickUnison.
void CoreOscState::rebuildOscSubVoices_(const LaneInputs& in, int l, int o, bool noteStart) {
  if (!validLane(l) || !validOsc(o)) return;
  ++rebuildCount;
  touchLaneImages();
  const int n = uniVoices[l][o];
  const bool custom = uniDetuneMode[l][o] == vxunison::kCustom && uniCustomCount[l][o] > 0;
  const int N = custom ? std::min(uniCustomCount[l][o], kSubVoices) : vxunison::paddedCount(n);
  const int Q = custom ? N : vxunison::soundingCount(n);
  // Both old counts have to be read before subCount and uniSoundingCount are rewritten below: t
  // tells slots that already run from new ones, and Q0 tells whether the number of sounding copies
  // changed.
  const int t = subCount[l][o];
  const int Q0 = uniSoundingCount[l][o];
  const int m = custom ? std::min(uniCustomCount[l][o], kSubVoices) : (n == 1 ? 1 : n);
  const int row = std::clamp(uniStack[l][o], 0, vxunison::kStackRows - 1);
  const float spread = uniPhaseSpread[l][o];
  // Blend between the fixed phase seeds (a = 0) and the even spread of lin (a = 1). A spread of
  // 0.05 gives a = 0.5, and from 0.1 upwards the seeds no longer count. For n = 4 and spread 1,
  // lin places slot 2 at 2 x 0.5 / 4 = 0.25.
  const float a = std::min(1.0f, std::fabs(spread) / 0.1f);
  auto lin = [&](int s) { return n > 1 ? static_cast<float>(s) * spread * 0.5f / static_cast<float>(n) : 0.0f; };
  const bool sampleType = oscSourceMode[o] == 1 || oscSourceMode[o] == 3;
  const int note = in.laneNote[l];
  const bool active = in.laneActive[l] != 0;
  const float rate = static_cast<float>(in.sampleRate);
  auto rightPhase = [&](int s, float left) {
    return oscSplitRightPhase[o] && !sampleType ? UnisonRandom::rightPhase(note, l, o, s) : left;
  };

  uniPaddedCountBuilt[l][o] = N;
  uniFrameSpreadBuilt[l][o] = uniFrameSpread[l][o];
  uniFrameJitterBuilt[l][o] = uniFrameJitter[l][o];

  // Activation.
  if (noteStart) {
    uniOnsetLevel[l][o] = n >= 2 ? 1.0f : 0.0f;
    std::fill(std::begin(subFadeOut[l][o]), std::end(subFadeOut[l][o]), std::uint8_t{0});
    for (int s = 0; s < N; ++s) subFade[l][o][s] = 1.0f;
    subCount[l][o] = Q;
  } else {
    // New slots start at fade 0, so whatever phase they get here is inaudible until tickUnison
    // raises the fade. Table copies are placed relative to slot 0's running phase; sample copies
    // start exactly at slot 0's position.
    for (int s = t; s < N; ++s) {
      subFade[l][o][s] = 0.0f;
      if (sampleType) {
        subPhase[l][o][s] = subPhase[l][o][0];
        subPhaseR[l][o][s] = subPhaseR[l][o][0];
      } else {
        subPhase[l][o][s] = vxmath::frac((1.0f - a) * subPhaseSeed(s) + a * lin(s) + subPhase[l][o][0]);
        subPhaseR[l][o][s] = rightPhase(s, subPhase[l][o][s]);
      }
    }
    const int keep = std::min(Q, kSubVoices);
    for (int s = 0; s < keep; ++s) subFadeOut[l][o][s] = 0;
    bool fading = false;
    for (int s = Q; s < std::min(t, kSubVoices); ++s) {
      subFadeOut[l][o][s] = 1;
      fading = fading || subFade[l][o][s] > 0.0f;
    }
    // While a surplus copy is still audible the old count stays, because tickUnison and the other
    // loops stop at subCount and would cut the copy off in mid-fade. Going from 7 sounding copies
    // to 3 keeps 7 here until the tick drops the tail.
    subCount[l][o] = fading ? t : Q;
  }

  // Weights.
  float f = 1.0f, g = 0.0f, h = 1.0f;
  if (custom) {
    uniNormTarget[l][o] = n < 1 ? 1.0f : std::sqrt(2.0f / static_cast<float>(n));
  } else {
    uniNormTarget[l][o] = 1.0f;
    rebuildWeights_(l, o, f, g, h);
  }
  uniCentreGainTarget[l][o] = f;
  uniSideGainTarget[l][o] = g;

  // Note-start extras.
  const float dPos = wtPos[l][o] - wtPosBuilt[l][o];
  wtPosBuilt[l][o] = wtPos[l][o];
  bool collapsed = false;
  float jitter = 0.0f;
  if (noteStart) {
    ++noteStartCount;
    // Free-running phases are kept over a note start unless slots 1 to 15 all lie within 1e-6 of
    // slot 0. Copies that coincide like this have no spread left to keep, so they are given fresh
    // phases below.
    if (uniFreePhase[o] && N > 1) {
      collapsed = true;
      for (int s = 1; s <= std::min(N - 1, 15); ++s)
        collapsed = collapsed && std::fabs(subPhase[l][o][s] - subPhase[l][o][0]) <= kPhaseCollapse;
    }
    // One draw serves all sub-voices, so the copies of a sample start together. The top 24 bits
    // scaled by 2^-24 lie from 0 up to but not including 1. The shared random state advances just
    // when this jitter is in use.
    if (sampleType && oscStartJitter[o] > 1e-4f && in.rngState) {
      const std::uint32_t x = xorshift(*in.rngState);
      jitter = oscStartJitter[o] * static_cast<float>(x >> 8) * 0x1.0p-24f;
      if (jitter >= 1.0f) jitter -= std::floor(jitter);
    }
  }
  // Existing slots keep their draw on a live update; drawing again would make their frame
  // positions jump while the note sounds. The draw also depends on noteStartCount, which has been
  // raised above for a note start.
  for (int s = 0; s < N; ++s)
    if (noteStart || s >= t) subPosRandom[l][o][s] = UnisonRandom::posRandom(noteStartCount, note, l, o, s);

  float meanRandom = 0.0f;
  if (m > 0) {
    for (int s = 0; s < std::min(m, kSubVoices); ++s) meanRandom += subPosRandom[l][o][s];
    meanRandom /= static_cast<float>(std::min(m, kSubVoices));
  }
  const int padded = vxunison::paddedCount(n);
  const float warpAmount = laneWarpSpreadOn ? laneWarpSpread[l][o] : warpSpread[o];
  // Has to be saved before the loop: slot 0 overwrites baseIncTarget, and the fading slots after
  // it need old and new value to form the pitch ratio.
  const float baseIncWas = baseIncTarget[l][o];
  for (int s = 0; s < kSubVoices; ++s) {
    if (s >= N) {
      if (subFadeOut[l][o][s] && subFade[l][o][s] > 0.0f) {
        // A copy fading out (marked above on a live update only) keeps its
        // own detune and follows the note's pitch: gliding it toward 0 Hz
        // while it fades would sound as a dive.
        const float r = baseIncWas != 0.0f ? baseIncTarget[l][o] / baseIncWas : 1.0f;
        if (std::isfinite(r)) subIncTarget[l][o][s] *= r;
        subIncRTarget[l][o][s] = subIncTarget[l][o][s] + binauralDelta(subIncTarget[l][o][s], in.sampleRate, binauralHz);
        // The gain targets are left alone as well, so the copy's level falls through subFade and
        // nothing else.
        continue;
      }
      subIncTarget[l][o][s] = subIncRTarget[l][o][s] = 0.0f;
      if (noteStart) {
        subPhase[l][o][s] = subPhaseR[l][o][s] = 0.0f;
        subGainL[l][o][s] = subGainR[l][o][s] = subGainLTarget[l][o][s] = subGainRTarget[l][o][s] = 0.0f;
        subPosOffset[l][o][s] = subPosOffsetTarget[l][o][s] = 0.0f;
        subDriftPhase[l][o][s] = subDriftRate[l][o][s] = 0.0f;
        subJitterUnit[l][o][s] = 0.0f;
      }
      continue;
    }
    // When n is above 1, the padding slots from n up to N match no branch below and keep these
    // zeros: they get a pitch and a position but no level.
    float cents0 = 0.0f, pan = 0.0f, gain = 0.0f;
    if (custom) {
      const int e = std::min(s, uniCustomCount[l][o] - 1);
      cents0 = uniDetuneCents[l][o] * uniCustomDetune[l][o][e];
      pan = uniCustomPan[l][o][e];
      gain = uniCustomGain[l][o][e];
    } else if (n == 1) {
      gain = f;
    } else if (s < n) {
      const auto sub = vxunison::computeSub(uniDetuneMode[l][o], s, n, padded, uniDetunePower[l][o], uniPanMode);
      const bool centre = (n % 2 == 1) ? s == 0 : s < 2;
      cents0 = sub.detune * uniDetuneCents[l][o];
      pan = sub.pan * uniWidth[l][o];
      gain = (centre ? f : g) * sub.gain * h;
    }
    const bool kept = !noteStart && s < t;
    // The detune draw depends on the note, so running copies hold on to theirs; a new draw during
    // a live update would shift their pitch.
    if (!kept) subJitterUnit[l][o][s] = UnisonRandom::jitterUnit(note, l, o, s);
    const float cents = cents0 + subJitterUnit[l][o][s] * uniJitterCents[l][o] + lanePitchCents[l][o];
    // Entries 0 and 1 belong to the centre pair of an even count. An odd count has a single centre
    // copy, so it skips entry 1 and its outer copies begin at entry 2 like those of an even count:
    // slots 0, 1, 2 read entries 0, 2, 3.
    const int entry = (n % 2 == 1 && s >= 1) ? std::min(s + 1, 15) : s;
    // Cycles per sample. At 440 Hz and a rate of 44100 with no offset and factors of 1 this is
    // 0.00998; 1200 cents double it.
    subIncTarget[l][o][s] = std::exp2(cents / 1200.0f) * kStackChordMult(row, entry) * in.laneBaseHz[l] / rate *
                            specPitchRatio[o];
    // The lane's pitch without detune, jitter or chord factor. It is written at slot 0 so that it
    // is ready when the loop reaches the fading slots.
    if (s == 0)
      baseIncTarget[l][o] = std::exp2(lanePitchCents[l][o] / 1200.0f) * in.laneBaseHz[l] / rate * specPitchRatio[o];
    subIncRTarget[l][o][s] = subIncTarget[l][o][s] + binauralDelta(subIncTarget[l][o][s], in.sampleRate, binauralHz);
    if (!kept) {
      const float r = UnisonRandom::driftPhase(l, o, s);
      subDriftPhase[l][o][s] = r;
      subDriftRate[l][o][s] = (0.1f + 0.9f * r) / rate;
    }
    // This value depends on the oscillator and slot but not on the note, and it drives level
    // jitter, warp amount and frame jitter together: a copy that is raised in one is raised in the
    // others too, given positive amounts. With b = 0.5 and level jitter 1 the gain is multiplied
    // by 1.25.
    const float b = UnisonRandom::voiceRandom(o, s);
    if (uniLevelJitter[l][o] > 1e-4f && N > 1) gain *= 1.0f + 0.5f * b * uniLevelJitter[l][o];
    // Equal-power pan: -1 gives angle 0, all left, and +1 gives a quarter turn, all right. A
    // single voice has gain sqrt 2 and pan 0, so each side gets 1.414 x 0.7071 = 1.
    const float theta = (pan + 1.0f) * kQuarterPi;
    subGainLTarget[l][o][s] = gain * std::cos(theta);
    subGainRTarget[l][o][s] = gain * std::sin(theta);
    subWarpAmount[l][o][s] = 1.0f + b * warpAmount;
    // Place of the copy within the frame spread. The default case runs evenly from -0.5 to 0.5:
    // with m = 5, slots 0, 2 and 4 get -0.5, 0 and 0.5. The test for m > 1 also keeps the division
    // by m - 1 away from zero.
    float q = 0.0f;
    if (s < m && m > 1) {
      switch (uniFrameSpreadMode[o]) {
      case 1: q = fibSpread01(s, m); break;
      case 2: q = (subPosRandom[l][o][s] - meanRandom) * 0.5f; break;
      default: q = (static_cast<float>(s) - static_cast<float>(m - 1) / 2.0f) / static_cast<float>(m - 1); break;
      }
    }
    subSpreadPos[l][o][s] = q;
    float target = wtPos[l][o] + q * uniFrameSpread[l][o] * wtPosRange[o];
    if (uniFrameJitter[l][o] > 1e-4f && N > 1) target += b * uniFrameJitter[l][o] * 0.4f * wtPosRange[o];
    subPosOffsetTarget[l][o][s] = target;
    wtPosRangeBuilt[l][o] = wtPosRange[o];
    if (noteStart) {
      subPosOffset[l][o][s] = target;
    } else if (active && s < Q0) {
      // Clearing the settled flag is what makes tickUnison glide the remaining distance; without
      // it the offset would stay where it is.
      subPosOffset[l][o][s] += dPos;
      if (subPosOffset[l][o][s] != target) subPosSettled = false;
    } else {
      subPosOffset[l][o][s] = target;
    }
    if (noteStart) {
      float ph;
      if (sampleType) {
        ph = jitter;
      } else if (!uniFreePhase[o]) {
        ph = lin(s);
      } else if (collapsed) {
        ph = (1.0f - a) * subPhaseSeed(s) + a * lin(s);
      } else if (s == 0 || s < t) {
        // A free-running copy that was already there keeps its phase. Slot 0 is always among
        // these, so the branch below can place new copies relative to a phase this loop has not
        // touched.
        continue;
      } else {
        ph = vxmath::frac((1.0f - a) * subPhaseSeed(s) + a * lin(s) + subPhase[l][o][0]);
      }
      subPhase[l][o][s] = ph;
      subPhaseR[l][o][s] = rightPhase(s, ph);
    }
  }

  // Settling.
  if (!noteStart && Q != Q0) {
    for (int s = Q0; s < N; ++s) {
      if (s < 0 || subFade[l][o][s] > 0.0f) continue;
      subInc[l][o][s] = subIncTarget[l][o][s];
      subIncR[l][o][s] = subIncRTarget[l][o][s];
      subGainL[l][o][s] = subGainLTarget[l][o][s];
      subGainR[l][o][s] = subGainRTarget[l][o][s];
    }
    uniRampLeft[l][o] = uniRampLen;
  } else if (!noteStart && uniRampLeft[l][o] > 0) {
    // The running ramp carries the new targets.
  } else {
    // With no ramp to carry them, increments take effect at once. Gains do so just for a note
    // start or an idle lane; on a sounding lane a jump in level would click.
    for (int s = 0; s < kSubVoices; ++s) {
      subInc[l][o][s] = subIncTarget[l][o][s];
      subIncR[l][o][s] = subIncRTarget[l][o][s];
    }
    baseInc[l][o] = baseIncTarget[l][o];
    if (noteStart || !active) {
      for (int s = 0; s < kSubVoices; ++s) {
        subGainL[l][o][s] = subGainLTarget[l][o][s];
        subGainR[l][o][s] = subGainRTarget[l][o][s];
      }
      uniCentreGain[l][o] = uniCentreGainTarget[l][o];
      uniSideGain[l][o] = uniSideGainTarget[l][o];
      uniNorm[l][o] = uniNormTarget[l][o];
      uniRampLeft[l][o] = 0;
    } else {
      subGainSettled = false;
      // A changed norm starts a ramp, which then moves the gains too. Otherwise the ramp count is
      // 0 and the per-sample smoothing in tickUnison moves them, as it skips oscillators that are
      // ramping.
      uniRampLeft[l][o] = std::fabs(uniNormTarget[l][o] - uniNorm[l][o]) > 1e-6f ? uniRampLen : 0;
    }
  }
  uniSoundingCount[l][o] = Q;
  // Makes tickUnison visit this oscillator; it clears the flag itself when neither a fade nor a
  // ramp is left.
  uniBusy[l][o] = 1;
}

// Missing or non-finite phases become 0 and others are wrapped into one cycle, so -0.25 becomes
// 0.75. Slots from n upwards keep what they had.
void CoreOscState::setOscLaneSubPhases(int o, int l, const float* phases, int n, const std::int32_t* laneNote) {
  if (!validOsc(o) || !validLane(l) || n < 1) return;
  n = std::min(n, kSubVoices);
  const bool sampleType = oscSourceMode[o] == 1 || oscSourceMode[o] == 3;
  for (int s = 0; s < n; ++s) {
    float p = phases && std::isfinite(phases[s]) ? phases[s] : 0.0f;
    p -= std::floor(p);
    subPhase[l][o][s] = p;
    subPhaseR[l][o][s] =
        oscSplitRightPhase[o] && !sampleType ? UnisonRandom::rightPhase(laneNote[l], l, o, s) : p;
  }
}

// An idle lane just stores the value, which the next rebuild works into the increments. A sounding
// lane is scaled by the change alone, since the old offset is already contained: going from 100 to
// 200 cents multiplies by 2^(1/12), about 1.0595.
void CoreOscState::setOscLanePitchOffsetCents(const LaneInputs& in, int o, int l, float cents) {
  if (!validOsc(o) || !validLane(l) || cents == lanePitchCents[l][o]) return;
  const float old = lanePitchCents[l][o];
  lanePitchCents[l][o] = cents;
  if (!in.laneActive[l]) return;
  scaleLaneIncrements(l, o, std::exp2((cents - old) / 1200.0f), in.sampleRate);
}

// Current values and targets are scaled alike, so a running ramp goes on undisturbed. The right
// side is derived again instead of scaled because its offset is in Hz: a 1 Hz offset on a 200 Hz
// copy is still 1 Hz after an octave up.
void CoreOscState::scaleLaneIncrements(int l, int o, float r, double rate) {
  for (int s = 0; s < subCount[l][o]; ++s) {
    subInc[l][o][s] *= r;
    subIncTarget[l][o][s] *= r;
    subIncR[l][o][s] = subInc[l][o][s] + binauralDelta(subInc[l][o][s], rate, binauralHz);
    subIncRTarget[l][o][s] = subIncTarget[l][o][s] + binauralDelta(subIncTarget[l][o][s], rate, binauralHz);
  }
  baseInc[l][o] *= r;
  baseIncTarget[l][o] *= r;
}

void CoreOscState::setBinauralHz(const LaneInputs& in, float hz) {
  hz = std::isnan(hz) ? 0.0f : std::max(hz, 0.0f);
  if (hz == binauralHz) return;
  binauralHz = hz;
  for (int l = 0; l < kLanes; ++l) {
    if (!in.laneActive[l]) continue;
    for (int o = 0; o < kOsc; ++o)
      for (int s = 0; s < subCount[l][o]; ++s) {
        subIncR[l][o][s] = subInc[l][o][s] + binauralDelta(subInc[l][o][s], in.sampleRate, hz);
        subIncRTarget[l][o][s] = subIncTarget[l][o][s] + binauralDelta(subIncTarget[l][o][s], in.sampleRate, hz);
      }
  }
}

void CoreOscState::setRmMix(int a, int b, float amount) {
  if (a == b || a < 0 || b < 0 || a > 2 || b > 2) return;
  // The pair has no order: (2, 0) and (0, 2) both write rmTarget[0][2]. Only the target changes
  // here, not rmAmount.
  rmTarget[std::min(a, b)][std::max(a, b)] = std::isfinite(amount) ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
  refreshModFlags();
}

void CoreOscState::refreshModFlags() {
  modFlagsWhileMoving = ringMoving();
  std::fill(std::begin(oscFmInput), std::end(oscFmInput), std::uint8_t{0});
  std::fill(std::begin(oscFmSource), std::end(oscFmSource), std::uint8_t{0});
  std::fill(std::begin(oscRingPair), std::end(oscRingPair), std::uint8_t{0});
  for (int s = 0; s < kOsc; ++s)
    for (int d = 0; d < kOsc; ++d)
      if (s != d && fmAmount[s][d] > 1e-4f) {
        oscFmInput[d] = 1;
        oscFmSource[s] = 1;
      }
  // Looks at the larger of current amount and target, so a pair being turned down stays flagged
  // until its amount has faded too, and one being turned up is flagged from the start.
  for (const auto& p : kRingPairs)
    if (std::max(rmAmount[p[0]][p[1]], rmTarget[p[0]][p[1]]) > kRingOn) oscRingPair[p[0]] = oscRingPair[p[1]] = 1;
}

void CoreOscState::tickUnison(const std::uint8_t* laneActive, float smoothCoef) {
  // Wavetable position glide: every lane's three positions, eight at a time,
  // each as smoothToward steps it; a position below zero, not finite or
  // subnormal (by the same comparisons) is set to its target at once.
  if (!wtPosSettled) {
    // The loop below treats both tables as one flat run and has no remainder loop, so the cell
    // count must divide by eight.
    static_assert(kLanes * kOsc % 8 == 0);
    using vxsimd::F8;
    using vxsimd::M8;
    bool all = true;
    float* cells = &wtPosSmoothed[0][0];
    const float* targets = &wtPos[0][0];
    const F8 zero = F8::zero(), k(smoothCoef), snap(kSmoothSnap), smallest(std::numeric_limits<float>::min());
    for (int i = 0; i < kLanes * kOsc; i += 8) {
      const F8 c = F8::loadu(cells + i), t = F8::loadu(targets + i);
      const F8 mag = vxsimd::abs(c);
      const M8 reset = ~(c >= zero) | ~vxsimd::isFinite(c) | (~(mag >= smallest) & ~(c == zero));
      const M8 same = c == t;
      const F8 stepped = c + (t - c) * k;
      const M8 snapped = vxsimd::abs(t - stepped) < snap;
      // The inner select keeps the cell where it already equals its target, and puts the target
      // where the cell was reset or snapped; the remaining cells take the step.
      const F8 next = vxsimd::select(reset | same | snapped, vxsimd::select(same & ~reset, c, t), stepped);
      next.storeu(cells + i);
      all = all && (reset | same | snapped).bits() == 0xFFu;
    }
    wtPosSettled = all;
  }
  if (!subPosSettled) {
    bool all = true;
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      // The call stands before "&& all" on purpose: the other way round, the first unsettled value
      // would short-circuit the rest and leave them without a step.
      for (int o = 0; o < kOsc; ++o)
        for (int s = 0; s < std::min(subCount[l][o], kSubVoices); ++s)
          all = smoothToward(subPosOffset[l][o][s], subPosOffsetTarget[l][o][s], smoothCoef) && all;
    }
    subPosSettled = all;
  }
  if (!subGainSettled) {
    bool all = true;
    for (int l = 0; l < kLanes; ++l) {
      if (!laneActive[l]) continue;
      for (int o = 0; o < kOsc; ++o) {
        if (uniRampLeft[l][o] != 0) continue;
        for (int s = 0; s < std::min(subCount[l][o], kSubVoices); ++s) {
          all = smoothToward(subGainL[l][o][s], subGainLTarget[l][o][s], smoothCoef) && all;
          all = smoothToward(subGainR[l][o][s], subGainRTarget[l][o][s], smoothCoef) && all;
        }
      }
    }
    subGainSettled = all;
  }
  const bool anyBusy = vxsimd::nonZeroBits3(&uniBusy[0][0]) != 0;
  for (int l = 0; l < kLanes && anyBusy; ++l)
    for (int o = 0; o < kOsc; ++o) {
      if (!uniBusy[l][o]) continue;
      if (uniRampLeft[l][o] > 0) {
        const float k = uniRampCoef;
        const int n = std::min(subCount[l][o], kSubVoices);
        touchLaneImage(l);
        // The steps below cover a share of the remaining distance and so do not land on the
        // target; the last tick copies the targets to end the ramp exactly.
        if (--uniRampLeft[l][o] == 0) {
          for (int s = 0; s < n; ++s) {
            subInc[l][o][s] = subIncTarget[l][o][s];
            subIncR[l][o][s] = subIncRTarget[l][o][s];
            subGainL[l][o][s] = subGainLTarget[l][o][s];
            subGainR[l][o][s] = subGainRTarget[l][o][s];
          }
          uniCentreGain[l][o] = uniCentreGainTarget[l][o];
          uniSideGain[l][o] = uniSideGainTarget[l][o];
          uniNorm[l][o] = uniNormTarget[l][o];
          baseInc[l][o] = baseIncTarget[l][o];
        } else {
          for (int s = 0; s < n; ++s) {
            subInc[l][o][s] += (subIncTarget[l][o][s] - subInc[l][o][s]) * k;
            subIncR[l][o][s] += (subIncRTarget[l][o][s] - subIncR[l][o][s]) * k;
            subGainL[l][o][s] += (subGainLTarget[l][o][s] - subGainL[l][o][s]) * k;
            subGainR[l][o][s] += (subGainRTarget[l][o][s] - subGainR[l][o][s]) * k;
          }
          uniCentreGain[l][o] += (uniCentreGainTarget[l][o] - uniCentreGain[l][o]) * k;
          uniSideGain[l][o] += (uniSideGainTarget[l][o] - uniSideGain[l][o]) * k;
          uniNorm[l][o] += (uniNormTarget[l][o] - uniNorm[l][o]) * k;
          baseInc[l][o] += (baseIncTarget[l][o] - baseInc[l][o]) * k;
        }
      }
      // Sub-voice fades and dropping the faded-out tail.
      int n = std::min(subCount[l][o], kSubVoices);
      bool fadesRun = false;
      for (int s = 0; s < n; ++s) {
        float& fd = subFade[l][o][s];
        if (subFadeOut[l][o][s]) {
          if (fd > 0.0f) {
            fd = std::max(0.0f, fd - uniFadeStep);
            fadesRun = true;
          }
        } else if (fd < 1.0f) {
          fd = std::min(1.0f, fd + uniFadeStep);
          fadesRun = true;
        }
      }
      while (n > 1 && subFadeOut[l][o][n - 1] && subFade[l][o][n - 1] <= 0.0f) --n;
      // Copies are dropped from the end only, so a finished one waits until those behind it are
      // silent too, and slot 0 stays.
      subCount[l][o] = std::max(n, std::min(subCount[l][o], 1));
      if (!fadesRun && uniRampLeft[l][o] <= 0) uniBusy[l][o] = 0;
    }
}

// Makes up for the samples a frozen lane did not render by moving its phases in one step. The
// count, the mask bit and the two signatures are cleared before the early return, so they are
// reset even where no phase is moved.
void CoreOscState::oscFrozenCatchUp_(int l, int o) {
  vecPathSig[l][o] = 0;
  laneRenderSig[o] = 0;
  const int n = frozenCount[l][o];
  frozenCount[l][o] = 0;
  frozenLaneMask[o] &= ~(1u << l);
  if (n < 1 || oscSourceMode[o] != 0 || oscHardSync[o]) return;
  const double g = sharedRatio(o);
  if (subCount[l][o] < 1) return;
  const double k = static_cast<double>(n) * lanePitchRatio[l][o] * g;
  auto advance = [&](float& p, float inc) {
    // Double precision keeps the fraction exact enough after many samples: phase 0.25 with
    // increment 0.01, 480 samples and ratios of 1 gives 5.05, hence 0.05. Narrowing to float can
    // round a fraction just below 1 up to 1, which the next test turns into 0.
    const double x = static_cast<double>(p) + k * inc;
    float r = static_cast<float>(x - std::floor(x));
    if (r >= 1.0f) r = 0.0f;
    p = r;
  };
  for (int s = 0; s < std::min(subCount[l][o], kSubVoices); ++s) {
    advance(subPhase[l][o][s], subInc[l][o][s]);
    advance(subPhaseR[l][o][s], subIncR[l][o][s]);
  }
}

} // namespace vxnode

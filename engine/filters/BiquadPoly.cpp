/*
 * Designs the coefficients of eight filter lanes and redoes only the lanes whose inputs changed.
 * The setters store values and flag lanes in dirtyLanes, with dirty as the quick summary that tick
 * checks. recalc then redesigns the flagged lanes and clears both, while adoptLanes saves that
 * work by copying lanes another section has already designed. Parameter changes leave the running
 * state s1 and s2 alone; only prepare, clear and clearLane reset it.
 */
#include "engine/filters/BiquadPoly.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {
float clampQ(float q) { return q >= BiquadPoly::kMinQ ? q : BiquadPoly::kMinQ; } // NaN gives the floor
} // namespace

// Type and gain are shared, so a change that arrives through one lane's setter makes all eight
// lanes stale.
void BiquadPoly::flagTypeAndGain_(Biquad::Type newType, float newGainDb) {
  if (newType != type || !sameBits(newGainDb, gainDb)) {
    dirtyLanes = kAllLanes;
    dirty = 1;
  }
  type = newType;
  gainDb = newGainDb;
}

void BiquadPoly::set(Biquad::Type newType, float newFreq, float newQ, float newGainDb) {
  flagTypeAndGain_(newType, newGainDb);
  freq = newFreq;
  q = clampQ(newQ);
  for (int l = 0; l < 8; ++l) {
    if (!sameBits(laneFreq[l], freq) || !sameBits(laneQ[l], q)) {
      dirtyLanes |= 1u << l;
      dirty = 1;
    }
    laneFreq[l] = freq;
    laneQ[l] = q;
  }
}

void BiquadPoly::setLane(int lane, Biquad::Type newType, float newFreq, float newQ, float newGainDb) {
  flagTypeAndGain_(newType, newGainDb);
  // Checked after the shared part, so an out-of-range lane still changes type and gain for the
  // whole section.
  if (lane < 0 || lane > 7) return;
  const float lq = clampQ(newQ);
  if (!sameBits(laneFreq[lane], newFreq) || !sameBits(laneQ[lane], lq)) {
    dirtyLanes |= 1u << lane;
    dirty = 1;
  }
  laneFreq[lane] = newFreq;
  laneQ[lane] = lq;
}

// Overwrites every lane with the shared freq and q, which setLane does not update: per-lane values
// must be set again after this call.
void BiquadPoly::prepare(double rate) {
  sampleRate = rate;
  for (int l = 0; l < 8; ++l) {
    laneFreq[l] = freq;
    laneQ[l] = q;
  }
  dirtyLanes = kAllLanes;
  dirty = 1;
  clear();
  recalc();
}

void BiquadPoly::clearLane(int lane) {
  if (lane < 0 || lane > 7) return;
  s1.setLane(lane, 0.0f);
  s2.setLane(lane, 0.0f);
}

bool BiquadPoly::canAdoptFrom(const BiquadPoly& from) const {
  return from.type == type && sameBits(from.gainDb, gainDb) &&
         std::bit_cast<std::uint64_t>(from.sampleRate) == std::bit_cast<std::uint64_t>(sampleRate);
}

void BiquadPoly::adoptLanes(const BiquadPoly& from, unsigned lanes) {
  // Lanes still flagged in the source have stale coefficients and are left out, keeping their own
  // values and flags here. Asking for 0x0F while the source has 0x03 flagged takes 0x0C, lanes 2
  // and 3.
  lanes &= ~from.dirtyLanes & kAllLanes;
  if (lanes == 0) return;
  for (unsigned m = lanes; m != 0; m &= m - 1) {
    const int l = std::countr_zero(m);
    laneFreq[l] = from.laneFreq[l];
    laneQ[l] = from.laneQ[l];
  }
  const M8 take = M8::fromBits(lanes);
  b0 = vxsimd::select(take, from.b0, b0);
  b1 = vxsimd::select(take, from.b1, b1);
  b2 = vxsimd::select(take, from.b2, b2);
  a1 = vxsimd::select(take, from.a1, a1);
  a2 = vxsimd::select(take, from.a2, a2);
  dirtyLanes &= ~lanes;
  dirty = dirtyLanes != 0 ? 1 : 0;
}

void BiquadPoly::recalc() {
  // The power is computed once per gain change and shared by the lanes. A is the square root of
  // the linear gain: 20 dB gives about 3.162, and a peak reaches A * A = 10 at its centre.
  if (!(gainCacheValid && sameBits(gainDb, gainCacheDb))) {
    gainCacheA = std::pow(10.0, static_cast<double>(gainDb) / 40.0);
    gainCacheDb = gainDb;
    gainCacheValid = 1;
  }
  const double A = gainCacheA;
  const double ap1 = A + 1.0, am1 = A - 1.0, twoSqrtA = 2.0 * std::sqrt(A), twoA = 2.0 * A, negTwoA = -2.0 * A;
  alignas(32) float cb0[8], cb1[8], cb2[8], ca1[8], ca2[8];
  // The present coefficients are unpacked first so that lanes skipped below are written back
  // unchanged.
  b0.store(cb0);
  b1.store(cb1);
  b2.store(cb2);
  a1.store(ca1);
  a2.store(ca2);
  for (int n = 0; n < 8; ++n) {
    if (!((dirtyLanes >> n) & 1u)) continue;
    // Frequencies under 1 Hz are designed as 1 Hz, though laneFreq keeps the value that was asked
    // for.
    const double w0 = 2.0 * std::numbers::pi * std::max(static_cast<double>(laneFreq[n]), 1.0) / sampleRate;
    const double sn = std::sin(w0), c = std::cos(w0);
    // The setters hold Q at 0.05 or more, which limits alpha to 10 times the sine.
    const double alpha = sn / (2.0 * static_cast<double>(laneQ[n]));
    const double S = twoSqrtA * alpha;
    double nb0 = 1.0, nb1 = 0.0, nb2 = 0.0, na0 = 1.0, na1 = 0.0, na2 = 0.0;
    const double lpA0 = 1.0 + alpha, lpA1 = -2.0 * c, lpA2 = 1.0 - alpha;
    switch (type) {
    case Biquad::kLowPass:
      // At a quarter of the sample rate c is 0 and sn is 1; Q 0.707 gives alpha 0.707, so after
      // division by na0 = 1.707 b0 is 0.293, b1 0.586, a1 0 and a2 0.172, with unity gain at 0 Hz.
      nb0 = (1.0 - c) / 2.0; nb1 = 1.0 - c; nb2 = (1.0 - c) / 2.0;
      na0 = lpA0; na1 = lpA1; na2 = lpA2;
      break;
    case Biquad::kHighPass:
      nb0 = (1.0 + c) / 2.0; nb1 = -(1.0 + c); nb2 = (1.0 + c) / 2.0;
      na0 = lpA0; na1 = lpA1; na2 = lpA2;
      break;
    case Biquad::kBandPass:
      nb0 = alpha; nb1 = 0.0; nb2 = -alpha;
      na0 = lpA0; na1 = lpA1; na2 = lpA2;
      break;
    case Biquad::kNotch:
      nb0 = 1.0; nb1 = -2.0 * c; nb2 = 1.0;
      na0 = lpA0; na1 = lpA1; na2 = lpA2;
      break;
    case Biquad::kPeak:
      nb0 = 1.0 + alpha * A; nb1 = -2.0 * c; nb2 = 1.0 - alpha * A;
      na0 = 1.0 + alpha / A; na1 = -2.0 * c; na2 = 1.0 - alpha / A;
      break;
    case Biquad::kLowShelf:
      nb0 = A * (ap1 - am1 * c + S); nb1 = twoA * (am1 - ap1 * c); nb2 = A * (ap1 - am1 * c - S);
      na0 = ap1 + am1 * c + S; na1 = -2.0 * (am1 + ap1 * c); na2 = ap1 + am1 * c - S;
      break;
    case Biquad::kHighShelf:
      nb0 = A * (ap1 + am1 * c + S); nb1 = negTwoA * (am1 + ap1 * c); nb2 = A * (ap1 + am1 * c - S);
      na0 = ap1 - am1 * c + S; na1 = 2.0 * (am1 - ap1 * c); na2 = ap1 - am1 * c - S;
      break;
    case Biquad::kAllPass:
      nb0 = 1.0 - alpha; nb1 = -2.0 * c; nb2 = 1.0 + alpha;
      na0 = lpA0; na1 = lpA1; na2 = lpA2;
      break;
    // An unlisted type keeps the starting values 1, 0, 0 over 1, 0, 0 and passes the input
    // through.
    default:
      break;
    }
    // Dividing by na0 here lets the per-sample step work without an a0 term.
    cb0[n] = static_cast<float>(nb0 / na0);
    cb1[n] = static_cast<float>(nb1 / na0);
    cb2[n] = static_cast<float>(nb2 / na0);
    ca1[n] = static_cast<float>(na1 / na0);
    ca2[n] = static_cast<float>(na2 / na0);
  }
  b0 = F8::load(cb0);
  b1 = F8::load(cb1);
  b2 = F8::load(cb2);
  a1 = F8::load(ca1);
  a2 = F8::load(ca2);
  dirtyLanes = 0;
  dirty = 0;
}

} // namespace vxnode

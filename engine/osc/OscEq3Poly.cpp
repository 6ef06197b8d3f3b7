/*
 * Turns each lane's gains and crossovers into biquad coefficients and runs the three bands in
 * series over eight lanes at once. setLane writes a stored coefficient set and marks it dirty;
 * process copies that set to the live one before filtering, then carries the filter memories from
 * call to call. One mask per band records which lanes have a gain there, which lets process skip a
 * band that is flat everywhere.
 */
#include "engine/osc/OscEq3Poly.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {

constexpr double kMinRate = 1000.0;
constexpr double kTopFraction = 0.45;     // highest crossover, fraction of the rate
constexpr double kMinLowHz = 20.0;
constexpr double kMinCrossoverRatio = 1.25;
constexpr double kMinWidthOctaves = 0.5;
constexpr double kMaxWidthOctaves = 6.0;
constexpr double kShelfWidth = 1.0;
constexpr double kHalfLn2 = 0.34657359;
constexpr double kMinSin = 1e-9;
using vxmath::kTwoPi;
enum Coef { kB0 = 0, kB1, kB2, kA1, kA2 };

} // namespace

// The coefficient and memory arrays have no initialisers, so prepare gives them their first
// values.
OscEq3Poly::OscEq3Poly() { prepare(kDefaultRate); }

void OscEq3Poly::prepare(double rate) {
  // A NaN rate fails this comparison and takes the default too.
  sampleRate = rate > kMinRate ? rate : kDefaultRate;
  // Coefficients depend on the rate, so forgetting the lanes makes the next setLane compute them
  // even for unchanged settings.
  std::fill(std::begin(laneSet), std::end(laneSet), false);
  activeMask = lowMask = midMask = highMask = 0;
  for (int lane = 0; lane < kLanes; ++lane) identity_(lane);
  std::memcpy(coefLive, coefStored, sizeof(coefLive));
  std::memset(state, 0, sizeof(state));
}

void OscEq3Poly::passThrough_(int band, int lane) {
  coefStored[kB0][band][lane] = 1.0f;
  coefStored[kB1][band][lane] = coefStored[kB2][band][lane] = 0.0f;
  coefStored[kA1][band][lane] = coefStored[kA2][band][lane] = 0.0f;
}

void OscEq3Poly::identity_(int lane) {
  for (int band = 0; band < kBands; ++band) passThrough_(band, lane);
  dirty = true;
}

void OscEq3Poly::clearBandState_(int band) {
  for (int s = 0; s < 2; ++s)
    for (int ch = 0; ch < kChannels; ++ch)
      for (int lane = 0; lane < kLanes; ++lane) state[s][band][ch][lane] = 0.0f;
}

void OscEq3Poly::setLane(int lane, float lowDb, float midDb, float highDb, float lowHz, float highHz) {
  const float params[kParams] = {lowDb, midDb, highDb, lowHz, highHz};
  if (lane < 0 || lane >= kLanes) return;
  // One non-finite value rejects the whole call, and the lane keeps its earlier settings.
  for (float p : params)
    if (!std::isfinite(p)) return;
  if (laneSet[lane] && std::equal(params, params + kParams, laneParams[lane])) return;
  std::copy(params, params + kParams, laneParams[lane]);
  laneSet[lane] = true;

  const std::uint32_t bit = 1u << lane;
  std::uint32_t* masks[kBands] = {&lowMask, &midMask, &highMask};
  for (int band = 0; band < kBands; ++band) {
    const std::uint32_t before = *masks[band];
    if (params[band] != 0.0f)
      *masks[band] |= bit;
    else
      *masks[band] &= ~bit;
    // process skips a band whose mask is 0, so its memories would freeze and sound again when the
    // band returns. While other lanes keep the band running, a lane that went flat drains its own
    // memories within two samples.
    if (before != 0 && *masks[band] == 0) clearBandState_(band);
  }

  if (lowDb == 0.0f && midDb == 0.0f && highDb == 0.0f) {
    identity_(lane);
    activeMask &= ~bit;
  } else {
    const double top = kTopFraction * sampleRate;
    // At 48 kHz top is 21600 Hz, so the low crossover stops at 10800 Hz. The 1.25 ratio then asks
    // for a high crossover of at least 13500 Hz, which still lies below top.
    const double fLow = lowHz < kMinLowHz ? kMinLowHz : std::min<double>(lowHz, 0.5 * top);
    coef_(0, lane, kLowShelf, fLow, lowDb, kShelfWidth);
    const double fHigh = highHz < kMinCrossoverRatio * fLow ? kMinCrossoverRatio * fLow : std::min<double>(highHz, top);
    const double width = std::clamp(std::log2(fHigh / fLow), kMinWidthOctaves, kMaxWidthOctaves);
    // The peak sits at the geometric mean of the crossovers: 200 Hz and 3200 Hz give a centre of
    // 800 Hz and a width of 4 octaves.
    coef_(1, lane, kPeak, std::sqrt(fLow * fHigh), midDb, width);
    coef_(2, lane, kHighShelf, fHigh, highDb, kShelfWidth);
    activeMask |= bit;
  }
  dirty = true;
}

void OscEq3Poly::coef_(int band, int lane, int shape, double freqHz, float gainDb, double width) {
  if (gainDb == 0.0f) {
    passThrough_(band, lane);
    return;
  }
  // a is the square root of the linear gain, because the formulas below reach a squared at full
  // effect: +12 dB gives a of about 2 and a gain of about 4.
  const double a = std::pow(10.0, gainDb / 40.0);
  const double w0 = kTwoPi * freqHz / sampleRate;
  const double c = std::cos(w0);
  const double sn = std::sin(w0);
  double b0, b1, b2, a0, a1, a2;
  if (shape == kPeak) {
    const double alpha = sn * std::sinh(kHalfLn2 * width * w0 / std::max(sn, kMinSin));
    b0 = 1 + alpha * a;
    b1 = -2 * c;
    b2 = 1 - alpha * a;
    a0 = 1 + alpha / a;
    a1 = -2 * c;
    a2 = 1 - alpha / a;
  } else {
    const double beta = 2 * std::sqrt(a) * (sn / 2) * std::sqrt(2.0);
    if (shape == kLowShelf) {
      b0 = a * ((a + 1) - (a - 1) * c + beta);
      b1 = 2 * a * ((a - 1) - (a + 1) * c);
      b2 = a * ((a + 1) - (a - 1) * c - beta);
      a0 = (a + 1) + (a - 1) * c + beta;
      a1 = -2 * ((a - 1) + (a + 1) * c);
      a2 = (a + 1) + (a - 1) * c - beta;
    } else {
      b0 = a * ((a + 1) + (a - 1) * c + beta);
      b1 = -2 * a * ((a - 1) + (a + 1) * c);
      b2 = a * ((a + 1) + (a - 1) * c - beta);
      a0 = (a + 1) - (a - 1) * c + beta;
      a1 = 2 * ((a - 1) - (a + 1) * c);
      a2 = (a + 1) - (a - 1) * c - beta;
    }
  }
  coefStored[kB0][band][lane] = static_cast<float>(b0 / a0);
  coefStored[kB1][band][lane] = static_cast<float>(b1 / a0);
  coefStored[kB2][band][lane] = static_cast<float>(b2 / a0);
  coefStored[kA1][band][lane] = static_cast<float>(a1 / a0);
  coefStored[kA2][band][lane] = static_cast<float>(a2 / a0);
}

void OscEq3Poly::process(vxsimd::F8& left, vxsimd::F8& right) {
  using vxsimd::F8;
  if (dirty) {
    // Filtering reads only the live set, so changes made by setLane take effect together at the
    // start of a call.
    std::memcpy(coefLive, coefStored, sizeof(coefLive));
    dirty = false;
  }
  const std::uint32_t masks[kBands] = {lowMask, midMask, highMask};
  F8* io[kChannels] = {&left, &right};
  // Each band filters the output of the one before. In a band that runs for other lanes, a flat
  // lane has b0 = 1 and zeros elsewhere, so its input passes unchanged once its memories are
  // empty.
  for (int band = 0; band < kBands; ++band) {
    if (masks[band] == 0) continue;
    const F8 b0 = F8::load(coefLive[kB0][band]), b1 = F8::load(coefLive[kB1][band]);
    const F8 b2 = F8::load(coefLive[kB2][band]), a1 = F8::load(coefLive[kA1][band]);
    const F8 a2 = F8::load(coefLive[kA2][band]);
    for (int ch = 0; ch < kChannels; ++ch) {
      const F8 x = *io[ch];
      F8 s1 = F8::load(state[0][band][ch]);
      F8 s2 = F8::load(state[1][band][ch]);
      F8 y = b0 * x + s1;
      // s1 needs the previous sample's s2, so it is updated first.
      s1 = b1 * x + s2 - a1 * y;
      s2 = b2 * x - a2 * y;
      // A NaN resets that lane's memories and outputs silence.
      const vxsimd::M8 ok = ~vxsimd::isNaN(y);
      y = vxsimd::maskedOrZero(ok, y);
      vxsimd::maskedOrZero(ok, s1).store(state[0][band][ch]);
      vxsimd::maskedOrZero(ok, s2).store(state[1][band][ch]);
      *io[ch] = y;
    }
  }
}

} // namespace vxnode

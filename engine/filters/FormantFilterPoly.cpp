#include "engine/filters/FormantFilterPoly.h"

#include <algorithm>
#include <cmath>

namespace vxformant {

void bands(float vowel, float open, float shift, float qControl, double sampleRate, Band* out) {
  constexpr float kCapShare = 0.45f;
  constexpr float kFallbackCap = 21600.0f;
  constexpr float kMinHz = 20.0f;
  constexpr float kMinQ = 0.5f, kMaxQ = 120.0f;
  if (std::isnan(vowel)) vowel = 0.0f;
  if (std::isnan(open)) open = 0.5f;
  if (std::isnan(shift)) shift = 1.0f;
  if (std::isnan(qControl)) qControl = 0.0f;
  const float p = std::clamp(vowel, 0.0f, 1.0f) * 4.0f;
  const int i = std::clamp(static_cast<int>(std::trunc(p)), 0, 3);
  const float u = p - static_cast<float>(i);
  const float o = std::exp2(std::clamp(open, 0.0f, 1.0f) - 0.5f);
  const float qf = std::exp2(4.0f * std::clamp(qControl, 0.0f, 1.0f) - 2.0f);
  const float cap = sampleRate > 0.0 ? kCapShare * static_cast<float>(sampleRate) : kFallbackCap;
  for (int k = 0; k < kFormants; ++k) {
    float F = (kF[i][k] + (kF[i + 1][k] - kF[i][k]) * u) * shift;
    float B = (kBW[i][k] + (kBW[i + 1][k] - kBW[i][k]) * u) * shift;
    if (k == 0) {
      F *= o;
      B *= o;
    }
    const float freq = F < kMinHz ? kMinHz : std::min(cap, F);
    out[k].freq = freq;
    out[k].q = std::clamp(qf * freq / std::max(B, 1.0f), kMinQ, kMaxQ);
    out[k].gain = kGain[k];
  }
}

} // namespace vxformant

namespace vxnode {

namespace {
constexpr float kQControlFloor = 2.0f;
constexpr float kQControlSpan = 22.0f;
constexpr double kRampSeconds = 0.003;
constexpr std::int32_t kMinRamp = 32;
constexpr float kPreparedQ = 8.0f;
} // namespace

FormantFilterPoly::FormantFilterPoly() {
  for (int k = 0; k < kBands; ++k) formantGain[k] = F8(vxformant::kGain[k]);
  for (int l = 0; l < 8; ++l) {
    laneShift[l] = shift;
    laneQ[l] = q;
  }
}

float FormantFilterPoly::shiftForCutoff(float cutoff) {
  constexpr float kPerHz = 0.0005f;
  constexpr float kOctavesPerDecade = 0.30103f;
  return std::clamp(std::pow(cutoff * kPerHz, kOctavesPerDecade), 0.25f, 2.0f);
}

void FormantFilterPoly::restoreGainsAndApplyAll_() {
  for (int k = 0; k < kBands; ++k) formantGain[k] = F8(vxformant::kGain[k]);
  for (int l = 0; l < 8; ++l) applyVowelLane(l);
}

void FormantFilterPoly::setVowel01(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == vowel) return;
  vowel = v;
  restoreGainsAndApplyAll_();
}

void FormantFilterPoly::setOpen01(float a) {
  a = std::clamp(a, 0.0f, 1.0f);
  if (a == open) return;
  open = a;
  restoreGainsAndApplyAll_();
}

void FormantFilterPoly::setCutoff(float cutoff) {
  shift = shiftForCutoff(cutoff);
  for (int l = 0; l < 8; ++l) laneShift[l] = shift;
  restoreGainsAndApplyAll_();
}

void FormantFilterPoly::applyVowelLane(int lane) {
  if (lane < 0 || lane > 7) return;
  const float qControl = std::clamp((laneQ[lane] - kQControlFloor) / kQControlSpan, 0.0f, 1.0f);
  vxformant::Band b[kBands];
  vxformant::bands(vowel, open, laneShift[lane], qControl, band[0].sampleRate, b);
  for (int k = 0; k < kBands; ++k)
    band[k].setLane(lane, Biquad::kBandPass, b[k].freq, std::max(b[k].q, BiquadPoly::kMinQ), 0.0f);
}

void FormantFilterPoly::prepare(double rate) {
  for (BiquadPoly& b : band) b.prepare(rate);
  rampLength = std::max(static_cast<std::int32_t>(rate * kRampSeconds), kMinRamp);
  rampInv = 1.0f / static_cast<float>(rampLength);
  for (int l = 0; l < 8; ++l) {
    laneShift[l] = shift;
    laneQ[l] = q;
  }
  setVowel01(0.0f);
  q = kPreparedQ;
  for (int l = 0; l < 8; ++l) laneQ[l] = kPreparedQ;
  restoreGainsAndApplyAll_();
}

void FormantFilterPoly::reset() {
  for (BiquadPoly& b : band) b.clear();
}

void FormantFilterPoly::resetLane(int lane) {
  for (BiquadPoly& b : band) b.clearLane(lane);
}

F8 FormantFilterPoly::tick(F8 x) {
  if (restartRequest != 0) {
    for (int l = 0; l < 8; ++l) {
      if (!((restartRequest >> l) & 1u)) continue;
      resetLane(l);
      rampCount[l] = 0;
    }
    rampLanes |= restartRequest & 0xFFu;
    restartRequest = 0;
  }
  if (rampLanes != 0) {
    alignas(32) float gain[8];
    for (int l = 0; l < 8; ++l) {
      gain[l] = 1.0f;
      if (!((rampLanes >> l) & 1u)) continue;
      const float s = static_cast<float>(rampCount[l]) * rampInv;
      gain[l] = s * s * (3.0f - 2.0f * s);
      if (++rampCount[l] >= rampLength) rampLanes &= ~(1u << l);
    }
    x = x * F8::load(gain);
  }
  F8 y;
  for (int k = 0; k < kBands; ++k) y = y + formantGain[k] * band[k].tick(x);
  return y;
}

} // namespace vxnode

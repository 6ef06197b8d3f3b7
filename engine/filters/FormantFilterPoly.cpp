/*
 * Shapes the input with parallel band-passes placed on vowel formants and sums them with a gain
 * per band. Vowel, opening and sample rate give a base shared by all lanes; each lane's shift and
 * Q turn that base into band settings. Serial numbers and stored bit patterns let a lane skip a
 * design whose inputs have not changed. Lanes marked in pendingLanes are designed at the next
 * tick, unless adoptMarkedLanesFrom has already copied them from a matching peer.
 */
#include "engine/filters/FormantFilterPoly.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vxformant {

namespace {
constexpr float kCapShare = 0.45f;
constexpr float kFallbackCap = 21600.0f;
constexpr float kMinHz = 20.0f;
constexpr float kMinQ = 0.5f, kMaxQ = 120.0f;
} // namespace

VowelBase vowelBase(float vowel, float open, double sampleRate) {
  if (std::isnan(vowel)) vowel = 0.0f;
  if (std::isnan(open)) open = 0.5f;
  const float p = std::clamp(vowel, 0.0f, 1.0f) * 4.0f;
  // Vowel 0.6 gives p = 2.4, so row 2 is blended 40 percent toward row 3. Vowel 1 gives p = 4, but
  // the index stops at 3 and u becomes 1, which lands on row 4 without reading row 5.
  const int i = std::clamp(static_cast<int>(std::trunc(p)), 0, 3);
  const float u = p - static_cast<float>(i);
  VowelBase b;
  // Opening 0.5 leaves the first formant alone; 0 and 1 scale it by about 0.71 and 1.41.
  b.open = std::exp2(std::clamp(open, 0.0f, 1.0f) - 0.5f);
  b.cap = sampleRate > 0.0 ? kCapShare * static_cast<float>(sampleRate) : kFallbackCap;
  for (int k = 0; k < kFormants; ++k) {
    b.freq[k] = kF[i][k] + (kF[i + 1][k] - kF[i][k]) * u;
    b.width[k] = kBW[i][k] + (kBW[i + 1][k] - kBW[i][k]) * u;
  }
  return b;
}

// Maps the control to a factor of 0.25 at 0, 1 at 0.5 and 4 at 1.
float qFactor(float qControl) {
  if (std::isnan(qControl)) qControl = 0.0f;
  return std::exp2(4.0f * std::clamp(qControl, 0.0f, 1.0f) - 2.0f);
}

// Shift scales centre and width alike, so Q keeps its value until a limit acts. Q is taken from
// the limited frequency, and the width is held to at least 1 Hz so that a zero shift cannot divide
// by zero.
void bandsOf(const VowelBase& base, float shift, float qf, Band* out) {
  if (std::isnan(shift)) shift = 1.0f;
  for (int k = 0; k < kFormants; ++k) {
    float F = base.freq[k] * shift;
    float B = base.width[k] * shift;
    if (k == 0) {
      F *= base.open;
      B *= base.open;
    }
    const float freq = F < kMinHz ? kMinHz : std::min(base.cap, F);
    out[k].freq = freq;
    out[k].q = std::clamp(qf * freq / std::max(B, 1.0f), kMinQ, kMaxQ);
    out[k].gain = kGain[k];
  }
}

void bands(float vowel, float open, float shift, float qControl, double sampleRate, Band* out) {
  bandsOf(vowelBase(vowel, open, sampleRate), shift, qFactor(qControl), out);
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

// Each decade of cutoff doubles the shift: 200 Hz gives 0.5, 2000 Hz gives 1 and 20000 Hz gives 2.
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

// Overwrites the shift of every lane, so tuning set for single lanes is lost.
void FormantFilterPoly::setCutoff(float cutoff) {
  shift = shiftForCutoff(cutoff);
  for (int l = 0; l < 8; ++l) laneShift[l] = shift;
  restoreGainsAndApplyAll_();
}

void FormantFilterPoly::refreshBase_() {
  const std::uint32_t v = std::bit_cast<std::uint32_t>(vowel), o = std::bit_cast<std::uint32_t>(open);
  const double rate = band[0].sampleRate;
  if (baseSerial_ != 0 && v == baseVowel_ && o == baseOpen_ &&
      std::bit_cast<std::uint64_t>(rate) == std::bit_cast<std::uint64_t>(baseRate_))
    return;
  base_ = vxformant::vowelBase(vowel, open, rate);
  baseVowel_ = v;
  baseOpen_ = o;
  baseRate_ = rate;
  // Serial 0 means that no base is valid. If the counter wraps to it, the lane records are dropped
  // too, so an old serial cannot match a new base.
  if (++baseSerial_ == 0) forgetLanes_();
}

void FormantFilterPoly::forgetLanes_() {
  baseSerial_ = 0;
  for (LaneInputs& in : laneIn_) in = LaneInputs{};
}

// Designs one lane's bands, or returns early when base, shift and Q control are all unchanged. The
// base is refreshed before the comparison because a new base changes the serial compared.
void FormantFilterPoly::applyVowelLane(int lane) {
  if (lane < 0 || lane > 7) return;
  pendingLanes &= ~(1u << lane);
  // A lane Q of 8 gives (8 - 2) / 22, about 0.27, which qFactor turns into about 0.53.
  const float qControl = std::clamp((laneQ[lane] - kQControlFloor) / kQControlSpan, 0.0f, 1.0f);
  refreshBase_();
  LaneInputs& in = laneIn_[lane];
  const std::uint32_t shiftBits = std::bit_cast<std::uint32_t>(laneShift[lane]);
  const std::uint32_t qBits = std::bit_cast<std::uint32_t>(qControl);
  if (!in.qSet || in.qControl != qBits) {
    in.qf = vxformant::qFactor(qControl);
    in.qControl = qBits;
    in.qSet = true;
  } else if (in.base == baseSerial_ && in.shift == shiftBits) {
    return;
  }
  in.base = baseSerial_;
  in.shift = shiftBits;
  vxformant::Band b[kBands];
  vxformant::bandsOf(base_, laneShift[lane], in.qf, b);
  for (int k = 0; k < kBands; ++k)
    band[k].setLane(lane, Biquad::kBandPass, b[k].freq, std::max(b[k].q, BiquadPoly::kMinQ), 0.0f);
}

// The read-only counterpart of the early return in applyVowelLane. It also checks the base against
// the present vowel, opening and rate, as it cannot refresh it. An input added to one must be
// added to the other.
bool FormantFilterPoly::laneCurrent_(int lane) const {
  const LaneInputs& in = laneIn_[lane];
  const float qControl = std::clamp((laneQ[lane] - kQControlFloor) / kQControlSpan, 0.0f, 1.0f);
  return !((pendingLanes >> lane) & 1u) && baseSerial_ != 0 && in.base == baseSerial_ && in.qSet &&
         in.shift == std::bit_cast<std::uint32_t>(laneShift[lane]) && in.qControl == std::bit_cast<std::uint32_t>(qControl) &&
         baseVowel_ == std::bit_cast<std::uint32_t>(vowel) && baseOpen_ == std::bit_cast<std::uint32_t>(open) &&
         std::bit_cast<std::uint64_t>(baseRate_) == std::bit_cast<std::uint64_t>(band[0].sampleRate);
}

// Saves designing a lane twice when a peer already holds the same result. A lane is taken when it
// is marked here, current in the peer and not dirty in any of the peer's bands; the others stay
// marked for applyMarkedLanes.
void FormantFilterPoly::adoptMarkedLanesFrom(const FormantFilterPoly& peer) {
  if (&peer == this) return;
  std::uint32_t m = pendingLanes & ~peer.pendingLanes & 0xFFu;
  if (m == 0 || std::bit_cast<std::uint32_t>(vowel) != std::bit_cast<std::uint32_t>(peer.vowel) ||
      std::bit_cast<std::uint32_t>(open) != std::bit_cast<std::uint32_t>(peer.open))
    return;
  for (int k = 0; k < kBands; ++k)
    if (!band[k].canAdoptFrom(peer.band[k])) return;
  std::uint32_t take = 0;
  for (; m != 0; m &= m - 1) {
    const int l = std::countr_zero(m);
    if (std::bit_cast<std::uint32_t>(laneShift[l]) != std::bit_cast<std::uint32_t>(peer.laneShift[l]) ||
        std::bit_cast<std::uint32_t>(laneQ[l]) != std::bit_cast<std::uint32_t>(peer.laneQ[l]) || !peer.laneCurrent_(l))
      continue;
    bool designed = true;
    for (int k = 0; k < kBands && designed; ++k) designed = !((peer.band[k].dirtyLanes >> l) & 1u);
    if (designed) take |= 1u << l;
  }
  if (take == 0) return;
  for (int k = 0; k < kBands; ++k) band[k].adoptLanes(peer.band[k], take);
  refreshBase_();
  for (std::uint32_t t = take; t != 0; t &= t - 1) {
    const int l = std::countr_zero(t);
    laneIn_[l] = peer.laneIn_[l];
    // Serials count separately in each object, so the copied record is stamped with this object's
    // own, refreshed just above.
    laneIn_[l].base = baseSerial_;
  }
  pendingLanes &= ~take;
}

void FormantFilterPoly::applyMarkedLanes() {
  // Walks a copy of the mask, since applyVowelLane clears bits in pendingLanes. Each step drops
  // the lowest set bit, so mask 10 visits lanes 1 and 3.
  for (std::uint32_t m = pendingLanes & 0xFFu; m != 0; m &= m - 1) applyVowelLane(std::countr_zero(m));
  pendingLanes = 0;
}

void FormantFilterPoly::prepare(double rate) {
  for (BiquadPoly& b : band) b.prepare(rate);
  // The sections' lanes now hold their shared values, not the bands.
  forgetLanes_();
  // 48000 Hz gives 144 samples; 8000 Hz would give 24 and is raised to 32.
  rampLength = std::max(static_cast<std::int32_t>(rate * kRampSeconds), kMinRamp);
  rampInv = 1.0f / static_cast<float>(rampLength);
  for (int l = 0; l < 8; ++l) {
    laneShift[l] = shift;
    laneQ[l] = q;
  }
  // Returns early if the vowel is already 0, so the full apply at the end is still needed. Vowel
  // and Q go back to defaults at each preparation, while shift and opening are kept.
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
  // Marked lanes are designed first, so that a restarted lane's first sample already runs on its
  // new bands.
  if (pendingLanes != 0) applyMarkedLanes();
  if (restartRequest != 0) {
    for (int l = 0; l < 8; ++l) {
      if (!((restartRequest >> l) & 1u)) continue;
      // Clearing the lane's memory and restarting its ramp at zero gain go together: the bands
      // start from rest and the input fades in.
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
      // With a ramp of 144 samples, count 72 gives s = 0.5 and gain 0.5. The last count, 143,
      // gives about 0.9999, after which the lane leaves the mask and runs at 1.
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

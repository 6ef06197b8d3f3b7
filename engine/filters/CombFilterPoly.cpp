/*
 * Runs eight tuned feedback combs side by side, each in its own stretch of one shared delay
 * memory. prepare sizes that memory and sets the coefficients, and until it has succeeded tick
 * returns its input. Each tick reads an interpolated tap, passes it through two one-pole
 * low-passes, mixes it with the input, shapes the sum and writes it back. Pitch changes move
 * targetDelay, which delay glides towards, while snapLane and reset jump there. written and
 * clearPending record whether the memory holds sound and whether its clearing is still owed.
 */
#include "engine/filters/CombFilterPoly.h"

#include "engine/core/ZeroPages.h"
#include "framework/plugin/FallbackRates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vxnode {

namespace {

constexpr double kLaneSeconds = 0.05;
constexpr int kLaneSpare = 4;
constexpr int kReadGuard = 2;
constexpr float kLowpassOmega = 31415.928f; // 2 pi 5 kHz
constexpr double kDelayGlideSeconds = 0.002;
constexpr double kDampRefRate = 88200.0;
constexpr float kMinDampRate = 1000.0f;
constexpr float kMinTuneHz = 20.0f;
constexpr float kPrepareTuneHz = 1000.0f;
constexpr float kMinOmega = 1e-6f;
constexpr float kMinPoleCoef = 0.0001f;
constexpr float kNoLagCoef = 0.999f;

// Phase delay in samples of the one-pole low-pass s += c (x - s) at omega.
float onePolePhaseDelay(float c, float omega) {
  // A coefficient of 0.999 or more counts as no lag, and a tiny omega returns early because the
  // result is divided by it. With c = 0.5 and a low omega the delay is close to 0.5 / 0.5 = 1
  // sample.
  c = std::max(c, kMinPoleCoef);
  if (omega < kMinOmega || c >= kNoLagCoef) return 0.0f;
  const float a = 1.0f - c;
  return std::atan2(a * std::sin(omega), 1.0f - a * std::cos(omega)) / omega;
}

} // namespace

CombFilterPoly::CombFilterPoly() = default;

CombFilterPoly::~CombFilterPoly() { releaseMemory_(); }

void CombFilterPoly::releaseMemory_() {
  // capacity gives the size to unmap, so it must be zeroed only after this call.
  vxmem::zeroPagesFree(delayMemory, static_cast<unsigned long>(capacity * sizeof(float)), pageBacked != 0);
  delayMemory = nullptr;
  capacity = 0;
  pageBacked = 0;
}

float CombFilterPoly::dampCoefFor_(float amount) const {
  // The exponent keeps the damping alike in time across rates: amount 0.5 gives a coefficient of
  // 0.5 at 88200 Hz, and at 44100 Hz, with e = 2, 1 - 0.25 = 0.75.
  const double e = dampRate > kMinDampRate ? kDampRefRate / dampRate : 1.0;
  return static_cast<float>(std::clamp(1.0 - std::pow(static_cast<double>(amount), e), 0.0, 1.0));
}

void CombFilterPoly::prepare(double rate) {
  sampleRate = rate;
  const double glideRate = rate > 1.0 ? rate : vxrate::kFallbackEngineRate;
  feedbackGlide = static_cast<float>(1.0 - std::exp(-1.0 / (glideRate * feedbackGlideTime)));
  // 50 ms is one period of the 20 Hz tuning floor. At 48000 Hz a lane has 2400 + 4 = 2404 floats,
  // and the longest delay tunedDelay_ allows is 2402.
  const std::int32_t L = static_cast<std::int32_t>(std::trunc(kLaneSeconds * rate)) + kLaneSpare;
  laneLength = L;
  for (int n = 0; n < 8; ++n) laneBase[n] = n * L;
  const std::uint64_t want = 8ull * static_cast<std::uint64_t>(std::max(L, 0));
  if (delayMemory != nullptr && capacity == want) {
    if (written) std::memset(delayMemory, 0, capacity * sizeof(float));
    clearPending = 0;
  } else {
    releaseMemory_();
    clearPending = 0;
    if (L > 0) {
      bool fromPages = false;
      delayMemory = static_cast<float*>(vxmem::zeroPagesAlloc(static_cast<unsigned long>(want * sizeof(float)), fromPages));
      // After a failed allocation capacity stays 0, so a later prepare tries again.
      capacity = delayMemory != nullptr ? want : 0;
      pageBacked = fromPages ? 1 : 0;
    }
  }
  written = 0;
  writePos = I8::zero();
  dampState = F8::zero();
  lowpassState = F8::zero();
  lowpassCoef = std::clamp(1.0f - std::exp(-kLowpassOmega / static_cast<float>(rate)), 0.0f, 1.0f);
  // Order matters from here: dampCoefFor_ reads dampRate, and tunedDelay_ needs both low-pass
  // coefficients, sampleRate and laneLength.
  dampRate = rate > kMinDampRate ? static_cast<float>(rate) : static_cast<float>(kDampRefRate);
  dampCoef = dampCoefFor_(damp);
  delayGlide = static_cast<float>(1.0 - std::exp(-1.0 / (rate * kDelayGlideSeconds)));
  const float d = tunedDelay_(kPrepareTuneHz);
  for (int n = 0; n < 8; ++n) {
    targetDelay[n] = d;
    laneFreq[n] = kPrepareTuneHz;
  }
  delay = F8(d);
}

void CombFilterPoly::setDamp(float amount) {
  const float d = std::clamp(amount, 0.0f, kMaxDamp);
  if (d == damp) return;
  damp = d;
  dampCoef = dampCoefFor_(d);
  // Damping changes the low-pass lag inside the loop, so the targets are recomputed to hold the
  // pitch; delay then glides to them in tick.
  for (int n = 0; n < 8; ++n)
    if (laneFreq[n] > 0.0f) targetDelay[n] = tunedDelay_(laneFreq[n]);
}

float CombFilterPoly::tunedDelay_(float freq) const {
  const float f = std::max(freq, kMinTuneHz);
  const float sr = static_cast<float>(sampleRate);
  const float omega = 2.0f * std::numbers::pi_v<float> * f / sr;
  // The whole loop must last one period, so the lag of the low-passes is taken off the tap. At
  // 48000 Hz, 1000 Hz needs 48 samples; with damp 0 only the fixed low-pass counts, about 1.06,
  // leaving 46.94.
  const float D = sr / f - (onePolePhaseDelay(dampCoef, omega) + onePolePhaseDelay(lowpassCoef, omega));
  if (D < kMinDelay) return kMinDelay;
  return std::min(static_cast<float>(laneLength - kReadGuard), D);
}

void CombFilterPoly::clearLaneMemory_(int lane) {
  // With clearPending set, the next tick clears the whole memory before reading it, so clearing
  // one lane now would be wasted.
  if (!written || clearPending || delayMemory == nullptr) return;
  const std::uint64_t base = static_cast<std::uint64_t>(laneBase[lane]);
  if (base >= capacity) return;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(laneLength), capacity - base);
  std::memset(delayMemory + base, 0, n * sizeof(float));
}

void CombFilterPoly::reset() {
  // A filter switched away from the comb resets it too; the memory is
  // cleared at the next tick instead, so a switch costs nothing until the
  // comb plays again.
  if (written && delayMemory != nullptr) clearPending = 1;
  writePos = I8::zero();
  dampState = F8::zero();
  lowpassState = F8::zero();
  delay = F8::load(targetDelay);
}

// Restarts one lane at its new pitch without a glide or leftover sound. Write positions are kept
// per lane, so the other seven play on undisturbed.
void CombFilterPoly::snapLane(int lane, float cutoff) {
  if (lane < 0 || lane > 7) return;
  const float d = tunedDelay_(cutoff);
  targetDelay[lane] = d;
  delay.setLane(lane, d);
  laneFreq[lane] = cutoff;
  clearLaneMemory_(lane);
  alignas(32) std::int32_t wp[8];
  writePos.store(wp);
  wp[lane] = 0;
  writePos = I8::load(wp);
  dampState.setLane(lane, 0.0f);
  lowpassState.setLane(lane, 0.0f);
}

F8 CombFilterPoly::tick(F8 x) {
  if (feedbackGlideOn) feedback += (feedbackTarget - feedback) * feedbackGlide;
  if (delayMemory == nullptr) {
    // crossIn serves one tick only; it is zeroed on both paths, so the owner must supply it again
    // before each call.
    crossIn = F8::zero();
    return x;
  }
  if (clearPending) {
    std::memset(delayMemory, 0, capacity * sizeof(float));
    clearPending = 0;
  }
  const F8 fb(feedback);
  // Boost moves each lane from the shared feedback towards kMaxFeedback: 0 leaves it as it is, 1
  // reaches the maximum.
  const F8 g = fb + (F8(kMaxFeedback) - fb) * F8::load(feedbackBoost);
  delay = delay + (F8::load(targetDelay) - delay) * F8(delayGlide);
  const F8 d = vxsimd::max(F8::zero(), delay);
  const F8 whole = vxsimd::trunc(d);
  const F8 fracPart = d - whole;
  const M8 hasFrac = fracPart > F8::zero();
  const I8 L(laneLength);
  const I8 zeroI = I8::zero();
  // One correction by L is enough, because the delay stays below the lane length.
  auto wrap = [&](I8 v) {
    v = vxsimd::select(v < zeroI, v + L, v);
    return vxsimd::select(v > L - I8(1), v - L, v);
  };
  I8 r = writePos - vxsimd::toIntTrunc(whole);
  // A fractional delay starts one sample older and interpolates forwards. Writing at 100 with
  // delay 10.25 gives r = 89 and t = 0.75, which is position 89.75.
  r = vxsimd::select(hasFrac, r - I8(1), r);
  r = wrap(r);
  const F8 t = vxsimd::select(hasFrac, F8(1.0f) - fracPart, F8::zero());
  const I8 base = I8::load(laneBase);
  const F8 pm1 = vxsimd::gather(delayMemory, base + wrap(r - I8(1)));
  const F8 p0 = vxsimd::gather(delayMemory, base + r);
  const F8 p1 = vxsimd::gather(delayMemory, base + wrap(r + I8(1)));
  const F8 p2 = vxsimd::gather(delayMemory, base + wrap(r + I8(2)));
  const F8 half(0.5f);
  // Cubic through four neighbours: t = 0 gives exactly p0 and t = 1 gives p1, so the tap stays
  // continuous as the delay glides across samples.
  const F8 c1 = (p1 - pm1) * half;
  const F8 c2 = pm1 - F8(2.5f) * p0 + F8(2.0f) * p1 - p2 * half;
  const F8 c3 = F8(1.5f) * (p0 - p1) + (p2 - pm1) * half;
  const F8 tap = ((c3 * t + c2) * t + c1) * t + p0;
  dampState = dampState + F8(dampCoef) * (tap - dampState);
  lowpassState = lowpassState + F8(lowpassCoef) * (dampState - lowpassState);
  const F8 one(1.0f);
  // The input is turned down as feedback rises, to 0.8 of its level at g = 0.5, and the share
  // taken from crossIn shrinks with 1 - g.
  const F8 v = x / (one + g * g) + F8(polarity) * (g * lowpassState + (one - g) * F8(cross) * crossIn);
  const F8 w = rationalTanhOpen(v);
  crossIn = F8::zero();
  written = 1;
  alignas(32) float wl[8];
  alignas(32) std::int32_t wp[8];
  w.store(wl);
  writePos.store(wp);
  for (int n = 0; n < 8; ++n) {
    delayMemory[laneBase[n] + wp[n]] = wl[n];
    wp[n] = wp[n] + 1 >= laneLength ? 0 : wp[n] + 1;
  }
  writePos = I8::load(wp);
  const unsigned bad = (~(vxsimd::isFinite(dampState) & vxsimd::isFinite(lowpassState))).bits();
  if (bad != 0) {
    for (int n = 0; n < 8; ++n) {
      if (!((bad >> n) & 1u)) continue;
      // The lane's memory goes as well as its states, since a bad sample left there would re-enter
      // the loop one delay later.
      clearLaneMemory_(n);
      dampState.setLane(n, 0.0f);
      lowpassState.setLane(n, 0.0f);
      wp[n] = 0;
    }
    writePos = I8::load(wp);
  }
  return (one - F8(mix)) * x + F8(mix) * w;
}

} // namespace vxnode

/*
 * Runs eight lanes through up to four all-pass stages in series, inside a feedback loop that tick
 * solves within the same sample. Setters only mark coefficients dirty; the next tick then rebuilds
 * every lane through update_. Stage and feedback states carry from tick to tick.
 */
#include "engine/filters/PhaserCascadePoly.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {
constexpr float kDefaultHz = 1000.0f;
constexpr float kMinHz = 10.0f;
constexpr float kMaxShare = 0.49f;
constexpr float kDamping = 2.0f;
constexpr float kFbWide = 20.0f;
constexpr float kFbWideMax = 0.9f;
constexpr float kFbLimit = 3.0f;
} // namespace

PhaserCascadePoly::PhaserCascadePoly() {
  for (int l = 0; l < 8; ++l) freq[l] = kDefaultHz;
}

void PhaserCascadePoly::update_() {
  alignas(32) float c1[8], c2[8], c3[8], fa[8], ig[8], f1[8], f2[8];
  const float sr = static_cast<float>(sampleRate);
  for (int l = 0; l < 8; ++l) {
    const float f = freq[l] < kMinHz ? kMinHz : std::min(freq[l], kMaxShare * sr);
    const float g = std::tan(std::numbers::pi_v<float> * f / sr);
    // The literal 2 repeats kDamping; unless both change together the stages stop being all-pass.
    c1[l] = 1.0f / (1.0f + 2.0f * g + g * g);
    c2[l] = g * c1[l];
    c3[l] = g * g * c1[l];
    fa[l] = feedback[l];
    ig[l] = 1.0f + feedback[l] / 2.0f;
    const float G = g / (1.0f + g);
    // At 48 kHz a 100 Hz lane gets about 0.13 here; the cap holds for higher cutoffs and, with
    // feedback up to 1, keeps tick's divisor above 0.1.
    f1[l] = std::min(kFbWideMax, kFbWide * G);
    f2[l] = G / kFbWide;
  }
  k = F8(kDamping);
  a1 = F8::load(c1);
  a2 = F8::load(c2);
  a3 = F8::load(c3);
  fbAmount = F8::load(fa);
  inGain = F8::load(ig);
  fbCoef1 = F8::load(f1);
  fbCoef2 = F8::load(f2);
  dirty = 0;
}

void PhaserCascadePoly::reset() {
  for (int i = 0; i < kMaxStages; ++i) stageState1[i] = stageState2[i] = F8::zero();
  fbState1 = fbState2 = F8::zero();
}

void PhaserCascadePoly::clearLane(int lane) {
  if (lane < 0 || lane > 7) return;
  for (int i = 0; i < kMaxStages; ++i) {
    stageState1[i].setLane(lane, 0.0f);
    stageState2[i].setLane(lane, 0.0f);
  }
  fbState1.setLane(lane, 0.0f);
  fbState2.setLane(lane, 0.0f);
}

F8 PhaserCascadePoly::tick(F8 x) {
  if (dirty) update_();
  const int n = std::clamp(stages, 0, kMaxStages);
  // A NaN would otherwise recirculate through the recursive states for good.
  for (int i = 0; i < kMaxStages; ++i) {
    stageState1[i] = zeroNaN(stageState1[i]);
    stageState2[i] = zeroNaN(stageState2[i]);
  }
  fbState1 = zeroNaN(fbState1);
  fbState2 = zeroNaN(fbState2);
  const F8 one(1.0f), two(2.0f);
  const F8 twoK = two * k;
  const F8 G = one - twoK * a2;
  F8 Stot, Gtot = one;
  for (int i = 0; i < n; ++i) {
    // Writes the chain's output as Gtot times its input plus Stot, before any state moves.
    Stot = G * Stot + twoK * (a2 * stageState2[i] - a1 * stageState1[i]);
    Gtot = Gtot * G;
  }
  const F8 c1 = fbCoef1, c2 = fbCoef2;
  const F8 P1 = fbState1 + c1 * (Stot - fbState1);
  const F8 P2 = fbState2 + c2 * (P1 - fbState2);
  const F8 K = fbAmount * (Gtot * c1 - Gtot * c1 * c2);
  const F8 F0 = fbAmount * (P1 - P2);
  const F8 xin = inGain * x;
  // Closed form of fb = F0 + K * (xin + fb), so no unit delay is needed.
  F8 fb = F0 + K * (xin + F0) / (one - K);
  // Saturation follows the linear solve, which is not repeated; the stages below take the limited
  // value.
  fb = rationalTanh(vxsimd::clamp(fb, F8(-kFbLimit), F8(kFbLimit)));
  F8 u = xin + fb;
  for (int i = 0; i < n; ++i) {
    F8& s1 = stageState1[i];
    F8& s2 = stageState2[i];
    const F8 bp = a1 * s1 + a2 * (u - s2);
    const F8 lp = s2 + a2 * s1 + a3 * (u - s2);
    s1 = two * bp - s1;
    s2 = two * lp - s2;
    u = u - twoK * bp;
  }
  const F8 e = c1 * (u - fbState1);
  const F8 p1 = fbState1 + e;
  fbState1 = p1 + e;
  const F8 e2 = c2 * (p1 - fbState2);
  fbState2 = fbState2 + two * e2;
  // Flipped after the feedback states update, so only the mix changes polarity.
  if (invert) u = -u;
  return (x + u) * F8(0.5f);
}

} // namespace vxnode

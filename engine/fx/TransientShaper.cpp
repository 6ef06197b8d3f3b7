/*
 * Turns the gap between two envelope followers into a gain for each channel. processSlot reads and
 * limits the parameters, decides whether the slot is idle, and hands over to processBlock, which
 * glides the amounts, follows the envelopes and applies the gain. prepare or a wake from idle sets
 * seedPending, so the envelopes restart from the first sample they meet.
 */
#include "engine/fx/TransientShaper.h"

#include <algorithm>
#include <cmath>

#include "engine/fx/FxMath.h"

namespace vxnode {

void TransientShaper::prepare(double rate) {
  sampleRate = rate;
  recalc_();
  env.fill(0.0f);
  gainSm.fill(1.0f);
  attackAmt = attackAmtTarget;
  sustainAmt = sustainAmtTarget;
  mix = mixTarget;
  outputDb = outputDbTarget;
  seedPending = true;
}

void TransientShaper::recalc_() {
  const float s = speed;
  // Milliseconds for fast rise, fast fall, slow rise and slow fall. A speed of 0.3 gives 0.67, 38,
  // 46.5 and 162.
  const float times[4] = {0.1f + 1.9f * s, 20.0f + 60.0f * s, 15.0f + 105.0f * s, 60.0f + 340.0f * s};
  for (int k = 0; k < 4; ++k) {
    const double t = times[k] > 0.05f ? times[k] / 1000.0 : 0.00005;
    envCoef[static_cast<std::size_t>(k)] = std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (t * sampleRate))), 0.0f, 1.0f);
  }
  gainSmoothCoef = std::clamp(static_cast<float>(1.0 - std::exp(-1.0 / (0.0005 * sampleRate))), 0.0f, 1.0f);
}

void TransientShaper::processBlock(float* left, float* right, int n) {
  if (n <= 0) return;
  const float a = std::clamp(static_cast<float>(1.0 - std::exp(-n / (0.05 * sampleRate))), 0.0f, 1.0f);
  // The mix and output gain from before the glide are kept so the loop can ramp from them to the
  // new values.
  const float mix0 = mix, og0 = fastDbToGain(outputDb);
  attackAmt += a * (attackAmtTarget - attackAmt);
  sustainAmt += a * (sustainAmtTarget - sustainAmt);
  mix += a * (mixTarget - mix);
  outputDb += a * (outputDbTarget - outputDb);
  const float og1 = fastDbToGain(outputDb);
  // When skipped, the envelopes go stale, so they are seeded again on return.
  if (mix < 0.0001f && mixTarget < 0.0001f) {
    seedPending = true;
    return;
  }
  if (seedPending) {
    float l = std::fabs(left[0]), r = std::fabs(right[0]);
    if (!std::isfinite(l)) l = 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    if (linked) l = r = std::max(l, r);
    // Fast and slow start equal, so their difference is 0 dB and waking up is not taken for an
    // attack.
    env = {l, l, r, r};
    seedPending = false;
  }
  for (int i = 0; i < n; ++i) {
    float x[2] = {std::fabs(left[i]), std::fabs(right[i])};
    for (float& v : x)
      if (!std::isfinite(v)) v = 0.0f;
    if (linked) x[0] = x[1] = std::max(x[0], x[1]);
    for (int k = 0; k < 4; ++k) {
      float& e = env[static_cast<std::size_t>(k)];
      // k / 2 picks the channel and the low bit of k picks the slow envelope, matching the order
      // of env.
      const float xv = x[k / 2];
      const bool slow = (k & 1) != 0;
      const float c = e < xv ? envCoef[slow ? 2u : 0u] : envCoef[slow ? 3u : 1u];
      e += c * (xv - e);
      // The negated test also turns a NaN envelope into 0.
      if (!(e >= 0.0f)) e = 0.0f;
    }
    const float t = static_cast<float>(i + 1) / static_cast<float>(n);
    const float m = mix0 + (mix - mix0) * t;
    const float og = og0 + (og1 - og0) * t;
    for (int c = 0; c < 2; ++c) {
      const float fast = env[static_cast<std::size_t>(c * 2)], slow = env[static_cast<std::size_t>(c * 2 + 1)];
      const float d = fastAmpDb(fast + 0.000001f) - fastAmpDb(slow + 0.000001f);
      // The first factor fades the effect out when the lower envelope is under 1/562, about -55
      // dB, so noise is not shaped. Above that, fast 0.4 and slow 0.2 differ by about 6 dB, and an
      // attack amount of 0.5 gives +3 dB.
      float S = std::min(1.0f, 562.0f * std::min(fast, slow)) *
                (attackAmt * std::max(0.0f, d) + 1.5f * sustainAmt * std::max(0.0f, -d));
      S = std::clamp(S, -24.0f, 24.0f);
      float& g = gainSm[static_cast<std::size_t>(c)];
      g += gainSmoothCoef * (fastDbToGain(S) - g);
      float* io = c == 0 ? left : right;
      io[i] = io[i] * (1.0f - m) + m * (og * io[i] * g);
    }
  }
}

void TransientShaper::processSlot(const FxParams& fx, const FxSlotContext&, float* left, float* right, int n) {
  // A NaN mix counts as off. A mix that is still audible keeps processing until it has faded below
  // 0.001.
  if (!(fx.tsMix >= 0.001f) && mix < 0.001f) {
    mixTarget = 0.0f;
    slotIdle = true;
    return;
  }
  const bool wasIdle = slotIdle;
  slotIdle = false;
  auto fin = [](float v, float d) { return std::isfinite(v) ? v : d; };
  mixTarget = std::clamp(fin(fx.tsMix, 0.0f), 0.0f, 1.0f);
  attackAmtTarget = std::clamp(fin(fx.tsAttack, 0.0f), -1.0f, 1.0f);
  sustainAmtTarget = std::clamp(fin(fx.tsSustain, 0.0f), -1.0f, 1.0f);
  const float s = std::clamp(fin(fx.tsSpeed, 0.3f), 0.0f, 1.0f);
  if (std::fabs(s - speed) > 0.0001f) {
    speed = s;
    recalc_();
  }
  outputDbTarget = std::clamp(fin(fx.tsOutputDb, 0.0f), -24.0f, 24.0f);
  linked = fx.tsLink == 0;
  // Stale envelopes and half-finished glides from before the pause are dropped.
  if (wasIdle) {
    env.fill(0.0f);
    gainSm.fill(1.0f);
    attackAmt = attackAmtTarget;
    sustainAmt = sustainAmtTarget;
    mix = mixTarget;
    outputDb = outputDbTarget;
    seedPending = true;
  }
  processBlock(left, right, n);
}

} // namespace vxnode

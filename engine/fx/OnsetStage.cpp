/*
 * Scales an effect's input by a per-slot gain and later restores the part held back. pre works out
 * the gain from the distance to the anchor, applies it and stores the dry block and the gains;
 * post reads them back. All slots share one set of buffers, so post must follow its own pre, with
 * the same n, before another slot's pre runs, and only if pre returned true.
 */
#include "engine/fx/OnsetStage.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

void OnsetStage::prepare(int maxBlock) {
  const std::size_t n = static_cast<std::size_t>(std::max(maxBlock, 1));
  if (gainBuf_.size() < n) {
    dryL_.assign(n, 0.0f);
    dryR_.assign(n, 0.0f);
    gainBuf_.assign(n, 1.0f);
  }
}

void OnsetStage::reset() {
  gain.fill(1.0f);
  // 0 means no fall is running; from 1 up it is the next step of the fall.
  smoothPos.fill(0);
}

bool OnsetStage::pre(int s, const FxParams& fx, double sampleRate, std::int64_t sampleClock, std::int64_t anchor,
                     float* left, float* right, int n) {
  if (s < 0 || s >= kSlots || n <= 0) return false;
  const std::size_t k = static_cast<std::size_t>(s);
  const float d = fx.onsetDelayMs[k], a = fx.onsetAttackMs[k], c = fx.onsetCurve[k];
  const bool active = d > 0.0f || a > 0.0f;
  // With the settings off, a slot still below full gain keeps running until it has climbed back to
  // 1.
  if (!active && gain[k] >= 1.0f) return false;
  if (static_cast<int>(gainBuf_.size()) < n) { // only when the chain was prepared for shorter blocks
    dryL_.assign(static_cast<std::size_t>(n), 0.0f);
    dryR_.assign(static_cast<std::size_t>(n), 0.0f);
    gainBuf_.assign(static_cast<std::size_t>(n), 1.0f);
  }
  const double D = active ? std::max(static_cast<double>(d), 0.0) * 0.001 * sampleRate : 0.0;
  const double A = active ? std::max(static_cast<double>(a), 0.0) * 0.001 * sampleRate : 0.0;
  const double ex = (c >= -1.0f && c <= 1.0f) ? 1.0 + 3.0 * std::fabs(c) : 4.0;
  const float shape = std::isfinite(c) ? std::clamp(c, -1.0f, 1.0f) : 0.0f;
  // Climbs are limited to full range in 5 ms (240 samples at 48 kHz), so even a zero attack opens
  // without a step; falls take 1 ms.
  const float w = 1.0f / static_cast<float>(std::max(1.0, 0.005 * sampleRate));
  const int u = std::max(1, static_cast<int>(std::lround(0.001 * sampleRate)));
  const std::int64_t t = sampleClock - anchor;
  float g = gain[k];
  for (int i = 0; i < n; ++i) {
    const double pos = static_cast<double>(t + i);
    float T;
    if (!active)
      T = 1.0f;
    else if (pos < 0.0)
      T = g;
    else if (pos < D)
      T = 0.0f;
    else if (pos < D + A) {
      const double x = (pos - D) / A; // A > 0 here
      // Halfway through the attack, a curve of 1 (exponent 4) gives 0.94 and a curve of -1 gives
      // 0.06.
      if (shape > 0.0f)
        T = static_cast<float>(1.0 - std::pow(1.0 - x, ex));
      else if (shape < 0.0f)
        T = static_cast<float>(std::pow(x, ex));
      else
        T = static_cast<float>(x);
    } else {
      T = 1.0f;
    }
    // A drop in the target, as when a new phrase begins, starts an eased fall from the current
    // gain.
    if (T < g - 1e-6f && smoothPos[k] == 0) {
      smoothLen[k] = u;
      smoothFrom[k] = g;
      smoothTo[k] = T;
      smoothPos[k] = 1;
    }
    float out;
    // A target that rises above the fall's end level cancels the fall.
    if (smoothPos[k] >= 1 && T > smoothTo[k] + 1e-6f) smoothPos[k] = 0;
    if (smoothPos[k] >= 1) {
      const int p = smoothPos[k];
      const float q = std::min(static_cast<float>(p) / static_cast<float>(smoothLen[k]), 1.0f);
      out = smoothFrom[k] + (smoothTo[k] - smoothFrom[k]) * q * q * (3.0f - 2.0f * q);
      smoothPos[k] = p >= smoothLen[k] ? 0 : p + 1;
    } else if (T > g) {
      out = std::min(g + w, T);
    } else if (T < g) {
      out = T;
    } else {
      out = g;
    }
    const std::size_t ii = static_cast<std::size_t>(i);
    gainBuf_[ii] = out;
    // The dry sample must be saved before the gain overwrites it.
    dryL_[ii] = left[i];
    dryR_[ii] = right[i];
    left[i] *= out;
    right[i] *= out;
    g = out;
  }
  gain[k] = g;
  return true;
}

void OnsetStage::post(float* left, float* right, int n) const {
  for (int i = 0; i < n; ++i) {
    const std::size_t ii = static_cast<std::size_t>(i);
    left[i] += (1.0f - gainBuf_[ii]) * dryL_[ii];
    right[i] += (1.0f - gainBuf_[ii]) * dryR_[ii];
  }
}

} // namespace vxnode

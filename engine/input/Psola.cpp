/*
 * Changes pitch by copying windowed, two-period grains of the input to a new spacing. process
 * keeps input and output rings on one shared index; it emits the output slot, tests periodicity at
 * intervals, and calls placeGrain_ once per output period. Where the delayed input is not
 * periodic, or voicing ended too long ago, the output fades to that input. applySnap sets the
 * ratio that the next process call uses, pulled towards the classes stored by setSnap.
 */
#include "engine/input/Psola.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/dsp/MathConstants.h"

namespace vxscale {

namespace {
constexpr int kScales[11][8] = {
    {0, 2, 4, 5, 7, 9, 11, -1}, {0, 2, 3, 5, 7, 8, 10, -1}, {0, 2, 3, 5, 7, 9, 10, -1}, {0, 1, 3, 5, 7, 8, 10, -1},
    {0, 2, 4, 6, 7, 9, 11, -1}, {0, 2, 4, 5, 7, 9, 10, -1}, {0, 1, 3, 5, 6, 8, 10, -1}, {0, 2, 4, 7, 9, -1},
    {0, 1, 2, 3, 5, 8, -1},     {0, 3, 6, 9, -1},           {0, 4, 7, -1},
};
} // namespace

// Writes up to 12 classes to out, in scale order rather than ascending: item 1 with root 2 gives
// 2, 4, 6, 7, 9, 11, 1. An item of 0 or less gives the full chromatic set.
int absolutePcs(int scaleItem, int rootItem, int out[12]) {
  if (scaleItem <= 0) {
    for (int i = 0; i < 12; ++i) out[i] = i;
    return 12;
  }
  const int* row = kScales[std::min(scaleItem, 11) - 1];
  const int root = std::clamp(rootItem, 0, 11);
  int n = 0;
  for (; n < 8 && row[n] >= 0; ++n) out[n] = (root + row[n]) % 12;
  return n;
}

} // namespace vxscale

namespace vxnode {

namespace {
constexpr int kMask = Psola::kRing - 1;
constexpr int kCheckPeriod = 32;
constexpr int kUnvoicedMax = 1 << 30;
constexpr float kMinPeriod = 16.0f;
using vxmath::kTwoPi;
constexpr double kHoldSeconds = 0.02;
constexpr double kWetSeconds = 0.005;
constexpr double kMinRate = 8000.0;

std::int64_t roundHalfAway(double v) { return static_cast<std::int64_t>(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
} // namespace

void Psola::prepare(double sampleRate) {
  rate_ = static_cast<float>(sampleRate > 0.0 ? sampleRate : 48000.0);
  wetCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (kWetSeconds * std::max<double>(rate_, kMinRate))));
  wet_ = 0.0f;
  latency_ = std::min(16384, static_cast<int>(std::ceil(std::min(rate_ / 50.0, 8192.0) * 3.0)));
  // Voicing is judged on the newest input but heard latency_ samples later, so the hold covers
  // that delay plus 20 ms: 2880 + 960 samples at 48 kHz.
  holdLimit_ = latency_ + static_cast<int>(roundHalfAway(kHoldSeconds * std::max<double>(rate_, kMinRate)));
  in_.assign(kRing, 0.0f);
  out_.assign(kRing, 0.0f);
  period_ = rate_ / 200.0f;
  ratio_ = 1.0f;
  reset();
}

void Psola::reset() {
  std::fill(in_.begin(), in_.end(), 0.0f);
  std::fill(out_.begin(), out_.end(), 0.0f);
  write_ = 0;
  counter_ = 0;
  grainTimer_ = 0.0;
  mark_ = 0.0;
  markFraction_ = 0.0f;
  running_ = false;
  periodic_ = false;
  unvoiced_ = kUnvoicedMax;
  checkCountdown_ = 0;
}

void Psola::setSnap(const int* classes, int count, float strength) {
  snapCount_ = std::clamp(count, 0, 12);
  for (int i = 0; i < snapCount_; ++i) snap_[i] = ((classes[i] % 12) + 12) % 12;
  snapStrength_ = std::clamp(strength, 0.0f, 1.0f);
}

void Psola::applySnap(float hz, float shiftSemis) {
  float e = shiftSemis;
  if (snapCount_ > 0 && snapStrength_ > 0.0f && hz > 0.0f) {
    const double m = 12.0 * std::log2(hz / 440.0) + 69.0;
    const int h = static_cast<int>(roundHalfAway(m));
    const int o = ((h % 12) + 12) % 12;
    int best = snap_[0], bestDist = 13;
    for (int i = 0; i < snapCount_; ++i) {
      const int a = std::abs(snap_[i] - o);
      // Distance around the octave: classes 11 and 0 are 1 apart, not 11. On a tie the class
      // stored first wins.
      const int d = std::min(a, 12 - a);
      if (d < bestDist) {
        bestDist = d;
        best = snap_[i];
      }
    }
    int delta = best - o;
    if (delta >= 7) delta -= 12;
    if (delta < -6) delta += 12;
    // For 450 Hz, m is about 69.39 and h is 69; if class 9 is allowed, delta is 0 and full
    // strength adds about -0.39 semitones.
    e = static_cast<float>(snapStrength_ * (h + delta - m) + shiftSemis);
  }
  ratio_ = static_cast<float>(std::exp2(std::clamp(e, -36.0f, 36.0f) / 12.0));
}

void Psola::process(const float* in, float* out, int n) {
  outPeriod_ = std::max(kMinPeriod, period_ / std::max(ratio_, 1e-4f));
  for (int i = 0; i < n; ++i) {
    in_[static_cast<std::size_t>(write_)] = in[i];
    const float oWet = out_[static_cast<std::size_t>(write_)];
    out_[static_cast<std::size_t>(write_)] = 0.0f;
    unvoiced_ = voiced_ ? 0 : std::min(unvoiced_ + 1, kUnvoicedMax);
    const float dry = in_[static_cast<std::size_t>((write_ - latency_) & kMask)];
    if (--checkCountdown_ <= 0) {
      checkCountdown_ = kCheckPeriod;
      const int a = static_cast<int>(std::lround(period_));
      const int b = std::max(128, a);
      // Compares two stretches one period apart, the later one centred on the sample now being
      // output, so the verdict fits what is heard.
      const int seg2 = write_ - latency_ - b;
      const int seg1 = seg2 - std::max(16, a);
      double xy = 0.0, xx = 0.0, yy = 0.0;
      for (int j = 0; j < 2 * b; ++j) {
        const double x1 = in_[static_cast<std::size_t>((seg1 + j) & kMask)];
        const double x2 = in_[static_cast<std::size_t>((seg2 + j) & kMask)];
        xy += x1 * x2;
        xx += x1 * x1;
        yy += x2 * x2;
      }
      const double floor = 2.0 * b * 1e-10;
      const double rho = xx < floor || yy < floor ? 0.0 : xy / std::sqrt(xx * yy);
      // Two thresholds keep a correlation hovering between 0.35 and 0.55 from flipping the state.
      periodic_ = periodic_ ? rho > 0.35 : rho > 0.55;
    }
    const float target = periodic_ && unvoiced_ <= holdLimit_ ? mix_ : 0.0f;
    wet_ += wetCoef_ * (target - wet_);
    out[i] = oWet * wet_ + dry * (1.0f - wet_);
    grainTimer_ -= 1.0;
    if (grainTimer_ <= 0.0) {
      placeGrain_();
      grainTimer_ += outPeriod_;
      if (grainTimer_ <= 0.0) grainTimer_ = outPeriod_;
    }
    write_ = (write_ + 1) & kMask;
    ++counter_;
  }
}

void Psola::placeGrain_() {
  const double p = std::max(kMinPeriod, period_);
  const std::int64_t len = roundHalfAway(2.0 * p);
  const int cap = 2 * static_cast<int>(std::min(rate_ / 50.0f, 8192.0f));
  const int grain = len < 32 ? 32 : static_cast<int>(std::min<std::int64_t>(len, cap));
  const int half = grain / 2;
  // The grain will start at the next output sample; t0 is the input position that belongs under
  // its centre after the latency.
  const double t0 = static_cast<double>(counter_) - (latency_ - 1 - half);
  if (!running_) {
    mark_ = t0;
    markFraction_ = 0.0f;
    running_ = true;
  } else {
    // Advances by whole input periods and carries the fraction. At ratio 1.5 a grain step is 0.67
    // of a period, so some marks are used twice; at 0.5 two periods are passed at a time.
    const double b = outPeriod_ / p + markFraction_;
    const double k = std::floor(b);
    markFraction_ = static_cast<float>(b - k);
    mark_ += p * k;
    while (t0 - mark_ > p) mark_ += p;
    while (t0 - mark_ < -p) mark_ -= p;
  }
  // Bounds the mark so that the grain reads samples still in the ring and already written,
  // including the neighbour used for interpolation.
  const double lo = static_cast<double>(counter_) + grain - 32760.0;
  const double hi = static_cast<double>(counter_) - half - 2.0;
  if (mark_ < lo || mark_ > hi) mark_ = std::clamp(t0, lo, hi);
  if (mark_ < half) return;
  // Closer grains overlap more, so the level is lowered by the ratio; at ratio 1.5 the gain is
  // 0.67. Below 1 it stays at 1.
  const float gain = std::min(1.0f, 1.0f / std::max(ratio_, 0.25f));
  const double start = mark_ - half;
  const std::int64_t i0 = static_cast<std::int64_t>(std::floor(start));
  const float frac = static_cast<float>(start - static_cast<double>(i0));
  // Ring positions of absolute sample s: the write index tracks the counter.
  const std::int64_t base = static_cast<std::int64_t>(write_) - counter_;
  for (int k = 0; k < grain; ++k) {
    const float w = static_cast<float>((1.0 - std::cos(kTwoPi * k / (grain - 1))) * 0.5);
    const std::int64_t s = i0 + k;
    const float a = in_[static_cast<std::size_t>((base + s) & kMask)];
    const float b2 = in_[static_cast<std::size_t>((base + s + 1) & kMask)];
    out_[static_cast<std::size_t>((write_ + 1 + k) & kMask)] += w * (a + (b2 - a) * frac) * gain;
  }
}

} // namespace vxnode

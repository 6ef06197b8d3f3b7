/*
 * Shapes a signal with five peak filters in series whose centres and widths are interpolated
 * between table rows. prepare measures a makeup gain per row and designs the first one; setVowel
 * only notes a new position, and the next process ramps coefficients and makeup to it over that
 * block. The first setVowel after prepare or reset takes effect at once, tracked by designed_.
 * target_ holds the newest design, while left_ and right_ hold the running coefficients and filter
 * states.
 */
#include "engine/input/KlattFormant.h"

#include <algorithm>
#include <cmath>

namespace vxnode {

namespace {
constexpr float kF[8][5] = {{730, 1090, 2440, 3500, 4500}, {530, 1840, 2480, 3500, 4500}, {270, 2290, 3010, 3500, 4500},
                            {570, 840, 2410, 3500, 4500},  {300, 870, 2240, 3500, 4500},  {660, 1720, 2410, 3500, 4500},
                            {440, 1020, 2240, 3500, 4500}, {490, 1350, 1690, 3500, 4500}};
// Bandwidths in Hz for the centres in kF, row for row; design divides centre by bandwidth for the
// Q, so 730 over 90 gives about 8.1.
constexpr float kB[8][5] = {{90, 110, 130, 200, 250}, {60, 100, 120, 200, 250}, {40, 90, 110, 200, 250},
                            {80, 100, 120, 200, 250}, {60, 100, 120, 200, 250}, {90, 110, 130, 200, 250},
                            {70, 100, 120, 200, 250}, {70, 100, 110, 200, 250}};
constexpr float kPeakDb = 12.0f;
constexpr int kChunk = 8;
constexpr double kMinMakeupRate = 8000.0;

// One section in transposed direct form II; a non-finite output clears it.
float tick(Biquad& b, float x) {
  const float y = b.b0 * x + b.s1;
  if (!std::isfinite(y)) {
    b.s1 = b.s2 = 0.0f;
    return 0.0f;
  }
  b.s1 = b.b1 * x - b.a1 * y + b.s2;
  b.s2 = b.b2 * x - b.a2 * y;
  return y;
}

// Copies coefficients only. The filter states in the destination stay, so a running section is not
// interrupted.
void copyCoefs(const KlattFormant::Set& from, KlattFormant::Set& to) {
  for (int j = 0; j < KlattFormant::kFormants; ++j) {
    Biquad& t = to[static_cast<std::size_t>(j)];
    const Biquad& f = from[static_cast<std::size_t>(j)];
    t.b0 = f.b0;
    t.b1 = f.b1;
    t.b2 = f.b2;
    t.a1 = f.a1;
    t.a2 = f.a2;
  }
}
} // namespace

void KlattFormant::design(float x, Set& s, double rate) {
  x = std::clamp(x, 0.0f, 7.0f);
  // x must be finite, since it becomes a table index; setVowel sees to that. Position 2.25 mixes
  // rows 2 and 3, and its first centre is 270 + 0.25 * 300 = 345 Hz.
  const int i = static_cast<int>(std::floor(x));
  const float phi = x - static_cast<float>(i);
  // At position 7 this stays on the last row, where phi is 0 anyway.
  const int next = std::min(i, 6) + 1;
  for (int j = 0; j < kFormants; ++j) {
    const float f = kF[i][j] + phi * (kF[next][j] - kF[i][j]);
    const float bw = kB[i][j] + phi * (kB[next][j] - kB[i][j]);
    Biquad& b = s[static_cast<std::size_t>(j)];
    b.sampleRate = rate;
    b.type = Biquad::kPeak;
    b.gainDb = kPeakDb;
    // The centre is kept below half the sample rate, which matters for the upper formants at low
    // rates.
    b.freq = std::clamp(f, 1.0f, static_cast<float>(0.495 * rate));
    b.q = std::max(0.5f, f / std::max(bw, 1.0f));
    b.recalc();
  }
}

double KlattFormant::cascadePow2(const Set& s, double hz) {
  double p = 1.0;
  // Sections in series multiply, so the product of their power gains is the power gain of the
  // whole chain.
  for (const Biquad& b : s) p *= std::pow(10.0, b.magnitudeDb(hz) / 10.0);
  return p;
}

void KlattFormant::computeMakeup_() {
  const double r = std::max(rate_, kMinMakeupRate);
  for (int v = 0; v < kVowels; ++v) {
    Set s{};
    design(static_cast<float>(v), s, r);
    double peak = 0.0;
    // Scans 2048 log-spaced points from 20 Hz to just under half the rate; the next line adds the
    // exact centres, because a narrow peak can fall between two points.
    for (int k = 0; k < 2048; ++k) peak = std::max(peak, cascadePow2(s, 20.0 * std::pow(0.49 * r / 20.0, k / 2047.0)));
    for (int j = 0; j < kFormants; ++j) peak = std::max(peak, cascadePow2(s, std::min<double>(kF[v][j], 0.49 * r)));
    double mean = 0.0;
    const double top = std::min(0.45 * r, 16000.0);
    for (int k = 0; k < 256; ++k) mean += cascadePow2(s, 50.0 * std::pow(top / 50.0, k / 255.0));
    mean /= 256.0;
    // Takes the smaller of two gains: one puts the highest peak at +8 dB, the other brings the
    // mean power to 0 dB. A peak power of 100 asks for -12 dB and a mean of 4 for about -6 dB, so
    // -12 dB wins.
    makeupDb_[static_cast<std::size_t>(v)] = static_cast<float>(
        std::min(8.0 - 10.0 * std::log10(std::max(peak, 1e-30)), -10.0 * std::log10(std::max(mean, 1e-30))));
  }
}

void KlattFormant::prepare(double sampleRate) {
  rate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
  mixCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * rate_)));
  mixStarted_ = false;
  computeMakeup_();
  design(0.0f, target_, rate_);
  copyCoefs(target_, left_);
  copyCoefs(target_, right_);
  copyCoefs(target_, start_);
  vowelTarget_ = vowelStart_ = 0.0f;
  rampPending_ = false;
  designed_ = false;
  for (Biquad& b : left_) b.clear();
  for (Biquad& b : right_) b.clear();
}

void KlattFormant::reset() {
  for (Biquad& b : left_) b.clear();
  for (Biquad& b : right_) b.clear();
  mixStarted_ = false;
  // A ramp that has not run yet is completed at once, so that coefficients and vowel position
  // agree again.
  if (rampPending_) {
    design(vowelTarget_, target_, rate_);
    copyCoefs(target_, left_);
    copyCoefs(target_, right_);
    vowelStart_ = vowelTarget_;
    rampPending_ = false;
  }
  designed_ = false;
}

void KlattFormant::setVowel(float position) {
  const float x = std::clamp(std::isfinite(position) ? position : 0.0f, 0.0f, 7.0f);
  if (!designed_) {
    design(x, target_, rate_);
    copyCoefs(target_, left_);
    copyCoefs(target_, right_);
    copyCoefs(target_, start_);
    vowelStart_ = vowelTarget_ = x;
    rampPending_ = false;
    designed_ = true;
    return;
  }
  // An unchanged position starts no ramp, which spares process the repeated designs.
  if (x == vowelTarget_) return;
  vowelTarget_ = x;
  // vowelStart_ is left alone, so several calls before one process still give a single ramp, to
  // the last position.
  rampPending_ = true;
}

float KlattFormant::makeupAt_(float x) const {
  const int i = static_cast<int>(std::floor(x));
  const float phi = x - static_cast<float>(i);
  // The interpolation is done in dB and converted afterwards. x must lie in 0..7.
  const float db = makeupDb_[static_cast<std::size_t>(i)] +
                   phi * (makeupDb_[static_cast<std::size_t>(std::min(i, 6) + 1)] - makeupDb_[static_cast<std::size_t>(i)]);
  return std::pow(10.0f, db / 20.0f);
}

void KlattFormant::process(float* l, float* r, int n) {
  if (n <= 0) return;
  const bool ramp = rampPending_;
  const float m0 = makeupAt_(vowelStart_), m1 = makeupAt_(vowelTarget_);
  int start = 0;
  while (start < n) {
    // Without a ramp the whole block is one chunk; with one, the filters are redesigned every
    // kChunk samples.
    const int end = ramp ? std::min(start + kChunk, n) : n;
    // Both channels share their coefficients, so the left set is a starting point for both. Each
    // chunk ends exactly on its target, where the next one begins.
    Set previous = left_;
    if (ramp) {
      // In a 64-sample block moving from 0 to 1, the first chunk aims at 0.125. The last uses the
      // target itself, free of rounding.
      const float x = end == n ? vowelTarget_ : vowelStart_ + static_cast<float>(end) / n * (vowelTarget_ - vowelStart_);
      design(x, target_, rate_);
    }
    const int c = end - start;
    for (int i = start; i < end; ++i) {
      if (ramp) {
        const float b = static_cast<float>(i - start + 1) / static_cast<float>(c);
        for (int j = 0; j < kFormants; ++j) {
          const Biquad& p = previous[static_cast<std::size_t>(j)];
          const Biquad& t = target_[static_cast<std::size_t>(j)];
          for (Set* s : {&left_, &right_}) {
            Biquad& q = (*s)[static_cast<std::size_t>(j)];
            // Coefficients move in a straight line within the chunk, and the states s1 and s2 are
            // not touched.
            q.b0 = p.b0 + b * (t.b0 - p.b0);
            q.b1 = p.b1 + b * (t.b1 - p.b1);
            q.b2 = p.b2 + b * (t.b2 - p.b2);
            q.a1 = p.a1 + b * (t.a1 - p.a1);
            q.a2 = p.a2 + b * (t.a2 - p.a2);
          }
        }
      }
      const float makeup = ramp ? m0 + (m1 - m0) * static_cast<float>(i + 1) / static_cast<float>(n) : m1;
      // The first sample after prepare or reset takes the mix target directly; later changes glide
      // with a 10 ms time constant.
      if (!mixStarted_) {
        mix_ = mixTarget_;
        mixStarted_ = true;
      } else {
        mix_ += (mixTarget_ - mix_) * mixCoef_;
        if (std::fabs(mixTarget_ - mix_) < 1e-6f) mix_ = mixTarget_;
      }
      float wl = l[i], wr = r[i];
      for (int j = 0; j < kFormants; ++j) {
        wl = tick(left_[static_cast<std::size_t>(j)], wl);
        wr = tick(right_[static_cast<std::size_t>(j)], wr);
      }
      // The filters worked on wl, so l[i] still holds the dry sample here. Makeup applies to the
      // wet part only.
      l[i] = wl * makeup * mix_ + (1.0f - mix_) * l[i];
      r[i] = wr * makeup * mix_ + (1.0f - mix_) * r[i];
    }
    start = end;
  }
  if (ramp) {
    vowelStart_ = vowelTarget_;
    rampPending_ = false;
  }
}

} // namespace vxnode

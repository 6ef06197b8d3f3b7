/*
 * Shifts pitch and formants by overlap-adding resynthesised FFT frames. process stores a sample,
 * emits the finished output slot mixed with the delayed input, and calls frame_ once per hop.
 * frame_ analyses the newest n_ samples into magnitude, phase, per-bin frequency and envelope,
 * builds an output spectrum by the plain or the shifting path, and adds its inverse transform to
 * the output ring. Phase accumulators and peak offsets carry over from frame to frame, so a change
 * of path has to hand them on. prepare must run first.
 */
#include "engine/input/PhaseVocoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
using vxmath::kTwoPi;
constexpr double kDesignRate = 48000.0;
constexpr double kDesignFrame = 2048.0;
constexpr double kFallbackEstimate = 2896.309; // the estimate at 48 kHz
constexpr int kMinFrame = 1024;
constexpr int kMaxFrame = 8192;
constexpr int kHopsPerFrame = 4;
constexpr int kLifterDivisor = 64;
constexpr double kMixSeconds = 0.01;
constexpr float kMixSnap = 1e-6f;
constexpr float kMagFloor = 1e-9f;
constexpr float kEnvFloor = 1e-12f;
constexpr float kLogEnvFloor = 1e-30f;
constexpr float kEnergyFloor = 1e-20f;
constexpr float kPeakFloor = 1e-5f;
constexpr float kMinFormantFactor = 0.001f;
constexpr float kEnvSmoothing = 0.5f;
constexpr float kGainSmoothing = 0.5f;
constexpr float kMinGain = 0.125f;
constexpr float kMaxGain = 8.0f;
// Squared Hann windows at 75 % overlap sum to 1.5.
constexpr float kOverlapGain = 0.667f;

float wrapPhase(float x) {
  const float twoPi = static_cast<float>(kTwoPi);
  return x - twoPi * std::round(x / twoPi); // std::round rounds half away from zero
}

// Linear interpolation of a bin array at x, x limited to the bins.
float at(const std::vector<float>& v, float x) {
  const float last = static_cast<float>(v.size() - 1);
  x = std::clamp(x, 0.0f, last);
  const auto i = static_cast<std::size_t>(x);
  if (i + 1 >= v.size()) return v.back();
  const float f = x - static_cast<float>(i);
  return v[i] + (v[i + 1] - v[i]) * f;
}
} // namespace

// Doubles n while the ideal size is at least n * sqrt(2), the midpoint between n and 2n on a log
// scale. At 44.1 kHz e is about 2661, which passes 2048 but not 4096, giving 2048; at 96 kHz e is
// about 5793, giving 4096.
int PhaseVocoder::frameSizeFor(double sampleRate) {
  const double e = sampleRate > 0.0 ? sampleRate * kDesignFrame / kDesignRate * std::numbers::sqrt2 : kFallbackEstimate;
  int n = kMinFrame;
  for (double edge = 2048.0; n < kMaxFrame && e >= edge; edge *= 2.0) n *= 2;
  return n;
}

void PhaseVocoder::prepare(double sampleRate) {
  rate_ = sampleRate > 0.0 ? sampleRate : kDesignRate;
  n_ = frameSizeFor(sampleRate);
  VX_fft_prepare_complex(n_);
  hop_ = n_ / kHopsPerFrame;
  bins_ = n_ / 2 + 1;
  lifter_ = n_ / kLifterDivisor;
  const auto n = static_cast<std::size_t>(n_);
  const auto m = static_cast<std::size_t>(bins_);
  work_.assign(n, {0.0f, 0.0f});
  cep_.assign(n, {0.0f, 0.0f});
  fftScratch_.assign(n, {0.0f, 0.0f});
  for (std::vector<float>* v : {&mag_, &phase_, &env_, &logEnv_, &smoothEnv_, &inst_, &outRe_, &outIm_, &prevPhase_, &synthPhase_,
                                &peakOffset_, &prevPeakOffset_, &omega_})
    v->assign(m, 0.0f);
  peaks_.assign(m, 0);
  prevPeaks_.assign(m, 0);
  window_.resize(n);
  for (std::size_t i = 0; i < n; ++i) window_[i] = static_cast<float>(0.5 * (1.0 - std::cos(kTwoPi * static_cast<double>(i) / n_)));
  for (std::size_t k = 0; k < m; ++k) omega_[k] = static_cast<float>(kTwoPi * static_cast<double>(k) / n_);
  inRing_.assign(2 * n, 0.0f);
  outRing_.assign(2 * n, 0.0f);
  write_ = read_ = hopCounter_ = 0;
  peakCount_ = 0;
  smoothedOnce_ = false;
  ratio_ = 1.0f;
  formant_ = 0.0f;
  gain_ = 1.0f;
  shiftMode_ = 0;
  mixCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (kMixSeconds * rate_)));
  mixStarted_ = false;
}

void PhaseVocoder::reset() {
  std::fill(outRing_.begin(), outRing_.end(), 0.0f);
  peakCount_ = 0;
  smoothedOnce_ = false;
  shiftMode_ = 0;
  gain_ = 1.0f;
}

void PhaseVocoder::process(const float* in, float* out, int n) {
  // Before prepare there are no rings, and out is left as it was.
  if (inRing_.empty()) return;
  const int ring = 2 * n_;
  for (int i = 0; i < n; ++i) {
    const float x = in[i];
    inRing_[static_cast<std::size_t>(write_)] = x;
    float& slot = outRing_[static_cast<std::size_t>(read_)];
    const float wet = slot;
    slot = 0.0f;
    // The ring holds 2 * n_ samples, so n_ slots ahead is also n_ slots behind: the dry sample
    // lines up with the wet one.
    const float dry = inRing_[static_cast<std::size_t>((write_ + n_) % ring)];
    if (!mixStarted_) {
      mix_ = mixTarget_;
      mixStarted_ = true;
    } else if (mix_ != mixTarget_) {
      mix_ += (mixTarget_ - mix_) * mixCoef_;
      if (std::fabs(mixTarget_ - mix_) < kMixSnap) mix_ = mixTarget_;
    }
    out[i] = wet * mix_ + dry * (1.0f - mix_);
    write_ = (write_ + 1) % ring;
    read_ = (read_ + 1) % ring;
    // The positions have already moved on: write_ lies just past the newest sample and read_ is
    // the next slot to be heard, so a frame's oldest sample comes out n_ samples after it went in.
    if (++hopCounter_ >= hop_) {
      hopCounter_ = 0;
      frame_();
    }
  }
}

// +12 semitones gives 2. The floor keeps the divisions by this factor finite for very low
// settings.
float PhaseVocoder::formantFactor_() const { return std::max(kMinFormantFactor, std::exp2(formant_ / 12.0f)); }

void PhaseVocoder::frame_() {
  const bool plain = ratio_ == 1.0f;
  if (plain && shiftMode_ != 0) {
    // Back from a shifted path: the accumulators continue from the last
    // frame's analysis phases, so the plain path starts where the input is.
    synthPhase_ = prevPhase_;
    peakCount_ = 0;
    smoothedOnce_ = false;
    gain_ = 1.0f;
    shiftMode_ = 0;
  }
  // analyse_ overwrites prevPhase_, so the hand-over above has to come first.
  analyse_();
  if (plain) processFrameLegacy_();
  else processFrameShift_();
  synthesise_();
}

void PhaseVocoder::analyse_() {
  const int ring = 2 * n_;
  const int* perm = WDL_fft_permute_tab(n_);
  const int oldest = (write_ - n_ + ring) % ring;
  for (int i = 0; i < n_; ++i) {
    const float x = inRing_[static_cast<std::size_t>((oldest + i) % ring)] * window_[static_cast<std::size_t>(i)];
    work_[static_cast<std::size_t>(i)] = {x, 0.0f};
  }
  WDL_fft(work_.data(), n_, 0, fftScratch_.data());
  const float hop = static_cast<float>(hop_);
  for (int k = 0; k < bins_; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const WDL_FFT_COMPLEX& c = work_[static_cast<std::size_t>(perm ? perm[k] : k)];
    mag_[kk] = std::hypot(c.re, c.im);
    phase_[kk] = std::atan2(c.im, c.re);
    // The phase advance beyond the bin centre's own, wrapped to half a turn either way, tells how
    // far the partial lies from the centre. With n_ 2048 and hop_ 512, that resolves up to 2 bins
    // to either side.
    const float d = wrapPhase(phase_[kk] - prevPhase_[kk] - omega_[kk] * hop);
    inst_[kk] = omega_[kk] + d / hop;
    prevPhase_[kk] = phase_[kk];
  }
  computeEnvelope(mag_.data(), env_.data());
}

// Takes the log spectrum to the cepstrum, drops the fine structure there and comes back. It
// overwrites cep_ and fftScratch_, but the frame's spectrum in work_ stays intact.
void PhaseVocoder::computeEnvelope(const float* magnitude, float* env) {
  const int* perm = WDL_fft_permute_tab(n_);
  const auto pos = [&](int k) { return static_cast<std::size_t>(perm ? perm[k] : k); };
  for (int k = 0; k < bins_; ++k) cep_[pos(k)] = {std::log(std::max(magnitude[k], kMagFloor)), 0.0f};
  // Mirroring the lower half makes the log spectrum even, so its cepstrum is real.
  for (int k = bins_; k < n_; ++k) cep_[pos(k)] = {cep_[pos(n_ - k)].re, 0.0f};
  WDL_fft(cep_.data(), n_, 1, fftScratch_.data());
  // Keep the quefrencies below the lifter and their mirror.
  for (int q = lifter_; q < n_ - lifter_; ++q) cep_[static_cast<std::size_t>(q)] = {0.0f, 0.0f};
  WDL_fft(cep_.data(), n_, 0, fftScratch_.data());
  // Neither transform scales its result, so the round trip has grown by n_.
  const float scale = 1.0f / static_cast<float>(n_);
  for (int k = 0; k < bins_; ++k) env[k] = std::exp(cep_[pos(k)].re * scale);
}

void PhaseVocoder::processFrameLegacy_() {
  const float j = formantFactor_();
  const float hop = static_cast<float>(hop_);
  for (int i = 0; i < bins_; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    const float e = env_[ii];
    // Dividing by the envelope flattens the bin; the envelope read at i / j is then put back. With
    // j = 2, bin 100 takes the value at bin 50, so a formant moves up an octave.
    const float m = e > kEnvFloor ? mag_[ii] / e * at(env_, static_cast<float>(i) / j) : 0.0f;
    // inst_ * hop is the phase step since the last frame, so an accumulator that starts at the
    // analysis phase keeps following it, apart from whole turns.
    synthPhase_[ii] = wrapPhase(synthPhase_[ii] + inst_[ii] * hop);
    outRe_[ii] = m * std::cos(synthPhase_[ii]);
    outIm_[ii] = m * std::sin(synthPhase_[ii]);
  }
}

void PhaseVocoder::processFrameShift_() {
  const float j = formantFactor_();
  const float hop = static_cast<float>(hop_);
  const float ratio = ratio_;
  // The envelope, smoothed across frames in the log domain.
  for (std::size_t k = 0; k < smoothEnv_.size(); ++k) {
    float l = std::log(std::max(env_[k], kLogEnvFloor));
    if (smoothedOnce_) l = logEnv_[k] + (l - logEnv_[k]) * kEnvSmoothing;
    logEnv_[k] = l;
    smoothEnv_[k] = std::exp(l);
  }
  smoothedOnce_ = true;
  const std::vector<float>& e = smoothEnv_;
  std::fill(outRe_.begin(), outRe_.end(), 0.0f);
  std::fill(outIm_.begin(), outIm_.end(), 0.0f);

  if (ratio > 1.0f) {
    shiftMode_ = 1;
    const float largest = *std::max_element(mag_.begin(), mag_.end());
    int count = 0;
    for (int k = 1; k < bins_ - 1; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      // The uneven comparisons give a flat top one peak, at its left edge; peaks 100 dB or more
      // below the largest are ignored.
      if (mag_[kk] > mag_[kk - 1] && mag_[kk] >= mag_[kk + 1] && mag_[kk] > kPeakFloor * largest) peaks_[static_cast<std::size_t>(count++)] = k;
    }
    int nearest = 0; // walks the previous frame's sorted peaks
    int regionStart = 0;
    for (int p = 0; p < count; ++p) {
      const int peak = peaks_[static_cast<std::size_t>(p)];
      int regionEnd = bins_ - 1;
      // The region of a peak ends at the lowest bin before the next peak, and the last one runs to
      // the top bin, so the regions cover the spectrum without gaps.
      if (p + 1 < count) {
        const int next = peaks_[static_cast<std::size_t>(p + 1)];
        regionEnd = peak + 1;
        for (int b = peak + 1; b < next; ++b)
          if (mag_[static_cast<std::size_t>(b)] < mag_[static_cast<std::size_t>(regionEnd)]) regionEnd = b;
      }
      float offset = 0.0f;
      if (peakCount_ > 0) {
        while (nearest + 1 < peakCount_ && std::abs(prevPeaks_[static_cast<std::size_t>(nearest + 1)] - peak) <=
                                               std::abs(prevPeaks_[static_cast<std::size_t>(nearest)] - peak))
          ++nearest;
        offset = prevPeakOffset_[static_cast<std::size_t>(nearest)];
      }
      const float w = inst_[static_cast<std::size_t>(peak)];
      // One hop at the shifted frequency needs (ratio - 1) * hop * w more phase than the input
      // supplies; the sum so far is inherited from the nearest peak of the previous frame.
      offset = wrapPhase(offset + (ratio - 1.0f) * hop * w);
      peakOffset_[static_cast<std::size_t>(p)] = offset;
      // Whole bins: a peak at bin 40 with ratio 1.5 moves by 20, to bin 60.
      const int shift = static_cast<int>(std::lround((ratio - 1.0f) * static_cast<float>(n_) * w / static_cast<float>(kTwoPi)));
      for (int b = regionStart; b <= regionEnd; ++b) {
        const int target = b + shift;
        const auto bb = static_cast<std::size_t>(b);
        if (target < 0 || target >= bins_ || e[bb] <= kEnvFloor) continue;
        const float m = mag_[bb] / e[bb] * at(e, static_cast<float>(target) / j);
        const float ph = phase_[bb] + offset;
        outRe_[static_cast<std::size_t>(target)] += m * std::cos(ph);
        outIm_[static_cast<std::size_t>(target)] += m * std::sin(ph);
      }
      regionStart = regionEnd + 1;
    }
    std::copy(peaks_.begin(), peaks_.begin() + count, prevPeaks_.begin());
    std::copy(peakOffset_.begin(), peakOffset_.begin() + count, prevPeakOffset_.begin());
    peakCount_ = count;
    // Seeds the accumulators for a later downward shift, which would otherwise resume from stale
    // phases.
    synthPhase_ = phase_;
  } else {
    shiftMode_ = 2;
    // Forgets the old peaks, so a later upward shift starts with zero offsets.
    peakCount_ = 0;
    for (int q = 0; q < bins_; ++q) {
      const float src = static_cast<float>(q) / ratio;
      // At ratio 0.5, bin 600 of 1025 would read bin 1200, past the top; from the first such bin
      // on, the output stays zero.
      if (static_cast<int>(src) >= bins_) break;
      const auto qq = static_cast<std::size_t>(q);
      synthPhase_[qq] = wrapPhase(synthPhase_[qq] + at(inst_, src) * ratio * hop);
      const float es = at(e, src);
      if (es <= kEnvFloor) continue;
      const float m = at(mag_, src) / es * at(e, static_cast<float>(q) / j);
      outRe_[qq] = m * std::cos(synthPhase_[qq]);
      outIm_[qq] = m * std::sin(synthPhase_[qq]);
    }
  }

  // Loudness: the frame's energy with the formant shift alone is the aim.
  double want = 0.0, got = 0.0;
  for (int k = 0; k < bins_; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    if (e[kk] > kEnvFloor) {
      const double a = mag_[kk] / e[kk] * at(e, static_cast<float>(k) / j);
      want += a * a;
    }
    got += static_cast<double>(outRe_[kk]) * outRe_[kk] + static_cast<double>(outIm_[kk]) * outIm_[kk];
  }
  // With next to no energy on either side the quotient means nothing, so the previous gain is
  // aimed at and stays put.
  const float h = want > kEnergyFloor && got > kEnergyFloor ? static_cast<float>(std::sqrt(want / got)) : gain_;
  gain_ += (std::clamp(h, kMinGain, kMaxGain) - gain_) * kGainSmoothing;
  for (int k = 0; k < bins_; ++k) {
    outRe_[static_cast<std::size_t>(k)] *= gain_;
    outIm_[static_cast<std::size_t>(k)] *= gain_;
  }
  // The spectrum of a real signal has no imaginary part at bin 0 and at the Nyquist bin.
  outIm_[0] = 0.0f;
  outIm_[static_cast<std::size_t>(bins_ - 1)] = 0.0f;
}

void PhaseVocoder::synthesise_() {
  const int* perm = WDL_fft_permute_tab(n_);
  const auto pos = [&](int k) { return static_cast<std::size_t>(perm ? perm[k] : k); };
  for (int k = 0; k < bins_; ++k) work_[pos(k)] = {outRe_[static_cast<std::size_t>(k)], outIm_[static_cast<std::size_t>(k)]};
  // The conjugate mirror makes the inverse transform real, which is why .re alone is used below.
  for (int k = bins_; k < n_; ++k) work_[pos(k)] = {outRe_[static_cast<std::size_t>(n_ - k)], -outIm_[static_cast<std::size_t>(n_ - k)]};
  WDL_fft(work_.data(), n_, 1, fftScratch_.data());
  const int ring = 2 * n_;
  const float scale = kOverlapGain / static_cast<float>(n_);
  // The second windowing fades the frame's edges, where altered phases no longer meet at zero.
  for (int i = 0; i < n_; ++i)
    outRing_[static_cast<std::size_t>((read_ + i) % ring)] += work_[static_cast<std::size_t>(i)].re * window_[static_cast<std::size_t>(i)] * scale;
}

} // namespace vxnode

/*
 * Splits modulator and carrier into the same 24 bands and scales each carrier band by the level of
 * its modulator band. prepare designs the filters, whose gains are zero until then, and ends in
 * reset. processBlock works sample by sample: it folds the modulator to mono, follows the
 * carrier's power, mixes noise into the carrier, runs the bands, limits the sum and crossfades it
 * with the dry carrier. Filter states, envelopes and smoothed settings carry over from block to
 * block, so reset is needed to start afresh.
 */
#include "engine/input/Vocoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
using vxmath::kPi;
constexpr double kLowestHz = 100.0;
constexpr double kSpanRatio = 80.0; // 100 Hz to 8 kHz
constexpr double kNoiseBandsFromHz = 3000.0;
constexpr float kEnvLowPassHz = 60.0f;
constexpr float kEnvLowPassQ = 0.7071f;
constexpr float kAutoGainKnee = 0.12f;
constexpr float kAutoGainExponent = 0.7f;
constexpr float kFillFloor = 0.004f;
constexpr float kWetGain = 15.0f;
constexpr float kCeiling = 0.98f;
constexpr float kPolarityShare = 0.05f;
constexpr float kNoiseScale = 8.06549e-10f;
constexpr int kNormaliserPeriod = 16;
constexpr double kMixSeconds = 0.052;

// Each band's upper edge is 80^(1/24), about 1.2 times its lower edge.
double ratio() { return std::pow(kSpanRatio, 1.0 / Vocoder::kBands); }
float onePole(double seconds, double rate) { return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate))); }

// sin x by a rational approximation, x wrapped to -pi..pi.
float fastSin(float x) {
  const float pi = std::numbers::pi_v<float>;
  while (x > pi) x -= 2.0f * pi;
  while (x < -pi) x += 2.0f * pi;
  // The approximation is exact at 0, pi / 2 and pi, so the crossfade in processBlock reaches its
  // end points.
  const float a = std::fabs(x) * (pi - std::fabs(x));
  const float s = 16.0f * a / (5.0f * pi * pi - 4.0f * a);
  return x < 0.0f ? -s : s;
}
} // namespace

double Vocoder::bandLow(int k) { return kLowestHz * std::pow(ratio(), k); }
// How far twice the sibilance must rise before band k takes noise. Band 19 starts near 3211 Hz and
// gets 0; band 18 starts near 2675 Hz and gets about 1.17, so a sibilance of 0.5 leaves it without
// noise and 1.0 gives it a weight of about 0.83.
double Vocoder::noiseOffset(int k) {
  const double lo = bandLow(k);
  return lo >= kNoiseBandsFromHz ? 0.0 : std::log2(kNoiseBandsFromHz / lo) + 1.0;
}

Vocoder::Vocoder() { coefficients_(); }

void Vocoder::prepare(double sampleRate) {
  rate_ = sampleRate > 0.0 ? sampleRate : 44100.0;
  for (int k = 0; k < kBands; ++k) {
    const double lo = bandLow(k);
    designBand_(k, lo, lo * ratio(), rate_);
    noiseOffset_[static_cast<std::size_t>(k)] = static_cast<float>(noiseOffset(k));
    Biquad& lp = envLp_[static_cast<std::size_t>(k)];
    lp.sampleRate = rate_;
    lp.type = Biquad::kLowPass;
    lp.freq = kEnvLowPassHz;
    lp.q = kEnvLowPassQ;
    lp.recalc();
  }
  coefficients_();
  reset();
}

// Designs a third-order Butterworth low-pass, moves it to a band-pass from lo to hi, and maps it
// to digital form as three second-order sections.
void Vocoder::designBand_(int k, double lo, double hi, double fs) {
  using C = std::complex<double>;
  // Bends the edges in advance so that the bilinear transform puts them back at lo and hi. This
  // needs hi below fs / 2; the top band ends at 8 kHz, so the rate must be above 16 kHz.
  const double wl = 2.0 * fs * std::tan(kPi * lo / fs);
  const double wh = 2.0 * fs * std::tan(kPi * hi / fs);
  const double bw = wh - wl;
  const double w0sq = wl * wh;
  std::array<C, kSections> poles{};
  int count = 0;
  for (double deg : {120.0, 180.0, 240.0}) {
    const C p = std::polar(1.0, deg * kPi / 180.0);
    const C half = bw / 2.0 * p;
    const C root = std::sqrt(half * half - w0sq);
    for (const C s : {half + root, half - root}) {
      // Poles come in conjugate pairs and a section holds a whole pair, so the one in the upper
      // half plane is enough.
      if (s.imag() <= 0.0 || count >= kSections) continue;
      poles[static_cast<std::size_t>(count++)] = s;
    }
  }
  // The real prototype pole gives a conjugate pair only when its roots are complex.
  const double w0 = 2.0 * std::atan(std::sqrt(w0sq) / (2.0 * fs));
  const C z1 = std::polar(1.0, -w0);
  C h = 1.0;
  for (int s = 0; s < count; ++s) {
    const C pz = (2.0 * fs + poles[static_cast<std::size_t>(s)]) / (2.0 * fs - poles[static_cast<std::size_t>(s)]);
    Section& sec = sections_[static_cast<std::size_t>(k)][static_cast<std::size_t>(s)];
    sec.a1 = static_cast<float>(-2.0 * pz.real());
    sec.a2 = static_cast<float>(std::norm(pz));
    // The numerator 1 - z^-2 blocks DC and half the sample rate, and must match the one in
    // runBand_ and bandGainAt.
    h *= (1.0 - z1 * z1) / (1.0 + static_cast<double>(sec.a1) * z1 + static_cast<double>(sec.a2) * z1 * z1);
  }
  // The cube root shares the correction among the three sections, so together they have a gain of
  // 1 at the band centre.
  gain_[static_cast<std::size_t>(k)] = static_cast<float>(std::pow(1.0 / std::abs(h), 1.0 / kSections));
}

double Vocoder::bandGainAt(int k, double hz) const {
  using C = std::complex<double>;
  const C z1 = std::polar(1.0, -2.0 * kPi * hz / rate_);
  const double g = gain_[static_cast<std::size_t>(k)];
  C h = 1.0;
  for (const Section& s : sections_[static_cast<std::size_t>(k)])
    h *= g * (1.0 - z1 * z1) / (1.0 + static_cast<double>(s.a1) * z1 + static_cast<double>(s.a2) * z1 * z1);
  return std::abs(h);
}

void Vocoder::coefficients_() {
  const auto follow = [this](float ms, float floorMs) {
    // The floor is taken off the set time, so an attack of 10 ms follows with 9.5 ms. Less than
    // one sample left gives a coefficient of 1, an instant follower, and avoids dividing by zero.
    const double t = std::max(0.0, static_cast<double>(ms - floorMs)) * 0.001 * rate_;
    return t >= 1.0 ? static_cast<float>(1.0 - std::exp(-1.0 / t)) : 1.0f;
  };
  attackCoef_ = follow(attackMs_, 0.5f);
  releaseCoef_ = follow(releaseMs_, 5.0f);
  pow80_ = onePole(0.08, rate_);
  peak500_ = onePole(0.5, rate_);
  pow20_ = onePole(0.02, rate_);
  peak2s_ = onePole(2.0, rate_);
}

void Vocoder::setAttack(float ms) {
  attackMs_ = std::max(0.1f, ms);
  coefficients_();
}

void Vocoder::setRelease(float ms) {
  releaseMs_ = std::max(1.0f, ms);
  coefficients_();
}

void Vocoder::reset() {
  for (auto* bank : {&modState_, &carL_, &carR_})
    for (auto& band : *bank) band.fill(State{});
  for (Biquad& b : envLp_) b.clear();
  env_.fill(0.0f);
  power_.fill(0.0f);
  norm_.fill(0.0f);
  carrierPower_ = carrierPeak_ = modPeak_ = lr_ = modPower_ = 0.0f;
  polarity_ = polaritySmoothed_ = 1.0f;
  ceilingGain_ = 1.0f;
  refEnv_ = outEnv_ = 0.0f;
  noise_ = 0x2545F491u;
  mix_ = targetMix_;
  sib_ = targetSib_;
}

void Vocoder::processBlock(const float* modL, const float* modR, float* carL, float* carR, int n) {
  if (n <= 0) return;
  // Taking the block length into the exponent keeps the smoothing time the same for any block
  // size; 512 samples at 48 kHz cover about 19 % of the way. The per-sample ramp ends on the new
  // value, where the next block starts.
  const float k = static_cast<float>(1.0 - std::exp(-n / (kMixSeconds * rate_)));
  const float mix0 = mix_, sib0 = sib_;
  const float mix1 = mix_ + (targetMix_ - mix_) * k;
  const float sib1 = sib_ + (targetSib_ - sib_) * k;
  mix_ = mix1;
  sib_ = sib1;
  const float c200 = onePole(0.2, rate_), c50 = onePole(0.05, rate_), c5 = onePole(0.005, rate_);
  const float powCoef = fill_ ? pow20_ : pow80_;
  const float peakCoef = fill_ ? peak2s_ : peak500_;
  const float fillLimit = std::min(1.0f, 2.0f * sib0);
  // Has to be tested before the loop overwrites the buffers. Identical channels need only one
  // carrier filter bank.
  const bool mono = std::memcmp(carL, carR, sizeof(float) * static_cast<std::size_t>(n)) == 0;
  const float halfPi = std::numbers::pi_v<float> * 0.5f;

  for (int i = 0; i < n; ++i) {
    const float step = static_cast<float>(i + 1) / static_cast<float>(n);
    const float mixNow = mix0 + step * (mix1 - mix0);
    const float sibNow = sib0 + step * (sib1 - sib0);
    const float l = modL[i], r = modR[i];
    lr_ += (l * r - lr_) * c200;
    modPower_ += ((l * l + r * r) * 0.5f - modPower_) * c200;
    // A side-to-side product clearly below zero means the channels are out of phase, and the right
    // one is flipped so the sum doesn't cancel: with r = -l, m becomes l. Between the two limits
    // the last polarity holds, which stops it from flickering.
    if (lr_ < -kPolarityShare * modPower_) polarity_ = -1.0f;
    else if (lr_ > kPolarityShare * modPower_) polarity_ = 1.0f;
    polaritySmoothed_ += (polarity_ - polaritySmoothed_) * c50;
    const float m = (l + polaritySmoothed_ * r) * 0.5f;
    const float am = std::fabs(m);
    modPeak_ = std::max(0.0f, modPeak_ + (am - modPeak_) * (am > modPeak_ ? c5 : c200));
    // Up to a peak of 0.12 the gain is 1. At 0.96, eight times the knee, it is about 0.23, so the
    // level rises only about 1.9 times.
    const float autoGain = std::pow(kAutoGainKnee / std::max(kAutoGainKnee, modPeak_), kAutoGainExponent);

    const float cl = carL[i], cr = carR[i];
    carrierPower_ = std::max(0.0f, carrierPower_ + ((cl * cl + cr * cr) * 0.5f - carrierPower_) * powCoef);
    // This is a peak of the power, not of the amplitude, hence the square root below. It rises at
    // once and falls slowly.
    carrierPeak_ = carrierPower_ > carrierPeak_ ? carrierPower_
                                                : std::max(0.0f, carrierPeak_ + (carrierPower_ - carrierPeak_) * peakCoef);
    float fillAmount = 0.0f;
    if (fill_) {
      // The floor lets noise fill in even when the carrier has been silent from the start, and
      // keeps the division below from being by zero.
      carrierPeak_ = std::max(carrierPeak_, kFillFloor);
      fillAmount = std::clamp(1.0f - carrierPower_ / carrierPeak_, 0.0f, 1.0f) * fillLimit;
    }
    noise_ = noise_ * 1664525u + 1013904223u;
    // The scaled integer runs from about -1.732 to 1.732, and uniform noise over that range has a
    // mean square of 1, so rootPeak sets its RMS level.
    const float noise = static_cast<float>(static_cast<std::int32_t>(noise_)) * kNoiseScale;
    const float rootPeak = std::sqrt(carrierPeak_);
    const bool refresh = (counter_ + i) % kNormaliserPeriod == 0;
    const float ref = fill_ ? std::min(carrierPeak_, 4.0f * carrierPower_) : carrierPower_;
    float sumL = 0.0f, sumR = 0.0f;
    for (int b = 0; b < kBands; ++b) {
      const std::size_t bi = static_cast<std::size_t>(b);
      const float w = std::max(fillAmount, std::clamp(2.0f * sibNow - noiseOffset_[bi], 0.0f, 1.0f));
      float lp = envLp_[bi].tick(std::fabs(runBand_(b, modState_[bi], m)));
      // A NaN or infinity would stay in the filter's feedback, so the filter is cleared and the
      // band starts again from zero.
      if (!std::isfinite(lp)) {
        envLp_[bi].clear();
        lp = 0.0f;
      }
      const float target = std::max(0.0f, lp);
      env_[bi] += (target - env_[bi]) * (target > env_[bi] ? attackCoef_ : releaseCoef_);
      const float bl = runBand_(b, carL_[bi], rootPeak * noise * w + (1.0f - w) * cl);
      const float br = mono ? bl : runBand_(b, carR_[bi], rootPeak * noise * w + (1.0f - w) * cr);
      power_[bi] += ((bl * bl + br * br) * 0.5f - power_[bi]) * powCoef;
      if (refresh) {
        const float t = ref + w * (carrierPeak_ - ref);
        // Brings the band's power to t: a quarter of t gives a gain of about 2. The small term in
        // the divisor limits the gain to 100 for an empty band.
        norm_[bi] = t > 1e-20f ? std::sqrt(t / (power_[bi] + 1e-4f * t)) : 0.0f;
      }
      sumL += env_[bi] * norm_[bi] * bl;
      sumR += env_[bi] * norm_[bi] * br;
    }
    float wetL = sumL * autoGain * kWetGain, wetR = sumR * autoGain * kWetGain;
    float reference = std::min(kCeiling, std::max(std::fabs(cl), std::fabs(cr)));
    if (fill_) reference = std::max(reference, rootPeak * std::numbers::sqrt2_v<float>);
    const float outPeak = std::max(std::fabs(wetL), std::fabs(wetR));
    refEnv_ = reference > refEnv_ ? reference : refEnv_ + (reference - refEnv_) * c200;
    outEnv_ = outPeak > outEnv_ ? outPeak : outEnv_ + (outPeak - outEnv_) * c200;
    // Wet peaks of 1.5 against a reference of 0.5 give a gain of 1/3. It drops at once and
    // recovers slowly without passing the target, so the wet signal stays within refEnv_.
    const float target = outEnv_ > refEnv_ ? refEnv_ / outEnv_ : 1.0f;
    if (target < ceilingGain_) ceilingGain_ = target;
    else ceilingGain_ += (target - ceilingGain_) * c200;
    if (target >= 1.0f && ceilingGain_ > 0.99999f) ceilingGain_ = 1.0f;
    if (ceilingGain_ < 1.0f) {
      wetL *= ceilingGain_;
      wetR *= ceilingGain_;
    }
    const float theta = mixNow * halfPi;
    // An approximately equal-power crossfade: mix 0 is all dry, 1 all wet, and 0.5 gives each
    // about 0.706.
    const float c = fastSin(theta + halfPi), s = fastSin(theta);
    carL[i] = c * cl + s * wetL;
    carR[i] = mono ? carL[i] : c * cr + s * wetR;
  }
  // The right filters didn't run in a mono block; copying the left states lets a later stereo
  // block carry on without a jump.
  if (mono) carR_ = carL_;
  counter_ += n;
}

} // namespace vxnode

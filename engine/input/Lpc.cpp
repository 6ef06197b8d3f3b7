/*
 * Imposes the spectral envelope of a modulator on an excitation, sample by sample. process feeds
 * the modulator into a ring; once per hop, analyse_ turns the newest frame into direct-form
 * coefficients and a gain, and latch_ converts them to reflection coefficients that the lattice
 * approaches over the next hop. analyse_ must run directly before latch_, which reads its
 * coefficients, order and gain. prepare sizes the buffers and has to come before process.
 */
#include "engine/input/Lpc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/dsp/MathConstants.h"

namespace vxnode {

namespace {
using vxmath::kTwoPi;
constexpr float kSilence = 1e-12f;
constexpr float kWhiteNoiseCorrection = 1.0001f;
constexpr double kLagWindowHz = 60.0;
constexpr double kBandwidthHz = 30.0;
constexpr float kMaxReflection = 0.9999f;
constexpr double kUnstable = 0.99999;
} // namespace

void Lpc::prepare(double sampleRate) {
  rate_ = static_cast<float>(sampleRate > 0.0 ? sampleRate : 48000.0);
  frame_ = std::max(64, static_cast<int>(0.032 * rate_));
  hop_ = std::max(16, static_cast<int>(0.008 * rate_));
  ring_.assign(static_cast<std::size_t>(2 * frame_), 0.0f);
  window_.resize(static_cast<std::size_t>(frame_));
  for (int i = 0; i < frame_; ++i)
    window_[static_cast<std::size_t>(i)] = static_cast<float>((1.0 - std::cos(kTwoPi * i / (frame_ - 1))) * 0.5);
  scratch_.assign(static_cast<std::size_t>(frame_), 0.0f);
  order_ = targetOrder_ = 12;
  carrier_ = kSynth;
  gain_ = 0.0f;
  buzzPeriod_ = rate_ / 200.0f;
  mixCoef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * rate_)));
  reset();
}

void Lpc::reset() {
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  a_.fill(0.0f);
  kOld_.fill(0.0f);
  kNew_.fill(0.0f);
  gainOld_ = gainNew_ = 0.0f;
  newOrder_ = activeOrder_ = 0;
  // With step_ at hop_, process uses f = 1, so no glide runs until the first latch.
  step_ = hop_;
  lattice_.fill(0.0f);
  write_ = hopCount_ = 0;
  gain_ = 0.0f;
  order_ = targetOrder_;
  noise_ = 12648430u;
  mixStarted_ = false;
  buzzPhase_ = 0.0f;
}

void Lpc::analyse_() {
  const int ringLen = 2 * frame_;
  for (int i = 0; i < frame_; ++i)
    scratch_[static_cast<std::size_t>(i)] =
        ring_[static_cast<std::size_t>((write_ - frame_ + i + ringLen) % ringLen)] * window_[static_cast<std::size_t>(i)];
  const int p = std::clamp(targetOrder_, 0, kMaxOrder);
  order_ = p;
  std::array<float, kMaxOrder + 1> r{};
  for (int k = 0; k <= p; ++k) {
    float s = 0.0f;
    for (int n = 0; n + k < frame_; ++n) s += scratch_[static_cast<std::size_t>(n)] * scratch_[static_cast<std::size_t>(n + k)];
    r[static_cast<std::size_t>(k)] = s;
  }
  a_.fill(0.0f);
  // A silent frame leaves zero coefficients and zero gain, so the excitation fades out over a hop
  // and nothing is divided by a vanishing energy.
  if (r[0] < kSilence) {
    gain_ = 0.0f;
    return;
  }
  r[0] *= kWhiteNoiseCorrection;
  const double w = kTwoPi * kLagWindowHz / rate_;
  for (int k = 1; k <= p; ++k) r[static_cast<std::size_t>(k)] *= static_cast<float>(std::exp(-0.5 * (k * w) * (k * w)));
  float e = r[0];
  std::array<float, kMaxOrder + 1> tmp{};
  // Levinson-Durbin recursion: stage i adds one coefficient and shrinks the residual energy e.
  // Limiting |k| below 1 keeps e positive for the next division; an early break leaves the higher
  // coefficients at zero.
  for (int i = 1; i <= p; ++i) {
    if (e <= 1e-9f) break;
    float acc = r[static_cast<std::size_t>(i)];
    for (int j = 1; j < i; ++j) acc += a_[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(i - j)];
    const float k = std::clamp(-acc / e, -kMaxReflection, kMaxReflection);
    tmp = a_;
    for (int j = 1; j < i; ++j) a_[static_cast<std::size_t>(j)] = tmp[static_cast<std::size_t>(j)] + k * tmp[static_cast<std::size_t>(i - j)];
    a_[static_cast<std::size_t>(i)] = k;
    e *= 1.0f - k * k;
  }
  // Scaling coefficient j by gamma^j pulls the poles inward and widens sharp resonances; at 48 kHz
  // gamma is about 0.996.
  const float gamma = static_cast<float>(std::exp(-kTwoPi * kBandwidthHz / std::max(rate_, 1.0f)));
  float g = gamma;
  for (int j = 1; j <= p; ++j, g *= gamma) a_[static_cast<std::size_t>(j)] *= g;
  gain_ = std::sqrt(std::max(e, 0.0f) / static_cast<float>(frame_));
}

void Lpc::latch_() {
  const int p = order_;
  std::array<double, kMaxOrder + 1> a{};
  for (int j = 1; j <= p; ++j) a[static_cast<std::size_t>(j)] = a_[static_cast<std::size_t>(j)];
  std::array<float, kMaxOrder> k{};
  bool ok = true;
  // Runs the recursion backwards, from the top order down, to recover reflection coefficients from
  // the scaled a_. A value near 1 would make 1 - km * km vanish, so such a set is rejected and the
  // previous one is held.
  for (int m = p; m >= 1; --m) {
    const double km = a[static_cast<std::size_t>(m)];
    if (std::fabs(km) >= kUnstable) {
      ok = false;
      break;
    }
    k[static_cast<std::size_t>(m - 1)] = static_cast<float>(km);
    std::array<double, kMaxOrder + 1> prev = a;
    for (int j = 1; j < m; ++j)
      a[static_cast<std::size_t>(j)] = (prev[static_cast<std::size_t>(j)] - km * prev[static_cast<std::size_t>(m - j)]) / (1.0 - km * km);
  }
  kOld_ = kNew_;
  gainOld_ = gainNew_;
  if (ok) {
    kNew_ = k;
    gainNew_ = gain_;
    // When the order drops from 12 to 8, 12 stages run for one more hop while stages 9 to 12 glide
    // to zero; the following latch then cuts to 8.
    activeOrder_ = std::max(newOrder_, p);
    newOrder_ = p;
  }
  step_ = 0;
}

void Lpc::process(const float* modulator, const float* carrier, float* out, int n) {
  const int ringLen = 2 * frame_;
  for (int i = 0; i < n; ++i) {
    const float x = modulator[i];
    ring_[static_cast<std::size_t>(write_)] = x;
    write_ = (write_ + 1) % ringLen;
    if (++hopCount_ >= hop_) {
      hopCount_ = 0;
      analyse_();
      latch_();
    }
    float u = 0.0f;
    if (carrier_ == kSynth) {
      u = carrier ? carrier[i] : 0.0f;
    } else if (carrier_ == kNoise) {
      noise_ ^= noise_ << 13;
      noise_ ^= noise_ >> 17;
      noise_ ^= noise_ << 5;
      u = static_cast<float>(noise_ & 0x7FFFFFFFu) * (1.0f / 1073741824.0f) - 1.0f;
    } else {
      buzzPhase_ += 1.0f;
      if (buzzPeriod_ <= buzzPhase_) {
        buzzPhase_ -= buzzPeriod_;
        // A pulse of height sqrt(P / 3) every P samples has mean power 1/3, the same as noise
        // uniform over -1 to 1, so the two carriers sit at a similar level.
        u = std::sqrt(std::max(buzzPeriod_, 1.0f) / 3.0f);
      }
    }
    float f = 1.0f;
    if (step_ < hop_) f = static_cast<float>(++step_) / static_cast<float>(hop_);
    u *= gainOld_ + f * (gainNew_ - gainOld_);
    float e = u;
    // Descending order matters: each stage reads lattice_[mi] from the previous sample before the
    // stage below overwrites it. Blending two reflection values inside -1..1 stays inside, so a
    // glide passes through no unstable set.
    for (int m = activeOrder_; m >= 1; --m) {
      const std::size_t mi = static_cast<std::size_t>(m - 1);
      const float km = kOld_[mi] + f * (kNew_[mi] - kOld_[mi]);
      e -= km * lattice_[mi];
      lattice_[mi + 1] = lattice_[mi] + km * e;
    }
    lattice_[0] = e;
    float y = e;
    if (!std::isfinite(y)) {
      lattice_.fill(0.0f);
      y = 0.0f;
    }
    if (!mixStarted_) {
      mix_ = mixTarget_;
      mixStarted_ = true;
    } else {
      mix_ += (mixTarget_ - mix_) * mixCoef_;
      if (std::fabs(mixTarget_ - mix_) < 1e-6f) mix_ = mixTarget_;
    }
    out[i] = y * mix_ + x * (1.0f - mix_);
  }
}

} // namespace vxnode

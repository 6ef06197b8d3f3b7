#include "engine/timefx/Convolver.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "framework/dsp/Fft.h"

namespace vxnode {

namespace {

constexpr int kBins = VXConvolver::kFft / 2; // complex pairs of a real transform
// A forward real transform doubles the plain DFT; the product of two such
// spectra brought back by the packed inverse carries 4 x 1024.
constexpr float kSpectrumScale = 1.0f / (4.0f * VXConvolver::kFft);
constexpr double kReferenceRate = 48000.0;
constexpr double kSqrtReferenceRate = 219.08902300206645;
constexpr double kMinEnergy = 1e-12;
constexpr double kMinGain = 0.001;
constexpr double kMaxGain = 1000.0;
constexpr double kResampleTolerance = 1.0;
constexpr double kAntiAliasFraction = 0.45;
constexpr float kWetSmoothingSeconds = 0.005f;
constexpr float kIdleWet = 1e-4f;
constexpr float kIdleEngage = 0.001f;

bool finite(float x) { return std::isfinite(x); }

// Packed real spectrum (DC, Nyquist, re1, im1, ...) to the split layout.
void splitSpectrum(const float* packed, float* split) {
  float* re = split;
  float* im = split + kBins;
  re[0] = packed[0];
  im[0] = packed[1];
  for (int k = 1; k < kBins; ++k) {
    re[k] = packed[2 * k];
    im[k] = packed[2 * k + 1];
  }
}

void packSpectrum(const float* split, float* packed) {
  const float* re = split;
  const float* im = split + kBins;
  packed[0] = re[0];
  packed[1] = im[0];
  for (int k = 1; k < kBins; ++k) {
    packed[2 * k] = re[k];
    packed[2 * k + 1] = im[k];
  }
}

// acc += x * h over the complex bins of two split spectra. Bin 0 comes out
// wrong here (DC and Nyquist are two real products) and is redone by the caller.
void complexMac(float* acc, const float* x, const float* h) {
  float* ar = acc;
  float* ai = acc + kBins;
  const float* xr = x;
  const float* xi = x + kBins;
  const float* hr = h;
  const float* hi = h + kBins;
  for (int k = 0; k < kBins; k += 8) {
    const __m256 a = _mm256_load_ps(xr + k);
    const __m256 b = _mm256_load_ps(xi + k);
    const __m256 c = _mm256_load_ps(hr + k);
    const __m256 d = _mm256_load_ps(hi + k);
    const __m256 re = _mm256_sub_ps(_mm256_mul_ps(a, c), _mm256_mul_ps(b, d));
    const __m256 im = _mm256_add_ps(_mm256_mul_ps(a, d), _mm256_mul_ps(b, c));
    _mm256_store_ps(ar + k, _mm256_add_ps(_mm256_load_ps(ar + k), re));
    _mm256_store_ps(ai + k, _mm256_add_ps(_mm256_load_ps(ai + k), im));
  }
}

// Zero-phase second-order low-pass (forward then backward) in double precision.
void zeroPhaseLowPass(std::vector<double>& x, double omega) {
  const double cs = std::cos(omega);
  const double alpha = std::sin(omega) / 1.41421356;
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 - cs) / 2.0 / a0;
  const double b1 = (1.0 - cs) / a0;
  const double b2 = b0;
  const double a1 = -2.0 * cs / a0;
  const double a2 = (1.0 - alpha) / a0;
  auto pass = [&](auto begin, auto end) {
    double s1 = 0.0, s2 = 0.0;
    for (auto it = begin; it != end; ++it) {
      const double in = *it;
      const double y = b0 * in + s1;
      s1 = b1 * in - a1 * y + s2;
      s2 = b2 * in - a2 * y;
      *it = y;
    }
  };
  pass(x.begin(), x.end());
  pass(x.rbegin(), x.rend());
}

} // namespace

void VXConvolver::Aligned::operator()(float* p) const { std::free(p); }

VXConvolver::Buffer VXConvolver::alloc_(std::size_t floats) {
  constexpr std::size_t kAlign = 64;
  const std::size_t bytes = ((floats * sizeof(float) + kAlign - 1) / kAlign) * kAlign;
  auto* p = static_cast<float*>(std::aligned_alloc(kAlign, bytes == 0 ? kAlign : bytes));
  if (p == nullptr) throw std::bad_alloc();
  std::memset(p, 0, bytes);
  return Buffer(p);
}

VXConvolver::VXConvolver() {
  VX_fft_init();
  accum_ = alloc_(kSpectrum);
  work_ = alloc_(kFft);
  for (int c = 0; c < 2; ++c) {
    blockIn_[c] = alloc_(kBlock);
    prevBlock_[c] = alloc_(kBlock);
    blockOut_[c] = alloc_(kBlock);
  }
}

VXConvolver::~VXConvolver() = default;

void VXConvolver::init(double rate) {
  sampleRate_ = rate;
  int p = kDefaultPartitions;
  if (rate > 0.0) p = static_cast<int>(std::ceil(rate * kCapacitySeconds / kBlock));
  p = std::max(1, p);
  if (p != numPartitions_) {
    std::lock_guard<std::mutex> lock(slotMutex_);
    numPartitions_ = p;
    capacitySamples_ = kBlock * p;
    if (buffersReady_.load(std::memory_order_acquire)) {
      const auto floats = static_cast<std::size_t>(p) * kSpectrum;
      for (auto& slot : irSpectra_)
        for (auto& ch : slot) ch = alloc_(floats);
      inputSpectraLeft_ = alloc_(floats);
      inputSpectraRight_ = alloc_(floats);
      fdlHead_ = 0;
      maxLoadedPartitions_.store(0, std::memory_order_relaxed);
      for (auto& s : slotPartitions_) s.store(0, std::memory_order_release);
    }
  }
  reset();
}

void VXConvolver::ensureIrBuffers_() {
  if (buffersReady_.load(std::memory_order_acquire)) return;
  const auto floats = static_cast<std::size_t>(numPartitions_) * kSpectrum;
  for (auto& slot : irSpectra_)
    for (auto& ch : slot) ch = alloc_(floats);
  inputSpectraLeft_ = alloc_(floats);
  inputSpectraRight_ = alloc_(floats);
  buffersReady_.store(true, std::memory_order_release);
}

void VXConvolver::loadIR(const float* left, const float* right, int frames, double irRate) {
  std::lock_guard<std::mutex> lock(slotMutex_);
  const int published = publishedSlot_.load(std::memory_order_seq_cst);
  const int inUse = slotInUse_.load(std::memory_order_seq_cst);
  int slot = (published + 1) % kSlots;
  for (int k = 1; k < kSlots; ++k) {
    const int s = (published + k) % kSlots;
    if (s != inUse) {
      slot = s;
      break;
    }
  }
  if (left == nullptr || frames <= 0) {
    slotPartitions_[slot].store(0, std::memory_order_release);
    publishedSlot_.store(slot, std::memory_order_seq_cst);
    return;
  }
  if (right == nullptr) right = left;

  // Both channels in double precision at the engine rate.
  std::vector<double> ch[2];
  bool truncated = false;
  int length = frames;
  if (irRate > 0.0 && std::abs(irRate - sampleRate_) > kResampleTolerance) {
    const double ratio = sampleRate_ / irRate;
    const double q = std::floor(ratio * frames);
    truncated = q > capacitySamples_;
    length = std::max(1, static_cast<int>(std::min<double>(q, capacitySamples_)));
    for (int c = 0; c < 2; ++c) {
      const float* src = c == 0 ? left : right;
      std::vector<double> in(src, src + frames);
      if (ratio < 0.999) zeroPhaseLowPass(in, 2.0 * M_PI * kAntiAliasFraction * ratio);
      ch[c].resize(static_cast<std::size_t>(length));
      for (int n = 0; n < length; ++n) {
        const double pos = n / ratio;
        const int i = std::min(frames - 1, static_cast<int>(pos));
        const int j = std::min(frames - 1, i + 1);
        const double t = pos - i;
        ch[c][static_cast<std::size_t>(n)] = in[static_cast<std::size_t>(i)] +
                                             t * (in[static_cast<std::size_t>(j)] - in[static_cast<std::size_t>(i)]);
      }
    }
  } else {
    const int keep = std::min(frames, capacitySamples_);
    for (int c = 0; c < 2; ++c) ch[c].assign(c == 0 ? left : right, (c == 0 ? left : right) + keep);
  }
  if (length > capacitySamples_) truncated = true;
  const int used = std::min(length, capacitySamples_);
  const int parts = std::min(numPartitions_, (used + kBlock - 1) / kBlock);

  double energy = 0.0;
  for (int n = 0; n < used; ++n) {
    const double l = ch[0][static_cast<std::size_t>(n)];
    const double r = ch[1][static_cast<std::size_t>(n)];
    energy += (l * l + r * r) / 2.0;
  }
  const double rate = sampleRate_ <= 1.0 ? kReferenceRate : sampleRate_;
  double gain = energy <= kMinEnergy ? 1.0 : kSqrtReferenceRate / std::sqrt(energy * rate);
  gain = std::clamp(gain, kMinGain, kMaxGain);

  ensureIrBuffers_();
  std::vector<float> block(static_cast<std::size_t>(kFft));
  for (int c = 0; c < 2; ++c) {
    float* dest = irSpectra_[slot][c].get();
    for (int i = 0; i < parts; ++i) {
      std::fill(block.begin(), block.end(), 0.0f);
      const int count = std::min(kBlock, used - kBlock * i);
      for (int n = 0; n < count; ++n) {
        const int j = kBlock * i + n;
        double v = gain * ch[c][static_cast<std::size_t>(j)];
        if (truncated && j >= used - kTruncFade) v *= static_cast<double>(used - j) / kTruncFade;
        block[static_cast<std::size_t>(n)] = static_cast<float>(v) * kSpectrumScale;
      }
      WDL_real_fft(block.data(), kFft, 0);
      splitSpectrum(block.data(), dest + static_cast<std::size_t>(i) * kSpectrum);
    }
    std::fill(dest + static_cast<std::size_t>(parts) * kSpectrum,
              dest + static_cast<std::size_t>(numPartitions_) * kSpectrum, 0.0f);
  }
  maxLoadedPartitions_.store(std::max(maxLoadedPartitions_.load(std::memory_order_relaxed), parts),
                            std::memory_order_release);
  slotPartitions_[slot].store(parts, std::memory_order_release);
  publishedSlot_.store(slot, std::memory_order_seq_cst);
}

void VXConvolver::clearDelayLines_() {
  if (!buffersReady_.load(std::memory_order_acquire)) return;
  const int m = std::min(numPartitions_, maxLoadedPartitions_.load(std::memory_order_acquire));
  const auto floats = static_cast<std::size_t>(m) * kSpectrum;
  std::fill(inputSpectraLeft_.get(), inputSpectraLeft_.get() + floats, 0.0f);
  std::fill(inputSpectraRight_.get(), inputSpectraRight_.get() + floats, 0.0f);
}

void VXConvolver::reset() {
  clearDelayLines_();
  for (int c = 0; c < 2; ++c) {
    std::fill(blockIn_[c].get(), blockIn_[c].get() + kBlock, 0.0f);
    std::fill(prevBlock_[c].get(), prevBlock_[c].get() + kBlock, 0.0f);
    std::fill(blockOut_[c].get(), blockOut_[c].get() + kBlock, 0.0f);
  }
  fdlHead_ = 0;
  blockPos_ = 0;
}

void VXConvolver::clearStreamState_() {
  engageSmoothed = 0.0f;
  primed = false;
  reset();
}

void VXConvolver::forward_(const float* prev, const float* cur, float* spectrum) {
  float* w = work_.get();
  std::memcpy(w, prev, sizeof(float) * kBlock);
  std::memcpy(w + kBlock, cur, sizeof(float) * kBlock);
  WDL_real_fft(w, kFft, 0);
  splitSpectrum(w, spectrum);
}

void VXConvolver::processPartition(int n, int slot) {
  const int p = numPartitions_;
  fdlHead_ = (fdlHead_ + p - 1) % p;
  for (int c = 0; c < 2; ++c) {
    float* lines = c == 0 ? inputSpectraLeft_.get() : inputSpectraRight_.get();
    float* head = lines + static_cast<std::size_t>(fdlHead_) * kSpectrum;
    forward_(prevBlock_[c].get(), blockIn_[c].get(), head);
    std::memcpy(prevBlock_[c].get(), blockIn_[c].get(), sizeof(float) * kBlock);

    const float* ir = irSpectra_[slot][c].get();
    float* acc = accum_.get();
    std::memset(acc, 0, sizeof(float) * kSpectrum);
    float dc = 0.0f;
    float nyquist = 0.0f;
    for (int i = 0; i < n; ++i) {
      int e = fdlHead_ + i;
      if (e >= p) e -= p;
      const float* x = lines + static_cast<std::size_t>(e) * kSpectrum;
      const float* h = ir + static_cast<std::size_t>(i) * kSpectrum;
      complexMac(acc, x, h);
      dc += x[0] * h[0];
      nyquist += x[kBins] * h[kBins];
    }
    acc[0] = dc;
    acc[kBins] = nyquist;
    float* w = work_.get();
    packSpectrum(acc, w);
    WDL_real_fft(w, kFft, 1);
    std::memcpy(blockOut_[c].get(), w + kBlock, sizeof(float) * kBlock);
  }
}

void VXConvolver::processInPlace(float* left, float* right, int n, float wet) {
  if (resetRequest.exchange(0, std::memory_order_acq_rel) != 0) reset();
  // Record the slot in use, then make sure it is still the published one, so
  // a loader choosing its slot never takes the one read here.
  int slot = publishedSlot_.load(std::memory_order_seq_cst);
  for (;;) {
    slotInUse_.store(slot, std::memory_order_seq_cst);
    const int again = publishedSlot_.load(std::memory_order_seq_cst);
    if (again == slot) break;
    slot = again;
  }
  const int parts = slotPartitions_[slot].load(std::memory_order_acquire);
  if (parts <= 0) {
    if (wetSmoothed != 0.0f || blockPos_ != 0) clearStreamState_();
    wetSmoothed = 0.0f;
    snapWet = true;
    return;
  }
  const float target = std::clamp(wet, 0.0f, 1.0f);
  if (snapWet) {
    wetSmoothed = target;
    snapWet = false;
  }
  if (target <= 0.0f && wetSmoothed <= kIdleWet && engageSmoothed <= kIdleEngage) {
    if (wetSmoothed != 0.0f || engageSmoothed != 0.0f || blockPos_ != 0) clearStreamState_();
    wetSmoothed = 0.0f;
    return;
  }
  const float g = 1.0f - std::exp(-1.0f / (kWetSmoothingSeconds * static_cast<float>(sampleRate_)));
  const float engageTarget = target > 0.0f ? 1.0f : 0.0f;
  float* inL = blockIn_[0].get();
  float* inR = blockIn_[1].get();
  for (int i = 0; i < n; ++i) {
    const float xl = finite(left[i]) ? left[i] : 0.0f;
    const float xr = finite(right[i]) ? right[i] : 0.0f;
    const float wl = blockOut_[0][static_cast<std::size_t>(blockPos_)];
    const float wr = blockOut_[1][static_cast<std::size_t>(blockPos_)];
    const float oldL = inL[blockPos_];
    const float oldR = inR[blockPos_];
    inL[blockPos_] = xl;
    inR[blockPos_] = xr;
    if (++blockPos_ == kBlock) {
      processPartition(parts, slot);
      blockPos_ = 0;
      primed = true;
    }
    if (primed) {
      wetSmoothed += g * (target - wetSmoothed);
      engageSmoothed += g * (engageTarget - engageSmoothed);
    }
    const float dry = 1.0f - wetSmoothed;
    left[i] = wl * wetSmoothed + (xl + (oldL - xl) * engageSmoothed) * dry;
    right[i] = wr * wetSmoothed + (xr + (oldR - xr) * engageSmoothed) * dry;
  }
}

} // namespace vxnode

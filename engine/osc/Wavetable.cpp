#include "engine/osc/Wavetable.h"

#include "engine/simd/Vec8.h"
#include "framework/dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {

constexpr float kSeedScale = 1.0f / 4096.0f; // 2^-12: the inverse of any length then returns each harmonic at its amplitude
constexpr float kSqrtHalf = 0.70710677f;
constexpr float kPiFloat = std::numbers::pi_v<float>;
constexpr int kMinFadeBand = 5;
constexpr int kFullLengthLevels = 5;
constexpr int kMinLevelLength = 256;
constexpr int kNyquistBin = Wavetable::kFrameLength / 2;

bool validLevel(int level) { return level >= 0 && level < Wavetable::kLevels; }

// dst = src * scale over one frame, with non-finite samples as 0.
void copyFiniteFrame(const float* src, float* dst, float scale) {
  const vxsimd::F8 s(scale);
  for (int i = 0; i < Wavetable::kFrameLength; i += 8)
    (vxsimd::zeroNonFinite(vxsimd::F8::loadu(src + i)) * s).storeu(dst + i);
}

} // namespace

int Wavetable::levelLength(int level) {
  if (level < kFullLengthLevels) return kFrameLength;
  return std::max(kMinLevelLength, kFrameLength >> ((level - 4) / 2));
}

int Wavetable::levelCum(int level) {
  int cum = 0;
  for (int l = 0; l < level; ++l) cum += levelLength(l);
  return cum;
}

int Wavetable::harmonicCap(int level) {
  const int b = (kFrameLength / 2 - 1) >> (level / 2);
  const int h = (level & 1) ? static_cast<int>(static_cast<float>(b) * kSqrtHalf) : b;
  return h < 2 ? 1 : h;
}

void Wavetable::buildFromSeeds(std::span<const Frame> frames, int maxHarm, bool dc) {
  const int n = static_cast<int>(frames.size());
  if (n <= 0) return;
  VX_fft_prepare_real(kFrameLength);
  spectra.resize(static_cast<size_t>(n));
  std::vector<float> scratch(kFrameLength);
  for (int f = 0; f < n; ++f) {
    FrameSpectrum& s = spectra[static_cast<size_t>(f)];
    std::fill(std::begin(s.re), std::end(s.re), 0.0f);
    std::fill(std::begin(s.im), std::end(s.im), 0.0f);
    copyFiniteFrame(frames[static_cast<size_t>(f)].data(), scratch.data(), kSeedScale);
    WDL_real_fft(scratch.data(), kFrameLength, 0);
    s.re[0] = scratch[0];
    s.re[kNyquistBin] = scratch[1];
    for (int k = 1; k < kNyquistBin; ++k) {
      const int p = WDL_fft_permute(kNyquistBin, k);
      s.re[k] = scratch[2 * p];
      s.im[k] = scratch[2 * p + 1];
    }
  }
  maxHarmonics = maxHarm;
  keepDc = dc;
  frameCount = n;
  for (int l = 0; l < kLevels; ++l) levelOffset[l] = n * levelCum(l);
  const size_t total = static_cast<size_t>(n) * kFloatsPerFrame;
  if (storage.size() != total) std::vector<float>(total, 0.0f).swap(storage);
  for (auto& built : levelBuilt) built.store(false, std::memory_order_release);
  generation.fetch_add(1);
  data.store(storage.empty() ? nullptr : storage.data());
  buildMipLevel(0);
}

void Wavetable::buildMipLevel(int level) const {
  if (!validLevel(level) || spectra.empty() || static_cast<int>(spectra.size()) < frameCount) return;
  const int len = levelLength(level);
  if (static_cast<size_t>(levelOffset[level]) + static_cast<size_t>(frameCount) * len > storage.size()) return;
  const int limit = len / 2 - 1;
  int k = std::min(maxHarmonics, harmonicCap(level));
  if (k < 2) k = 1;
  k = std::min(k, limit);
  const int band = std::min(limit, harmonicCap(level));
  int fadeStart = static_cast<int>(static_cast<float>(band) * kSqrtHalf);
  if (level == 0 || band < kMinFadeBand || fadeStart >= k) fadeStart = k + 1;

  // Each frame's bins are written into its own zeroed place in the storage
  // and transformed there.
  float* out = storage.data() + levelOffset[level];
  std::fill(out, out + static_cast<size_t>(frameCount) * len, 0.0f);
  float gain[kNyquistBin]; // k is at most kNyquistBin - 1
  for (int j = 1; j <= k; ++j)
    gain[j] = j <= fadeStart ? 1.0f
                             : 0.5f + 0.5f * std::cos(kPiFloat * static_cast<float>(j - fadeStart) /
                                                      static_cast<float>(k - fadeStart));
  const int half = len / 2;
  for (int f = 0; f < frameCount; ++f) {
    const FrameSpectrum& s = spectra[static_cast<size_t>(f)];
    float* buf = out + static_cast<size_t>(f) * len;
    for (int j = 1; j <= k; ++j) {
      const int p = WDL_fft_permute(half, j);
      buf[2 * p] = gain[j] * s.re[j];
      buf[2 * p + 1] = gain[j] * s.im[j];
    }
    buf[0] = keepDc ? s.re[0] : 0.0f;
    buf[1] = level == 0 ? s.re[kNyquistBin] : 0.0f;
    WDL_real_fft(buf, len, 1);
  }
  levelBuilt[level].store(true, std::memory_order_release);
}

void Wavetable::overwriteLevel0(std::span<const Frame> frames) {
  const int n = std::min(frameCount, static_cast<int>(frames.size()));
  const size_t need = static_cast<size_t>(levelOffset[0]) + static_cast<size_t>(n) * kFrameLength;
  if (n <= 0 || need > storage.size()) return;
  float* level0 = storage.data() + levelOffset[0];
  for (int f = 0; f < n; ++f)
    copyFiniteFrame(frames[static_cast<size_t>(f)].data(), level0 + static_cast<size_t>(f) * kFrameLength, 1.0f);
}

bool Wavetable::ensureLevel(int level) const {
  if (!validLevel(level)) return false;
  if (levelBuilt[level].load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(buildMutex);
  if (!levelBuilt[level].load(std::memory_order_acquire)) buildMipLevel(level);
  return levelBuilt[level].load(std::memory_order_acquire);
}

void Wavetable::finalizeMips() {
  for (int l = 0; l < kLevels; ++l) ensureLevel(l);
  std::lock_guard<std::mutex> lock(buildMutex);
  const bool all = std::all_of(std::begin(levelBuilt), std::end(levelBuilt),
                               [](const std::atomic<bool>& b) { return b.load(std::memory_order_acquire); });
  if (all) std::vector<FrameSpectrum>().swap(spectra);
}

void Wavetable::releaseTable() {
  std::lock_guard<std::mutex> lock(buildMutex);
  data.exchange(nullptr);
  generation.fetch_add(1);
  for (auto& built : levelBuilt) built.store(false, std::memory_order_release);
  std::vector<float>().swap(storage);
  std::vector<FrameSpectrum>().swap(spectra);
  std::fill(std::begin(levelOffset), std::end(levelOffset), 0);
}

const float* Wavetable::levelFrame(int level, int frame) const {
  if (!isLevelBuilt(level) || frame < 0 || frame >= frameCount) return nullptr;
  const float* base = data.load(std::memory_order_acquire);
  if (!base) return nullptr;
  return base + levelOffset[level] + static_cast<size_t>(frame) * levelLength(level);
}

} // namespace vxnode

/*
 * Analyses each single-cycle frame into a spectrum, then inverse-transforms that spectrum once per
 * mip level with ever fewer harmonics. buildFromSeeds keeps the spectra, lays out the storage and
 * builds level 0; ensureLevel builds further levels on demand, and finalizeMips builds what
 * remains and frees the spectra. The other path runs beginFrameBuild, then buildFrames and
 * copyFrame, then endFrameBuild; it keeps no spectra, so all levels must be written before the
 * flags go up. A level's flag is stored with release after its samples, and levelFrame loads it
 * with acquire before it returns a pointer.
 */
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
  // The frame length of 2048 is a multiple of eight, so the loop leaves no tail.
  for (int i = 0; i < Wavetable::kFrameLength; i += 8)
    (vxsimd::zeroNonFinite(vxsimd::F8::loadu(src + i)) * s).storeu(dst + i);
}

} // namespace

// Level 5 still has full length because (5 - 4) / 2 is 0. Levels 6 and 7 get 1024, levels 8 and 9
// get 512, and from level 10 on the minimum of 256 holds.
int Wavetable::levelLength(int level) {
  if (level < kFullLengthLevels) return kFrameLength;
  return std::max(kMinLevelLength, kFrameLength >> ((level - 4) / 2));
}

// Summed over all 19 levels this gives 17664, which has to stay equal to kFloatsPerFrame: the
// storage is sized from that constant but addressed through these sums.
int Wavetable::levelCum(int level) {
  int cum = 0;
  for (int l = 0; l < level; ++l) cum += levelLength(l);
  return cum;
}

// Two levels make an octave: even levels halve the cap and odd ones lie half an octave between.
// The caps run 1023, 723, 511, 361, 255 and so on down to 1 at level 18.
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
  for (int f = 0; f < n; ++f) seedSpectrum(frames[static_cast<size_t>(f)], scratch.data(), spectra[static_cast<size_t>(f)]);
  maxHarmonics = maxHarm;
  keepDc = dc;
  frameCount = n;
  // Storage holds all frames of a level side by side. With 3 frames, level 1 starts at 3 * 2048 =
  // 6144 and its frame 2 at 10240.
  for (int l = 0; l < kLevels; ++l) levelOffset[l] = n * levelCum(l);
  const size_t total = static_cast<size_t>(n) * kFloatsPerFrame;
  // Storage of the right size is kept with its old samples; the cleared flags below stop
  // levelFrame from handing those out.
  if (storage.size() != total) std::vector<float>(total, 0.0f).swap(storage);
  for (auto& built : levelBuilt) built.store(false, std::memory_order_release);
  generation.fetch_add(1);
  data.store(storage.empty() ? nullptr : storage.data());
  buildMipLevel(0);
}

Wavetable::LevelPlan Wavetable::planLevel(int level) const {
  LevelPlan p;
  p.len = levelLength(level);
  const int limit = p.len / 2 - 1;
  int k = std::min(maxHarmonics, harmonicCap(level));
  if (k < 2) k = 1;
  p.k = std::min(k, limit);
  const int band = std::min(limit, harmonicCap(level));
  // The top half octave fades out along a raised cosine, so harmonics don't stop abruptly. At
  // level 14 the band is 7 and fadeStart 4, which gives harmonics 5, 6 and 7 the gains 0.75, 0.25
  // and 0. Level 0, bands under 5 and tables whose own harmonics end at or before fadeStart keep
  // full gain throughout.
  int fadeStart = static_cast<int>(static_cast<float>(band) * kSqrtHalf);
  if (level == 0 || band < kMinFadeBand || fadeStart >= p.k) fadeStart = p.k + 1;
  for (int j = 1; j <= p.k; ++j)
    p.gain[j] = j <= fadeStart ? 1.0f
                               : 0.5f + 0.5f * std::cos(kPiFloat * static_cast<float>(j - fadeStart) /
                                                        static_cast<float>(p.k - fadeStart));
  return p;
}

void Wavetable::synthFrame(const LevelPlan& p, int level, const FrameSpectrum& s, float* buf) const {
  // The bins are written into the frame's own zeroed place and transformed there.
  std::fill(buf, buf + p.len, 0.0f);
  const int half = p.len / 2;
  for (int j = 1; j <= p.k; ++j) {
    // The transform works in permuted bin order, so harmonic j goes to complex slot q, with its
    // real part at 2q and its imaginary part at 2q + 1.
    const int q = WDL_fft_permute(half, j);
    buf[2 * q] = p.gain[j] * s.re[j];
    buf[2 * q + 1] = p.gain[j] * s.im[j];
  }
  buf[0] = keepDc ? s.re[0] : 0.0f;
  // The packed real format carries the Nyquist bin here, in the imaginary place of bin 0. Levels
  // above 0 leave it out, as level 1 already ends at harmonic 723.
  buf[1] = level == 0 ? s.re[kNyquistBin] : 0.0f;
  WDL_real_fft(buf, p.len, 1);
}

void Wavetable::seedSpectrum(const Frame& frame, float* scratch, FrameSpectrum& s) {
  std::fill(std::begin(s.re), std::end(s.re), 0.0f);
  std::fill(std::begin(s.im), std::end(s.im), 0.0f);
  copyFiniteFrame(frame.data(), scratch, kSeedScale);
  WDL_real_fft(scratch, kFrameLength, 0);
  s.re[0] = scratch[0];
  s.re[kNyquistBin] = scratch[1];
  // Bins 0 and 1024 are purely real and share the first complex slot, so they are unpacked above
  // and the loop covers 1 to 1023.
  for (int k = 1; k < kNyquistBin; ++k) {
    const int p = WDL_fft_permute(kNyquistBin, k);
    s.re[k] = scratch[2 * p];
    s.im[k] = scratch[2 * p + 1];
  }
}

void Wavetable::buildMipLevel(int level) const {
  // An early return leaves the flag down, which is how ensureLevel learns that nothing was built.
  if (!validLevel(level) || spectra.empty() || static_cast<int>(spectra.size()) < frameCount) return;
  const int len = levelLength(level);
  if (static_cast<size_t>(levelOffset[level]) + static_cast<size_t>(frameCount) * len > storage.size()) return;
  const LevelPlan plan = planLevel(level);
  float* out = storage.data() + levelOffset[level];
  for (int f = 0; f < frameCount; ++f) synthFrame(plan, level, spectra[static_cast<size_t>(f)], out + static_cast<size_t>(f) * len);
  levelBuilt[level].store(true, std::memory_order_release);
}

bool Wavetable::complete() const {
  return frameCount > 0 && storage.size() == static_cast<size_t>(frameCount) * kFloatsPerFrame &&
         std::all_of(std::begin(levelBuilt), std::end(levelBuilt),
                     [](const std::atomic<bool>& b) { return b.load(std::memory_order_acquire); });
}

void Wavetable::beginFrameBuild(int n, int maxHarm, bool dc, std::vector<float>&& reuse) {
  // Spectra of the previous frames must go, or ensureLevel could rebuild a level from them over
  // the new frames.
  std::vector<FrameSpectrum>().swap(spectra);
  maxHarmonics = maxHarm;
  keepDc = dc;
  frameCount = n;
  for (int l = 0; l < kLevels; ++l) levelOffset[l] = n * levelCum(l);
  const size_t total = static_cast<size_t>(n) * kFloatsPerFrame;
  if (storage.size() != total) {
    // The swap leaves this table's previous storage in the caller's vector.
    if (reuse.size() == total) storage.swap(reuse);
    else std::vector<float>(total, 0.0f).swap(storage);
  }
  for (auto& built : levelBuilt) built.store(false, std::memory_order_release);
  generation.fetch_add(1);
  data.store(storage.data());
}

// Each index in which must be below both frames.size() and frameCount, since it addresses the
// source frame and its place in storage. No flag is raised here; that waits for endFrameBuild.
void Wavetable::buildFrames(std::span<const Frame> frames, std::span<const int> which, bool rawTop) {
  if (which.empty()) return;
  VX_fft_prepare_real(kFrameLength);
  std::vector<FrameSpectrum> seeds(which.size());
  std::vector<float> scratch(kFrameLength);
  for (size_t i = 0; i < which.size(); ++i) seedSpectrum(frames[static_cast<size_t>(which[i])], scratch.data(), seeds[i]);
  for (int l = 0; l < kLevels; ++l) {
    const LevelPlan plan = planLevel(l);
    float* out = storage.data() + levelOffset[l];
    for (size_t i = 0; i < which.size(); ++i) synthFrame(plan, l, seeds[i], out + static_cast<size_t>(which[i]) * plan.len);
  }
  // This has to follow the loop above, which writes the resynthesised level 0 to the same place.
  if (rawTop)
    for (int f : which)
      copyFiniteFrame(frames[static_cast<size_t>(f)].data(), storage.data() + levelOffset[0] + static_cast<size_t>(f) * kFrameLength, 1.0f);
}

void Wavetable::copyFrame(const Wavetable& from, int frame) {
  for (int l = 0; l < kLevels; ++l) {
    // One offset serves both tables, so from must have the same frameCount; level offsets scale
    // with it.
    const size_t len = static_cast<size_t>(levelLength(l)), at = static_cast<size_t>(levelOffset[l]) + static_cast<size_t>(frame) * len;
    std::copy_n(from.storage.data() + at, len, storage.data() + at);
  }
}

void Wavetable::endFrameBuild() {
  for (auto& built : levelBuilt) built.store(true, std::memory_order_release);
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
  // Another thread may have built the level while this one waited for the lock, so the flag is
  // tested again.
  if (!levelBuilt[level].load(std::memory_order_acquire)) buildMipLevel(level);
  return levelBuilt[level].load(std::memory_order_acquire);
}

void Wavetable::finalizeMips() {
  for (int l = 0; l < kLevels; ++l) ensureLevel(l);
  // The lock is taken only after the loop because ensureLevel locks the same non-recursive mutex.
  // Holding it here keeps the spectra from being freed under a running build.
  std::lock_guard<std::mutex> lock(buildMutex);
  const bool all = std::all_of(std::begin(levelBuilt), std::end(levelBuilt),
                               [](const std::atomic<bool>& b) { return b.load(std::memory_order_acquire); });
  if (all) std::vector<FrameSpectrum>().swap(spectra);
}

void Wavetable::releaseTable() { takeStorage(); }

std::vector<float> Wavetable::takeStorage() {
  std::lock_guard<std::mutex> lock(buildMutex);
  // With data null, levelFrame returns null even to a caller that saw a built flag just before it
  // was cleared.
  data.exchange(nullptr);
  generation.fetch_add(1);
  for (auto& built : levelBuilt) built.store(false, std::memory_order_release);
  std::vector<float> kept;
  kept.swap(storage);
  std::vector<FrameSpectrum>().swap(spectra);
  std::fill(std::begin(levelOffset), std::end(levelOffset), 0);
  return kept;
}

const float* Wavetable::levelFrame(int level, int frame) const {
  if (!isLevelBuilt(level) || frame < 0 || frame >= frameCount) return nullptr;
  const float* base = data.load(std::memory_order_acquire);
  if (!base) return nullptr;
  return base + levelOffset[level] + static_cast<size_t>(frame) * levelLength(level);
}

} // namespace vxnode

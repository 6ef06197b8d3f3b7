/*
 * Convolves a stereo stream with a loaded stereo impulse response and blends the result with the
 * input. loadIR resamples, levels and cuts the response, writes the first kHead taps and the
 * spectra of the rest into a spare slot, then publishes it through atomics. processInPlace picks
 * up the published slot, computes the first taps directly sample by sample, and every kHead
 * samples calls tick_, which spreads the larger partitions' transforms and products over time
 * through unit_. Their output collects in a ring that the sample loop reads and clears. Loaders
 * exclude each other with a mutex that the audio path does not take, so the slot handshake and its
 * order of stores carry the whole exchange.
 */
#include "engine/timefx/Convolver.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/ZeroPages.h"
#include "framework/dsp/Fft.h"

namespace vxnode {

namespace {

constexpr int kHead = VXConvolver::kHead;
constexpr int kMaxPartition = VXConvolver::kMaxPartition;
// The input history and the output accumulation rings: a partition's
// transform reads back up to three of its blocks, and its output lands at
// most one block and a tick ahead of the read position.
constexpr int kRing = 4 * kMaxPartition;
// Works as a wrap only while kRing is a power of two. Negative times wrap too: -1 & kRingMask is
// the last entry.
constexpr int kRingMask = kRing - 1;
// Partitions of the first size before the sizes start doubling; each larger
// size then has two, so every size begins twice its length into the tail
// and has a whole block of ticks to do its work in.
constexpr int kFirstCount = 4;
constexpr int kGrowingCount = 2;
constexpr double kReferenceRate = 48000.0;
constexpr double kSqrtReferenceRate = 219.08902300206645;
constexpr double kMinEnergy = 1e-12;
constexpr double kMinGain = 0.001;
constexpr double kMaxGain = 1000.0;
// In Hz: a response whose rate is this close to the engine's is played sample for sample, without
// resampling.
constexpr double kResampleTolerance = 1.0;
constexpr double kAntiAliasFraction = 0.45;
constexpr float kWetSmoothingSeconds = 0.005f;
constexpr float kIdleWet = 1e-4f;

// Applied to each input sample, because one NaN in the history would spread over whole blocks
// through the transforms.
bool finite(float x) { return std::isfinite(x); }

// A forward real transform doubles the plain DFT; the product of two such
// spectra brought back by the packed inverse carries 4 x the transform size.
float spectrumScale(int fft) { return 1.0f / (4.0f * static_cast<float>(fft)); }

// Packed real spectrum (DC, Nyquist, re1, im1, ...) of `bins` complex pairs
// to the split layout.
void splitSpectrum(const float* packed, float* split, int bins) {
  // DC and Nyquist have no imaginary part, so Nyquist takes the free im[0], which is split[bins].
  // unit_ relies on finding it there as x[size].
  float* re = split;
  float* im = split + bins;
  re[0] = packed[0];
  im[0] = packed[1];
  for (int k = 1; k < bins; ++k) {
    re[k] = packed[2 * k];
    im[k] = packed[2 * k + 1];
  }
}

void packSpectrum(const float* split, float* packed, int bins) {
  const float* re = split;
  const float* im = split + bins;
  packed[0] = re[0];
  packed[1] = im[0];
  for (int k = 1; k < bins; ++k) {
    packed[2 * k] = re[k];
    packed[2 * k + 1] = im[k];
  }
}

// acc += x * h over the complex bins of two split spectra. Bin 0 comes out
// wrong here (DC and Nyquist are two real products) and is redone by the caller.
void complexMac(float* acc, const float* x, const float* h, int bins) {
  // The aligned loads need bins to be a multiple of 8 and 32-byte aligned spectra; the imaginary
  // half, bins floats further on, is then aligned as well.
  float* ar = acc;
  float* ai = acc + bins;
  const float* xr = x;
  const float* xi = x + bins;
  const float* hr = h;
  const float* hi = h + bins;
  for (int k = 0; k < bins; k += 8) {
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

// The directly convolved head: the last kHead inputs (oldest first) against
// the taps stored last first.
float headDot(const float* x, const float* taps) {
  // Needs kHead to be a multiple of 16. The taps are aligned, but x starts one float further with
  // each sample, hence its unaligned loads.
  __m256 s0 = _mm256_setzero_ps();
  __m256 s1 = _mm256_setzero_ps();
  for (int k = 0; k < kHead; k += 16) {
    s0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k), _mm256_load_ps(taps + k), s0);
    s1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + k + 8), _mm256_load_ps(taps + k + 8), s1);
  }
  const __m256 s = _mm256_add_ps(s0, s1);
  __m128 q = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  q = _mm_add_ps(q, _mm_movehl_ps(q, q));
  q = _mm_add_ss(q, _mm_shuffle_ps(q, q, 1));
  return _mm_cvtss_f32(q);
}

// Zero-phase second-order low-pass (forward then backward) in double precision.
void zeroPhaseLowPass(std::vector<double>& x, double omega) {
  const double cs = std::cos(omega);
  // This is sin(omega) / (2Q) with Q = 1/sqrt(2). One pass is 3 dB down at omega (radians per
  // sample), so the two together are 6 dB down.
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
  // The backward pass cancels the phase shift of the forward one, so the response's onset does not
  // move in time.
  pass(x.rbegin(), x.rend());
}

} // namespace

// The byte count tells the two kinds of memory apart: streamAlloc_ sets it for page allocations,
// and a buffer from alloc_ goes back through free.
void VXConvolver::Aligned::operator()(float* p) const {
  if (pageBytes > 0)
    vxmem::zeroPagesFree(p, pageBytes, true);
  else
    std::free(p);
}

VXConvolver::Buffer VXConvolver::alloc_(std::size_t floats) {
  constexpr std::size_t kAlign = 64;
  // aligned_alloc wants a multiple of the alignment: 17 floats are 68 bytes and become 128. A
  // request for no floats still gets one 64-byte unit, so the pointer is never null.
  const std::size_t bytes = ((floats * sizeof(float) + kAlign - 1) / kAlign) * kAlign;
  auto* p = static_cast<float*>(std::aligned_alloc(kAlign, bytes == 0 ? kAlign : bytes));
  if (p == nullptr) throw std::bad_alloc();
  std::memset(p, 0, bytes);
  return Buffer(p);
}

// Falls back to alloc_ when no real zero pages are handed out; a plain block that came back
// instead is freed first. Either way the memory reads as zero.
VXConvolver::Buffer VXConvolver::streamAlloc_(std::size_t floats) {
  const std::size_t bytes = std::max<std::size_t>(floats, 1) * sizeof(float);
  bool pages = false;
  void* p = vxmem::zeroPagesAlloc(bytes, pages);
  if (p != nullptr && pages) return Buffer(static_cast<float*>(p), Aligned{bytes});
  std::free(p);
  return alloc_(floats);
}

// The sizes repeat those of the constructor and have to change with them. loadIR calls this before
// it builds a response, so the page work is done ahead of the stream's first writes.
void VXConvolver::populateStream_() noexcept {
  auto touch = [](const Buffer& b, std::size_t floats) { vxmem::populatePages(b.get(), floats * sizeof(float)); };
  for (int k = 0, size = kHead; k < kMaxStages; ++k, size *= 2)
    for (const auto& a : accum_[k]) touch(a, static_cast<std::size_t>(2 * size));
  for (int c = 0; c < 2; ++c) {
    touch(headLine_[c], 2 * kHead);
    touch(history_[c], kRing);
    touch(out_[c], kRing);
  }
  touch(work_, 2 * kMaxPartition);
  touch(scratch_, 2 * kMaxPartition);
}

// Allocates every buffer whose size does not depend on the response, so processInPlace never has
// to. Each accumulator holds one split spectrum of its stage, 2 * size floats.
VXConvolver::VXConvolver() {
  // The partitions' transforms run on the audio thread.
  for (int size = kHead; size <= kMaxPartition; size *= 2) VX_fft_prepare_real(2 * size);
  for (int k = 0, size = kHead; k < kMaxStages; ++k, size *= 2)
    for (auto& a : accum_[k]) a = streamAlloc_(static_cast<std::size_t>(2 * size));
  for (int c = 0; c < 2; ++c) {
    headLine_[c] = streamAlloc_(2 * kHead);
    history_[c] = streamAlloc_(kRing);
    out_[c] = streamAlloc_(kRing);
  }
  work_ = streamAlloc_(2 * kMaxPartition);
  scratch_ = streamAlloc_(2 * kMaxPartition);
  capacitySamples_ = static_cast<int>(std::ceil(kReferenceRate * kCapacitySeconds));
}

VXConvolver::~VXConvolver() = default;

// Splits the taps after the head into stages of equal partitions. With H = kHead and a tail of
// 10H, provided kMaxPartition is at least 4H: four of H at offset 0, two of 2H at 4H, one of 4H at
// 8H. `first` is the stage's start in the spectra, here 0, 8H and 16H, as each partition takes
// twice its size in floats.
int VXConvolver::layout_(int tail, Stage* out) {
  if (tail <= 0) return 0;
  int stages = 0;
  int offset = 0;
  int size = kHead;
  std::size_t first = 0;
  while (offset < tail && stages < kMaxStages) {
    const int needed = (tail - offset + size - 1) / size;
    const int nominal = size == kHead ? kFirstCount : kGrowingCount;
    // The largest size takes all that is left, so the loop ends there; smaller sizes stop early
    // when the tail runs out.
    const int count = size == kMaxPartition ? needed : std::min(nominal, needed);
    out[stages] = Stage{size, count, offset, first};
    first += static_cast<std::size_t>(count) * 2 * static_cast<std::size_t>(size);
    ++stages;
    offset += count * size;
    if (size < kMaxPartition) size *= 2;
  }
  return stages;
}

void VXConvolver::init(double rate) {
  // Stored taps are resampled and levelled for one engine rate, so a new rate empties all slots
  // and the response has to be loaded again. The lock holds off loadIR but not processInPlace,
  // which reads these buffers without it; init must not overlap a running block.
  const bool changed = rate != sampleRate_;
  sampleRate_ = rate;
  const double r = rate > 0.0 ? rate : kReferenceRate;
  capacitySamples_ = std::max(1, static_cast<int>(std::ceil(r * kCapacitySeconds)));
  if (changed) {
    std::lock_guard<std::mutex> lock(slotMutex_);
    for (auto& s : slots_) {
      s.length.store(0, std::memory_order_release);
      s.stages = 0;
      for (int c = 0; c < 2; ++c) {
        s.head[c].reset();
        s.spectra[c].reset();
        s.lines[c].reset();
      }
    }
  }
  reset();
}

void VXConvolver::loadIR(const float* left, const float* right, int frames, double irRate) {
  std::lock_guard<std::mutex> lock(slotMutex_);
  const int published = publishedSlot_.load(std::memory_order_seq_cst);
  const int inUse = slotInUse_.load(std::memory_order_seq_cst);
  // Takes the first slot after the published one that the audio thread is not reading. A free one
  // is certain only with at least three slots.
  int slot = (published + 1) % kSlots;
  for (int k = 1; k < kSlots; ++k) {
    const int s = (published + k) % kSlots;
    if (s != inUse) {
      slot = s;
      break;
    }
  }
  Slot& dest = slots_[slot];
  // Marks the slot empty while it is rebuilt. The length returns with a release store after the
  // last spectrum is written, so a reader that sees it also sees the finished data.
  dest.length.store(0, std::memory_order_release);
  auto publish = [&] {
    // The serial goes up before the slot is published: it tells processInPlace that the response
    // is new even when the slot number is the same as before.
    dest.serial += 1;
    publishedSlot_.store(slot, std::memory_order_seq_cst);
    // Slots neither published nor read by the audio thread hold old
    // responses nobody can reach again: give their memory back.
    const int reading = slotInUse_.load(std::memory_order_seq_cst);
    for (int k = 0; k < kSlots; ++k) {
      if (k == slot || k == reading) continue;
      Slot& old = slots_[k];
      old.length.store(0, std::memory_order_release);
      for (int c = 0; c < 2; ++c) {
        old.head[c].reset();
        old.spectra[c].reset();
        old.lines[c].reset();
      }
    }
  };
  // No response is also published, as an empty slot; processInPlace then leaves its input
  // untouched.
  if (left == nullptr || frames <= 0) {
    dest.stages = 0;
    publish();
    return;
  }
  if (right == nullptr) right = left;
  populateStream_();

  // Both channels in double precision at the engine rate.
  std::vector<double> ch[2];
  bool truncated = false;
  int length = frames;
  if (irRate > 0.0 && std::abs(irRate - sampleRate_) > kResampleTolerance) {
    const double ratio = sampleRate_ / irRate;
    // The length stays a double until it is limited to the capacity, so a very long response
    // cannot overflow the int.
    const double q = std::floor(ratio * frames);
    truncated = q > capacitySamples_;
    length = std::max(1, static_cast<int>(std::min<double>(q, capacitySamples_)));
    for (int c = 0; c < 2; ++c) {
      const float* src = c == 0 ? left : right;
      std::vector<double> in(src, src + frames);
      // Going down in rate, content above the new Nyquist would fold back. From 96 kHz to 48 kHz
      // the ratio is 0.5 and the cutoff 0.225 of the source rate, 21.6 kHz.
      if (ratio < 0.999) zeroPhaseLowPass(in, 2.0 * M_PI * kAntiAliasFraction * ratio);
      ch[c].resize(static_cast<std::size_t>(length));
      for (int n = 0; n < length; ++n) {
        // Linear interpolation: from 44.1 to 48 kHz, output 10 sits at 9.1875 and takes 0.8125 of
        // sample 9 and 0.1875 of sample 10. Past the end the last sample is held.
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

  double energy = 0.0;
  for (int n = 0; n < used; ++n) {
    const double l = ch[0][static_cast<std::size_t>(n)];
    const double r = ch[1][static_cast<std::size_t>(n)];
    energy += (l * l + r * r) / 2.0;
  }
  const double rate = sampleRate_ <= 1.0 ? kReferenceRate : sampleRate_;
  // Keeps loudness even across responses and rates. Energy 1 at 48 kHz gives gain 1; the same
  // curve at 96 kHz has twice the samples, energy 2, and gets 0.5, so its taps add up to the same
  // sum. Near-silence keeps gain 1 rather than being blown up.
  double gain = energy <= kMinEnergy ? 1.0 : kSqrtReferenceRate / std::sqrt(energy * rate);
  gain = std::clamp(gain, kMinGain, kMaxGain);
  // The taps as played: scaled, and faded over their last samples when cut.
  std::vector<float> taps[2];
  for (int c = 0; c < 2; ++c) {
    taps[c].resize(static_cast<std::size_t>(used));
    for (int j = 0; j < used; ++j) {
      double v = gain * ch[c][static_cast<std::size_t>(j)];
      // The factor runs from 1 at the first faded tap down to 1 / kTruncFade at the last, so the
      // cut does not click.
      if (truncated && j >= used - kTruncFade) v *= static_cast<double>(used - j) / kTruncFade;
      taps[c][static_cast<std::size_t>(j)] = static_cast<float>(v);
    }
  }

  // A response of kHead taps or fewer has no stages and is played by the head alone.
  dest.stages = layout_(used - kHead, dest.stage);
  dest.floats = 0;
  if (dest.stages > 0) {
    const Stage& last = dest.stage[dest.stages - 1];
    dest.floats = last.first + static_cast<std::size_t>(last.count) * 2 * static_cast<std::size_t>(last.size);
  }
  std::vector<float> block(static_cast<std::size_t>(2 * kMaxPartition));
  for (int c = 0; c < 2; ++c) {
    dest.head[c] = alloc_(kHead);
    dest.spectra[c] = alloc_(dest.floats);
    dest.lines[c] = alloc_(dest.floats);
    const std::vector<float>& t = taps[c];
    // Reversed, so that tap 0 meets the newest input, which headDot gets last. A shorter response
    // leaves the zeros from alloc_ against the oldest inputs.
    for (int k = 0; k < std::min(kHead, used); ++k) dest.head[c][static_cast<std::size_t>(kHead - 1 - k)] = t[static_cast<std::size_t>(k)];
    for (int k = 0; k < dest.stages; ++k) {
      const Stage& st = dest.stage[k];
      const int fft = 2 * st.size;
      const float scale = spectrumScale(fft);
      for (int i = 0; i < st.count; ++i) {
        // The taps fill the first half and the second stays zero; that padding is what keeps the
        // second half of each inverse transform free of wrap-around.
        std::fill(block.begin(), block.begin() + fft, 0.0f);
        const int from = kHead + st.offset + i * st.size;
        const int count = std::min(st.size, used - from);
        // The scale for the whole round trip is put into the response here, so the audio thread's
        // transforms need none.
        for (int n = 0; n < count; ++n) block[static_cast<std::size_t>(n)] = t[static_cast<std::size_t>(from + n)] * scale;
        WDL_real_fft(block.data(), fft, 0);
        splitSpectrum(block.data(), dest.spectra[c].get() + st.first + static_cast<std::size_t>(i) * fft, st.size);
      }
    }
  }
  dest.length.store(used, std::memory_order_release);
  publish();
}

void VXConvolver::reset() { clearStreamState_(); }

void VXConvolver::clearStreamState_() {
  // Only a run writes the lines: untouched since the last clear, they are
  // zero, and their pages stay unwritten.
  for (int c = 0; c < 2 && dirty_; ++c) {
    std::memset(headLine_[c].get(), 0, sizeof(float) * 2 * kHead);
    std::memset(out_[c].get(), 0, sizeof(float) * kRing);
  }
  // With `filled` at 0 the old input spectra in the slot are not read again, and with the clock at
  // 0 unit_ takes earlier history as zero. That is why neither is cleared here.
  for (auto& r : run_) r = StageRun{};
  headPos_ = 0;
  time_ = 0;
  ticks_ = 0;
  tickPos_ = 0;
  dirty_ = false;
}

// Does one slice of a stage's work for block r.block: unit 0 transforms the input, units 1 to
// `filled` each multiply one partition, and the one after goes back to samples. They must run in
// that order, as each builds on the accumulator left by the last.
void VXConvolver::unit_(const Slot& s, int k, int u) {
  const Stage& st = s.stage[k];
  StageRun& r = run_[k];
  const int size = st.size;
  const int fft = 2 * size;
  const std::size_t spectrum = static_cast<std::size_t>(fft);
  if (u == 0) {
    // The transform of the block just ended and the one before it.
    r.newest = (r.newest + st.count - 1) % st.count;
    // The window is two blocks long and ends with r.block. For block 0 its first half lies before
    // time 0 and is taken as silence.
    const std::int64_t t0 = (r.block - 1) * size;
    for (int c = 0; c < 2; ++c) {
      float* w = work_.get();
      const float* h = history_[c].get();
      for (int n = 0; n < fft; ++n) {
        const std::int64_t t = t0 + n;
        w[n] = t < 0 ? 0.0f : h[t & kRingMask];
      }
      WDL_real_fft(w, fft, 0, scratch_.get());
      splitSpectrum(w, s.lines[c].get() + st.first + static_cast<std::size_t>(r.newest) * spectrum, size);
      std::memset(accum_[k][c].get(), 0, sizeof(float) * spectrum);
      r.dc[c] = 0.0f;
      r.nyquist[c] = 0.0f;
    }
    return;
  }
  if (u <= r.filled) {
    const int i = u - 1;
    int e = r.newest + i;
    if (e >= st.count) e -= st.count;
    for (int c = 0; c < 2; ++c) {
      const float* x = s.lines[c].get() + st.first + static_cast<std::size_t>(e) * spectrum;
      const float* h = s.spectra[c].get() + st.first + static_cast<std::size_t>(i) * spectrum;
      complexMac(accum_[k][c].get(), x, h, size);
      r.dc[c] += x[0] * h[0];
      r.nyquist[c] += x[size] * h[size];
    }
    return;
  }
  // Back to samples; overlap-save keeps the second half, which lands where
  // this block's share of the response begins.
  const std::int64_t at = r.block * size + st.offset;
  for (int c = 0; c < 2; ++c) {
    float* acc = accum_[k][c].get();
    // Puts the separately summed real products over bin 0, where complexMac left a meaningless mix
    // of the two.
    acc[0] = r.dc[c];
    acc[size] = r.nyquist[c];
    float* w = work_.get();
    packSpectrum(acc, w, size);
    WDL_real_fft(w, fft, 1, scratch_.get());
    float* o = out_[c].get();
    // Added, not stored, because the stages' outputs overlap in the ring.
    for (int n = 0; n < size; ++n) o[(at + n) & kRingMask] += w[size + n];
  }
}

// Runs once per kHead input samples. A stage starts a new block when ticks_ reaches a multiple of
// its size in heads, and does its units over the ticks until the next one.
void VXConvolver::tick_(const Slot& s) {
  ++ticks_;
  for (int k = 0; k < s.stages; ++k) {
    const Stage& st = s.stage[k];
    StageRun& r = run_[k];
    const int ticksPerBlock = st.size / kHead;
    if (ticks_ % ticksPerBlock == 0) {
      while (r.units > 0 && r.done < r.units) unit_(s, k, r.done++);
      // unit_ derives both its input window and its output position from r.block, so units of the
      // previous block must be finished before it moves.
      r.block = ticks_ / ticksPerBlock - 1;
      // Counts the input spectra written since the stream began, up to the partition count;
      // products with older entries are skipped.
      r.filled = std::min(r.filled + 1, st.count);
      r.units = r.filled + 2;
      r.done = 0;
    }
    if (r.units == 0) continue;
    const std::int64_t m = ticks_ - (r.block + 1) * ticksPerBlock;
    // Rounded up, so the last tick of a block always reaches the full count. With 5 units over 4
    // ticks the targets are 2, 3, 4 and 5; a stage of size kHead has one tick and does everything
    // in it.
    const int target = static_cast<int>(((m + 1) * r.units + ticksPerBlock - 1) / ticksPerBlock);
    while (r.done < std::min(target, r.units)) unit_(s, k, r.done++);
    if (r.done == r.units) r.units = 0;
  }
}

void VXConvolver::processInPlace(float* left, float* right, int n, float wet) {
  // Lets another thread ask for a reset that is then carried out here, where the stream state is
  // used; the exchange takes each request once.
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
  const Slot& s = slots_[slot];
  const int length = s.length.load(std::memory_order_acquire);
  if (slot != streamSlot_ || s.serial != streamSerial_) {
    // A new response starts from silence.
    if (dirty_) clearStreamState_();
    streamSlot_ = slot;
    streamSerial_ = s.serial;
  }
  // Without a response the buffer passes unchanged, and the next one to arrive starts at its full
  // wet level instead of gliding up.
  if (length <= 0) {
    if (dirty_) clearStreamState_();
    wetSmoothed = 0.0f;
    snapWet = true;
    return;
  }
  const float target = std::clamp(wet, 0.0f, 1.0f);
  if (snapWet) {
    wetSmoothed = target;
    snapWet = false;
  }
  // Fully dry and faded out: the work stops and the stream is cleared, so no old tail returns when
  // wet is raised again. The level then glides up from 0.
  if (target <= 0.0f && wetSmoothed <= kIdleWet) {
    if (dirty_) clearStreamState_();
    wetSmoothed = 0.0f;
    return;
  }
  dirty_ = true;
  // One-pole smoothing with a 5 ms time constant: at 48 kHz that is 240 samples and g is about
  // 0.0042.
  const float g = 1.0f - std::exp(-1.0f / (kWetSmoothingSeconds * static_cast<float>(sampleRate_)));
  float* lineL = headLine_[0].get();
  float* lineR = headLine_[1].get();
  const float* tapsL = s.head[0].get();
  const float* tapsR = s.head[1].get();
  float* histL = history_[0].get();
  float* histR = history_[1].get();
  float* outL = out_[0].get();
  float* outR = out_[1].get();
  for (int i = 0; i < n; ++i) {
    const float xl = finite(left[i]) ? left[i] : 0.0f;
    const float xr = finite(right[i]) ? right[i] : 0.0f;
    // Written twice, kHead apart, so the last kHead inputs always lie in one unbroken run from
    // headPos_ + 1, even when the position has wrapped.
    lineL[headPos_] = lineL[headPos_ + kHead] = xl;
    lineR[headPos_] = lineR[headPos_ + kHead] = xr;
    float yl = headDot(lineL + headPos_ + 1, tapsL);
    float yr = headDot(lineR + headPos_ + 1, tapsR);
    if (++headPos_ == kHead) headPos_ = 0;
    const std::size_t now = static_cast<std::size_t>(time_ & kRingMask);
    histL[now] = xl;
    histR[now] = xr;
    // The partitions play the response from its kHead-th tap, so their
    // output for the input kHead samples back is due now.
    const std::size_t due = static_cast<std::size_t>((time_ - kHead) & kRingMask);
    yl += outL[due];
    yr += outR[due];
    // Cleared once read, because the stages add to the ring and its next lap has to start from
    // zero.
    outL[due] = 0.0f;
    outR[due] = 0.0f;
    ++time_;
    // The tick comes after this sample is in the history and before the next is played: the
    // smallest partitions' output is due with the very next sample. tickPos_ carries over between
    // calls, so the block length n does not shift the schedule.
    if (++tickPos_ == kHead) {
      tickPos_ = 0;
      tick_(s);
    }
    wetSmoothed += g * (target - wetSmoothed);
    const float dry = 1.0f - wetSmoothed;
    left[i] = yl * wetSmoothed + xl * dry;
    right[i] = yr * wetSmoothed + xr * dry;
  }
}

} // namespace vxnode

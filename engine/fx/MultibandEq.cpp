/*
 * Filters a stereo block in place, either through biquad sections or through an FFT overlap-add
 * that applies the same bands as bin gains. processBlock first hands the unfiltered input to the
 * analyser and the history ring, then picks a path by phaseMode and applies the phase-switch gain
 * last. Both paths rest on the sections that designBand fills, but the FFT path sees them as
 * magnitudes from rebuildResponse, which runs at the next frame once responseDirty is set. prepare
 * has to come before processBlock, since it sizes the buffers and tables and ends in reset.
 */
#include "engine/fx/MultibandEq.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/fx/StereoCascade.h"
#include "engine/simd/Vec8.h"
#include "framework/dsp/MathConstants.h"

namespace vxnode {
namespace {

using vxmath::kPi;
// Butterworth Q values for cascades of 2, 4 and 8 second-order sections: 1 / (2 cos((2k + 1) pi /
// 4n)) for section k of n. Each table multiplies to about 0.7071, for example 0.5412 * 1.3066,
// which puts the cascade 3 dB down at its cutoff.
constexpr float kButterQ2[2] = {0.5411961f, 1.3065630f};
constexpr float kButterQ4[4] = {0.5097955f, 0.6013371f, 0.9f, 2.5629153f};
constexpr float kButterQ8[8] = {0.5024193f, 0.5224986f, 0.5669052f, 0.6468218f,
                                0.7881546f, 1.0606776f, 1.7224472f, 5.1011486f};
constexpr float kInvSqrt2 = 0.70710677f;

// |H|^2 of a section from precomputed trig of w and 2w; -1 for a vanishing denominator.
double sectionMag2(const Biquad& b, double c1, double s1, double c2, double s2) {
  // The cosines give the real parts and the sines the imaginary parts, with a0 taken as 1. At w =
  // 0 the result is ((b0 + b1 + b2) / (1 + a1 + a2)) squared.
  const double nr = b.b0 + b.b1 * c1 + b.b2 * c2, ni = -(b.b1 * s1 + b.b2 * s2);
  const double dr = 1 + b.a1 * c1 + b.a2 * c2, di = -(b.a1 * s1 + b.a2 * s2);
  const double den = dr * dr + di * di;
  // A squared magnitude cannot be negative, so callers test the sign and leave such a section out
  // of their product.
  if (den < 1e-300) return -1.0;
  return (nr * nr + ni * ni) / den;
}

// The left and right sections of a band over both channels at once.
void runStereoSections(std::array<Biquad, MultibandEq::kMaxSlope>& gl, std::array<Biquad, MultibandEq::kMaxSlope>& gr,
                       int stages, float* l, float* r, int n) {
  // Each stage filters the whole run before the next one starts. The output equals a
  // sample-by-sample cascade because the stages only feed forward.
  for (int k = 0; k < stages; ++k)
    Biquad::processPair(gl[static_cast<std::size_t>(k)], l, gr[static_cast<std::size_t>(k)], r, n);
}

// A silent memory of floats seen as the complex points of a transform.
WDL_FFT_COMPLEX* points(vxmem::SilentFloats& f) { return reinterpret_cast<WDL_FFT_COMPLEX*>(f.data()); }
void assignPoints(vxmem::SilentFloats& f, int n) { f.assign(2 * static_cast<std::size_t>(n), 0.0f); }

float tickSections(std::array<Biquad, MultibandEq::kMaxSlope>& g, int stages, float x) {
  for (int k = 0; k < stages; ++k) x = g[static_cast<std::size_t>(k)].tick(x);
  return x;
}

} // namespace

MultibandEq::MultibandEq() : snapshot(std::make_unique<BandSet>()) {
  // Sized for the largest frame, 4096 / 2 + 1 = 2049 bins, so rebuildResponse has room at any
  // fftSize without allocating. The gains are flat until the first rebuild.
  magMid.assign(kMaxFft / 2 + 1, 1.0f);
  magSide.assign(kMaxFft / 2 + 1, 1.0f);
}

// Allocates and rewrites the tables that the audio path reads, so it must not overlap
// processBlock. phaseMode survives, but a pending change is dropped: phaseTarget is already -1
// when reset reaches commitPhaseTarget.
void MultibandEq::prepare(double rate) {
  sampleRate = rate;
  fadeLen = std::max(8, static_cast<int>(0.005 * rate));
  switchState = 0;
  switchGain = 1.0f;
  phaseTarget = -1;
  // Allocated only when the size is wrong, so a repeated prepare keeps the recorded input and its
  // write position.
  if (static_cast<int>(historyL_.size()) != kHistory) {
    historyL_.assign(kHistory, 0.0f);
    historyR_.assign(kHistory, 0.0f);
  }
  snapL_.resize(8192);
  snapR_.resize(8192);
  for (Band& b : bands)
    for (auto& g : b.sections)
      for (Biquad& s : g) {
        s.sampleRate = rate;
        s.clear();
        s.reapplyDesign_();
      }
  // The power of two nearest to rate / 46.875 on a log scale, which keeps the bin spacing near 47
  // Hz. 48000 gives exactly 1024; 44100 gives 940.8, whose log2 of 9.88 rounds to 10, so also
  // 1024. The exponent is clamped before the shift to keep the shift defined.
  const long e = std::lround(std::log2(std::max(rate / 46.875, 1.0)));
  fftSize = std::clamp(1 << std::clamp(e, 0L, 20L), 256, kMaxFft);
  hop = fftSize / 2;
  // The linear-phase filter and the display's analysis run on the audio thread.
  for (int size : {fftSize, kLongFft, kShortFft}) VX_fft_prepare_complex(size);
  for (Biquad* t : {&tiltLow, &tiltHigh}) {
    t->sampleRate = rate;
    t->design = Biquad::kCookbook;
    t->freq = tiltPivotHz;
    t->q = 0.707f;
  }
  tiltLow.type = Biquad::kLowShelf;
  // The two shelves take half the tilt each with opposite signs: a tiltDb of 6 lowers the lows by
  // 3 dB and raises the highs by 3 dB. rebuildResponse folds both into the linear magnitudes.
  tiltLow.gainDb = -tiltDb / 2;
  tiltHigh.type = Biquad::kHighShelf;
  tiltHigh.gainDb = tiltDb / 2;
  tiltLow.recalc();
  tiltHigh.recalc();
  const std::size_t N = static_cast<std::size_t>(fftSize);
  frameInL_.assign(kMaxFft, 0.0f);
  frameInR_.assign(kMaxFft, 0.0f);
  accumL_.assign(2 * kMaxFft, 0.0f);
  accumR_.assign(2 * kMaxFft, 0.0f);
  for (vxmem::SilentFloats* v : {&fftMid_, &fftSide_, &fftScratch_}) assignPoints(*v, kMaxFft);
  window_.assign(N, 0.0f);
  // Square root of a periodic Hann window, applied before and after the transform, so the two
  // together weigh by the Hann itself. Hann values half a frame apart add up to 1, for example 0.5
  // + 0.5 at i = N/4 and 3N/4, so overlapping frames sum to unity. Dividing by N - 1 here would
  // break that.
  for (std::size_t i = 0; i < N; ++i)
    window_[i] = static_cast<float>(std::sqrt((1.0 - std::cos(2.0 * kPi * static_cast<double>(i) / fftSize)) / 2.0));
  const std::size_t half = N / 2 + 1;
  binCos_.resize(half), binSin_.resize(half), binCos2_.resize(half), binSin2_.resize(half);
  for (std::size_t k = 0; k < half; ++k) {
    const double fk = static_cast<double>(k) * rate / fftSize;
    // Bin 0 is evaluated at 1 Hz instead of DC. The remaining bins use their true frequency.
    const double w = 2.0 * kPi * std::max(fk, 1.0) / rate;
    binCos_[k] = std::cos(w), binSin_[k] = std::sin(w), binCos2_[k] = std::cos(2 * w), binSin2_[k] = std::sin(2 * w);
  }
  // Analyser tables.
  ringLow_.assign(kLongFft, 0.0f);
  ringHigh_.assign(kShortFft, 0.0f);
  winLow_.resize(kLongFft);
  winHigh_.resize(kShortFft);
  for (int i = 0; i < kLongFft; ++i)
    winLow_[static_cast<std::size_t>(i)] = static_cast<float>((1.0 - std::cos(2.0 * kPi * i / (kLongFft - 1))) / 2.0);
  for (int i = 0; i < kShortFft; ++i)
    winHigh_[static_cast<std::size_t>(i)] = static_cast<float>((1.0 - std::cos(2.0 * kPi * i / (kShortFft - 1))) / 2.0);
  // Display points run from 20 Hz to 20 kHz in 256 equal steps on a log axis, and each one covers
  // the bins between its two edges.
  for (int i = 0; i < kSpecPoints; ++i) {
    const double flo = std::pow(10.0, 3.0 * i / 256.0 + 1.30103);
    const double fhi = std::pow(10.0, 3.0 * (i + 1) / 256.0 + 1.30103);
    for (int pass = 0; pass < 2; ++pass) {
      const int M = pass == 0 ? kLongFft : kShortFft;
      // At 48000 Hz, point 0 spans 20 to 20.55 Hz. In the long transform that is 3.41 to 3.51
      // bins, so lo = 3 and hi = 4. In the short one it is below bin 1, so lo is raised to 1 and
      // hi to 2, because a range must hold at least one bin.
      int lo = std::max(static_cast<int>(std::floor(flo * M / rate)), 1);
      int hi = std::min(static_cast<int>(std::ceil(fhi * M / rate)), M / 2);
      if (lo >= hi) hi = lo + 1;
      (pass == 0 ? binLoLong_ : binLoShort_)[static_cast<std::size_t>(i)] = lo;
      (pass == 0 ? binHiLong_ : binHiShort_)[static_cast<std::size_t>(i)] = hi;
    }
    // Weight of the short transform at the point's geometric centre: 0 up to 300 Hz, 1 from 700
    // Hz, and linear in log frequency between. At about 458 Hz, the geometric middle, both
    // transforms count half.
    const double fc = std::sqrt(flo * fhi);
    blendHigh_[static_cast<std::size_t>(i)] =
        fc <= 300.0 ? 0.0f : (fc >= 700.0 ? 1.0f : static_cast<float>((std::log10(fc) - 2.4771214) / 0.36797667));
  }
  assignPoints(specBuf_, kLongFft);
  assignPoints(specScratch_, kLongFft);
  reset();
}

void MultibandEq::populate() noexcept {
  for (vxmem::SilentFloats* v : {&snapL_, &snapR_, &frameInL_, &frameInR_, &accumL_, &accumR_, &fftMid_, &fftSide_,
                                 &fftScratch_, &ringLow_, &ringHigh_, &specBuf_, &specScratch_})
    v->populate();
}

void MultibandEq::clearLinear_() {
  frameInL_.zero();
  frameInR_.zero();
  accumL_.zero();
  accumR_.zero();
  inPos_ = outPos_ = hopCount_ = 0;
}

// Clears filter and transition state but leaves the input history alone; clearHistory handles
// that. A pending phase change is committed at once without a fade, since the running signal is
// dropped anyway.
void MultibandEq::reset() {
  for (Band& b : bands) {
    for (auto& g : b.sections)
      for (Biquad& s : g) s.clear();
    b.xfRemaining = 0;
  }
  snapshotRemaining = 0;
  ringLow_.zero();
  ringHigh_.zero();
  posLow_ = countLow_ = posHigh_ = countHigh_ = 0;
  specLong.fill(0.0f);
  specShort.fill(0.0f);
  spectrum.fill(0.0f);
  clearLinear_();
  commitPhaseTarget();
  switchState = 0;
  switchGain = 1.0f;
  primeRemaining = primeLength = 0;
}

void MultibandEq::commitPhaseTarget() {
  // Values other than 0 and 1 mean that nothing is pending. The response is marked dirty only when
  // the mode really changes.
  if (phaseTarget == 0 || phaseTarget == 1) {
    if (phaseTarget != phaseMode) responseDirty = 1;
    phaseMode = phaseTarget;
  }
  phaseTarget = -1;
}

void MultibandEq::clearHistory() {
  std::fill(historyL_.begin(), historyL_.end(), 0.0f);
  std::fill(historyR_.begin(), historyR_.end(), 0.0f);
  historyWrite = historyFill = 0;
  historySilent = kHistory;
}

void MultibandEq::updateBand(int bi) {
  if (bi < 0 || bi >= kBands) return;
  designBand(bands[static_cast<std::size_t>(bi)]);
  responseDirty = 1;
}

// Fills all four channel groups with the same design, which is why the magnitude code can read
// group 0 alone. Non-finite frequency, Q and gain fall back to 1000 Hz, 1 and 0 dB in the band's
// own design.
void MultibandEq::designBand(Band& b) {
  for (auto& g : b.sections)
    for (Biquad& s : g) {
      // Sections are first set to a 0 dB peak, which is flat. Those beyond the band's stage count
      // stay that way, and so does the single stage of an unknown type.
      s.design = Biquad::kCookbook;
      s.type = Biquad::kPeak;
      s.freq = b.freq;
      s.q = 0.707f;
      s.gainDb = 0.0f;
      s.recalc();
    }
  // The clamp to 8 bounds the stage count: a band-pass doubles the slope and reaches 16, exactly
  // kMaxSlope, the length of the section arrays.
  const int slope = std::clamp(b.slope, 1, 8);
  int stages = 1;
  if (b.type == 3 || b.type == 4)
    stages = slope;
  else if (b.type == 6)
    stages = slope * 2;
  else if (b.type == 7)
    stages = 2;
  b.stages = stages;
  const float f = std::isfinite(b.freq) ? b.freq : 1000.0f;
  const float q = std::isfinite(b.q) ? b.q : 1.0f;
  const float gdb = std::isfinite(b.gainDb) ? b.gainDb : 0.0f;
  for (int k = 0; k < stages; ++k) {
    for (auto& g : b.sections) {
      Biquad& s = g[static_cast<std::size_t>(k)];
      switch (b.type) {
      case 0:
        s.setMatchedPeak(f, q, gdb);
        break;
      case 1:
      case 2:
        s.setMatchedShelf(b.type == 2, f, q, gdb);
        break;
      case 3:
      case 4: {
        float qk = q;
        if (stages > 1) {
          // The root spreads the user's Q over the stages so that their product carries it once.
          // With q = 2 and 2 stages, each gets 1.414 times its table value, 0.765 and 1.848, and
          // the product is 2 * 0.7071. Stage counts of 3, 5, 6 and 7 have no table and use the
          // plain root.
          qk = std::pow(std::max(q, 1e-4f), 1.0f / static_cast<float>(stages));
          if (stages == 2) qk *= kButterQ2[k];
          if (stages == 4) qk *= kButterQ4[k];
          if (stages == 8) qk *= kButterQ8[k];
        }
        s.setMatchedLowHigh_(b.type == 4, f, qk);
        s.design = b.type == 4 ? Biquad::kMatchedHighPass : Biquad::kMatchedLowPass;
        break;
      }
      case 5:
        s.type = Biquad::kNotch;
        s.freq = f;
        s.q = std::max(q, 0.05f);
        s.gainDb = 0.0f;
        s.design = Biquad::kCookbook;
        s.recalc();
        break;
      case 6:
        s.setMatchedBP(f, q);
        break;
      case 7:
        // Stage 0 is a low shelf and stage 1 a high shelf. A gain of 6 dB becomes -3 dB below the
        // frequency and +3 dB above it.
        s.setMatchedShelf(k == 1, f, q, k == 0 ? -gdb / 2 : gdb / 2);
        break;
      default:
        break;
      }
    }
  }
}

float MultibandEq::bandMagnitudeDb(const Band& b, float freq) {
  if (!b.enabled) return 0.0f;
  double sum = 0.0;
  const int st = std::clamp(b.stages, 1, kMaxSlope);
  // Cascaded gains multiply, so their decibel values add.
  for (int s = 0; s < st; ++s) sum += b.sections[0][static_cast<std::size_t>(s)].magnitudeDb(freq);
  return static_cast<float>(sum);
}

void MultibandEq::resetBandState(int bi) {
  if (bi < 0 || bi >= kBands) return;
  for (auto& g : bands[static_cast<std::size_t>(bi)].sections)
    for (Biquad& s : g) s.clear();
}

void MultibandEq::feedInputHistory(const float* left, const float* right, int n, bool silent) {
  if (silent) {
    // Taken before the counter grows: only when the ring already holds nothing but zeros can the
    // writes be skipped. The positions still advance, so the fill level and timing stay those of a
    // real write. The input pointers are not read when silent is set.
    const bool full = historySilent >= kHistory;
    historySilent = std::min(historySilent + n, kHistory);
    if (full) {
      historyWrite = (historyWrite + n % kHistory) % kHistory;
      historyFill = std::min(historyFill + n, kHistory);
      return;
    }
  } else {
    historySilent = 0;
  }
  if (historyWrite < 0 || historyWrite >= kHistory) historyWrite = 0;
  // In runs up to the end of the ring.
  for (int i = 0; i < n;) {
    const int run = std::min(n - i, kHistory - historyWrite);
    float* hl = historyL_.data() + historyWrite;
    float* hr = historyR_.data() + historyWrite;
    int k = 0;
    if (silent) {
      std::fill(hl, hl + run, 0.0f);
      std::fill(hr, hr + run, 0.0f);
      k = run;
    }
    // Non-finite samples are kept as 0, eight at a time.
    for (; k + 8 <= run; k += 8) {
      vxsimd::zeroNonFinite(vxsimd::F8::loadu(left + i + k)).storeu(hl + k);
      vxsimd::zeroNonFinite(vxsimd::F8::loadu(right + i + k)).storeu(hr + k);
    }
    for (; k < run; ++k) {
      hl[k] = std::isfinite(left[i + k]) ? left[i + k] : 0.0f;
      hr[k] = std::isfinite(right[i + k]) ? right[i + k] : 0.0f;
    }
    i += run;
    historyWrite += run;
    if (historyWrite >= kHistory) historyWrite = 0;
  }
  historyFill = std::min(historyFill + n, kHistory);
}

void MultibandEq::processBlock(float* left, float* right, int n) {
  if (n <= 0) return;
  analyserFeed_(left, right, n);
  feedInputHistory(left, right, n, false);
  const int N = fftSize;
  // A change starts only when no fade and no priming is under way, so a later request waits in
  // phaseTarget.
  if (switchState == 0 && primeRemaining == 0 && (phaseTarget == 0 || phaseTarget == 1) && phaseTarget != phaseMode) {
    // The smooth route needs one and a half frames of history before this block. With N = 1024 and
    // n = 128 that is 1664 samples, because the ring already includes the block. Otherwise, and on
    // the way back to minimum phase, the fade-out and mute are used.
    if (phaseTarget == 1 && historyFill >= N + N / 2 + n) {
      primeLinearFromRing_(n);
      primeRemaining = primeLength = fadeLen;
    } else {
      switchState = 1;
      switchCount = fadeLen;
    }
  }
  if (phaseMode == 1) {
    for (int i = 0; i < n; ++i) linearTick_(left[i], right[i]);
  } else {
    // Both band sets must filter the same input, so it is copied before the live bands overwrite
    // it. The snapshot's filters keep running on their own state during the fade.
    if (snapshotRemaining >= 1 && static_cast<int>(snapL_.size()) >= n) {
      std::copy(left, left + n, snapL_.begin());
      std::copy(right, right + n, snapR_.begin());
      processBandsMin_(*snapshot, snapL_.data(), snapR_.data(), n);
      processBandsMin_(bands, left, right, n);
      for (int i = 0; i < n; ++i) {
        // Starts at 0, the old routing, and rises by 1 / snapshotLength per sample. If the fade
        // ends inside the block, the remaining samples get weight 1.
        const float w = 1.0f - static_cast<float>(snapshotRemaining) / static_cast<float>(snapshotLength);
        const std::size_t ii = static_cast<std::size_t>(i);
        left[i] = snapL_[ii] + w * (left[i] - snapL_[ii]);
        right[i] = snapR_[ii] + w * (right[i] - snapR_[ii]);
        if (snapshotRemaining > 0) --snapshotRemaining;
      }
    } else {
      processBandsMin_(bands, left, right, n);
    }
    if (primeRemaining > 0) {
      // left and right already hold filtered samples here, so the linear path takes this block's
      // raw input from the ring, where it sits in the last n places.
      int r = historyWrite - n;
      if (r < 0) r += kHistory;
      for (int i = 0; i < n; ++i) {
        float l = historyL_[static_cast<std::size_t>(r)], rr = historyR_[static_cast<std::size_t>(r)];
        if (++r >= kHistory) r = 0;
        linearTick_(l, rr);
        if (primeRemaining > 0) {
          const float w = static_cast<float>(primeRemaining) / static_cast<float>(primeLength);
          left[i] = l + w * (left[i] - l);
          right[i] = rr + w * (right[i] - rr);
          // The mode flips in the middle of the block, and the samples left in it come from the
          // linear path alone. From the next block on, the bands are no longer run.
          if (--primeRemaining == 0) {
            phaseMode = 1;
            phaseTarget = -1;
            primeLength = 0;
          }
        } else {
          left[i] = l;
          right[i] = rr;
        }
      }
    }
  }
  applyPhaseSwitchGain_(left, right, n);
}

void MultibandEq::primeLinearFromRing_(int n) {
  clearLinear_();
  // One and a half frames complete three hops, and the last two frames overlap fully over the next
  // half frame of output. The linear path therefore continues at full level instead of starting
  // with its silent latency.
  const int count = fftSize + fftSize / 2;
  // The current block is already in the ring, so the start goes back by n as well. processBlock
  // then feeds that block itself.
  int r = historyWrite - n - count;
  while (r < 0) r += kHistory;
  for (int i = 0; i < count; ++i) {
    float l = historyL_[static_cast<std::size_t>(r)], rr = historyR_[static_cast<std::size_t>(r)];
    if (++r >= kHistory) r = 0;
    linearTick_(l, rr);
  }
}

// Runs one band set in minimum phase and advances its crossfades. Whole-block filtering is
// possible only while no active band works on mid or side; otherwise the signal is converted
// sample by sample.
void MultibandEq::processBandsMin_(BandSet& set, float* left, float* right, int n) {
  bool blockPath = true;
  for (const Band& b : set)
    if (b.msMode != 0 && (b.enabled || b.xfRemaining > 0)) blockPath = false;
  if (blockPath) {
    // The bands between crossfades run as one cascade of all their sections.
    std::array<Biquad*, kBands * kMaxSlope> cascadeL, cascadeR;
    int cascade = 0;
    auto runCascade = [&] {
      runStereoCascade(cascadeL.data(), cascadeR.data(), cascade, left, right, n);
      cascade = 0;
    };
    for (Band& b : set) {
      if (b.xfRemaining > 0) {
        // The sections gathered so far belong to earlier bands, so they must filter the buffer
        // before this band copies it. Otherwise the band order would change.
        runCascade();
        // Pieces of 128 match the size of the xfL_ and xfR_ scratch.
        for (int off = 0; off < n; off += 128) {
          const int len = std::min(128, n - off);
          float* l = left + off;
          float* r = right + off;
          std::copy(l, l + len, xfL_.begin());
          std::copy(r, r + len, xfR_.begin());
          // Without valid old filters the copy stays dry, so the band fades in from the unfiltered
          // signal. A disabled band likewise leaves l and r dry and fades out to them.
          if (b.oldValid && b.oldStages > 0) runStereoSections(b.oldSections[0], b.oldSections[1], b.oldStages, xfL_.data(), xfR_.data(), len);
          if (b.enabled) runStereoSections(b.sections[0], b.sections[1], b.stages, l, r, len);
          for (int i = 0; i < len; ++i) {
            const float w = b.xfRemaining > 0 ? 1.0f - static_cast<float>(b.xfRemaining) / static_cast<float>(b.xfLength) : 1.0f;
            l[i] = xfL_[static_cast<std::size_t>(i)] + w * (l[i] - xfL_[static_cast<std::size_t>(i)]);
            r[i] = xfR_[static_cast<std::size_t>(i)] + w * (r[i] - xfR_[static_cast<std::size_t>(i)]);
            if (b.xfRemaining > 0) --b.xfRemaining;
          }
        }
      } else if (b.enabled) {
        for (int k = 0; k < b.stages; ++k) {
          cascadeL[static_cast<std::size_t>(cascade)] = &b.sections[0][static_cast<std::size_t>(k)];
          cascadeR[static_cast<std::size_t>(cascade++)] = &b.sections[1][static_cast<std::size_t>(k)];
        }
      }
    }
    runCascade();
    return;
  }
  // Per sample: mid and side bands first, then the stereo bands.
  auto bandTick = [](Band& b, int g, float x, float& outOld, float& outNew) {
    outOld = (b.oldValid && b.oldStages > 0) ? tickSections(b.oldSections[static_cast<std::size_t>(g)], b.oldStages, x) : x;
    outNew = b.enabled ? tickSections(b.sections[static_cast<std::size_t>(g)], b.stages, x) : x;
  };
  for (int i = 0; i < n; ++i) {
    // Scaling by 1 / sqrt(2) in both directions makes the round trip exact: L = R = 1 gives M =
    // 1.414 and S = 0, and then 1 for both again.
    float M = (left[i] + right[i]) * kInvSqrt2;
    float S = (left[i] - right[i]) * kInvSqrt2;
    for (Band& b : set) {
      if (b.msMode == 0 || !(b.enabled || b.xfRemaining > 0)) continue;
      float& x = b.msMode == 1 ? M : S;
      // Mid and side have their own section groups, so their filter memories never mix with those
      // of left and right.
      const int g = b.msMode == 1 ? 2 : 3;
      if (b.xfRemaining > 0) {
        float o, nw;
        bandTick(b, g, x, o, nw);
        x = o + (1.0f - static_cast<float>(b.xfRemaining) / static_cast<float>(b.xfLength)) * (nw - o);
        --b.xfRemaining;
      } else {
        x = tickSections(b.sections[static_cast<std::size_t>(g)], b.stages, x);
      }
    }
    float L = (M + S) * kInvSqrt2, R = (M - S) * kInvSqrt2;
    for (Band& b : set) {
      if (b.msMode != 0 || !(b.enabled || b.xfRemaining > 0)) continue;
      if (b.xfRemaining > 0) {
        float ol, nl, orr, nr;
        bandTick(b, 0, L, ol, nl);
        bandTick(b, 1, R, orr, nr);
        const float w = 1.0f - static_cast<float>(b.xfRemaining) / static_cast<float>(b.xfLength);
        L = ol + w * (nl - ol);
        R = orr + w * (nr - orr);
        --b.xfRemaining;
      } else {
        L = tickSections(b.sections[0], b.stages, L);
        R = tickSections(b.sections[1], b.stages, R);
      }
    }
    left[i] = L;
    right[i] = R;
  }
  for (Band& b : set)
    for (auto& g : b.sections)
      for (Biquad& s : g) s.sanitize();
}

// Swaps one input sample for the output sample due now, which is N samples old. The output slot is
// zeroed after reading because processFrame_ adds into it when the ring comes round again.
void MultibandEq::linearTick_(float& l, float& r) {
  const int N = fftSize;
  frameInL_[static_cast<std::size_t>(inPos_)] = l;
  frameInR_[static_cast<std::size_t>(inPos_)] = r;
  inPos_ = (inPos_ + 1) % N;
  const std::size_t o = static_cast<std::size_t>(outPos_);
  l = accumL_[o];
  r = accumR_[o];
  accumL_[o] = 0.0f;
  accumR_[o] = 0.0f;
  outPos_ = (outPos_ + 1) % (2 * N);
  // A frame is due each half window, after inPos_ and outPos_ have advanced; processFrame_ relies
  // on both pointing past the current sample.
  if (++hopCount_ >= N / 2) {
    hopCount_ = 0;
    processFrame_();
  }
}

void MultibandEq::processFrame_() {
  if (responseDirty) rebuildResponse();
  const int N = fftSize;
  WDL_FFT_COMPLEX* const mid = points(fftMid_);
  WDL_FFT_COMPLEX* const side = points(fftSide_);
  WDL_FFT_COMPLEX* const scratch = points(fftScratch_);
  for (int i = 0; i < N; ++i) {
    // inPos_ is the next slot to be overwritten and therefore holds the oldest sample, so the
    // frame is read in time order.
    const std::size_t j = static_cast<std::size_t>((inPos_ + i) % N);
    const float w = window_[static_cast<std::size_t>(i)];
    const float l = frameInL_[j] * w, r = frameInR_[j] * w;
    mid[i] = {(l + r) * 0.5f, 0.0f};
    side[i] = {(l - r) * 0.5f, 0.0f};
  }
  WDL_fft(mid, N, 0, scratch);
  WDL_fft(side, N, 0, scratch);
  const int* perm = WDL_fft_permute_tab(N);
  // The transform leaves its bins in permuted order and the inverse expects the same order, so the
  // gains are applied through the table and nothing is moved.
  auto bin = [&](WDL_FFT_COMPLEX* buf, int k) -> WDL_FFT_COMPLEX& { return buf[perm ? perm[k] : k]; };
  auto scale = [](WDL_FFT_COMPLEX& c, float g) {
    c.re *= g;
    c.im *= g;
  };
  scale(bin(mid, 0), magMid[0]);
  scale(bin(side, 0), magSide[0]);
  // Bins k and N - k share a magnitude; the Nyquist bin is its own mirror
  // and is scaled once.
  for (int k = 1; k < N / 2; ++k) {
    // Real input has mirrored conjugate bins. Equal real gains on both keep the inverse real,
    // which is why the recombination reads only the real parts, and they add no phase shift.
    const float gm = magMid[static_cast<std::size_t>(k)], gs = magSide[static_cast<std::size_t>(k)];
    scale(bin(mid, k), gm);
    scale(bin(mid, N - k), gm);
    scale(bin(side, k), gs);
    scale(bin(side, N - k), gs);
  }
  scale(bin(mid, N / 2), magMid[static_cast<std::size_t>(N / 2)]);
  scale(bin(side, N / 2), magSide[static_cast<std::size_t>(N / 2)]);
  WDL_fft(mid, N, 1, scratch);
  WDL_fft(side, N, 1, scratch);
  // A forward and inverse pair multiplies by N, so this brings the level back.
  const float inv = 1.0f / static_cast<float>(N);
  for (int i = 0; i < N; ++i) {
    // The frame lands just ahead of the read position and overlaps the second half of the previous
    // one. The ring of 2N leaves room for this without wrapping onto pending output.
    const std::size_t f = static_cast<std::size_t>((outPos_ + i) % (2 * N));
    const std::size_t ii = static_cast<std::size_t>(i);
    const float w = window_[ii] * inv;
    accumL_[f] += (mid[ii].re + side[ii].re) * w;
    accumR_[f] += (mid[ii].re - side[ii].re) * w;
  }
}

void MultibandEq::rebuildResponse() {
  const int half = fftSize / 2;
  for (int k = 0; k <= half; ++k) {
    const std::size_t kk = static_cast<std::size_t>(k);
    const double c1 = binCos_[kk], s1 = binSin_[kk], c2 = binCos2_[kk], s2 = binSin2_[kk];
    double mid = 1.0, side = 1.0;
    for (const Band& b : bands) {
      if (!b.enabled) continue;
      double p = 1.0;
      const int st = std::clamp(b.stages, 1, kMaxSlope);
      for (int s = 0; s < st; ++s) {
        // Squared magnitudes are multiplied and the root is taken once per bin: two sections of
        // 0.25 give 0.0625, and so a gain of 0.25. The 1e-30 floor limits a single section to -300
        // dB.
        const double m2 = sectionMag2(b.sections[0][static_cast<std::size_t>(s)], c1, s1, c2, s2);
        if (m2 >= 0.0) p *= std::max(m2, 1e-30);
      }
      // A mid band leaves the side gain alone and a side band the mid gain; a stereo band
      // multiplies both.
      if (b.msMode != 2) mid *= p;
      if (b.msMode != 1) side *= p;
    }
    if (std::fabs(tiltDb) > 0.01f) {
      double p = 1.0;
      for (const Biquad* t : {&tiltLow, &tiltHigh}) {
        const double m2 = sectionMag2(*t, c1, s1, c2, s2);
        if (m2 >= 0.0) p *= std::max(m2, 1e-30);
      }
      mid *= p;
      side *= p;
    }
    magMid[kk] = static_cast<float>(std::sqrt(mid));
    magSide[kk] = static_cast<float>(std::sqrt(side));
  }
  responseDirty = 0;
  ++responseGeneration;
}

// Steps through fade-out (1), mute (2) and fade-in (3), one sample at a time; state 0 leaves the
// block untouched. It runs after the filtering, so a mode committed here affects the next block.
void MultibandEq::applyPhaseSwitchGain_(float* left, float* right, int n) {
  if (switchState == 0) return;
  for (int i = 0; i < n; ++i) {
    float g = 1.0f;
    switch (switchState) {
    case 1:
      g = static_cast<float>(switchCount) / static_cast<float>(fadeLen);
      if (switchCount <= 1) {
        g = 0.0f;
        clearLinear_();
        commitPhaseTarget();
        // The rest of this block was already filtered by the old path and has to stay muted. The
        // linear path also needs N samples before its cleared buffers deliver: with n = 128, i =
        // 27 and N = 1024 the gap is 100 + 1024 = 1124.
        const int gap = (n - i - 1) + (phaseMode == 1 ? fftSize : 0);
        if (gap > 0) {
          switchState = 2;
          switchCount = gap;
        } else {
          switchState = 3;
          switchCount = fadeLen;
        }
      } else {
        --switchCount;
      }
      break;
    case 2:
      g = 0.0f;
      if (switchCount <= 1) {
        switchState = 3;
        switchCount = fadeLen;
      } else {
        --switchCount;
      }
      break;
    case 3:
      g = 1.0f - static_cast<float>(switchCount) / static_cast<float>(fadeLen);
      if (switchCount <= 1) {
        g = 1.0f;
        switchState = 0;
      } else {
        --switchCount;
      }
      break;
    default:
      break;
    }
    switchGain = g;
    left[i] *= g;
    right[i] *= g;
  }
}

float MultibandEq::bandMagnitudeDb(int bi, float freq) const {
  if (bi < 0 || bi >= kBands) return 0.0f;
  return bandMagnitudeDb(bands[static_cast<std::size_t>(bi)], freq);
}

void MultibandEq::processAnalyzerOnly(const float* left, const float* right, int n) { analyserFeed_(left, right, n); }

namespace {
// The analyser's clock and its reader's mark, shared between the audio thread
// and the editor.
std::atomic_ref<std::uint32_t> shared(const std::uint32_t& v) { return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(v)); }
} // namespace

void MultibandEq::markSpectrumRead() const { shared(lastRead).store(shared(analyserClock).load(std::memory_order_relaxed), std::memory_order_relaxed); }

void MultibandEq::analyserFeed_(const float* left, const float* right, int n) {
  // Before prepare has run there is no ring to write to.
  if (ringLow_.empty()) return;
  // One second of audio in samples. At 48000 Hz the clock gains 2048 per long hop, so long
  // transforms stop at the 24th hop after the last read, when the distance is 49152. The unsigned
  // subtraction stays right when the clock wraps.
  const std::uint32_t horizon = static_cast<std::uint32_t>(std::max(sampleRate, 8000.0));
  // The mid signal into both rings, a run at a time up to the next
  // transform; the transforms see the rings as sample by sample.
  auto feed = [&](vxmem::SilentFloats& ring, int& pos, int size, int from, int run) {
    while (run > 0) {
      const int part = std::min(run, size - pos);
      float* out = ring.data() + pos;
      for (int k = 0; k < part; ++k) out[k] = (left[from + k] + right[from + k]) * 0.5f;
      pos = (pos + part) % size;
      from += part;
      run -= part;
    }
  };
  for (int i = 0; i < n;) {
    // A run ends at the nearest of the block end and the two hop limits, so each transform happens
    // exactly on its hop whatever the block size. The lower bound of 1 guarantees progress.
    const int run = std::min({n - i, std::max(1, kLowHop - countLow_), std::max(1, kHighHop - countHigh_)});
    feed(ringLow_, posLow_, kLongFft, i, run);
    feed(ringHigh_, posHigh_, kShortFft, i, run);
    countLow_ += run;
    countHigh_ += run;
    i += run;
    // Watched as the run's last sample finds it, before a long transform
    // moves the clock.
    const bool watched = analyserOn == 1 && analyserClock - shared(lastRead).load(std::memory_order_relaxed) < horizon;
    if (countLow_ >= kLowHop) {
      countLow_ = 0;
      shared(analyserClock).store(analyserClock + kLowHop, std::memory_order_relaxed);
      if (analyserOn == 1 && analyserClock - shared(lastRead).load(std::memory_order_relaxed) < horizon) computeSpecFftLow();
    }
    if (countHigh_ >= kHighHop) {
      countHigh_ = 0;
      if (watched) computeSpecFftHigh();
    }
  }
}

void MultibandEq::computeSpecFftLow() { computeSpec_(true); }
void MultibandEq::computeSpecFftHigh() { computeSpec_(false); }

void MultibandEq::computeSpec_(bool longTransform) {
  const int M = longTransform ? kLongFft : kShortFft;
  const vxmem::SilentFloats& ring = longTransform ? ringLow_ : ringHigh_;
  const std::vector<float>& win = longTransform ? winLow_ : winHigh_;
  const int start = longTransform ? posLow_ : posHigh_;
  WDL_FFT_COMPLEX* const spec = points(specBuf_);
  for (int i = 0; i < M; ++i)
    spec[i] = {ring[static_cast<std::size_t>((start + i) % M)] * win[static_cast<std::size_t>(i)], 0.0f};
  WDL_fft(spec, M, 0, points(specScratch_));
  const int* perm = WDL_fft_permute_tab(M);
  // A Hann window halves the sum, and a sine splits between two mirrored bins, so a sine of
  // amplitude A peaks near A * M / 4. This factor makes a full-scale sine read about 1.
  const float scale = 4.0f / static_cast<float>(M);
  for (int p = 0; p < kSpecPoints; ++p) {
    const std::size_t pp = static_cast<std::size_t>(p);
    const int lo = longTransform ? binLoLong_[pp] : binLoShort_[pp];
    const int hi = longTransform ? binHiLong_[pp] : binHiShort_[pp];
    float e = 0.0f;
    // The loudest bin stands for the point, so a narrow tone is not averaged away. Points above
    // half the sample rate have no bin to read and stay 0.
    for (int k = lo; k < hi && k <= M / 2; ++k) {
      const WDL_FFT_COMPLEX& c = spec[perm ? perm[k] : k];
      e = std::max(e, std::sqrt(c.re * c.re + c.im * c.im) * scale);
    }
    const float w = blendHigh_[pp];
    // The editor reads the points while this thread writes them.
    if (longTransform) {
      // Each resolution keeps its latest peaks, so a point can be blended with the other
      // transform's last result although the two run at different hops.
      specLong[pp] = e;
      std::atomic_ref<float>(spectrum[pp]).store(std::clamp(e * (1.0f - w) + w * specShort[pp], 0.0f, 1.0f), std::memory_order_relaxed);
    } else {
      specShort[pp] = e;
      std::atomic_ref<float>(spectrum[pp]).store(std::clamp(e * w + (1.0f - w) * specLong[pp], 0.0f, 1.0f), std::memory_order_relaxed);
    }
  }
}

} // namespace vxnode

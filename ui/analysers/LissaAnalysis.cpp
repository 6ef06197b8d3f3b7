/*
 * Turns a block of stereo samples into a steady set of notes and a named frequency ratio. Analyser
 * finds peaks per channel and groups them into notes, interpret reads those as shared notes or a
 * left/right pair, and Stabilizer smooths such frames and locks tone and ratio through
 * classifyRatio. Analyser needs prepare before analyse, and its size sets how many samples are
 * read. A known offset of the right channel is removed for comparisons and put back for display.
 * The ratio table's order is shared with the colours at the end, where a separate table of named
 * tones also stands.
 */
#include "ui/analysers/LissaAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

using iplug::igraphics::IColor;

namespace vxlis {

namespace {
constexpr double kTolerance = 0.005;
// Wider for the class already locked, so a ratio at the edge of its band does not drop in and out.
constexpr double kArmedTolerance = 0.008;
// The runner-up has to be at least this much farther away, as a share of its ratio, or the result
// is ambiguous.
constexpr double kMargin = 0.003;
constexpr double kNoError = 1e9;
// Counts the leading rows of kRatios that lie inside one octave. The rows after them are compared
// only for extended ratios.
constexpr int kBaseSet = 8;
constexpr double kCorrFloor = 1e-20;
constexpr double kMinRate = 1000.0;
// Peak search: 20 Hz to 10 kHz (or 45 % of the rate), loud enough (about
// -74 dB) and tonal (well above the median bin).
constexpr double kMinSearchHz = 20.0;
constexpr double kMaxSearchHz = 10000.0;
constexpr float kQuietFloor = 0.0002f;
constexpr float kMinPeakHz = 15.0f;
constexpr float kLeakBins = 4.0f;
constexpr float kLeakShare = 0.056f;
// Harmonic series.
constexpr int kMaxHarmonic = 48;
constexpr int kMaxDivisor = 8;
constexpr float kMinFundamentalHz = 25.0f;
constexpr float kMaxFundamentalHz = 5000.0f;
// About -35 dB: the least a peak may have, against the strongest, to be tried as its fundamental.
constexpr float kSubharmonicShare = 0.0178f;
// About -10 dB: how strong a further series must be, against the loudest peak, to count as a note
// without a hint.
constexpr float kLevelShare = 0.316f;
constexpr int kMaxSearches = 8;
// Stabiliser.
constexpr float kRelTol = 0.006f;
constexpr float kMinClusterHz = 0.05f;
// Share of the gap closed per frame; once the tone is locked the slower one applies, which calms
// the display.
constexpr float kGlide = 0.065f;
constexpr float kGlideLocked = 0.017f;

// The row number is the class that classifyRatio returns and vxLissaRatioColour looks up. A new
// row needs its colour at the same place, and the octave-bound rows have to stay in front.
const NamedRatio kRatios[kNamedRatios] = {
    {"Fifth 3:2", 1.5, true, true},
    {"Fourth 4:3", 4.0 / 3.0, true, true},
    {"Third 5:4", 1.25, true, true},
    {"Minor 3rd 6:5", 1.2, true, true},
    {"Fib 5:3", 5.0 / 3.0, true, true},
    {"Fib 8:5", 1.6, true, true},
    {"Phi 1.618", 1.6180339887498949, true, true},
    {"Pi/2 1.571", 1.5707963267948966, true, true},
    {"Octave 2:1", 2.0, false, true},
    {"Tesla 3:1", 3.0, false, true},
    {"Tesla 6:1", 6.0, false, true},
    {"Tesla 9:1", 9.0, false, true},
};
} // namespace

namespace {

// At most seven values: an insertion sort keeps it simple and allocation-free.
template <class T>
void sortSmall(T* a, int n) {
  for (int i = 1; i < n; ++i) {
    const T v = a[i];
    int j = i - 1;
    for (; j >= 0 && a[j] > v; --j) a[j + 1] = a[j];
    a[j + 1] = v;
  }
}

} // namespace

// ---- transform --------------------------------------------------------------

void Fft::prepare(int n) {
  // n has to be a power of two: the stages double from 2 up to n, and the bit order is built from
  // its logarithm. Asking again for the same size does nothing.
  if (n == size_) return;
  size_ = n;
  log2Size_ = 0;
  while ((1 << log2Size_) < n) ++log2Size_;
  const int half = n / 2;
  twiddleRe_.assign(static_cast<std::size_t>(std::max(half, 0)), 0.0f);
  twiddleIm_.assign(static_cast<std::size_t>(std::max(half, 0)), 0.0f);
  // Half a turn of factors at the full resolution of n; the shorter stages reuse them by stepping
  // through in strides.
  for (int k = 0; k < half; ++k) {
    const double a = -2.0 * std::numbers::pi * k / n;
    twiddleRe_[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(a));
    twiddleIm_[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(a));
  }
  bitReverse_.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < log2Size_; ++b)
      if (i & (1 << b)) r |= 1 << (log2Size_ - 1 - b);
    // The index with its bits mirrored: for n = 8, entry 1 (001) is 4 (100) and entry 4 is 1.
    bitReverse_[static_cast<std::size_t>(i)] = r;
  }
}

// Works in place and does not scale the result, so a magnitude grows with n; extractPeaks_ divides
// that out again.
void Fft::forward(float* re, float* im) const {
  const int n = size_;
  if (n <= 1) return;
  for (int i = 0; i < n; ++i) {
    const int j = bitReverse_[static_cast<std::size_t>(i)];
    // Swaps a pair at its lower index only. Without the test the second visit would undo the swap.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int s = 2; s <= n; s *= 2) {
    const int half = s / 2;
    // For n = 8 and stage size 4 the stride is 2, so k = 1 takes factor 2, a turn of -90 degrees.
    const int stride = n / s;
    for (int b = 0; b < n; b += s)
      for (int k = 0; k < half; ++k) {
        const float wr = twiddleRe_[static_cast<std::size_t>(k * stride)];
        const float wi = twiddleIm_[static_cast<std::size_t>(k * stride)];
        const int p = b + k, q = b + k + half;
        const float tr = wr * re[q] - wi * im[q];
        const float ti = wi * re[q] + wr * im[q];
        // The upper element is written first, since it needs the old value of the lower one.
        re[q] = re[p] - tr;
        im[q] = im[p] - ti;
        re[p] += tr;
        im[p] += ti;
      }
  }
}

// ---- spectrum and peaks -------------------------------------------------------

void Analyser::prepare(int n) {
  if (n == size_) return;
  size_ = n;
  fft_.prepare(n);
  // A Hann window over n, not n - 1, points. The offset and height formulas in extractPeaks_ rest
  // on its shape, so another window needs other formulas there.
  window_.assign(static_cast<std::size_t>(n), 0.0f);
  for (int i = 0; i < n; ++i)
    window_[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n));
  workRe_.assign(static_cast<std::size_t>(n), 0.0f);
  workIm_.assign(static_cast<std::size_t>(n), 0.0f);
  magL_.assign(static_cast<std::size_t>(n / 2 + 1), 0.0f);
  magR_.assign(static_cast<std::size_t>(n / 2 + 1), 0.0f);
}

// left and right must hold as many samples as prepare was given. out is cleared first, so a
// refused rate or a missing prepare gives an empty reading rather than an old one.
void Analyser::analyse(const float* left, const float* right, double sampleRate, float offsetHz, Reading& out,
                       const float* hints, int hintCount) {
  out = Reading{};
  hintCount_ = 0;
  // Up to four positive hints are kept; notes_ uses them to hold on to notes that have become
  // soft.
  for (int i = 0; i < std::min(hintCount, 4); ++i)
    if (hints[i] > 0.0f) hints_[hintCount_++] = hints[i];
  // Written as a negation so that a NaN sample rate is refused too.
  if (!(sampleRate > kMinRate) || size_ <= 0) return;
  const int n = size_;
  double lr = 0.0, ll = 0.0, rr = 0.0;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    workRe_[k] = left[i] * window_[k];
    workIm_[k] = right[i] * window_[k];
    // The correlation uses the samples before the window, so it covers the whole block evenly.
    lr += static_cast<double>(left[i]) * right[i];
    ll += static_cast<double>(left[i]) * left[i];
    rr += static_cast<double>(right[i]) * right[i];
  }
  const double d = std::sqrt(ll * rr);
  // Equal channels give 1, inverted ones -1. The floor makes silence on either side read as 0
  // instead of dividing by zero.
  out.correlation = d > kCorrFloor ? static_cast<float>(std::clamp(lr / d, -1.0, 1.0)) : 0.0f;
  fft_.forward(workRe_.data(), workIm_.data());
  // One complex transform of left + i right holds both real spectra.
  for (int k = 1; k < n / 2; ++k) {
    const auto a = static_cast<std::size_t>(k), b = static_cast<std::size_t>(n - k);
    // A real signal has mirrored bins, so the parts of bins k and n - k that mirror belong to the
    // left channel and the remainder to the right.
    const float lre = (workRe_[a] + workRe_[b]) * 0.5f, lim = (workIm_[a] - workIm_[b]) * 0.5f;
    // Real and imaginary part are exchanged here and one sign is dropped, which is harmless
    // because only the magnitude is taken.
    const float rre = (workRe_[a] - workRe_[b]) * 0.5f, rim = (workIm_[a] + workIm_[b]) * 0.5f;
    magL_[a] = std::sqrt(lre * lre + lim * lim);
    magR_[a] = std::sqrt(rre * rre + rim * rim);
  }
  magL_[0] = magR_[0] = 0.0f;
  magL_[static_cast<std::size_t>(n / 2)] = magR_[static_cast<std::size_t>(n / 2)] = 0.0f;
  const float binHz = static_cast<float>(sampleRate / n);
  extractPeaks_(magL_.data(), sampleRate, 0.0f, peaksL_);
  extractPeaks_(magR_.data(), sampleRate, offsetHz, peaksR_);
  out.hasLeft = peaksL_.empty() ? 0 : 1;
  out.hasRight = peaksR_.empty() ? 0 : 1;
  out.noteCountL = notes_(peaksL_, binHz, out.noteHzL, out.noteAmpL);
  out.noteCountR = notes_(peaksR_, binHz, out.noteHzRRaw, out.noteAmpR);
  // Adds the offset back for display. With an offset of 10 Hz, a right tone of 210 Hz is 200 in
  // noteHzRRaw, where it matches a left 200, and 210 in noteHzR.
  for (int i = 0; i < out.noteCountR; ++i) out.noteHzR[i] = offsetHz + out.noteHzRRaw[i];
  // The right peaks carry their offset-removed frequencies, so a binaural
  // pair merges into one peak.
  merged_ = peaksL_;
  for (const Peak& p : peaksR_) {
    // Peaks within half a bin count as one, and the louder of the two stays.
    auto q = std::find_if(merged_.begin(), merged_.end(),
                          [&](const Peak& m) { return std::fabs(m.freq - p.freq) <= 0.5f * binHz; });
    if (q == merged_.end())
      merged_.push_back(p);
    else if (p.amp > q->amp)
      *q = p;
  }
  // Loudest first, so cutting the list at kMaxPeaks drops the weakest.
  std::sort(merged_.begin(), merged_.end(), [](const Peak& a, const Peak& b) { return a.amp > b.amp; });
  out.peakCount = std::min(static_cast<int>(merged_.size()), kMaxPeaks);
  std::copy_n(merged_.begin(), out.peakCount, out.peaks);
}

// Finds local maxima that stand out from the noise and refines their frequency and amplitude
// between bins. Silence and noise-like spectra leave out empty, which the callers take as no tone.
void Analyser::extractPeaks_(const float* mag, double sampleRate, float offsetHz, std::vector<Peak>& out) {
  out.clear();
  cand_.clear();
  candPos_.clear();
  const int n = size_;
  const double binHz = sampleRate / n;
  // The bounds keep i - 1 and i + 1 inside the array. With 4,096 points at 48 kHz a bin is 11.72
  // Hz, and the search runs from bin 2 to 853.
  const int lo = std::max(2, static_cast<int>(std::ceil(kMinSearchHz / binHz)));
  const int hi = std::min(n / 2 - 2, static_cast<int>(std::floor(std::min(0.45 * sampleRate, kMaxSearchHz) / binHz)));
  if (hi <= lo + 4) return;
  float max = 0.0f;
  for (int i = lo; i <= hi; ++i) max = std::max(max, mag[i]);
  // Hann's coherent gain: a sine of amplitude a peaks at a n / 4.
  const float gain = 4.0f / static_cast<float>(n);
  if (gain * max < kQuietFloor) return;
  // nth_element reorders its data, so it works on a copy of the searched range.
  medianScratch_.assign(mag + lo, mag + hi + 1);
  const auto mid = medianScratch_.begin() + static_cast<std::ptrdiff_t>(medianScratch_.size() / 2);
  std::nth_element(medianScratch_.begin(), mid, medianScratch_.end());
  const float median = *mid;
  // A maximum under ten times the median bin means a spectrum too flat to hold a clear tone.
  if (10.0f * median > max) return;
  const float threshold = std::max(4.0f * median, 0.01f * max);
  for (int i = lo; i <= hi; ++i) {
    const float m = mag[i];
    // Strict on the left, loose on the right: two equal neighbouring bins give one peak, not two
    // or none.
    if (!(m > threshold && m > mag[i - 1] && m >= mag[i + 1])) continue;
    float delta;
    // The larger neighbour shows to which side the true peak lies, and its ratio r how far. r =
    // 0.5 means dead on the bin, r = 1 halfway to the next; r = 0.8 gives 0.6 / 1.8 = 0.33 of a
    // bin.
    if (mag[i + 1] >= mag[i - 1]) {
      const float r = mag[i + 1] / m;
      delta = (2.0f * r - 1.0f) / (r + 1.0f);
    } else {
      const float r = mag[i - 1] / m;
      delta = -(2.0f * r - 1.0f) / (r + 1.0f);
    }
    delta = std::clamp(delta, -0.5f, 0.5f);
    double e = 1.0;
    if (std::fabs(delta) >= 1e-6f) e = std::sin(std::numbers::pi * delta) / (std::numbers::pi * delta);
    // e is the height left in the bin when the tone lies delta beside it: 1 at the centre, about
    // 0.85 at half a bin. Dividing by it restores the amplitude; a delta near zero skips the sine
    // quotient, which would be 0 / 0.
    e /= 1.0 - static_cast<double>(delta) * delta;
    // The offset comes off here, so a low right tone may drop under the limit below and be left
    // out.
    const float freq = static_cast<float>(binHz * (i + delta)) - offsetHz;
    if (freq < kMinPeakHz) continue;
    cand_.push_back({freq, static_cast<float>(m * gain / std::max(e, 1e-6))});
    // The position stays in bins without the offset, because leakage depends on distance in the
    // spectrum. The two lists must grow together.
    candPos_.push_back(static_cast<float>(i) + delta);
  }
  // A side lobe more than about 25 dB under a neighbour within four bins is leakage.
  for (std::size_t a = 0; a < cand_.size(); ++a) {
    bool leak = false;
    for (std::size_t b = 0; b < cand_.size() && !leak; ++b)
      leak = b != a && std::fabs(candPos_[b] - candPos_[a]) <= kLeakBins && cand_[a].amp < kLeakShare * cand_[b].amp;
    if (!leak) out.push_back(cand_[a]);
  }
  if (static_cast<int>(out.size()) > kMaxPeaks) {
    // Leaves the loudest peaks in no particular order. That suffices, as notes_ searches for its
    // maximum and the merged list is sorted later.
    std::nth_element(out.begin(), out.begin() + kMaxPeaks, out.end(), [](const Peak& a, const Peak& b) { return a.amp > b.amp; });
    out.resize(kMaxPeaks);
  }
}

// ---- notes -----------------------------------------------------------------------

namespace {

int nearest(double x) { return static_cast<int>(std::lround(x)); }

// Whether peak p belongs to the harmonic series of a fundamental at fF, aF.
bool isHarmonic(const Peak& p, float fF, float aF, float tolA, float tolB) {
  // Two grades of fit. The tight one serves each harmonic number up to the limit; the loose one
  // serves the first three, or peaks of at most 0.3 of the fundamental. With 11.7 Hz bins and a
  // 200 Hz fundamental, a peak at 606 Hz (6 off, k = 3) passes loosely, while one at 1,006 Hz (k =
  // 5) misses the tight limit of 4.3 Hz and passes only if it is soft.
  const int k = nearest(p.freq / fF);
  if (k < 1 || k > kMaxHarmonic) return false;
  const float dev = std::fabs(p.freq - static_cast<float>(k) * fF);
  return dev <= 0.0025f * p.freq + tolB || (dev <= 0.015f * p.freq + tolA && (k <= 3 || p.amp <= 0.3f * aF));
}

} // namespace

// Takes the loudest unused peak, tries it as harmonic 1 to 8 of a lower peak and keeps the
// fundamental that explains the most amplitude. Its harmonics are marked in used, which must be as
// long as peaks, so repeated calls peel off one series after another. A result with hz 0 means
// none was found.
Analyser::Series Analyser::findSeries_(const std::vector<Peak>& peaks, std::vector<std::uint8_t>& used, float tolHz,
                                       float minAmp) {
  const float tolA = 0.35f * tolHz, tolB = 0.15f * tolHz;
  if (peaks.empty()) return {};
  int e = -1;
  for (std::size_t i = 0; i < peaks.size(); ++i)
    if (!used[i] && peaks[i].amp > 0.0f && (e < 0 || peaks[i].amp > peaks[static_cast<std::size_t>(e)].amp)) e = static_cast<int>(i);
  if (e < 0 || peaks[static_cast<std::size_t>(e)].amp < minAmp) return {};
  const Peak& strongest = peaks[static_cast<std::size_t>(e)];
  const float h = strongest.freq;
  int best = -1;
  float bestScore = 0.0f;
  for (int j = 1; j <= kMaxDivisor; ++j) {
    const float w = h / static_cast<float>(j);
    // The candidate falls as j grows, so the first one that is too low ends the search.
    if (w < kMinFundamentalHz) break;
    // Too high to be a fundamental itself, but it may still be a harmonic: 6,000 Hz is skipped for
    // j = 1 and tried as twice 3,000 Hz.
    if (j == 1 && w > kMaxFundamentalHz) continue;
    int dIdx = -1;
    if (j == 1) {
      dIdx = e;
    } else {
      // A lower fundamental needs a peak of its own near h / j; a missing one is not made up.
      const float tol = j <= 3 ? 0.015f * w + tolA : 0.0025f * w + tolB;
      for (std::size_t i = 0; i < peaks.size(); ++i)
        if (!used[i] && std::fabs(peaks[i].freq - w) <= tol && peaks[i].amp >= kSubharmonicShare * strongest.amp &&
            (dIdx < 0 || peaks[i].amp > peaks[static_cast<std::size_t>(dIdx)].amp))
          dIdx = static_cast<int>(i);
      if (dIdx < 0) continue;
      const float back = j <= 3 ? tolA + 0.015f * h : tolB + 0.0025f * h;
      // Checks the way back, where an error grows j times. With 11.7 Hz bins, a 1,000 Hz peak and
      // j = 5, a peak at 202 Hz passes the first test (2 of 2.26 Hz), but 5 x 202 misses by 10 Hz
      // with 4.26 allowed.
      if (std::fabs(h - static_cast<float>(j) * peaks[static_cast<std::size_t>(dIdx)].freq) > back) continue;
    }
    const Peak& d = peaks[static_cast<std::size_t>(dIdx)];
    float score = 0.0f;
    for (std::size_t i = 0; i < peaks.size(); ++i)
      if (!used[i] && isHarmonic(peaks[i], d.freq, d.amp, tolA, tolB)) score += peaks[i].amp;
    // A lower fundamental must explain 10 % more to displace a higher one.
    if (best < 0 || score > 1.1f * bestScore) {
      best = dIdx;
      bestScore = score;
    }
  }
  if (best < 0) {
    // Without a usable fundamental the peak is spent all the same, so the next search moves on to
    // another one.
    used[static_cast<std::size_t>(e)] = 1;
    return {};
  }
  const Peak b = peaks[static_cast<std::size_t>(best)];
  for (std::size_t i = 0; i < peaks.size(); ++i)
    if (!used[i] && isHarmonic(peaks[i], b.freq, b.amp, tolA, tolB)) used[i] = 1;
  // The strongest peak may lie outside the final tolerance. Left unmarked, it would start the same
  // search again.
  used[static_cast<std::size_t>(e)] = 1;
  return {b.freq, b.amp, strongest.amp};
}

// Collects up to kMaxNotes series, folds related ones together and returns them from low to high.
// The count of attempts is limited too, as searches may end without a note.
int Analyser::notes_(const std::vector<Peak>& peaks, float binHz, float* outHz, float* outAmp) {
  if (peaks.empty()) return 0;
  used_.assign(peaks.size(), 0);
  float maxAmp = 0.0f;
  for (const Peak& p : peaks) maxAmp = std::max(maxAmp, p.amp);
  const float tolA = 0.35f * binHz;
  Series series[kMaxNotes];
  int count = 0;
  for (int attempts = 0; attempts < kMaxSearches && count < kMaxNotes; ++attempts) {
    // The first search accepts whatever level there is; later ones need a tenth of the loudest
    // peak.
    const Series r = findSeries_(peaks, used_, binHz, count == 0 ? 0.0f : 0.1f * maxAmp);
    if (r.hz <= 0.0f) {
      // An empty result has two causes: the peak tried was no fundamental, and others are still
      // worth a search, or nothing loud is left and the loop ends.
      bool loudFree = false;
      for (std::size_t i = 0; i < peaks.size(); ++i) loudFree = loudFree || (!used_[i] && peaks[i].amp >= 0.1f * maxAmp);
      if (!loudFree) break;
      continue;
    }
    bool accepted = count == 0 || r.strongestAmp >= kLevelShare * maxAmp;
    // A softer series is still accepted close to a hinted frequency, so a note the caller knows
    // does not vanish as it fades.
    for (int i = 0; i < hintCount_ && !accepted; ++i)
      accepted = std::fabs(r.hz - hints_[i]) <= 0.015f * hints_[i] + 0.5f * binHz;
    if (!accepted) continue;
    int related = -1;
    for (int s = 0; s < count && related < 0; ++s) {
      const bool rHigher = r.hz >= series[s].hz;
      const float hiHz = rHigher ? r.hz : series[s].hz, loHz = rHigher ? series[s].hz : r.hz;
      const float ampHi = rHigher ? r.amp : series[s].amp, ampLo = rHigher ? series[s].amp : r.amp;
      const int k = nearest(hiHz / loHz);
      if (k < 1) continue;
      // Unison, octave and twelfth are judged by frequency alone: 200 and 405 Hz count as one
      // note, as 5 Hz is within 3 % of 405.
      if (k <= 3) {
        if (std::fabs(hiHz - static_cast<float>(k) * loHz) <= 0.03f * hiHz + 0.5f * binHz) related = s;
        continue;
      }
      // The higher series is no louder than the lower one's neighbouring harmonics.
      float v[4];
      // k is at least 4 here, so the lowest neighbour is harmonic 2 and the division below is
      // sound.
      const int ms[4] = {k - 2, k - 1, k + 1, k + 2};
      for (int q = 0; q < 4; ++q) {
        const float at = static_cast<float>(ms[q]) * loHz;
        // Where no peak is found, the harmonic is assumed to fall off as 1 / m.
        float loudest = ampLo / static_cast<float>(ms[q]);
        for (const Peak& p : peaks)
          if (std::fabs(p.freq - at) <= 0.03f * at + tolA) loudest = std::max(loudest, p.amp);
        v[q] = loudest;
      }
      std::sort(v, v + 4);
      // The sum of the middle two is twice the median of the four. With k = 4, a lower note of 1.0
      // and no neighbours found, the estimates are 0.5, 0.33, 0.2 and 0.17, so an upper series up
      // to 0.53 is taken as a harmonic and a louder one as its own note.
      if (2.0f * 0.5f * (v[1] + v[2]) >= ampHi) related = s;
    }
    // A related pair stays one note with the lower fundamental, in whichever order the two were
    // found.
    if (related < 0)
      series[count++] = r;
    else if (series[related].hz > r.hz)
      series[related] = r;
  }
  std::sort(series, series + count, [](const Series& a, const Series& b) { return a.hz < b.hz; });
  for (int i = 0; i < count; ++i) {
    outHz[i] = series[i].hz;
    outAmp[i] = series[i].amp;
  }
  return count;
}

// ---- interpretation ----------------------------------------------------------------

namespace {

// Half a bin plus 0.3 %: with 11.7 Hz bins, 200 and 206 Hz match, since 6.5 Hz are allowed.
bool matches(double a, double b, double binHz) { return std::fabs(a - b) <= 0.003 * std::max(a, b) + 0.5 * binHz; }

double octaveReduce(double x) {
  // Brings a finite ratio into 1 up to but not including 2, so 3.0 becomes 1.5. Zero, negative and
  // NaN input gives 0, which later steps read as no ratio.
  if (!(x > 0.0)) return 0.0;
  while (x >= 2.0) x *= 0.5;
  while (x < 1.0) x *= 2.0;
  return x;
}

// The note of a channel that matches the lock, else its loudest.
int chooseNote(const float* hz, const float* amp, int count, double lock, double binHz) {
  // A lock of 0 means none is set. An empty channel gives -1, which callers have to check.
  if (lock > 0.0)
    for (int i = 0; i < count; ++i)
      if (matches(hz[i], lock, binHz)) return i;
  int best = -1;
  for (int i = 0; i < count; ++i)
    if (best < 0 || amp[i] > amp[best]) best = i;
  return best;
}

} // namespace

double chordPairRatio(const float* hz, int n) {
  static const double kTargets[] = {1.5, 4.0 / 3.0, 1.25, 1.2, 5.0 / 3.0, 1.6, std::numbers::phi, std::numbers::pi / 2.0};
  if (n < 2) return 0.0;
  double bestDist = kNoError, best = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double lo = std::min(hz[i], hz[j]), hi = std::max(hz[i], hz[j]);
      const double x = lo > 0.0 ? octaveReduce(hi / lo) : 0.0;
      double dist = kNoError;
      for (double t : kTargets) dist = std::min(dist, std::fabs(x - t) / t);
      if (dist < bestDist) {
        bestDist = dist;
        best = x;
      }
    }
  return best;
}

// Decides what one reading shows. Kinds below 4 count the pooled notes of both channels; kind 4
// keeps left in hz[0] and right in hz[1], with 0 for a silent side. Comparisons use the right
// notes without their offset, and kind 4 stores the sounding ones.
FrameView interpret(const Reading& r, double binHz, bool binauralOn, double lockA, double lockB) {
  FrameView v;
  if (r.noteCountL == 0 && r.noteCountR == 0) return v;
  const bool oneSideEmpty = r.noteCountL == 0 || r.noteCountR == 0;
  bool shared = false;
  for (int i = 0; i < r.noteCountL; ++i)
    for (int j = 0; j < r.noteCountR; ++j) shared = shared || matches(r.noteHzL[i], r.noteHzRRaw[j], binHz);
  // Both channels have notes but share none. They are then shown as a pair even when binaural mode
  // is off.
  const bool disjoint = !oneSideEmpty && !shared;
  // Both channels' notes, octaves and twelfths folded to the lower note.
  float pool[2 * kMaxNotes];
  int size = 0;
  auto add = [&](float f) {
    for (int p = 0; p < size; ++p) {
      if (matches(pool[p], f, binHz)) return;
      const double lo = std::min(pool[p], f), hi = std::max(pool[p], f);
      const int k = nearest(hi / lo);
      // 400 Hz folds into 200. 300 Hz does not: 1.5 rounds to 2, but 300 is 100 Hz away from 400,
      // so the fifth keeps both notes.
      if (k >= 2 && k <= 3 && std::fabs(hi - k * lo) <= 0.03 * hi + 0.5 * binHz) {
        pool[p] = static_cast<float>(lo);
        return;
      }
    }
    pool[size++] = f;
  };
  for (int i = 0; i < r.noteCountL; ++i) add(r.noteHzL[i]);
  for (int i = 0; i < r.noteCountR; ++i) add(r.noteHzRRaw[i]);
  sortSmall(pool, size);
  // The pool is sorted, so the cut keeps the lowest notes.
  const int n = std::min(size, kMaxNotes);
  auto poolRatio = [&]() {
    if (n == 2) return octaveReduce(static_cast<double>(pool[1]) / pool[0]);
    if (n == 3) return chordPairRatio(pool, 3);
    return 0.0;
  };
  auto independent = [&]() {
    const int li = chooseNote(r.noteHzL, r.noteAmpL, r.noteCountL, lockA, binHz);
    const int ri = chooseNote(r.noteHzRRaw, r.noteAmpR, r.noteCountR, lockB, binHz);
    v.hz[0] = li >= 0 ? r.noteHzL[li] : 0.0f;
    v.hz[1] = ri >= 0 ? r.noteHzR[ri] : 0.0f;
    return std::pair{li, ri};
  };
  if (!binauralOn && !disjoint) {
    if (!oneSideEmpty) {
      v.kind = n;
      std::copy_n(pool, n, v.hz);
      v.ratio = poolRatio();
    } else {
      v.kind = 4;
      independent();
    }
    return v;
  }
  v.kind = 4;
  if (oneSideEmpty || disjoint) {
    const auto [li, ri] = independent();
    if (li >= 0 && ri >= 0) {
      const double a = r.noteHzL[li], b = r.noteHzRRaw[ri];
      if (std::min(a, b) > 0.0) {
        // Left unreduced and flagged by pairRatio, so 100 Hz left against 300 Hz right stays 3.0
        // and can meet the rows above the octave.
        v.ratio = std::max(a, b) / std::min(a, b);
        v.pairRatio = 1;
      }
    }
    return v;
  }
  // A binaural pair: the best matching left/right notes, the lock first.
  int bi = -1, bj = -1;
  float bestScore = -1.0f;
  bool bestLocked = false;
  for (int i = 0; i < r.noteCountL; ++i)
    for (int j = 0; j < r.noteCountR; ++j) {
      if (!matches(r.noteHzL[i], r.noteHzRRaw[j], binHz)) continue;
      const float score = r.noteAmpL[i] + r.noteAmpR[j];
      const bool locked = lockA > 0.0 && matches(r.noteHzL[i], lockA, binHz);
      // A pair at the lock beats a louder one elsewhere; between two of the same standing the
      // louder sum wins.
      if ((locked && !bestLocked) || (locked == bestLocked && score > bestScore)) {
        bi = i;
        bj = j;
        bestScore = score;
        bestLocked = locked;
      }
    }
  if (bi >= 0) {
    v.hz[0] = r.noteHzL[bi];
    v.hz[1] = r.noteHzR[bj];
  }
  // The ratio comes from the pooled notes, so a binaural pair that merges into a single note has
  // none.
  v.ratio = poolRatio();
  return v;
}

// ---- stabiliser --------------------------------------------------------------------


float Stabilizer::clusterMean_(const float* values, int n, float relTol, int& clusterSize, float& spread, float previous) {
  // Averages the values that lie close to a centre and reports how many there were and how far
  // they spread, so single outliers neither shift the mean nor widen the spread.
  float sorted[kHistory];
  const int count = std::clamp(n, 0, kHistory);
  std::copy_n(values, count, sorted);
  sortSmall(sorted, count);
  float centre = 0.0f;
  if (count > 0) centre = count % 2 ? sorted[count / 2] : 0.5f * (sorted[count / 2 - 1] + sorted[count / 2]);
  if (previous > 0.0f) {
    const float tol = std::max(previous * relTol, kMinClusterHz);
    float sum = 0.0f;
    int near = 0;
    for (int i = 0; i < count; ++i)
      if (std::fabs(sorted[i] - previous) <= tol) {
        sum += sorted[i];
        ++near;
      }
    // With three values still near the previous result, that group stays the centre. Out of three
    // at 200 and four at 203 Hz the median would jump to 203; a previous 200 holds.
    if (near >= 3) centre = sum / static_cast<float>(near);
  }
  clusterSize = 0;
  spread = 0.0f;
  if (count <= 0) return centre;
  const float tol = std::max(std::fabs(centre) * relTol, kMinClusterHz);
  float sum = 0.0f, lo = 0.0f, hi = 0.0f;
  for (int i = 0; i < count; ++i) {
    if (std::fabs(sorted[i] - centre) > tol) continue;
    if (clusterSize == 0) lo = hi = sorted[i];
    lo = std::min(lo, sorted[i]);
    hi = std::max(hi, sorted[i]);
    sum += sorted[i];
    ++clusterSize;
  }
  spread = hi - lo;
  return clusterSize > 0 ? sum / static_cast<float>(clusterSize) : centre;
}

// Adds a frame to the ring and updates the shown view from those frames in it that have the shown
// kind. Kind, tone and ratio each change only after a run of agreeing frames, and leaving a lock
// takes longer than gaining it. The returned view is the object's own and changes with the next
// push.
const StableView& Stabilizer::push(const FrameView& v) {
  history_[historyHead_] = v;
  historyHead_ = (historyHead_ + 1) % kHistory;
  historyCount_ = std::min(historyCount_ + 1, kHistory);

  bool kindChanged = false;
  if (v.kind == out_.kind) {
    // One frame of the shown kind breaks the run, so a rival kind has to start over.
    candKindRun_ = 0;
  } else if (v.kind == candKind_) {
    // The fourth sighting in a row switches the kind.
    if (candKindRun_++ >= 3) {
      out_.kind = v.kind;
      candKindRun_ = 0;
      // Locks and counters belong to the old kind's notes and would otherwise carry over to the
      // new ones.
      out_.toneLocked = false;
      out_.ratioClass = -1;
      out_.ratioLocked = false;
      okFrames_ = badFrames_ = 0;
      candClass_ = -1;
      candClassRun_ = 0;
      lostFrames_ = 0;
      kindChanged = true;
    }
  } else {
    candKind_ = v.kind;
    candKindRun_ = 1;
  }

  const int kind = out_.kind;
  // Kind 4 has two voices, left and right; an unknown kind has none and clears the locks below.
  const int voices = kind == 4 ? 2 : (kind >= 1 && kind <= 3 ? kind : 0);
  if (voices == 0) {
    out_.toneLocked = false;
    out_.ratioLocked = false;
    out_.ratioClass = -1;
    smoothValid_ = false;
    lostFrames_ = 0;
    okFrames_ = badFrames_ = 0;
    candClass_ = -1;
    candClassRun_ = 0;
    return out_;
  }

  float lists[kMaxNotes][kHistory];
  double ratios[kHistory];
  int m = 0, k = 0;
  bool extended = false;
  for (int h = 0; h < historyCount_; ++h) {
    const FrameView& e = history_[h];
    // After a switch the ring still holds frames of the old kind, whose hz entries mean other
    // voices.
    if (e.kind != kind) continue;
    for (int j = 0; j < voices; ++j) lists[j][m] = e.hz[j];
    ++m;
    if (e.ratio > 1.0) {
      ratios[k++] = e.ratio;
      extended = e.pairRatio != 0;
    }
  }
  if (m == 0) {
    out_.toneLocked = false;
    return out_;
  }

  const bool locked = out_.toneLocked;
  // A lock needs the whole history in the shown kind; keeping it allows one odd frame.
  bool pass = m >= kHistory - (locked ? 1 : 0);
  for (int j = 0; j < voices; ++j) {
    int size = 0;
    float spread = 0.0f;
    const float previous = smoothValid_ && !kindChanged ? smoothHz_[j] : 0.0f;
    const float mean = clusterMean_(lists[j], m, kRelTol, size, spread, previous);
    float& s = smoothHz_[j];
    // A gap above 1 % (at least 1 Hz) is a new note and is taken at once; a smaller one is glided
    // over. From 200 to 201 Hz the first unlocked step gives 200.065.
    if (!smoothValid_ || kindChanged || mean <= 0.0f || s <= 0.0f || std::fabs(mean - s) > std::max(0.01f * mean, 1.0f))
      s = mean;
    else
      s += (mean - s) * (locked ? kGlideLocked : kGlide);
    out_.hz[j] = s;
    // A silent side has no mean and does not count against the lock.
    if (mean <= 0.0f) continue;
    // Near 200 Hz the values may spread by 2 Hz to gain the lock and by 3 Hz to keep it.
    const float spreadLimit = std::max(0.01f * mean, 0.3f) * (locked ? 1.5f : 1.0f);
    const float drift = locked ? std::max(0.0015f * mean, 0.15f) : std::max({0.0005f * mean, 0.05f, 0.5f * spread});
    pass = pass && size >= 6 - (locked ? 1 : 0) && spread <= spreadLimit && std::fabs(mean - s) <= drift;
  }
  for (int j = voices; j < kMaxNotes; ++j) out_.hz[j] = 0.0f;
  smoothValid_ = true;
  if (pass) {
    badFrames_ = 0;
    // The sixth passing frame in a row locks the tone, and the fifteenth failing one releases it.
    if (okFrames_++ >= 5) out_.toneLocked = true;
  } else {
    okFrames_ = 0;
    if (badFrames_++ >= 14 && locked) out_.toneLocked = false;
  }

  int cls = -1;
  // Fewer than five ratios are too few for a judgement; the shown ratio goes, while a lock runs
  // down through the count at the end.
  if (k < 5) {
    out_.ratio = 0.0;
    smoothRatio_ = 0.0;
    candClass_ = -1;
    candClassRun_ = 1;
  } else {
    sortSmall(ratios, k);
    const double median = k % 2 ? ratios[k / 2] : 0.5 * (ratios[k / 2 - 1] + ratios[k / 2]);
    int c = 0;
    double sum = 0.0, lo = 0.0, hi = 0.0;
    for (int i = 0; i < k; ++i) {
      // Drops ratios more than 0.6 % off the median, so one wrong reading cannot bend the mean.
      if (std::fabs(ratios[i] - median) > kRelTol * median) continue;
      if (c == 0) lo = hi = ratios[i];
      lo = std::min(lo, ratios[i]);
      hi = std::max(hi, ratios[i]);
      sum += ratios[i];
      ++c;
    }
    const double mean = c > 0 ? sum / c : median;
    if (smoothRatio_ <= 0.0 || kindChanged || std::fabs(mean - smoothRatio_) > 0.015 * mean)
      smoothRatio_ = mean;
    else
      smoothRatio_ += (mean - smoothRatio_) * kGlide;
    out_.ratio = smoothRatio_;
    out_.extended = extended;
    if (c >= 5 && hi - lo <= mean * (out_.ratioLocked ? 0.015 : 0.01)) {
      // The locked class is passed along to get its wider tolerance.
      cls = classifyRatio(smoothRatio_, extended, out_.ratioLocked ? out_.ratioClass : -1, nullptr);
      if (cls >= 0 && cls == candClass_) {
        // Six equal classifications in a row lock the ratio.
        if (candClassRun_++ >= 5) {
          out_.ratioClass = cls;
          out_.ratioLocked = true;
          lostFrames_ = 0;
          return out_;
        }
      } else {
        candClass_ = cls;
        candClassRun_ = 1;
      }
    } else {
      candClass_ = -1;
      candClassRun_ = 1;
    }
  }
  // A locked ratio outlasts fourteen frames in a row with another class or none; the fifteenth
  // clears it. One matching frame resets the count.
  if (out_.ratioLocked && cls != out_.ratioClass) {
    if (lostFrames_++ >= 14) {
      out_.ratioLocked = false;
      out_.ratioClass = -1;
      lostFrames_ = 0;
    }
  } else {
    lostFrames_ = 0;
  }
  return out_;
}

const NamedRatio* namedRatios(int& count) {
  count = kNamedRatios;
  return kRatios;
}

// Finds the nearest named ratio within tolerance, or -1 if there is none or two are too close to
// call. 1.504 is 0.27 % from 3:2 and gives class 0. error is left untouched for x up to 1.
int classifyRatio(double x, bool extended, int armedClass, double* error) {
  if (!(x > 1.0)) return -1;
  const int n = extended ? kNamedRatios : kBaseSet;
  int best = -1;
  double bestErr = kNoError;
  for (int k = 0; k < n; ++k) {
    const double e = std::fabs(x - kRatios[k].ratio) / kRatios[k].ratio;
    const double tol = k == armedClass ? kArmedTolerance : kTolerance;
    if (e <= tol && e < bestErr) {
      best = k;
      bestErr = e;
    }
  }
  if (best < 0) {
    if (error) *error = kNoError;
    return -1;
  }
  double second = kNoError;
  // The runner-up is sought among all rows compared, also those out of tolerance.
  for (int k = 0; k < n; ++k)
    if (k != best) second = std::min(second, std::fabs(x - kRatios[k].ratio) / kRatios[k].ratio);
  if (error) *error = bestErr;
  // 1.61 lies 0.50 % from 1.618 and 0.63 % from 1.6. The gap of 0.13 % is under the margin, so
  // neither is named, though error still holds the best distance.
  return second - bestErr < kMargin ? -1 : best;
}

} // namespace vxlis

// The colours stand in the order of kRatios. Class -1, which means no ratio, gets the neutral
// grey.
IColor vxLissaRatioColour(int cls) {
  static const IColor kColours[vxlis::kNamedRatios] = {
      {255, 180, 240, 120}, {255, 120, 230, 200}, {255, 240, 220, 120}, {255, 150, 200, 255},
      {255, 100, 230, 180}, {255, 110, 220, 170}, {255, 220, 170, 255}, {255, 100, 180, 255},
      {255, 240, 200, 60},  {255, 200, 120, 255}, {255, 200, 80, 240},  {255, 220, 60, 220},
  };
  return cls >= 0 && cls < vxlis::kNamedRatios ? kColours[cls] : IColor(255, 220, 220, 220);
}

namespace vxchakra {

namespace {
// A row's place in the table is the index that name, freq and color share, so the three describe
// the same tone.
struct Tone {
  const char* name;
  int hz;
  IColor color;
};
const Tone kTonesTable[kTones] = {
    {"Earth", 147, {255, 120, 70, 40}},     {"Root", 174, {255, 230, 60, 60}},
    {"Sacral", 258, {255, 255, 140, 40}},   {"Solar", 285, {255, 255, 220, 60}},
    {"Heart", 369, {255, 80, 220, 120}},    {"H.Heart", 396, {255, 255, 150, 200}},
    {"Throat", 417, {255, 70, 180, 240}},   {"3rdEye", 528, {255, 80, 110, 240}},
    {"Crown", 639, {255, 200, 120, 255}},   {"Causal", 741, {255, 240, 240, 255}},
    {"Soul*", 852, {255, 255, 215, 100}},   {"StarGate", 963, {255, 220, 230, 255}},
};
bool InRange(int i) { return i >= 0 && i < kTones; }
} // namespace

const char* name(int i) { return InRange(i) ? kTonesTable[i].name : ""; }
// An index outside the table is answered with 0, which no row holds; name and color likewise
// return an empty text and a grey.
int freq(int i) { return InRange(i) ? kTonesTable[i].hz : 0; }
IColor color(int i) { return InRange(i) ? kTonesTable[i].color : IColor(255, 200, 200, 200); }

} // namespace vxchakra

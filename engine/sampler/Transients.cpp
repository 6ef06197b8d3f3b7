// Onsets by a percussive novelty curve: a Hann-windowed spectrogram, the
// percussive part kept by a soft mask of time and frequency medians, log
// compression, positive spectral flux, then peak picking against a local
// mean and an absolute floor. Tempo by the autocorrelation of a 10 ms energy
// onset curve, scanned over 70..180 BPM and snapped to whole bars.
#include "engine/sampler/Transients.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <system_error>
#include <thread>

#include "framework/dsp/Fft.h"

namespace vxnode {

namespace {

constexpr int kWin = 1024;
constexpr int kBins = 512;           // bins 1..511 are used
constexpr int kMinFrames = 2304;     // one window plus 1,280 frames
constexpr int kHopUnit = 256;
constexpr int kMaxAnalysisFrames = 20000;
constexpr int kMinSpectra = 5;
constexpr int kMedianHalf = 15;      // both medians span 31 values
constexpr int kMaxWindow = 2 * kMedianHalf + 1;

// The symmetric Hann window, one per thread.
const float* analysisWindow() {
  thread_local std::vector<float> w;
  if (w.empty()) {
    w.resize(kWin);
    for (int i = 0; i < kWin; ++i)
      w[static_cast<std::size_t>(i)] =
          static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / (kWin - 1))));
  }
  return w.data();
}

// A small window of at most 31 values kept sorted, for running medians:
// every step replaces, adds or drops one value. Slots past the count hold
// +inf, so a value's rank is one vector count over the 32 slots.
struct SortedWindow {
  alignas(32) float v[kMaxWindow + 1];
  int n = 0;
  SortedWindow() {
    for (float& x : v) x = std::numeric_limits<float>::infinity();
  }
  // Values below x.
  int rank(float x) const {
    const __m256 b = _mm256_set1_ps(x);
    int c = 0;
    for (int k = 0; k < kMaxWindow + 1; k += 8)
      c += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(v + k), b, _CMP_LT_OQ))));
    return c;
  }
  // The slot of a value present in the window.
  int find(float x) const {
    const __m256 b = _mm256_set1_ps(x);
    for (int k = 0; k < kMaxWindow + 1; k += 8) {
      const unsigned m = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(v + k), b, _CMP_EQ_OQ)));
      if (m) return std::min(k + __builtin_ctz(m), n - 1);
    }
    return n - 1;
  }
  // Short shifts by plain loops: a library call costs more than the move.
  void shiftDown(int from, int to) { // v[from+1..to] to v[from..to-1]
    for (int k = from; k < to; ++k) v[k] = v[k + 1];
  }
  void shiftUp(int from, int to) { // v[from..to-1] to v[from+1..to]
    for (int k = to; k > from; --k) v[k] = v[k - 1];
  }
  void insert(float x) {
    const int p = rank(x);
    shiftUp(p, n);
    v[p] = x;
    ++n;
  }
  void erase(float x) {
    const int i = find(x);
    shiftDown(i, n - 1);
    v[--n] = std::numeric_limits<float>::infinity();
  }
  void replace(float out, float in) {
    const int i = find(out);
    int p = rank(in);
    if (out < in) --p; // the outgoing value was counted
    if (p >= i)
      shiftDown(i, p);
    else
      shiftUp(p, i);
    v[p] = in;
  }
  // The upper median for an even count.
  float median() const { return v[n / 2]; }
};

constexpr int kFramesPerPart = 2000;
constexpr int kMaxParts = 4;

// Magnitudes of frames t0..t1-1: row t holds bins 0..511 of frame t (bin 0 zero).
void spectra(const float* x, int H, float* X, int t0, int t1) {
  const float* w = analysisWindow();
  alignas(32) float buf[kWin];
  for (int t = t0; t < t1; ++t) {
    const float* src = x + static_cast<std::size_t>(t) * static_cast<std::size_t>(H);
    for (int i = 0; i < kWin; ++i) buf[i] = src[i] * w[i];
    WDL_real_fft(buf, kWin, 0);
    float* row = X + static_cast<std::size_t>(t) * kBins;
    row[0] = 0.0f;
    for (int k = 1; k < kBins; ++k) {
      const int p = WDL_fft_permute(kBins, k);
      const float re = buf[2 * p], im = buf[2 * p + 1];
      const float m = std::sqrt(re * re + im * im);
      row[k] = m <= std::numeric_limits<float>::max() ? m : 0.0f; // no NaN or inf in the medians
    }
  }
}

// The compressed percussive part of frame t into L (bins 1..511), given the
// time medians of its bins.
void percussive(const float* row, const std::vector<SortedWindow>& timeWin, float beta, float* L) {
  // Frequency medians across bins max(1, k-15) .. min(511, k+15).
  SortedWindow fw;
  for (int k = 1; k <= 1 + kMedianHalf; ++k) fw.insert(row[k]);
  for (int k = 1; k < kBins; ++k) {
    if (k > 1) {
      const int add = k + kMedianHalf, drop = k - kMedianHalf - 1;
      if (add < kBins && drop >= 1)
        fw.replace(row[drop], row[add]);
      else if (add < kBins)
        fw.insert(row[add]);
      else if (drop >= 1)
        fw.erase(row[drop]);
    }
    const float pf = fw.median();
    const float ht = timeWin[static_cast<std::size_t>(k)].median();
    const float D = pf * pf + beta * ht * ht;
    const float M = D > 1e-20f ? row[k] * pf * pf / D : 0.0f;
    L[k] = std::log1p(M);
  }
}

// Novelty N[t] for t0..t1-1 (N[0] = 0): the positive rise of the compressed
// percussive spectrum from the frame before. Starts from frame t0-1.
void novelty(const float* X, int F, float beta, int t0, int t1, double* N) {
  if (t0 >= t1) return;
  const int first = std::max(0, t0 - 1);
  std::vector<SortedWindow> timeWin(kBins);
  for (int t = std::max(0, first - kMedianHalf); t <= std::min(F, first + kMedianHalf); ++t)
    for (int k = 1; k < kBins; ++k) timeWin[static_cast<std::size_t>(k)].insert(X[static_cast<std::size_t>(t) * kBins + k]);
  std::vector<float> prevL(kBins, 0.0f), curL(kBins, 0.0f);
  for (int t = first; t < t1; ++t) {
    if (t > first) {
      const int add = t + kMedianHalf, drop = t - kMedianHalf - 1;
      const float* in = add <= F ? X + static_cast<std::size_t>(add) * kBins : nullptr;
      const float* out = drop >= 0 ? X + static_cast<std::size_t>(drop) * kBins : nullptr;
      for (int k = 1; k < kBins; ++k) {
        SortedWindow& win = timeWin[static_cast<std::size_t>(k)];
        if (in && out)
          win.replace(out[k], in[k]);
        else if (in)
          win.insert(in[k]);
        else if (out)
          win.erase(out[k]);
      }
    }
    percussive(X + static_cast<std::size_t>(t) * kBins, timeWin, beta, curL.data());
    if (t >= t0) {
      double flux = 0.0;
      if (t > 0)
        for (int k = 1; k < kBins; ++k) flux += std::max(0.0f, curL[static_cast<std::size_t>(k)] - prevL[static_cast<std::size_t>(k)]);
      N[t] = flux;
    }
    prevL.swap(curL);
  }
}

} // namespace

void detectTransients(const float* x, int n, double R, float s, std::vector<std::int32_t>& cuts, float gapMs) {
  cuts.clear();
  cuts.push_back(0);
  if (!x || !(R > 0.0) || n < kMinFrames) return;
  s = std::clamp(std::isfinite(s) ? s : 0.0f, 0.0f, 1.0f);

  const int J = n - kWin;
  const int K = (J / kHopUnit) / kMaxAnalysisFrames + 1;
  const int H = kHopUnit * K;
  const int F = J / H;
  if (F < kMinSpectra) return;
  const int T = F + 1;

  // Every cell but bin 0 is written below: no zero fill of the whole array.
  const std::unique_ptr<float[]> Xmem(new float[static_cast<std::size_t>(T) * kBins]);
  float* const X = Xmem.get();
  const float beta = (1.6f + 2.4f * (1.0f - s)) * (1.6f + 2.4f * (1.0f - s));
  std::vector<double> N(static_cast<std::size_t>(T), 0.0);
  // Frames are independent given the spectrogram, so long samples are cut
  // into a few ranges analysed side by side; the result is the same.
  const int parts = std::clamp(T / kFramesPerPart, 1, kMaxParts);
  auto inParts = [&](auto&& body) {
    auto range = [&](int i) {
      body(static_cast<int>(static_cast<std::int64_t>(T) * i / parts),
           static_cast<int>(static_cast<std::int64_t>(T) * (i + 1) / parts));
    };
    std::vector<std::thread> extra;
    std::vector<int> here{0};
    for (int i = 1; i < parts; ++i) {
      try {
        extra.emplace_back(range, i);
      } catch (const std::system_error&) {
        here.push_back(i); // no thread to spare: this one does it
      }
    }
    for (int i : here) range(i);
    for (auto& th : extra) th.join();
  };
  inParts([&](int t0, int t1) { spectra(x, H, X, t0, t1); });
  inParts([&](int t0, int t1) { novelty(X, F, beta, t0, t1, N.data()); });

  double peakN = 1e-9;
  for (double v : N) peakN = std::max(peakN, v);
  for (double& v : N) v /= peakN;

  const double delta = std::clamp(0.13 - 0.12 * s, 0.008, 0.3);
  const double theta = std::clamp(0.12 + 0.23 * (1.0 - s), 0.05, 0.45);
  const double frameRate = R / H;
  const int wMax = std::max(1, static_cast<int>(std::round(frameRate * 0.10666667)));
  const int wMean = std::max(1, static_cast<int>(std::round(frameRate * 0.26666667)));
  const double gapFrames = static_cast<double>(gapMs) * 0.001 * R;
  const std::int64_t G = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(gapFrames)));
  const int Gf = std::max(12, static_cast<int>(std::floor(gapFrames / H)));
  const std::int64_t o = std::max(0, kWin - H);

  int lastPeak = -(Gf + 1);
  for (int t = 0; t <= F; ++t) {
    const double v = N[static_cast<std::size_t>(t)];
    if (v < theta) continue;
    bool beaten = false;
    for (int j = std::max(0, t - wMax); j <= std::min(F, t + wMax) && !beaten; ++j) beaten = N[static_cast<std::size_t>(j)] > v;
    if (beaten) continue;
    double sum = 0.0;
    int count = 0;
    for (int j = std::max(0, t - wMean); j <= std::min(F, t + wMean); ++j) {
      sum += N[static_cast<std::size_t>(j)];
      ++count;
    }
    if (delta + sum / std::max(1, count) > v) continue;
    if (t < lastPeak + Gf) continue;
    int g = t;
    while (g > 0 && N[static_cast<std::size_t>(g - 1)] < N[static_cast<std::size_t>(g)]) --g;
    const std::int64_t p = std::min<std::int64_t>(o + static_cast<std::int64_t>(g) * H, n - 1);
    if (p > cuts.back() + G) cuts.push_back(static_cast<std::int32_t>(p));
    lastPeak = t;
  }
}

namespace {

// Autocorrelation of the onset curve at a fractional lag, per overlap.
double autoCorr(const std::vector<double>& O, double lag) {
  const int F = static_cast<int>(O.size());
  const int i = static_cast<int>(std::floor(lag));
  const double f = lag - i;
  if (!(i > 0 && i + 1 < F)) return 0.0;
  double a = 0.0, b = 0.0;
  for (int k = 0; k <= F - i - 2; ++k) {
    a += O[static_cast<std::size_t>(k)] * O[static_cast<std::size_t>(k + i)];
    b += O[static_cast<std::size_t>(k)] * O[static_cast<std::size_t>(k + i + 1)];
  }
  return ((1.0 - f) * a + f * b) / (F - i);
}

constexpr double kSlowestBpm = 70.0, kFastestBpm = 180.0;
constexpr int kBarBeats[] = {4, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};

} // namespace

double estimateTempo(const float* x, int n, double R, double* confidence) {
  if (confidence) *confidence = 0.0;
  if (!x || !(R > 0.0) || n < static_cast<int>(std::floor(1.5 * R))) return 0.0;
  const int h = std::max(1, static_cast<int>(std::round(0.01 * R)));
  const int w = 2 * h;
  const int F = (n - w) / h;
  if (F < 100) return 0.0;

  std::vector<double> O(static_cast<std::size_t>(F), 0.0);
  double prevE = 0.0;
  for (int i = 0; i < F; ++i) {
    const float* p = x + static_cast<std::size_t>(i) * static_cast<std::size_t>(h);
    double e = 0.0;
    for (int j = 0; j < w; ++j) e += static_cast<double>(p[j]) * p[j];
    const double E = std::log(e / w + 1e-10);
    if (i > 0) O[static_cast<std::size_t>(i)] = std::max(0.0, E - prevE);
    prevE = E;
  }
  double mean = 0.0;
  for (double v : O) mean += v;
  mean /= F;
  for (double& v : O) v -= mean;

  const double framesPerMin = R / h * 60.0;
  auto score = [&](double bpm) {
    const double lag = framesPerMin / bpm;
    return autoCorr(O, lag) + 0.5 * autoCorr(O, 2.0 * lag);
  };

  double best = -1e300, bestBpm = 0.0, positiveSum = 0.0;
  int positiveCount = 0;
  for (int step = 0;; ++step) {
    const double b = kSlowestBpm + 0.5 * step;
    if (b > kFastestBpm + 1e-9) break;
    const double sc = score(b);
    if (sc > best) {
      best = sc;
      bestBpm = b;
    }
    if (sc > 0.0) {
      positiveSum += sc;
      ++positiveCount;
    }
  }
  if (best <= 0.0 || positiveCount == 0) return 0.0;
  const double from = bestBpm - 0.5;
  for (int step = 0;; ++step) {
    const double b = from + 0.05 * step;
    if (b > bestBpm + 0.5 + 1e-9) break;
    const double sc = score(b);
    if (sc > best) {
      best = sc;
      bestBpm = b;
    }
  }
  const double conf = best / (positiveSum / positiveCount);
  if (confidence) *confidence = conf;

  const double seconds = n / R;
  const double beats = seconds * bestBpm / 60.0;
  double limit = 0.02, result = bestBpm;
  for (int c : kBarBeats) {
    const double tempo = 60.0 * c / seconds;
    const double err = std::fabs(beats - c) / c;
    if (tempo >= kSlowestBpm && tempo <= kFastestBpm && err < limit) {
      limit = err;
      result = tempo;
    }
  }
  return result;
}

} // namespace vxnode

/*
 * Works on single-cycle frames by moving them into the packed spectrum of a real FFT, changing or
 * reading the harmonics there and, where samples are wanted, transforming back. Because the FFT's
 * scale, phase reference and lag order are its own, probe signals are run through it first, and
 * the resulting records convert raw bins to levels and undo the round-trip gain. Public functions
 * test the frame length before calibrating, since the probes need a size the FFT accepts. The
 * state that outlives a call is the calibration for 2048 samples and the cache of standard waves.
 */
#include "wavetable/editor/Spectral.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "framework/dsp/Fft.h"
#include "framework/dsp/MathConstants.h"

namespace vxwted {

namespace {

using vxmath::kPi;
constexpr int kCandidates = 64;
// Fraction of sqrt(ea * eb), the largest value a circular correlation of the two frames can reach,
// so the tolerance scales with their loudness.
constexpr double kTieFraction = 0.0001;
constexpr int kCacheCycles = 6;
constexpr int kCacheLen = 2048;

// The lower limit is tested first, so zero and negative sizes fail before the bit test. Clearing
// the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
bool pow2(int n) { return n >= 4 && (n & (n - 1)) == 0; }

// Position of harmonic k's (re, im) pair in a packed real spectrum of n floats.
int binAt(int n, int k) { return 2 * WDL_fft_permute(n / 2, k); }

// Works in place, so callers that still need the samples transform a copy.
void forward(float* buf, int n) {
  WDL_real_fft(buf, n, 0);
}
// The result is not scaled back to the input's level; callers divide by the measured ifftGain or
// corrGain.
void inverse(float* buf, int n) {
  WDL_real_fft(buf, n, 1);
}

// Correlates an impulse at 0 with one at 1, whose true peak is at lag 1. A peak anywhere else
// means the FFT lists lags backwards, and the peak's height is the gain. It calls fftCorr rather
// than bestCircShift, which itself depends on this record.
CorrCal measureCorr(int n) {
  CorrCal c;
  c.n = n;
  std::vector<float> a(static_cast<std::size_t>(n), 0.0f), b(a), r;
  a[0] = 1.0f;
  b[1] = 1.0f;
  fftCorr(a.data(), b.data(), n, r);
  int d = 0;
  for (int i = 1; i < n; ++i)
    if (r[static_cast<std::size_t>(i)] > r[static_cast<std::size_t>(d)]) d = i;
  c.reversed = d != 1;
  c.corrGain = r[static_cast<std::size_t>(d)] > 0.0f ? r[static_cast<std::size_t>(d)] : 1.0;
  return c;
}

SpecCal measureSpec(int n) {
  SpecCal c;
  c.n = n;
  std::vector<float> s(static_cast<std::size_t>(n));
  // One full-scale sine cycle puts its energy in harmonic 1, so that bin's magnitude stands for
  // level 1 and its direction for the phase of a sine.
  for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * kPi * i / n));
  forward(s.data(), n);
  const int p = binAt(n, 1);
  const double re = s[static_cast<std::size_t>(p)], im = s[static_cast<std::size_t>(p) + 1];
  const double m = std::hypot(re, im);
  if (m > 0.0) {
    c.ampScale = 1.0 / m;
    c.refRe = re / m;
    c.refIm = im / m;
  }
  // A unit impulse sent forward and back returns as the round-trip gain.
  std::vector<float> u(static_cast<std::size_t>(n), 0.0f);
  u[1] = 1.0f;
  forward(u.data(), n);
  inverse(u.data(), n);
  c.ifftGain = u[1] != 0.0f ? u[1] : 1.0;
  return c;
}

// Exact circular correlation sum a[j] b[(j+k) mod n], in eight running partial sums.
float exactCorr(const float* a, const float* b, int n, int k) {
  // Requires 0 <= k < n. The sum is split where j + k reaches n, so no index needs a modulo. With
  // n = 2048 and k = 3, head is 2045: blocks of eight cover j = 0..2039, single steps 2040..2044,
  // and the last three read b[0..2].
  std::array<float, 8> acc{};
  const int head = n - k;
  int j = 0;
  for (; j + 8 <= head; j += 8)
    for (int q = 0; q < 8; ++q) acc[static_cast<std::size_t>(q)] += a[j + q] * b[j + k + q];
  for (; j < head; ++j) acc[0] += a[j] * b[j + k];
  for (; j + 8 <= n; j += 8)
    for (int q = 0; q < 8; ++q) acc[static_cast<std::size_t>(q)] += a[j + q] * b[j + k - n + q];
  for (; j < n; ++j) acc[0] += a[j] * b[j + k - n];
  float s = 0.0f;
  for (float v : acc) s += v;
  return s;
}

} // namespace

CorrCal corrCal(int n) {
  // The static is initialised once, even with several threads calling. Any other size is measured
  // again on each call, so callers fetch the record once, outside their loops.
  static const CorrCal k2048 = measureCorr(2048);
  return n == 2048 ? k2048 : measureCorr(n);
}

SpecCal specCal(int n) {
  static const SpecCal k2048 = measureSpec(2048);
  return n == 2048 ? k2048 : measureSpec(n);
}

void buildBlStdWave(int wave, int c, int n, std::vector<float>& out) {
  out.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
  if (n <= 0) return;
  c = std::max(1, c);
  std::vector<double> S(static_cast<std::size_t>(n)), C(static_cast<std::size_t>(n)), A(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < n; ++k) {
    S[static_cast<std::size_t>(k)] = std::sin(2.0 * kPi * k / n);
    C[static_cast<std::size_t>(k)] = std::cos(2.0 * kPi * k / n);
  }
  // The product cycles * harmonic * sample is formed in 64 bits and wrapped into the one-cycle
  // tables, which replaces a sine call per sample.
  const auto idx = [n](long long v) { return static_cast<std::size_t>(v % n); };
  if (wave <= 0 || wave > 3) {
    for (int j = 0; j < n; ++j) A[static_cast<std::size_t>(j)] += S[idx(static_cast<long long>(c) * j)];
  } else {
    // H is the first harmonic left out, so c * i stays below n / 2. With n = 2048 and c = 5, H is
    // 205 and the last harmonic, 204, lands on bin 1020.
    const int H = (n / 2 - 1) / c + 1;
    for (int i = 1; i < H; ++i) {
      double coef = 0.0;
      bool cosine = false;
      // Fourier series of a rising saw, a triangle that starts at its minimum, and a square that
      // starts high. Even harmonics of the last two keep coef 0 and are skipped.
      if (wave == 1) coef = -2.0 / (i * kPi);
      else if (wave == 2 && (i & 1)) {
        coef = -8.0 / (static_cast<double>(i) * i * kPi * kPi);
        cosine = true;
      } else if (wave == 3 && (i & 1)) coef = 4.0 / (i * kPi);
      if (coef == 0.0) continue;
      const double x = i * kPi / H;
      // Tapers the harmonics toward zero at i = H, which reduces the ripple a sharp cut-off would
      // leave beside the jumps.
      const double sigma = std::sin(x) / x;
      const std::vector<double>& T = cosine ? C : S;
      for (int j = 0; j < n; ++j)
        A[static_cast<std::size_t>(j)] += sigma * coef * T[idx(static_cast<long long>(c) * i * j)];
    }
  }
  for (int j = 0; j < n; ++j) out[static_cast<std::size_t>(j)] = static_cast<float>(A[static_cast<std::size_t>(j)]);
}

const std::vector<float>& blStdWave(int wave, int cycles) {
  static std::mutex m;
  static std::array<std::array<std::vector<float>, kCacheCycles>, 4> cache;
  wave = std::clamp(wave, 0, 3);
  cycles = std::clamp(cycles, 0, kCacheCycles - 1);
  // Held while the wave is built, so two threads cannot fill the same entry. The returned
  // reference stays valid after unlocking because a filled entry is not touched again.
  std::lock_guard<std::mutex> lock(m);
  std::vector<float>& v = cache[static_cast<std::size_t>(wave)][static_cast<std::size_t>(cycles)];
  if (v.empty()) buildBlStdWave(wave, cycles, kCacheLen, v);
  return v;
}

void fftCorr(const float* a, const float* b, int n, std::vector<float>& out) {
  out.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
  if (!pow2(n)) return;
  std::vector<float> A(a, a + n), B(b, b + n);
  forward(A.data(), n);
  forward(B.data(), n);
  // Slots 0 and 1 hold DC and Nyquist, which are both real, so they are multiplied as plain
  // numbers and not as one complex pair.
  out[0] = A[0] * B[0];
  out[1] = A[1] * B[1];
  for (int k = 1; k < n / 2; ++k) {
    const int p = binAt(n, k);
    const double ar = A[static_cast<std::size_t>(p)], ai = A[static_cast<std::size_t>(p) + 1];
    const double br = B[static_cast<std::size_t>(p)], bi = B[static_cast<std::size_t>(p) + 1];
    // Conjugate of A times B; the conjugate is what makes this a correlation and not a
    // convolution.
    out[static_cast<std::size_t>(p)] = static_cast<float>(ar * br + ai * bi);
    out[static_cast<std::size_t>(p) + 1] = static_cast<float>(ar * bi - ai * br);
  }
  inverse(out.data(), n);
}

int bestCircShift(const float* a, const float* b, int n, int* countOut) {
  double ea = 0.0, eb = 0.0;
  for (int j = 0; j < n; ++j) {
    ea += static_cast<double>(a[j]) * a[j];
    eb += static_cast<double>(b[j]) * b[j];
  }
  // Written as !(x > 0) so that a NaN energy is turned away together with a silent frame.
  if (!pow2(n) || !(ea > 0.0) || !(eb > 0.0)) {
    if (countOut) *countOut = 0;
    return 0;
  }
  const CorrCal cal = corrCal(n);
  std::vector<float> r;
  fftCorr(a, b, n, r);
  const auto at = [&](int k) {
    // In reversed order lag k sits at n - k; the modulo keeps lag 0 at index 0.
    return r[static_cast<std::size_t>(cal.reversed ? (n - k) % n : k)] / cal.corrGain;
  };
  double best = -1e300;
  for (int k = 0; k < n; ++k) best = std::max(best, at(k));
  // For two equal one-cycle sines of 2048 samples, lag k loses 1 - cos(2 pi k / 2048) of the
  // maximum: 0.000075 at k = 4, 0.000118 at k = 5. Lags 0..4 and 2044..2047 therefore qualify.
  const double threshold = best - kTieFraction * std::sqrt(ea * eb);
  // Many lags tie only for frames that are nearly periodic within the frame;
  // the first candidates then align as well as any, so no lag search of all n.
  std::array<int, kCandidates> cand{};
  int count = 0;
  for (int k = 0; k < n && count < kCandidates; ++k)
    if (at(k) >= threshold) cand[static_cast<std::size_t>(count++)] = k;
  if (countOut) *countOut = count;
  int bestK = 0;
  float bestV = -1e30f;
  for (int i = 0; i < count; ++i) {
    const int k = cand[static_cast<std::size_t>(i)];
    const float v = exactCorr(a, b, n, k);
    // Strictly greater, so among equal sums the smallest shift wins.
    if (v > bestV) {
      bestV = v;
      bestK = k;
    }
  }
  return bestK;
}

void harmonicAmps(const float* frame, int n, std::vector<float>& out) {
  out.assign(static_cast<std::size_t>(std::max(n / 2, 0)), 0.0f);
  if (!pow2(n)) return;
  const SpecCal cal = specCal(n);
  std::vector<float> X(frame, frame + n);
  forward(X.data(), n);
  for (int k = 1; k < n / 2; ++k) {
    const int p = binAt(n, k);
    out[static_cast<std::size_t>(k)] =
        static_cast<float>(std::hypot(X[static_cast<std::size_t>(p)], X[static_cast<std::size_t>(p) + 1]) * cal.ampScale);
  }
}

void setHarmonicAmps(float* frame, int n, int first, int last, const float* targets, float amount) {
  if (!pow2(n) || !targets) return;
  // Harmonic 0 and Nyquist are kept out of reach. Targets are still indexed from the caller's
  // first, so with first = 0 harmonic 1 reads targets[1].
  const int hi = std::min(n / 2 - 1, last), lo = std::max(1, first);
  if (hi < lo || !(amount > 0.0f)) return;
  const SpecCal cal = specCal(n);
  std::vector<float> X(frame, frame + n), D(static_cast<std::size_t>(n), 0.0f);
  forward(X.data(), n);
  bool changed = false;
  for (int k = lo; k <= hi; ++k) {
    const int p = binAt(n, k);
    const double xr = X[static_cast<std::size_t>(p)], xi = X[static_cast<std::size_t>(p) + 1];
    const double mag = std::hypot(xr, xi);
    const double cur = mag * cal.ampScale;
    const double tgt = std::max(static_cast<double>(targets[k - first]), 0.0);
    // A level of 0.2 with target 0.6 and amount 0.5 becomes 0.4. An amount above 1 can overshoot
    // below zero, which the later max stops at silence.
    const double nw = cur + (tgt - cur) * amount;
    if (nw == cur) continue;
    // A nearly silent harmonic has no usable phase, so it is raised with the phase of a sine.
    double ur = cal.refRe, ui = cal.refIm;
    if (cur > 0.000001) {
      ur = xr / mag;
      ui = xi / mag;
    }
    const double m = std::max(nw, 0.0) / cal.ampScale;
    // Only the change is stored. Harmonics outside the range stay 0 in D, so the round trip adds
    // no rounding error of their own to the frame.
    D[static_cast<std::size_t>(p)] = static_cast<float>(m * ur - xr);
    D[static_cast<std::size_t>(p) + 1] = static_cast<float>(m * ui - xi);
    changed = true;
  }
  if (!changed) return;
  inverse(D.data(), n);
  for (int i = 0; i < n; ++i) frame[i] += static_cast<float>(D[static_cast<std::size_t>(i)] / cal.ifftGain);
}

// The sums are added to what the caller passes in, so they must be initialised before the first
// call and can gather several frames. Powers are in the FFT's raw scale, which makes ratios
// between them meaningful but not single values.
void harmonicEnergy(const float* frame, int n, int k, int m, double& total, double& above, double& offMultiple) {
  if (!pow2(n)) return;
  std::vector<float> X(frame, frame + n);
  forward(X.data(), n);
  for (int i = 1; i < n / 2; ++i) {
    const int p = binAt(n, i);
    const double re = X[static_cast<std::size_t>(p)], im = X[static_cast<std::size_t>(p) + 1];
    const double P = re * re + im * im;
    total += P;
    if (i > k) above += P;
    if (m >= 2 && i % m != 0) offMultiple += P;
  }
}

void spectralMorphFill(float* table, int frames, int n, int a, int b, const std::function<bool(int)>& editable) {
  if (!table || !pow2(n) || a < 0 || b < 0 || a >= frames || b >= frames || b - a <= 1) return;
  const SpecCal cal = specCal(n);
  // Both end frames are copied, as the transform overwrites its buffer and the table must keep
  // them unchanged.
  std::vector<float> A(table + static_cast<std::size_t>(a) * n, table + static_cast<std::size_t>(a + 1) * n);
  std::vector<float> B(table + static_cast<std::size_t>(b) * n, table + static_cast<std::size_t>(b + 1) * n);
  forward(A.data(), n);
  forward(B.data(), n);
  const int half = n / 2;
  std::vector<double> ma(static_cast<std::size_t>(half)), mb(ma), base(ma), delta(ma);
  // Level 0.000001 expressed as a raw bin magnitude.
  const double eps = 0.000001 / cal.ampScale;
  for (int k = 1; k < half; ++k) {
    const int p = binAt(n, k);
    const auto q = static_cast<std::size_t>(p);
    const auto kk = static_cast<std::size_t>(k);
    ma[kk] = std::hypot(A[q], A[q + 1]);
    mb[kk] = std::hypot(B[q], B[q + 1]);
    const double pa = std::atan2(A[q + 1], A[q]), pb = std::atan2(B[q + 1], B[q]);
    // A harmonic silent in one end frame takes the other's phase throughout, so it fades without
    // turning.
    base[kk] = ma[kk] < eps ? pb : pa;
    // Wrapped into -pi..pi for the shorter turn: from 3.0 to -3.0 the difference is -6.0, which
    // becomes about 0.28.
    double d = mb[kk] < eps ? 0.0 : pb - base[kk];
    while (d > kPi) d -= 2.0 * kPi;
    while (d < -kPi) d += 2.0 * kPi;
    delta[kk] = d;
  }
  std::vector<float> F(static_cast<std::size_t>(n));
  for (int f = a + 1; f < b; ++f) {
    if (editable && !editable(f)) continue;
    const double t = static_cast<double>(f - a) / (b - a);
    // The inverse overwrites F, so all n slots are set again for each frame: these two here, the
    // pairs below.
    F[0] = static_cast<float>((1.0 - t) * A[0] + t * B[0]);
    F[1] = static_cast<float>((1.0 - t) * A[1] + t * B[1]);
    for (int k = 1; k < half; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const auto q = static_cast<std::size_t>(binAt(n, k));
      const double mag = (1.0 - t) * ma[kk] + t * mb[kk];
      const double ph = base[kk] + t * delta[kk];
      F[q] = static_cast<float>(mag * std::cos(ph));
      F[q + 1] = static_cast<float>(mag * std::sin(ph));
    }
    inverse(F.data(), n);
    float* out = table + static_cast<std::size_t>(f) * n;
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(F[static_cast<std::size_t>(i)] / cal.ifftGain);
  }
}

void imageToSpectralTable(const std::vector<float>& grid, int frames, int n, int phaseMode, std::vector<float>& out) {
  out.assign(static_cast<std::size_t>(std::max(frames, 0)) * static_cast<std::size_t>(std::max(n, 0)), 0.0f);
  if (n <= 7 || frames <= 1 || grid.size() != out.size() || !pow2(n)) return;
  // At most 512 harmonics, and never Nyquist: n = 1024 gives 511, n = 2048 gives 512.
  const int K = n - 2 < 1024 ? n / 2 - 1 : 512;
  const SpecCal cal = specCal(n);
  std::vector<double> yk(static_cast<std::size_t>(K) + 1), phr(yk), phi(yk);
  const double lnK = std::log(static_cast<double>(K));
  for (int k = 1; k <= K; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    // Harmonic 1 falls on row 0 and harmonic K on the last row, with equal distance per octave.
    // With 256 frames and K = 512, harmonic 8 sits at 255 * 3 / 9 = 85.
    yk[kk] = lnK > 0.0 ? std::log(static_cast<double>(k)) * (frames - 1) / lnK : 0.0;
    double ph = 0.0;
    if (phaseMode == 2) {
      // The phase step from k to k + 1 is 2 pi k / 512, so harmonics are spread along the cycle
      // and do not all peak together.
      ph = kPi * k * (k - 1) / 512.0;
    } else if (phaseMode == 1) {
      // An integer hash of k, so the phases look random but repeat exactly on every call. They are
      // computed before the frame loop and shared by all frames.
      const std::uint32_t s = static_cast<std::uint32_t>(k) * 0x9E3779B1u;
      const std::uint32_t o = (s ^ (s >> 15)) * 0x85EBCA77u;
      ph = static_cast<double>((o >> 8) ^ (o >> 21)) * (1.0 / 16777216.0) * 2.0 * kPi;
    }
    // The reference phasor times e^(i ph).
    phr[kk] = cal.refRe * std::cos(ph) - cal.refIm * std::sin(ph);
    phi[kk] = cal.refRe * std::sin(ph) + cal.refIm * std::cos(ph);
  }
  std::vector<double> profile(static_cast<std::size_t>(frames));
  std::vector<float> F(static_cast<std::size_t>(n));
  const int band = std::max(1, n / frames);
  float peak = 0.0f;
  for (int f = 0; f < frames; ++f) {
    // Each frame averages its own strip of columns: with n = 2048 and 256 frames, frame 3 covers
    // columns 24..31. With more frames than columns the strip is one column wide and columns
    // repeat.
    const int c0 = std::min(n - 1, n * f / frames);
    const int c1 = std::min(n, c0 + band);
    for (int r = 0; r < frames; ++r) {
      double s = 0.0;
      for (int c = c0; c < c1; ++c) s += grid[static_cast<std::size_t>(r) * n + static_cast<std::size_t>(c)];
      profile[static_cast<std::size_t>(r)] = s / std::max(1, c1 - c0);
    }
    // Harmonics that are skipped or lie above K are not written below, so the previous frame's
    // samples must be cleared first.
    std::fill(F.begin(), F.end(), 0.0f);
    for (int k = 1; k <= K; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      const double y = yk[kk];
      const int r0 = std::clamp(static_cast<int>(std::floor(y)), 0, frames - 1);
      const int r1 = std::min(frames - 1, r0 + 1);
      const double fr = y - r0;
      const double D = profile[static_cast<std::size_t>(r0)] + (profile[static_cast<std::size_t>(r1)] -
                                                               profile[static_cast<std::size_t>(r0)]) * fr;
      if (D < 0.02) continue;
      // Brightness spans 60 dB: 1 gives level 1, 2/3 gives 0.1. Below 0.02 a harmonic is left
      // silent.
      const double amp = std::pow(10.0, 3.0 * (std::min(D, 1.0) - 1.0)) / cal.ampScale;
      const auto q = static_cast<std::size_t>(binAt(n, k));
      F[q] = static_cast<float>(amp * phr[kk]);
      F[q + 1] = static_cast<float>(amp * phi[kk]);
    }
    inverse(F.data(), n);
    float* dst = out.data() + static_cast<std::size_t>(f) * n;
    for (int i = 0; i < n; ++i) {
      dst[i] = static_cast<float>(F[static_cast<std::size_t>(i)] / cal.ifftGain);
      peak = std::max(peak, std::fabs(dst[i]));
    }
  }
  if (peak > 1e-9f) {
    // One gain for the whole table, so frames keep their loudness relative to each other; an
    // all-dark picture skips this and stays zero.
    const float g = 0.95f / peak;
    for (float& v : out) v *= g;
  }
}

} // namespace vxwted

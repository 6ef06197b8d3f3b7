#include "framework/dsp/Fft.h"

#include <fftw3.h>
#ifdef __AVX2__
#include <immintrin.h>
#endif

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include "framework/dsp/MathConstants.h"

namespace {

constexpr int kMinComplexLog2 = 1;  // 2 points
constexpr int kMaxComplexLog2 = 15; // 32768 points
constexpr int kMinRealLog2 = 2;     // 4 floats
constexpr int kMaxRealLog2 = 15;    // 32768 floats
constexpr int kMaxComplex = 1 << kMaxComplexLog2;
// Every transform runs out of place: FFTW's in-place plans allocate a buffer
// on each execute, its out-of-place ones never do. Complex transforms up to
// this many points go through a stack scratch when the caller brings none
// (16 KiB), real ones up to twice as many floats.
constexpr int kMaxStackComplex = 2048;
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;
using vxmath::kTwoPi;

// FFTW plans are bound to the alignment of the arrays they were made with:
// every size has a plan for SIMD-aligned buffers and one for any buffer.
enum Align { kAligned = 0, kUnaligned = 1, kAlignCount = 2 };

struct Plans {
  // Out of place, by complex size; the real transforms use the half size.
  fftwf_plan fwd[kMaxComplexLog2 + 1][kAlignCount] = {};
  fftwf_plan inv[kMaxComplexLog2 + 1][kAlignCount] = {};
};

Plans g_plans;
std::array<int, kMaxComplex> g_identity;
// Per real size n: v[k] = -i e^(-i 2 pi k / n) for k = 0..n/4, the twiddles
// of the pass between the half-length complex spectrum and the packed one.
std::vector<WDL_FFT_COMPLEX> g_splitTwiddles[kMaxRealLog2 + 1];
// Sizes are planned when first prepared or used, each once: a program that
// never runs a 32768-point transform never pays for its plan. The planner
// and the tables it fills are written under the mutex; a set flag (release)
// publishes them to transforms on any thread (acquire).
std::mutex g_planMutex;
std::atomic<bool> g_complexReady[kMaxComplexLog2 + 1] = {};
std::atomic<bool> g_realReady[kMaxRealLog2 + 1] = {};
std::once_flag g_identityOnce;

int log2Exact(int n) {
  if (n <= 0 || (n & (n - 1)) != 0) return -1;
  return std::countr_zero(static_cast<unsigned>(n));
}

// Makes the complex plans of 2^k points (forward and inverse, for aligned
// and for any arrays) unless they exist.
void planComplex(int k) {
  if (g_complexReady[k].load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_planMutex);
  if (g_complexReady[k].load(std::memory_order_relaxed)) return;
  const int n = 1 << k;
  // Planning arrays: the aligned variant uses the start of an fftwf_malloc
  // block, the unaligned one a pointer one float in.
  auto* cbuf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(n + 1)));
  auto* obuf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(n + 1)));
  for (int a = 0; a < kAlignCount; ++a) {
    const unsigned flags = kPlanFlags | (a == kUnaligned ? FFTW_UNALIGNED : 0u);
    auto* c = reinterpret_cast<fftwf_complex*>(reinterpret_cast<float*>(cbuf) + a);
    auto* o = reinterpret_cast<fftwf_complex*>(reinterpret_cast<float*>(obuf) + a);
    g_plans.fwd[k][a] = fftwf_plan_dft_1d(n, c, o, FFTW_FORWARD, flags);
    g_plans.inv[k][a] = fftwf_plan_dft_1d(n, c, o, FFTW_BACKWARD, flags);
  }
  fftwf_free(obuf);
  fftwf_free(cbuf);
  g_complexReady[k].store(true, std::memory_order_release);
}

// The half-length complex plans and the split twiddles of real transforms of 2^k floats.
void planReal(int k) {
  if (g_realReady[k].load(std::memory_order_acquire)) return;
  planComplex(k - 1);
  std::lock_guard<std::mutex> lock(g_planMutex);
  if (g_realReady[k].load(std::memory_order_relaxed)) return;
  const int n = 1 << k;
  auto& v = g_splitTwiddles[k];
  v.resize(static_cast<size_t>(n / 4 + 1));
  for (int j = 0; j <= n / 4; ++j) {
    const double theta = kTwoPi * j / n;
    v[static_cast<size_t>(j)] = {static_cast<float>(-std::sin(theta)), static_cast<float>(-std::cos(theta))};
  }
  g_realReady[k].store(true, std::memory_order_release);
}

void makeIdentity() {
  for (int i = 0; i < kMaxComplex; ++i) g_identity[i] = i;
}

fftwf_complex* asComplex(float* p) { return reinterpret_cast<fftwf_complex*>(p); }

bool isAligned(const void* p) { return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0; }

// The aligned plans need both arrays aligned.
Align alignOf(const void* in, const void* out) { return isAligned(in) && isAligned(out) ? kAligned : kUnaligned; }

// Complex transform of 2^log2n points from in to out (apart).
void execute(const float* in, float* out, int log2n, bool inverse) {
  const Align a = alignOf(in, out);
  auto* src = reinterpret_cast<fftwf_complex*>(const_cast<float*>(in));
  fftwf_execute_dft(inverse ? g_plans.inv[log2n][a] : g_plans.fwd[log2n][a], src, asComplex(out));
}

// Where a transform of `floats` floats keeps its intermediate result: the
// caller's scratch, the stack one, or (only for large sizes without a scratch,
// never on the audio thread) the heap.
class Scratch {
public:
  Scratch(float* callerScratch, float* stack, int floats) {
    if (callerScratch) {
      p_ = callerScratch;
    } else if (floats <= 2 * kMaxStackComplex) {
      p_ = stack;
    } else {
      heap_.resize(static_cast<std::size_t>(floats));
      p_ = heap_.data();
    }
  }
  float* get() const { return p_; }

private:
  float* p_ = nullptr;
  std::vector<float> heap_;
};

// The n real samples are read as n/2 complex points z[m] = x[2m] + i x[2m+1]
// and transformed; one pass then turns that spectrum Z into the packed one,
// pairing bin k with bin n/2 - k so it can run in place:
//   2 X[k] = (Z[k] + conj Z[n/2-k]) + v[k] (Z[k] - conj Z[n/2-k]),  v[k] = -i e^(-i 2 pi k / n)
// (the factor 2 of the forward convention is what drops the halves of the
// textbook split). The inverse pass has the same shape with conj v[k]; the
// inverse complex transform of n/2 points then gives back x, which makes it
// the plain unnormalised real inverse. Both passes write
//   out[k] = s + t,  out[n/2-k] = conj(s - t),  s = a + b,  t = w (a - b),
// with a = in[k], b = conj in[n/2-k] and w = v[k] or conj v[k].
// in and out are the same array or two that do not overlap.
template <bool kInverse>
void splitPass(const float* in, float* out, int n, int log2n) {
  const float* v = &g_splitTwiddles[log2n][0].re;
  // DC and Nyquist ride in bin 0 (forward: Z[0] = sum even + i sum odd).
  constexpr float kEdgeScale = kInverse ? 1.0f : 2.0f;
  const float re0 = in[0], im0 = in[1];
  out[0] = kEdgeScale * (re0 + im0);
  out[1] = kEdgeScale * (re0 - im0);

  const int h = n / 2;
  int k = 1;
#ifdef __AVX2__
  // Four bins a step from each end while the two blocks stay apart.
  const __m256 conjMask = _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
  for (; k + 3 < h - k - 3; k += 4) {
    const int jLow = h - k - 3;
    const __m256 a = _mm256_loadu_ps(in + 2 * k);
    const __m256 high = _mm256_loadu_ps(in + 2 * jLow);
    // Complex order reversed so lane i holds bin h - (k + i), then conjugated.
    const __m256 b = _mm256_xor_ps(
        _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(high), 0x1B)), conjMask);
    const __m256 sum = _mm256_add_ps(a, b);
    const __m256 diff = _mm256_sub_ps(a, b);
    const __m256 w = _mm256_loadu_ps(v + 2 * k);
    const __m256 wr = _mm256_moveldup_ps(w);
    __m256 wi = _mm256_movehdup_ps(w);
    if constexpr (kInverse) wi = _mm256_xor_ps(wi, _mm256_set1_ps(-0.0f));
    const __m256 t = _mm256_addsub_ps(_mm256_mul_ps(wr, diff),
                                      _mm256_mul_ps(wi, _mm256_permute_ps(diff, 0xB1)));
    _mm256_storeu_ps(out + 2 * k, _mm256_add_ps(sum, t));
    const __m256 mirrored = _mm256_xor_ps(_mm256_sub_ps(sum, t), conjMask);
    _mm256_storeu_ps(out + 2 * jLow,
                     _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(mirrored), 0x1B)));
  }
#endif
  for (int j = h - k; k <= j; ++k, --j) {
    const float ar = in[2 * k], ai = in[2 * k + 1];
    const float br = in[2 * j], bi = -in[2 * j + 1];
    const float sr = ar + br, si = ai + bi, dr = ar - br, di = ai - bi;
    const float wr = v[2 * k], wi = kInverse ? -v[2 * k + 1] : v[2 * k + 1];
    const float tr = wr * dr - wi * di;
    const float ti = wr * di + wi * dr;
    out[2 * k] = sr + tr;
    out[2 * k + 1] = si + ti;
    out[2 * j] = sr - tr;
    out[2 * j + 1] = ti - si;
  }
}

void realTransform(float* buf, int n, int log2n, bool inverse, float* callerScratch) {
  alignas(32) float stack[2 * kMaxStackComplex];
  const Scratch scratch(callerScratch, stack, n);
  // The half-length complex spectrum lives in the scratch between the passes.
  float* spectrum = scratch.get();
  if (!inverse) {
    execute(buf, spectrum, log2n - 1, false);
    splitPass<false>(spectrum, buf, n, log2n);
  } else {
    splitPass<true>(buf, spectrum, n, log2n);
    execute(spectrum, buf, log2n - 1, true);
  }
}

} // namespace

void WDL_fft_init() {
  for (int k = kMinComplexLog2; k <= kMaxComplexLog2; ++k) planComplex(k);
  for (int k = kMinRealLog2; k <= kMaxRealLog2; ++k) planReal(k);
}

void VX_fft_init() { WDL_fft_init(); }

void VX_fft_prepare_complex(int len) {
  const int k = log2Exact(len);
  if (k >= kMinComplexLog2 && k <= kMaxComplexLog2) planComplex(k);
}

void VX_fft_prepare_real(int len) {
  const int k = log2Exact(len);
  if (k >= kMinRealLog2 && k <= kMaxRealLog2) planReal(k);
}

void WDL_fft(WDL_FFT_COMPLEX* buf, int len, int isInverse, WDL_FFT_COMPLEX* scratch) {
  const int k = log2Exact(len);
  if (!buf || k < kMinComplexLog2 || k > kMaxComplexLog2) return;
  planComplex(k);
  alignas(32) float stack[2 * kMaxStackComplex];
  float* data = &buf->re;
  const Scratch out(scratch ? &scratch->re : nullptr, stack, 2 * len);
  execute(data, out.get(), k, isInverse != 0);
  std::memcpy(data, out.get(), sizeof(WDL_FFT_COMPLEX) * static_cast<std::size_t>(len));
}

void WDL_real_fft(WDL_FFT_REAL* buf, int len, int isInverse, WDL_FFT_REAL* scratch) {
  const int k = log2Exact(len);
  if (!buf || k < kMinRealLog2 || k > kMaxRealLog2) return;
  planReal(k);
  realTransform(buf, len, k, isInverse != 0, scratch);
}

int WDL_fft_permute(int fftsize, int idx) {
  (void)fftsize;
  return idx;
}

const int* WDL_fft_permute_tab(int fftsize) {
  const int k = log2Exact(fftsize);
  if (k < kMinComplexLog2 || k > kMaxComplexLog2) return nullptr;
  std::call_once(g_identityOnce, makeIdentity);
  return g_identity.data();
}

void WDL_fft_complexmul3(WDL_FFT_COMPLEX* dest, const WDL_FFT_COMPLEX* a,
                         const WDL_FFT_COMPLEX* b, int len) {
  for (int i = 0; i < len; ++i) {
    const float re = a[i].re * b[i].re - a[i].im * b[i].im;
    const float im = a[i].re * b[i].im + a[i].im * b[i].re;
    dest[i].re += re;
    dest[i].im += im;
  }
}

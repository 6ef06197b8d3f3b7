#include "framework/dsp/Fft.h"

#include <fftw3.h>

#include <array>
#include <bit>
#include <cstring>
#include <mutex>

namespace {

constexpr int kMinComplexLog2 = 1;  // 2 points
constexpr int kMaxComplexLog2 = 15; // 32768 points
constexpr int kMinRealLog2 = 2;     // 4 floats
constexpr int kMaxRealLog2 = 15;    // 32768 floats
constexpr int kMaxComplex = 1 << kMaxComplexLog2;
constexpr int kMaxReal = 1 << kMaxRealLog2;
// Real transforms up to this size use a small stack scratch; larger ones a large one.
constexpr int kSmallRealScratch = 4096;
constexpr unsigned kPlanFlags = FFTW_ESTIMATE;

// FFTW plans are bound to the alignment of the arrays they were made with:
// every size has a plan for SIMD-aligned buffers and one for any buffer.
enum Align { kAligned = 0, kUnaligned = 1, kAlignCount = 2 };

struct Plans {
  fftwf_plan complexFwd[kMaxComplexLog2 + 1][kAlignCount] = {};
  fftwf_plan complexInv[kMaxComplexLog2 + 1][kAlignCount] = {};
  fftwf_plan realFwd[kMaxRealLog2 + 1][kAlignCount] = {};
  fftwf_plan realInv[kMaxRealLog2 + 1][kAlignCount] = {};
};

Plans g_plans;
std::array<int, kMaxComplex> g_identity;
std::once_flag g_initOnce;

int log2Exact(int n) {
  if (n <= 0 || (n & (n - 1)) != 0) return -1;
  return std::countr_zero(static_cast<unsigned>(n));
}

void makePlans() {
  // Planning arrays: the aligned variant uses the start of an fftwf_malloc
  // block, the unaligned one a pointer one float in.
  auto* cbuf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kMaxComplex + 1)));
  auto* rbuf = static_cast<float*>(fftwf_malloc(sizeof(float) * (kMaxReal + 2)));
  auto* hbuf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (kMaxReal / 2 + 1)));
  for (int a = 0; a < kAlignCount; ++a) {
    const unsigned flags = kPlanFlags | (a == kUnaligned ? FFTW_UNALIGNED : 0u);
    auto* c = reinterpret_cast<fftwf_complex*>(reinterpret_cast<float*>(cbuf) + a);
    float* r = rbuf + a;
    for (int k = kMinComplexLog2; k <= kMaxComplexLog2; ++k) {
      g_plans.complexFwd[k][a] = fftwf_plan_dft_1d(1 << k, c, c, FFTW_FORWARD, flags);
      g_plans.complexInv[k][a] = fftwf_plan_dft_1d(1 << k, c, c, FFTW_BACKWARD, flags);
    }
    for (int k = kMinRealLog2; k <= kMaxRealLog2; ++k) {
      g_plans.realFwd[k][a] = fftwf_plan_dft_r2c_1d(1 << k, r, hbuf, flags);
      g_plans.realInv[k][a] = fftwf_plan_dft_c2r_1d(1 << k, hbuf, r, flags);
    }
  }
  fftwf_free(hbuf);
  fftwf_free(rbuf);
  fftwf_free(cbuf);
  for (int i = 0; i < kMaxComplex; ++i) g_identity[i] = i;
}

Align alignOf(const void* p) {
  return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0 ? kAligned : kUnaligned;
}

// Packed layout <-> FFTW's half spectrum of n / 2 + 1 bins. Bins 1..n/2-1
// sit at the same float positions in both, so only DC and Nyquist move.
template <int kScratchFloats>
void realTransform(float* buf, int n, int log2n, bool inverse) {
  alignas(32) float scratch[kScratchFloats + 2];
  auto* half = reinterpret_cast<fftwf_complex*>(scratch);
  const Align a = alignOf(buf);
  // The forward pass doubles the plain DFT and the inverse is the plain
  // unnormalised one, so forward then inverse multiplies by 2n.
  constexpr float kForwardScale = 2.0f;
  if (!inverse) {
    fftwf_execute_dft_r2c(g_plans.realFwd[log2n][a], buf, half);
    buf[0] = scratch[0] * kForwardScale;
    buf[1] = scratch[n] * kForwardScale;
    for (int i = 2; i < n; ++i) buf[i] = scratch[i] * kForwardScale;
    return;
  }
  scratch[0] = buf[0];
  scratch[1] = 0.0f;
  std::memcpy(scratch + 2, buf + 2, sizeof(float) * static_cast<size_t>(n - 2));
  scratch[n] = buf[1];
  scratch[n + 1] = 0.0f;
  fftwf_execute_dft_c2r(g_plans.realInv[log2n][a], half, buf);
}

} // namespace

void WDL_fft_init() { std::call_once(g_initOnce, makePlans); }

void VX_fft_init() { WDL_fft_init(); }

void WDL_fft(WDL_FFT_COMPLEX* buf, int len, int isInverse) {
  const int k = log2Exact(len);
  if (!buf || k < kMinComplexLog2 || k > kMaxComplexLog2) return;
  WDL_fft_init();
  auto* c = reinterpret_cast<fftwf_complex*>(buf);
  const Align a = alignOf(buf);
  fftwf_execute_dft(isInverse ? g_plans.complexInv[k][a] : g_plans.complexFwd[k][a], c, c);
}

void WDL_real_fft(WDL_FFT_REAL* buf, int len, int isInverse) {
  const int k = log2Exact(len);
  if (!buf || k < kMinRealLog2 || k > kMaxRealLog2) return;
  WDL_fft_init();
  if (len <= kSmallRealScratch)
    realTransform<kSmallRealScratch>(buf, len, k, isInverse != 0);
  else
    realTransform<kMaxReal>(buf, len, k, isInverse != 0);
}

int WDL_fft_permute(int fftsize, int idx) {
  (void)fftsize;
  return idx;
}

const int* WDL_fft_permute_tab(int fftsize) {
  const int k = log2Exact(fftsize);
  if (k < kMinComplexLog2 || k > kMaxComplexLog2) return nullptr;
  WDL_fft_init();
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

// FFT cost of our layer against a bare FFTW call of the same size and plan
// flags, for the real transforms the wavetable and spectral code use and the
// complex ones of the convolver and phase vocoder.
#include "framework/dsp/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

namespace {

// Times forward and inverse transforms in pairs, each benchmark of the layer having a twin that
// calls FFTW directly. Every benchmark fills its buffer once with the same deterministic signal,
// then transforms it back and forth, rescaling after each pair so that the next pass starts from
// nearly the same values. Setup and planning stay outside the timed loops, while the rescaling is
// timed on both sides and so cancels out of the comparison.
void fill(float* p, int n) {
  for (int i = 0; i < n; ++i) p[i] = std::sin(0.37f * i) + 0.25f * std::cos(1.3f * i);
}

void BM_RealForwardInverse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  VX_fft_init();
  auto* buf = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
  fill(buf, n);
  // The layer's real pair grows the signal by 2n, twice FFTW's n, hence 0.5 / n. At n = 256 that
  // is 512 per pass, and without the rescaling the floats would overflow within about fifteen
  // passes.
  const float scale = 0.5f / n;
  for (auto _ : state) {
    WDL_real_fft(buf, n, 0);
    WDL_real_fft(buf, n, 1);
    for (int i = 0; i < n; ++i) buf[i] *= scale;
    benchmark::DoNotOptimize(buf);
  }
  fftwf_free(buf);
}

void BM_BareFftwRealForwardInverse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  VX_fft_init(); // plans of our layer first, so both measure estimated plans
  auto* buf = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
  // A real transform of n samples has n / 2 + 1 distinct bins: 129 for n = 256.
  auto* half = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
  fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, buf, half, FFTW_ESTIMATE);
  fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, half, buf, FFTW_ESTIMATE);
  fill(buf, n);
  const float scale = 1.0f / n;
  for (auto _ : state) {
    // Executing on explicit arrays requires the alignment and the in-place or separate layout the
    // plan was made with; these are the planned arrays themselves.
    fftwf_execute_dft_r2c(fwd, buf, half);
    fftwf_execute_dft_c2r(inv, half, buf);
    for (int i = 0; i < n; ++i) buf[i] *= scale;
    benchmark::DoNotOptimize(buf);
  }
  fftwf_destroy_plan(fwd);
  fftwf_destroy_plan(inv);
  fftwf_free(half);
  fftwf_free(buf);
}

void BM_ComplexForwardInverse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  VX_fft_init();
  auto* buf = static_cast<WDL_FFT_COMPLEX*>(fftwf_malloc(sizeof(WDL_FFT_COMPLEX) * n));
  // Treats each complex value as two adjacent floats, so element i takes samples 2i and 2i + 1.
  fill(reinterpret_cast<float*>(buf), 2 * n);
  const float scale = 1.0f / n;
  for (auto _ : state) {
    WDL_fft(buf, n, 0);
    WDL_fft(buf, n, 1);
    for (int i = 0; i < n; ++i) {
      buf[i].re *= scale;
      buf[i].im *= scale;
    }
    benchmark::DoNotOptimize(buf);
  }
  fftwf_free(buf);
}

void BM_BareFftwComplexForwardInverse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  VX_fft_init();
  auto* buf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
  // Input and output are the same buffer, so the execute calls must also run in place.
  fftwf_plan fwd = fftwf_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
  fftwf_plan inv = fftwf_plan_dft_1d(n, buf, buf, FFTW_BACKWARD, FFTW_ESTIMATE);
  fill(reinterpret_cast<float*>(buf), 2 * n);
  const float scale = 1.0f / n;
  for (auto _ : state) {
    fftwf_execute_dft(fwd, buf, buf);
    fftwf_execute_dft(inv, buf, buf);
    for (int i = 0; i < n; ++i) {
      buf[i][0] *= scale;
      buf[i][1] *= scale;
    }
    benchmark::DoNotOptimize(buf);
  }
  fftwf_destroy_plan(fwd);
  fftwf_destroy_plan(inv);
  fftwf_free(buf);
}

// Doubling from 256 to 8192 gives six sizes; keep the four ranges equal so that each row has its
// counterpart.
BENCHMARK(BM_RealForwardInverse)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK(BM_BareFftwRealForwardInverse)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK(BM_ComplexForwardInverse)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK(BM_BareFftwComplexForwardInverse)->RangeMultiplier(2)->Range(256, 8192);

} // namespace

#pragma once
// Fast Fourier transforms in single precision, with the call shapes and data
// layouts the DSP code was designed around, on top of FFTW.
//
// Conventions (the constants elsewhere in the code assume them):
// - Sizes are powers of two: complex transforms of 2..32768 points, real
//   transforms of 4..32768 points. Other sizes leave the buffer unchanged.
// - WDL_fft: complex, in place, unnormalised in both directions; forward uses
//   e^(-i 2 pi k n / N). A forward then inverse pass multiplies by N.
//   Bins are in natural order, so WDL_fft_permute is the identity.
// - WDL_real_fft: real, in place, N floats. The forward result is packed:
//   buf[0] = DC, buf[1] = Nyquist (both real), and bin k (1..N/2-1) as the
//   pair (buf[2p], buf[2p+1]) with p = WDL_fft_permute(N/2, k). The forward
//   pass is twice the plain unnormalised DFT (a full-scale sine of one cycle
//   per frame reads N in bin 1); the inverse pass takes the same packing and
//   is the plain unnormalised inverse (bin k of value X adds 2 Re(X e^(i 2 pi
//   k n / N)) to sample n, DC and Nyquist add themselves). So a forward then
//   inverse pass multiplies by 2N, a frame scaled by 1/(2N) before the
//   forward pass comes back unchanged, and its bins rebuild each harmonic at
//   its amplitude through an inverse pass of any length.
// - A size is planned once, when it is first prepared or first used:
//   VX_fft_prepare_complex / VX_fft_prepare_real plan one size, and
//   WDL_fft_init (or VX_fft_init) plans every size. Planning allocates, so
//   code whose transforms run on the audio thread prepares its sizes off it
//   beforehand. Once planned, a transform is re-entrant from any thread.
//   Transforms run out of place through a scratch: the caller's, or without
//   one a stack scratch for complex transforms of up to 2048 points and real
//   ones of up to 4096 floats. Those allocate nothing; a larger one without a
//   scratch takes its scratch from the heap, so audio-thread callers of large
//   sizes bring their own. A transform of a size not yet planned plans it
//   first. FFTW's planner is not thread-safe: plan through this layer, never
//   with fftwf_plan_* elsewhere.

using WDL_FFT_REAL = float;

struct WDL_FFT_COMPLEX {
  WDL_FFT_REAL re;
  WDL_FFT_REAL im;
};

// Makes the plans and permutation tables of every supported size. Idempotent
// and thread-safe; the first call does the work.
void WDL_fft_init();

// Plans complex transforms of len points, or real transforms of len floats
// (a size outside the supported ones is ignored). Idempotent, thread-safe,
// off the audio thread.
void VX_fft_prepare_complex(int len);
void VX_fft_prepare_real(int len);

// Complex transform of len points in place. scratch, when given, holds len
// points and does not overlap buf.
void WDL_fft(WDL_FFT_COMPLEX* buf, int len, int isInverse, WDL_FFT_COMPLEX* scratch = nullptr);

// Real transform of len floats in place, packed as described above. scratch,
// when given, holds len floats and does not overlap buf.
void WDL_real_fft(WDL_FFT_REAL* buf, int len, int isInverse, WDL_FFT_REAL* scratch = nullptr);

// Position of bin idx in a complex spectrum of fftsize points (also the pair
// position of bin idx in a packed real spectrum of 2 * fftsize floats).
int WDL_fft_permute(int fftsize, int idx);

// The permutation of fftsize as a table (entry k = WDL_fft_permute(fftsize, k)),
// or null for an unsupported size.
const int* WDL_fft_permute_tab(int fftsize);

// dest[k] += a[k] * b[k] for len complex values (spectra in the transform's
// own order).
void WDL_fft_complexmul3(WDL_FFT_COMPLEX* dest, const WDL_FFT_COMPLEX* a,
                         const WDL_FFT_COMPLEX* b, int len);

// The process-wide one-time FFT set-up: runs WDL_fft_init exactly once,
// safe to call from any thread.
void VX_fft_init();

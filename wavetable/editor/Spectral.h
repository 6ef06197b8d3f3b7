#pragma once
// The wavetable editor's frequency-domain helpers: band-limited standard
// waves, circular alignment of frames, harmonic levels read and set through
// the real FFT, the spectral morph between two frames and pictures made into
// spectra. Every function measures the FFT's scale, lag direction and phase
// once (the calibration records), so any real FFT of the size serves. All are
// plain functions of their arguments, safe on any thread.
#include <cstdint>
#include <functional>
#include <vector>

namespace vxwted {

// Circular correlation calibration of size n: lag direction and round-trip gain.
struct CorrCal {
  int n = 0;
  bool reversed = false;
  double corrGain = 1.0;
};
CorrCal corrCal(int n);

// Spectral calibration of size n: bin magnitude to level, inverse gain, a sine's phase.
struct SpecCal {
  int n = 0;
  double ampScale = 1.0;
  double ifftGain = 1.0;
  double refRe = 0.0, refIm = -1.0;
};
SpecCal specCal(int n);

// n samples of the band-limited wave (0 sine, 1 saw, 2 triangle, 3 square) with c cycles.
void buildBlStdWave(int wave, int cycles, int n, std::vector<float>& out);
// The process-wide cache of the 2048-sample band-limited waves (cycles 0..5).
const std::vector<float>& blStdWave(int wave, int cycles);

// out = n values of the circular cross-correlation of a and b, in the FFT's raw scale and lag order.
void fftCorr(const float* a, const float* b, int n, std::vector<float>& out);
// The shift 0..n-1 that best aligns b to a (maximising sum a[j] b[(j+s) mod n]).
// The FFT correlation names the candidates within 1e-4 sqrt(Ea Eb) of its best;
// the first 64 of them are checked by the exact sum and the first largest wins.
// countOut, when given, receives the number of candidates checked (0 for a silent frame).
int bestCircShift(const float* a, const float* b, int n, int* countOut = nullptr);

// n/2 levels: out[k] is harmonic k's level (a full-scale sine reads 1), out[0] = 0.
void harmonicAmps(const float* frame, int n, std::vector<float>& out);
// Moves harmonics first..last of the frame toward targets[k - first] by amount,
// keeping phases; only the difference spectrum is added back.
void setHarmonicAmps(float* frame, int n, int first, int last, const float* targets, float amount);
// Adds the power of harmonics 1..n/2-1 to total, of those above k to above, and
// (m >= 2) of those not a multiple of m to offMultiple.
void harmonicEnergy(const float* frame, int n, int k, int m, double& total, double& above, double& offMultiple);

// Rebuilds frames a+1..b-1 that editable allows from the spectra of frames a and b,
// magnitudes crossfaded and phases turned the shorter way.
void spectralMorphFill(float* table, int frames, int n, int a, int b, const std::function<bool(int)>& editable);

// A brightness grid (frames x n) made into a spectral table: columns become
// frames, rows harmonics on a log axis. phaseMode 0 zero, 1 random, 2 smooth.
void imageToSpectralTable(const std::vector<float>& grid, int frames, int n, int phaseMode, std::vector<float>& out);

} // namespace vxwted

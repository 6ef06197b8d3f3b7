#pragma once
// Measurements of rendered sound for tests: levels, finiteness, pitch.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <complex>
#include <vector>

namespace testsupport {

// Tools for measuring what a render gives.
double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX);
double peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX);
bool allFinite(const std::vector<float>& x);
// Frequency of the strongest component between lo and hi Hz, refined by
// a local search on the Hann-windowed DFT magnitude.
double dominantFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi,
                         std::size_t from = 0, std::size_t count = 0);
// Pitch of a steady tone from its rising zero crossings, period by period:
// the lowest and highest cents against a reference.
std::pair<double, double> pitchRangeCents(const std::vector<float>& x, double sampleRate, std::size_t from,
                                          std::size_t to, double reference);
// Amplitude of the component at hz over count samples from `from` (exact for
// a pure tone over whole periods).
double toneAmplitude(const std::vector<float>& x, double sampleRate, double hz, std::size_t from, std::size_t count);

// Mean of the samples (the DC part).
double mean(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX);
// Largest step between neighbouring samples: a click shows as a step far
// above the steady signal's own.
double maxStep(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX);

// Magnitude spectrum of `count` samples from `from` (count a power of two)
// under a four-term Blackman-Harris window, whose side lobes lie below
// -92 dB. Bin k is k * sampleRate / count Hz; the scale is relative.
std::vector<double> magnitudeSpectrum(const std::vector<float>& x, std::size_t from, std::size_t count);
// The same transform's bins 0..count/2 with their phases.
std::vector<std::complex<double>> windowedSpectrum(const std::vector<float>& x, std::size_t from, std::size_t count);
// The strongest spectral line up to maxHz that is not a harmonic of f0 (nor
// DC), in dB against the line at f0: what aliasing or other inharmonic
// products leave.
double worstInharmonicDb(const std::vector<float>& x, double sampleRate, double f0, std::size_t from,
                         std::size_t count, double maxHz = 1e300);
// Energy between lo and hi Hz against the whole signal's, in dB.
double bandEnergyDb(const std::vector<float>& x, double sampleRate, double lo, double hi, std::size_t from,
                    std::size_t count);

} // namespace testsupport

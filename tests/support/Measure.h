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
// Fundamental of a held tone between lo and hi Hz over count samples from
// `from`: the period first (the shortest lag whose normalised difference dips
// deep, so a strong upper partial never wins), then refined by the phase that
// component advances between the start and the end of the span. 0 when no
// period is found.
double fundamentalByPhase(const std::vector<float>& x, double sampleRate, double lo, double hi, std::size_t from,
                          std::size_t count);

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

// Loudness and level as a listener's meter reads them, for 48 kHz stereo.
// True peak in dBFS: the highest sample of the signal interpolated four times
// (a windowed sinc), so overs between samples count.
double truePeakDb(const std::vector<float>& x);
// The same read at 16 times the rate with a longer Kaiser-windowed sinc
// (64 taps, within 0.01 dB up to 20 kHz at 48 kHz): the meter that finds
// the overs a 4x reading still misses between its points.
double truePeak16xDb(const std::vector<float>& x);
// Integrated loudness in LUFS of a stereo pair: K-weighted, 400 ms blocks
// with 75 % overlap, gated at -70 LUFS and 10 LU below the ungated level.
// -200 for silence.
double integratedLufs(const std::vector<float>& left, const std::vector<float>& right);
// Pearson correlation of the two channels over [from, to): 1 for mono.
double channelCorrelation(const std::vector<float>& left, const std::vector<float>& right, std::size_t from = 0,
                          std::size_t to = SIZE_MAX);
// Note starts heard in [from, to): 2.5 ms energy frames whose level rises
// 6 dB above the quietest of the 20 ms before and above -50 dBFS, at least
// 40 ms apart. Returns their frames.
std::vector<std::size_t> onsets(const std::vector<float>& x, double sampleRate, std::size_t from = 0,
                                std::size_t to = SIZE_MAX);

} // namespace testsupport

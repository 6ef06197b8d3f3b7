#pragma once
// Measurements of rendered sound for tests: levels, finiteness, pitch.
#include <cstddef>
#include <cstdint>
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
// Amplitude of the component at hz over count samples from `from` (exact for
// a pure tone over whole periods).
double toneAmplitude(const std::vector<float>& x, double sampleRate, double hz, std::size_t from, std::size_t count);

} // namespace testsupport

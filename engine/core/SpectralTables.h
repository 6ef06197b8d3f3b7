#pragma once
// Process-wide tables of the spectral oscillator that the engine builds once
// at construction, so the audio thread never runs a first-use initialisation.
namespace vxspec {

// Entries of the random table: 17 rows of 1025 values.
inline constexpr int kRandomTableSize = 17425;

// The shared random table: values in -1..1 from a fixed-seed xorshift, the
// same in every run. Built on first use, thread-safe.
const float* randomTable();

// Reference amplitude of the spectrum analysis: the magnitude of bin 1 of a
// 2048-point real transform of one full-scale sine cycle, scaled by 1/4096.
// Measured once per process, thread-safe.
float calibrateFullScaleAmp();

} // namespace vxspec

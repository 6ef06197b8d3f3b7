#pragma once
// Bringing one cycle of any length to the engine's 2048-sample frame.
#include "engine/osc/Wavetable.h"

namespace vxcycle {

inline constexpr int kFrame = vxnode::Wavetable::kFrameLength;
inline constexpr int kMaxHarmonic = kFrame / 2; // exclusive bound of kept harmonics

// A cycle of n samples to 2048: a copy at n = 2048; band-limited through the
// spectrum for powers of two; periodic Catmull-Rom interpolation otherwise
// (to 2048, or to the next power of two above n and then through the
// spectrum). Fewer than 2 samples give silence.
void resampleCycleToSize(const float* samples, int n, float* out);

// Always through the spectrum: n a power of two of at least 4. Keeps DC and
// harmonics below min(n/2, 1024) (at least 1), and Nyquist only at n = 2048.
void resampleToKS(const float* samples, int n, float* out);

// Stretches the span start..end (end exclusive) of a sound onto 2048 points
// by Catmull-Rom interpolation, indices clamped into the sound.
void resampleSpanHermite(const float* samples, int count, double start, double end, float* out);

} // namespace vxcycle

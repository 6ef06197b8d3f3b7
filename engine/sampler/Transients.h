#pragma once
// Onsets and tempo of a mono signal. Both are free functions that read only
// their arguments (plus a per-thread analysis window and the process-wide FFT
// plans), so the slicing job and the editor may call them from any thread.
#include <cstdint>
#include <vector>

namespace vxnode {

// Fills `cuts` with 0 followed by the onset frames found, ascending.
// Sensitivity 0..1 (higher finds more); gapMs is the shortest distance
// between two onsets. Fewer than 2,304 frames, no samples or no rate give [0].
void detectTransients(const float* samples, int frames, double rate, float sensitivity,
                      std::vector<std::int32_t>& cuts, float gapMs);

// The tempo in BPM (70..180, snapped to a whole number of bars when the
// length allows), 0 when none was found. The confidence (0 with no tempo) is
// the best score over the mean positive score.
double estimateTempo(const float* samples, int frames, double rate, double* confidence);

} // namespace vxnode

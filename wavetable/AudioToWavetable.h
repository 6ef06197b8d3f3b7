#pragma once
// Audio to wavetables: a sound becomes up to 256 single-cycle frames of 2048
// samples by slicing it into chunks, by resynthesising the magnitude spectra
// of overlapping windows with one shared set of phases (vocoding), or by
// cutting out the tracked pitch periods at zero crossings (splicing).
#include <cstdint>
#include <vector>

#include "engine/osc/Wavetable.h"

namespace vxs2wt {

using Frame = vxnode::Wavetable::Frame;
using Frames = std::vector<Frame>;

inline constexpr int kFrameLen = vxnode::Wavetable::kFrameLength;
inline constexpr int kMaxFrames = 256;

enum class Level { Peak = 0, Rms = 1 };

struct SpliceResult {
  std::vector<double> starts, ends;
  double hz = 0.0;
  bool ok = false;
};

// Period in source samples around sample c, or -1 when none is found.
double localPeriod(const std::vector<float>& x, double sr, std::int64_t c, double minHz, double maxHz, double threshold);
SpliceResult spliceCycles(const std::vector<float>& x, double sr, int maxCycles);
// Each frame's mean removed; frames within 40 dB of the loudest brought to
// full level by their own measure, blending to the common gain 50 dB down.
void levelFrames(Frames& frames, Level level);
float srcHzFor(int mode, double rate, std::int64_t count, double detectedHz, int frameLength);

// Consecutive (or, from 257 chunks on, evenly spread) 2048-sample chunks; a
// sound shorter than a chunk becomes one stretched cycle.
Frames convertWavetableSeeds(const std::vector<float>& mono);
Frames convertVocode(const std::vector<float>& mono);
Frames convertPitchSplice(const std::vector<float>& mono, int rate, double* hz, bool* fellBack);

// The conversion of a decoded sound in a mode (1 vocode, 2 splice, any other
// value slices), capped at 256 frames and levelled; the source pitch of the
// result in `srcHz` (0 when none is known).
Frames convertAudio(const std::vector<float>& left, const std::vector<float>& right, double rate, int mode, float& srcHz);
// An audio file read and converted as above (any thread); false, with no
// frames, for a file that does not decode or converts to nothing.
bool convertAudioFile(const char* path, int mode, Frames& frames, float& srcHz);

} // namespace vxs2wt

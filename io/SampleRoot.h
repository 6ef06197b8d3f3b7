#pragma once
// Where a loose audio file sits on the keyboard: the unity note and first
// loop of a WAV file's sampler chunk, a pitch estimate by autocorrelation
// when the file has none, and the key ranges a set of roots spreads over.
#include <cstdint>
#include <string>
#include <vector>

#include "io/RiffWave.h"

namespace vxio {

// The sampler chunk of a WAV (or FLAC) file: its unity note (0..127, -1 none) and its
// first loop as [start, end] inclusive frames (-1 none).
using WavSamplerChunk = SamplerChunk;
// Reads the first "smpl" chunk wherever it lies (also after the sound data),
// in a WAV file or among the RIFF chunks a FLAC file carries in its "riff"
// APPLICATION blocks. False when the file is neither or has no such chunk.
bool readWavSamplerChunk(const std::string& path, WavSamplerChunk& out);
// The unity note of the file's sampler chunk, or -1 (also for other formats).
int wavSmplRootNote(const std::string& path);

// Above this rate no estimate is made: the window would be long and the
// result meaningless for sound recorded that fast.
inline constexpr double kMaxEstimateRate = 192000.0;

// The MIDI note (0..127) of the strongest periodicity between 40 Hz and
// 1500 Hz in a quarter second after the attack, or -1 when none is clear
// (short, silent, below 8 kHz or above kMaxEstimateRate). right may be null.
int estimateRootMidiAutocorr(const float* left, const float* right, int frames, double rate);

// The sampler chunk's note, else the estimate, else middle C.
int chooseRootNote(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                   double rate);

// Key ranges for roots sorted ascending: each reaches halfway to its
// neighbours' roots, the outer ones to the keyboard's ends; a range always
// holds its root.
struct KeySpan {
  int lo = 0, hi = 127;
};
std::vector<KeySpan> spreadRoots(const std::vector<int>& sortedRoots);

} // namespace vxio

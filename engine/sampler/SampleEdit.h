#pragma once
// Destructive edits of a sample's two channels: normalise, remove DC, fades,
// trims, gain, reverse, delete and paste. Each edit is checked first (some
// would do nothing and leave no history) and then applied in place; edits
// that move audio also say where the start and end markers go.
#include <cstdint>
#include <vector>

namespace vxnode::smpedit {

enum Op : int {
  kNormalize = 0,
  kRemoveDc = 1,
  kFadeIn = 2,
  kFadeOut = 3,
  kTrimRange = 4,
  kReverse = 5,
  kUndo = 6,
  kTrimSilence = 7,
  kGain = 8,
  kRedo = 9,
  kDeleteRange = 10,
  kPaste = 11,
};

// Edits whose undo puts the markers back where they were.
inline bool movesAudio(int op) { return op == kTrimRange || op == kTrimSilence || op == kDeleteRange || op == kPaste; }

struct Channels {
  std::vector<float> left, right; // right empty for mono
};

struct Clip {
  std::vector<float> left, right;
  double rate = 44100.0;
};

// What the check found, for the application that follows.
struct Plan {
  std::int64_t lo = 0, hi = 0; // a range (delete) or the kept frames (trim silence)
  std::int64_t at = 0;         // the paste position
  Channels insert;             // the clip at the sample's rate and channel count
};

struct Markers {
  bool restore = false;
  double start = 0.0, end = 1.0;
};

// Whether op would change anything worth a history entry: false for Trim
// Silence with nothing to cut, a Delete of under 16 frames or leaving under
// 16, a Paste of an empty clip. Other ops always pass. `clip` is read for Paste.
bool check(int op, const Channels& c, double rate, double a, double b, const Clip* clip, Plan& plan);
// Applies op; marks are the "Samp Start"/"Samp End" values of the request.
void apply(int op, Channels& c, double rate, double a, double b, const Plan& plan, double startMark,
           double endMark, Markers& markers);
// Linear resampling from rate r1 to r2 (a copy when they are within 0.5 Hz).
std::vector<float> resample(const std::vector<float>& in, double r1, double r2);

} // namespace vxnode::smpedit

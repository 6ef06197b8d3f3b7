#pragma once
// The sample source of an oscillator: where a sub-voice's playback phase
// points inside the played region in each of the five play modes, the choice
// of a pre-filtered level by playback speed, the four-point read of a level
// pair and the loop crossfade.
#include "engine/core/SampleView.h"

#include <cmath>

namespace vxnode::samplesrc {

enum PlayMode : int { kLoop = 0, kOneShot = 1, kReverse = 2, kLoopReverse = 3, kLoopForwardBack = 4, kPlayModeCount = 5 };

inline bool loops(int mode) { return mode != kOneShot && mode != kReverse; }
// Loop crossfades apply only to the two plain loops.
inline bool crossfadedLoop(int mode, float xf);

// The place in the region (0..1) that phase p means in a play mode.
double direction(int mode, double p);
// The phase that continues from phase p of oldMode at the same place in newMode.
float remapPhase(int oldMode, int newMode, float p);
// Keeps a phase in range after an advance or an offset, in the phase's own precision.
template <class T> T wrapPhase(int mode, float xf, T p);

// Level pair and blend for a playback speed in full-resolution samples per output sample.
struct LevelChoice {
  int lo = 0, hi = 0;
  float blend = 0.0f;
};
LevelChoice chooseLevel(const SampleView& view, float speed);
// One position (full-resolution samples) read from the chosen levels.
void levelRead(const SampleView& view, const LevelChoice& c, double position, float& left, float& right);

// What one sub-voice's read needs besides its phases and the region.
struct ReadArgs {
  const SampleView* view = nullptr;
  int playMode = kLoop;
  float loopXfade = 0.0f;
  float speed = 0.0f;   // for the level choice
  bool splitRight = false;
  float jitter = 0.0f;  // smoothed unison level jitter: spreads the sub-voices in the region
  int sub = 0;
  int rendered = 1;     // sub-voices the lane oscillator renders
  int uniVoices = 1;
};
void read(const ReadArgs& a, double pL, double pR, float regionStart, float regionLen, float& outL, float& outR);

inline bool crossfadedLoop(int mode, float xf) { return (mode == kLoop || mode == kLoopReverse) && xf > 0.001f; }

template <class T> T wrapPhase(int mode, float xf, T p) {
  if (!loops(mode)) return p < T(0) ? T(0) : (p > T(1) ? T(1) : p);
  if (crossfadedLoop(mode, xf)) {
    const T step = T(1) - static_cast<T>(xf);
    while (p >= T(1)) p -= step;
    while (p < T(0)) p += step;
    return p;
  }
  return p - std::floor(p);
}

} // namespace vxnode::samplesrc

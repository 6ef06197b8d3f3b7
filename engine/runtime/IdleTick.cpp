// The engine's idle tick: while the render is skipped, time still passes for
// everything that follows the clock, so sound resumes where real time is.
#include <algorithm>
#include <cmath>

#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

void DspCoreRuntime::advanceBeatClock_(int n) {
  if (beatFraction_ >= 0.0f) return;
  const double b = lastBeatPos_ + n * beatsPerSample_;
  lastBeatPos_ = b - std::floor(b);
}

void DspCoreRuntime::engineIdleTick(int n) {
  if (beatFraction_ >= 0.0f) lastBeatPos_ = beatFraction_;
  advanceBeatClock_(n);
  if (n > 0) renderedFrames_ += static_cast<std::uint64_t>(n);
  fx_.idleTick(renderedFrames_, n);
  idleTickGlobalMod_(n);
}

} // namespace vxnode

#pragma once
// A lane's wavetable window and frame position from its oscillator settings
// and the lane's table-position modulation: the one part of the lane's
// oscillator application that reads that modulation.
#include <algorithm>

#include "engine/core/TestParams.h"
#include "engine/voice/PatchMath.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

// The table grain source that follows the note's frame position.
inline constexpr int kGrainFollowTable = 4;

// The frame position before the window, from the oscillator's (globally
// modulated) table position and the lane's own modulation of it.
inline float laneTablePosition(const TestParams::OscParams& op, float mod) {
  using patchmath::clamp01;
  return op.wtPos >= 0.0f ? clamp01(op.wtPos + mod) : clamp01(op.wtPosBase);
}

// The oscillator's grain position before the lane's own modulation: the
// plain setting, or the globally modulated one while the plain is absent.
inline float grainPositionOf(const TestParams::OscParams& op) {
  return op.grainPosBase >= 0.0f ? op.grainPosBase : op.grainPos;
}

inline void applyLaneFramePos(PolyVoiceCore& core, const TestParams::OscParams& op, int l, int o, float mod) {
  using patchmath::clamp01;
  float pos = laneTablePosition(op, mod);
  core.setOscWtRange(o, op.wtStart, op.wtEnd);
  if (!(op.wtStart == 0.0f && op.wtEnd == 1.0f)) pos = clamp01(op.wtStart + std::max(pos, 0.0f) * (op.wtEnd - op.wtStart));
  core.setOscFramePos(l, o, pos);
  if (op.sourceKind == kGrainFollowTable)
    core.grains[o * PolyVoiceCore::kLanes + l].position = std::max(clamp01(pos + op.grainPos), 0.0f);
}

} // namespace vxnode

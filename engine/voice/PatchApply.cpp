// Patch application from the parameter block to the voice's core (shared by
// its eight lanes) and to the voice's own lane, before every block.
#include <algorithm>

#include "engine/runtime/TestParams.h"
#include "engine/voice/PolyTestVoice.h"
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

void PolyTestVoice::snapCoreShadows_() {
  if (!params_) return;
  gainA_ = kOutputLevel;
  const VoicePatch& vp = params_->voice;
  gainB_ = droneTone_ && note_ >= 0 && note_ < VoicePatch::kDroneSlots
               ? std::clamp(vp.droneLevel * vp.droneLevel2, 0.0f, 1.0f)
               : 1.0f;
}

void PolyTestVoice::inheritCoreShadowsFrom(const PolyTestVoice& other) { (void)other; }

void PolyTestVoice::applyPatchCore_() {}

void PolyTestVoice::applyPatchLane_(bool advance) { (void)advance; }

} // namespace vxnode

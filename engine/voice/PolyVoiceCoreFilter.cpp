// Filter stage of the voice core tick: smoothing of the filter parameters
// and the three filters over the four source groups, with their preparation
// and reset. The work lives in the core's filter stage object.
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

void PolyVoiceCore::prepareFilters_(double fs) {
  filt.links.laneSounding = laneActive;
  filt.prepare(fs);
}

void PolyVoiceCore::resetFilters_() { filt.reset(); }

void PolyVoiceCore::applyPendingBind_(int group) {
  if (group < 0 || group >= kGroups) return;
  filt.applyPendingBind_(group);
}

void PolyVoiceCore::applyPendingRoute_() { filt.applyPendingRoute_(); }

void PolyVoiceCore::updateLin1xAll_() { filt.updateLin1xAll_(); }

void PolyVoiceCore::tickFilterSmoothing_() {
  filt.tickFilterSmoothing_();
  for (int l = 0; l < kLanes; ++l) laneNoteStart[l] = 0;
}

void PolyVoiceCore::tickFilterStage_() {
  // The mini sampler's bypass of the noise group needs the noise-sample binding of the source stage.
  constexpr bool kNoiseSampleBypass = false;
  filt.tickStage(stageL, stageR, kNoiseSampleBypass);
  for (int g = 0; g < kGroups; ++g) {
    outBus[g] = stageL[g];
    outBus[kGroups + g] = stageR[g];
  }
}

} // namespace vxnode

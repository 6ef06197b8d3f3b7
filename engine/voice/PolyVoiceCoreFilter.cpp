// Filter stage of the voice core tick: smoothing of the filter parameters
// and the three filters over the four source groups, with their preparation
// and reset. The work lives in the core's filter stage object.
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

// The stage reads the modulation accumulators as [destination][lane] floats:
// an eight-lane vector is eight floats in lane order.
static_assert(sizeof(vxsimd::F8) == 8 * sizeof(float) && alignof(vxsimd::F8) >= alignof(float));

void PolyVoiceCore::prepareFilters_(double fs) {
  filt.links.laneSounding = laneActive;
  filt.links.filterEnvOut = filterEnvOut;
  filt.links.modCentre = reinterpret_cast<const float(*)[kLanes]>(mod.accum.data());
  filt.links.modLeft = reinterpret_cast<const float(*)[kLanes]>(mod.accumL.data());
  filt.links.modRight = reinterpret_cast<const float(*)[kLanes]>(mod.accumR.data());
  filt.links.modDestUsed = mod.destUsed.data();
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

void PolyVoiceCore::storeFilterEnvOut_() {
  alignas(32) float levels[CoreModState::kFilterEnvs][kLanes];
  for (int f = 0; f < CoreModState::kFilterEnvs; ++f) mod.fenvValue[f].store(levels[f]);
  for (int l = 0; l < kLanes; ++l)
    for (int f = 0; f < CoreModState::kFilterEnvs; ++f) filterEnvOut[l][f] = levels[f][l];
}

void PolyVoiceCore::tickFilterStage_() {
  // The mini sampler's bypass of the noise group needs the noise-sample binding of the source stage.
  constexpr bool kNoiseSampleBypass = false;
  // The amplifier reads the stage outputs where the stage left them.
  filt.tickStage(stageL, stageR, kNoiseSampleBypass);
}

} // namespace vxnode

// Filter stage of the voice core tick: smoothing of the filter parameters
// and the three filters over the four source groups, with their preparation
// and reset.
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

namespace {
// From this rate on the filters run at the sample rate, below it at twice it.
constexpr double kBaseRateFilterHz = 88199.0;
} // namespace

void PolyVoiceCore::prepareFilters_(double fs) {
  filt.runAtBaseRate = fs >= kBaseRateFilterHz ? 1 : 0;
  filt.filterRate = filt.runAtBaseRate ? fs : 2.0 * fs;
  updateLin1xAll_();
}

void PolyVoiceCore::resetFilters_() {
  for (int g = 0; g < kGroups; ++g) {
    if (filt.bindPending[g]) applyPendingBind_(g);
    filt.bindFade[g] = 0;
  }
  if (filt.routePending) applyPendingRoute_();
  filt.routeFade = 0;
  filt.fadeRunning = 0;
}

void PolyVoiceCore::applyPendingBind_(int group) {
  if (group < 0 || group >= kGroups) return;
  for (int f = 0; f < CoreFilterState::kFilters; ++f) filt.bind[group][f] = filt.pendingBind[group][f];
  filt.bindPending[group] = 0;
}

void PolyVoiceCore::applyPendingRoute_() {
  if (filt.pendingRouteMode != filt.routeMode) {
    filt.routeMode = filt.pendingRouteMode;
    updateLin1xAll_();
  }
  filt.routePending = 0;
}

void PolyVoiceCore::updateLin1xAll_() {
  for (int f = 0; f < CoreFilterState::kFilters; ++f) filt.singleRate[f] = filt.runAtBaseRate ? 1 : 0;
}

void PolyVoiceCore::tickFilterSmoothing_() {
  for (int l = 0; l < kLanes; ++l) laneNoteStart[l] = 0;
}

void PolyVoiceCore::tickFilterStage_() {
  for (int g = 0; g < kGroups; ++g) {
    outBus[g] = stageL[g];
    outBus[kGroups + g] = stageR[g];
  }
}

} // namespace vxnode

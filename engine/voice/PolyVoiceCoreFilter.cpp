// Filter stage of the voice core: its links, preparation and reset, pending
// binds and routing, and the silent-block tests. The per-sample smoothing and
// stage calls sit beside the tick; the work lives in the core's filter stage object.
#include "engine/voice/PolyVoiceCore.h"

namespace vxnode {

using vxsimd::F8;
using vxsimd::M8;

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

void PolyVoiceCore::storeFilterEnvOut_() {
  alignas(32) float levels[CoreModState::kFilterEnvs][kLanes];
  for (int f = 0; f < CoreModState::kFilterEnvs; ++f) mod.fenvValue[f].store(levels[f]);
  for (int l = 0; l < kLanes; ++l)
    for (int f = 0; f < CoreModState::kFilterEnvs; ++f) filterEnvOut[l][f] = levels[f][l];
}

bool PolyVoiceCore::sourcesSilentForBlock_() const {
  const unsigned active = laneActiveBits_();
  if (active == 0 || !osc.noise.gated()) return false;
  const M8 lanes = M8::fromBits(active);
  for (int o = 0; o < kOsc; ++o) {
    // Gains resting at zero stay there for the block; a lane heard by its weight alone must have none.
    if (oscGain[o] != 0.0f || oscGainTarget[o] != 0.0f) return false;
    if ((lanes & (oscAmp8_(o) != F8::zero())).any()) return false;
    if (oscEq[o].activeLanes() != 0) return false;
  }
  if (laneGainMode)
    for (int i = 0; i < kLaneOsc; ++i)
      if (laneOscGain[i] != 0.0f || laneOscGainTarget[i] != 0.0f) return false;
  const F8 none[kGroups] = {};
  return filt.stageAsleep_(none, none, osc.noise.playsSample());
}

void PolyVoiceCore::leaveSilentBlock_() {
  // The rest run was planned for the silent block's needs.
  mod.settleRestTicks();
  modAtRest_ = false;
  silentBlock_ = false;
  silentBroken_ = false;
  envNeededInBlock_ = envNeededBits_();
}

} // namespace vxnode

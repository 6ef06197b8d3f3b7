/*
 * Turns plain parameter values into one slot mask per chain and hands each mask to its chain. With
 * the overall switch off, all masks are zero. Otherwise a slot sent to the master counts for the
 * master mask only, any other slot enters the voice mask once a source uses it, and the sampler
 * mask is built from its own routing rows.
 */
#include "engine/runtime/FxPopulate.h"

#include "engine/mirror/MirrorRows.h"
#include "engine/mirror/RowApply.h"
#include "engine/runtime/DspCoreRuntime.h"

namespace vxnode {

namespace {

bool isOn(const FxPlainValue& value, int index) { return value(index) >= mirror::kSwitchOn; }

int slotOfOnParam(int onParam) {
  for (const mirror::FxSlotSwitchRow& row : mirror::fxSlotSwitchRows())
    if (row.on == onParam) return row.slot;
  return -1;
}

} // namespace

FxChainMasks fxSwitchedOnMasks(const FxPlainValue& value) {
  FxChainMasks masks{};
  if (!isOn(value, mirror::fxp::kFxAllOn)) return masks;
  std::uint32_t voice = 0, master = 0, sampler = 0;
  for (const mirror::FxSlotSwitchRow& row : mirror::fxSlotSwitchRows()) {
    if (!isOn(value, row.on)) continue;
    // The slot id is the bit position: slot 3 gives 8.
    const std::uint32_t bit = 1u << row.slot;
    if (isOn(value, row.toMaster)) {
      master |= bit;
      continue;
    }
    for (int src = 0; src < TestParams::kFxSources; ++src)
      if (static_cast<int>(value(row.src[src])) != 0) voice |= bit;
  }
  // A route counts only if its effect is on and not sent to the master. slotOfOnParam returns -1
  // when no slot has that switch, and the test for zero or more keeps that from becoming a
  // negative shift.
  for (const mirror::SampRouteRow& row : mirror::sampRouteRows())
    if (value(row.send) > mirror::kSwitchOn && isOn(value, row.effectOn) && !isOn(value, row.toMaster))
      if (const int slot = slotOfOnParam(row.effectOn); slot >= 0) sampler |= 1u << slot;
  for (int c : {FxStage::kChainOsc1, FxStage::kChainOsc2, FxStage::kChainOsc3, FxStage::kChainMini})
    masks[static_cast<std::size_t>(c)] = voice;
  masks[FxStage::kChainSampler] = sampler;
  masks[FxStage::kChainMaster] = master;
  return masks;
}

bool isFxSwitchParam(int index) {
  if (index == mirror::fxp::kFxAllOn) return true;
  for (const mirror::FxSlotSwitchRow& row : mirror::fxSlotSwitchRows()) {
    if (index == row.on || index == row.toMaster) return true;
    for (int p : row.src)
      if (index == p) return true;
  }
  for (const mirror::SampRouteRow& row : mirror::sampRouteRows())
    if (index == row.send) return true;
  return false;
}

void populateFxChains(DspCoreRuntime& dsp, const FxChainMasks& masks) {
  static_assert(FxChainMasks{}.size() == FxStage::kNumChains);
  for (int c = 0; c < FxStage::kNumChains; ++c) dsp.fxChain(c).populateSlots(masks[static_cast<std::size_t>(c)]);
}

} // namespace vxnode

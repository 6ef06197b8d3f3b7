/*
 * Answers from a parameter lookup whether a slot is on and whether it goes to the master chain,
 * both subject to one switch for all effects. A slot without a switch counts as on but is not sent
 * to the master chain.
 */
#include "engine/fx/FxSlotSwitches.h"

#include "engine/fx/FxChain.h"

namespace vxnode {
namespace {

constexpr int kFxAllOn = 1355;
constexpr int kOnParams[FxChain::kNumSlots] = {1340, 1341, 1342, 1343, 1344, 1345, -1,   1346, 1347, 1410,
                                               1348, 1349, 1350, -1,   -1,   1351, 1352, 1353, 1354};

bool on(const FxParamValue& value, int index) { return value(index) >= 0.5; }

} // namespace

int vxFxOnParamForSlot(int slot) {
  if (slot < 0 || slot >= FxChain::kNumSlots) return -1;
  return kOnParams[slot];
}

bool vxFxSlotOnNow(int slot, const FxParamValue& value) {
  const int p = vxFxOnParamForSlot(slot);
  // Comes before the all-effects switch, so a slot without its own switch stays on even when that
  // one is off.
  if (p < 0) return true;
  return on(value, kFxAllOn) && on(value, p);
}

bool vxFxSlotMasterNow(int slot, const FxParamValue& value) {
  const int p = vxFxOnParamForSlot(slot);
  const int m = vxFxMasterParamForSlot(slot);
  // Both ids must exist before a value is read; -1 is not a parameter index.
  if (p < 0 || m < 0) return false;
  return on(value, m) && on(value, kFxAllOn) && on(value, p);
}

} // namespace vxnode

#pragma once
// Which parameters switch each effect slot on and send it to the master
// chain, and the two questions asked of them: is a slot on now, and is it
// on in the master chain now. Slots 6 (empty), 13 (limiter) and 14 (stereo)
// have no switches and are always on, never sent.
#include <functional>

namespace vxnode {

// The slot's "FX ... On" parameter, or -1 for a slot without switches.
int vxFxOnParamForSlot(int slot);
// A switch reads on at 0.5 and above.
using FxParamValue = std::function<double(int index)>;
bool vxFxSlotOnNow(int slot, const FxParamValue& value);
bool vxFxSlotMasterNow(int slot, const FxParamValue& value);

} // namespace vxnode

#pragma once
// What a slot runner needs of its chain besides the parameter block: the
// chain's flags for this block. Passing them in keeps each slot's logic in
// its processor's own files.
namespace vxnode {

struct FxSlotContext {
  // The chain was just reset: slots start at their targets without fades.
  bool afterReset = false;
  // The chain wakes from a chain-wide sleep in this block.
  bool wokeFromIdle = false;
  // A display is watching: meters and spectra are computed.
  bool meteringOn = false;
};

} // namespace vxnode

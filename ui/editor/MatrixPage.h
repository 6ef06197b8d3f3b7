#pragma once
// The MATRIX page: the modulation route list with its remap-curve editor on
// the left, the modulation grid, the signal-chain map and the source meter
// on the right, each in its frame. The page holds its children in a fixed
// order; the relayout places them by that order.
#include <array>

#include "framework/graphics/IControls.h"

class Corvalith;

namespace vxmatrix {

// One effect of the signal-chain map: the switches that send each source into it.
struct ChainSlot {
  const char* name = "";
  std::array<int, 4> sourceParams{}; // OSC 1, OSC 2, OSC 3, sampler
  int miniParam = 0;                 // the noise mini sampler's switch, 0 for none
  int slot = -100;                   // effect slot id, -1 for a row that is no slot
};
inline constexpr int kChainSlotRows = 32;
// Filled once per process from the effect routing table.
const std::array<ChainSlot, kChainSlotRows>& chainSlots();
int chainSlotCount();

// Children of the page in creation order.
enum Child : int {
  kRoutingPanel, kMacrosPanel, kRoutingCaption, kMacrosCaption, kRouteList, kMacro1, kMacro2, kMacro3, kMacro4,
  kModGrid, kGridFrame, kChainMap, kSourceMeter, kRemapEditor, kPanelFrames, kUpperBox, kLowerBox, kChildCount
};

iplug::igraphics::IVTabPage* makeMatrixPage(Corvalith& plug);
void buildMatrixPage(Corvalith& plug, iplug::igraphics::IVTabPage* page);
void relayoutMatrixPage(iplug::igraphics::IContainerBase* page, const iplug::igraphics::IRECT& r);

} // namespace vxmatrix

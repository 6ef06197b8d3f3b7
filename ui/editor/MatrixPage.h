#pragma once
// The MATRIX page: the modulation route list with its remap-curve editor on
// the left, the modulation grid, the signal-chain map and the source meter
// on the right, each in its frame. The page holds its children in a fixed
// order; the relayout places them by that order.
#include "framework/graphics/IControls.h"

class Corvalith;

namespace vxmatrix {


// Children of the page in creation order.
enum Child : int {
  kRoutingPanel, kMacrosPanel, kRoutingCaption, kMacrosCaption, kRouteList, kMacro1, kMacro2, kMacro3, kMacro4,
  kModGrid, kGridFrame, kChainMap, kSourceMeter, kRemapEditor, kPanelFrames, kUpperBox, kLowerBox, kChildCount
};

iplug::igraphics::IVTabPage* makeMatrixPage(Corvalith& plug);
void buildMatrixPage(Corvalith& plug, iplug::igraphics::IVTabPage* page);
void relayoutMatrixPage(iplug::igraphics::IContainerBase* page, const iplug::igraphics::IRECT& r);

} // namespace vxmatrix

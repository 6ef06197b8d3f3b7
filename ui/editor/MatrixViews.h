#pragma once
// The views the MATRIX page places: the modulation route list, grid,
// signal-chain map and source meter. Until the remap curve editor exists, its
// place shows the routes' remap curves in text.
#include "framework/graphics/IControl.h"

class Corvalith;

namespace vxmatrix {

iplug::igraphics::IControl* makeRouteList(Corvalith& plug);
iplug::igraphics::IControl* makeModGrid(Corvalith& plug);
iplug::igraphics::IControl* makeChainMap(Corvalith& plug);
iplug::igraphics::IControl* makeSourceMeter(Corvalith& plug);
iplug::igraphics::IControl* makeRemapEditor(Corvalith& plug);

} // namespace vxmatrix

#pragma once
// The views the MATRIX page places. Until the modulation editors' own route
// list, grid, chain map, source meter and remap editor exist, each is a
// plain view that shows what the instrument holds in text: the routes, the
// sources in use, the effects each source feeds.
#include "framework/graphics/IControl.h"

class Corvalith;

namespace vxmatrix {

struct ChainSlot;

iplug::igraphics::IControl* makeRouteList(Corvalith& plug);
iplug::igraphics::IControl* makeModGrid(Corvalith& plug);
iplug::igraphics::IControl* makeChainMap(Corvalith& plug, const ChainSlot* rows, int count);
iplug::igraphics::IControl* makeSourceMeter(Corvalith& plug);
iplug::igraphics::IControl* makeRemapEditor(Corvalith& plug);

} // namespace vxmatrix

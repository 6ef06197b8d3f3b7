#pragma once
// The MATRIX page's modulation views and where they stand on the page: the
// route list (and under it the remap curve editor) in the left 60 %, the
// modulation grid, the signal-chain map and the source meter stacked in the
// right column.
#include "framework/graphics/IGraphicsStructs.h"

class Corvalith;
class VXModMatrixList;
class VXModMatrix;
class VXSignalChainMap;
class VXModSourceMeter;

namespace vxmatrixpage {

struct Views {
  VXModMatrixList* list = nullptr;
  VXModMatrix* grid = nullptr;
  VXSignalChainMap* chain = nullptr;
  VXModSourceMeter* meter = nullptr;
};

// New views with empty rectangles, set up as the page wants them (the chain
// map knows its effect slots, the meter ignores the mouse); the caller
// attaches them and owns them through the page.
Views create(Corvalith* plug);

struct Rects {
  iplug::igraphics::IRECT list, remap, grid, chain, meter;
};
// The rectangles for a page rectangle. The remap editor's rectangle is the
// lower part of the left column, for the page to give to that editor.
Rects layout(const iplug::igraphics::IRECT& page);
// Gives each view (those that are not null) its rectangle.
void place(const Views& v, const iplug::igraphics::IRECT& page);

} // namespace vxmatrixpage

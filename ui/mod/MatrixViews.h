#pragma once
// The MATRIX page's modulation views: the route list, the modulation grid,
// the signal-chain map and the source meter. The page places them.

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

} // namespace vxmatrixpage

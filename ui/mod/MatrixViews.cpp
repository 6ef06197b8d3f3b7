/*
 * Creates the four views with plain new and returns raw pointers, with the chain map's slot table
 * and its length already filled in.
 */
#include "ui/mod/MatrixViews.h"

#include "ui/mod/ModDiagram.h"
#include "ui/mod/ModMatrixList.h"

using namespace iplug::igraphics;

namespace vxmatrixpage {

Views create(Corvalith* plug) {
  Views v;
  v.list = new VXModMatrixList(IRECT(), plug);
  v.grid = new VXModMatrix(IRECT());
  v.chain = new VXSignalChainMap(IRECT());
  v.chain->slots = vxchain::chainSlots(v.chain->slotCount);
  v.meter = new VXModSourceMeter(IRECT());
  return v;
}

} // namespace vxmatrixpage

#include "ui/mod/MatrixViews.h"

#include "ui/mod/ModDiagram.h"
#include "ui/mod/ModMatrixList.h"

using namespace iplug::igraphics;

namespace vxmatrixpage {

namespace {
constexpr float kInset = 8.0f;
constexpr float kLeftShare = 0.60f;
constexpr float kGridShare = 0.44f, kChainShare = 0.72f;
// The route list's share of the left column; the remap editor takes the rest.
constexpr float kListShare = 0.62f;
} // namespace

Views create(Corvalith* plug) {
  Views v;
  v.list = new VXModMatrixList(IRECT(), plug);
  v.grid = new VXModMatrix(IRECT());
  v.chain = new VXSignalChainMap(IRECT());
  v.chain->slots = vxchain::chainSlots(v.chain->slotCount);
  v.meter = new VXModSourceMeter(IRECT());
  return v;
}

Rects layout(const IRECT& page) {
  const IRECT in = page.GetPadded(-kInset);
  const float w = in.W(), h = in.H(), split = in.L + kLeftShare * w;
  const float gridLine = in.T + kGridShare * h, chainLine = in.T + kChainShare * h;
  Rects r;
  const float listBottom = in.T + kListShare * h;
  r.list = IRECT(in.L, in.T, split, listBottom);
  r.remap = IRECT(in.L, listBottom + 6.0f, split, in.B);
  const float colL = split + 5.0f, colR = page.R - 10.0f;
  r.grid = IRECT(colL, page.T + 10.0f, colR, gridLine - 2.0f);
  r.chain = IRECT(colL, gridLine + 4.0f, colR, chainLine - 2.0f);
  r.meter = IRECT(colL, chainLine + 4.0f, colR, page.B - 10.0f);
  return r;
}

void place(const Views& v, const IRECT& page) {
  const Rects r = layout(page);
  if (v.list) v.list->SetTargetAndDrawRECTs(r.list);
  if (v.grid) v.grid->SetTargetAndDrawRECTs(r.grid);
  if (v.chain) v.chain->SetTargetAndDrawRECTs(r.chain);
  if (v.meter) v.meter->SetTargetAndDrawRECTs(r.meter);
}

} // namespace vxmatrixpage

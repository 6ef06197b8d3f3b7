// The script runner's lines for the signal-chain map, the modulation source
// meter and the LFO shape editor: what each shows and where its parts lie.
#include <algorithm>
#include <cstdio>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/ModDiagram.h"

using namespace iplug::igraphics;

namespace {

// Writes left, top, right, bottom with one decimal, so 62, 2, 160, 23 gives "62.0 2.0 160.0 23.0".
std::string SpacedRect(float l, float t, float r, float b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %.1f %.1f %.1f", l, t, r, b);
  return buf;
}

} // namespace

// The stages are rebuilt before the wires are collected, because a wire's row is an index into
// mStages. Entries are joined by "|", with ":olu" for a dim wire and ":canli" for the others.
std::string VXSignalChainMap::DevReport() {
  buildDsts_();
  Wire wires[kMaxWires];
  const int n = collectWires_(wires, kMaxWires);
  std::string out = "CHAINMAP dst=" + std::to_string(mStageCount) + " wires=" + std::to_string(n) + " ";
  for (int i = 0; i < n; ++i) {
    const Wire& w = wires[i];
    if (i) out += "|";
    // A kind outside the label range prints "?" instead of being looked up.
    out += w.kind >= 0 && w.kind < kKinds ? vxchain::srcLabel(w.kind) : "?";
    out += ">";
    out += mStages[static_cast<std::size_t>(w.row)].name;
    out += w.dim ? ":olu" : ":canli";
  }
  return out;
}

// Being const, it lays out nothing: the grid fields read zero until a draw has filled them, while
// rectT and rectB follow the current rectangle.
std::string VXModSourceMeter::DevReport() const {
  char buf[200];
  std::snprintf(buf, sizeof buf, "METER n=%d cols=%d rowH=%.2f lastB=%.2f rectT=%.2f rectB=%.2f", mDrawnRows, mDrawnCols,
                static_cast<double>(mDrawnRowH), static_cast<double>(mDrawnLastB), static_cast<double>(mRECT.T),
                static_cast<double>(mRECT.B));
  return buf;
}

std::string VXLFODisplay::DevReport() const {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  // Without a delegate, or with an index outside its parameters, shape is reported as -1.
  const bool known = dlg && shapeParam >= 0 && shapeParam < dlg->NParams();
  const int shape = known ? static_cast<int>(dlg->GetParam(shapeParam)->Value()) : -1;
  char buf[160];
  std::snprintf(buf, sizeof buf, "LFOD p=%d shape=%d steps=%d hidden=%d ui=%d", shapeParam, shape, steps.count,
                IsHidden() ? 1 : 0, stepCountUiOn_() ? 1 : 0);
  std::string out = buf;
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  // Lower edge of the header boxes, measured from T: a header of 24 gives 23, and one of 10 is
  // held at 12.
  const float e = std::max(headerH - 1.0f, 12.0f);
  // Covers the minus, value and plus boxes, which lie 2 px apart, plus 36 px to their left.
  out += "\tall " + SpacedRect(L + 62, T + 2, L + 160, T + e);
  out += "\tminus " + SpacedRect(L + 98, T + 2, L + 114, T + e);
  out += "\tvalue " + SpacedRect(L + 116, T + 2, L + 142, T + e);
  out += "\tplus " + SpacedRect(L + 144, T + 2, L + 160, T + e);
  out += "\tdraw " + SpacedRect(L + 4, T + headerH + 6, R - 4, B - 10);
  return out;
}

// The MATRIX page's views: the modulation editors' own, and a plain text
// view of the remap curves in use that redraws when they change.
#include "ui/editor/MatrixViews.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/editor/MatrixPage.h"
#include "ui/editor/PageRules.h"
#include "ui/mod/MatrixViews.h"
#include "ui/mod/ModDiagram.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModParamMap.h"

using namespace iplug::igraphics;

namespace vxmatrix {

namespace {

constexpr float kLineH = 16.0f, kPad = 8.0f, kTextSize = 12.0f;

// A titled list of text lines, recomputed on every poll and redrawn only when they change.
class VXMatrixTextView : public IControl {
public:
  using Lines = std::function<std::vector<std::string>()>;
  // The title pointer is kept without a copy, so it must outlive the view; a string literal does.
  VXMatrixTextView(const char* title, Lines lines) : IControl(IRECT()), mTitle(title), mLinesOf(std::move(lines)) {
    mIgnoreMouse = true;
  }
  // The poll also does the update: it fetches the lines and stores them when they differ. A hidden
  // view returns before fetching, so it keeps its old lines until the first poll after it is
  // shown. Unchanged lines leave the answer to the base class, which still reports other reasons
  // to redraw.
  bool IsDirty() override {
    if (IsHidden()) return false;
    std::vector<std::string> now = mLinesOf ? mLinesOf() : std::vector<std::string>{};
    if (now != mLines) {
      mLines = std::move(now);
      return true;
    }
    return IControl::IsDirty();
  }
  void Draw(IGraphics& g) override {
    // An area of 16 or less in width or height has no room inside the padding, so nothing is
    // drawn.
    if (!(mRECT.W() > 2.0f * kPad && mRECT.H() > 2.0f * kPad)) return;
    g.FillRoundRect(vxskin::litDisplay(VXD::bgDeep), mRECT, 4.0f);
    const IText title(kTextSize, VXStyle::cBlue, "Roboto-Regular", EAlign::Near, EVAlign::Middle);
    const IText body(kTextSize, vxskin::litText(VXStyle::cWhite.WithAlpha(210)), "Roboto-Regular", EAlign::Near, EVAlign::Middle);
    g.DrawText(title, mTitle, IRECT(mRECT.L + kPad, mRECT.T + 4.0f, mRECT.R - kPad, mRECT.T + 4.0f + kLineH));
    float y = mRECT.T + 6.0f + kLineH;
    // The placeholder is chosen only for drawing; mLines stays empty, so the comparison in IsDirty
    // sees the real list.
    const std::vector<std::string>& lines = mLines.empty() ? kNone : mLines;
    for (const std::string& l : lines) {
      // Lines that don't fit whole are dropped. In a view 100 high the first starts at 22 and the
      // limit is 96, so four lines are drawn and a fifth, ending at 102, is not.
      if (y + kLineH > mRECT.B - 4.0f) break;
      g.DrawText(body, l.c_str(), IRECT(mRECT.L + kPad, y, mRECT.R - kPad, y + kLineH));
      y += kLineH;
    }
  }

private:
  inline static const std::vector<std::string> kNone{"(none)"};
  const char* mTitle;
  Lines mLinesOf;
  std::vector<std::string> mLines;
};

// Prefers the name of the parameter behind the destination; an index outside the parameter range
// falls back to the destination's label, and a null label to "?", since a std::string can't be
// built from null.
std::string ParamName(const Corvalith& plug, int dest) {
  const int p = vxmoddrag::modDestToParam(dest);
  if (p >= 0 && p < plug.NParams()) return plug.GetParam(p)->GetName();
  const char* label = vxnode::modDestLabel(dest);
  return label ? label : "?";
}

std::string SourceName(int source) {
  const char* label = vxnode::modSourceLabel(source);
  return label ? label : "?";
}

} // namespace

// This and the next three ask create for a single view by its flag and return the matching field,
// so flag and field must be changed together.
IControl* makeRouteList(Corvalith& plug) { return vxmatrixpage::create(&plug, vxmatrixpage::kList).list; }

IControl* makeModGrid(Corvalith& plug) { return vxmatrixpage::create(&plug, vxmatrixpage::kGrid).grid; }

IControl* makeChainMap(Corvalith& plug) { return vxmatrixpage::create(&plug, vxmatrixpage::kChain).chain; }

IControl* makeSourceMeter(Corvalith& plug) { return vxmatrixpage::create(&plug, vxmatrixpage::kMeter).meter; }

// The lambda holds a raw pointer to plug and runs on each poll of the visible view, so plug must
// outlive the control.
IControl* makeRemapEditor(Corvalith& plug) {
  const Corvalith* p = &plug;
  return new VXMatrixTextView("REMAP CURVES", [p] {
    std::vector<std::string> out;
    for (int i = 0; i < p->extraModSlotCount(); ++i) {
      const vxnode::ExtraSlot s = p->extraModSlot(i);
      // Slots without a curve are skipped. Curves are stored from 0 and shown from 1, so remap 0
      // reads "curve 1"; two slots sharing a curve give two lines.
      if (s.remap != vxnode::ExtraSlot::kNoRemap)
        out.push_back(SourceName(s.source) + " \u2192 " + ParamName(*p, s.dest) + ": curve " + std::to_string(s.remap + 1));
    }
    return out;
  });
}

} // namespace vxmatrix

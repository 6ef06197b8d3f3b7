/*
 * Draws and operates two small two-way selectors and a frame that reflects the second. The source
 * switch takes its state from its parameter: a press turns the current value into its wavetable or
 * sample counterpart and writes it back. The X-morph selector instead holds its choice in selected
 * and reports a change through onSelect, while its dots come from two parameters read at draw
 * time. The frame reads the same two parameters to decide whether it is lit.
 */
#include "ui/widgets/VXSelectors.h"

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
const IColor kInk(255, 10, 14, 18);
const IColor kSelInk(255, 14, 17, 22);
constexpr int kFollowFirst = 4;
} // namespace

// ---- source switch ------------------------------------------------------------

VXOscSrcSwitch::VXOscSrcSwitch(const IRECT& r, int paramIdx, bool compact) : IControl(r, paramIdx), compact(compact) {
  mDblAsSingleClick = true;
}

IRECT VXOscSrcSwitch::Box() const {
  const IRECT& r = GetRECT();
  const float cy = r.MH();
  // A tall control gets a box 22 high around its middle: a height of 30 from 0 gives 4 to 26, then
  // 5 to 25 after the inset.
  return (r.H() > 22.0f ? IRECT(r.L, cy - 11.0f, r.R, cy + 11.0f) : r).GetPadded(-1.0f);
}

void VXOscSrcSwitch::OnMouseDown(float x, float, const IMouseMod& mod) {
  const iplug::IParam* p = GetParam();
  if (mod.R || !p) return;
  const int b = static_cast<int>(p->FromNormalized(GetValue()));
  const IRECT& r = GetRECT();
  // Compact flips the side wherever the press lands; otherwise the halves split at the middle that
  // Draw uses.
  const bool wantSample = compact ? !SampleSide(b) : x >= 0.5f * ((r.L + 1.0f) + (r.R - 1.0f));
  // Values from 4 up keep to the pair 4 and 5, others go to 0 and 1: at 5 a press on the left
  // gives 4, while at 3 it gives 0.
  const int next = (b >= kFollowFirst ? kFollowFirst : 0) + (wantSample ? 1 : 0);
  if (next == b) return;
  SetValue(vxNormalizedOf(*p, next));
  // Passing true also sends the new value to the parameter; SetDirty(false) elsewhere just
  // redraws.
  SetDirty(true);
}

void VXOscSrcSwitch::OnMouseOver(float, float, const IMouseMod&) {
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXOscSrcSwitch::OnMouseOut() {
  if (hover) {
    hover = false;
    SetDirty(false);
  }
}

void VXOscSrcSwitch::Draw(IGraphics& g) {
  const IRECT box = Box();
  g.FillRoundRect(hover ? VXD::dropFillHi : VXD::dropFill, box, 4.0f);
  g.DrawRoundRect(VXD::dropEdge, box, 4.0f, nullptr, 1.0f);
  const iplug::IParam* p = GetParam();
  const bool sample = p && SampleSide(static_cast<int>(p->FromNormalized(GetValue())));
  if (compact) {
    if (sample) g.FillRoundRect(VXStyle::glPillOn, box.GetPadded(-2.0f), 3.0f);
    g.DrawText(IText(9.0f, sample ? kInk : VXD::textMid, kFont), "SAMPLE", box);
    return;
  }
  const float mid = box.MW();
  const IRECT left(box.L, box.T, mid, box.B), right(mid, box.T, box.R, box.B);
  g.FillRoundRect(VXStyle::glPillOn, (sample ? right : left).GetPadded(-2.0f), 3.0f);
  g.DrawText(IText(9.5f, sample ? VXD::textLow : kInk, kFont), "WT", left);
  g.DrawText(IText(9.5f, sample ? kInk : VXD::textLow, kFont), "SAMPLE", right);
}

// ---- X-morph selector -----------------------------------------------------------

VXXMorphSel::VXXMorphSel(const IRECT& r, std::function<void(int)> onSelect)
    : IControl(r), onSelect(std::move(onSelect)) {
  SetTooltip("XMorph 1 / 2: two independent crossfaders. Pick which one the slider and its A / B handles show; a dot "
             "marks an XMorph that is switched on.");
}

void VXXMorphSel::OnMouseDown(float x, float, const IMouseMod& mod) {
  if (mod.R) return;
  const int k = Cell(x);
  // Pressing the selected cell does nothing, so onSelect hears changes alone. selected is set
  // before the call, so the callback already sees the new cell.
  if (k == selected) return;
  selected = k;
  if (onSelect) onSelect(k);
  SetDirty(false);
}

void VXXMorphSel::OnMouseOver(float x, float y, const IMouseMod& mod) {
  const int k = Cell(x);
  if (k != hover) {
    hover = k;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void VXXMorphSel::OnMouseOut() {
  if (hover != -1) {
    hover = -1;
    SetDirty(false);
  }
  IControl::OnMouseOut();
}

void VXXMorphSel::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  const bool on[2] = {vxParamValue(*this, kOn1, 0.0) >= 0.5, vxParamValue(*this, kOn2, 0.0) >= 0.5};
  g.FillRoundRect(VXD::dropFill, r, 4.0f);
  const float hw = r.W() / 2.0f;
  const IRECT cells[2] = {IRECT(r.L + 1.0f, r.T + 1.0f, r.L + hw - 1.0f, r.B - 1.0f),
                          IRECT(r.L + hw + 1.0f, r.T + 1.0f, r.R - 1.0f, r.B - 1.0f)};
  const char* labels[2] = {"1", "2"};
  for (int i = 0; i < 2; ++i) {
    const IRECT& c = cells[i];
    const bool sel = i == selected;
    if (sel)
      g.FillRoundRect(VXStyle::kAccent.WithAlpha(230), c, 3.0f);
    else if (i == hover)
      g.FillRoundRect(VXD::dropFillHi, c, 3.0f);
    g.DrawText(IText(10.5f, sel ? kSelInk : VXD::textHi, kFont), labels[i], IRECT(c.L, c.T, c.R, c.B - 3.0f));
    // The dot shows a parameter that is on, whichever cell is selected, and turns dark to stay
    // visible on the accent fill.
    if (on[i]) g.FillCircle(sel ? kSelInk : VXStyle::kAccent, c.MW(), c.B - 3.5f, 1.8f);
  }
  g.DrawRoundRect(VXD::chipBord, r, 4.0f, nullptr, 1.0f);
}

bool VXXMorphFrame::Lit() const {
  return vxParamValue(*this, VXXMorphSel::kOn1, 0.0) >= 0.5 || vxParamValue(*this, VXXMorphSel::kOn2, 0.0) >= 0.5;
}

void VXXMorphFrame::Draw(IGraphics& g) {
  const bool lit = Lit();
  g.DrawRoundRect(lit ? IColor(210, 236, 240, 250) : IColor(120, 220, 226, 236), GetRECT().GetPadded(-0.5f), 6.0f,
                  nullptr, lit ? 1.4f : 1.0f);
}

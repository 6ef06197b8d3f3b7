/*
 * Draws outlines around cards and groups as controls of their own. For card panels this takes two
 * steps: OnInit marks the panels that stand before the control as framed elsewhere, and Draw then
 * paints their frames from a kept list that is rebuilt when the parent's child count changes. The
 * oscillator EQ frame compares its parameters with the state it last drew to decide on a redraw,
 * and the group box paints through a cached picture keyed by its look.
 */
#include "ui/widgets/VXFrames.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr float kMinSize = 4.0f;
const IColor kGroupLine(210, 236, 240, 250);
bool TooSmall(const IRECT& r) { return r.W() < kMinSize || r.H() < kMinSize; }
} // namespace

std::vector<VXPanel*> VXPanelFrames::PanelsBefore_() const {
  std::vector<VXPanel*> out;
  auto* parent = dynamic_cast<IContainerBase*>(GetParent());
  if (!parent) return out;
  for (int i = 0; i < parent->NChildren(); ++i) {
    IControl* c = parent->GetChild(i);
    // Stopping here leaves out panels that come later in the child list: they are neither marked
    // nor framed by this control.
    if (c == this) break;
    if (auto* p = dynamic_cast<VXPanel*>(c)) out.push_back(p);
  }
  return out;
}

void VXPanelFrames::OnInit() {
  for (VXPanel* p : PanelsBefore_()) p->frameElsewhere = true;
}

void VXPanelFrames::Draw(IGraphics& g) {
  auto* parent = dynamic_cast<IContainerBase*>(GetParent());
  if (!parent) return;
  // mSeenChildren starts at -1, which no child count equals, so the first Draw builds the list.
  if (parent->NChildren() != mSeenChildren) {
    mPanels = PanelsBefore_();
    mSeenChildren = parent->NChildren();
  }
  for (VXPanel* p : mPanels) {
    if (p->IsHidden()) continue;
    // A panel cut by its page (a card scrolled half out of the rack) keeps
    // its frame inside the same cut as its face and contents.
    const IRECT& clip = p->GetClipRECT();
    // An empty clip counts as no cut, so the frame is drawn whole.
    if (clip.Empty()) {
      p->DrawFrame(g);
      continue;
    }
    g.PushClip(clip);
    p->DrawFrame(g);
    g.PopClip();
  }
}

void VXInsetFrame::Draw(IGraphics& g) { g.DrawRoundRect(VXStyle::cPanelBord, GetRECT(), radius, nullptr, 0.7f); }

void VXPairFrame::Draw(IGraphics& g) {
  if (TooSmall(GetRECT())) return;
  // The half-pixel inset keeps the 1 px stroke inside the rectangle: a left edge at 0 puts the
  // path at 0.5 and the ink from 0 to 1.
  g.DrawRoundRect(VXD::chipBord, GetRECT().GetPadded(-0.5f), 6.0f, nullptr, 1.0f);
}

void VXGroupFrame::Draw(IGraphics& g) {
  if (TooSmall(GetRECT())) return;
  g.DrawRoundRect(kGroupLine, GetRECT().GetPadded(-0.5f), 6.0f, nullptr, 1.4f);
}

bool VXOscEqFrame::Active() const {
  // osc is an offset from each base: osc 1 reads 1489, 1492 and 1495. The absolute value lets cuts
  // count as well as boosts.
  for (int base : {kLowGain, kMidGain, kHighGain})
    if (std::fabs(vxParamValue(*this, base + osc, 0.0)) > 1e-6) return true;
  return false;
}

bool VXOscEqFrame::IsDirty() {
  if (IControl::IsDirty()) return true;
  if (IsHidden()) return false;
  // Only a change between lit and unlit asks for a redraw; a gain moving from 3 to 5 does not.
  return Active() != lit;
}

void VXOscEqFrame::Draw(IGraphics& g) {
  if (TooSmall(GetRECT())) return;
  // Draw must store the state it shows, or IsDirty would go on reporting a difference.
  lit = Active();
  g.DrawRoundRect(lit ? kGroupLine : IColor(120, 220, 226, 236), GetRECT().GetPadded(-0.5f), 6.0f, nullptr,
                  lit ? 1.4f : 1.0f);
}

VXGroupBox::VXGroupBox(const IRECT& r) : IControl(r), accent(VXStyle::cPanelBord) { mIgnoreMouse = true; }

void VXGroupBox::Draw(IGraphics& g) {
  if (!(GetRECT().W() > 0.0f) || !(GetRECT().H() > 0.0f)) return;
  const IRECT r = GetRECT().GetPadded(-1.5f);
  // The key has to cover whatever the painting below depends on; an input left out would not cause
  // a repaint when it changes.
  std::uint64_t key = vxLookKey();
  for (float v : {r.L, r.T, r.R, r.B}) key = CacheKey(key, v);
  for (const IColor& c : {fill, accent, captionColor}) key = CacheKey(key, c);
  key = CacheKeyText(key, caption);
  // The 2 px margin holds the outer halo: its path lies 0.1 px outside the rectangle and half its
  // 2.4 px stroke adds 1.2.
  if (!g.BeginCached(mPicture, GetRECT().GetPadded(2.0f), key)) return;
  if (fill.A > 0) g.FillRoundRect(fill, r, 6.0f);
  // The glow takes 30% of the height up to 26 px: a 60 px box gets 18, a 100 px box 26.
  const IRECT band(r.L, r.T, r.R, r.T + std::min(26.0f, 0.3f * r.H()));
  IPattern glow = IPattern::CreateLinearGradient(0, band.T, 0, band.B);
  glow.AddStop(accent.WithAlpha(24), 0.0f).AddStop(accent.WithAlpha(0), 1.0f);
  g.FillRoundRect(glow, band, 6.0f);
  g.DrawRoundRect(accent.WithAlpha(34), r.GetPadded(1.6f), 8.0f, nullptr, 2.4f);
  g.DrawRoundRect(accent.WithAlpha(200), r, 6.0f, nullptr, 1.3f);
  if (!caption.empty() && captionColor.A > 0)
    g.DrawText(IText(9.0f, captionColor, "Roboto-Regular", EAlign::Near, EVAlign::Top), caption.c_str(),
               IRECT(r.L + 7.0f, r.T + 3.0f, r.R - 4.0f, r.T + 15.0f));
  g.EndCached(mPicture);
}

/*
 * Draws the tab row and turns mouse input into a selection, a per-tab popup menu or a drag of a
 * modulation source. A press finds its tab through TabAt and writes the index through the selected
 * pointer, whose target must outlive the strip. IsDirty compares what the activity and suffix
 * providers return now with what the last Draw stored, and asks for a frame when they differ or
 * the underline is still moving. Draw refreshes those stored values, advances the spring and
 * repaints the cached picture only when its key has changed.
 */
#include "ui/widgets/VXTabStrip.h"

#include "ui/widgets/ModMenuSlot.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
// Longest step in seconds that Draw hands to the spring: after a two second pause the underline
// still advances by 0.1 s.
constexpr float kMaxFrame = 0.1f;
constexpr float kFirstFrame = 0.016f;

} // namespace

// A null selected is accepted: no tab is then drawn as selected and the underline rests under tab
// 0.
VXTabStrip::VXTabStrip(const IRECT& r, std::vector<std::string> captions, int* selected, std::function<void(int)> onSelect,
                       std::vector<IColor> colors, std::vector<std::uint8_t> sources)
    : IControl(r), captions(std::move(captions)), selected(selected), onSelect(std::move(onSelect)),
      colors(std::move(colors)), sources(std::move(sources)), nowNs(vxSteadyNs) {
  // Starts at rest under the selected tab, so the first frames show no slide from tab 0.
  underline = selected ? static_cast<float>(*selected) : 0.0f;
  // Its marks and suffixes follow parameters and the editor's own tabs; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

void VXTabStrip::SetContextMenu(std::function<void(int, IPopupMenu&)> builder, std::function<void(int, int)> handler) {
  mBuilder = std::move(builder);
  mHandler = std::move(handler);
  mWantsRightClick = static_cast<bool>(mBuilder);
}

// Splits the width less a 2 px margin at either side into equal tabs, as Draw does. With a 304 px
// strip and 3 tabs each is 100 px wide: 250 px past the margin gives tab 2, and 300 gives 3, which
// is out of range and returns -1. Negative offsets are refused first because the cast truncates
// toward zero and would turn -0.5 into tab 0.
int VXTabStrip::TabAt(float x) const {
  const int n = N();
  const float f = x - (mRECT.L + 2.0f);
  if (n < 1 || f < 0.0f) return -1;
  const int k = static_cast<int>(f / ((mRECT.W() - 4.0f) / static_cast<float>(n)));
  return k >= 0 && k < n ? k : -1;
}

void VXTabStrip::OnMouseDown(float x, float y, const IMouseMod& mod) {
  const int k = TabAt(x);
  if (k < 0) return;
  // A right click with a builder leaves selection and drag state alone. The tab is kept in
  // mMenuTab because the choice arrives later, in OnPopupMenuSelection; a builder that adds no
  // items opens nothing.
  if (mod.R && mBuilder) {
    mMenu.Clear();
    mMenuTab = k;
    mBuilder(k, mMenu);
    if (mMenu.NItems() > 0 && GetUI()) GetUI()->CreatePopupMenu(*this, mMenu, IRECT(x, y, x + 1.0f, y + 1.0f));
    return;
  }
  if (selected && k != *selected) {
    *selected = k;
    // The index is stored before the callback, so onSelect already finds the new value behind the
    // pointer.
    if (onSelect) onSelect(k);
    SetDirty(false);
  }
  pressedTab = k;
  pressX = x;
  pressY = y;
  dragging = false;
}

void VXTabStrip::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  // A tab drags only if it has a nonzero entry in sources, which may be shorter than captions or
  // empty.
  if (pressedTab < 0 || pressedTab >= static_cast<int>(sources.size()) || sources[static_cast<std::size_t>(pressedTab)] == 0)
    return;
  if (!dragging) {
    const float dx = x - pressX, dy = y - pressY;
    // Squared distances avoid a root: 36 means 6 px. A move of (4, 4) gives 32 and is still a
    // click, (5, 4) gives 41 and starts the drag.
    if (dx * dx + dy * dy < kDragStartSq) return;
    dragging = true;
  }
  // The editor's drag state, which the drag overlay draws.
  if (!vxmoddrag::sourceDragActive(GetUI()))
    vxmoddrag::sourceDragBegin(GetUI(), sources[static_cast<std::size_t>(pressedTab)], pressX, pressY);
  vxmoddrag::sourceDragFollow(GetUI(), x, y);
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXTabStrip::OnMouseUp(float x, float y, const IMouseMod&) {
  if (dragging) {
    // The index needs no check here: dragging becomes true only after OnMouseDrag has found
    // pressedTab inside sources.
    vxmoddrag::sourceDragDrop(this, sources[static_cast<std::size_t>(pressedTab)], x, y);
    dragging = false;
  }
  pressedTab = -1;
}

void VXTabStrip::OnMouseOver(float x, float, const IMouseMod&) {
  const int k = TabAt(x);
  if (k != hoverTab) {
    hoverTab = k;
    SetDirty(false);
  }
}

void VXTabStrip::OnMouseOut() {
  if (hoverTab != -1) {
    hoverTab = -1;
    SetDirty(false);
  }
}

void VXTabStrip::OnPopupMenuSelection(IPopupMenu* menu, int) {
  const int item = menu ? menu->GetChosenItemIdx() : -1;
  if (menu && mHandler && item >= 0 && mMenuTab >= 0) mHandler(mMenuTab, item);
  SetDirty(false);
}

bool VXTabStrip::IsDirty() {
  if (!IsHidden()) {
    if (activeProvider && activeProvider() != activeMask) SetDirty(false);
    if (suffixProvider && suffixProvider() != suffix) SetDirty(false);
    // The underline springs on frame by frame until it rests under the
    // selected tab: a mark set while drawing would be cleared with the frame.
    if (underline != static_cast<float>(selected ? *selected : 0) || velocity != 0.0f) SetDirty(false);
  }
  return IControl::IsDirty();
}

// Velocity is updated first and the new velocity moves the underline. From rest at 0 toward tab 1
// with dt = 0.016, velocity becomes 0.016 * 484 = 7.74 and the underline about 0.124.
void VXTabStrip::StepSpring(float dt) {
  const float t = selected ? static_cast<float>(*selected) : 0.0f;
  velocity += dt * (kSpringRate * kSpringRate * (t - underline) - 2.0f * kSpringDamping * kSpringRate * velocity);
  underline += dt * velocity;
  // Snapping to the exact target ends the animation: IsDirty compares the floats exactly and would
  // keep asking for frames over a tiny remainder.
  if (std::fabs(t - underline) < 0.005f && std::fabs(velocity) < 0.01f) {
    underline = t;
    velocity = 0.0f;
  }
}

void VXTabStrip::Draw(IGraphics& g) {
  const int n = N();
  if (n < 1) return;
  const std::int64_t now = nowNs();
  const float dt = hasFrame ? std::clamp(static_cast<float>(static_cast<double>(now - lastFrameNs) / 1e9), 0.0f, kMaxFrame)
                            : kFirstFrame;
  lastFrameNs = now;
  hasFrame = true;
  // The providers and the spring run before the key is built, so the key describes the state about
  // to be drawn.
  if (dimmedProvider) dimmedMask = dimmedProvider();
  if (activeProvider) activeMask = activeProvider();
  if (suffixProvider) suffix = suffixProvider();
  StepSpring(dt);
  const int sel = selected ? *selected : -1;

  // The strip is kept as a picture: a page drawn whole copies it unless a
  // tab, its state or the underline moved. Its ink stays inside the strip,
  // the area its own redraws clear: the underline's glow outside it would
  // be left behind where the underline passed.
  const IRECT& r = mRECT;
  // Whatever the drawing below depends on has to enter this key; a value left out could change
  // while the old picture stays on screen.
  std::uint64_t key = vxLookKey();
  for (const IColor* c : {&VXD::bgPanel, &VXD::bgRaised, &VXD::accentMain, &VXD::textMid, &VXD::textHi})
    key = CacheKey(key, *c);
  for (int v : {n, sel, hoverTab, dimmedMask, activeProvider ? activeMask : -1}) key = CacheKey(key, v);
  key = CacheKey(key, underline);
  for (const std::string& c : captions) key = CacheKeyText(key, c);
  key = CacheKeyText(key, suffix);
  for (const IColor& c : colors) key = CacheKey(key, c);
  key = CacheKey(key, colors.size());
  if (!g.BeginCached(mPicture, r, key)) return;
  g.FillRoundRect(VXD::bgPanel, r, 8.0f);
  const float w = (r.W() - 4.0f) / static_cast<float>(n);
  for (int k = 0; k < n; ++k) {
    const float x0 = r.L + 2.0f + k * w, y0 = r.T + 1.0f, x1 = x0 + w, y1 = r.B - 1.0f;
    const IRECT inset = IRECT(x0, y0, x1, y1).GetPadded(-0.5f);
    const IRECT outline(x0 + 1.0f, y0 + 1.0f, x1 - 1.0f, y1 - 1.0f);
    const bool isSel = k == sel;
    if (isSel || k == hoverTab) g.FillRoundRect(isSel ? VXD::bgRaised : VXD::bgPanel, inset, 3.0f);
    IColor ink = VXD::textMid;
    if (isSel) {
      g.FillRoundRect(VXD::accentMain.WithAlpha(26), inset, 3.0f);
      g.FillRoundRect(VXD::accentMain.WithAlpha(235), IRECT(x0 + 4.0f, y0 + 1.0f, x1 - 4.0f, y0 + 3.0f), 1.0f);
      g.DrawRoundRect(VXD::accentMain.WithAlpha(150), outline, 3.0f, nullptr, 1.2f);
      ink = VXD::textHi;
    } else {
      g.DrawRoundRect(VXD::textMid.WithAlpha(k == hoverTab ? 150 : 100), outline, 3.0f, nullptr, 1.0f);
    }
    float textLeft = x0;
    const float mx = x0 + 10.0f, my = 0.5f * (y0 + y1);
    // A tab with its own colour shows that dot and never the activity mark; tabs past the end of
    // colors fall back to the mark if there is a provider.
    if (k < static_cast<int>(colors.size())) {
      const IColor& c = colors[static_cast<std::size_t>(k)];
      g.FillCircle(isSel ? c : c.WithAlpha(static_cast<int>(c.A * 0.45f)), mx, my, isSel ? 4.5f : 3.6f);
      textLeft += 12.0f;
    } else if (activeProvider) {
      if (activeMask & (1 << k)) {
        g.FillCircle(VXD::accentMain.WithAlpha(70), mx, my, 5.5f);
        g.FillCircle(VXD::accentMain, mx, my, 3.6f);
      } else {
        g.DrawCircle(VXD::textMid.WithAlpha(120), mx, my, 3.4f, nullptr, 1.0f);
      }
      textLeft += 12.0f;
    }
    g.DrawText(IText(10.0f, ink, "Roboto-Regular"), (captions[static_cast<std::size_t>(k)] + suffix).c_str(),
               IRECT(textLeft, y0, x1, y1));
    // Painted after the dot and caption so that the translucent veil darkens both.
    if (dimmedMask & (1 << k)) g.FillRoundRect(IColor(150, 8, 10, 16), inset, 3.0f);
  }
  // The underline is a fractional tab index, and 0.5 moves it to the tab's centre. With 100 px
  // tabs and underline = 1 the line is centred 152 px from the left edge and is 55 px long.
  const float ux = r.L + 2.0f + w * (0.5f + underline), h = 0.275f * w, uy = r.B - 2.0f;
  g.DrawLine(VXD::accentMain.WithAlpha(70), ux - h - 2.0f, uy, ux + h + 2.0f, uy, nullptr, 4.5f);
  g.DrawLine(VXD::accentMain, ux - h, uy, ux + h, uy, nullptr, 2.0f);
  g.EndCached(mPicture);
}

/*
 * Keeps a scrollable page of controls by storing an unscrolled home rectangle for each registered
 * child. A relayout calls Register for the children, sets the viewport, content height and scroll
 * limit, and then calls ApplyScroll, which moves each child to its home less the offset and hides
 * those out of view. Buttons, thumb and wheel all change the offset through ScrollTo, which clamps
 * it and runs ApplyScroll again. The scroll bar's rectangles are worked out from the same fields,
 * and both drawing and mouse handling use them.
 */
#include "ui/fx/FxRack.h"

#include <algorithm>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

namespace {

// The right and bottom edges are outside, so touching rectangles never both claim a point. An
// empty rectangle contains nothing, which turns off the bar's parts when there is nothing to
// scroll.
bool Inside(const IRECT& r, float x, float y) {
  if (r.L == 0.0f && r.T == 0.0f && r.R == 0.0f && r.B == 0.0f) return false;
  return x >= r.L && x < r.R && y >= r.T && y < r.B;
}

// The clip is set on each call, so the default empty one removes a clip left from an earlier
// scroll position.
void Place(IControl* c, const IRECT& r, const IRECT& clip = IRECT()) {
  c->SetClipRECT(clip);
  c->SetTargetAndDrawRECTs(r);
  if (c->GetMouseIsOver()) c->OnMouseOut();
  c->OnResize();
}

} // namespace

VXFXRack::VXFXRack(IVTabPageBuildFunc build, ResizeFunc resize)
    : IVTabPage(std::move(build), std::move(resize), DEFAULT_STYLE, 0.0f) {}

void VXFXRack::OnAttached() {
  IVTabPage::OnAttached();
  // The page takes the scroll-bar clicks and the wheel over empty rack area.
  SetIgnoreMouse(false);
}

int VXFXRack::IndexOf(const IControl* child) const {
  for (int i = 0; i < NChildren(); ++i)
    if (GetChild(i) == child) return i;
  return -1;
}

// Both lists grow together up to the index. Children skipped over stay unmanaged, and ApplyScroll
// leaves them where they are.
void VXFXRack::Register(int index, const IRECT& home) {
  if (index < 0) return;
  const auto need = static_cast<std::size_t>(index) + 1;
  if (homes.size() < need) {
    homes.resize(need);
    managed.resize(need, false);
  }
  homes[static_cast<std::size_t>(index)] = home;
  managed[static_cast<std::size_t>(index)] = true;
}

void VXFXRack::ApplyScroll() {
  const float clipTop = viewport.T + headerInset;
  const std::size_t n = std::min(homes.size(), managed.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!managed[i]) continue;
    IControl* c = GetChild(static_cast<int>(i));
    if (!c) continue;
    const IRECT& h = homes[i];
    const float t = h.T - scroll, b = h.B - scroll, height = h.B - h.T;
    // Half a pixel of tolerance keeps rounding from hiding a child that just touches an edge.
    // Small children are hidden as soon as they are cut at all, while taller ones are clipped.
    bool parked = b < clipTop - 0.5f || t > viewport.B + 0.5f;
    if (height <= kSmallChild && (t < clipTop - 0.5f || b > viewport.B + 0.5f)) parked = true;
    // An empty home parks the child for as long as it stands.
    if (h.L == 0.0f && h.T == 0.0f && h.R == 0.0f && h.B == 0.0f) parked = true;
    if (parked) {
      if (!c->IsHidden()) c->Hide(true);
      Place(c, kParkedRect);
    } else {
      // A child is shown again only while the rack itself is visible, so scrolling or a relayout
      // of a hidden page reveals nothing.
      if (c->IsHidden() && !IsHidden()) c->Hide(false);
      // A child partly out of view keeps its own rectangle, so its title and
      // captions stay where they belong; only its drawing stops at the
      // header's edge and the viewport's bottom.
      const bool cut = t < clipTop - 0.5f || b > viewport.B + 0.5f;
      Place(c, IRECT(h.L, t, h.R, b), cut ? IRECT(mRECT.L, clipTop, mRECT.R, viewport.B) : IRECT());
    }
  }
  ComputeBar_();
}

// An unchanged offset returns early, so scrolling against either end moves and redraws nothing.
void VXFXRack::ScrollTo(float offset) {
  offset = std::clamp(offset, 0.0f, std::max(0.0f, maxScroll));
  if (offset == scroll) return;
  scroll = offset;
  ApplyScroll();
  SetDirty(false);
  if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
}

void VXFXRack::ScrollToChild(const IControl* child, float margin) {
  const int n = static_cast<int>(std::min(homes.size(), managed.size()));
  for (int i = 0; i < n; ++i) {
    if (!managed[static_cast<std::size_t>(i)] || GetChild(i) != child) continue;
    // A negative margin asks for a place just below the header. With a viewport top of 6, an inset
    // of 82 and a home at 900, the offset is 808 and the child lands at 92, 4 px under the
    // header's edge.
    if (margin < 0.0f) margin = headerInset + 4.0f;
    ScrollTo(homes[static_cast<std::size_t>(i)].T - viewport.T - margin);
    return;
  }
}

void VXFXRack::Hide(bool hide) {
  IVTabPage::Hide(hide);
  // Showing the page shows every child; those out of view go again.
  if (!hide) ApplyScroll();
}

void VXFXRack::ComputeBar_() {
  if (maxScroll <= 0.5f) {
    upButton = downButton = track = thumb = IRECT();
    return;
  }
  const IRECT& v = viewport;
  upButton = IRECT(v.R + 4, v.T + 4, v.R + 28, v.T + 26);
  downButton = IRECT(v.R + 4, v.B - 26, v.R + 28, v.B - 4);
  track = IRECT(v.R + 4, v.T + 29, v.R + 28, v.B - 29);
  const float tl = track.B - track.T;
  // The thumb's share of the track equals the visible share of the content, down to a minimum
  // length. A 600 px view of 1200 px gives a 271 px thumb on a 542 px track.
  const float len = std::max(kMinThumb, contentHeight > 0.0f ? tl * (v.B - v.T) / contentHeight : tl);
  const float f = maxScroll > 0.0f ? scroll / maxScroll : 0.0f;
  const float start = track.T + (tl - len) * f;
  const float cx = v.R + 4 + kBarWidth / 2;
  thumb = IRECT(cx - 10, start + 2, cx + 10, start + len - 2);
}

void VXFXRack::Draw(IGraphics& g) {
  const IRECT& r = mRECT;
  g.FillRect(VXStyle::glFxRackBg, r);
  if (viewport.T > r.T) g.FillRect(VXStyle::glFxRackBg, IRECT(r.L, r.T, r.R, viewport.T));
  if (viewport.B < r.B) g.FillRect(VXStyle::glFxRackBg, IRECT(r.L, viewport.B, r.R, r.B));
  ComputeBar_();
  if (maxScroll <= 0.5f) return;
  const IRECT& v = viewport;
  const IRECT bar(v.R + 4, v.T + 4, v.R + 28, v.B - 4);
  g.FillRoundRect(VXStyle::glScrollTrack, bar, 5.0f);
  g.DrawRoundRect(VXStyle::glScrollBord, bar, 5.0f, nullptr, 1.0f);
  for (int k = 0; k < 2; ++k) {
    const IRECT& b = k == 0 ? upButton : downButton;
    g.FillRoundRect(VXStyle::glScrollBord, b.GetPadded(-2.0f), 4.0f);
    const float cx = b.MW();
    if (k == 0)
      g.FillTriangle(VXStyle::glScrollTopI, cx - 6, b.B - 7, cx + 6, b.B - 7, cx, b.T + 6);
    else
      g.FillTriangle(VXStyle::glScrollTopI, cx - 6, b.T + 7, cx + 6, b.T + 7, cx, b.B - 6);
  }
  const IColor state = dragging ? VXStyle::glScrollDrag : VXStyle::glScrollIdle;
  const float grow[3] = {4.8f, 3.2f, 1.6f};
  const int alpha[3] = {10, 15, 30};
  for (int i = 0; i < 3; ++i) g.FillRoundRect(state.WithAlpha(alpha[i]), thumb.GetPadded(grow[i]), 4.0f);
  IPattern grad = IPattern::CreateLinearGradient(thumb.L, thumb.T, thumb.L, thumb.B);
  grad.AddStop(dragging ? VXStyle::glScrollTopD : VXStyle::glScrollTopI, 0.0f);
  grad.AddStop(dragging ? VXStyle::glScrollBotD : VXStyle::glScrollBotI, 1.0f);
  g.FillRoundRect(grad, thumb, 3.0f);
}

void VXFXRack::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (Inside(upButton, x, y)) {
    ScrollTo(scroll - kButtonStep);
    return;
  }
  if (Inside(downButton, x, y)) {
    ScrollTo(scroll + kButtonStep);
    return;
  }
  if (Inside(track, x, y)) {
    const float th = thumb.B - thumb.T;
    if (Inside(thumb, x, y)) {
      dragging = true;
      grab = y - thumb.T;
      return;
    }
    // A click beside the thumb centres it on the pointer, and the drag goes on from its middle.
    // With the track from 29 to 571, a 267 px thumb and a limit of 600, a click at 300 scrolls to
    // 300.
    const float span = (track.B - track.T) - th;
    if (span > 0.0f) ScrollTo(maxScroll * (y - th / 2 - track.T) / span);
    dragging = true;
    grab = th / 2;
    return;
  }
  IVTabPage::OnMouseDown(x, y, mod);
}

void VXFXRack::OnMouseDrag(float, float y, float, float, const IMouseMod&) {
  if (!dragging || maxScroll <= 0.0f) return;
  const float span = (track.B - track.T) - (thumb.B - thumb.T);
  if (span <= 0.0f) return;
  // Subtracting the grab distance keeps the point first touched under the pointer, so the thumb
  // does not jump when a drag starts.
  ScrollTo(maxScroll * (y - grab - track.T) / span);
}

void VXFXRack::OnMouseUp(float, float, const IMouseMod&) {
  if (!dragging) return;
  dragging = false;
  SetDirty(false);
}

void VXFXRack::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
  if (!Inside(viewport, x, y) || maxScroll <= 0.0f) return;
  ScrollTo(scroll - kWheelStep * d);
}

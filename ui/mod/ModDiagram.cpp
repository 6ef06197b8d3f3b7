/*
 * Paints the modulation routes as wires between a column of source chips and a column of
 * destination chips, on a scrolling panel whose frame, wires and scroll bar come from the base
 * class. VXModMatrix::Draw takes the routes from listRoutes, reduces them to unique rows, clamps
 * the scroll and only then fixes the row centres that chips and wires share. It keeps those
 * centres in members, so OnMouseOver tests the pointer against the last painted layout. The row
 * count it stores also sets the scroll range and the thumb size. IsDirty decides when to paint
 * again by hashing slot settings and rounded live values.
 */
#include "ui/mod/ModDiagram.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/EditorFace.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Least thumb height in px, so that a long list still leaves something to grab.
constexpr float kMinThumb = 20.0f;
// Period in milliseconds passed to the poll that paces repaints while live modulation moves.
constexpr int kRedrawMs = 125;
// Live values are rounded to 1/24 before hashing: 0.50 and 0.51 both become 12/24, so so small a
// change leaves the hash as it was.
constexpr float kLiveStep = 24.0f;

IColor Sk(int group, const IColor& c) { return vxskin::through(group, c); }
IText Txt(float size, const IColor& c, EAlign a = EAlign::Center) { return IText(size, c, kDefaultFontID, a, EVAlign::Middle); }

// Point at t on a cubic curve, from the start at 0 to the end at 1. The live dot stays on its wire
// only while the control points passed here equal those used in wire_.
void Bezier(float t, float x0, float y0, float c1x, float c1y, float c2x, float c2y, float x1, float y1, float& x, float& y) {
  const float u = 1.0f - t;
  x = u * u * u * x0 + 3.0f * u * u * t * c1x + 3.0f * u * t * t * c2x + t * t * t * x1;
  y = u * u * u * y0 + 3.0f * u * u * t * c1y + 3.0f * u * t * t * c2y + t * t * t * y1;
}

} // namespace

// ---- shared diagram ----------------------------------------------------------------------------------

float VXModDiagram::maxScroll() const { return std::max(contentH_() - visibleH_(), 0.0f); }

// Stretches a shorter column over the full row span: with 5 rows, 3 entries lie 4 * 34 / 2 = 68 px
// apart, so both columns start and end level. A lone entry gets step 0 and sits on row 0, which
// also avoids dividing by zero.
float VXModDiagram::spreadY_(int k, int n) const {
  const float step = n >= 2 ? static_cast<float>(mRowCount - 1) * kRowPitch / static_cast<float>(n - 1) : 0.0f;
  return rowY_(0) + static_cast<float>(k) * step;
}

// The thumb takes the visible share of the track: 200 px visible of 406 on a 199 px track gives
// about 98 px. At full scroll its bottom meets the end of the track. When nothing can scroll it
// returns false and leaves thumb untouched, so callers test the result before using it.
bool VXModDiagram::thumb_(IRECT& track, IRECT& thumb) const {
  const float maxS = maxScroll();
  track = IRECT(mRECT.R - 9.0f, mRECT.T + kHeaderH, mRECT.R - 1.0f, mRECT.B - 1.0f);
  if (!(maxS > 0.0f && visibleH_() > 0.0f)) return false;
  const float lt = track.H(), h = std::max(lt * visibleH_() / contentH_(), kMinThumb);
  const float top = track.T + (lt - h) * mScroll / maxS;
  thumb = IRECT(mRECT.R - 8.0f, top, mRECT.R - 2.0f, top + h);
  return true;
}

void VXModDiagram::dragTo_(float y) {
  IRECT track, thumb;
  if (!thumb_(track, thumb)) return;
  // Inverse of the thumb position in thumb_: the thumb's wanted top, as a fraction of its free
  // travel, becomes the same fraction of the scroll range. The 0.001 floor keeps the divisor
  // positive when the thumb fills the track.
  const float f = std::clamp((y - mGrab - track.T) / std::max(track.H() - thumb.H(), 0.001f), 0.0f, 1.0f);
  mScroll = f * maxScroll();
  SetDirty(false);
}

void VXModDiagram::OnMouseDown(float x, float y, const IMouseMod&) {
  IRECT track, thumb;
  if (!thumb_(track, thumb) || !track.Contains(x, y)) return;
  mScrollDrag = true;
  // A press on the thumb keeps the grabbed point under the pointer. A press elsewhere in the track
  // grabs the thumb by its middle, so it jumps there at once through dragTo_.
  mGrab = y >= thumb.T && y < thumb.B ? y - thumb.T : 0.5f * thumb.H();
  dragTo_(y);
}

void VXModDiagram::OnMouseDrag(float, float y, float, float, const IMouseMod&) {
  // Drags that began outside the scroll bar's track do nothing.
  if (mScrollDrag) dragTo_(y);
}

void VXModDiagram::OnMouseUp(float, float, const IMouseMod&) {
  mScrollDrag = false;
  clearHover_();
  SetDirty(false);
}

void VXModDiagram::OnMouseWheel(float, float, const IMouseMod&, float d) {
  // Positive wheel movement scrolls towards the top, 30 px per unit.
  mScroll = std::clamp(mScroll - kWheelStep * d, 0.0f, maxScroll());
  SetDirty(false);
}

void VXModDiagram::drawBarePanel_(IGraphics& g) const {
  g.FillRoundRect(VXStyle::cPanel, mRECT, 4.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, mRECT, 4.0f, nullptr, 1.0f);
}

void VXModDiagram::drawPanel_(IGraphics& g, const char* title, const IColor& titleColour) const {
  const IRECT panel(mRECT.L, mRECT.T + 5.0f, mRECT.R, mRECT.B);
  g.FillRoundRect(VXStyle::cPanel, panel, 4.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, panel.GetPadded(-3.0f), 4.0f, nullptr, 2.0f);
  const IText text = Txt(9.5f, titleColour, EAlign::Near);
  IRECT box = mRECT;
  const float w = g.MeasureText(text, title, box);
  // The chip is the measured title plus 18 px: 10 on the left for the coloured bar and its gap, 8
  // on the right.
  const IRECT chip(mRECT.L + 16.0f, mRECT.T - 5.0f, mRECT.L + 34.0f + w, mRECT.T + 9.0f);
  g.FillRoundRect(VXD::chipBg, chip, 3.0f);
  g.FillRoundRect(titleColour, IRECT(chip.L + 2.0f, chip.MH() - 4.0f, chip.L + 5.0f, chip.MH() + 4.0f), 1.5f);
  g.DrawText(text, title, IRECT(chip.L + 10.0f, chip.T, chip.R, chip.B));
}

void VXModDiagram::drawScrollBar_(IGraphics& g) const {
  IRECT track, thumb;
  if (!thumb_(track, thumb)) return;
  g.FillRoundRect(Sk(vxskin::kGroupFrame, IColor(40, 60, 60, 80)), track, 3.0f);
  g.FillRoundRect(Sk(vxskin::kGroupButton, mScrollDrag ? IColor(200, 150, 180, 230) : IColor(120, 120, 150, 200)), thumb, 3.0f);
}

// Both control points sit near xm, 10 px to either side, which gives the wire its S shape. f moves
// only those points vertically, so wires sharing both ends part in the middle yet still meet at
// the ports.
void VXModDiagram::wire_(IGraphics& g, float x0, float y0, float x1, float y1, float xm, float f, const IColor& c, float width,
                         bool dashed) {
  g.PathClear();
  g.PathMoveTo(x0, y0);
  g.PathCubicBezierTo(xm - 10.0f, y0 + f, xm + 10.0f, y1 + f, x1, y1);
  IStrokeOptions options;
  if (dashed) {
    options.mDash = {5.0f, 4.0f, 0.0f, 0.0f};
    options.mDashCount = 2;
  }
  g.PathStroke(IPattern(c), width, options);
}

void VXModDiagram::chip_(IGraphics& g, const IRECT& r, const IColor& outline, const char* label, float size, const IColor& text,
                         const IRECT& textRect) {
  g.FillRoundRect(Sk(vxskin::kGroupButton, IColor(255, 26, 29, 38)), r, 4.0f);
  g.DrawRoundRect(outline, r, 4.0f, nullptr, 1.0f);
  // Labels wider than their room shrink, never below 8 px.
  IText t = Txt(size, text);
  // MeasureText writes to the rectangle it is given, so it gets a copy and textRect stays intact
  // for drawing. A 12.5 px label measuring 100 px in 67 px of room is drawn at 12.5 * 67 / 100,
  // about 8.4 px.
  IRECT box = textRect;
  const float w = g.MeasureText(t, label, box);
  if (w > textRect.W() && w > 0.0f) t.mSize = std::max(size * textRect.W() / w, 8.0f);
  g.DrawText(t, label, textRect);
}

void VXModDiagram::port_(IGraphics& g, float x, float y, const IColor& c, bool hovered, int haloAlpha, int coreAlpha) {
  g.FillCircle(c.WithAlpha(haloAlpha), x, y, hovered ? 13.0f : 11.0f);
  g.FillCircle(c.WithAlpha(coreAlpha), x, y, hovered ? 9.0f : 7.0f);
}

// ---- modulation grid ---------------------------------------------------------------------------------

Corvalith* VXModMatrix::plug_() { return vxface::instrument(GetDelegate()); }

// Skips slots that are bypassed, lack a source or destination, or have both depth and
// depthModAmount within 0.01 of zero. The return value can exceed out.size(): 70 active routes
// give 64 entries and a result of 70.
int VXModMatrix::listRoutes(const Corvalith& plug, std::vector<Listed>& out) {
  out.clear();
  int active = 0;
  const int n = vxface::extraModSlotCount(plug);
  for (int i = 0; i < n; ++i) {
    const vxnode::ExtraSlot s = vxface::extraModSlot(plug, i);
    if (s.source == 0 || s.dest == 0 || s.bypass) continue;
    if (std::fabs(s.depth) <= 0.01f && std::fabs(s.depthModAmount) <= 0.01f) continue;
    // Counting goes on past the limit, since Draw needs the full total for its "+N more" badge.
    if (++active > kMaxListed) continue;
    Listed l;
    l.source = s.source;
    l.dest = s.dest;
    // A route driven only by its depth modulation shows that amount instead: depth 0 with
    // depthModAmount 0.4 is listed as 0.4.
    l.amount = std::fabs(s.depth) > 0.01f ? s.depth : s.depthModAmount;
    l.dead = VXModMatrixList::routeDead(&plug, s.source, s.dest, s.depth, s.depthModSource);
    out.push_back(l);
  }
  return active;
}

void VXModMatrix::Draw(IGraphics& g) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  if (mRECT.W() < 20.0f || mRECT.H() < 20.0f) return;
  if (!GetDelegate()) {
    drawBarePanel_(g);
    return;
  }
  drawPanel_(g, "ROUTING", IColor(235, 140, 170, 230));
  const Corvalith* plug = plug_();
  const int active = plug ? listRoutes(*plug, mListed) : 0;
  if (mListed.empty()) {
    const float mid = mRECT.MH();
    g.DrawText(Txt(11.0f, Sk(vxskin::kGroupText, IColor(180, 180, 200, 180))),
               "No routes yet.  Right-click a knob → Modulate with…  to add a route.", IRECT(L + 8.0f, mid - 20.0f, R - 8.0f, mid + 20.0f));
    // Rows from an earlier draw are dropped, so the pointer cannot hover over ports that are no
    // longer painted. This return comes before PushClip, so there is no clip to pop.
    mHoverSrc = mHoverDst = 0;
    mSrcY.fill(0.0f);
    mSrcRows = 0;
    mDstIds.clear();
    mDstY.clear();
    mRowCount = 2;
    return;
  }
  std::vector<int> srcIds;
  mDstIds.clear();
  // Several routes can share a source or destination; each id gets one row, in order of first
  // appearance.
  for (const Listed& l : mListed) {
    if (std::find(srcIds.begin(), srcIds.end(), l.source) == srcIds.end()) srcIds.push_back(l.source);
    if (std::find(mDstIds.begin(), mDstIds.end(), l.dest) == mDstIds.end()) mDstIds.push_back(l.dest);
  }
  mRowCount = static_cast<int>(std::max(srcIds.size(), mDstIds.size()));
  // Must follow the new row count and precede spreadY_: a shorter list lowers the scroll limit,
  // and the row centres depend on mScroll.
  clampScroll_();
  mSrcY.fill(0.0f);
  mSrcRows = static_cast<int>(srcIds.size());
  std::vector<float> srcY(srcIds.size());
  for (std::size_t k = 0; k < srcIds.size(); ++k) {
    srcY[k] = spreadY_(static_cast<int>(k), mSrcRows);
    // Indexed by source id, with 0 meaning that the source has no row. The range test keeps the
    // index inside the 71 entries.
    if (srcIds[k] >= 0 && srcIds[k] <= 70) mSrcY[static_cast<std::size_t>(srcIds[k])] = srcY[k];
  }
  mDstY.resize(mDstIds.size());
  for (std::size_t k = 0; k < mDstIds.size(); ++k) mDstY[k] = spreadY_(static_cast<int>(k), static_cast<int>(mDstIds.size()));

  // Keeps scrolled rows from painting over the title area and the border; the scroll bar is drawn
  // after the clip is popped.
  g.PushClip(IRECT(L + 1.0f, T + 21.0f, R - 1.0f, B - 1.0f));
  const IColor text = Sk(vxskin::kGroupText, IColor(235, 225, 232, 242));
  for (std::size_t k = 0; k < srcIds.size(); ++k) {
    const int s = srcIds[k];
    const bool hovered = s == mHoverSrc;
    const IColor c = vxModSrcColor(s);
    const IRECT chip(L + 6.0f, srcY[k] - 12.0f, L + 59.0f, srcY[k] + 12.0f);
    chip_(g, chip, c.WithAlpha(hovered ? 255 : 175), vxModSrcLabel(s), 12.5f, text, chip.GetPadded(-1.0f));
    port_(g, L + 62.0f, srcY[k], c, hovered, hovered ? 100 : 45, 255);
  }
  for (std::size_t k = 0; k < mDstIds.size(); ++k) {
    const bool hovered = mDstIds[k] == mHoverDst;
    const IColor c = hovered ? IColor(255, 255, 220, 160) : IColor(255, 200, 180, 120);
    const IRECT chip(R - 83.0f, mDstY[k] - 12.0f, R - 14.0f, mDstY[k] + 12.0f);
    chip_(g, chip, c.WithAlpha(hovered ? 255 : 175), vxModDstLabel(mDstIds[k]), 12.5f, text, chip.GetPadded(-1.0f));
    port_(g, R - 86.0f, mDstY[k], c, hovered, hovered ? 80 : 35, 255);
  }
  // Weakest first, so the strongest wires lie on top; equal ones keep their order.
  std::vector<Listed> order = mListed;
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t j = i + 1; j < order.size(); ++j)
      if (std::fabs(order[j].amount) < std::fabs(order[i].amount)) std::swap(order[i], order[j]);
  const int n = static_cast<int>(order.size());
  // Wires start and end 10 px inside the port centres, clear of the port cores.
  const float x0 = L + 72.0f, x1 = R - 96.0f, xm = 0.5f * ((L + 62.0f) + (R - 86.0f));
  char label[24];
  for (int k = 0; k < n; ++k) {
    const Listed& l = order[static_cast<std::size_t>(k)];
    const float ys = l.source >= 0 && l.source <= 70 ? mSrcY[static_cast<std::size_t>(l.source)] : 0.0f;
    const auto d = std::find(mDstIds.begin(), mDstIds.end(), l.dest);
    if (ys == 0.0f || d == mDstIds.end()) continue;
    const float yd = mDstY[static_cast<std::size_t>(d - mDstIds.begin())];
    // Fans the wires out by 3 px per place in the order: five wires get -6, -3, 0, 3 and 6.
    const float f = static_cast<float>(k - n / 2) * 3.0f;
    // A dead route gets only the dashed line, without glow, sign marker, live dot or percentage.
    if (l.dead) {
      wire_(g, x0, ys, x1, yd, xm, f, IColor(210, 225, 80, 80), 1.2f, true);
      continue;
    }
    const IColor c = vxModSrcColor(l.source);
    const float a = std::fabs(l.amount);
    // Stronger routes are more opaque and wider: an amount of 1 gives alpha 255 and a width of
    // 3.5, an amount near 0 about 120 and 1.5. The wider, fainter stroke goes first so that it
    // shows as a glow around this one.
    const IColor wireColour = c.WithAlpha(static_cast<int>(a * 135.0f + 120.0f));
    wire_(g, x0, ys, x1, yd, xm, f, c.WithAlpha(static_cast<int>(a * 40.0f + 30.0f)), a * 2.0f + 5.5f, false);
    wire_(g, x0, ys, x1, yd, xm, f, wireColour, a * 2.0f + 1.5f, false);
    const float my = 0.5f * (ys + yd) + f;
    // A negative amount is marked with a small diamond near the middle of the wire.
    if (l.amount < 0.0f) {
      g.PathClear();
      g.PathMoveTo(xm, my - 4.0f);
      g.PathLineTo(xm + 4.0f, my);
      g.PathLineTo(xm, my + 4.0f);
      g.PathLineTo(xm - 4.0f, my);
      g.PathClose();
      g.PathFill(IPattern(wireColour));
    }
    // The offset belongs to the destination, so routes into the same one show their dots at the
    // same fraction of the way. Offset 0 maps to the middle of the wire, -1 to the source end and
    // 1 to the destination end; 0.5 gives t = 0.75. Below 0.001 no dot is drawn.
    const float live = std::clamp(vxlive::destOffset(plug, l.dest), -1.0f, 1.0f);
    if (std::fabs(live) > 0.001f) {
      float px, py;
      Bezier(live * 0.5f + 0.5f, x0, ys, xm - 10.0f, ys + f, xm + 10.0f, yd + f, x1, yd, px, py);
      g.FillCircle(IColor(110, 255, 255, 255), px, py, 4.0f);
      g.FillCircle(c.WithAlpha(255), px, py, 2.2f);
    }
    // Labels cycle through three columns 48 px apart. The boxes are 42 px wide, so neighbouring
    // columns keep a 6 px gap even when their wires cross at the same height.
    const float bx = xm + 48.0f * static_cast<float>((k % 3) - 1);
    const IRECT box(bx - 21.0f, my + 3.0f, bx + 21.0f, my + 18.0f);
    g.FillRoundRect(Sk(vxskin::kGroupButton, IColor(232, 18, 21, 28)), box, 3.0f);
    // The sign is written for positive amounts too: 0.35 reads "+35%" and -0.35 reads "-35%".
    std::snprintf(label, sizeof(label), "%+d%%", static_cast<int>(std::lround(l.amount * 100.0f)));
    g.DrawText(Txt(9.5f, c.WithAlpha(245)), label, box);
  }
  if (active > static_cast<int>(mListed.size())) {
    const IRECT badge(R - 74.0f, B - 16.0f, R - 6.0f, B - 3.0f);
    g.FillRoundRect(Sk(vxskin::kGroupButton, IColor(190, 40, 44, 54)), badge, 3.0f);
    g.DrawRoundRect(Sk(vxskin::kGroupFrame, IColor(200, 150, 160, 190)), badge, 3.0f, nullptr, 0.8f);
    std::snprintf(label, sizeof(label), "+%d more", active - static_cast<int>(mListed.size()));
    g.DrawText(Txt(8.0f, Sk(vxskin::kGroupText, IColor(255, 210, 214, 228))), label, badge);
  }
  g.PopClip();
  drawScrollBar_(g);
}

// Only the ports react, not the chips beside them. Hover is cleared first, so moving off a port
// drops its highlight, and the first row within reach wins.
void VXModMatrix::OnMouseOver(float x, float y, const IMouseMod&) {
  mHoverSrc = mHoverDst = 0;
  if (std::fabs(x - (mRECT.L + 62.0f)) < 10.0f) {
    for (int s = 1; s <= 69; ++s)
      if (mSrcY[static_cast<std::size_t>(s)] != 0.0f && std::fabs(mSrcY[static_cast<std::size_t>(s)] - y) <= 10.0f) {
        mHoverSrc = s;
        break;
      }
  } else if (std::fabs(x - (mRECT.R - 86.0f)) < 12.0f) {
    // The second bound keeps the index valid in both vectors, which are separate members filled at
    // different points of Draw.
    for (std::size_t k = 0; k < mDstIds.size() && k < mDstY.size(); ++k)
      if (std::fabs(mDstY[k] - y) <= 12.0f) {
        mHoverDst = mDstIds[k];
        break;
      }
  }
  SetDirty(false);
}

void VXModMatrix::OnMouseOut() {
  clearHover_();
  SetDirty(false);
}

// While hidden it returns before touching mHash, so a change made in that time is still noticed
// once the grid is shown again.
bool VXModMatrix::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  const Corvalith* plug = plug_();
  if (!plug) return false;
  const int n = vxface::extraModSlotCount(*plug);
  std::uint64_t h = static_cast<std::uint64_t>(n);
  bool moving = false;
  for (int i = 0; i < n && i < kMaxListed; ++i) {
    const vxnode::ExtraSlot s = vxface::extraModSlot(*plug, i);
    // The float's raw bits go into the hash, so even the smallest change of depth counts; memcpy
    // reads them without breaking aliasing rules.
    std::uint32_t depthBits;
    std::memcpy(&depthBits, &s.depth, sizeof(depthBits));
    h = h * 0x9E3779B97F4A7C15ull + ((static_cast<std::uint64_t>(s.source) << 24) + s.dest * 256ull + depthBits);
    // A route bypassed from the list beside the grid leaves it at once.
    h = h * 0x9E3779B97F4A7C15ull + s.bypass;
    if (s.dest >= 1 && s.dest <= 788) {
      const float live = vxlive::destOffset(plug, s.dest);
      // Only the hash uses the rounded value; the moving flag tests the exact one.
      const float rounded = std::round(live * kLiveStep) / kLiveStep;
      std::uint32_t liveBits;
      std::memcpy(&liveBits, &rounded, sizeof(liveBits));
      h = h * 0x9E3779B97F4A7C15ull + liveBits;
      moving = moving || std::fabs(live) > 0.001f;
    }
  }
  // Storing the new hash means a change is reported once here; later calls return true only for a
  // further change or for the reasons above and below.
  if (h != mHash) {
    mHash = h;
    return true;
  }
  // With no change in the hash, a moving dot still asks for paced repaints, but only while the
  // interface counts as active. The order of the tests leaves the poll untouched when nothing
  // moves.
  return moving && vxUiActive(this) && vxPollBucketFor(this, kRedrawMs);
}

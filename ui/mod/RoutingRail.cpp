/*
 * Shows and edits a scrolling list in which the filter binds come first and the instrument's
 * modulation routes follow, so one row index covers both. Rows are not kept between calls:
 * painting, drags and menu choices ask rowAt, which reads the instrument afresh, and edits are
 * written straight back to it. A press starts an add, a menu or a depth drag; for a menu only the
 * row and kind are remembered, and OnPopupMenuSelection applies the choice. A drag suppresses undo
 * from press to release, so both ends must stay paired. IsDirty hashes the rows' state to decide
 * when a repaint is due.
 */
#include "ui/mod/RoutingRail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/LiveValues.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr float kListTop = 31.0f;
constexpr float kWheelStep = 32.0f;
constexpr int kRedrawMs = 125;
constexpr float kLiveStep = 24.0f;
constexpr int kWireSegments = 24;
enum { kPartNone = 0, kPartSrc = 1, kPartDst = 2, kPartRow = 3 };
// Stored in mMenuKind to tell the selection handler how to read a tag: for the two pickers it is a
// source or destination number, for the context menu one of the kItem values below.
enum { kKindSource = 0, kKindDest = 1, kKindContext = 2 };
enum { kItemDelete = 0, kItemBipolar = 1, kItemStereo = 2, kItemCurveReset = 3 };

IColor Sk(int group, const IColor& c) { return vxskin::through(group, c); }
IText Txt(float size, const IColor& c, EAlign a = EAlign::Center, EVAlign v = EVAlign::Middle) {
  return IText(size, c, kDefaultFontID, a, v);
}

// Multiplying before adding makes the order of values count, so two rows trading places change the
// result. Unsigned overflow wraps by definition, which a hash can rely on.
std::uint64_t Mix(std::uint64_t h, std::uint64_t v) { return h * 0x9E3779B97F4A7C15ull + v; }
// Copies the float's bit pattern, so a change too small to survive a cast to integer still alters
// the hash.
std::uint64_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

} // namespace

VXRoutingRail::VXRoutingRail(const IRECT& r, Corvalith* plug) : IControl(r), mPlug(plug) {
  // Its picture follows parameters and renders; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

// The rail owns the menu, which has to stay alive while it is open because the choice comes back
// as an item of it.
VXRoutingRail::~VXRoutingRail() { delete mMenu; }

Corvalith* VXRoutingRail::plug_() { return mPlug ? mPlug : vxface::instrument(GetDelegate()); }

int VXRoutingRail::routeCount_() {
  const Corvalith* p = plug_();
  return p ? vxface::extraModSlotCount(*p) : 0;
}

// Refills mPins on each call, so the bind list and its count agree when rowAt or the paint loop
// uses them next.
int VXRoutingRail::pinnedCount() {
  VXModMatrixList::bindsOf(GetDelegate(), mPins);
  return static_cast<int>(mPins.size());
}

// Maps a row to a bind or a route. With 2 binds, rows 0 and 1 are binds and row 3 is route 1. A
// negative row, a row past the end or an absent instrument gives the default Row, whose bind is
// false and route is -1; callers test for that before they write.
VXRoutingRail::Row VXRoutingRail::rowAt(int row) {
  Row r;
  const int pins = pinnedCount();
  if (row < 0) return r;
  if (row < pins) {
    const Pin& p = mPins[static_cast<std::size_t>(row)];
    r.bind = true;
    r.bindParam = p.param;
    r.osc = p.osc;
    r.filter = p.filter;
    // A bind has no adjustable depth; full depth here gives its wire the width of a route at 100%.
    r.depth = 1.0f;
    return r;
  }
  Corvalith* plug = plug_();
  const int index = row - pins;
  if (!plug || index >= vxface::extraModSlotCount(*plug)) return r;
  const vxnode::ExtraSlot s = vxface::extraModSlot(*plug, index);
  r.source = s.source;
  r.dest = s.dest;
  r.depth = s.depth;
  r.bipolar = s.polarity != 0;
  r.stereo = s.stereo != 0;
  r.depthModulated = s.depthModSource != 0;
  r.bypass = s.bypass != 0;
  r.curve = s.curve;
  r.route = index;
  return r;
}

IRECT VXRoutingRail::addButton() const { return IRECT(mRECT.R - 24.0f, mRECT.T + 10.0f, mRECT.R - 6.0f, mRECT.T + 26.0f); }

IRECT VXRoutingRail::listArea() const { return IRECT(mRECT.L + 4.0f, mRECT.T + kListTop, mRECT.R - 4.0f, mRECT.B - 4.0f); }

// Rows are laid out from the list top and moved up by the scroll offset, so the rectangle can lie
// partly or wholly outside the list area.
IRECT VXRoutingRail::rowRect(int row) const {
  const float y0 = mRECT.T + kListTop + kRowPitch * static_cast<float>(row) - mScroll;
  return IRECT(mRECT.L + 4.0f, y0, mRECT.R - 4.0f, y0 + kRowH);
}

IRECT VXRoutingRail::srcChip(const IRECT& row) const {
  // Half of the 43 pixel row height, which centres the chip vertically. The width follows the rail
  // within limits: a rail 200 wide gives w = 192 and a chip of about 46, while the destination
  // chip gets about 81.
  const float w = (mRECT.R - 4.0f) - (mRECT.L + 4.0f), mid = row.T + 21.5f;
  return IRECT(mRECT.L + 6.0f, mid - 10.0f, mRECT.L + 6.0f + std::clamp(0.24f * w, 38.0f, 60.0f), mid + 10.0f);
}

IRECT VXRoutingRail::dstChip(const IRECT& row) const {
  const float w = (mRECT.R - 4.0f) - (mRECT.L + 4.0f), mid = row.T + 21.5f;
  return IRECT(mRECT.R - 6.0f - std::clamp(0.42f * w, 60.0f, 118.0f), mid - 10.0f, mRECT.R - 6.0f, mid + 10.0f);
}

// Inverts rowRect. It divides by the pitch and not the row height, so the 3 pixel gap under a row
// belongs to that row: unscrolled, 44 pixels below the list top is still row 0 and 46 is row 1.
// The list area is tested first, so scrolled rows cannot be hit through the header.
int VXRoutingRail::rowHit(float x, float y) {
  if (!listArea().Contains(x, y)) return -1;
  const int row = static_cast<int>(std::floor((y - (mRECT.T + kListTop) + mScroll) / kRowPitch));
  return row >= 0 && row < pinnedCount() + routeCount_() ? row : -1;
}

void VXRoutingRail::OnMouseDown(float x, float y, const IMouseMod& mod) {
  Corvalith* plug = plug_();
  if (!mod.R && addButton().Contains(x, y)) {
    if (plug) {
      // The new route starts with no source, no destination and zero depth, so it is drawn with
      // the "Src?" and "Dest?" chips until the pickers fill them in.
      vxface::addExtraModSlot(*plug, 0, 0, 0.0f);
      SetDirty(false);
    }
    return;
  }
  const int row = rowHit(x, y);
  if (row < 0) return;
  const Row view = rowAt(row);
  if (mod.R) {
    openContext(row, view, x, y);
    return;
  }
  const IRECT rr = rowRect(row);
  if (srcChip(rr).Contains(x, y)) {
    // The chips of a bind take the click but open nothing, as its two ends are fixed.
    if (!view.bind) openPicker(row, kKindSource);
    return;
  }
  if (dstChip(rr).Contains(x, y)) {
    if (!view.bind) openPicker(row, kKindDest);
    return;
  }
  // Only a real route can be dragged. Past this point undo is suppressed, and OnMouseUp or the
  // early exit in OnMouseDrag has to lift that again.
  if (view.bind || view.route < 0 || !plug) return;
  mDragRow = row;
  mDragY = y;
  mDragDepth = view.depth;
  mChanged = false;
  vxface::setUndoSuppressed(*plug, true);
}

void VXRoutingRail::OnMouseDrag(float, float y, float, float, const IMouseMod&) {
  Corvalith* plug = plug_();
  if (mDragRow < 0 || !plug) return;
  const Row view = rowAt(mDragRow);
  if (view.bind || view.route < 0) {
    // The route went away under the drag.
    vxface::setUndoSuppressed(*plug, false);
    // The drag closes itself here with its undo step, and clearing mDragRow keeps OnMouseUp from
    // pushing a second one.
    vxface::pushAuxUndo(*plug, true);
    mDragRow = -1;
    return;
  }
  // Depth is worked out from the press position and the depth at that moment, not added up per
  // event, so overshooting a limit leaves no offset on the way back. Moving 50 pixels up from 0.5
  // adds 50 * 0.006 = 0.3 and gives 0.8.
  const float depth = std::clamp(mDragDepth + (mDragY - y) * kDepthPerPixel, -1.0f, 1.0f);
  // Once set, the flag stays set until release, so a click without movement pushes no undo step.
  // The comparison is with the depth now stored in the slot.
  if (std::fabs(depth - view.depth) > 1e-6f) mChanged = true;
  vxface::setExtraModSlot(*plug, view.route, static_cast<std::uint8_t>(view.source), static_cast<std::uint16_t>(view.dest), depth);
  SetDirty(false);
}

void VXRoutingRail::OnMouseUp(float, float, const IMouseMod&) {
  Corvalith* plug = plug_();
  if (mDragRow >= 0 && plug) {
    vxface::setUndoSuppressed(*plug, false);
    if (mChanged) vxface::pushAuxUndo(*plug, true);
  }
  mChanged = false;
  mDragRow = -1;
}

// A positive d moves towards the top: from an offset of 40, one step of 32 leaves 8 and the next
// stops at 0. When the content fits the list, the maximum is 0 and the wheel has no effect on the
// offset.
void VXRoutingRail::OnMouseWheel(float, float, const IMouseMod&, float d) {
  const float maxScroll = std::max(0.0f, contentH_() - listArea().H());
  mScroll = std::clamp(mScroll - kWheelStep * d, 0.0f, maxScroll);
  SetDirty(false);
}

void VXRoutingRail::OnMouseOver(float x, float y, const IMouseMod&) {
  const int row = rowHit(x, y);
  int part = kPartNone;
  if (row >= 0) {
    const IRECT rr = rowRect(row);
    part = srcChip(rr).Contains(x, y) ? kPartSrc : dstChip(rr).Contains(x, y) ? kPartDst : kPartRow;
  }
  const bool add = addButton().Contains(x, y);
  // Repaints only when the row, the part or the add button's state changes, not on each pointer
  // movement.
  if (row != mHoverRow || part != mHoverPart || add != mAddHover) {
    mHoverRow = row;
    mHoverPart = part;
    mAddHover = add;
    SetDirty(false);
  }
}

void VXRoutingRail::OnMouseOut() {
  if (mHoverRow >= 0 || mAddHover) {
    mHoverRow = -1;
    mHoverPart = kPartNone;
    mAddHover = false;
    SetDirty(false);
  }
}

void VXRoutingRail::openPicker(int row, int kind) {
  const IRECT rr = rowRect(row);
  // The picker is anchored to the chip that was clicked. If it reports false, the remembered row
  // and kind stay as they were.
  if (!VXModMatrixList::showPicker(*this, mMenu, kind, kind == kKindSource ? srcChip(rr) : dstChip(rr))) return;
  mMenuRow = row;
  mMenuKind = kind;
}

void VXRoutingRail::openContext(int row, const Row& view, float x, float y) {
  IGraphics* g = GetUI();
  if (!g) return;
  // The selection handler receives just the menu, so the row and the kind must be in place before
  // the menu is created.
  mMenuRow = row;
  mMenuKind = kKindContext;
  delete mMenu;
  mMenu = new IPopupMenu("Route");
  if (view.bind) {
    mMenu->AddItem("Disable Bind", kItemDelete);
  } else {
    mMenu->AddItem("Delete Route", kItemDelete);
    // For a source that is inert to the bipolar switch, the item keeps its place but says so, and
    // choosing it changes nothing.
    const bool inert = VXModMatrixList::srcInertBipolarFor(plug_(), view.source);
    mMenu->AddItem(inert ? "Bipolar (source is already bipolar)" : "Bipolar", kItemBipolar)->SetChecked(view.bipolar);
    mMenu->AddItem("Stereo", kItemStereo)->SetChecked(view.stereo);
    if (std::fabs(view.curve) > 1e-4f) {
      char text[48];
      std::snprintf(text, sizeof(text), "Curve: reset (now %+.2f)", static_cast<double>(view.curve));
      mMenu->AddItem(text, kItemCurveReset);
    }
  }
  g->CreatePopupMenu(*this, *mMenu, IRECT(x, y, x + 1.0f, y + 1.0f));
}

void VXRoutingRail::OnPopupMenuSelection(IPopupMenu* menu, int) {
  Corvalith* plug = plug_();
  IPopupMenu::Item* item = menu ? menu->GetChosenItem() : nullptr;
  const int row = mMenuRow;
  // The row is used up by one selection, even when nothing was chosen. A further call without a
  // new menu would look up row -1 and find neither a bind nor a route.
  mMenuRow = -1;
  if (!plug || !item) return;
  // The row is looked up again at the moment of choice, so if it no longer exists its route is -1
  // and nothing is written.
  const Row view = rowAt(row);
  const int tag = item->GetTag();
  if (mMenuKind == kKindSource || mMenuKind == kKindDest) {
    if (tag < 0 || view.bind || view.route < 0) return;
    if (mMenuKind == kKindDest)
      vxface::setExtraModSlot(*plug, view.route, static_cast<std::uint8_t>(view.source), static_cast<std::uint16_t>(tag), view.depth);
    else
      VXModMatrixList::writeRouteSource(*plug, view.route, tag);
  } else if (view.bind) {
    if (tag == kItemDelete) {
      vxgesture::Set gestures;
      // The value is sent between the start and the end of a gesture, so a host sees one complete
      // user edit of the parameter.
      gestures.begin(this, view.bindParam);
      if (iplug::IEditorDelegate* dlg = GetDelegate()) dlg->SendParameterValueFromUI(view.bindParam, 0.0);
      gestures.endAll();
    }
  } else if (view.route >= 0) {
    // setExtraModShaping takes polarity, curve and stereo together, so each case changes one of
    // them and hands the other two back from this slot.
    const vxnode::ExtraSlot s = vxface::extraModSlot(*plug, view.route);
    switch (tag) {
      case kItemDelete: vxface::removeExtraModSlot(*plug, view.route); break;
      case kItemBipolar:
        if (!VXModMatrixList::srcInertBipolarFor(plug, s.source))
          vxface::setExtraModShaping(*plug, view.route, s.polarity ? 0 : 1, s.curve, s.stereo);
        break;
      case kItemStereo:
        if (VXModMatrixList::stereoCapableDest(s.dest))
          vxface::setExtraModShaping(*plug, view.route, s.polarity, s.curve, s.stereo ? 0 : 1);
        break;
      case kItemCurveReset: vxface::setExtraModShaping(*plug, view.route, s.polarity, 0.0f, s.stereo); break;
      default: break;
    }
  }
  SetDirty(false);
}

void VXRoutingRail::Draw(IGraphics& g) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const IRECT panel(L, T + 7.0f, R, B);
  g.FillRoundRect(VXStyle::glRailBg, panel, 9.0f);
  g.DrawRoundRect(Sk(vxskin::kGroupFrame, IColor(180, 16, 18, 22)), panel, 9.0f, nullptr, 1.0f);
  g.DrawRoundRect(Sk(vxskin::kGroupAccent, IColor(70, 120, 200, 255)), panel.GetPadded(-1.0f), 8.0f, nullptr, 1.0f);
  const IText title = Txt(9.5f, IColor(230, 120, 200, 220), EAlign::Near);
  IRECT box(L + 20.0f, T, R, T + 14.0f);
  const float titleW = g.MeasureText(title, "MOD ROUTING", box);
  const IRECT chip(L + 10.0f, T, L + 28.0f + titleW, T + 14.0f);
  g.FillRect(VXStyle::cPanel, chip);
  g.FillRoundRect(IColor(230, 120, 200, 220), IRECT(L + 12.0f, T + 3.0f, L + 15.0f, T + 11.0f), 1.5f);
  g.DrawText(title, "MOD ROUTING", IRECT(L + 20.0f, T, chip.R, T + 14.0f));
  const IRECT add = addButton();
  g.FillRoundRect(Sk(vxskin::kGroupAccent, IColor(mAddHover ? 235 : 150, 60, 140, 110)), add, 3.0f);
  g.DrawText(Txt(13.0f, Sk(vxskin::kGroupText, IColor(255, 230, 255, 235))), "+", add);
  g.DrawLine(Sk(vxskin::kGroupFrame, IColor(70, 120, 150, 190)), L + 4.0f, T + 29.0f, R - 4.0f, T + 29.0f, nullptr, 0.7f);

  const IRECT list = listArea();
  const int rows = pinnedCount() + routeCount_();
  const float content = kRowPitch * static_cast<float>(rows);
  // Routes or binds may have gone since the last wheel event, so the offset is limited again
  // before any row is placed.
  mScroll = std::clamp(mScroll, 0.0f, std::max(0.0f, content - list.H()));
  g.PushClip(list);
  const Corvalith* plug = plug_();
  char text[48];
  for (int row = 0; row < rows; ++row) {
    const IRECT rr = rowRect(row);
    // Skips rows wholly outside the list; those partly visible are cut by the clip.
    if (rr.B <= list.T || rr.T >= list.B) continue;
    const Row view = rowAt(row);
    if (row == mHoverRow) g.FillRoundRect(Sk(vxskin::kGroupButton, IColor(26, 160, 190, 230)), rr, 3.0f);
    const IColor colour = view.bind ? IColor(255, 255, 150, 45) : vxModSrcColor(view.source);
    const float v = !view.bind ? std::clamp(vxlive::destOffset(plug, view.dest), -1.0f, 1.0f) : 0.0f;
    const IRECT sc = srcChip(rr), dc = dstChip(rr);
    const float x0 = sc.R + 3.0f, y0 = sc.MH(), x3 = dc.L - 3.0f, y3 = dc.MH();
    const float h = std::max(14.0f, 0.45f * (x3 - x0));
    // A cubic Bézier from chip to chip. Both inner control points keep the height of their own
    // end, so the wire leaves and arrives horizontally. A gap of 60 pixels gives h = 27, and h
    // never falls below 14.
    auto at = [&](float t, float& x, float& y) {
      const float u = 1.0f - t;
      x = u * u * u * x0 + 3.0f * u * u * t * (x0 + h) + 3.0f * u * t * t * (x3 - h) + t * t * t * x3;
      y = u * u * u * y0 + 3.0f * u * u * t * y0 + 3.0f * u * t * t * y3 + t * t * t * y3;
    };
    const float depth = std::fabs(view.depth);
    // The glow follows the live offset: 0 gives alpha 40, 0.5 gives 115 and a full offset 190.
    const int glowA = std::min(static_cast<int>(std::floor(150.0f * std::fabs(v))), 215) + 40;
    const int coreA = !view.bind && view.source == 0 ? 90 : 210;
    // The first pass lays down the wide glow and the second the narrow core over it; both widen
    // with the size of the depth, whatever its sign.
    for (int pass = 0; pass < 2; ++pass) {
      g.PathClear();
      for (int i = 0; i <= kWireSegments; ++i) {
        float x, y;
        at(static_cast<float>(i) / kWireSegments, x, y);
        if (i == 0)
          g.PathMoveTo(x, y);
        else
          g.PathLineTo(x, y);
      }
      g.PathStroke(IPattern(colour.WithAlpha(pass == 0 ? glowA : coreA)), pass == 0 ? 1.6f * depth + 4.2f : 1.6f * depth + 1.2f);
    }
    g.FillCircle(colour.WithAlpha(255), x0, y0, 2.6f);
    g.FillCircle(colour.WithAlpha(255), x3, y3, 2.6f);
    if (std::fabs(v) > 0.001f) {
      float x, y;
      // Offset -1 sits at the source end, 0 in the middle and +1 at the destination, so 0.5 lands
      // at t = 0.75.
      at(0.5f * v + 0.5f, x, y);
      g.FillCircle(IColor(110, 255, 255, 255), x, y, 4.0f);
      g.FillCircle(colour.WithAlpha(255), x, y, 2.2f);
    }
    const bool hoverRow = row == mHoverRow;
    auto chipDraw = [&](const IRECT& c, const char* label, bool hovered) {
      g.FillRoundRect(Sk(vxskin::kGroupButton, hovered ? IColor(255, 52, 48, 62) : IColor(255, 30, 28, 36)), c, 3.0f);
      g.DrawRoundRect(colour.WithAlpha(170), c, 3.0f, nullptr, 1.0f);
      g.DrawText(Txt(8.5f, Sk(vxskin::kGroupText, IColor(235, 220, 225, 235))), label, c.GetPadded(-2.0f));
    };
    char srcText[16], dstText[16];
    const char* srcLabel = srcText;
    const char* dstLabel = dstText;
    if (view.bind) {
      // The oscillator index counts from 0 and is shown from 1; the filter number is printed as it
      // is stored.
      std::snprintf(srcText, sizeof(srcText), "OSC %d", view.osc + 1);
      std::snprintf(dstText, sizeof(dstText), "Filter %d", view.filter);
    } else {
      srcLabel = view.source == 0 ? "Src?" : VXModMatrixList::srcLabel(view.source);
      dstLabel = view.dest == 0 ? "Dest?" : VXModMatrixList::dstLongLabel(view.dest);
    }
    chipDraw(sc, srcLabel, hoverRow && mHoverPart == kPartSrc);
    chipDraw(dc, dstLabel, hoverRow && mHoverPart == kPartDst);
    // What follows, the depth, the flags and the bypass veil, exists for routes only.
    if (view.bind) continue;
    const int pct = static_cast<int>(std::lround(100.0f * view.depth));
    std::snprintf(text, sizeof(text), view.depthModulated ? "dyn %+d%%" : "%+d%%", pct);
    g.DrawText(Txt(8.0f, view.depthModulated ? IColor(230, 120, 225, 255) : Sk(vxskin::kGroupText, IColor(200, 165, 200, 215)),
                   EAlign::Center, EVAlign::Bottom),
               text, IRECT(sc.R, rr.B - 12.0f, dc.L, rr.B - 1.0f));
    const bool curved = std::fabs(view.curve) > 1e-4f;
    if (view.bipolar || view.stereo || curved) {
      std::snprintf(text, sizeof(text), "%s%s%s", view.bipolar ? "±" : "", view.stereo ? "S" : "", curved ? "C" : "");
      const bool inert = view.bipolar && VXModMatrixList::srcInertBipolarFor(plug, view.source);
      const IRECT flags(sc.R, rr.T + 1.0f, dc.L, rr.T + 11.0f);
      g.DrawText(Txt(8.0f, IColor(inert ? 95 : 170, 140, 220, 190), EAlign::Center, EVAlign::Top), text, flags);
      // Strikes through the flags when the bipolar setting has no effect on this source.
      if (inert)
        g.DrawLine(IColor(150, 235, 120, 120), flags.MW() - 9.0f, rr.T + 5.5f, flags.MW() + 9.0f, rr.T + 5.5f, nullptr, 1.0f);
    }
    if (view.bypass) {
      g.FillRect(IColor(120, 8, 10, 16), rr);
      g.DrawLine(IColor(60, 255, 110, 120), rr.L + 3.0f, rr.MH(), rr.R - 3.0f, rr.MH(), nullptr, 3.2f);
      g.DrawLine(IColor(150, 235, 120, 120), rr.L + 3.0f, rr.MH(), rr.R - 3.0f, rr.MH(), nullptr, 1.3f);
    }
  }
  if (rows == 0) {
    const float c = list.MH();
    const IText hint = Txt(9.5f, Sk(vxskin::kGroupText, IColor(160, 150, 160, 175)));
    g.DrawText(hint, "No routes yet — press + to add one,", IRECT(L + 4.0f, c - 14.0f, R - 4.0f, c));
    g.DrawText(hint, "or drag a source onto any knob.", IRECT(L + 4.0f, c, R - 4.0f, c + 14.0f));
  }
  g.PopClip();
  // The one pixel margin also keeps the divisor below above zero. With content 460, list 230 and
  // offset 115, f is 0.5 and o is 0.25, so the thumb covers the track from 25% to 75%.
  if (content > list.H() + 1.0f) {
    const IRECT track(R - 4.0f, T + kListTop, R - 2.0f, B - 4.0f);
    g.FillRoundRect(Sk(vxskin::kGroupFrame, IColor(50, 120, 140, 170)), track, 1.0f);
    const float f = list.H() / content, o = (1.0f - f) * mScroll / (content - list.H());
    g.FillRoundRect(Sk(vxskin::kGroupButton, IColor(150, 150, 190, 230)),
                    IRECT(track.L, track.T + o * track.H(), track.R, track.T + (f + o) * track.H()), 1.0f);
  }
}

bool VXRoutingRail::IsDirty() {
  if (IsHidden() || vxOverlayCovers(this)) return false;
  if (IControl::IsDirty()) {
    // A requested repaint also clears the signature, so the next due check compares against 0 and
    // not against a state from before the change.
    mSignature = 0;
    return true;
  }
  if (!mChangeGate.due(*this)) return false;
  const Corvalith* plug = plug_();
  if (!plug) return false;
  const int pins = pinnedCount(), routes = routeCount_();
  std::uint64_t h = Mix(0, static_cast<std::uint64_t>(pins + routes));
  bool moving = false;
  for (int row = 0; row < pins + routes; ++row) {
    const Row v = rowAt(row);
    h = Mix(h, v.bind ? 1u : 2u);
    h = Mix(h, v.bind ? static_cast<std::uint64_t>(v.bindParam) : (static_cast<std::uint64_t>(v.source) << 16) | v.dest);
    h = Mix(h, Bits(v.depth));
    h = Mix(h, Bits(v.curve));
    h = Mix(h, (v.bipolar ? 1u : 0u) | (v.stereo ? 2u : 0u) | (v.depthModulated ? 4u : 0u) | (v.bypass ? 8u : 0u));
    if (!v.bind && v.dest >= 1 && v.dest <= 788) {
      const float live = vxlive::destOffset(plug, v.dest);
      // Live offsets enter the hash in steps of 1/24, so small jitter does not count as a change:
      // 0.51 becomes 12/24 = 0.5.
      h = Mix(h, Bits(std::round(live * kLiveStep) / kLiveStep));
      moving = moving || std::fabs(live) > 0.001f;
    }
  }
  if (h != mSignature) {
    mSignature = h;
    return true;
  }
  // The hash is unchanged here, yet an offset may be moving within one step. While any is away
  // from zero, further repaints are allowed, subject to the activity check and the 125 ms polling
  // interval.
  return moving && vxUiActive(this) && vxPollBucketFor(this, kRedrawMs);
}

/*
 * Draws and runs the FX page's header controls: the chain strip, the ADD FX and ARP buttons and
 * the picture shown for an empty chain. State is read from parameters through the delegate and
 * from the engine's effect order; changes go out through vxSendPlain or, for a reorder,
 * setFxOrder. The strip's drawing stores the chip rectangles that its mouse handlers later test,
 * so a press always refers to what was last painted. While a chip is dragged, buildVisible applies
 * the pending move to the list it returns, and that same list is drawn and, on release, written
 * back. The strip and the ARP button poll in IsDirty to notice changes made elsewhere.
 */
#include "ui/fx/FxHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "app/sampler/SamplerDesk.h"
#include "app/FxView.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/mod/FxTables.h"
#include "ui/widgets/VXWidgetBase.h"
#include "engine/core/EngineParamIds.h"

using namespace iplug::igraphics;

namespace {

using vxnode::pid::kOscOn;
// Level parameters by oscillator, in the same index order as kOscOn and the first three entries of
// kArpRoutes.
constexpr int kOscLevel[3] = {66, 61, 68};
constexpr int kArpRoutingTag = 120;

IColor Text(const IColor& c) { return vxskin::through(vxskin::kGroupText, c); }
IColor Frame(const IColor& c) { return vxskin::through(vxskin::kGroupFrame, c); }
IColor Button(const IColor& c) { return vxskin::through(vxskin::kGroupButton, c); }

// A null delegate or an id outside the parameter range gives the fallback, so callers may pass an
// id of -1.
double Value(const iplug::IEditorDelegate* dlg, int param, double fallback = 0.0) {
  if (!dlg || param < 0 || param >= dlg->NParams()) return fallback;
  return dlg->GetParam(param)->Value();
}
// A parameter that can't be read counts as off.
bool On(const iplug::IEditorDelegate* dlg, int param) { return Value(dlg, param) >= 0.5; }

bool ArpRouted(const iplug::IEditorDelegate* dlg) {
  for (int p : vxfx::kArpRoutes)
    if (On(dlg, p)) return true;
  return false;
}

} // namespace

bool vxFxSlotMasterBound_(const iplug::IEditorDelegate* dlg, int slot) {
  return vxfx::visibleSlot(slot) && On(dlg, vxfx::masterRouteOf(slot));
}

// An entry is fed by any of its own sources or by its slot's master route. A 0 in the fifth source
// means there is none, and a negative slot has no master route to test.
bool vxFxEntryFed(const iplug::IEditorDelegate* dlg, const VXFxBindSlotDef& def) {
  for (int i = 0; i < 4; ++i)
    if (On(dlg, def.src[i])) return true;
  if (def.src[4] != 0 && On(dlg, def.src[4])) return true;
  return def.slot >= 0 && vxFxSlotMasterBound_(dlg, def.slot);
}

// ---- chain strip ----------------------------------------------------------------------------------------

VXSignalChain::VXSignalChain(const IRECT& r, bool compactForm) : IControl(r), compact(compactForm) {
  SetTooltip("FX chain: click an effect to turn it on or off, drag it to change the order");
}

// Fills the list with the engine's order minus the hidden slots and returns its length, 0 without
// an instrument. Indices into it count visible chips, not places in the engine's order.
int VXSignalChain::buildVisible(std::array<int, kMaxChips>& out) const {
  int n = 0;
  if (const Corvalith* plug = vxapp::instrumentFor(this)) {
    const auto order = vxapp::FxView(*plug).order();
    for (int id : order)
      if (vxfx::visibleSlot(id)) out[static_cast<std::size_t>(n++)] = id;
  }
  // Shows a running drag as if it were already dropped: the chips between the two places shift by
  // one and the moved chip fills the gap. With A B C D, from 0 to 2, the result is B C A D. Both
  // indices are checked against n because the order may have become shorter since the press.
  if (dragging && dragFrom >= 0 && dragTo >= 0 && dragFrom != dragTo && dragFrom < n && dragTo < n) {
    const int moving = out[static_cast<std::size_t>(dragFrom)];
    if (dragFrom < dragTo)
      for (int i = dragFrom; i < dragTo; ++i) out[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(i + 1)];
    else
      for (int i = dragFrom; i > dragTo; --i) out[static_cast<std::size_t>(i)] = out[static_cast<std::size_t>(i - 1)];
    out[static_cast<std::size_t>(dragTo)] = moving;
  }
  return n;
}

// Tells whether any signal reaches the slot, through its master route or one of its sources;
// source ids of 0 or below are skipped as unused.
bool VXSignalChain::slotRouted(int slot) const {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  if (!dlg || !vxfx::visibleSlot(slot)) return false;
  if (On(dlg, vxfx::masterRouteOf(slot))) return true;
  const VXFxBindSlotDef* def = vxfx::bindDefOf(slot);
  if (!def) return false;
  for (int p : def->src)
    if (p > 0 && On(dlg, p)) return true;
  return false;
}

void VXSignalChain::toggleSlotOn(int slot) {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  if (!dlg || !vxfx::visibleSlot(slot)) return;
  const int p = vxfx::onParamOf(slot);
  vxSendPlain(*this, p, On(dlg, p) ? 0.0 : 1.0);
  needsRedraw = true;
  SetDirty(false);
}

// Switches both arpeggiators off together and remembers which were on, bit 1 for the first and bit
// 2 for the second. With only the second on, a click stores 2 and turns it off; the next click
// restores 0 and 1 and clears the memory. With both off and nothing remembered, both go on.
void VXSignalChain::toggleArp() {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  if (!dlg) return;
  const bool a1 = On(dlg, vxfx::kArpOn[0]), a2 = On(dlg, vxfx::kArpOn[1]);
  double v1 = 1.0, v2 = 1.0;
  if (a1 || a2) {
    arpMemo = (a1 ? 1 : 0) + (a2 ? 2 : 0);
    v1 = v2 = 0.0;
  } else if (arpMemo != 0) {
    v1 = (arpMemo & 1) ? 1.0 : 0.0;
    v2 = (arpMemo & 2) ? 1.0 : 0.0;
    arpMemo = 0;
  }
  // Both sends share one gesture set, which is closed only after the second.
  vxgesture::Set set;
  vxSendPlain(*this, vxfx::kArpOn[0], v1, &set);
  vxSendPlain(*this, vxfx::kArpOn[1], v2, &set);
  set.endAll();
  needsRedraw = true;
  SetDirty(false);
}

// An index of -1 stops buildVisible from applying a move, so this must run only after the moved
// list has been read.
void VXSignalChain::endPress_() {
  dragging = false;
  dragFrom = dragTo = -1;
}

void VXSignalChain::OnMouseDown(float x, float y, const IMouseMod& mod) {
  const auto inside = [](const IRECT& r, float px, float py) { return px >= r.L && px < r.R && py >= r.T && py < r.B; };
  if (inside(stripArea, x, y)) {
    // The arpeggiator chip only notes the press here; it toggles on release, and only if the
    // pointer is still over it.
    if (compact && inside(arpChip, x, y)) {
      arpPressed = true;
      return;
    }
    for (int i = 0; i < chipCount; ++i) {
      if (!inside(chipRects[static_cast<std::size_t>(i)], x, y)) continue;
      dragging = true;
      dragFrom = dragTo = i;
      pressX = x;
      pressY = y;
      moved = false;
      dragFrom = -1; // build the press list without a drag applied
      // This snapshot of the order at the press tells the release which slot was clicked and
      // whether the order has changed in the meantime.
      pressCount = buildVisible(pressVisible);
      dragFrom = i;
      SetDirty(false);
      return;
    }
  }
  IControl::OnMouseDown(x, y, mod);
}

void VXSignalChain::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (!dragging) return;
  // Once past the dead zone the press stays a drag, so bringing the chip back to its start doesn't
  // toggle it.
  if (std::fabs(x - pressX) > kDeadZone || std::fabs(y - pressY) > kDeadZone) moved = true;
  // Between two chips the last target is kept, which stops the preview from jumping in the gaps.
  int target = dragTo;
  for (int i = 0; i < chipCount; ++i) {
    const IRECT& c = chipRects[static_cast<std::size_t>(i)];
    if (x >= c.L && x <= c.R) {
      target = i;
      break;
    }
  }
  // Past the right end the target is the last chip, and past the left end the first. In the
  // compact form the left limit is the first effect chip, because the arpeggiator chip sits before
  // it and takes no part in the order.
  if (x > stripArea.R)
    target = chipCount - 1;
  else if (chipCount == 0 || (compact ? x < chipRects[0].L : x < stripArea.L))
    target = 0;
  if (target != dragTo) {
    dragTo = target;
    needsRedraw = true;
    SetDirty(false);
  }
}

void VXSignalChain::OnMouseUp(float x, float y, const IMouseMod&) {
  if (arpPressed) {
    arpPressed = false;
    if (x >= arpChip.L && x < arpChip.R && y >= arpChip.T && y < arpChip.B) toggleArp();
    return;
  }
  if (!dragging) return;
  // A press that never left the dead zone is a click. The slot is read before endPress_ clears the
  // index it is found by.
  if (dragFrom >= 0 && !moved && dragFrom < pressCount && dragFrom == dragTo) {
    const int slot = pressVisible[static_cast<std::size_t>(dragFrom)];
    endPress_();
    toggleSlotOn(slot);
    return;
  }
  if (dragFrom < 0 || dragTo < 0 || dragFrom == dragTo) {
    endPress_();
    needsRedraw = true;
    SetDirty(false);
    return;
  }
  auto* plug = vxface::instrument(GetDelegate());
  if (!plug) {
    endPress_();
    return;
  }
  // The copy holds hidden slots too; it is edited below and handed back whole.
  auto order = vxapp::FxView(*plug).order();
  // The order changed under the drag (undo, a preset): drop it.
  std::array<int, kMaxChips> now{};
  int n = 0;
  for (int id : order)
    if (vxfx::visibleSlot(id)) now[static_cast<std::size_t>(n++)] = id;
  if (n != pressCount || !std::equal(now.begin(), now.begin() + n, pressVisible.begin())) {
    endPress_();
    needsRedraw = true;
    SetDirty(false);
    return;
  }
  std::array<int, kMaxChips> movedList{};
  // The drag fields must still be set here, since buildVisible takes the move from them; endPress_
  // follows once the new order is complete.
  buildVisible(movedList);
  int k = 0;
  // Only the places held by visible slots are refilled, so hidden slots keep their position. With
  // H hidden, A H B C and A dragged to the end, the visible list B C A gives B H C A.
  for (int& id : order)
    if (vxfx::visibleSlot(id)) id = movedList[static_cast<std::size_t>(k++)];
  endPress_();
  // The new order is set first, so that the undo entry and the rack's relayout that follow both
  // come after the change.
  vxface::setFxOrder(*plug, order.data(), static_cast<int>(order.size()));
  vxface::pushAuxUndo(*plug, true);
  if (IGraphics* g = GetUI()) vxlayout::applyFxRackRelayout(*g);
  needsRedraw = true;
  SetDirty(false);
}

// Polls by hashing the listed parameters and the effect order, and asks for a repaint when the
// hash differs from the last poll's or a handler set needsRedraw. A hidden strip skips the poll,
// so changes made meanwhile show up at the first poll after it reappears.
bool VXSignalChain::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) {
    lastPollHash = 0;
    needsRedraw = true;
  }
  const iplug::IEditorDelegate* dlg = GetDelegate();
  // The memory is valid only while both arpeggiators are off. If one was switched on elsewhere,
  // restoring the old pair later would be out of date.
  if (arpMemo != 0 && (On(dlg, vxfx::kArpOn[0]) || On(dlg, vxfx::kArpOn[1]))) arpMemo = 0;
  std::uint64_t h = 1469598103934665603ull;
  // Each step multiplies after the xor, so the result depends on the sequence of values and a mere
  // reorder of the same effects changes it.
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  const auto param = [&](int p) {
    if (dlg && p >= 0 && p < dlg->NParams()) {
      const double v = dlg->GetParam(p)->Value();
      // Values are compared in steps of 1/4096, so 0.5 enters as 2048 and smaller movements may
      // not cause a repaint. Ids out of range add nothing.
      mix(static_cast<std::uint64_t>(std::llround(v * 4096.0)));
    }
  };
  static constexpr int kSingles[] = {327, 330, 342, 328, 331, 343, 329, 332, 344, 883, 896, 909, 1417, 1418, 43, 1183,
                                     66,  61,  68,  823, 824, 825, 207, 209, 239, 293, 289, 177, 322, 337, 308, 245,
                                     15,  17,  103, 14,  13,  107, 111, 249, 251, 234, 459, 472, 649, 440, 653, 374,
                                     654, 16,  650, 652, 441, 193, 651, 1285, 1286, 1287, 1288, 1209, 1210, 1211, 1212};
  for (int p : kSingles) param(p);
  for (int p = 871; p <= 909; ++p) param(p);
  for (int p = 810; p <= 822; ++p) param(p);
  for (int p = 1152; p <= 1163; ++p) param(p);
  for (int p = 1405; p <= 1411; ++p) param(p);
  for (int p = 1340; p <= 1370; ++p) param(p);
  if (const Corvalith* plug = vxapp::instrumentFor(this))
    for (int id : vxapp::FxView(*plug).order()) mix(static_cast<std::uint64_t>(id));
  // The flag is needed besides the hash because a drag changes the picture without changing any
  // parameter.
  const bool dirty = h != lastPollHash || needsRedraw;
  lastPollHash = h;
  needsRedraw = false;
  if (dirty) SetDirty(false);
  return dirty;
}

// Colours follow a fixed priority: the dragged chip, then live, then routed but silent, then
// unrouted. An unrouted chip still shows its switch, through brighter text when it is on.
void VXSignalChain::drawChip_(IGraphics& g, const IRECT& r, float w, const char* name, const char* shortName, bool routed,
                              bool live, bool on, bool drop) {
  const IColor dimFill = Button(IColor(255, 38, 40, 48));
  IColor outline, fill;
  if (drop) {
    outline = VXStyle::glChipDrag;
    fill = live ? VXStyle::glChipOnFill : dimFill;
  } else if (live) {
    outline = VXStyle::glChipOnBord;
    fill = VXStyle::glChipOnFill;
  } else if (routed) {
    outline = VXStyle::glChipOnBord.WithAlpha(120);
    fill = dimFill;
  } else {
    outline = Frame(IColor(255, 150, 160, 190));
    fill = dimFill;
  }
  g.FillRoundRect(fill, r, 3.0f);
  g.DrawRoundRect(outline, r, 3.0f, nullptr, drop ? 1.6f : routed ? 1.3f : 0.9f);
  IColor ink;
  if (live)
    ink = VXStyle::glChipOnText;
  else if (routed)
    ink = Text(IColor(255, 120, 124, 138));
  else
    ink = Text(on ? IColor(255, 190, 194, 208) : IColor(255, 120, 124, 138));
  const bool small = w < kShortNameWidth;
  const char* label = small ? shortName : name;
  float size = small ? 9.0f : 10.5f;
  IText t(size, ink, "Roboto-Bold");
  IRECT box;
  // Shrinks the label until it fits with 6 pixels to spare, trying four sizes. A full name is
  // measured at 10.5, 9.75, 9 and 8.25; if none fits, it is drawn at 7.5 without another
  // measurement.
  for (int i = 0; i < 4; ++i) {
    t.mSize = size;
    if (g.MeasureText(t, label, box) <= w - 6.0f) break;
    size -= 0.75f;
  }
  t.mSize = size;
  g.DrawText(t, label, r);
}

// Lays out the strip and stores its area, chip rectangles, slots and count for the mouse handlers
// and DevReport, so these hold nothing useful before the first draw.
void VXSignalChain::drawOrderStrip(IGraphics& g, const IRECT& r) {
  stripArea = r;
  g.DrawText(IText(9.0f, Text(IColor(255, 170, 175, 195)), "Roboto-Regular", EAlign::Near, EVAlign::Top),
             "FX CHAIN \u2014 click: on / off  \u00b7  drag: reorder", IRECT(r.L + 2, r.T, r.R, r.T + 10));
  std::array<int, kMaxChips> visible{};
  const int n = buildVisible(visible);
  chipCount = n;
  const float c = compact ? 1.0f : 0.0f;
  // The compact form adds one chip's width and an 8 pixel gap for the arpeggiator. A 408 pixel
  // strip with 9 effects gives (408 - 8) / 10 = 40 per chip, and the effects start 48 pixels in.
  // The lower bound of 1 prevents a division by zero when the chain is empty.
  const float w = (r.W() - 8.0f * c) / static_cast<float>(std::max(1, n + static_cast<int>(c)));
  const float top = r.T + 11.0f, h = r.H() - 12.0f;
  const float x0 = r.L + c * (w + 8.0f);
  const iplug::IEditorDelegate* dlg = GetDelegate();
  const bool allOn = dlg ? On(dlg, vxfx::kParamFxAllOn) : true;
  arpChip = IRECT();
  if (compact) {
    arpChip = IRECT(r.L + 1, top, r.L + w - 1, top + h);
    const bool routed = ArpRouted(dlg);
    const bool a1 = On(dlg, vxfx::kArpOn[0]), a2 = On(dlg, vxfx::kArpOn[1]);
    // An arpeggiator counts as live when it is routed and at least one of the two is on with a
    // mode of 1 or more.
    const bool live = routed && ((a1 && Value(dlg, vxfx::kArpMode[0]) >= 1.0) || (a2 && Value(dlg, vxfx::kArpMode[1]) >= 1.0));
    drawChip_(g, arpChip, w, "Arpeggiator", "Arp", routed, live, a1 || a2, false);
    g.DrawLine(Frame(IColor(150, 150, 160, 190)), x0 - 4, r.T + 14, x0 - 4, r.T + 8 + h, nullptr, 1.0f);
  }
  for (int i = 0; i < n; ++i) {
    const int slot = visible[static_cast<std::size_t>(i)];
    const IRECT chip(x0 + static_cast<float>(i) * w + 1, top, x0 + static_cast<float>(i + 1) * w - 1, top + h);
    chipRects[static_cast<std::size_t>(i)] = chip;
    chipSlots[static_cast<std::size_t>(i)] = slot;
    const bool routed = slotRouted(slot);
    // An effect is on only if both the switch for all effects and its own are on; without a
    // delegate it is shown as on.
    const bool on = !dlg || (allOn && On(dlg, vxfx::onParamOf(slot)));
    // The list already has the move applied, so the dragged chip is found at dragTo, not at
    // dragFrom.
    drawChip_(g, chip, w, vxfx::slotName(slot), vxfx::slotNameShort(slot), routed, routed && on, on, dragging && i == dragTo);
    if (i + 1 < n)
      g.DrawLine(Frame(IColor(90, 150, 160, 190)), chip.R, top + h / 2, chip.R + 2, top + h / 2, nullptr, 1.0f);
  }
}

std::string VXSignalChain::DevReport() {
  const auto rect = [](const IRECT& r) {
    char b[80];
    std::snprintf(b, sizeof b, "%.1f,%.1f,%.1f,%.1f", r.L, r.T, r.R, r.B);
    return std::string(b);
  };
  const iplug::IEditorDelegate* dlg = GetDelegate();
  // Fractions are cut off, and -1 stands for a missing delegate.
  const auto whole = [dlg](int p) { return dlg ? static_cast<int>(Value(dlg, p)) : -1; };
  const bool routed = dlg && ArpRouted(dlg);
  const bool run = dlg && ((On(dlg, vxfx::kArpOn[0]) && whole(vxfx::kArpMode[0]) > 0) ||
                           (On(dlg, vxfx::kArpOn[1]) && whole(vxfx::kArpMode[1]) > 0));
  std::string out = "FXSTRIP strip=" + rect(stripArea) + " arp=" + (compact ? rect(arpChip) : std::string("-"));
  char b[160];
  std::snprintf(b, sizeof b, " routed=%d run=%d on1=%d on2=%d m1=%d m2=%d memo=%d pid=%d,%d,%d,%d,%d,%d n=%d chips=",
                routed ? 1 : 0, run ? 1 : 0, whole(vxfx::kArpOn[0]), whole(vxfx::kArpOn[1]), whole(vxfx::kArpMode[0]),
                whole(vxfx::kArpMode[1]), arpMemo, vxfx::kArpOn[0], vxfx::kArpOn[1], vxfx::kArpMode[0], vxfx::kArpMode[1],
                vxfx::kArpRoutes[0], vxfx::onParamOf(17), chipCount);
  out += b;
  for (int i = 0; i < chipCount; ++i) {
    const int slot = chipSlots[static_cast<std::size_t>(i)];
    const int sw = vxfx::onParamOf(slot);
    const bool on = !dlg || sw < 0 || (On(dlg, vxfx::kParamFxAllOn) && On(dlg, sw));
    if (i) out += '|';
    out += vxfx::slotName(slot);
    out += '@';
    out += rect(chipRects[static_cast<std::size_t>(i)]);
    out += on ? "@1" : "@0";
  }
  return out;
}

void VXSignalChain::Draw(IGraphics& g) {
  const IRECT& r = mRECT;
  // The full form paints only a 34 pixel strip along its lower edge; the compact form paints its
  // own panel and puts the strip at the top, at most 42 pixels high.
  if (!compact) {
    drawOrderStrip(g, IRECT(r.L + 6, r.B - 36, r.R - 6, r.B - 2));
    return;
  }
  g.FillRoundRect(VXStyle::cPanel, r, 3.0f);
  g.DrawRoundRect(VXStyle::cPanelBord, r.GetPadded(-3.0f), 3.0f, nullptr, 2.0f);
  drawOrderStrip(g, IRECT(r.L + 6, r.T + 2, r.R - 6, std::min(r.T + 44, r.B - 2)));
}

// ---- ADD FX and ARP -----------------------------------------------------------------------------------------

namespace {

// Paints the shared button background and hands back the inset rectangle and corner radius, so
// that the caller's outline matches the fill. The radius is kept below half the height for low
// buttons.
void DrawButtonFace(IGraphics& g, const IRECT& rect, bool hover, IRECT& inner, float& radius) {
  inner = rect.GetPadded(-1.0f);
  radius = std::min(8.0f, inner.H() / 2 - 1);
  g.FillRoundRect(Button(hover ? IColor(255, 34, 38, 44) : IColor(255, 20, 22, 26)), inner, radius);
}

// The first route ticked in ADD FX's pop-up makes the effect heard: a slot
// switched off goes on and a wet amount at 0 starts at this share of its range;
// its card comes into view once the page has placed it.
constexpr double kAddedEffectMix = 0.5;

// Runs from a routing row's callback and finds the ADD FX button by tag, so it ends quietly if the
// button is gone.
void AddedEffectRouted(IGraphics& g, const VXFxBindSlotDef& def) {
  IControl* add = g.GetControlWithTag(vxfx::kTagAddFx);
  const iplug::IEditorDelegate* dlg = add ? add->GetDelegate() : nullptr;
  // Clearing a tick can leave the entry without any source; then neither its switch nor its mix is
  // touched.
  if (!dlg || !vxFxEntryFed(dlg, def)) return;
  if (const int on = vxfx::onParamOf(def.slot); on >= 0 && dlg->GetParam(on)->Value() < 0.5) vxSendPlain(*add, on, 1.0);
  if (const int mix = vxfx::mixParamOf(def.slot); mix >= 0) {
    const iplug::IParam* p = dlg->GetParam(mix);
    // Only a mix at its minimum is raised, so an amount already set is kept. For a range of 0 to
    // 100, a mix at 0 goes to 50 while one at 10 stays.
    if (p->Value() <= p->GetMin()) vxSendPlain(*add, mix, p->GetMin() + kAddedEffectMix * (p->GetMax() - p->GetMin()));
  }
  if (auto* rack = dynamic_cast<VXFXRack*>(add->GetParent())) rack->scrollToTag = def.tag;
}

} // namespace

void VXFxHoverButton::OnMouseOver(float, float, const IMouseMod&) {
  // Repaints only when the state flips, not on each mouse move over the button.
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXFxHoverButton::OnMouseOut() {
  if (hover) {
    hover = false;
    SetDirty(false);
  }
}

VXFxAddButton::VXFxAddButton(const IRECT& r) : VXFxHoverButton(r) {
  SetTooltip("Add an effect: jump to its panel and choose which sources feed it");
}

void VXFxAddButton::Draw(IGraphics& g) {
  IRECT r;
  float radius = 0.0f;
  DrawButtonFace(g, mRECT, hover, r, radius);
  g.DrawRoundRect(Frame(IColor(255, 70, 75, 82)), r, radius, nullptr, 1.0f);
  const IColor ink = Text(IColor(255, 200, 205, 212));
  const float x = r.R - 8, cy = r.MH();
  g.DrawLine(ink, x - 3.5f, cy - 1.5f, x, cy + 1.8f, nullptr, 1.3f);
  g.DrawLine(ink, x, cy + 1.8f, x + 3.5f, cy - 1.5f, nullptr, 1.3f);
  g.DrawText(IText(11.0f, ink, "Roboto-Regular"), "ADD FX", IRECT(r.L + 4, r.T, x - 6.5f, r.B));
}

void VXFxAddButton::OnMouseDown(float, float, const IMouseMod&) {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  IGraphics* g = GetUI();
  if (!vxface::instrument(dlg) || !g) return;
  menu.Clear();
  // Ticks mark the entries that already have a source. The choice comes back as the item's text,
  // so names in the table have to be distinct for choose to find the right one.
  for (const VXFxBindSlotDef& def : kVXFxBindSlots)
    menu.AddItem(def.name, -1, vxFxEntryFed(dlg, def) ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
  g->CreatePopupMenu(*this, menu, mRECT);
}

void VXFxAddButton::OnPopupMenuSelection(IPopupMenu* chosen, int) {
  // A menu closed without a choice arrives as null or with a negative index.
  if (!chosen || chosen->GetChosenItemIdx() < 0) return;
  choose(chosen->GetItemText(chosen->GetChosenItemIdx()));
}

void VXFxAddButton::choose(const char* name) {
  const VXFxBindSlotDef* def = nullptr;
  for (const VXFxBindSlotDef& d : kVXFxBindSlots)
    if (std::string(d.name) == name) {
      def = &d;
      break;
    }
  IGraphics* g = GetUI();
  if (!def || !g || !vxface::instrument(GetDelegate())) return;
  auto* routing = dynamic_cast<VXMultiCheck*>(g->GetControlWithTag(def->tag));
  auto* rack = dynamic_cast<VXFXRack*>(GetParent());
  // An entry that is already fed has a card to go to: the rack scrolls there and the card's own
  // routing list opens. If the control or the rack can't be found, the pop-up below is used
  // instead.
  if (vxFxEntryFed(GetDelegate(), *def) && routing && rack) {
    rack->ScrollToChild(routing, -1.0f);
    routing->openPopup();
    return;
  }
  std::vector<VXCheckRow> rows = vxFxBindRows(*def);
  // The callbacks hold the graphics context and a pointer into the static table, not this button,
  // so they don't depend on its lifetime.
  for (VXCheckRow& row : rows) row.callback = [g, def] { AddedEffectRouted(*g, *def); };
  // The pop-up spans the whole window and takes the button's rectangle separately. The graphics
  // context owns it once attached.
  g->AttachControl(new VXMultiSelectPopup(IRECT(0, 0, static_cast<float>(g->Width()), static_cast<float>(g->Height())), mRECT,
                                          std::move(rows), std::string(def->name) + "  routing"));
}

VXFxArpButton::VXFxArpButton(const IRECT& r) : VXFxHoverButton(r) {
  SetTooltip("Arpeggiator: turn it on for the oscillators you hear and jump to its panel");
}

// Looks at the routes and the first arpeggiator's mode only; unlike the strip's chip it doesn't
// read the on switches.
bool VXFxArpButton::Lit() const {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  return ArpRouted(dlg) && static_cast<int>(Value(dlg, vxfx::kArpMode[0])) != 0;
}

void VXFxArpButton::OnMouseDown(float, float, const IMouseMod&) {
  auto* plug = vxface::instrument(GetDelegate());
  IGraphics* g = GetUI();
  if (!plug || !g) return;
  // Routes are set up only when there are none. With any route already on, a click changes no
  // parameter and just scrolls to the panel.
  if (!ArpRouted(&vxface::delegate(*plug))) {
    bool any = false;
    // Routes each oscillator that is switched on with a level above 0. With the first and third
    // audible, routes 0 and 2 go on.
    for (int o = 0; o < 3; ++o)
      if (On(&vxface::delegate(*plug), kOscOn[o]) && Value(&vxface::delegate(*plug), kOscLevel[o]) > 0.0) {
        vxSendPlain(*this, vxfx::kArpRoutes[o], 1.0);
        any = true;
      }
    if (!any) {
      // With no audible oscillator, the fourth route is used if the sampler holds zones, otherwise
      // the first, so at least one route is requested.
      const bool sampler = vxface::sampler(*plug).zoneCount() > 0;
      vxSendPlain(*this, sampler ? vxfx::kArpRoutes[3] : vxfx::kArpRoutes[0], 1.0);
    }
    // Mode 0 would leave the button unlit despite the new route; a mode already chosen is kept.
    if (static_cast<int>(Value(&vxface::delegate(*plug), vxfx::kArpMode[0])) == 0) vxSendPlain(*this, vxfx::kArpMode[0], 1.0);
    // The relayout comes before the scroll below, so the scroll works from the rack's new
    // arrangement.
    vxlayout::applyFxRackRelayout(*g);
  }
  if (auto* rack = dynamic_cast<VXFXRack*>(GetParent()))
    if (IControl* routing = g->GetControlWithTag(kArpRoutingTag)) rack->ScrollToChild(routing, -1.0f);
  // Storing the state now keeps the next poll from reporting the same change again.
  lit = Lit();
  SetDirty(false);
}

bool VXFxArpButton::IsDirty() {
  // The light follows parameters that can change elsewhere, so it is compared on each poll while
  // the button is visible.
  if (!IsHidden()) {
    const bool now = Lit();
    if (now != lit) {
      lit = now;
      SetDirty(false);
    }
  }
  return IControl::IsDirty();
}

void VXFxArpButton::Draw(IGraphics& g) {
  IRECT r;
  float radius = 0.0f;
  DrawButtonFace(g, mRECT, hover, r, radius);
  const IColor ink = lit ? VXD::accentMain : Text(IColor(255, 200, 205, 212));
  if (lit)
    g.DrawRoundRect(VXD::accentMain, r, radius, nullptr, 1.5f);
  else
    g.DrawRoundRect(Frame(IColor(255, 70, 75, 82)), r, radius, nullptr, 1.0f);
  g.DrawText(IText(11.0f, ink, "Roboto-Regular"), "ARP", r);
}

// ---- empty state ------------------------------------------------------------------------------------------

void VXFxEmptyState::Draw(IGraphics& g) {
  const IRECT& r = mRECT;
  // Too small an area is left empty, as the boxes and both text lines wouldn't fit.
  if (r.W() < 220.0f || r.H() < 80.0f) return;
  const float cy = r.T + 0.32f * r.H();
  // Three boxes 34 wide at a spacing of 60 span 2 * 60 + 34 = 154 pixels; starting 77 left of the
  // middle centres them.
  const float x0 = r.MW() - 77.0f;
  const IColor line(70, 140, 200, 190);
  for (int k = 0; k < 3; ++k) {
    const float left = x0 + 60.0f * static_cast<float>(k);
    const IRECT box(left, cy - 11, left + 34, cy + 11);
    g.FillRoundRect(IColor(26, 140, 200, 190), box, 5.0f);
    g.DrawRoundRect(line, box, 5.0f, nullptr, 1.2f);
    if (k < 2) g.DrawLine(IColor(40, 140, 200, 190), box.R + 3, cy, box.R + 23, cy, nullptr, 1.2f);
    // The wave gets flatter from box to box, with heights of 4.5, 3.3 and 2.1.
    const float a = 4.5f - 1.2f * static_cast<float>(k);
    for (int i = 0; i < 8; ++i) {
      // One sine period in eight segments, 22 pixels wide with 6 pixels of margin on either side
      // of the 34 pixel box.
      const auto px = [&](int j) { return left + 6 + 22.0f * static_cast<float>(j) / 8.0f; };
      const auto py = [&](int j) { return cy + a * std::sin(6.2831853f * static_cast<float>(j) / 8.0f); };
      g.DrawLine(line, px(i), py(i), px(i + 1), py(i + 1), nullptr, 1.0f);
    }
  }
  g.DrawText(IText(13.5f, IColor(235, 208, 214, 228), "Roboto-Regular"), "No effects in the chain",
             IRECT(r.L, cy + 26, r.R, cy + 46));
  g.DrawText(IText(10.5f, IColor(170, 150, 158, 178), "Roboto-Regular"),
             "Route effects from an OSC card, the Sampler or the Mini Sampler, or use ADD FX above.",
             IRECT(r.L, cy + 48, r.R, cy + 64));
}

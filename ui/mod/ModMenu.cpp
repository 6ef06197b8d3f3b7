/*
 * Builds the context menus that connect modulation sources to parameters and runs the drag of a
 * source onto a control. Menu picks and drops add routes through the same callback, which
 * installRouteCallbacks ties to the instrument for each editor window. The chosen item's tag
 * carries the decision from the opening function to the matching selection function, so the two
 * must agree on its encoding. Drag state is also kept per window: the drag functions write it and
 * the overlay reads it to draw the highlight and the label at the pointer. The base widgets enter
 * through a table of hooks filled during static initialisation.
 */
#include "ui/mod/ModMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/EditorFace.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/KnobModRing.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/EditorWindow.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace vxmoddrag {

namespace {

// Parameter indices of the four macros. Each one's bipolar switch sits kBipolarOffset further on,
// so 46 pairs with 1477 and 49 with 1480.
constexpr int kMacroFirst = 46, kMacroLast = 49;
constexpr int kBipolarOffset = 1431;
// Highest id SourceLabel will look up; larger ids show the label of this one.
constexpr int kLastSource = 69;
// Highest id accepted when routes are listed or marked as used; it also sizes the table of used
// sources.
constexpr int kMaxSource = 127;
constexpr std::size_t kMaxText = 127;

struct Category {
  const char* name;
  std::vector<std::pair<int, const char*>> items;
};

// Built on first use and shared by every menu. The ids become item tags and index the table of
// used sources without a bounds check, so each must lie between 1 and kMaxSource. They do not
// follow the visible order: LFO 3 is 9 and LFO 5 is 52.
const std::vector<Category>& Categories() {
  static const std::vector<Category> cats = {
      {"LFO",
       {{1, "LFO 1"}, {2, "LFO 2"}, {9, "LFO 3"}, {10, "LFO 4"}, {52, "LFO 5"}, {53, "LFO 6"}, {54, "LFO 7"},
        {55, "LFO 8"}}},
      {"Envelope", {{11, "Env 1 (Amp)"}, {3, "Env 2"}, {4, "Env 3"}, {37, "Env 4"}, {38, "Env 5"}, {39, "Env 6"}}},
      {"Macro", {{12, "Macro 1"}, {13, "Macro 2"}, {14, "Macro 3"}, {15, "Macro 4"}}},
      {"XMorph", {{58, "XMorph A"}, {59, "XMorph B"}, {60, "XMorph 2 A"}, {61, "XMorph 2 B"}}},
      {"Arp",
       {{62, "Arp 1 Mod 1"}, {63, "Arp 1 Mod 2"}, {64, "Arp 1 Mod 3"}, {65, "Arp 1 Mod 4"}, {66, "Arp 2 Mod 1"},
        {67, "Arp 2 Mod 2"}, {68, "Arp 2 Mod 3"}, {69, "Arp 2 Mod 4"}}},
      {"Performance",
       {{5, "Velocity"}, {8, "Mod Wheel"}, {7, "Aftertouch"}, {16, "Pitch Bend"}, {17, "Expression"}}},
      {"Random", {{33, "Random 1"}, {34, "Random 2"}, {35, "Random 3"}, {36, "Random 4"}, {29, "Random per Note"}}},
      {"Audio In", {{20, "Audio Pitch"}, {21, "Audio Conf"}, {22, "Audio Env"}}},
  };
  return cats;
}

const char* SourceLabel(int s) { return vxnode::modSourceLabel(std::clamp(s, 0, kLastSource)); }

Corvalith* PlugOf(IControl& c) { return vxface::instrument(c.GetDelegate()); }

// Depth is shown as a signed, rounded percentage, so 0.256 becomes "+26%". The suffixes may push
// the text past kMaxText, which the final cut enforces.
std::string RouteText(const vxnode::ExtraSlot& r) {
  char buf[160];
  std::snprintf(buf, sizeof(buf), "%s   %+d%%", SourceLabel(r.source),
                static_cast<int>(std::round(static_cast<double>(r.depth) * 100.0)));
  std::string t = buf;
  if (r.depthModSource != 0 && t.size() <= kMaxText) t += std::string("  (depth: ") + SourceLabel(r.depthModSource) + ")";
  if (r.bypass && t.size() <= kMaxText) t += "  (off)";
  return t.substr(0, kMaxText);
}

// The begin and end calls bracket the change so that the host records it as one complete edit.
void SendGestured(iplug::IEditorDelegate& dlg, int p, double normalized) {
  dlg.BeginInformHostOfParamChangeFromUI(p);
  dlg.SendParameterValueFromUI(p, normalized);
  dlg.EndInformHostOfParamChangeFromUI(p);
}

} // namespace

ModRouteCallbacks& routesForUI(const IGraphics* g) { return vxui::EditorWindow::of(g).get<ModRouteCallbacks>(); }

void eraseRoutesForUI(const IGraphics* g) {
  if (vxui::EditorWindow* window = vxui::EditorWindow::find(g)) window->drop<ModRouteCallbacks>();
}

// The callbacks keep a bare pointer to the instrument, so it must outlive them; eraseRoutesForUI
// drops them for a window. Installing again replaces the previous pair.
void installRouteCallbacks(Corvalith& plug, const IGraphics* g) {
  installKnobModArcs();
  ModRouteCallbacks& cb = routesForUI(g);
  Corvalith* p = &plug;
  cb.add = [p](std::uint8_t source, std::uint16_t dest, float depth) {
    // Zero stands for no source or no destination, so neither may be stored as a route.
    if (source == 0 || dest == 0) return;
    for (int i = 0; i < vxface::extraModSlotCount(*p); ++i) {
      const vxnode::ExtraSlot r = vxface::extraModSlot(*p, i);
      // A pair that already exists is not added twice. It keeps its own depth, so adding at 0.5
      // over a route at 0.2 leaves 0.2, and a bypassed one is switched back on.
      if (r.source != source || r.dest != dest) continue;
      if (r.bypass) vxface::setExtraModBypass(*p, i, 0);
      return;
    }
    vxface::addExtraModSlot(*p, source, dest, depth);
  };
  cb.remove = [p](std::uint16_t dest) { vxface::removeExtraModSlotsByDst(*p, dest); };
}

// True for a switch or for a whole-number range with exactly two values, such as 0 to 1 or 3 to 4.
// An unknown parameter gives false.
bool learnTwoState(const Corvalith& plug, int paramIdx) {
  const iplug::IParam* p = vxface::param(plug, paramIdx);
  if (!p) return false;
  if (p->Type() == iplug::IParam::kTypeBool) return true;
  return (p->Type() == iplug::IParam::kTypeInt || p->Type() == iplug::IParam::kTypeEnum) && p->GetMax() - p->GetMin() == 1.0;
}

// Replaces the caller's menu and leaves the new one in the same pointer, because
// onModulateMenuSelection needs it after this call returns. A parameter that is not a modulation
// destination still gets the MIDI items but no routes or sources.
void openModulateMenu(IControl* control, IPopupMenu*& menu) {
  if (!control || !control->GetUI() || control->GetParamIdx() < 0) return;
  const int p = control->GetParamIdx();
  const std::uint16_t d = paramToModDest(p);
  delete menu;
  menu = new IPopupMenu("Modulate with");
  Corvalith* plug = PlugOf(*control);
  if (d != 0) {
    int listed = 0;
    const int n = plug ? vxface::extraModSlotCount(*plug) : 0;
    for (int i = 0; i < n; ++i) {
      const vxnode::ExtraSlot r = vxface::extraModSlot(*plug, i);
      if (r.dest != d || r.source < 1 || r.source > kMaxSource) continue;
      // The heading is added with the first matching route, so it does not appear over an empty
      // list.
      if (listed++ == 0) menu->AddItem("Active Mods", -1, IPopupMenu::Item::kDisabled);
      auto* sub = new IPopupMenu;
      // Packs the slot index and the source into one tag, which the selection handler splits by
      // division and remainder. That works only while the source id is below kRouteSourceSpan.
      sub->AddItem("Remove", kTagRemoveRoute + kRouteSourceSpan * i + r.source);
      menu->AddItem(RouteText(r).c_str(), sub, -1);
    }
    if (listed > 0) menu->AddSeparator();
    // With no route to remove the item stays in its place but greyed: a
    // choice that would change nothing is not offered.
    if (listed > 0)
      menu->AddItem("Remove All Modulation", kTagRemoveAll);
    else
      menu->AddItem("Remove Modulation", kTagRemoveAll, IPopupMenu::Item::kDisabled);
  }
  if (plug && p >= kMacroFirst && p <= kMacroLast)
    menu->AddItem("Bipolar (-1 to +1)", kTagBipolar)->SetChecked(vxface::param(*plug, p + kBipolarOffset)->Value() >= 0.5);
  const int cc = plug ? vxface::learnedController(*plug, p) : -1;
  menu->AddItem(cc >= 0 ? ("MIDI Learn  (CC " + std::to_string(cc) + ")").c_str() : "MIDI Learn", kTagLearn);
  // Offered only for a learned parameter with two states, where a press can mean a flip.
  if (cc >= 0 && learnTwoState(*plug, p))
    menu->AddItem("Switch on each press", kTagSwitchEachPress)->SetChecked(vxface::learnSwitches(*plug, cc));
  if (cc >= 0) menu->AddItem("Clear MIDI Learn", kTagClearLearn);
  // Shown while any parameter is waiting for a controller, not just this one.
  if (plug && vxface::learnArmedTarget(*plug) >= 0) menu->AddItem("Cancel MIDI Learn", kTagCancelLearn);
  if (d != 0) {
    menu->AddSeparator();
    // Marks sources used anywhere in the matrix, as a route's source or as its depth modulator, so
    // a tick does not mean that the source already drives this parameter.
    std::vector<bool> used(kMaxSource + 1, false);
    const int n = plug ? vxface::extraModSlotCount(*plug) : 0;
    for (int i = 0; i < n; ++i) {
      const vxnode::ExtraSlot r = vxface::extraModSlot(*plug, i);
      if (r.dest == 0) continue;
      for (int s : {static_cast<int>(r.source), static_cast<int>(r.depthModSource)})
        if (s >= 1 && s <= kMaxSource) used[static_cast<std::size_t>(s)] = true;
    }
    for (const Category& cat : Categories()) {
      auto* sub = new IPopupMenu;
      for (const auto& [id, text] : cat.items) sub->AddItem(text, id)->SetChecked(used[static_cast<std::size_t>(id)]);
      menu->AddItem(cat.name, sub, -1);
    }
  }
  control->GetUI()->CreatePopupMenu(*control, *menu, control->GetRECT());
}

// Fixed commands are tested first, because what remains is split by size: below kTagRemoveRoute a
// tag is a source id to add, from there on it names a route to remove. Negative tags belong to
// headings and submenu titles and are ignored.
void onModulateMenuSelection(IControl* control, IPopupMenu* menu) {
  const IPopupMenu::Item* item = menu ? menu->GetChosenItem() : nullptr;
  if (!control || !item || item->GetTag() < 0 || control->GetParamIdx() < 0) return;
  const int tag = item->GetTag(), p = control->GetParamIdx();
  Corvalith* plug = PlugOf(*control);
  IGraphics* g = control->GetUI();
  // A route or learn change can show on other controls too, so the whole window is redrawn.
  auto allDirty = [g] {
    if (g) g->SetAllControlsDirty();
  };
  if (tag == kTagLearn || tag == kTagClearLearn || tag == kTagCancelLearn || tag == kTagSwitchEachPress) {
    if (!plug) return;
    if (tag == kTagLearn) vxface::armLearn(*plug, p);
    if (tag == kTagCancelLearn) vxface::armLearn(*plug, -1);
    if (tag == kTagSwitchEachPress) vxface::flipLearnSwitch(*plug, p);
    if (tag == kTagClearLearn) vxface::clearLearn(*plug, p);
    allDirty();
    return;
  }
  if (tag == kTagBipolar) {
    if (!plug || p < kMacroFirst || p > kMacroLast) return;
    const int b = p + kBipolarOffset;
    // The new state comes from the parameter's current value, not from the tick drawn when the
    // menu opened.
    const bool turnOn = vxface::param(*plug, b)->Value() < 0.5;
    SendGestured(vxface::delegate(*plug), b, turnOn ? 1.0 : 0.0);
    // In the -1 to +1 range a macro at 0 would mean full negative, so one resting there is moved
    // to 0.5, the new centre. Switching back does not move it.
    if (turnOn && vxface::param(*plug, p)->Value() <= 1e-9) SendGestured(vxface::delegate(*plug), p, 0.5);
    vxFollowParam(*control, p, vxface::param(*plug, p)->GetNormalized());
    vxFollowParam(*control, b, turnOn ? 1.0 : 0.0);
    allDirty();
    return;
  }
  const std::uint16_t d = paramToModDest(p);
  if (d == 0) return;
  const ModRouteCallbacks& cb = routesForUI(g);
  if (tag == kTagRemoveAll) {
    if (cb.remove) cb.remove(d);
    allDirty();
  } else if (tag < kTagRemoveRoute) {
    if (cb.add) cb.add(static_cast<std::uint8_t>(tag & 0xff), d, kMenuDepth);
    allDirty();
  } else if (plug) {
    // Undoes the packing from openModulateMenu: an offset of 2 * kRouteSourceSpan + 9 gives slot 2
    // and source 9.
    const int i = (tag - kTagRemoveRoute) / kRouteSourceSpan, s = (tag - kTagRemoveRoute) % kRouteSourceSpan;
    int victim = -1;
    // The slot list may have changed while the menu was open, so the index is trusted only if that
    // slot still holds the same source and destination. Otherwise the first route with that pair
    // is taken, and if none is left nothing is removed.
    if (i < vxface::extraModSlotCount(*plug)) {
      const vxnode::ExtraSlot r = vxface::extraModSlot(*plug, i);
      if (r.source == s && r.dest == d) victim = i;
    }
    for (int k = 0; victim < 0 && k < vxface::extraModSlotCount(*plug); ++k) {
      const vxnode::ExtraSlot r = vxface::extraModSlot(*plug, k);
      if (r.source == s && r.dest == d) victim = k;
    }
    if (victim < 0) return;
    vxface::removeExtraModSlot(*plug, victim);
    allDirty();
  }
}

void openPadMenu(IControl* pad, IPopupMenu*& menu) {
  if (!pad || !pad->GetUI()) return;
  delete menu;
  menu = new IPopupMenu;
  // The order is fixed: onPadMenuSelection takes item 0 as the X submenu and item 1 as the Y
  // submenu.
  for (const char* axis : {"Modulate with X", "Modulate with Y"}) {
    auto* picker = new IPopupMenu(axis);
    VXModMatrixList::buildPickerMenuInto(*picker, 1);
    menu->AddItem(axis, picker);
  }
  pad->GetUI()->CreatePopupMenu(*pad, *menu, pad->GetRECT());
}

// Both axes offer the same destination ids, so the tag alone cannot tell them apart; the axis
// follows from which submenu contains the chosen one. A tag of 0 is the "Off" entry and adds
// nothing.
void onPadMenuSelection(IControl* pad, IPopupMenu* menu, IPopupMenu* chosen, std::uint8_t xSource,
                        std::uint8_t ySource) {
  const IPopupMenu::Item* item = chosen ? chosen->GetChosenItem() : nullptr;
  if (!pad || !menu || !item || item->GetTag() <= 0 || menu->NItems() < 2) return;
  const std::uint8_t source = menuHolds(menu->GetItem(0)->GetSubmenu(), chosen)   ? xSource
                              : menuHolds(menu->GetItem(1)->GetSubmenu(), chosen) ? ySource
                                                                                  : 0;
  IGraphics* g = pad->GetUI();
  const ModRouteCallbacks& cb = routesForUI(g);
  if (source == 0 || !cb.add) return;
  cb.add(source, static_cast<std::uint16_t>(item->GetTag()), kMenuDepth);
  if (g) g->SetAllControlsDirty();
}

namespace {
// The base widgets reach the menu and the source drags through these entries.
[[maybe_unused]] const bool kHooksInstalled = [] {
  // Runs before main as part of initialising kHooksInstalled, so widgets need no direct dependency
  // on these functions.
  ModMenuHooks& h = modMenuHooks();
  h.open = openModulateMenu;
  h.choose = onModulateMenuSelection;
  h.padOpen = openPadMenu;
  h.padChoose = onPadMenuSelection;
  h.dragActive = [](const IGraphics* g) { return ModDragManager::forUI(g).active; };
  h.dragBegin = beginSourceDrag;
  h.dragFollow = followSourceDrag;
  // Looks up the window's add callback at the moment of the drop, so callbacks installed after
  // this hook still apply.
  h.dragDrop = [](IControl* self, std::uint8_t source, float x, float y) {
    dropSourceDrag(self, routesForUI(self ? self->GetUI() : nullptr).add, source, x, y);
  };
  return true;
}();
} // namespace

ModDragManager& ModDragManager::forUI(const IGraphics* g) { return vxui::EditorWindow::of(g).get<ModDragManager>(); }

// Unlike forUI this may return null, which lets the overlay ask about a drag in a window that
// holds no drag state.
const ModDragManager* ModDragManager::find(const IGraphics* g) {
  vxui::EditorWindow* window = vxui::EditorWindow::find(g);
  return window ? window->peek<ModDragManager>() : nullptr;
}

void ModDragManager::releaseUI(const IGraphics* g) {
  if (vxui::EditorWindow* window = vxui::EditorWindow::find(g)) window->drop<ModDragManager>();
}

namespace {

// A control whose rectangle is all zeros has no place on the page, so it is not hit even by a
// point at the origin.
bool Hits(const IControl* c, float x, float y) {
  const IRECT& r = c->GetRECT();
  return !(r.L == 0.0f && r.T == 0.0f && r.R == 0.0f && r.B == 0.0f) && r.Contains(x, y);
}

// Topmost control under the point that passes the filter, down to index lowest.
template <class Pred>
IControl* TopmostAt(IGraphics* g, float x, float y, int lowest, Pred&& pred) {
  if (!g) return nullptr;
  // Walks backwards because later controls are drawn over earlier ones, so the first match is the
  // one the user sees on top.
  for (int i = g->NControls() - 1; i >= lowest; --i) {
    IControl* c = g->GetControl(i);
    if (c && !g->IsRemoved(c) && !c->IsHiddenWithParents() && Hits(c, x, y) && pred(c)) return c;
  }
  return nullptr;
}

// The phase advances 0.09 per draw and wraps at a full turn, so one pulse of the highlight takes
// about 70 draws.
constexpr float kTwoPi = 6.28318f;
constexpr float kPhaseStep = 0.09f;
// Glow rings around the highlighted control: growth, corner radius added, alpha.
constexpr float kRings[5][3] = {{1.5f, 0.0f, 64.0f}, {3.6f, 1.3f, 46.0f}, {5.7f, 2.6f, 32.0f}, {7.8f, 3.9f, 20.0f}, {9.9f, 5.2f, 11.0f}};

} // namespace

// Controls without a parameter, such as plain labels, are looked through rather than blocking the
// drop, and the dragged source cannot land on itself.
IControl* dropTargetAt(IGraphics* g, float x, float y, const IControl* self) {
  // The first enabled control with a parameter ends the search, modulatable or not.
  return TopmostAt(g, x, y, 0, [self](IControl* c) { return c != self && !c->IsDisabled() && c->GetParamIdx() >= 0; });
}

void beginSourceDrag(IGraphics* g, std::uint8_t source, float x, float y) {
  ModDragManager& m = ModDragManager::forUI(g);
  m.active = true;
  m.sourceId = source;
  m.startX = m.curX = x;
  m.startY = m.curY = y;
}

void followSourceDrag(IGraphics* g, float x, float y) {
  ModDragManager& m = ModDragManager::forUI(g);
  m.curX = x;
  m.curY = y;
}

// Finds the target anew at the release point. A parameter that is no modulation destination, or a
// missing callback, ends the drag without a route.
void dropSourceDrag(IControl* self, const AddRouteFn& add, std::uint8_t source, float x, float y) {
  IGraphics* g = self ? self->GetUI() : nullptr;
  if (!g) return;
  if (const IControl* target = dropTargetAt(g, x, y, self)) {
    const std::uint16_t dest = paramToModDest(target->GetParamIdx());
    if (add && dest != 0) add(source, dest, kDropDepth);
  }
  // Cleared whether or not a route was added; otherwise the overlay would go on drawing after the
  // release.
  ModDragManager& m = ModDragManager::forUI(g);
  m.active = false;
  m.sourceId = 0;
  g->SetAllControlsDirty();
}

// Lies over the page during a drag, so it must let the mouse through to the controls beneath.
VXModDragOverlay::VXModDragOverlay(const IRECT& r) : IControl(r) { SetIgnoreMouse(true); }

// Dirty for as long as a drag is active, which keeps the label on the pointer and the pulse
// moving.
bool VXModDragOverlay::IsDirty() {
  const IGraphics* g = GetUI();
  if (!g) return false;
  const ModDragManager* m = ModDragManager::find(g);
  return m && m->active;
}

void VXModDragOverlay::Draw(IGraphics& g) {
  const ModDragManager* drag = ModDragManager::find(&g);
  if (!drag || !drag->active) return;
  const ModDragManager& m = *drag;
  const IColor c = vxModSrcColor(m.sourceId);
  const IControl* lit = TopmostAt(&g, m.curX, m.curY, 0, [](IControl* k) {
    return !k->IsDisabled() && k->GetParamIdx() >= 0 && paramToModDest(k->GetParamIdx()) != 0;
  });
  if (lit) {
    mPhase += kPhaseStep;
    if (mPhase > kTwoPi) mPhase -= kTwoPi;
    // The pulse runs from 0 to 1 and scales the glow between 72% and 100%, so the innermost ring's
    // alpha moves between 46 and 64.
    const float pulse = 0.5f + 0.5f * std::sin(mPhase), k = 0.72f + 0.28f * pulse;
    const IRECT& r = lit->GetRECT();
    // Corners are 18% of the height up to 9 pixels: a 30 pixel control gets 5.4, and anything from
    // 50 up gets 9.
    const float cr = std::min(0.18f * r.H(), 9.0f);
    for (const auto& ring : kRings)
      g.DrawRoundRect(c.WithAlpha(static_cast<int>(ring[2] * k)), r.GetPadded(ring[0]), cr + ring[1], nullptr, 3.4f);
    g.FillRoundRect(c.WithAlpha(22), r.GetPadded(1.0f), cr);
    g.DrawRoundRect(c.WithAlpha(static_cast<int>(70.0f * pulse + 165.0f)), r.GetPadded(1.0f), cr, nullptr, 1.4f);
  }
  const char* label = srcLabelById(m.sourceId);
  // Estimates the width at 6 pixels per character, at least 28, plus 12 of padding: five
  // characters give 42 pixels, two give 40.
  const float w = std::max(6.0f * static_cast<float>(std::strlen(label)), 28.0f) + 12.0f;
  const IRECT chip(m.curX + 8.0f, m.curY - 8.0f, m.curX + 8.0f + w, m.curY + 8.0f);
  g.FillRoundRect(c.WithAlpha(220), chip, 4.0f);
  g.DrawRoundRect(c.WithAlpha(70), chip.GetPadded(1.5f), 5.0f, nullptr, 2.0f);
  g.DrawRoundRect(IColor(255, 255, 255, 255), chip, 4.0f, nullptr, 1.0f);
  g.DrawText(IText(11.0f, IColor(255, 25, 25, 35), kDefaultFontID, EAlign::Center, EVAlign::Middle), label, chip);
}

// Starts the window's shared drag state and this object's own record together; drop ends both.
void SourceDrag::begin(IControl* self, std::uint8_t source, float x, float y) {
  beginSourceDrag(self->GetUI(), source, x, y);
  sourceId = source;
  dragging = true;
  target = nullptr;
}

void SourceDrag::follow(IControl* self, float x, float y) {
  if (!dragging) return;
  IGraphics* g = self->GetUI();
  followSourceDrag(g, x, y);
  // The first attached control (the page background) is never a target.
  IControl* now = TopmostAt(g, x, y, 1, [self](IControl* c) { return c != self; });
  // Redraws only when the control under the pointer changes, once for the one left and once for
  // the one entered. Passing false to SetDirty asks for a redraw without triggering the control's
  // action, so dragging across a knob does not alter its value.
  if (now != target) {
    if (target) target->SetDirty(false);
    if (now) now->SetDirty(false);
    target = now;
  }
}

void SourceDrag::drop(IControl* self, const AddRouteFn& add, float x, float y) {
  // A release without a preceding begin, as after a right click, must not add a route.
  if (!dragging) return;
  dragging = false;
  if (target) {
    target->SetDirty(false);
    target = nullptr;
  }
  dropSourceDrag(self, add, sourceId, x, y);
}

// Lane ids are consecutive, arp by arp: arp 2, lane 3 is kArpLaneSourceFirst + kArpLanes + 2.
// Out-of-range numbers are clamped, so arp 0 counts as 1.
std::uint8_t arpLaneSource(int arp, int lane) {
  const int a = std::clamp(arp, 1, 2), l = std::clamp(lane, 1, kArpLanes);
  return static_cast<std::uint8_t>(kArpLaneSourceFirst + kArpLanes * (a - 1) + (l - 1));
}

void VXModSource::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // A right click goes to the callback and returns before a drag can begin; the redraw covers
  // whatever the callback changed.
  if (mod.R) {
    if (onRightClick) onRightClick(sourceId);
    if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
    return;
  }
  drag.begin(this, sourceId, x, y);
  SetDirty(false);
}

void VXModSource::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (!drag.dragging) return;
  drag.follow(this, x, y);
  SetDirty(false);
}

void VXModSource::OnMouseUp(float x, float y, const IMouseMod&) { drag.drop(this, onDrop, x, y); }

void VXModSource::OnMouseOver(float, float, const IMouseMod&) {
  hovered = true;
  SetDirty(false);
}

void VXModSource::OnMouseOut() {
  hovered = false;
  SetDirty(false);
}

void VXModSource::Draw(IGraphics& g) {
  if (!shown) return;
  // The disc leaves 2 pixels around it, so a 20 pixel square gives a radius of 8. A shorter side
  // under 10 pixels falls below the minimum of 3 and nothing is drawn.
  const float r = 0.5f * std::min(mRECT.W(), mRECT.H()) - 2.0f;
  if (r < 3.0f) return;
  const float cx = mRECT.MW(), cy = mRECT.MH();
  g.FillCircle(color.WithAlpha(hovered ? 100 : 55), cx, cy, r + 3.0f);
  g.FillCircle(IColor(255, 20, 22, 28), cx, cy, r);
  g.DrawCircle(color, cx, cy, r, nullptr, 1.4f);
  g.DrawText(IText(10.0f, color, kDefaultFontID, EAlign::Center, EVAlign::Middle), label, mRECT);
}

} // namespace vxmoddrag

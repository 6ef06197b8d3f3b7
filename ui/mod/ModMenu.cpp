#include "ui/mod/ModMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace vxmoddrag {

namespace {

constexpr int kMacroFirst = 46, kMacroLast = 49;
constexpr int kBipolarOffset = 1431;
constexpr int kLastSource = 69;
constexpr int kMaxSource = 127;
constexpr std::size_t kMaxText = 127;

struct Category {
  const char* name;
  std::vector<std::pair<int, const char*>> items;
};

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

Corvalith* PlugOf(IControl& c) { return dynamic_cast<Corvalith*>(c.GetDelegate()); }

std::string RouteText(const Corvalith::ExtraSlot& r) {
  char buf[160];
  std::snprintf(buf, sizeof(buf), "%s   %+d%%", SourceLabel(r.source),
                static_cast<int>(std::round(static_cast<double>(r.depth) * 100.0)));
  std::string t = buf;
  if (r.depthModSource != 0 && t.size() <= kMaxText) t += std::string("  (depth: ") + SourceLabel(r.depthModSource) + ")";
  if (r.bypass && t.size() <= kMaxText) t += "  (off)";
  return t.substr(0, kMaxText);
}

int LearnedController(const Corvalith& plug, int p) {
  for (int c = 0; c < Corvalith::kNumLearnCCs; ++c)
    if (plug.learnTarget[static_cast<std::size_t>(c)].load() == p) return c;
  return -1;
}

void SendGestured(IGEditorDelegate& dlg, int p, double normalized) {
  dlg.BeginInformHostOfParamChangeFromUI(p);
  dlg.SendParameterValueFromUI(p, normalized);
  dlg.EndInformHostOfParamChangeFromUI(p);
}

} // namespace

std::map<const IGraphics*, ModRouteCallbacks>& routesMapForUI() {
  static std::map<const IGraphics*, ModRouteCallbacks> m;
  return m;
}

ModRouteCallbacks& routesForUI(const IGraphics* g) { return routesMapForUI()[g]; }

void eraseRoutesForUI(const IGraphics* g) { routesMapForUI().erase(g); }

void openModulateMenu(IControl* control, IPopupMenu*& menu) {
  if (!control || !control->GetUI() || control->GetParamIdx() < 0) return;
  const int p = control->GetParamIdx();
  const std::uint16_t d = paramToModDest(p);
  delete menu;
  menu = new IPopupMenu("Modulate with");
  Corvalith* plug = PlugOf(*control);
  if (d != 0) {
    int listed = 0;
    const int n = plug ? plug->extraModSlotCount() : 0;
    for (int i = 0; i < n; ++i) {
      const Corvalith::ExtraSlot r = plug->extraModSlot(i);
      if (r.dest != d || r.source < 1 || r.source > kMaxSource) continue;
      if (listed++ == 0) menu->AddItem("Active Mods", -1, IPopupMenu::Item::kDisabled);
      auto* sub = new IPopupMenu;
      sub->AddItem("Remove", kTagRemoveRoute + kRouteSourceSpan * i + r.source);
      menu->AddItem(RouteText(r).c_str(), sub, -1);
    }
    if (listed > 0) menu->AddSeparator();
    menu->AddItem(listed > 0 ? "Remove All Modulation" : "Remove Modulation", kTagRemoveAll);
  }
  if (plug && p >= kMacroFirst && p <= kMacroLast)
    menu->AddItem("Bipolar (-1 to +1)", kTagBipolar)->SetChecked(plug->GetParam(p + kBipolarOffset)->Value() >= 0.5);
  const int cc = plug ? LearnedController(*plug, p) : -1;
  menu->AddItem(cc >= 0 ? ("MIDI Learn  (CC " + std::to_string(cc) + ")").c_str() : "MIDI Learn", kTagLearn);
  if (cc >= 0) menu->AddItem("Clear MIDI Learn", kTagClearLearn);
  if (plug && plug->learnArmedTarget.load() >= 0) menu->AddItem("Cancel MIDI Learn", kTagCancelLearn);
  if (d != 0) {
    menu->AddSeparator();
    std::vector<bool> used(kMaxSource + 1, false);
    const int n = plug ? plug->extraModSlotCount() : 0;
    for (int i = 0; i < n; ++i) {
      const Corvalith::ExtraSlot r = plug->extraModSlot(i);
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

void onModulateMenuSelection(IControl* control, IPopupMenu* menu) {
  const IPopupMenu::Item* item = menu ? menu->GetChosenItem() : nullptr;
  if (!control || !item || item->GetTag() < 0 || control->GetParamIdx() < 0) return;
  const int tag = item->GetTag(), p = control->GetParamIdx();
  Corvalith* plug = PlugOf(*control);
  IGraphics* g = control->GetUI();
  auto allDirty = [g] {
    if (g) g->SetAllControlsDirty();
  };
  if (tag == kTagLearn || tag == kTagClearLearn || tag == kTagCancelLearn) {
    if (!plug) return;
    if (tag == kTagLearn) plug->learnArmedTarget.store(p);
    if (tag == kTagCancelLearn) plug->learnArmedTarget.store(-1);
    if (tag == kTagClearLearn)
      for (int c = 0; c < Corvalith::kNumLearnCCs; ++c)
        if (plug->learnTarget[static_cast<std::size_t>(c)].load() == p) {
          plug->learnTarget[static_cast<std::size_t>(c)].store(-1);
          plug->learnToggle[static_cast<std::size_t>(c)].store(false);
        }
    allDirty();
    return;
  }
  if (tag == kTagBipolar) {
    if (!plug || p < kMacroFirst || p > kMacroLast) return;
    const int b = p + kBipolarOffset;
    const bool turnOn = plug->GetParam(b)->Value() < 0.5;
    SendGestured(*plug, b, turnOn ? 1.0 : 0.0);
    if (turnOn && plug->GetParam(p)->Value() <= 1e-9) SendGestured(*plug, p, 0.5);
    vxFollowParam(*control, p, plug->GetParam(p)->GetNormalized());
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
    const int i = (tag - kTagRemoveRoute) / kRouteSourceSpan, s = (tag - kTagRemoveRoute) % kRouteSourceSpan;
    int victim = -1;
    if (i < plug->extraModSlotCount()) {
      const Corvalith::ExtraSlot r = plug->extraModSlot(i);
      if (r.source == s && r.dest == d) victim = i;
    }
    for (int k = 0; victim < 0 && k < plug->extraModSlotCount(); ++k) {
      const Corvalith::ExtraSlot r = plug->extraModSlot(k);
      if (r.source == s && r.dest == d) victim = k;
    }
    if (victim < 0) return;
    plug->removeExtraModSlot(victim);
    allDirty();
  }
}

ModMenuSlot::~ModMenuSlot() { delete mMenu; }

bool ModMenuSlot::open(IControl* control) {
  if (!control || control->GetParamIdx() < 0) return false;
  openModulateMenu(control, mMenu);
  return true;
}

namespace {
bool Holds(const IPopupMenu* menu, const IPopupMenu* chosen) {
  if (!menu || !chosen) return false;
  if (menu == chosen) return true;
  for (int i = 0; i < menu->NItems(); ++i)
    if (Holds(menu->GetItem(i)->GetSubmenu(), chosen)) return true;
  return false;
}
} // namespace

bool ModMenuSlot::take(IControl* control, IPopupMenu* chosen) {
  if (!Holds(mMenu, chosen)) return false;
  onModulateMenuSelection(control, chosen);
  return true;
}

std::map<const IGraphics*, ModDragManager> ModDragManager::registry_;

ModDragManager& ModDragManager::forUI(const IGraphics* g) { return registry_[g]; }

void ModDragManager::releaseUI(const IGraphics* g) { registry_.erase(g); }

VXModDragOverlay::VXModDragOverlay(const IRECT& r) : IControl(r) { SetIgnoreMouse(true); }

bool VXModDragOverlay::IsDirty() {
  const auto it = ModDragManager::registry_.find(GetUI());
  const bool active = it != ModDragManager::registry_.end() && it->second.active;
  if (active || active != mShown) {
    mShown = active;
    return true;
  }
  return IControl::IsDirty();
}

void VXModDragOverlay::Draw(IGraphics& g) {
  const auto it = ModDragManager::registry_.find(&g);
  if (it == ModDragManager::registry_.end() || !it->second.active) return;
  const ModDragManager& m = it->second;
  const IColor c(220, 120, 220, 255);
  g.DrawLine(c, m.startX, m.startY, m.curX, m.curY, nullptr, 1.5f);
  g.FillCircle(c, m.curX, m.curY, 4.0f);
}

} // namespace vxmoddrag

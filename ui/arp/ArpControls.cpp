#include "ui/arp/ArpControls.h"

#include <algorithm>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/mod/ModMenu.h"
#include "ui/widgets/VXWidgetBase.h"

namespace vxarpui {

using namespace iplug::igraphics;

void sendPlain(iplug::IEditorDelegate& d, IGraphics* g, int param, double plain) {
  if (param < 0 || param >= d.NParams()) return;
  const double v = std::clamp(vxNormalizedOf(*d.GetParam(param), plain), 0.0, 1.0);
  d.BeginInformHostOfParamChangeFromUI(param);
  d.SendParameterValueFromUI(param, v);
  d.EndInformHostOfParamChangeFromUI(param);
  if (g) g->ForControlWithParam(param, [v](IControl& c) { c.SetValueFromDelegate(v); });
}

IColor baseColor() { return vxskin::through(vxskin::kGroupButton, IColor(255, 30, 28, 34)); }
IColor frameColor() { return vxskin::through(vxskin::kGroupFrame, IColor(255, 110, 105, 120)); }
IColor textColor() { return vxskin::through(vxskin::kGroupText, IColor(255, 225, 225, 235)); }

namespace {
constexpr int kActionsPerArp = 64;
const char* ActionName(int a) {
  switch (a) {
  case 0: return "Stop";
  case 1: return "Pause";
  case 2: return "Rewind";
  case 3: return "Record";
  case 4: return "Live/Step";
  case 5: return "Rest";
  default: return "";
  }
}
} // namespace

std::string learnTargetName(const Corvalith& plug, int target) {
  if (target >= 0 && target < plug.NParams()) return plug.GetParam(target)->GetName();
  if (target < Corvalith::kArpActionFirst || target > Corvalith::kArpActionLast) return "";
  const int rel = target - Corvalith::kArpActionFirst;
  const int arp = rel / kActionsPerArp, a = rel % kActionsPerArp;
  const std::string prefix = "ARP " + std::to_string(arp + 1) + " ";
  if (a >= 16 && a < 32) return prefix + "Pattern " + std::to_string(a - 15);
  if (a >= 32 && a < 40) return prefix + "Song " + std::to_string(a - 31);
  return prefix + ActionName(a);
}

int learnedController(const Corvalith& plug, int target) {
  for (int cc = 0; cc < Corvalith::kNumLearnCCs; ++cc)
    if (plug.learnTarget[static_cast<std::size_t>(cc)].load() == target) return cc;
  return -1;
}

void addLearnItems(iplug::igraphics::IPopupMenu& menu, const Corvalith& plug, int target) {
  menu.AddItem(learnTargetName(plug, target).c_str())->SetTitle(true);
  const int cc = learnedController(plug, target);
  menu.AddItem(cc >= 0 ? ("MIDI Learn  (CC " + std::to_string(cc) + ")").c_str() : "MIDI Learn");
  if (cc >= 0) {
    if (target < plug.NParams() && vxmoddrag::learnTwoState(plug, target))
      menu.AddItem("Switch on each press")->SetChecked(plug.learnToggle[static_cast<std::size_t>(cc)].load());
    menu.AddItem("Clear MIDI Learn");
  }
  if (plug.learnArmedTarget.load() >= 0) menu.AddItem("Cancel MIDI Learn");
}

bool learnPick(Corvalith& plug, const std::string& text, int target) {
  if (target < 0) return false;
  if (text.rfind("MIDI Learn", 0) == 0) {
    plug.learnArmedTarget.store(target);
  } else if (text == "Clear MIDI Learn") {
    for (int cc = 0; cc < Corvalith::kNumLearnCCs; ++cc)
      if (plug.learnTarget[static_cast<std::size_t>(cc)].load() == target) {
        plug.learnTarget[static_cast<std::size_t>(cc)].store(-1);
        plug.learnToggle[static_cast<std::size_t>(cc)].store(false);
        plug.markLearnChanged(cc);
      }
  } else if (text == "Cancel MIDI Learn") {
    plug.learnArmedTarget.store(-1);
  } else if (text == "Switch on each press") {
    const int cc = learnedController(plug, target);
    if (cc < 0) return true;
    plug.learnToggle[static_cast<std::size_t>(cc)].store(!plug.learnToggle[static_cast<std::size_t>(cc)].load());
    plug.markLearnChanged(cc);
  } else {
    return false;
  }
  return true;
}

} // namespace vxarpui

/*
 * Carries a value set in the editor to the host and to the controls on screen, and builds and
 * answers the MIDI-learn entries of a popup menu. The menu side works by text: addLearnItems
 * writes the labels and learnPick recognises the same labels, so a wording changed in one must
 * change in the other.
 */
#include "ui/arp/ArpControls.h"

#include <algorithm>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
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
  // The bound controls receive the normalised value the host was sent, so both show the same
  // clamped number; a null g skips only this refresh.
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
  case 4: return "Live / Step";
  case 5: return "Rest";
  default: return "";
  }
}
} // namespace

std::string learnTargetName(const Corvalith& plug, int target) {
  if (const iplug::IParam* p = vxface::param(plug, target)) return p->GetName();
  if (target < vxface::kArpActionFirst || target > vxface::kArpActionLast) return "";
  // Each arpeggiator owns a block of 64 codes. An offset of 81 gives arp 1 and action 17, which
  // reads "Arp 2 Pattern 2"; offsets in the gaps yield an empty name.
  const int rel = target - vxface::kArpActionFirst;
  const int arp = rel / kActionsPerArp, a = rel % kActionsPerArp;
  const std::string prefix = arp == 0 ? "Arp " : "Arp 2 ";
  if (a >= 16 && a < 32) return prefix + "Pattern " + std::to_string(a - 15);
  if (a >= 32 && a < 40) return prefix + "Song " + std::to_string(a - 31);
  const char* action = ActionName(a);
  return *action ? prefix + action : std::string();
}

void addLearnItems(iplug::igraphics::IPopupMenu& menu, const Corvalith& plug, int target) {
  menu.AddItem(learnTargetName(plug, target).c_str())->SetTitle(true);
  const int cc = vxface::learnedController(plug, target);
  menu.AddItem(cc >= 0 ? ("MIDI Learn  (CC " + std::to_string(cc) + ")").c_str() : "MIDI Learn");
  if (cc >= 0) {
    // Action codes lie outside the parameter range, so only parameter targets reach the two-state
    // test.
    if (target < vxface::paramCount(plug) && vxmoddrag::learnTwoState(plug, target))
      menu.AddItem("Switch on each press")->SetChecked(vxface::learnSwitches(plug, cc));
    menu.AddItem("Clear MIDI Learn");
  }
  if (vxface::learnArmedTarget(plug) >= 0) menu.AddItem("Cancel MIDI Learn");
}

bool learnPick(Corvalith& plug, const std::string& text, int target) {
  if (target < 0) return false;
  // Matched by prefix because the label may carry a controller number; the Clear and Cancel labels
  // start differently and fall through.
  if (text.rfind("MIDI Learn", 0) == 0) {
    vxface::armLearn(plug, target);
  } else if (text == "Clear MIDI Learn") {
    vxface::clearLearn(plug, target);
  } else if (text == "Cancel MIDI Learn") {
    vxface::armLearn(plug, -1);
  } else if (text == "Switch on each press") {
    vxface::flipLearnSwitch(plug, target);
  } else {
    return false;
  }
  return true;
}

} // namespace vxarpui

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/graphics/IControls.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/mod/KnobModRing.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/ModParamMap.h"
#include "ui/voice/VoiceRules.h"
#include "engine/core/ModIds.h"
#include "engine/mod/ModMatrix.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXTabStrip.h"
#include "ui/mod/ModMatrixList.h"

using namespace iplug::igraphics;
using namespace vxmoddrag;

namespace {

constexpr int kVolume = 2;      // destination 4 "Amp (Volume)"
constexpr int kMacro1 = 46;     // bipolar switch at 1477
constexpr int kMacro1Bipolar = 1477;
constexpr int kPolyphony = 0;   // not modulatable
constexpr std::uint16_t kVolumeDest = 4;

struct MenuEditor : testsupport::OpenEditor {
  IPopupMenu* menu = nullptr;
  ~MenuEditor() { delete menu; }
  VXGLKnob3DShader* Knob(int param) {
    auto* k = new VXGLKnob3DShader(IRECT(200, 200, 260, 270), param, "K");
    g->AttachControl(k);
    return k;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (int i = 0; i < menu->NItems(); ++i) t.push_back(menu->GetItem(i)->GetIsSeparator() ? "-" : menu->GetItemText(i));
    return t;
  }
  // Chooses item `idx` of `m` (the top menu or one of its submenus) for the control.
  void Choose(IControl* c, IPopupMenu* m, int idx) {
    m->SetChosenItemIdx(idx);
    onModulateMenuSelection(c, m);
  }
  IPopupMenu* Sub(const char* text) {
    for (int i = 0; i < menu->NItems(); ++i)
      if (menu->GetItem(i)->GetText() == text) return menu->GetItem(i)->GetSubmenu();
    return nullptr;
  }
};

} // namespace

TEST(ModParamMap, TableLookupsBothWays) {
  const std::tuple<int, int> pairs[] = {{2, 4}, {9, 17}, {46, 696}, {49, 699}, {1449, 732}, {1336, 787}, {1525, 788}};
  for (const auto& [param, dest] : pairs) {
    EXPECT_EQ(paramToModDest(param), dest) << param;
    EXPECT_EQ(modDestToParam(dest), param) << dest;
  }
  for (int p : {-1, 0, 1, 1531, 1532, 40000}) EXPECT_EQ(paramToModDest(p), 0) << p;
  // The inverse answers only for the destinations the editor's analysis
  // reads; mapped ones elsewhere (7 is "OSC 1 Level") stay silent.
  EXPECT_EQ(paramToModDest(66), 7);
  EXPECT_EQ(paramToModDest(37), 6);
  for (int d : {-3, 0, 1, 6, 7, 10, 18, 212, 789, 1000}) EXPECT_EQ(modDestToParam(d), -1) << d;
  std::set<int> dests, params;
  for (const ParamDest& e : kParamDests) {
    params.insert(e.param);
    dests.insert(e.dest);
    if (const int back = modDestToParam(e.dest); back >= 0) {
      EXPECT_EQ(back, e.param) << e.dest;
    }
  }
  EXPECT_EQ(params.size(), 735u);
  EXPECT_EQ(dests.size(), 735u);
  int answered = 0;
  for (int d = 0; d < 789; ++d) answered += modDestToParam(d) >= 0 ? 1 : 0;
  EXPECT_EQ(answered, 139);
}

TEST(ModParamMap, SourceLabelsColoursAndIncomingShapes) {
  for (const auto& [id, label] : std::vector<std::pair<int, const char*>>{{0, "Mod"}, {20, "Mod"}, {70, "Mod"}, {11, "ENV 1"}, {57, "Stereo"}})
    EXPECT_STREQ(srcLabelById(static_cast<std::uint8_t>(id)), label) << id;
  EXPECT_EQ(vxModSrcColor(0), IColor(0, 0, 0, 0));
  for (int id : {-1, 18, 40, 70}) EXPECT_EQ(vxModSrcColor(id), IColor(255, 200, 200, 220)) << id;
  EXPECT_EQ(vxModSrcColor(1), IColor(255, 120, 220, 255));
  EXPECT_STREQ(vxModSrcLongLabel(500), "Arp 2 Mod 4");
  EXPECT_STREQ(vxModSrcLabel(-4), "Off");
  EXPECT_STREQ(vxModDstLabel(2000), vxModDstLabel(788));

  const int params[] = {-1, 22}; // filter 1 cutoff, destination 2
  std::uint8_t source = 99;
  auto route = [](int src, int dst, float depth) {
    vxnode::ModSlot s;
    s.source = static_cast<std::uint8_t>(src);
    s.dest = static_cast<std::uint16_t>(dst);
    s.depth = depth;
    return s;
  };
  EXPECT_EQ(incomingModShapeIdx({route(5, 2, 0.7f)}, params, 2, source), -1); // velocity is no shape
  EXPECT_EQ(source, 99);
  // The zero-depth LFO 3 route is skipped; envelope 2 comes first after it.
  EXPECT_EQ(incomingModShapeIdx({route(9, 2, 0.0f), route(3, 2, 0.3f), route(52, 2, 0.9f)}, params, 2, source), 9);
  EXPECT_EQ(source, 3);
  EXPECT_EQ(incomingModShapeIdx({route(52, 7, 0.9f)}, params, 2, source), -1);
}

TEST(ModMenu, ListsAddsAndRemovesRoutesOfTheParameter) {
  MenuEditor e;
  VXGLKnob3DShader* knob = e.Knob(kVolume);
  // A right-click on the knob shows its menu.
  e.g->OnMouseDown({IMouseInfo{230, 235, 0, 0, IMouseMod(false, true)}});
  EXPECT_NE(e.g->GetPopupMenuControl()->GetState(), IPopupMenuControl::kCollapsed);
  openModulateMenu(knob, e.menu);
  ASSERT_NE(e.menu, nullptr);
  EXPECT_STREQ(e.menu->GetRootTitle(), "Modulate with");
  EXPECT_EQ(e.Texts(), (std::vector<std::string>{"Remove Modulation", "MIDI Learn", "-", "LFO", "Envelope", "Macro",
                                                  "XMorph", "Arp", "Performance", "Random", "Audio In"}));
  EXPECT_FALSE(e.menu->GetItem(0)->GetEnabled()) << "no route to remove";
  // Each source item adds the source it names (its long label, or the start of
  // it: "Audio Conf" for "Audio Confidence"), and no source is offered twice.
  std::set<int> offered;
  for (int i = 0; i < e.menu->NItems(); ++i) {
    const IPopupMenu* sub = e.menu->GetItem(i)->GetSubmenu();
    for (int k = 0; sub && k < sub->NItems(); ++k) {
      const int id = sub->GetItem(k)->GetTag();
      EXPECT_EQ(std::string(vxnode::modSourceLabel(id)).rfind(sub->GetItemText(k), 0), 0u) << sub->GetItemText(k) << " adds " << id;
      EXPECT_TRUE(offered.insert(id).second) << id;
    }
  }
  EXPECT_EQ(offered.size(), 43u);
  // LFO 1 at depth 0.5, through the window's route callbacks, with an undo step.
  const int undoBefore = e.plug->undoRing().count();
  e.Choose(knob, e.Sub("LFO"), 0);
  ASSERT_EQ(e.plug->extraModSlotCount(), 1);
  EXPECT_EQ(e.plug->extraModSlot(0).source, 1);
  EXPECT_EQ(e.plug->extraModSlot(0).dest, kVolumeDest);
  EXPECT_FLOAT_EQ(e.plug->extraModSlot(0).depth, 0.5f);
  EXPECT_GT(e.plug->undoRing().count(), undoBefore);
  // The same source again adds nothing; a bypassed route is switched back on.
  e.Choose(knob, e.Sub("LFO"), 0);
  EXPECT_EQ(e.plug->extraModSlotCount(), 1);
  e.plug->setExtraModBypass(0, 1);
  e.plug->setExtraModDepth(0, 3, 0.2f);
  e.Choose(knob, e.Sub("LFO"), 0);
  EXPECT_EQ(e.plug->extraModSlot(0).bypass, 0);

  e.plug->setExtraModBypass(0, 1);
  e.plug->addExtraModSlot(1, kVolumeDest, -0.25f);
  e.plug->addExtraModSlot(5, 99, 0.1f); // elsewhere: only its check mark shows
  openModulateMenu(knob, e.menu);
  const auto texts = e.Texts();
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ(texts[0], "Active Mods");
  EXPECT_FALSE(e.menu->GetItem(0)->GetEnabled());
  EXPECT_EQ(texts[1], "LFO 1   +50%  (depth: Env 2)  (off)");
  EXPECT_EQ(texts[2], "LFO 1   -25%");
  EXPECT_EQ(texts[3], "-");
  EXPECT_EQ(texts[4], "Remove All Modulation");
  EXPECT_TRUE(e.menu->GetItem(4)->GetEnabled());
  EXPECT_TRUE(e.Sub("LFO")->GetItem(0)->GetChecked());
  EXPECT_TRUE(e.Sub("Performance")->GetItem(0)->GetChecked()); // Velocity modulates elsewhere
  EXPECT_TRUE(e.Sub("Envelope")->GetItem(1)->GetChecked());    // Env 2 as a depth source
  EXPECT_FALSE(e.Sub("Macro")->GetItem(0)->GetChecked());
  // "Remove" on the second of the two identical routes removes that one.
  IPopupMenu* second = e.menu->GetItem(2)->GetSubmenu();
  ASSERT_EQ(second->GetItem(0)->GetTag(), kTagRemoveRoute + kRouteSourceSpan * 1 + 1);
  e.Choose(knob, second, 0);
  ASSERT_EQ(e.plug->extraModSlotCount(), 2);
  EXPECT_FLOAT_EQ(e.plug->extraModSlot(0).depth, 0.5f);
  // "Remove All Modulation" removes every route to the parameter, nothing else.
  e.Choose(knob, e.menu, 4);
  ASSERT_EQ(e.plug->extraModSlotCount(), 1);
  EXPECT_EQ(e.plug->extraModSlot(0).dest, 99);
  // The last source keeps its own name in the list.
  e.plug->addExtraModSlot(69, kVolumeDest, 0.5f);
  openModulateMenu(knob, e.menu);
  EXPECT_EQ(e.Texts().at(1), "Arp 2 Mod 4   +50%");

}

TEST(ModMenu, ARemoveChosenAfterTheRoutesChangedTakesTheRouteItNamed) {
  // The menu stays open while automation or a loaded preset edits the routes:
  // its "Remove" then takes the first route left with that source and this
  // destination, never a route of another source or destination.
  struct Route {
    int source, dest;
    float depth;
  };
  const struct {
    const char* what;
    std::vector<Route> routes;
    int position, source;
    std::vector<Route> left;
  } cases[] = {
      {"unchanged list", {{1, kVolumeDest, 0.5f}, {2, kVolumeDest, 0.3f}}, 1, 2, {{1, kVolumeDest, 0.5f}}},
      {"position gone", {{2, kVolumeDest, 0.3f}}, 1, 2, {}},
      {"position holds another source",
       {{2, kVolumeDest, 0.3f}, {3, kVolumeDest, 0.2f}}, 1, 2, {{3, kVolumeDest, 0.2f}}},
      {"position holds another destination",
       {{9, kVolumeDest, 0.1f}, {2, 99, 0.3f}, {2, kVolumeDest, 0.4f}}, 1, 2, {{9, kVolumeDest, 0.1f}, {2, 99, 0.3f}}},
      {"no route of that source left", {{2, 99, 0.3f}, {3, kVolumeDest, 0.2f}}, 0, 2, {{2, 99, 0.3f}, {3, kVolumeDest, 0.2f}}},
  };
  MenuEditor e;
  VXGLKnob3DShader* knob = e.Knob(kVolume);
  for (const auto& k : cases) {
    e.plug->clearExtraModSlots();
    for (const Route& r : k.routes)
      e.plug->addExtraModSlot(static_cast<std::uint8_t>(r.source), static_cast<std::uint16_t>(r.dest), r.depth);
    IPopupMenu chosen;
    chosen.AddItem("Remove", kTagRemoveRoute + kRouteSourceSpan * k.position + k.source);
    e.Choose(knob, &chosen, 0);
    ASSERT_EQ(e.plug->extraModSlotCount(), static_cast<int>(k.left.size())) << k.what;
    for (std::size_t i = 0; i < k.left.size(); ++i) {
      const vxnode::ExtraSlot s = e.plug->extraModSlot(static_cast<int>(i));
      EXPECT_EQ(s.source, k.left[i].source) << k.what;
      EXPECT_EQ(s.dest, k.left[i].dest) << k.what;
      EXPECT_FLOAT_EQ(s.depth, k.left[i].depth) << k.what;
    }
  }
}

TEST(ModMenu, MidiLearnAndTheMacroBipolarSwitch) {
  MenuEditor e;
  VXGLKnob3DShader* knob = e.Knob(kPolyphony);
  // Not modulatable: only the learn items.
  openModulateMenu(knob, e.menu);
  EXPECT_EQ(e.Texts(), std::vector<std::string>{"MIDI Learn"});
  e.Choose(knob, e.menu, 0);
  EXPECT_EQ(e.plug->learnArmedTarget.load(), kPolyphony);
  // While learn is armed for any parameter, every menu can cancel it.
  VXGLKnob3DShader* vol = e.Knob(kVolume);
  e.plug->learnTarget[74].store(kVolume);
  openModulateMenu(vol, e.menu);
  EXPECT_EQ(e.menu->GetItemText(1), std::string("MIDI Learn  (CC 74)"));
  EXPECT_EQ(e.menu->GetItemText(2), std::string("Clear MIDI Learn"));
  EXPECT_EQ(e.menu->GetItemText(3), std::string("Cancel MIDI Learn"));
  e.Choose(vol, e.menu, 3);
  EXPECT_EQ(e.plug->learnArmedTarget.load(), -1);
  // The stored map follows the editor's changes, and the next comparison with it keeps them.
  vxprefs::setMidiLearnMap("74:2;20:327");
  e.Choose(vol, e.menu, 2);
  EXPECT_EQ(e.plug->learnTarget[74].load(), -1);
  e.plug->learnTarget[20].store(327);
  e.plug->OnIdle();
  EXPECT_EQ(vxprefs::midiLearnMapFromDisk(), "20:327");
  // "Switch on each press" only for a two-state parameter with a controller.
  openModulateMenu(vol, e.menu);
  for (int i = 0; i < e.menu->NItems(); ++i) EXPECT_NE(e.menu->GetItem(i)->GetTag(), kTagSwitchEachPress);
  VXGLKnob3DShader* bind = e.Knob(327); // "OSC1 Filt Bind"
  e.plug->learnTarget[20].store(327);
  openModulateMenu(bind, e.menu);
  int each = -1;
  for (int i = 0; i < e.menu->NItems(); ++i)
    if (e.menu->GetItem(i)->GetTag() == kTagSwitchEachPress) each = i;
  ASSERT_GE(each, 0);
  EXPECT_FALSE(e.menu->GetItem(each)->GetChecked());
  e.Choose(bind, e.menu, each);
  EXPECT_TRUE(e.plug->learnToggle[20].load());
  for (int i = 0; i < 31; ++i) e.plug->OnIdle();
  EXPECT_EQ(vxprefs::midiLearnMapFromDisk(), "20:327:t");
  EXPECT_TRUE(e.plug->learnToggle[20].load());
  EXPECT_EQ(e.plug->learnTarget[74].load(), -1);
  // Controller 0 (bank select) is learned like any other.
  e.plug->learnTarget[0].store(kVolume);
  openModulateMenu(vol, e.menu);
  EXPECT_EQ(e.menu->GetItemText(1), std::string("MIDI Learn  (CC 0)"));
  EXPECT_EQ(e.menu->GetItemText(2), std::string("Clear MIDI Learn"));
  e.plug->learnTarget[0].store(-1);
  vxprefs::setMidiLearnMap("");

  // Macro 1 at 0: bipolar on moves it to the centre; off again leaves it there.
  VXGLKnob3DShader* macro = e.Knob(kMacro1);
  e.plug->GetParam(kMacro1)->Set(0.0);
  openModulateMenu(macro, e.menu);
  int bip = -1;
  for (int i = 0; i < e.menu->NItems(); ++i)
    if (e.menu->GetItem(i)->GetTag() == kTagBipolar) bip = i;
  ASSERT_GE(bip, 0);
  EXPECT_FALSE(e.menu->GetItem(bip)->GetChecked());
  e.Choose(macro, e.menu, bip);
  EXPECT_GE(e.plug->GetParam(kMacro1Bipolar)->Value(), 0.5);
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kMacro1)->GetNormalized(), 0.5);
  EXPECT_DOUBLE_EQ(macro->GetValue(), 0.5);
  e.Choose(macro, e.menu, bip);
  EXPECT_LT(e.plug->GetParam(kMacro1Bipolar)->Value(), 0.5);
  EXPECT_DOUBLE_EQ(e.plug->GetParam(kMacro1)->GetNormalized(), 0.5);
}

TEST(ModMenu, AScriptRightClicksAKnobAndPicksASource) {
  MenuEditor e;
  e.Knob(kVolume);
  const auto log = testsupport::RunScript(*e.plug, e.dir.path(),
                                          "RCLICK 230 235\n"
                                          "MENUHOVER Envelope\n"
                                          "MENUCLICK Env 3\n");
  ASSERT_EQ(e.plug->extraModSlotCount(), 1) << (log.empty() ? "" : log.back());
  EXPECT_EQ(e.plug->extraModSlot(0).source, 4);
  EXPECT_EQ(e.plug->extraModSlot(0).dest, kVolumeDest);
}

// On the VOICE page a musician opens an X/Y pad's tab, right-clicks the pad
// and picks a destination under "Modulate with X" or "Modulate with Y": a
// route from that axis's source appears at the menu depth. "Off" adds
// nothing, and the pad's menu opens while the pad is switched off too.
TEST(ModMenu, TheXYPadsMenuRoutesEachAxisToAPickedDestination) {
  MenuEditor e;
  auto* strip = dynamic_cast<VXTabStrip*>(e.g->GetControlWithTag(74));
  ASSERT_NE(strip, nullptr);
  const IRECT s = strip->GetRECT();
  const char* volume = VXModMatrixList::dstLongLabel(kVolumeDest);
  const char* fm = VXModMatrixList::dstLongLabel(170);
  struct Case {
    int tab, padTag, onParam;
    const char* axis;
    const char* category;
    const char* label;
    std::uint8_t source;
    std::uint16_t dest;
  };
  const Case cases[] = {
      {4, 75, 1481, "Modulate with X", "Global", volume, 18, kVolumeDest},
      {4, 75, 1481, "Modulate with Y", "FM Matrix", fm, 19, 170},
      {5, 76, 1482, "Modulate with X", "FM Matrix", fm, 50, 170},
      {5, 76, 1482, "Modulate with Y", "Global", volume, 51, kVolumeDest},
  };
  int expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.axis) + " of pad tag " + std::to_string(c.padTag));
    e.plug->GetParam(c.onParam)->Set(c.source == 19 ? 0.0 : 1.0);
    const float tabX = s.L + s.W() * (static_cast<float>(c.tab) + 0.5f) / static_cast<float>(strip->N());
    const std::string script = "CLICK " + std::to_string(tabX) + " " + std::to_string(s.MH()) + "\nRCLICKT " +
                               std::to_string(c.padTag) + "\nMENUHOVER " + c.axis + "\nMENUHOVER " + c.category +
                               "\nMENUCLICK " + c.label + "\n";
    const auto log = testsupport::RunScript(*e.plug, e.dir.path(), script);
    // The pad moves the two parameters of its own axes.
    const IControl* padCtl = e.g->GetControlWithTag(c.padTag);
    ASSERT_NE(padCtl, nullptr);
    EXPECT_EQ(padCtl->GetParamIdx(1), c.padTag == 75 ? 347 : 1177);
    ASSERT_EQ(e.plug->extraModSlotCount(), ++expected) << (log.empty() ? "" : log.back());
    const vxnode::ExtraSlot r = e.plug->extraModSlot(expected - 1);
    EXPECT_EQ(r.source, c.source);
    EXPECT_EQ(r.dest, c.dest);
    EXPECT_FLOAT_EQ(r.depth, kMenuDepth);
  }
  e.plug->GetParam(1481)->Set(1.0);
  auto* pad = dynamic_cast<VXXYPad*>(e.g->GetControlWithTag(75));
  ASSERT_NE(pad, nullptr);
  const float tabX = s.L + s.W() * 4.5f / static_cast<float>(strip->N());
  testsupport::RunScript(*e.plug, e.dir.path(),
                         "CLICK " + std::to_string(tabX) + " " + std::to_string(s.MH()) +
                             "\nRCLICKT 75\nMENUHOVER Modulate with Y\nMENUCLICK Off\n");
  EXPECT_EQ(e.plug->extraModSlotCount(), expected);
  ASSERT_NE(pad->ModMenu(), nullptr);
  ASSERT_EQ(pad->ModMenu()->NItems(), 2);
  EXPECT_EQ(pad->ModMenu()->GetItem(0)->GetText(), "Modulate with X");
  EXPECT_EQ(pad->ModMenu()->GetItem(1)->GetText(), "Modulate with Y");
  // A pad that stands for no source has nothing to offer: no menu opens.
  testsupport::RunScript(*e.plug, e.dir.path(), "MENUCLOSE\n");
  auto* bare = new VXXYPad(IRECT(300, 300, 400, 400), 2, 9, -1, -1);
  e.g->AttachControl(bare);
  e.g->OnMouseDown({IMouseInfo{350, 350, 0, 0, IMouseMod(false, true)}});
  EXPECT_EQ(e.g->GetPopupMenuControl()->GetState(), IPopupMenuControl::kCollapsed);
  EXPECT_EQ(bare->ModMenu(), nullptr);
}

// The ranges a knob shows on its ring follow the routes into its parameter:
// from its position to where the depth takes it, both ways for a bipolar
// route, none for a bypassed or zero-depth route or another destination.
TEST(KnobModRing, RangesFollowTheRoutesOfTheParameter) {
  MenuEditor e;
  Corvalith& p = *e.plug;
  VXGLKnob3DShader::ModArc arcs[VXGLKnob3DShader::kMaxModArcs];
  EXPECT_EQ(knobModArcs(p, kVolume, 0.5, arcs, VXGLKnob3DShader::kMaxModArcs), 0);
  const int up = p.addExtraModSlot(1, kVolumeDest, 0.3f);
  const int down = p.addExtraModSlot(2, kVolumeDest, -0.2f);
  const int bip = p.addExtraModSlot(3, kVolumeDest, 0.1f);
  p.setExtraModShaping(bip, 1, 0.0f, 0);
  const int off = p.addExtraModSlot(4, kVolumeDest, 0.4f);
  p.setExtraModBypass(off, 1);
  p.addExtraModSlot(5, kVolumeDest, 0.0f);
  p.addExtraModSlot(6, static_cast<std::uint16_t>(kVolumeDest + 1), 0.4f);
  ASSERT_GE(up, 0);
  ASSERT_GE(down, 0);
  const int n = knobModArcs(p, kVolume, 0.5, arcs, VXGLKnob3DShader::kMaxModArcs);
  ASSERT_EQ(n, 3);
  const struct {
    float from, to;
    int source;
  } want[] = {{0.5f, 0.8f, 1}, {0.5f, 0.3f, 2}, {0.4f, 0.6f, 3}};
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(arcs[i].from, want[i].from, 1e-6f) << i;
    EXPECT_NEAR(arcs[i].to, want[i].to, 1e-6f) << i;
    EXPECT_EQ(arcs[i].color, vxModSrcColor(want[i].source)) << i;
  }
  EXPECT_EQ(knobModArcs(p, kVolume, 0.5, arcs, 1), 1);
  EXPECT_EQ(knobModArcs(p, kPolyphony, 0.5, arcs, VXGLKnob3DShader::kMaxModArcs), 0);
}

// A knob draws its range on the ring's outer edge in the source's colour as
// soon as a route reaches it, and no longer once the route is gone.
TEST(KnobModRing, TheKnobDrawsItsRangeWhileARouteReachesIt) {
  MenuEditor e;
  vxlayout::voicePage(*e.g)->Hide(true);
  VXGLKnob3DShader* k = e.Knob(kVolume);
  e.plug->GetParam(kVolume)->Set(e.plug->GetParam(kVolume)->GetMin());
  k->SetValueFromDelegate(0.0);
  float cx, cy, r;
  k->BodyCircle(cx, cy, r);
  const float rr = r + VXGLKnob3DShader::kRingWidth + 0.6f;
  // Three quarters of the way along the route's range (0 to 0.5).
  const float a = (VXGLKnob3DShader::kArcStart + 0.375f * (VXGLKnob3DShader::kArcEnd - VXGLKnob3DShader::kArcStart)) *
                  3.14159265f / 180.0f;
  const int x = static_cast<int>(std::lround(cx + std::sin(a) * rr)), y = static_cast<int>(std::lround(cy - std::cos(a) * rr));
  const auto pixel = [&] {
    e.plug->OnIdle();
    e.g->OnGUIIdle();
    return testsupport::FramePixel(*e.g, x, y);
  };
  const auto near = [](std::uint32_t px, const IColor& c) {
    const int got[3] = {static_cast<int>((px >> 16) & 0xff), static_cast<int>((px >> 8) & 0xff), static_cast<int>(px & 0xff)};
    const int want[3] = {c.R, c.G, c.B};
    int worst = 0;
    for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    return worst;
  };
  const std::uint32_t plain = pixel();
  const IColor src = vxModSrcColor(1);
  EXPECT_GT(near(plain, src), 60);
  const int route = e.plug->addExtraModSlot(1, kVolumeDest, 0.5f);
  ASSERT_GE(route, 0);
  EXPECT_LT(near(pixel(), src), 60);
  e.plug->removeExtraModSlot(route);
  EXPECT_EQ(pixel(), plain);
}

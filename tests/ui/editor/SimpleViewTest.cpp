// The Simple view: the patch analysis against a table of patches made
// through parameters and routes, the knob captions, the overlay's poll and
// card layout, the SIMPLE/FULL switch with its footer, and its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "ui/editor/SimpleModel.h"
#include "ui/editor/SimpleView.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;
using vxsimple::Group;

namespace {

constexpr int kBudget = 48;
constexpr int kOscOn[3] = {1337, 1338, 1339};
constexpr int kFxOn[] = {1340, 1341, 1342, 1343, 1344, 1345, 1346, 1347, 1348, 1349, 1350, 1352, 1410};
constexpr int kArpFeeds[] = {883, 896, 909, 822};
constexpr int kFilterFeeds[] = {327, 328, 329, 330, 331, 332, 342, 343, 344, 823, 824, 825};

vxnode::ModSlot Route(int source, int param, float depth = 0.5f) {
  vxnode::ModSlot s;
  s.source = static_cast<std::uint8_t>(source);
  s.dest = vxmoddrag::paramToModDest(param);
  s.depth = depth;
  return s;
}

// A patch that sounds nothing: every parameter at its default, then the
// oscillators, the sampler, the effects and the arpeggiator feeds off.
void Silence(Corvalith& plug) {
  for (int i = 0; i < plug.NParams(); ++i) plug.GetParam(i)->Set(plug.GetParam(i)->GetDefault());
  for (int p : kOscOn) plug.GetParam(p)->Set(0.0);
  plug.GetParam(292)->Set(0.0);
  for (int p : kFxOn) plug.GetParam(p)->Set(0.0);
  for (int p : kArpFeeds) plug.GetParam(p)->Set(0.0);
  for (int p : kFilterFeeds) plug.GetParam(p)->Set(0.0);
}

std::string Show(const std::vector<Group>& groups) {
  std::string s;
  for (const Group& g : groups) {
    s += g.name + ":";
    for (int p : g.params) s += " " + std::to_string(p);
    s += "; ";
  }
  return s;
}

} // namespace

TEST(SimpleModel, PatchesGiveTheCardsTheyUse) {
  OpenEditor ed(false);
  Corvalith plug{iplug::InstanceInfo{}};
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> set;
    std::vector<vxnode::ModSlot> routes;
    const char* cards;
    int budget = kBudget;
  };
  vxnode::ModSlot bypassed = Route(1, 275);
  bypassed.bypass = 1;
  vxnode::ModSlot depthMoved = Route(33, 22, 0.0f);
  depthMoved.depthModSource = 20;
  depthMoved.depthModAmount = 0.3f;
  vxnode::ModSlot noSource = Route(0, 275);
  vxnode::ModSlot noDest = Route(1, 275);
  noDest.dest = 0;
  const Case cases[] = {
      {"silence", {}, {}, "AMP: 3 6; "},
      {"idle routes", {}, {Route(1, 28, 0.0f), bypassed, noSource, noDest}, "AMP: 3 6; "},
      {"an oscillator at its defaults", {{1337, 1}, {66, 0.8}}, {}, "OSC 1: 66; AMP: 3 6; "},
      // The route to OSC 1 Pitch adds no card: the analysis reads back only the
      // destinations whose parameter modDestToParam answers for.
      {"a quiet oscillator is not in use", {{1337, 1}, {66, 0.0005}, {327, 1}}, {Route(1, 275)}, "AMP: 3 6; MOTION: 28; "},
      {"changed pitch, sub off and a stack of one", {{1337, 1}, {66, 0.8}, {275, 7}, {1423, 5}, {383, 0.3}},
       {}, "OSC 1: 66 275; AMP: 3 6; "},
      {"sub on and a stack", {{1337, 1}, {66, 0.8}, {1066, 0.5}, {1423, 5}, {37, 3}, {383, 0.3}},
       {}, "OSC 1: 66 1066 1423 37 383; AMP: 3 6; "},
      {"a warp shows its amount once it has a type", {{1337, 1}, {66, 0.8}, {772, 2}}, {}, "OSC 1: 66 763; AMP: 3 6; "},
      {"routes join their sections, once", {{1337, 1}, {66, 0.8}}, {Route(1, 211), Route(2, 211), Route(1, 28)},
       "OSC 1: 66 211; AMP: 3 6; MOTION: 28 50; "},
      {"a fed filter", {{1337, 1}, {66, 0.8}, {327, 1}, {1009, 1.0}, {22, 1000.0}}, {},
       "OSC 1: 66; FILTER 1: 1009 24 22; AMP: 3 6; "},
      {"a filter fed by a silent oscillator", {{1337, 0}, {327, 1}, {1009, 1.0}}, {}, "AMP: 3 6; "},
      {"the amplitude envelope as a source", {}, {Route(11, 22)}, "AMP: 3 6 4 5; MORE: 22; "},
      {"depth moved by another source", {}, {depthMoved}, "AMP: 3 6; RANDOM 1: 1072 1074; MORE: 22; "},
      {"macros come last", {}, {Route(12, 22), Route(18, 23)}, "AMP: 3 6; XY 1: 346 347; MORE: 22 23; MACROS: 46; "},
      {"effects after the rest, an EQ only with routes", {{1345, 1}, {13, 0.4}, {1340, 1}}, {Route(1, 184)},
       "AMP: 3 6; MOTION: 28; REVERB: 13 184; "},
      {"the budget stops every later parameter", {{1337, 1}, {66, 0.8}, {275, 7}}, {Route(12, 22)}, "OSC 1: 66; MACROS: 46; ", 2},
  };
  for (const Case& c : cases) {
    Silence(plug);
    for (const auto& [p, v] : c.set) plug.GetParam(p)->Set(v);
    EXPECT_EQ(Show(vxsimple::analyze(&plug, c.routes, c.budget)), c.cards) << c.what;
  }
  EXPECT_TRUE(vxsimple::analyze(nullptr, {}, kBudget).empty());
}

TEST(SimpleModel, SectionsAndCaptionsComeFromNames) {
  const std::pair<const char*, const char*> sections[] = {
      {"Filter 2 Vowel Morph", "F1"}, {"F2 Cutoff", "F2"},         {"Filter3 Thing", "F3"},  {"OSC2 Semi", "OSC2"},
      {"O3 Uni Det", "OSC3"},         {"Osc1 Foo", "OSC1"},        {"Samp Level", "SAMP"},   {"Rev Size", "FX:REVERB"},
      {"Del Cross Fb", "FX:DELAY"},   {"Gran Mix", "FX:GRANULAR FX"}, {"Attack", ""},
  };
  for (const auto& [name, key] : sections) EXPECT_EQ(vxsimple::sectionOf(name), key) << name;
  EXPECT_EQ(vxsimple::sectionOf(nullptr), "");
  const std::tuple<int, const char*, const char*> captions[] = {
      {22, "Filter Cutoff", "Cutoff"}, {77, "Env2 Attack", "Attack"}, {221, "Arp Swing", "Swing"},
      {3, "Attack", "Attack"},         {0, "Arp", "Arp"},             {0, "Arp ", "Arp "},
      {1010, "F2 Mix", "Mix"},          {1012, "Comb Polarity", "Comb Polarity"}, {1449, "OSC1 Pitch 12", "\u00b112"},
  };
  for (const auto& [param, name, caption] : captions) EXPECT_EQ(vxsimpleui::shortLabel(param, name), caption) << name;
}

// ---- the overlay ---------------------------------------------------------------------------------------

namespace {

struct SimpleEditor : OpenEditor {
  SimpleEditor() : OpenEditor(false) {
    Open();
    Silence(*plug);
    plug->clearExtraModSlots();
    overlay = dynamic_cast<VXSimpleOverlay*>(g->GetControlWithTag(VXSimpleOverlay::kTag));
  }
  std::vector<std::string> Run(const std::string& script) { return testsupport::RunScript(*plug, dir.path(), script); }
  VXSimpleOverlay* overlay = nullptr;
};

bool Has(const std::vector<std::string>& log, const std::string& line) {
  for (const std::string& l : log)
    if (l == line) return true;
  return false;
}

} // namespace

TEST(SimpleOverlay, TheSwitchRearrangesTheFooterAndRemembersTheKeyboard) {
  SimpleEditor ed;
  ASSERT_TRUE(ed.overlay);
  auto* keys = dynamic_cast<VXMiniKeys*>(ed.g->GetControlWithTag(6));
  ASSERT_TRUE(keys);
  const IRECT fullKeys = keys->GetRECT();
  const int fullLow = keys->LowKey();
  std::vector<std::string> log = ed.Run("SIMPLEON\nSIMPLEVIEWREP\n");
  EXPECT_TRUE(vxprefs::simpleView());
  EXPECT_TRUE(Has(log, "SV area 4.0,64.0,1588.0,734.0")) << log.size();
  EXPECT_TRUE(Has(log, "SV kb 158.0,742.0,1584.0,902.0 lo=48 hi=85 vis=1 oct=11"));
  // What the overlay shows, line by line: the init patch's one card, its two knobs and its envelope graph.
  for (const char* line : {"SV card AMP 649.0,286.0,943.0,598.0", "SV knob 3 664.0,440.0,796.0,590.0",
                           "SV knob 6 796.0,440.0,928.0,590.0", "SV graph env 1 661.0,304.0,931.0,432.0"})
    EXPECT_TRUE(Has(log, line)) << line;
  EXPECT_EQ(ed.g->GetControlWithTag(234)->GetRECT(), IRECT(2, 738, 1588, 904));
  EXPECT_EQ(ed.g->GetControlWithTag(18)->GetRECT(), IRECT(74, 742, 108, 902));
  EXPECT_EQ(ed.g->GetControlWithTag(236)->GetRECT(), IRECT(8, 742, 64, 818));
  EXPECT_TRUE(ed.g->GetControlWithTag(9)->IsHidden());
  // An octave up in the Simple view is where the keyboard starts next time.
  keys->SetKeyRange(60, 97);
  log = ed.Run("SIMPLEOFF\nSIMPLEVIEWREP\n");
  EXPECT_TRUE(Has(log, "SV bos")); // the hidden overlay shows nothing
  EXPECT_FALSE(vxprefs::simpleView());
  EXPECT_EQ(keys->GetRECT(), fullKeys);
  EXPECT_EQ(keys->LowKey(), fullLow);
  EXPECT_FALSE(ed.g->GetControlWithTag(9)->IsHidden());
  EXPECT_TRUE(ed.overlay->IsHidden());
  EXPECT_TRUE(ed.g->GetControlWithTag(235)->IsHidden());
  ed.Run("SIMPLEON\n");
  EXPECT_EQ(keys->LowKey(), 60);
  EXPECT_EQ(keys->HighKey(), 97);
}

TEST(SimpleOverlay, PollsEvery300MsAndLaysOutOnlyWhenTheCardsChange) {
  SimpleEditor ed;
  ASSERT_TRUE(ed.overlay);
  VXSimpleOverlay::Clock::time_point t{};
  ed.overlay->now = [&t] { return t; };
  ed.Run("SIMPLEON\n");
  const int first = ed.overlay->analyses;
  EXPECT_EQ(ed.overlay->signature, "AMP:3,6,;");
  t += std::chrono::milliseconds(100);
  ed.overlay->IsDirty();
  EXPECT_EQ(ed.overlay->analyses, first);
  // A value change alone moves nothing; an oscillator switched on adds its card within the next beat.
  ed.plug->GetParam(3)->Set(500.0);
  t += std::chrono::milliseconds(200);
  EXPECT_FALSE(ed.overlay->IsDirty() && ed.overlay->signature != "AMP:3,6,;");
  EXPECT_EQ(ed.overlay->analyses, first + 1);
  ed.plug->GetParam(1337)->Set(1.0);
  ed.plug->GetParam(66)->Set(0.8);
  t += std::chrono::milliseconds(300);
  EXPECT_TRUE(ed.overlay->IsDirty());
  EXPECT_EQ(ed.overlay->signature, "OSC 1:66,;AMP:3,6,;");
}

TEST(SimpleOverlay, CardsPlaceKnobsGraphsAndPadsAndHideTheRest) {
  SimpleEditor ed;
  ASSERT_TRUE(ed.overlay);
  ed.Run("SIMPLEON\n");
  VXSimpleOverlay& ov = *ed.overlay;
  ov.relayout_({{"AMP", {3, 6}}, {"MOTION", {28, 164}}, {"XY 2", {1176, 1177}}, {"MORE", {22}}});
  EXPECT_EQ(ov.strip->GetRECT(), IRECT(20, 74, 1572, 138));
  int shownCards = 0;
  for (const VXPanel* c : ov.cards) shownCards += c->IsHidden() ? 0 : 1;
  EXPECT_EQ(shownCards, 4);
  int shownKnobs = 0;
  for (const VXGLKnob3DShader* k : ov.knobs) shownKnobs += k->IsHidden() ? 0 : 1;
  EXPECT_EQ(shownKnobs, 5);
  // The envelope graph over AMP; two LFO graphs over MOTION with the rate knobs centred under them.
  IControl* env1 = ov.graphs[2][0];
  ASSERT_TRUE(env1);
  EXPECT_FALSE(env1->IsHidden());
  IControl* lfo1 = ov.graphs[3][0];
  IControl* lfo3 = ov.graphs[3][2];
  ASSERT_TRUE(lfo1 && lfo3);
  EXPECT_FALSE(lfo1->IsHidden());
  EXPECT_FALSE(lfo3->IsHidden());
  EXPECT_TRUE(ov.graphs[3][1]->IsHidden());
  EXPECT_FLOAT_EQ(ov.knobs[2]->GetRECT().MW(), lfo1->GetRECT().MW());
  EXPECT_FLOAT_EQ(ov.knobs[3]->GetRECT().MW(), lfo3->GetRECT().MW());
  EXPECT_EQ(ov.knobs[2]->caption, "LFO 1");
  EXPECT_EQ(ov.knobs[4]->caption, "Filter Cutoff");
  EXPECT_FALSE(ov.pads[1]->IsHidden());
  EXPECT_TRUE(ov.pads[0]->IsHidden());
  // Each card's pad routes from its own sources: a right-click on the pad
  // and "Modulate with X" or "Y" add a route from that axis.
  const struct {
    const char* group;
    int pad;
    const char* axis;
    int source;
  } picks[] = {{"XY 2", 1, "X", 50}, {"XY 2", 1, "Y", 51}, {"XY 1", 0, "X", 18}, {"XY 1", 0, "Y", 19}};
  for (const auto& p : picks) {
    SCOPED_TRACE(std::string(p.group) + " " + p.axis);
    ov.relayout_({{"AMP", {3, 6}}, {p.group, {}}});
    ASSERT_FALSE(ov.pads[p.pad]->IsHidden());
    const IRECT pad = ov.pads[p.pad]->GetRECT();
    const auto log = ed.Run("RCLICK " + std::to_string(pad.MW()) + " " + std::to_string(pad.MH()) +
                            "\nMENUHOVER Modulate with " + p.axis + "\nMENUHOVER Global\nMENUCLICK " +
                            VXModMatrixList::dstLongLabel(4) + "\n");
    ASSERT_EQ(ed.plug->extraModSlotCount(), 1) << (log.empty() ? "" : log.back());
    EXPECT_EQ(ed.plug->extraModSlot(0).source, p.source);
    EXPECT_EQ(ed.plug->extraModSlot(0).dest, 4);
    ed.plug->clearExtraModSlots();
  }
  // Each LFO whose rate the MOTION card holds shows its own graph and no other.
  for (int lfo = 0; lfo < 8; ++lfo) {
    const std::string name = lfo == 0 ? "LFO Rate" : "LFO" + std::to_string(lfo + 1) + " Rate";
    int rate = -1;
    for (int p = 0; p < ed.plug->NParams() && rate < 0; ++p)
      if (name == ed.plug->GetParam(p)->GetName()) rate = p;
    ASSERT_GE(rate, 0) << name;
    ov.relayout_({{"AMP", {3, 6}}, {"MOTION", {rate}}});
    for (int k = 0; k < 8; ++k) {
      if (IControl* graph = ov.graphs[3][static_cast<std::size_t>(k)]) {
        EXPECT_EQ(graph->IsHidden(), k != lfo) << name << " graph " << k;
      }
    }
  }
  ov.relayout_({{"AMP", {3, 6}}, {"MOTION", {28, 164}}, {"XY 2", {1176, 1177}}, {"MORE", {22}}});
  // A smaller patch hides and parks what it no longer uses.
  ov.relayout_({{"AMP", {3, 6}}});
  EXPECT_TRUE(lfo1->IsHidden());
  EXPECT_EQ(lfo1->GetRECT(), IRECT());
  EXPECT_TRUE(ov.pads[1]->IsHidden());
  EXPECT_TRUE(ov.knobs[2]->IsHidden());
  // More cards than frames: the later ones still get their knobs.
  std::vector<Group> many;
  for (int i = 0; i < 26; ++i) many.push_back({"MORE", {22 + i % 2}});
  ov.relayout_(many);
  shownKnobs = 0;
  for (const VXGLKnob3DShader* k : ov.knobs) shownKnobs += k->IsHidden() ? 0 : 1;
  EXPECT_EQ(shownKnobs, 26);
}

// The size steps down only as far as the cards need: the largest knobs while
// the rows still fit the area (x 20-1572, y 162-722), smaller ones for more
// cards, and at the smallest scale the rows run on below the area. A long
// title widens its card whatever its knobs need.
TEST(SimpleOverlay, CardSizeShrinksOnlyAsFarAsTheRowsNeed) {
  SimpleEditor ed;
  ASSERT_TRUE(ed.overlay);
  ed.Run("SIMPLEON\n");
  VXSimpleOverlay& ov = *ed.overlay;
  const struct {
    const char* title;
    int count;         // cards of one knob each
    IRECT card, knob;  // the first card and its knob
    float lastKnobTop; // the last knob given (48 at most)
  } cases[] = {
      // One card of 198 pixels (7.5 per title character and 48) over a 132-pixel knob cell.
      {"A TWENTY CHAR TITLE!", 1, IRECT(697, 354, 895, 530), IRECT(730, 368, 862, 518), 368},
      // Three rows of nine fill the area to its last pixel at the largest size.
      {"MORE", 27, IRECT(30, 162, 186, 338), IRECT(42, 176, 174, 326), 560},
      // A fourth row does not fit: two sizes smaller, ten cards to a row.
      {"MORE", 28, IRECT(64, 198, 196, 350), IRECT(76, 212, 184, 338), 548},
      // Four rows of fourteen fit at the smallest size unscaled, one step more than four of thirteen.
      {"MORE", 53, IRECT(20, 186, 116, 302), IRECT(32, 200, 104, 290), 596},
      // Five rows of graph cards overflow even at 0.55 of the smallest size.
      {"AMP", 48, IRECT(45.55f, 162, 167.45f, 286.2f), IRECT(86.7f, 228.7f, 126.3f, 278.2f), 789.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " x" + std::to_string(c.count));
    ov.relayout_(std::vector<Group>(static_cast<std::size_t>(c.count), Group{c.title, {3}}));
    for (const auto& [got, want] : {std::pair{ov.cards[0]->GetRECT(), c.card}, std::pair{ov.knobs[0]->GetRECT(), c.knob}}) {
      EXPECT_NEAR(got.L, want.L, 0.01f);
      EXPECT_NEAR(got.T, want.T, 0.01f);
      EXPECT_NEAR(got.R, want.R, 0.01f);
      EXPECT_NEAR(got.B, want.B, 0.01f);
    }
    const VXGLKnob3DShader* last = ov.knobs[static_cast<std::size_t>(std::min(c.count, 48) - 1)];
    EXPECT_FALSE(last->IsHidden());
    EXPECT_NEAR(last->GetRECT().T, c.lastKnobTop, 0.01f);
  }
  // The pages stay hidden under the Simple view whatever shows them: the next poll hides them again.
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(ed.g->GetControlWithTag(9));
  ASSERT_TRUE(pages);
  pages->Hide(false);
  ASSERT_FALSE(pages->IsHidden());
  ov.IsDirty();
  EXPECT_TRUE(pages->IsHidden());
  for (int i = 0; i < pages->NChildren(); ++i) EXPECT_TRUE(pages->GetChild(i)->IsHidden()) << "page " << i;
}

// A preset loaded while the Simple view shows puts its name on the strip at
// the next frame, with nothing else to redraw it; no name reads "Init".
TEST(SimpleOverlay, TheStripRedrawsWithTheNewPresetName) {
  SimpleEditor ed;
  ASSERT_TRUE(ed.overlay);
  ed.Run("SIMPLEON\n");
  VXSimpleStrip* strip = ed.overlay->strip;
  ASSERT_TRUE(strip);
  for (const auto& [name, shown] : {std::pair{"Glass Pad", "Glass Pad"}, std::pair{"", "Init"}}) {
    ed.g->Draw();
    ed.plug->setPresetName(name);
    EXPECT_TRUE(strip->IsDirty()) << shown;
    EXPECT_EQ(strip->shownName, shown);
  }
}

TEST(SimpleOverlay, TwoThemesMatchTheirReferencePictures) {
  for (int theme : {0, 2}) {
    OpenEditor ed(false);
    vxprefs::setTheme(theme);
    vxprefs::setSimpleView(true);
    ed.Open();
    ed.plug->GetParam(1345)->Set(1.0);
    ed.plug->GetParam(13)->Set(0.4);
    ed.plug->addExtraModSlot(1, vxmoddrag::paramToModDest(211), 0.5f);
    ed.plug->addExtraModSlot(12, vxmoddrag::paramToModDest(22), 0.5f);
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    testsupport::ExpectMatchesReference(*ed.g, IRECT(4, 64, 1588, 734), "editor", "simple_theme" + std::to_string(theme) + ".png");
  }
}

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "app/Corvalith.h"
#include "tests/support/SamplerDeskAccess.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "support/TestWav.h"
#include "ui/editor/StatusReadouts.h"
#include "ui/sampler/PageViewLink.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXMultiCheck.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;
using testsupport::RunScript;
using Layer = vxnode::PolySamplerLayer;

namespace {

constexpr int kSamplerTab = 1;
constexpr int kSamplerChildren = 172;
constexpr int kViewNumber = 14;
const IRECT kPageArea(4, 64, 1588, 838);

IContainerBase* Page(IGraphics& g) {
  IControl* tabs = g.GetControlWithTag(VXSmpPageTabs::kTag);
  return tabs ? dynamic_cast<IContainerBase*>(tabs->GetParent()) : nullptr;
}

// An editor opened on the SAMPLER page.
struct SamplerEditor : OpenEditor {
  explicit SamplerEditor(int theme = -1) : OpenEditor(false) {
    if (theme >= 0) vxprefs::setTheme(theme);
    vxprefs::setLastTab(kSamplerTab);
    Open();
    g->Draw();
  }
  IContainerBase* P() { return Page(*g); }
  // The child of a creation number (1-based), allowing for a page built without its sample view.
  IControl* Number(int n) {
    const bool view = vxsmplink::view(g) != nullptr;
    return P()->GetChild(n - 1 - (!view && n > kViewNumber ? 1 : 0));
  }
  void Run(const std::string& script) { RunScript(*plug, dir.path(), script + "WAIT 2\n"); }
};

// On the page: not hidden, not empty and not parked off the page.
bool Shown(const IControl* c) { return c && !c->IsHidden() && c->GetRECT().W() > 1.0f && c->GetRECT().L > -1000.0f; }


} // namespace

// ---- the build ----------------------------------------------------------------------------------------

// The relayout finds children by class, parameter and place: landmarks across the whole build.
TEST(SamplerPage, BuildsEveryControlInItsOrder) {
  SamplerEditor ed;
  IContainerBase* page = ed.P();
  ASSERT_NE(page, nullptr);
  const bool view = vxsmplink::view(ed.g) != nullptr;
  EXPECT_EQ(page->NChildren(), kSamplerChildren - (view ? 0 : 1));
  const struct {
    int number;
    const char* cls;
    int param;
    int tag;
  } kLandmarks[] = {
      {1, "VXPanel", -1, -1},          {3, "VXPowerPill", 292, -1},         {4, "VXDropdownPilot", 297, -1},
      {13, "VXGLKnob3DShader", 302, -1}, {15, "VXPowerPill", 514, -1},      {20, "VXDropdownPilot", 260, -1},
      {21, "VXPanel", -1, 129},        {23, "VXSfzBrowser", -1, 127},       {24, "VXOrchestraSeating", 808, -1},
      {35, "VXPanel", -1, -1},         {37, "VXArticulationCard", 809, -1}, {41, "VXSamplerZoneMatrix", -1, 20},
      {42, "VXPowerPill", 810, -1},    {59, "VXPowerPill", 828, -1},        {83, "IPanelControl", -1, -1},
      {98, "VXActionBtn", -1, -1},     {112, "VXActionBtn", -1, -1},        {118, "VXGLKnob3DShader", 973, -1},
      {119, "VXOrchestraPadGrid", 808, -1}, {120, "VXArticulationCard", 809, -1}, {122, "VXMultiCheck", -1, 23},
      {123, "VXGroupBox", -1, 37},     {138, "ITextControl", -1, 52},       {139, "VXDropdownPilot", 1119, -1},
      {140, "VXMultiCheck", -1, 24},   {143, "VXPowerPill", 1122, -1},      {146, "VXActionBtn", -1, 169},
      {149, "VXSamplerNameLabel", -1, 15}, {150, "VXZoneInspector", -1, 71}, {151, "VXGLKnob3DShader", 972, -1},
      {162, "VXGLKnob3DShader", 371, -1}, {164, "VXSamplerEnvPanel", -1, 179}, {165, "VXPanelFrames", -1, -1},
      {167, "VXSmpPageTabs", -1, 217}, {168, "VXSmpToolbar", -1, 218},      {171, "VXSmpPlayCtl", -1, 221},
      {172, "VXSamplerTweakPortal", -1, 136},
  };
  for (const auto& l : kLandmarks) {
    IControl* c = ed.Number(l.number);
    ASSERT_NE(c, nullptr) << l.number;
    EXPECT_NE(vxdev::GuiScriptRunner::ClassName(*c).find(l.cls), std::string::npos)
        << l.number << " is " << vxdev::GuiScriptRunner::ClassName(*c);
    EXPECT_EQ(c->GetParamIdx(), l.param) << l.number;
    if (l.tag >= 0) {
      EXPECT_EQ(ed.g->GetControlWithTag(l.tag), c) << l.number;
    }
  }
  // Every knob draws the page's larger dial.
  for (int n = 5; n <= 162; ++n)
    if (auto* k = dynamic_cast<VXGLKnob3DShader*>(ed.Number(n))) {
      EXPECT_EQ(k->bodyDiameter, vxsmp::kKnobBody) << n;
    }
  // The FX list offers its 17 effects alphabetically, the filter list three.
  auto* fx = dynamic_cast<VXMultiCheck*>(ed.g->GetControlWithTag(vxsmp::kTagFxList));
  ASSERT_NE(fx, nullptr);
  ASSERT_EQ(fx->rows.size(), 17u);
  for (std::size_t i = 1; i < fx->rows.size(); ++i) EXPECT_LT(fx->rows[i - 1].label, fx->rows[i].label);
  EXPECT_EQ(dynamic_cast<VXMultiCheck*>(ed.g->GetControlWithTag(vxsmp::kTagFilterList))->rows.size(), 3u);
}

// ---- the sub-tabs ---------------------------------------------------------------------------------------

TEST(SamplerPage, SubTabsShowTheirOwnControlsAndTheChoiceOutlivesARebuild) {
  SamplerEditor ed;
  auto* tabs = dynamic_cast<VXSmpPageTabs*>(ed.g->GetControlWithTag(VXSmpPageTabs::kTag));
  ASSERT_NE(tabs, nullptr);
  // A fresh instrument without zones opens on EDIT.
  EXPECT_EQ(vxsmp::pageTabGet(*ed.plug), vxsmp::kTabEdit);
  IControl* matrix = ed.g->GetControlWithTag(20);
  IControl* toolbar = ed.g->GetControlWithTag(VXSmpToolbar::kTag);
  IControl* pads = vxsmp::nth<VXOrchestraPadGrid>(ed.P(), 0);
  IControl* legato = ed.g->GetControlWithTag(vxsmp::kTagFirstGroupFrame + 1);
  IControl* seating = ed.Number(24);
  EXPECT_TRUE(Shown(matrix));
  EXPECT_TRUE(Shown(toolbar));
  EXPECT_FALSE(Shown(pads));
  EXPECT_FALSE(Shown(legato));
  // A press in the gap between the tabs does nothing.
  const IRECT edit = tabs->TabRect(0), perform = tabs->TabRect(1);
  EXPECT_FLOAT_EQ(perform.L - edit.R, 4.0f);
  ed.Run("CLICK " + std::to_string(edit.R + 2.0f) + " " + std::to_string(edit.MH()) + "\n");
  EXPECT_EQ(vxsmp::pageTabGet(*ed.plug), vxsmp::kTabEdit);
  ed.Run("CLICK " + std::to_string(perform.MW()) + " " + std::to_string(perform.MH()) + "\n");
  EXPECT_EQ(vxtest::samplerBook(*ed.plug).pageTab, vxsmp::kTabPerform);
  EXPECT_TRUE(Shown(matrix));
  EXPECT_FALSE(Shown(toolbar));
  EXPECT_TRUE(Shown(pads));
  EXPECT_TRUE(Shown(legato));
  // The seating is built but drawn nowhere on either sub-tab.
  EXPECT_FALSE(Shown(seating));
  // Any other number stores EDIT.
  tabs->select(2);
  EXPECT_EQ(vxtest::samplerBook(*ed.plug).pageTab, vxsmp::kTabEdit);
  // Choosing PERFORM while another page is open keeps the SAMPLER page hidden.
  ed.Run("MAINTAB 0\n");
  tabs->select(1);
  EXPECT_TRUE(ed.P()->IsHidden());
  EXPECT_FALSE(Shown(pads));
  ed.Run("MAINTAB 1\n");
  EXPECT_TRUE(Shown(pads));
  EXPECT_FALSE(Shown(toolbar));
}

// ---- the parameter controls -------------------------------------------------------------------------

// Every parameter control of the page moves its parameter by a pointer, the
// way a musician reaches it: knobs by a drag, pills by a click, drop-downs by the wheel.
TEST(SamplerPage, EachControlReachesItsParameter) {
  for (int tab : {vxsmp::kTabEdit, vxsmp::kTabPerform}) {
    SamplerEditor ed;
    dynamic_cast<VXSmpPageTabs*>(ed.g->GetControlWithTag(VXSmpPageTabs::kTag))->select(tab);
    ed.g->Draw();
    IContainerBase* page = ed.P();
    int checked = 0;
    for (int i = 0; i < page->NChildren(); ++i) {
      IControl* c = page->GetChild(i);
      const int p = c->GetParamIdx();
      auto* knob = dynamic_cast<VXGLKnob3DShader*>(c);
      auto* pill = dynamic_cast<VXPowerPill*>(c);
      auto* drop = dynamic_cast<VXDropdownPilot*>(c);
      if (p < 0 || !(knob || pill || drop) || !Shown(c)) continue;
      const double before = ed.plug->GetParam(p)->GetNormalized();
      const float x = c->GetRECT().MW(), y = c->GetRECT().MH();
      const std::string at = std::to_string(x) + " " + std::to_string(y);
      if (knob) {
        const std::string to = std::to_string(x) + " " + std::to_string(y + (before > 0.5 ? 60.0f : -60.0f));
        ed.Run("DOWN " + at + "\nDRAGTO " + to + " 6\nUP " + to + "\n");
      } else if (pill) {
        ed.Run("CLICK " + at + "\n");
      } else {
        // A drop-down on its last item steps back.
        ed.Run("WHEEL " + at + " -1\n");
        if (ed.plug->GetParam(p)->GetNormalized() == before) ed.Run("WHEEL " + at + " 1\n");
      }
      // A control dimmed while its setting has no effect keeps its value.
      const bool dimmed = c->IsDisabled() || (knob && knob->dimmed) || (pill && pill->dimmed) || (drop && drop->dimmed);
      EXPECT_EQ(ed.plug->GetParam(p)->GetNormalized() != before, !dimmed)
          << "tab " << tab << ": " << vxdev::GuiScriptRunner::ClassName(*c) << " of " << p << " "
          << ed.plug->GetParam(p)->GetName();
      ++checked;
    }
    // EDIT shows three of the eight groups, PERFORM all of them.
    EXPECT_GE(checked, tab == vxsmp::kTabEdit ? 40 : 80) << tab;
  }
}

// The granular and unison engines never share an oscillator after a pick on the page.
TEST(SamplerPage, GranularAndUnisonOscillatorsStayApart) {
  SamplerEditor ed;
  const struct {
    int granular, unison;     // values before
    bool pickGranular;        // which drop-down the user picked on
    int expectGranular, expectUnison;
  } kCases[] = {
      {2, 2, true, 2, 0},  // Granular 2 over Unison 2: unison off
      {3, 2, true, 3, 2},  // another oscillator: nothing changes
      {1, 1, false, 0, 1}, // Unison 1 over Granular 1: granular off
      {0, 0, true, 0, 0},  // "Off" never changes the other
  };
  auto* gran = vxsmp::byParam<VXDropdownPilot>(ed.P(), vxsmp::kParamGranularOsc);
  auto* uni = vxsmp::byParam<VXDropdownPilot>(ed.P(), vxsmp::kParamUnisonOsc);
  ASSERT_TRUE(gran && uni);
  for (const auto& c : kCases) {
    ed.Run("SET " + std::to_string(vxsmp::kParamGranularOsc) + " " + std::to_string(c.granular) + "\nSET " +
           std::to_string(vxsmp::kParamUnisonOsc) + " " + std::to_string(c.unison) + "\n");
    if (c.pickGranular && gran->afterChange) gran->afterChange();
    if (!c.pickGranular && uni->afterChange) uni->afterChange();
    EXPECT_EQ(ed.plug->GetParam(vxsmp::kParamGranularOsc)->Value(), c.expectGranular);
    EXPECT_EQ(ed.plug->GetParam(vxsmp::kParamUnisonOsc)->Value(), c.expectUnison);
  }
}

// ---- reference pictures -----------------------------------------------------------------------------

// The page in each theme, on both sub-tabs, empty and holding a small
// instrument made here. With CORVALITH_REF_OUT set the test writes its
// pictures there instead, to be looked at and stored.
TEST(SamplerPage, EachThemeMatchesItsReferencePictures) {
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    SamplerEditor ed(theme);
    for (const char* content : {"empty", "zones"}) {
      if (std::string(content) == "zones") {
        vxnode::PolySamplerLayer& layer = ed.plug->dsp().samplerLayer();
        vxnode::PolySamplerLayer::WriteLock write(layer);
        for (int z = 0; z < 3; ++z) {
          std::vector<float> wave(2000);
          for (std::size_t i = 0; i < wave.size(); ++i)
            wave[i] = 0.5f * std::sin(0.05f * static_cast<float>(i) * static_cast<float>(z + 1));
          vxnode::PolySamplerLayer::ZoneArgs a;
          a.root = 48 + 12 * z;
          a.keyLo = 36 + 12 * z;
          a.keyHi = 47 + 12 * z;
          layer.addZone(wave, wave, a);
        }
      }
      for (int tab : {vxsmp::kTabEdit, vxsmp::kTabPerform}) {
        dynamic_cast<VXSmpPageTabs*>(ed.g->GetControlWithTag(VXSmpPageTabs::kTag))->select(tab);
        // Past one round of the dimming read-outs, whatever tick they count from.
        for (int i = 0; i < 2 * vxreadout::kEveryTicks; ++i) {
          ed.plug->OnIdle();
          ed.g->Draw();
        }
        testsupport::ExpectMatchesReference(*ed.g, kPageArea, "sampler",
                                            "sampler_theme" + std::to_string(theme) + "_" + content + "_" +
                                                (tab == 0 ? "edit" : "perform") + ".png");
      }
    }
  }
}

TEST(ZoneInspector, SaysTheVelocitiesAZonePlays) {
  // The engine plays a velocity v when lo <= v / 127 < hi, or up to 127 once hi reaches 1.
  struct Case {
    float lo, hi;
    int shownLo, shownHi;
  } const cases[] = {{0.0f, 1.0f, 0, 127}, {0.0f, 64.0f / 127.0f, 0, 63}, {64.0f / 127.0f, 1.0f, 64, 127},
                     {0.5f, 0.75f, 64, 95}, {100.0f / 127.0f, 101.0f / 127.0f, 100, 100}};
  for (const Case& c : cases) {
    int lo = -1, hi = -1;
    VXZoneInspector::VelocityRange(c.lo, c.hi, lo, hi);
    EXPECT_EQ(lo, c.shownLo) << c.lo << "-" << c.hi;
    EXPECT_EQ(hi, c.shownHi) << c.lo << "-" << c.hi;
    for (int v = 1; v <= 127; ++v) {
      const float x = static_cast<float>(v) / 127.0f;
      const bool plays = c.lo <= x && (x < c.hi || c.hi >= 1.0f);
      EXPECT_EQ(plays, v >= lo && v <= hi) << "velocity " << v << " in " << c.lo << "-" << c.hi;
    }
  }
}

// The instrument name is a drop-down only for a SoundFont of two or more
// presets: then it takes clicks, draws its chevron and lists the presets with
// the loaded one checked; otherwise clicks go to the view beneath.
TEST(SamplerNameLabel, IsAPresetMenuOnlyForTwoOrMorePresets) {
  SamplerEditor ed;
  auto* name = dynamic_cast<VXSamplerNameLabel*>(ed.g->GetControlWithTag(vxsmp::kTagNameLabel));
  ASSERT_TRUE(name);
  const IRECT r = name->GetRECT();
  ASSERT_GT(r.W(), 20.0f);
  struct Case {
    std::vector<std::string> presets;
    int loaded;
    bool menu;
  };
  const Case cases[] = {{{}, -1, false}, {{"0:000  Piano"}, 0, false}, {{"0:000  Piano", "0:001  Bright", "0:002  EP"}, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presets.size());
    int picked = -1;
    name->presetLabel = [&](int i) { return i >= 0 && i < static_cast<int>(c.presets.size()) ? c.presets[static_cast<std::size_t>(i)] : std::string(); };
    name->selectedPreset = [&] { return c.loaded; };
    name->selectPreset = [&](int i) {
      picked = i;
      return true;
    };
    EXPECT_EQ(name->IsHit(r.MW(), r.MH()), c.menu);
    EXPECT_FALSE(name->IsHit(r.R, r.MH())) << "the right edge lies outside";
    if (!c.menu) {
      EXPECT_NE(ed.g->GetMouseControl(r.MW(), r.MH()), name) << "the click reaches the view";
      continue;
    }
    EXPECT_EQ(ed.g->GetMouseControl(r.MW(), r.MH()), name);
    // The name ends before its chevron (drawn 16 to 8 px left of the edge),
    // and the box it reports takes both.
    name->SetStr("FluidR3_GM - Honky Tonk");
    std::vector<ITextRecord> texts;
    ed.g->SetTextRecorder(&texts);
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    ed.g->SetTextRecorder(nullptr);
    const auto drawn = std::find_if(texts.begin(), texts.end(), [&](const ITextRecord& t) { return t.control == name; });
    ASSERT_NE(drawn, texts.end());
    EXPECT_LT(drawn->box.R, r.R - 16.0f);
    const IRECT taken = name->drawnBounds(*ed.g);
    EXPECT_LE(taken.L, drawn->box.L + 0.5f);
    EXPECT_GE(taken.R, r.R - 8.0f);
    name->OnMouseDown(r.MW(), r.MH(), IMouseMod());
    ASSERT_EQ(name->menu.NItems(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(name->menu.GetItem(i)->GetText(), c.presets[static_cast<std::size_t>(i)]);
      EXPECT_EQ(name->menu.GetItem(i)->GetChecked(), i == c.loaded);
    }
    // The item clicked is the program chosen (not the menu's value index, always 0).
    IPopupMenuControl* pop = ed.g->GetPopupMenuControl();
    ASSERT_NE(pop, nullptr);
    std::vector<IPopupMenuControl::DevCell> cells;
    pop->DevVisibleCells(cells);
    const auto third = std::find_if(cells.begin(), cells.end(), [](const auto& cell) { return cell.item == 2; });
    ASSERT_NE(third, cells.end());
    pop->OnMouseDown(third->rect.MW(), third->rect.MH(), IMouseMod());
    EXPECT_EQ(picked, 2);
  }
}

// The articulation cards: the caption sized to the card, a click on a
// missing articulation changing nothing and one on a present one choosing it.
TEST(ArticulationCard, CaptionsFitAndOnlyPresentArticulationsAreChosen) {
  EXPECT_FLOAT_EQ(VXArticulationCard::CaptionSize(40.0f), 7.0f);
  EXPECT_FLOAT_EQ(VXArticulationCard::CaptionSize(64.0f), 60.0f / 5.94f);
  EXPECT_FLOAT_EQ(VXArticulationCard::CaptionSize(80.0f), 11.0f);
  SamplerEditor ed;
  auto* card = vxsmp::nth<VXArticulationCard>(ed.P(), 2);
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(card->caption, "PIZZICATO");
  const int param = card->GetParamIdx();
  ed.plug->GetParam(param)->Set(0.0);
  bool present = false;
  card->articulationAvailable = [&](int) { return present; };
  card->OnMouseDown(0, 0, IMouseMod());
  EXPECT_EQ(ed.plug->GetParam(param)->Value(), 0.0) << "no pizzicato in this section";
  present = true;
  card->OnMouseDown(0, 0, IMouseMod());
  EXPECT_EQ(ed.plug->GetParam(param)->Value(), 2.0);
  EXPECT_TRUE(card->Chosen());
}

// The seating plan's sectors: a click picks the section under it (the first
// in table order where sectors meet), Shift solos and Alt mutes sections
// below 32, a soloed section shows yellow over everything, and nothing
// beyond 1.2 radius units or at the centre is hit.
TEST(OrchestraSeating, PicksSolosAndMutesTheSectionUnderAClick) {
  SamplerEditor ed;
  auto* seat = vxsmp::nth<VXOrchestraSeating>(ed.P(), 0);
  ASSERT_NE(seat, nullptr);
  EXPECT_FLOAT_EQ(seat->GetRECT().W(), 0.0f) << "parked by the layout";
  seat->SetTargetAndDrawRECTs(IRECT(100.0f, 100.0f, 600.0f, 344.0f));
  float cx = 0.0f, cy = 0.0f, unit = 0.0f;
  seat->Geometry(cx, cy, unit);
  EXPECT_FLOAT_EQ(cx, 350.0f);
  EXPECT_FLOAT_EQ(cy, 336.0f);
  EXPECT_FLOAT_EQ(unit, 230.0f / 1.18f) << "the height less 14 is smaller than 0.48 of the width";
  const auto at = [&](float degrees, float radius, float& x, float& y) {
    x = cx + radius * unit * std::cos(degrees * 3.14159265f / 180.0f);
    y = cy - radius * unit * std::sin(degrees * 3.14159265f / 180.0f);
  };
  struct Case {
    float degrees, radius;
    int section;
  };
  const Case cases[] = {{179.5f, 0.5f, 5}, {8.5f, 0.5f, 4},   {90.0f, 0.3f, 22},   {150.0f, 0.7f, 6},
                        {3.0f, 1.1f, 32},  {170.0f, 1.05f, 26}, {3.0f, 1.21f, -1}, {90.0f, 0.1f, -1},
                        {4.0f, 0.7f, -1},  {90.0f, 1.1f, -1},   {200.0f, 0.5f, -1}};
  for (const Case& c : cases) {
    float x = 0.0f, y = 0.0f;
    at(c.degrees, c.radius, x, y);
    EXPECT_EQ(seat->hitTest_(x, y), c.section) << c.degrees << " deg at " << c.radius;
  }
  EXPECT_EQ(seat->hitTest_(cx + 0.5f, cy), -1) << "the centre";
  const int param = seat->GetParamIdx();
  const auto click = [&](float degrees, float radius, bool shift, bool alt) {
    float x = 0.0f, y = 0.0f;
    at(degrees, radius, x, y);
    IMouseMod mod;
    mod.S = shift;
    mod.A = alt;
    seat->OnMouseDown(x, y, mod);
  };
  click(50.0f, 0.5f, false, false);
  EXPECT_EQ(ed.plug->GetParam(param)->Value(), 3.0) << "CELLOS";
  Layer& layer = ed.plug->dsp().samplerLayer();
  click(150.0f, 0.5f, true, false);
  EXPECT_EQ(ed.plug->GetParam(param)->Value(), 3.0) << "a solo leaves the selection";
  EXPECT_EQ(layer.slotIncludeMask, 1u);
  click(150.0f, 0.5f, false, true);
  EXPECT_EQ(layer.slotExcludeMask, 1u);
  seat->sectionAvailable = [](int) { return false; };
  EXPECT_EQ(seat->SliceColour(0, false, true), IColor(255, 255, 220, 80)) << "soloed wins over muted and unavailable";
  click(150.0f, 0.5f, true, false);
  EXPECT_EQ(layer.slotIncludeMask, 0u) << "a second Shift-click ends the solo";
  EXPECT_EQ(seat->SliceColour(0, false, false), IColor(180, 12, 11, 4)) << "muted and unavailable";
  EXPECT_EQ(seat->SliceColour(3, true, false), IColor(255, 255, 255, 180)) << "selected";
  seat->sectionAvailable = nullptr;
  EXPECT_EQ(seat->SliceColour(6, false, true), IColor(255, 170, 250, 255)) << "hovered";
  click(3.0f, 1.1f, true, false);
  EXPECT_EQ(ed.plug->GetParam(param)->Value(), 32.0) << "TAMBOURINE has no mask bit: Shift-click selects it";
  EXPECT_EQ(layer.slotIncludeMask, 0u);
  std::atomic<int> stage{0};
  std::thread holder([&] {
    Layer::WriteLock busy(layer);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
  });
  while (stage.load() != 1) std::this_thread::yield();
  click(150.0f, 0.5f, true, false);
  stage = 2;
  holder.join();
  EXPECT_EQ(layer.slotIncludeMask, 0u) << "a busy sampler changes nothing";
  seat->OnMouseOver(cx - 0.5f * unit, cy, IMouseMod());
  EXPECT_EQ(seat->hovered, 5) << "HARP at 180 degrees";
  // The hover card is centred at the top of the rectangle, (280, 104)..(420, 128) here,
  // and lies over the plain background left of its label.
  const auto light = [&](int x, int y) {
    const IFrame f = ed.g->GetFrame();
    const std::uint8_t* px = f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x;
    return px[0] + px[1] + px[2];
  };
  ed.g->SetAllControlsDirty();
  ed.g->Draw();
  EXPECT_EQ(light(276, 110), 12 + 14 + 20) << "the background beside the card";
  EXPECT_NEAR(light(283, 110), 73, 4) << "(30, 34, 44) at alpha 110 over the background";
}

// The instrument list sorts without regard to ASCII case (UTF-8 letters
// first), scrolls only when it overflows, returns to the top after a rescan
// and picks the instrument under a click.
TEST(InstrumentList, SortsScrollsAndPicks) {
  using List = VXOrchestraPadGrid;
  EXPECT_TRUE(List::ciLess_("alto", "Alto Flute"));
  EXPECT_TRUE(List::ciLess_("ALTO", "Alto Flute"));
  EXPECT_FALSE(List::ciLess_("alto", "ALTO"));
  EXPECT_FALSE(List::ciLess_("ALTO", "alto"));
  EXPECT_TRUE(List::ciLess_("\xC3\x89tude", "Alto"));
  SamplerEditor ed;
  auto* list = vxsmp::nth<List>(ed.P(), 0);
  ASSERT_NE(list, nullptr);
  list->SetTargetAndDrawRECTs(IRECT(100, 100, 400, 200)); // room for 3 rows
  unsigned gen = 1;
  std::vector<std::string> names = {"Viola", "cello", "Bass"};
  list->SetSource([&] { return gen; }, [&](std::vector<std::string>& out) { out = names; });
  EXPECT_TRUE(list->IsDirty());
  EXPECT_EQ(list->Order(), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(list->Excess(), 0.0f);
  list->OnMouseWheel(200, 150, IMouseMod(), -1.0f);
  EXPECT_EQ(list->scroll, 0.0f) << "three names do not scroll";
  // The second row is "cello", instrument 1.
  list->OnMouseDown(200, 122 + 24 + 12, IMouseMod());
  EXPECT_EQ(list->selected, 1);
  EXPECT_EQ(static_cast<int>(std::lround(ed.plug->GetParam(vxsmp::kParamSection)->Value())), 1);
  names.clear();
  for (int i = 0; i < 40; ++i) names.push_back("Inst " + std::to_string(100 + i));
  ++gen;
  list->IsDirty();
  EXPECT_GT(list->Excess(), 0.0f);
  list->OnMouseWheel(200, 150, IMouseMod(), -2.0f);
  EXPECT_EQ(list->scroll, 96.0f);
  ++gen;
  list->IsDirty();
  EXPECT_EQ(list->scroll, 0.0f) << "a rescan returns to the top";
  ed.g->Draw();
}

// The chosen instrument's name in the list's head is drawn at its own size
// however much longer than "INSTRUMENTS" it is.
TEST(InstrumentList, TheChosenNameInTheHeadKeepsItsSize) {
  SamplerEditor ed;
  auto* list = vxsmp::nth<VXOrchestraPadGrid>(ed.P(), 0);
  ASSERT_NE(list, nullptr);
  list->SetTargetAndDrawRECTs(IRECT(100, 100, 500, 200));
  const std::string name = "First Violins Long";
  list->SetSource([] { return 1u; }, [&](std::vector<std::string>& out) { out = {name}; });
  list->IsDirty();
  list->OnMouseDown(200, 122 + 12, IMouseMod());
  ASSERT_EQ(list->selected, 0);
  std::vector<ITextRecord> drawn;
  ed.g->SetTextRecorder(&drawn);
  ed.g->SetAllControlsDirty();
  ed.g->Draw();
  ed.g->SetTextRecorder(nullptr);
  IRECT fresh;
  const float full = ed.g->MeasureText(IText(11.0f, COLOR_WHITE, "Roboto-Bold"), name.c_str(), fresh);
  int heads = 0;
  for (const ITextRecord& t : drawn)
    if (t.control == list && t.text == name && t.box.T < 125.0f) {
      ++heads;
      EXPECT_NEAR(t.box.W(), full, 0.5f) << "drawn shrunk in the head";
    }
  EXPECT_EQ(heads, 1);
}

// A press in the scroll strip puts the thumb's centre on the pointer and a
// drag follows it until the release; a name whose scan index lies past what
// "Samp Section" can hold is not picked.
TEST(InstrumentList, TheScrollStripFollowsThePointerAndAnIndexPastTheRangeIsNotPicked) {
  SamplerEditor ed;
  auto* list = vxsmp::nth<VXOrchestraPadGrid>(ed.P(), 0);
  ASSERT_NE(list, nullptr);
  list->SetTargetAndDrawRECTs(IRECT(100, 100, 400, 200)); // list 122..196: a 74 px view, a 20 px thumb
  std::vector<std::string> names;
  for (int i = 0; i < 1030; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Inst %04d", i);
    names.emplace_back(name);
  }
  list->SetSource([] { return 1u; }, [&](std::vector<std::string>& out) { out = names; });
  list->IsDirty();
  const float excess = 24.0f * 1030.0f - 74.0f;
  ASSERT_EQ(list->Excess(), excess);
  const float strip = 396.0f;
  list->OnMouseDown(strip, 122.0f + 10.0f + 27.0f, IMouseMod());
  EXPECT_TRUE(list->scrollDrag);
  EXPECT_FLOAT_EQ(list->scroll, excess / 2.0f) << "the thumb centred half way down the track";
  list->OnMouseDrag(strip, 300.0f, 0.0f, 0.0f, IMouseMod());
  EXPECT_EQ(list->scroll, excess) << "dragged past the end: the last row at the bottom";
  list->OnMouseUp(strip, 300.0f, IMouseMod());
  list->OnMouseDrag(strip, 122.0f, 0.0f, 0.0f, IMouseMod());
  EXPECT_EQ(list->scroll, excess) << "after the release a drag scrolls nothing";

  const auto section = [&] { return ed.plug->GetParam(vxsmp::kParamSection)->Value(); };
  const double before = section();
  const int selectedBefore = list->selected;
  ASSERT_EQ(list->RowAt(185.0f), 1029);
  list->OnMouseDown(200.0f, 185.0f, IMouseMod());
  EXPECT_EQ(section(), before) << "instrument 1029 does not fit 0..1023";
  EXPECT_EQ(list->selected, selectedBefore);
  list->OnMouseWheel(200.0f, 185.0f, IMouseMod(), 3.0f);
  EXPECT_EQ(list->hovered, 1023) << "the wheel moves the hover with the rows";
  list->OnMouseDown(200.0f, 185.0f, IMouseMod());
  EXPECT_EQ(section(), 1023.0) << "the last instrument the parameter holds";
  EXPECT_EQ(list->selected, 1023);
}

// The playback controls: their tooltips, refusals said on the sample view,
// the caption band and the gaps between mode segments taking no click, and a
// segment setting the play mode.
TEST(SamplerPlayback, RefusesWithItsTextsAndSetsTheModeBySegment) {
  SamplerEditor ed;
  auto* whole = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(219));
  auto* chops = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(220));
  auto* modes = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(221));
  ASSERT_TRUE(whole && chops && modes);
  struct Tip {
    const VXSmpPlayCtl* control;
    const char* text;
  };
  for (const Tip& t :
       {Tip{whole, "P/B M: play the whole sample (no DAW or MIDI needed); follows the play mode. Click again to stop."},
        Tip{chops, "P/B Chops: play the slices one after another; the playing slice lights up. Click again to stop."},
        Tip{modes, "Play mode: Off / Loop / One-Shot / Reverse / Loop Rev / Loop F-R"}})
    EXPECT_STREQ(t.control->GetTooltip(), t.text) << "role " << t.control->kind;
  EXPECT_EQ(whole->refusal(), "Load a sample first");
  EXPECT_EQ(chops->refusal(), "Load a sample first");
  {
    vxnode::PolySamplerLayer& layer = ed.plug->dsp().samplerLayer();
    vxnode::PolySamplerLayer::WriteLock w(layer);
    for (int z = 0; z < 2; ++z) {
      vxnode::PolySamplerLayer::ZoneArgs a;
      a.keyLo = a.keyHi = a.root = 60 + z;
      layer.addZone(std::vector<float>(4800, 0.25f), {}, a);
    }
  }
  EXPECT_EQ(whole->refusal(), "P/B plays a single sample (not a multi-zone instrument)");
  EXPECT_EQ(chops->refusal(), "Chop the sample first");
  auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(ed.g));
  ASSERT_NE(view, nullptr);
  const IRECT b = whole->GetRECT();
  ASSERT_GT(whole->labelHeight, 0.0f);
  EXPECT_EQ(whole->hit_(b.MW(), b.T + 2.0f), -1) << "the caption band";
  whole->OnMouseDown(b.MW(), b.B - 4.0f, IMouseMod());
  EXPECT_STREQ(view->hint, "P/B plays a single sample (not a multi-zone instrument)");
  EXPECT_EQ(ed.plug->smpPbKind(), 0);
  const IRECT m = modes->GetRECT();
  const float w = m.W() / 6.0f;
  EXPECT_EQ(modes->hit_(m.L + w, m.MH()), -1) << "the gap between two segments";
  EXPECT_EQ(modes->hit_(m.L + 0.5f, m.MH()), 0);
  EXPECT_EQ(modes->hit_(m.R - 0.5f, m.MH()), 5);
  const float x = m.L + 3.5f * w;
  modes->OnMouseDown(x, m.MH(), IMouseMod());
  modes->OnMouseUp(x, m.MH(), IMouseMod());
  EXPECT_EQ(ed.plug->GetParam(1121)->Value(), 3.0) << "Reverse";
}

// The buttons drive the one player: P/B M starts and stops the whole sample,
// P/B Chops takes over from it, the playing slice lights up on the sample
// view and goes dark with the next tick after a stop; a mode picked while the
// whole sample plays restarts it in that mode, during the slices it does not;
// while a live chop runs both buttons refuse and start nothing.
TEST(SamplerPlayback, ButtonsStartStopAndSwitchThePlayer) {
  SamplerEditor ed;
  auto* whole = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(219));
  auto* chops = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(220));
  auto* modes = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(221));
  auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(ed.g));
  ASSERT_TRUE(whole && chops && modes && view);
  std::vector<float> ramp(8000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 1e-4f * static_cast<float>(i);
  ed.plug->sampler().setSlices(Layer::makeBlock(ramp, {}, false), 48000.0, {{0, 1000}, {1000, 2000}});
  const auto click = [](VXSmpPlayCtl* c) {
    const IRECT b = c->GetRECT();
    c->OnMouseDown(b.MW(), b.B - 4.0f, IMouseMod());
    c->OnMouseUp(b.MW(), b.B - 4.0f, IMouseMod());
  };
  const auto segment = [modes](int k) {
    const IRECT m = modes->GetRECT();
    const float x = m.L + (static_cast<float>(k) + 0.5f) * m.W() / 6.0f;
    modes->OnMouseDown(x, m.MH(), IMouseMod());
    modes->OnMouseUp(x, m.MH(), IMouseMod());
  };
  segment(0);
  click(whole);
  ASSERT_EQ(ed.plug->smpPbKind(), 1);
  EXPECT_FLOAT_EQ(ed.plug->sampler().previewBuffer()->left.front(), 0.0f);
  segment(3);
  EXPECT_EQ(ed.plug->smpPbKind(), 1);
  EXPECT_FLOAT_EQ(ed.plug->sampler().previewBuffer()->left.front(), ramp.back()) << "restarted in Reverse";
  click(whole);
  EXPECT_EQ(ed.plug->smpPbKind(), 0) << "a second click stops it";
  click(whole);
  click(chops);
  ASSERT_EQ(ed.plug->smpPbKind(), 2) << "the slices take over from the whole sample";
  chops->Hide(true);
  EXPECT_FALSE(chops->IsDirty()) << "hidden: never dirty";
  EXPECT_EQ(view->selectedSlice, -1) << "hidden: no highlight";
  chops->Hide(false);
  chops->IsDirty();
  EXPECT_EQ(view->selectedSlice, 0) << "the playing slice lights up";
  const auto slices = ed.plug->sampler().previewBuffer();
  segment(1);
  EXPECT_EQ(ed.plug->sampler().previewBuffer(), slices) << "no restart during the slices";
  EXPECT_EQ(ed.plug->smpPbKind(), 2);
  click(chops);
  EXPECT_EQ(ed.plug->smpPbKind(), 0);
  chops->IsDirty();
  EXPECT_EQ(view->selectedSlice, -1) << "the highlight is cleared after the stop";

  ASSERT_TRUE(ed.plug->sampler().liveChopStart());
  for (VXSmpPlayCtl* c : {whole, chops}) {
    view->hint[0] = '\0';
    click(c);
    EXPECT_STREQ(view->hint, "Finish the live chop first (right-click the waveform)") << "role " << c->kind;
    EXPECT_EQ(ed.plug->smpPbKind(), 0) << "role " << c->kind;
  }
  ed.plug->sampler().liveChopCancel();
  click(chops);
  EXPECT_EQ(ed.plug->smpPbKind(), 2) << "the chop given up, the slices play again";
  click(chops);
}

// The mode strip lights the segment of the current play mode and no other,
// read from the drawn frame above the labels.
TEST(SamplerPlayback, TheModeStripLightsTheCurrentMode) {
  SamplerEditor ed;
  auto* modes = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(221));
  ASSERT_NE(modes, nullptr);
  const IRECT m = modes->GetRECT();
  ASSERT_GT(m.H(), 8.0f);
  const float w = m.W() / 6.0f;
  for (int mode : {0, 4}) {
    ed.plug->GetParam(1121)->Set(mode);
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    const IFrame f = ed.g->GetFrame();
    for (int k = 0; k < 6; ++k) {
      const int x = static_cast<int>(m.L + (static_cast<float>(k) + 0.5f) * w), y = static_cast<int>(m.T + 2.5f);
      const std::uint8_t* px = f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x;
      const int light = px[0] + px[1] + px[2];
      if (k == mode)
        EXPECT_GT(light, 240) << "mode " << mode << " segment " << k;
      else
        EXPECT_LT(light, 160) << "mode " << mode << " segment " << k;
    }
  }
}

// Only the button of the kind that plays is drawn green, with its stop
// square; the other keeps its dark face, and both are dark once it stops.
TEST(SamplerPlayback, OnlyTheButtonOfThePlayingKindIsGreen) {
  SamplerEditor ed;
  auto* whole = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(219));
  auto* chops = dynamic_cast<VXSmpPlayCtl*>(ed.g->GetControlWithTag(220));
  ASSERT_TRUE(whole && chops);
  std::vector<float> ramp(8000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 1e-4f * static_cast<float>(i);
  ed.plug->sampler().setSlices(Layer::makeBlock(ramp, {}, false), 48000.0, {{0, 1000}, {1000, 2000}});
  // The body right of the label, and the middle of where the icon sits.
  const auto body = [&](const VXSmpPlayCtl* c, bool icon) {
    const IRECT b = c->GetRECT();
    const float top = b.T + c->labelHeight;
    const float x = icon ? b.L + 9.0f + 0.42f * std::min(b.B - top - 10.0f, 10.0f) : b.R - 4.0f;
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    const IFrame f = ed.g->GetFrame();
    const std::uint8_t* px = f.pixels + static_cast<std::ptrdiff_t>((top + b.B) / 2.0f) * f.stride + 4 * static_cast<int>(x);
    return std::array<int, 3>{px[2], px[1], px[0]}; // red, green, blue
  };
  const auto green = [](const std::array<int, 3>& c) { return c[1] > 150 && c[0] < 120; };
  const auto click = [](VXSmpPlayCtl* c) {
    const IRECT b = c->GetRECT();
    c->OnMouseDown(b.MW(), b.B - 4.0f, IMouseMod());
    c->OnMouseUp(b.MW(), b.B - 4.0f, IMouseMod());
  };
  const struct {
    VXSmpPlayCtl* press;
    int kind;
  } kSteps[] = {{whole, 1}, {chops, 2}, {chops, 0}};
  for (const auto& s : kSteps) {
    click(s.press);
    ASSERT_EQ(ed.plug->smpPbKind(), s.kind);
    for (const VXSmpPlayCtl* c : {whole, chops}) {
      const bool playing = (c == whole ? 1 : 2) == s.kind;
      EXPECT_EQ(green(body(c, false)), playing) << "role " << c->kind << " while kind " << s.kind << " plays";
      // The stop square is drawn in the dark text colour over the green body.
      const std::array<int, 3> icon = body(c, true);
      if (playing) {
        EXPECT_LT(icon[1], 80) << "role " << c->kind << ": a stop square";
      }
    }
  }
}

// The tweak panel's 28 twin knobs: laid out in four rows of seven, the first
// two rows following the sampler's granular and unison routing with their
// captions, a knob that moves its VOICE-page twin, a drag by a knob that
// leaves the panel in place, and knobs that stay hidden while it is closed.
TEST(SamplerPage, TheTweakPanelsKnobsFollowTheRoutingAndTheirTwins) {
  SamplerEditor ed;
  auto* portal = dynamic_cast<VXSamplerTweakPortal*>(ed.g->GetControlWithTag(VXSamplerTweakPortal::kTag));
  ASSERT_NE(portal, nullptr);
  const auto named = [&](const char* name) {
    for (int i = 0; i < ed.plug->NParams(); ++i)
      if (std::string(ed.plug->GetParam(i)->GetName()) == name) return i;
    return -1;
  };
  for (int i = 0; i < VXSamplerTweakPortal::kKnobs; ++i) {
    ASSERT_NE(portal->Knob(i), nullptr);
    EXPECT_TRUE(portal->Knob(i)->IsHidden()) << "closed: knob " << i;
  }
  ed.plug->GetParam(VXSamplerTweakPortal::kGranularOsc)->Set(0.0);
  ed.plug->GetParam(VXSamplerTweakPortal::kUnisonOsc)->Set(3.0);
  portal->Toggle();
  ed.g->Draw();
  const IRECT p = portal->Panel();
  EXPECT_FLOAT_EQ(p.W(), 540.0f);
  const float cw = (540.0f - 20.0f) / 7.0f;
  const IRECT k9 = portal->Knob(9)->GetRECT(), want(p.L + 10.0f + 2.0f * cw, p.T + 132.0f, p.L + 10.0f + 3.0f * cw, p.T + 206.0f);
  EXPECT_TRUE(std::fabs(k9.L - want.L) < 0.01f && std::fabs(k9.T - want.T) < 0.01f && std::fabs(k9.R - want.R) < 0.01f &&
              std::fabs(k9.B - want.B) < 0.01f);
  EXPECT_FALSE(portal->Knob(27)->IsHidden());
  EXPECT_EQ(portal->titles[0], "GRANULAR  (OSC 1)  \xE2\x80\x94 bind Off");
  EXPECT_EQ(portal->titles[1], "UNISON  (OSC 3)");
  struct Bound {
    int knob;
    const char* name;
  };
  for (const Bound& b : {Bound{0, "OSC1 Granular Mix"}, Bound{6, "OSC1 Root"}, Bound{7, "OSC3 Unison"},
                         Bound{8, "O3 Uni Det"}, Bound{13, "O3 Uni Width"}, Bound{16, "Filter Drive"},
                         Bound{26, "Dist Mix"}, Bound{27, "Sacred Comp"}})
    EXPECT_EQ(portal->Knob(b.knob)->GetParamIdx(), named(b.name)) << b.name;
  ed.plug->GetParam(VXSamplerTweakPortal::kGranularOsc)->Set(2.0);
  ed.plug->GetParam(VXSamplerTweakPortal::kUnisonOsc)->Set(0.0);
  ed.g->Draw();
  EXPECT_EQ(portal->titles[0], "GRANULAR  (OSC 2)");
  EXPECT_EQ(portal->titles[1], "UNISON  (OSC 1)  \xE2\x80\x94 bind Off");
  EXPECT_EQ(portal->Knob(1)->GetParamIdx(), named("OSC2 GrDens"));
  EXPECT_EQ(portal->Knob(7)->GetParamIdx(), named("Unison"));
  ed.g->SetAllControlsDirty();
  testsupport::ExpectMatchesReference(*ed.g, portal->Panel(), "sampler", "tweak_panel.png");
  // The Dist knob and its twin on the VOICE page.
  const int dist = named("Dist Mix");
  ed.plug->GetParam(dist)->Set(0.0);
  // Every page built, the VOICE page with its own Dist Mix knob among them.
  for (int i = 0; i < ed.g->NControls(); ++i)
    if (auto* tab = dynamic_cast<IVTabPage*>(ed.g->GetControl(i))) tab->BuildIfNeeded();
  IControl* twin = nullptr;
  for (int i = 0; i < ed.g->NControls(); ++i)
    if (IControl* c = ed.g->GetControl(i); c && c != portal->Knob(26) && c->GetParamIdx() == dist) twin = c;
  ASSERT_NE(twin, nullptr);
  const IRECT k = portal->Knob(26)->GetRECT();
  portal->Knob(26)->OnMouseDown(k.MW(), k.MH(), IMouseMod());
  portal->Knob(26)->OnMouseDrag(k.MW(), k.MH() - 40.0f, 0.0f, -40.0f, IMouseMod());
  portal->Knob(26)->OnMouseUp(k.MW(), k.MH() - 40.0f, IMouseMod());
  EXPECT_GT(ed.plug->GetParam(dist)->Value(), 0.0);
  EXPECT_DOUBLE_EQ(twin->GetValue(), portal->Knob(26)->GetValue());
  // A press on a knob's place is no title-bar grab.
  portal->OnMouseDown(k.MW(), k.MH(), IMouseMod());
  portal->OnMouseDrag(k.MW() + 80.0f, k.MH() + 40.0f, 80.0f, 40.0f, IMouseMod());
  portal->OnMouseUp(k.MW() + 80.0f, k.MH() + 40.0f, IMouseMod());
  EXPECT_TRUE(portal->Panel() == p);
  portal->Toggle();
  EXPECT_TRUE(portal->Knob(0)->IsHidden());
  portal->Hide(false);
  EXPECT_TRUE(portal->IsHidden() && portal->Knob(0)->IsHidden()) << "a page shown again leaves a closed panel closed";
}

// The open tweak panel in the other six themes, bound as above (granular on
// oscillator 2, unison off), as a musician sees it over the page.
TEST(SamplerPage, TheOpenTweakPanelMatchesItsPicturesInEveryTheme) {
  for (int theme = 1; theme < vxprefs::kNumThemes; ++theme) {
    SamplerEditor ed(theme);
    auto* portal = dynamic_cast<VXSamplerTweakPortal*>(ed.g->GetControlWithTag(VXSamplerTweakPortal::kTag));
    ASSERT_NE(portal, nullptr);
    ed.plug->GetParam(VXSamplerTweakPortal::kGranularOsc)->Set(2.0);
    ed.plug->GetParam(VXSamplerTweakPortal::kUnisonOsc)->Set(0.0);
    portal->Toggle();
    ed.g->Draw();
    ed.g->SetAllControlsDirty();
    testsupport::ExpectMatchesReference(*ed.g, portal->Panel(), "sampler",
                                        "tweak_panel_theme" + std::to_string(theme) + ".png");
  }
}

TEST(SamplerPage, EscapeClosesTheTweakPanelWhereverThePointerIs) {
  testsupport::OpenEditor e(false);
  vxprefs::setLastTab(1);
  e.Open();
  auto* portal = dynamic_cast<VXSamplerTweakPortal*>(e.g->GetControlWithTag(VXSamplerTweakPortal::kTag));
  ASSERT_NE(portal, nullptr);
  portal->Toggle();
  ASSERT_TRUE(portal->open);
  // The pointer rests on the header, outside the panel.
  testsupport::RunScript(*e.plug, e.dir.path(), "MOVE 700 30\nKEY esc\nWAIT 2\n");
  EXPECT_FALSE(portal->open);
  EXPECT_NE(e.g->GetKeyFocus(), portal);
}

// The loop knobs step aside while the sample view shows a zone with loop
// points of its own, and come back when it shows one that takes the knobs'.
TEST(SamplerPage, TheLoopKnobsFollowTheZoneTheSampleViewShows) {
  SamplerEditor ed;
  vxnode::PolySamplerLayer& layer = ed.plug->dsp().samplerLayer();
  {
    vxnode::PolySamplerLayer::WriteLock w(layer);
    for (int z = 0; z < 2; ++z) {
      vxnode::PolySamplerLayer::ZoneArgs a;
      a.keyLo = a.keyHi = a.root = 60 + z;
      if (z == 1) {
        a.loopStart = 100;
        a.loopEnd = 4000;
      }
      layer.addZone(std::vector<float>(4800, 0.25f), {}, a);
    }
  }
  auto* view = dynamic_cast<VXSamplerDisplay*>(vxsmplink::view(ed.g));
  ASSERT_NE(view, nullptr);
  std::vector<VXGLKnob3DShader*> loopKnobs;
  for (int param : {298, 299})
    ed.g->ForControlWithParam(param, [&](IControl& c) {
      if (auto* k = dynamic_cast<VXGLKnob3DShader*>(&c)) loopKnobs.push_back(k);
    });
  ASSERT_EQ(loopKnobs.size(), 2u);
  const struct {
    int shown;
    bool dimmed;
  } kCases[] = {{1, true}, {0, false}, {7, true} /* past the list: the last zone */, {-1, false}};
  for (const auto& c : kCases) {
    view->showZone(c.shown, layer.zoneGeneration.load());
    view->shownZone = c.shown; // as the matrix or a played note leaves it, negative included
    for (int i = 0; i < vxreadout::kEveryTicks; ++i) ed.plug->OnIdle();
    for (VXGLKnob3DShader* k : loopKnobs) {
      EXPECT_EQ(k->dimmed, c.dimmed) << "shown zone " << c.shown;
      EXPECT_EQ(k->IsDisabled(), c.dimmed) << "shown zone " << c.shown;
    }
  }
  // While a load builds zones the view's pick is not trusted: the knobs stay usable.
  view->shownZone = 1;
  for (int i = 0; i < vxreadout::kEveryTicks; ++i) ed.plug->OnIdle();
  ASSERT_TRUE(loopKnobs[0]->dimmed);
  vxtest::samplerBook(*ed.plug).loading.store(true);
  for (int i = 0; i < vxreadout::kEveryTicks; ++i) ed.plug->OnIdle();
  vxtest::samplerBook(*ed.plug).loading.store(false);
  EXPECT_FALSE(loopKnobs[0]->dimmed);
}

// Every parameter control of the page says what it does in its own words:
// a tip that is not only its name and, for two parameters, never the same
// text (the editor's generic tips match a word of the name and gave many
// sampler knobs a neighbour's text).
TEST(SamplerPage, EveryParameterControlCarriesATipOfItsOwn) {
  SamplerEditor ed;
  IContainerBase* page = ed.P();
  ASSERT_NE(page, nullptr);
  std::map<std::string, int> paramOfText;
  int controls = 0;
  for (int i = 0; i < page->NChildren(); ++i) {
    const IControl* c = page->GetChild(i);
    const int param = c->GetParamIdx();
    if (param < 0) continue;
    ++controls;
    const std::string name = ed.plug->GetParam(param)->GetName();
    std::string tip = c->GetTooltip();
    SCOPED_TRACE(name);
    ASSERT_FALSE(tip.empty());
    tip = tip.substr(0, tip.find("  ("));
    EXPECT_NE(tip, name) << "more than the name";
    EXPECT_GT(tip.size(), name.size() + 12) << tip;
    if (name.rfind("Reserved", 0) == 0) continue;
    const auto [at, fresh] = paramOfText.emplace(tip, param);
    EXPECT_TRUE(fresh || at->second == param) << "\"" << tip << "\" is also parameter " << at->second << "'s";
  }
  EXPECT_GT(controls, 90);
  // A knob's tip ends with its range.
  const IControl* vel = nullptr;
  for (int i = 0; i < page->NChildren() && !vel; ++i)
    if (page->GetChild(i)->GetParamIdx() == 866 && dynamic_cast<const VXGLKnob3DShader*>(page->GetChild(i))) vel = page->GetChild(i);
  ASSERT_NE(vel, nullptr);
  EXPECT_STREQ(vel->GetTooltip(),
               "How strongly velocity sets the loudness of sampler notes (SFZ instruments and SoundFonts follow their "
               "own velocity rules).  (0 % to 100 %)");
  // The TWEAK panel's knobs too, each its own text.
  auto* tweak = dynamic_cast<IContainerBase*>(ed.g->GetControlWithTag(VXSamplerTweakPortal::kTag));
  ASSERT_NE(tweak, nullptr);
  std::set<std::string> tweakTips;
  for (int i = 0; i < tweak->NChildren(); ++i) {
    const std::string tip = tweak->GetChild(i)->GetTooltip();
    EXPECT_GT(tip.size(), 12u) << i;
    tweakTips.insert(tip);
  }
  EXPECT_EQ(static_cast<int>(tweakTips.size()), tweak->NChildren());
  EXPECT_EQ(tweak->NChildren(), VXSamplerTweakPortal::kKnobs);
}

// Every button and routing list of the page says what it does, those that
// bind no parameter too (the views set their tips by what is under the pointer).
TEST(SamplerPage, EveryButtonAndRoutingListCarriesATip) {
  SamplerEditor ed;
  IContainerBase* page = ed.P();
  ASSERT_NE(page, nullptr);
  std::vector<std::string> silent;
  int buttons = 0;
  for (int i = 0; i < page->NChildren(); ++i) {
    const IControl* c = page->GetChild(i);
    const auto* button = dynamic_cast<const IVectorBase*>(c);
    const auto* list = dynamic_cast<const VXMultiCheck*>(c);
    if (c->GetIgnoreMouse() || (!button && !list)) continue;
    ++buttons;
    if (std::string(c->GetTooltip()).size() < 20)
      silent.push_back(button ? button->GetLabelStr() : list->label);
  }
  EXPECT_TRUE(silent.empty()) << ::testing::PrintToString(silent);
  EXPECT_GE(buttons, 8);
}

// The pointer resting on any shown knob of either sub-tab reaches that knob
// (no frame or panel above it takes the hover), so its tip can show.
TEST(SamplerPage, AHoverOnEveryShownKnobReachesTheKnobAndItsTip) {
  SamplerEditor ed;
  IContainerBase* page = ed.P();
  ASSERT_NE(page, nullptr);
  for (int tab : {0, 1}) {
    SCOPED_TRACE(tab == 0 ? "EDIT" : "PERFORM");
    vxsmp::pageTabSet(*ed.plug, tab);
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    int knobs = 0;
    for (int i = 0; i < page->NChildren(); ++i) {
      IControl* c = page->GetChild(i);
      if (!dynamic_cast<VXGLKnob3DShader*>(c) || !Shown(c) || c->IsHiddenWithParents()) continue;
      ++knobs;
      const IRECT r = c->GetRECT();
      ed.g->OnMouseOver(r.MW(), r.MH(), IMouseMod());
      const IControl* over = ed.g->GetMouseOverControl();
      EXPECT_EQ(over, c) << ed.plug->GetParam(c->GetParamIdx())->GetName() << " is under "
                         << (over ? typeid(*over).name() : "nothing");
      if (over) {
        EXPECT_NE(std::string(over->GetTooltip()), "");
      }
    }
    EXPECT_GT(knobs, 10);
  }
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/sampler/SamplerEnvPanel.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerToolbar.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

namespace {

constexpr int kSamplerTab = 1;

struct SamplerPageAt : testsupport::OpenEditor {
  IContainerBase* page = nullptr;
  VXSmpPageTabs* tabs = nullptr;
  SamplerPageAt() : OpenEditor(false) {
    vxprefs::setLastTab(kSamplerTab);
    Open();
    tabs = dynamic_cast<VXSmpPageTabs*>(g->GetControlWithTag(VXSmpPageTabs::kTag));
    page = tabs ? dynamic_cast<IContainerBase*>(tabs->GetParent()) : nullptr;
  }
  void Layout(int tab, const IRECT& r) {
    tabs->setter(tab);
    vxsmp::relayoutSamplerPage(page, r);
  }
  IControl* Tag(int tag) const { return g->GetControlWithTag(tag); }
  IControl* Param(int param) const {
    for (int i = 0; i < page->NChildren(); ++i)
      if (page->GetChild(i)->GetParamIdx() == param) return page->GetChild(i);
    return nullptr;
  }
  IControl* Label(const char* label) const {
    for (int i = 0; i < page->NChildren(); ++i)
      if (auto* b = dynamic_cast<VXActionBtn*>(page->GetChild(i)); b && b->GetLabelStr() == std::string(label)) return b;
    return nullptr;
  }
};

const IRECT kParked(-2000, -2000, -1999, -1999);
const IRECT kEmpty(0, 0, 0, 0);
// No rectangle given: the row does not check this sub-tab.
const IRECT kAny(-1, -1, -1, -1);

bool Near(const IRECT& a, const IRECT& b) {
  constexpr float kTol = 0.02f;
  return std::fabs(a.L - b.L) < kTol && std::fabs(a.T - b.T) < kTol && std::fabs(a.R - b.R) < kTol &&
         std::fabs(a.B - b.B) < kTol;
}

std::string Str(const IRECT& r) {
  return "(" + std::to_string(r.L) + ", " + std::to_string(r.T) + ", " + std::to_string(r.R) + ", " + std::to_string(r.B) + ")";
}

} // namespace

// Every region of the page at the default page size, on both sub-tabs, with
// the target rectangle equal to the drawn one.
TEST(SamplerLayout, PlacesEveryRegionAtTheDefaultSize) {
  SamplerPageAt ed;
  ASSERT_NE(ed.page, nullptr);
  using Find = std::function<IControl*(SamplerPageAt&)>;
  auto tag = [](int t) -> Find { return [t](SamplerPageAt& e) { return e.Tag(t); }; };
  auto param = [](int p) -> Find { return [p](SamplerPageAt& e) { return e.Param(p); }; };
  auto label = [](const char* l) -> Find { return [l](SamplerPageAt& e) { return e.Label(l); }; };
  auto child = [](int i) -> Find { return [i](SamplerPageAt& e) { return e.page->GetChild(i); }; };
  auto panel = [](int n) -> Find { return [n](SamplerPageAt& e) { return vxsmp::nth<VXPanel>(e.page, n); }; };
  auto card = [](int n) -> Find { return [n](SamplerPageAt& e) { return vxsmp::nth<VXArticulationCard>(e.page, n); }; };
  const float cardW = (1584.0f - 1142.16f - 6.0f - 16.0f) / 5.0f;
  const struct Row {
    const char* what;
    Find find;
    IRECT edit, perform;
  } kRows[] = {
      {"left panel", child(0), {6, 6, 1142.16f, 524}, {6, 6, 1142.16f, 524}},
      {"first title", child(1), {-3000, -3000, -2999, -2999}, {-3000, -3000, -2999, -2999}},
      {"tabs", tag(217), {84, 0, 216, 18}, {84, 0, 216, 18}},
      {"sample view", tag(21), {120, 26, 1028.16f, 212}, {120, 26, 1028.16f, 122}},
      {"name label", tag(15), {128, 30, 1018.16f, 44}, {128, 30, 1018.16f, 44}},
      {"toolbar", tag(218), {14, 217, 1134.16f, 243}, kParked},
      {"FX list", tag(23), {14, 27.6f, 114, 57.6f}, kAny},
      {"TWEAK", tag(135), {14, 180.4f, 114, 210.4f}, kAny},
      {"sampler on", param(292), {1034.16f, 32.375f, 1134.16f, 62.375f}, kAny},
      {"CLEAR", label("CLEAR"), {1034.16f, 175.625f, 1134.16f, 205.625f}, kAny},
      {"RANGE / LOOP", panel(3), {14, 249, 570.08f, 375}, {14, 128, 570.08f, 226}},
      {"MASTER", panel(4), {578.08f, 249, 1134.16f, 375}, {578.08f, 128, 1134.16f, 226}},
      {"PITCH frame", panel(2), kParked, kParked},
      {"Start knob", param(295), {27.67f, 267, 99.67f, 343}, {27.67f, 146, 99.67f, 222}},
      {"P/B M", tag(219), {1054.86f, 279, 1127.16f, 317}, kParked},
      {"P/B Chops", tag(220), {477.73f, 279, 563.08f, 317}, kParked},
      {"play modes", tag(221), {22, 345, 562.08f, 369}, kParked},
      {"play mode drop-down", param(1121), kParked, {477.73f, 172, 563.08f, 196}},
      {"SFZ pill", param(942), {1054.86f, 345, 1127.16f, 369}, {1054.86f, 172, 1127.16f, 196}},
      {"MIDI & MPE", tag(37), {14, 393, 598.29f, 510}, {14, 244, 598.29f, 340.67f}},
      {"LEGATO & ARTIC", tag(38), kParked, kAny},
      {"VIBRATO", tag(39), kParked, {14, 342.67f, 275.21f, 439.33f}},
      {"TONE", tag(41), kParked, {14, 441.33f, 509.63f, 538}},
      {"TONE's one small control", param(952), kParked, {211.81f, 515, 311.81f, 535}},
      {"FILTER & FX", tag(43), {603.29f, 393, 953.87f, 510}, kAny},
      {"UTILITY", tag(44), {958.87f, 393, 1134.16f, 510}, {958.87f, 244, 1134.16f, 340.67f}},
      {"CC1>Vol knob", param(803), {18, 407, 75.63f, 485}, kAny},
      {"velocity curve", param(867), {20.88f, 487, 72.74f, 507}, kAny},
      {"Hold knob", param(993), {962.87f, 413, 1016.52f, 501}, kAny},
      {"PED pill", param(976), {1074.16f, 407, 1130.16f, 427}, kAny},
      {"FX BYP pill", param(849), {1074.16f, 479, 1130.16f, 499}, kAny},
      {"envelope frame", tag(178), {1148.16f, 6, 1584, 244.28f}, {1148.16f, 6, 1584, 244.28f}},
      {"envelope panel", tag(179), {1154.16f, 16, 1578, 240.28f}, {1154.16f, 16, 1578, 240.28f}},
      {"instrument list", [](SamplerPageAt& e) -> IControl* { return vxsmp::nth<VXOrchestraPadGrid>(e.page, 0); },
       kParked, {1148.16f, 245.28f, 1584, 354.29f}},
      {"LONG card", card(0), kParked, {1148.16f, 358.29f, 1148.16f + cardW, 394.29f}},
      {"ACCENT card", card(4), kParked, {1584 - cardW, 358.29f, 1584, 394.29f}},
      {"browser panel", tag(129), {1148.16f, 250.28f, 1584, 524}, {1148.16f, 400.29f, 1584, 524}},
      {"browser", tag(127), {1152.16f, 268.28f, 1580, 516}, {1152.16f, 418.29f, 1580, 516}},
      {"DISK pill", param(1118), {1280.16f, 268.28f, 1340.16f, 294.28f}, {1280.16f, 418.29f, 1340.16f, 444.29f}},
      {"zone strip frame", panel(7), {1, 530, 1589, 692}, {1, 530, 1589, 692}},
      {"ZONE MATRIX title", tag(28), {9, 531, 220, 543}, {9, 531, 220, 543}},
      {"zone inspector", tag(71), {70, 543, 1587, 573}, {70, 543, 1587, 573}},
      {"zone matrix", tag(20), {70, 575, 1587, 690}, {70, 575, 1587, 690}},
      {"SLICE", param(1122), {4, 575, 66, 600}, {4, 575, 66, 600}},
      {"Save SFZ", tag(25), {4, 605, 66, 630}, {4, 605, 66, 630}},
      {"keys / pads", tag(169), {4, 665, 66, 690}, {4, 665, 66, 690}},
      {"old zone box", tag(27), kEmpty, kEmpty},
      {"seating", [](SamplerPageAt& e) -> IControl* { return vxsmp::nth<VXOrchestraSeating>(e.page, 0); }, kEmpty, kEmpty},
      {"retired loop drop-down", param(297), kParked, kParked},
      {"effect-send pill", param(810), kParked, kParked},
  };
  for (int tab : {vxsmp::kTabEdit, vxsmp::kTabPerform}) {
    ed.Layout(tab, IRECT(0, 0, 1590, 700));
    for (const Row& row : kRows) {
      const IRECT& want = tab == vxsmp::kTabEdit ? row.edit : row.perform;
      if (want.L == kAny.L && want.R == kAny.R) continue;
      IControl* c = row.find(ed);
      ASSERT_NE(c, nullptr) << row.what;
      EXPECT_TRUE(Near(c->GetRECT(), want)) << (tab ? "PERFORM " : "EDIT ") << row.what << ": " << Str(c->GetRECT())
                                            << " against " << Str(want);
      EXPECT_TRUE(Near(c->GetTargetRECT(), c->GetRECT())) << row.what;
    }
    // Every knob draws the page's larger dial.
    for (int i = 0; i < ed.page->NChildren(); ++i)
      if (auto* k = dynamic_cast<VXGLKnob3DShader*>(ed.page->GetChild(i))) {
        EXPECT_EQ(k->bodyDiameter, vxsmp::kKnobBody) << i;
      }
    // The page's mode drop-downs fill their 24 px field (less the 1 px inset), where others keep 22.
    if (tab == vxsmp::kTabPerform) {
      auto* mode = dynamic_cast<VXDropdownPilot*>(ed.Param(1121));
      ASSERT_NE(mode, nullptr);
      EXPECT_FLOAT_EQ(mode->Box().H(), 22.0f);
    }
    // Nothing is hidden by the relayout: what a sub-tab does not show is off the page.
    for (int i = 0; i < ed.page->NChildren(); ++i) {
      IControl* c = ed.page->GetChild(i);
      if (c != ed.Tag(VXSamplerTweakPortal::kTag)) {
        EXPECT_FALSE(c->IsHidden()) << i;
      }
    }
  }
}

// A control bound to the wrong parameter leaves its own without a control
// and turns another one twice: each parameter of the page has one control,
// but for those that several controls show on purpose.
TEST(SamplerLayout, EachParameterOfThePageHasOneControl) {
  SamplerPageAt ed;
  ASSERT_NE(ed.page, nullptr);
  std::vector<std::pair<int, int>> bound; // (parameter, child)
  for (int i = 0; i < ed.page->NChildren(); ++i)
    if (const int p = ed.page->GetChild(i)->GetParamIdx(); p >= 0) bound.emplace_back(p, i);
  ASSERT_GT(bound.size(), 100u);
  std::sort(bound.begin(), bound.end());
  // The section has its seating and its instrument list; the articulation its five cards.
  const std::vector<int> shared = {808, 809};
  for (std::size_t i = 1; i < bound.size(); ++i)
    if (bound[i].first == bound[i - 1].first && std::find(shared.begin(), shared.end(), bound[i].first) == shared.end())
      ADD_FAILURE() << "parameter " << bound[i].first << " on children " << bound[i - 1].second << " and " << bound[i].second;
}

// The instrument browser's button has its place at the right end of the
// browser block's title bar, and the opener reaches the browser: the one the
// browser's view installs, else the page's own folder listing.
TEST(SamplerLayout, TheInstrumentBrowserButtonHasItsPlaceAndItsOpener) {
  SamplerPageAt ed;
  ASSERT_NE(ed.page, nullptr);
  IControl* button = ed.g->AttachControl(new IPanelControl(IRECT()), vxsmp::kTagBrowserOpen);
  ed.Layout(vxsmp::kTabEdit, IRECT(0, 0, 1590, 700));
  EXPECT_TRUE(Near(button->GetRECT(), IRECT(1508, 252.28f, 1578, 267.28f))) << Str(button->GetRECT());
  ed.Layout(vxsmp::kTabPerform, IRECT(0, 0, 1590, 700));
  EXPECT_TRUE(Near(button->GetRECT(), IRECT(1508, 402.29f, 1578, 417.29f))) << Str(button->GetRECT());
  auto* listing = dynamic_cast<VXSfzBrowser*>(ed.Tag(vxsmp::kTagSfzBrowser));
  ASSERT_NE(listing, nullptr);
  ASSERT_EQ(listing->open, 0);
  EXPECT_TRUE(vxsmp::openInstrumentBrowser(*ed.g));
  EXPECT_EQ(listing->open, 1);
  int calls = 0;
  vxsmp::setInstrumentBrowserOpener([&](IGraphics& g) {
    ++calls;
    return &g == ed.g;
  });
  EXPECT_TRUE(vxsmp::openInstrumentBrowser(*ed.g));
  EXPECT_EQ(calls, 1);
  vxsmp::setInstrumentBrowserOpener({});
}

// Short pages keep the display's floor and the zone strip on the page's bottom;
// without the envelope block the browser takes the column.
TEST(SamplerLayout, ShortPagesKeepTheirFloors) {
  SamplerPageAt ed;
  ASSERT_NE(ed.page, nullptr);
  ed.Layout(vxsmp::kTabEdit, IRECT(0, 0, 1590, 500));
  EXPECT_FLOAT_EQ(ed.Tag(21)->GetRECT().H(), 65.0f);
  EXPECT_FLOAT_EQ(ed.Tag(20)->GetRECT().B, 490.0f);
  // The group boxes reach 59 px into the zone strip.
  EXPECT_NEAR(ed.Tag(37)->GetRECT().B - (500.0f - 170.0f), 59.0f, 0.01f);
  ed.Layout(vxsmp::kTabPerform, IRECT(0, 0, 1590, 560));
  EXPECT_NEAR(ed.Tag(37)->GetRECT().H(), 4.0f + 278.0f / 3.0f, 0.01f);
  EXPECT_FLOAT_EQ(ed.Tag(21)->GetRECT().H(), 96.0f);
}

// The tweak panel is centred on the first relayout only and stays inside the page when dragged.
TEST(SamplerLayout, TheTweakPanelIsCentredOnceAndKeptOnThePage) {
  SamplerPageAt ed;
  auto* portal = dynamic_cast<VXSamplerTweakPortal*>(ed.Tag(VXSamplerTweakPortal::kTag));
  ASSERT_NE(portal, nullptr);
  portal->positioned = false;
  ed.Layout(vxsmp::kTabEdit, IRECT(0, 0, 1590, 700));
  EXPECT_TRUE(Near(portal->GetRECT(), IRECT(525, 141, 1065, 559))) << Str(portal->GetRECT());
  // Dragged by its title bar past the left edge, it stops there.
  const IMouseMod none;
  portal->open = true;
  portal->OnMouseDown(600, 150, none);
  portal->OnMouseDrag(0, 300, 0, 0, none);
  portal->OnMouseUp(0, 300, none);
  EXPECT_TRUE(Near(portal->GetRECT(), IRECT(0, 282, 540, 700))) << Str(portal->GetRECT());
  // A later relayout keeps the user's place; a narrow page narrows the panel.
  ed.Layout(vxsmp::kTabEdit, IRECT(0, 0, 300, 700));
  EXPECT_TRUE(Near(portal->GetRECT(), IRECT(0, 282, 280, 700))) << Str(portal->GetRECT());
  portal->positioned = false;
  ed.Layout(vxsmp::kTabEdit, IRECT(0, 0, 300, 700));
  EXPECT_FLOAT_EQ(portal->GetRECT().L, 10.0f);
  portal->positioned = false;
  ed.Layout(vxsmp::kTabEdit, IRECT(0, 0, 250, 700));
  EXPECT_FLOAT_EQ(portal->GetRECT().L, 0.0f);
  EXPECT_FLOAT_EQ(portal->GetRECT().W(), 280.0f);
  // A press on a knob's place (below the title bar) starts no drag.
  const IRECT before = portal->GetRECT();
  portal->OnMouseDown(before.MW(), before.T + 60, none);
  portal->OnMouseDrag(before.MW() + 50, before.T + 90, 0, 0, none);
  EXPECT_TRUE(Near(portal->GetRECT(), before));
  portal->open = false;
}

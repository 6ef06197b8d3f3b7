// The MATRIX page: its children in their order and places, the chain map's
// rows, what its views show of the routes, and its pictures in two themes.
#include <gtest/gtest.h>

#include <string>

#include "app/Corvalith.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "ui/editor/MatrixPage.h"
#include "ui/mod/ModDiagram.h"
#include "ui/mod/ModParamMap.h"
#include "ui/mod/RemapEditor.h"
#include "ui/widgets/VXKnob.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;

namespace {

// The tests pass this index both to setLastTab and to editorPage, so the tab opened and the page
// looked up stay the same one.
constexpr int kMatrixTab = 3;

IContainerBase* MatrixPage(IGraphics& g) { return vxui::editorPage(g, kMatrixTab); }

// Edges are compared within 0.01 because the layout yields fractional floats such as 334.72; the
// label tells which child is off.
void ExpectRect(const IRECT& r, float l, float t, float rr, float b, const char* what) {
  EXPECT_NEAR(r.L, l, 0.01f) << what;
  EXPECT_NEAR(r.T, t, 0.01f) << what;
  EXPECT_NEAR(r.R, rr, 0.01f) << what;
  EXPECT_NEAR(r.B, b, 0.01f) << what;
}

} // namespace

TEST(MatrixPage, ChildrenTakeTheirShareOfThePage) {
  // Built with false, the editor waits for Open, which leaves room to store the tab it should
  // start on.
  OpenEditor ed(false);
  vxprefs::setLastTab(kMatrixTab);
  ed.Open();
  IContainerBase* page = MatrixPage(*ed.g);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->NChildren(), vxmatrix::kChildCount);
  // A round 1000 by 500 area makes the shares easy to check: the columns lie 14 apart (589.4 to
  // 603.4) and stacked children 6 apart. The remap editor's height, 486 - 340.72 = 145.28, is 32
  // percent of the 454 between 32 and 486.
  vxmatrix::relayoutMatrixPage(page, IRECT(0, 0, 1000, 500));
  ExpectRect(page->GetChild(vxmatrix::kRouteList)->GetRECT(), 14, 32, 589.4f, 334.72f, "route list");
  ExpectRect(page->GetChild(vxmatrix::kRemapEditor)->GetRECT(), 14, 340.72f, 589.4f, 486, "remap editor");
  EXPECT_TRUE(dynamic_cast<VXModRemapEditor*>(page->GetChild(vxmatrix::kRemapEditor)));
  ExpectRect(page->GetChild(vxmatrix::kModGrid)->GetRECT(), 603.4f, 10, 990, 218.96f, "grid");
  ExpectRect(page->GetChild(vxmatrix::kChainMap)->GetRECT(), 603.4f, 224.96f, 990, 354.48f, "chain map");
  // The macros stay on the page with no area, so they never take a click here.
  for (int k = vxmatrix::kMacro1; k <= vxmatrix::kMacro4; ++k) {
    auto* knob = dynamic_cast<VXGLKnob3DShader*>(page->GetChild(k));
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->GetRECT(), IRECT());
    // The macros' parameters run on from 46 in child order, so reordering these children would
    // break the binding.
    EXPECT_EQ(knob->GetParamIdx(), 46 + k - vxmatrix::kMacro1);
  }
  // A page with fewer children is laid out as far as it goes.
  IContainerBase partial{IRECT()};
  // With no children at all, the call only has to return without reaching for one.
  vxmatrix::relayoutMatrixPage(&partial, IRECT(0, 0, 1000, 500));
}

TEST(MatrixPage, TheChainMapListsEveryEffectOnceAcrossRebuilds) {
  int count = 0;
  const vxchain::ChainSlot* rows = vxchain::chainSlots(count);
  // Stops the test here on a shorter table, since rows[16] below would read past its end.
  ASSERT_EQ(count, 17);
  EXPECT_STREQ(rows[0].name, "Equalizer");
  EXPECT_EQ(rows[0].sends[0], 882);
  EXPECT_EQ(rows[0].sends[4], 649);
  // Row 8 holds slot type 9, so a row's index can't stand in for its slot type.
  EXPECT_EQ(rows[8].slotType, 9);
  EXPECT_STREQ(rows[16].name, "Arpeggiator");
  EXPECT_EQ(rows[16].sends[4], 0);
  EXPECT_EQ(rows[16].slotType, -1);
  int again = 0;
  // Compares addresses, not contents: a second call must hand back the same table.
  EXPECT_EQ(vxchain::chainSlots(again), rows);
  // The page's map shows those rows.
  OpenEditor ed(false);
  vxprefs::setLastTab(kMatrixTab);
  ed.Open();
  auto* map = dynamic_cast<VXSignalChainMap*>(MatrixPage(*ed.g)->GetChild(vxmatrix::kChainMap));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->slots, rows);
  EXPECT_EQ(map->slotCount, 17);
}

TEST(MatrixPage, TwoThemesMatchTheirReferencePictures) {
  for (int theme : {0, 2}) {
    OpenEditor ed(false);
    vxprefs::setTheme(theme);
    vxprefs::setLastTab(kMatrixTab);
    ed.Open();
    // One positive and one negative amount put both directions of modulation in the picture.
    ed.plug->addExtraModSlot(1, vxmoddrag::paramToModDest(22), 0.5f);
    ed.plug->addExtraModSlot(12, vxmoddrag::paramToModDest(211), -0.25f);
    ed.plug->GetParam(873)->Set(1.0);
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    testsupport::ExpectMatchesReference(*ed.g, IRECT(4, 64, 1588, 838), "editor", "matrix_theme" + std::to_string(theme) + ".png");
  }
}

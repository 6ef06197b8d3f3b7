#include <gtest/gtest.h>

#include <memory>

#include "support/OpenEditor.h"
#include "ui/fx/FxArpCard.h"
#include "ui/mod/ModMenu.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/voice/VoiceRules.h"
#include "ui/widgets/EditorWindow.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

void markedRemove(std::uint16_t) {}

bool removeIsMarked(const IGraphics* g) {
  const auto* fn = vxmoddrag::routesForUI(g).remove.target<void (*)(std::uint16_t)>();
  return fn && *fn == &markedRemove;
}

// Leaves every per-window record of a window in a state no fresh window has.
void markWindow(const IGraphics* g) {
  vxVoiceTabsFor(g).osc = 2;
  voiceLfoTabFor(g) = 3;
  slotRectsFor(g).aiUserHid = true;
  vxfx::arpEngineTab(g) = 1;
  vxmoddrag::ModDragManager::forUI(g).active = true;
  vxmoddrag::routesForUI(g).remove = &markedRemove;
  VXSamplerZoneMatrix::dragPreviewFor(g).active = true;
  vxOverlayEnter(g, 64.0f);
}

// Every per-window record of the window is as a fresh window has it.
void expectFresh(const IGraphics* g, const char* what) {
  EXPECT_EQ(vxVoiceTabsFor(g).osc, 0) << what;
  EXPECT_EQ(voiceLfoTabFor(g), 0) << what;
  EXPECT_FALSE(slotRectsFor(g).aiUserHid) << what;
  EXPECT_EQ(vxfx::arpEngineTab(g), 0) << what;
  const vxmoddrag::ModDragManager* drag = vxmoddrag::ModDragManager::find(g);
  EXPECT_TRUE(!drag || !drag->active) << what;
  EXPECT_FALSE(removeIsMarked(g)) << what;
  EXPECT_FALSE(VXSamplerZoneMatrix::dragPreviewFor(g).active) << what;
  EXPECT_FALSE(vxOverlayUp(g)) << what;
}

} // namespace

// Two editor windows of the process keep their tabs, drags and overlays
// apart, and a closed window takes its state with it: the window opened
// after it starts fresh, even where the old window's memory is reused.
TEST(EditorWindow, WindowsKeepTheirStateApartAndAClosedOneLeavesNone) {
  const int before = vxui::EditorWindow::live();
  auto a = std::make_unique<testsupport::OpenEditor>();
  auto b = std::make_unique<testsupport::OpenEditor>();
  ASSERT_NE(a->g, nullptr);
  ASSERT_NE(b->g, nullptr);
  vxui::EditorWindow::of(a->g);
  vxui::EditorWindow::of(b->g);
  EXPECT_EQ(vxui::EditorWindow::live(), before + 2);

  markWindow(a->g);
  expectFresh(b->g, "the other window");
  EXPECT_EQ(vxVoiceTabsFor(a->g).osc, 2);
  EXPECT_TRUE(vxOverlayUp(a->g));
  EXPECT_TRUE(VXSamplerZoneMatrix::dragPreviewFor(a->g).active);

  a->Close();
  EXPECT_EQ(vxui::EditorWindow::live(), before + 1);
  for (int i = 0; i < 4; ++i) {
    a->Open();
    ASSERT_NE(a->g, nullptr);
    expectFresh(a->g, "a window opened after a closed one");
    markWindow(a->g);
    a->Close();
  }
  EXPECT_EQ(vxui::EditorWindow::live(), before + 1);
  b.reset();
  a.reset();
  EXPECT_EQ(vxui::EditorWindow::live(), before);
}

// An overlay covers the controls below its top edge in its own window only,
// also after another window closed with its overlays still open, and no
// longer once it leaves.
TEST(EditorWindow, OverlaysCoverTheirOwnWindowAcrossAnotherWindowsClose) {
  auto a = std::make_unique<testsupport::OpenEditor>();
  auto b = std::make_unique<testsupport::OpenEditor>();
  const auto below = [](const IGraphics* g) -> const IControl* {
    for (int i = 0; i < g->NControls(); ++i)
      if (g->GetControl(i)->GetRECT().T > 100.0f) return g->GetControl(i);
    return nullptr;
  };
  const IControl* inA = below(a->g);
  const IControl* inB = below(b->g);
  ASSERT_NE(inA, nullptr);
  ASSERT_NE(inB, nullptr);
  EXPECT_FALSE(vxOverlayCovers(inB));
  vxOverlayEnter(a->g, 64.0f);
  vxOverlayEnter(a->g, 80.0f);
  EXPECT_TRUE(vxOverlayCovers(inA));
  EXPECT_FALSE(vxOverlayCovers(inB)) << "the other window's overlay";
  vxOverlayEnter(b->g, 64.0f);
  a->Close();
  EXPECT_TRUE(vxOverlayCovers(inB)) << "a window closed with two overlays open";
  vxOverlayLeave(b->g, 64.0f);
  EXPECT_FALSE(vxOverlayCovers(inB));
  EXPECT_FALSE(vxOverlayUp(b->g));
  vxOverlayEnter(b->g, 64.0f);
  EXPECT_TRUE(vxOverlayCovers(inB)) << "an overlay opened after all had gone";
  vxOverlayForget(b->g);
  EXPECT_FALSE(vxOverlayCovers(inB));
  vxOverlayEnter(b->g, 64.0f);
  EXPECT_TRUE(vxOverlayCovers(inB)) << "an overlay opened after the window forgot its own";
  vxOverlayLeave(b->g, 64.0f);
}

// Controls outside any window share one record and never touch a window's.
TEST(EditorWindow, ControlsOutsideAWindowShareOneRecord) {
  testsupport::OpenEditor e;
  vxVoiceTabsFor(e.g).env = 1;
  vxVoiceTabsFor(nullptr).env = 4;
  EXPECT_EQ(vxVoiceTabsFor(nullptr).env, 4);
  EXPECT_EQ(vxVoiceTabsFor(e.g).env, 1);
  EXPECT_EQ(vxui::EditorWindow::find(nullptr), nullptr);
  vxVoiceTabsFor(nullptr).env = 0;
}

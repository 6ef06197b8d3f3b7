#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/OfflineRender.h"
#include "framework/plugin/IMidiMsg.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "support/TempDir.h"
#include "ui/editor/EditorInstall.h"
#include "ui/editor/EditorState.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "ui/analysers/VXChakraFigure.h"
#include "ui/editor/HeaderControls.h"
#include "ui/wtedit/VXWtEditor.h"
#include "ui/widgets/VXKeys.h"

using namespace iplug::igraphics;

namespace {

// Each test starts from its own documents folder, so preferences start empty.
struct FreshPrefs {
  testsupport::TempDir dir;
  testsupport::ScopedEnv docs{"XDG_DOCUMENTS_DIR", dir.path().c_str()};
  FreshPrefs() {
    vxprefs::reopenStore();
    vxui::installEditorHooks();
  }
  ~FreshPrefs() { vxprefs::reopenStore(); }
};

using testsupport::ColorWord;
using testsupport::FramePixel;

using testsupport::RunScript;
using testsupport::EditorAudioBlock;

bool Has(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

} // namespace

TEST(EditorFrame, EveryThemeDrawsTheFrameAtItsRectangles) {
  FreshPrefs prefs;
  const std::string expectedRects =
      "TAGREP 1=1122.0,6.0,1372.0,58.0,0 6=70.0,842.0,1588.0,902.0,0 9=4.0,0.0,1588.0,838.0,0 "
      "11=709.0,16.0,894.0,48.0,0 16=100.0,104.0,300.0,330.0,1 18=4.0,842.0,30.0,902.0,0 "
      "19=34.0,842.0,60.0,902.0,0 168=70.0,842.0,1588.0,902.0,1 "
      "231=4.0,64.0,1588.0,838.0,1 232=1382.0,9.0,1444.0,29.0,0 233=1382.0,35.0,1444.0,55.0,0 "
      "234=2.0,840.0,1588.0,904.0,0 235=0.0,0.0,0.0,0.0,1 236=0.0,0.0,0.0,0.0,1 132=0.0,0.0,1590.0,906.0,1";
  for (int theme = 0; theme < vxtheme::kNumThemes; ++theme) {
    vxprefs::setTheme(theme);
    auto plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    IGraphics* g = plug->OpenWindow(nullptr);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->WritePNG(prefs.dir.path() + "/theme" + std::to_string(theme) + ".png"));
    const IColor bg = vxtheme::role(theme, vxtheme::kBg);
    // The gap between the VOICE page's columns and the one under the footer carry the theme's background.
    EXPECT_EQ(FramePixel(*g, 990, 300), ColorWord(bg)) << vxtheme::themeName(theme);
    EXPECT_EQ(FramePixel(*g, 800, 905), ColorWord(bg)) << vxtheme::themeName(theme);
    // The selected tab (VOICE) is lit with the theme's accent at alpha 70 over the tab fill.
    EXPECT_NE(FramePixel(*g, 360, 32), FramePixel(*g, 460, 32)) << vxtheme::themeName(theme);
    // White keys of the on-screen keyboard, the PANIC face.
    EXPECT_EQ(FramePixel(*g, 80, 895), ColorWord(IColor(255, 222, 224, 230)));
    EXPECT_EQ(FramePixel(*g, 1522, 12), ColorWord(IColor(255, 70, 19, 23)));
    // The runner's rectangle report matches the layout table in every theme.
    const auto log = RunScript(*plug, prefs.dir.path(), "TAGREP 1 6 9 11 16 18 19 168 231 232 233 234 235 236 132\n");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], expectedRects) << vxtheme::themeName(theme);
    plug->CloseWindow();
  }
  vxprefs::setTheme(0);
}

TEST(EditorFrame, AScriptOpensTheMenuChangesTheThemeAndPlaysNotes) {
  FreshPrefs prefs;
  testsupport::OfflineRender render;
  Corvalith& plug = render.plug();
  IGraphics* g = plug.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  const IRECT menuBtn(994, 19, 1020, 45);
  const auto log = RunScript(plug, prefs.dir.path(),
                             "CLICK 1007 32\n"
                             "MENUDUMP main\n"
                             "MENUHOVER Theme\n"
                             "MENUCLICK Solar\n"
                             "WAIT 40\n"
                             "TAGREP 9\n"
                             "SIMPLEON\n"
                             "TAGREP 231 9\n"
                             "SIMPLEOFF\n"
                             "TAGREP 231 9\n"
                             "CLICK 1549 19\n"
                             "CLICK 1549 45\n"
                             "KEY a\n"
                             "DOWN 80 890\n",
                             // The audio side runs between the steps, as in the program.
                             [&plug] { EditorAudioBlock(plug); });
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(Has(log, "MENUDUMP main durum=2 hucre=24 disarida=0")) << log[1];
  EXPECT_TRUE(Has(log, "  C p=0 i=9 k=0 s=0 off=0 n=24 r=994,195,1130,217 'Computer Keyboard'") ||
              std::any_of(log.begin(), log.end(), [](const std::string& l) {
                return l.find("'Computer Keyboard'") != std::string::npos;
              }));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("MENUCLICK 'Solar' -> ", 0) == 0;
  }));
  // The theme changed, and the editor rebuilt itself with the new palette.
  EXPECT_EQ(vxprefs::theme(), 2);
  EXPECT_EQ(vxui::stateFor(plug).editorThemeKey, 2 + 8 * -1 + 8);
  EXPECT_EQ(FramePixel(*g, 990, 300), ColorWord(vxtheme::role(2, vxtheme::kBg)));
  EXPECT_TRUE(Has(log, "SIMPLEON ok"));
  EXPECT_TRUE(Has(log, "SIMPLEOFF ok"));
  EXPECT_TRUE(Has(log, "TAGREP 231=4.0,64.0,1588.0,734.0,0 9=4.0,0.0,1588.0,838.0,1"));
  EXPECT_TRUE(Has(log, "TAGREP 231=4.0,64.0,1588.0,838.0,1 9=4.0,0.0,1588.0,838.0,0"));
  EXPECT_TRUE(vxprefs::simpleView() == false);
  // The computer key "a" (C4) and a click on the on-screen keyboard's first key (C2) reach the engine.
  EditorAudioBlock(plug);
  EXPECT_TRUE(plug.keys().engineKeyDown(60));
  EXPECT_TRUE(plug.keys().engineKeyDown(36));
  // Switching the computer keyboard off releases its key.
  vxui::setQwertyOn(plug, false);
  EditorAudioBlock(plug);
  EXPECT_FALSE(plug.keys().engineKeyDown(60));
  (void)menuBtn;
}


// "Hide Keyboard" takes the footer strip off the bottom and keeps the full
// width, so the header's right-hand buttons stay in the window; a start with
// the keyboard hidden in the preferences opens at that size, as the menu says.
TEST(EditorFrame, HidingTheKeyboardKeepsTheFullWidth) {
  FreshPrefs prefs;
  testsupport::OfflineRender render;
  Corvalith& plug = render.plug();
  IGraphics* g = plug.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  RunScript(plug, prefs.dir.path(), "CLICK 1007 32\nMENUCLICK Hide Keyboard\nWAIT 2\n");
  EXPECT_TRUE(vxprefs::hideKeyboard());
  EXPECT_EQ(g->Width(), 1590);
  EXPECT_EQ(g->Height(), 840);
  const auto log = RunScript(plug, prefs.dir.path(), "CLICK 1007 32\nMENUDUMP main\nMENUCLOSE\n");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("  CK ", 0) == 0 && l.find("'Hide Keyboard'") != std::string::npos;
  }));
  plug.CloseWindow();
  g = plug.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Width(), 1590);
  EXPECT_EQ(g->Height(), 840);
  RunScript(plug, prefs.dir.path(), "CLICK 1007 32\nMENUCLICK Hide Keyboard\nWAIT 2\n");
  EXPECT_FALSE(vxprefs::hideKeyboard());
  EXPECT_EQ(g->Height(), 906);
  // The scale never moved, so nothing about it is stored.
  for (int i = 0; i < 30; ++i) plug.OnIdle();
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 1.0f);
  EXPECT_EQ(vxprefs::guiScalePct(), 0);
}

// The footer keys light for notes from a MIDI device, DRONE shows that it
// holds a note, and "Playable On-Screen Keyboard" switches the keys between
// playing and only showing, with its check mark following.
TEST(EditorFrame, KeysAndDroneShowWhatTheInstrumentHolds) {
  FreshPrefs prefs;
  testsupport::OfflineRender render;
  Corvalith& plug = render.plug();
  IGraphics* g = plug.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  auto* keys = dynamic_cast<VXMiniKeys*>(g->GetControlWithTag(6));
  ASSERT_TRUE(keys);
  const IRECT c4 = keys->KeyRect(60);
  const float x = c4.MW(), y = c4.B - 6.0f;
  g->Draw();
  const auto idle = FramePixel(*g, x, y);
  render.noteOn(0, 60);
  render.render(64);
  g->Draw();
  EXPECT_NE(FramePixel(*g, x, y), idle);
  render.noteOff(0, 60);
  render.render(64);
  g->Draw();
  EXPECT_EQ(FramePixel(*g, x, y), idle);

  RunScript(plug, prefs.dir.path(), "CLICK 1549 45\nWAIT 2\n", [&render] { render.render(64); });
  ASSERT_TRUE(plug.keys().droneHeld());
  IControl* drone = nullptr;
  for (int i = 0; i < g->NControls() && !drone; ++i)
    if (auto* b = dynamic_cast<VXMiniGlowBtn*>(g->GetControl(i)); b && b->label == "DRONE") drone = b;
  ASSERT_TRUE(drone);
  g->Draw();
  EXPECT_TRUE(dynamic_cast<VXMiniGlowBtn*>(drone)->shownOn);
  RunScript(plug, prefs.dir.path(), "CLICK 1549 45\nWAIT 2\n", [&render] { render.render(64); });
  g->Draw();
  EXPECT_FALSE(dynamic_cast<VXMiniGlowBtn*>(drone)->shownOn);

  auto log = RunScript(plug, prefs.dir.path(), "CLICK 1007 32\nMENUCLICK Playable On-Screen Keyboard\nWAIT 2\n"
                                               "CLICK 1007 32\nMENUDUMP main\nMENUCLOSE\n");
  EXPECT_FALSE(keys->playable);
  EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("  CK ", 0) == 0 && l.find("'Playable On-Screen Keyboard'") != std::string::npos;
  }));
  RunScript(plug, prefs.dir.path(), "DOWN " + std::to_string(x) + " " + std::to_string(y) + "\n",
            [&render] { render.render(64); });
  EXPECT_FALSE(plug.keys().engineKeyDown(60));
}

// The about, bug report and feedback items are enabled; the two panel
// switches lay the VOICE page out again at once.
TEST(EditorFrame, MenuItemsActOrSayWhyTheyCannot) {
  FreshPrefs prefs;
  testsupport::OfflineRender render;
  Corvalith& plug = render.plug();
  IGraphics* g = plug.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  const auto chakraShown = [g] {
    for (int i = 0; i < g->NControls(); ++i)
      if (auto* c = dynamic_cast<VXChakraFigure*>(g->GetControl(i))) return !c->IsHidden() && c->GetRECT().L >= 0.0f && c->GetRECT().W() > 1.0f;
    return false;
  };
  const bool before = chakraShown();
  RunScript(plug, prefs.dir.path(), "CLICK 1007 32\nMENUHOVER Esoteric\nMENUCLICK Show Chakra Panel\nWAIT 2\n");
  EXPECT_NE(chakraShown(), before);
  RunScript(plug, prefs.dir.path(), "CLICK 1007 32\n");
  IPopupMenuControl* pop = g->GetPopupMenuControl();
  ASSERT_TRUE(pop);
  std::vector<IPopupMenuControl::DevCell> cells;
  pop->DevVisibleCells(cells);
  int found = 0;
  for (const auto& c : cells)
    if (c.text.find("About Corvalith") == 0 || c.text.find("Send Bug Report") == 0 || c.text.find("Send Feedback") == 0) {
      EXPECT_TRUE(c.enabled) << c.text;
      ++found;
    }
  EXPECT_EQ(found, 3);
  RunScript(plug, prefs.dir.path(), "MENUCLOSE\n");
}

// While the wavetable editor is open the header takes no clicks or wheel
// turns, so the view, the preset and the history behind it stay as they are;
// closed, the same clicks act again.
TEST(EditorFrame, TheHeaderIsInertWhileTheWavetableEditorIsOpen) {
  testsupport::OpenEditor ed;
  IGraphics& g = *ed.g;
  auto* wt = dynamic_cast<VXWtEditor*>(g.GetControlWithTag(VXWtEditor::kTag));
  ASSERT_NE(wt, nullptr);
  IControl* overlay = g.GetControlWithTag(231);
  ASSERT_NE(overlay, nullptr);
  const std::string kSimple = "CLICK 1413 19\nWAIT 4\n";
  // An edit the undo button could take back.
  testsupport::RunScript(*ed.plug, ed.dir.path(), "DRAGP 66 -60 6\nWAIT 30\n");
  wt->Show(0);
  ASSERT_TRUE(wt->isOpen());
  const int steps = ed.plug->undoRing().cursor();
  testsupport::RunScript(*ed.plug, ed.dir.path(), kSimple + "CLICK 943 32\nWAIT 4\n");
  EXPECT_TRUE(overlay->IsHidden()) << "SIMPLE took a click through the open editor";
  EXPECT_TRUE(wt->isOpen());
  EXPECT_EQ(ed.plug->undoRing().cursor(), steps);
  wt->HideEditor();
  testsupport::RunScript(*ed.plug, ed.dir.path(), kSimple);
  EXPECT_FALSE(overlay->IsHidden());
}

// The preferences panel: every row inside the panel and clear of the others,
// and the note that says where the audio and MIDI settings are kept; the
// status banner the tooltip overlay shows; tooltips that come and go with
// their controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/graphics/IGraphics.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/widgets/VXKnob.h"
#include "ui/editor/EditorOverlays.h"

using namespace iplug::igraphics;

TEST(PreferencesPanel, RowsStayInsideThePanelAndClearOfEachOther) {
  testsupport::OpenEditor e;
  auto* prefs = dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132));
  ASSERT_TRUE(prefs);
  prefs->Toggle();
  e.g->Draw();
  std::vector<std::pair<std::string, IRECT>> rows;
  for (int i = 0; i < VXPreferences::kNumSwitches; ++i) rows.push_back({VXPreferences::SwitchName(i), prefs->SwitchRect(i)});
  for (int q = 0; q < 3; ++q) rows.push_back({"quality " + std::to_string(q), prefs->QualityRect(q)});
  rows.push_back({"workers -", prefs->WorkerRect(-1)});
  rows.push_back({"workers +", prefs->WorkerRect(1)});
  for (int i = 0; i < 12; ++i) rows.push_back({"folder " + std::to_string(i), prefs->FolderOpenRect(i)});
  rows.push_back({"settings note", prefs->SettingsNoteRect()});
  rows.push_back({"audio and MIDI settings", prefs->AudioSettingsRect()});
  rows.push_back({"done", prefs->DoneRect()});
  const IRECT panel = prefs->PanelRect();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(panel.Contains(rows[i].second)) << rows[i].first;
    for (std::size_t j = i + 1; j < rows.size(); ++j)
      EXPECT_FALSE(rows[i].second.Intersects(rows[j].second)) << rows[i].first << " / " << rows[j].first;
  }
  // The note names the file the standalone host reads its devices from.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  EXPECT_EQ(VXPreferences::SettingsNote(), std::string("Audio and MIDI devices: ") + config + "/Corvalith/settings.ini");
}

TEST(StatusBanner, ARefusedTuningFileShowsWhyOverTheEditorUntilItExpires) {
  testsupport::OpenEditor e;
  VXTooltipOverlay* overlay = nullptr;
  for (int i = e.g->NControls() - 1; i >= 0 && !overlay; --i) overlay = dynamic_cast<VXTooltipOverlay*>(e.g->GetControl(i));
  ASSERT_TRUE(overlay);
  // The banner's box is centred under the header.
  const int x = 1590 / 2, y = 70;
  overlay->IsDirty();
  const std::uint32_t before = testsupport::FramePixel(*e.g, x, y);
  EXPECT_FALSE(e.plug->loadSCLFile("/nonexistent/scale.scl"));
  EXPECT_TRUE(overlay->IsDirty());
  const std::uint32_t shown = testsupport::FramePixel(*e.g, x, y);
  EXPECT_NE(shown, before);
  EXPECT_FALSE(overlay->IsDirty());
  EXPECT_NE(e.plug->statusBannerText(vxapp::steadyNowMs()).find("Scala file rejected"), std::string::npos);
  EXPECT_EQ(e.plug->statusBannerText(vxapp::steadyNowMs() + Corvalith::kStatusBannerMs + 1.0), "");
}

namespace {
// The script's last TIPREP line.
std::string TipAfter(testsupport::OpenEditor& e, const std::string& script) {
  const std::vector<std::string> log = testsupport::RunScript(*e.plug, e.dir.path(), "TIPDELAY 0\n" + script + "TIPREP\n");
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (it->rfind("TIPREP", 0) == 0) return *it;
  return "";
}
bool Shown(const std::string& rep) { return rep.find("shown=1") != std::string::npos; }
} // namespace

TEST(Tooltips, ShowForTheControlUnderThePointerAndGoWithIt) {
  testsupport::OpenEditor e;
  // The header's undo, redo and menu buttons.
  const float undoX = 943, redoX = 975, menuX = 1007, y = 32;
  const std::string undo = TipAfter(e, testsupport::ScriptLine("MOVE", undoX, y) + "WAIT 2\n");
  EXPECT_NE(undo.find("tip='Undo (Ctrl+Z)'"), std::string::npos) << undo;
  const std::string redo = TipAfter(e, testsupport::ScriptLine("MOVE", redoX, y) + "WAIT 2\n");
  EXPECT_NE(redo.find("tip='Redo (Ctrl+Y)'"), std::string::npos) << redo;
  EXPECT_NE(undo.substr(undo.find("box=")), redo.substr(redo.find("box=")));

  // Hidden, then removed: the tip goes with its control.
  IControl* redoBtn = e.g->GetMouseControl(redoX, y);
  ASSERT_TRUE(redoBtn);
  redoBtn->Hide(true);
  EXPECT_FALSE(Shown(TipAfter(e, ""))) << "hidden";
  redoBtn->Hide(false);
  EXPECT_TRUE(Shown(TipAfter(e, testsupport::ScriptLine("MOVE", redoX, y) + "WAIT 2\n")));
  e.g->RemoveControl(redoBtn);
  EXPECT_FALSE(Shown(TipAfter(e, ""))) << "removed";

  // An open menu covers it, and after the menu it waits for the pointer again.
  EXPECT_TRUE(Shown(TipAfter(e, testsupport::ScriptLine("MOVE", menuX, y) + "WAIT 2\n")));
  EXPECT_FALSE(Shown(TipAfter(e, testsupport::ScriptLine("CLICK", menuX, y) + "WAIT 2\n"))) << "menu open";
  EXPECT_FALSE(Shown(TipAfter(e, "MENUCLOSE\nWAIT 2\n"))) << "menu closed, pointer not moved";

  // A knob being dragged shows no tip over the row below it.
  IControl* knob = nullptr;
  for (int i = 0; i < e.g->NControls() && !knob; ++i)
    if (auto* k = dynamic_cast<VXGLKnob3DShader*>(e.g->GetControl(i)); k && !k->IsHiddenWithParents() && *k->GetTooltip() &&
                                                                      e.g->GetMouseControl(k->GetRECT().MW(), k->GetRECT().MH()) == k)
      knob = k;
  ASSERT_TRUE(knob);
  const float kx = knob->GetRECT().MW(), ky = knob->GetRECT().MH();
  EXPECT_TRUE(Shown(TipAfter(e, testsupport::ScriptLine("MOVE", kx, ky) + "WAIT 2\n")));
  EXPECT_FALSE(Shown(TipAfter(e, testsupport::ScriptLine("DOWN", kx, ky) + testsupport::ScriptLine("DRAG", kx, ky - 12) +
                                     "WAIT 2\n")))
      << "dragging";
  TipAfter(e, testsupport::ScriptLine("UP", kx, ky - 12));
}

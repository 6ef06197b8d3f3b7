// The preferences panel: every row inside the panel and clear of the others,
// and the note that says where the audio and MIDI settings are kept; the
// status banner the tooltip overlay shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/graphics/IGraphics.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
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
  EXPECT_NE(e.plug->statusBannerText(Corvalith::steadyNowMs()).find("Scala file rejected"), std::string::npos);
  EXPECT_EQ(e.plug->statusBannerText(Corvalith::steadyNowMs() + Corvalith::kStatusBannerMs + 1.0), "");
}

// The file panel in the real program's window on a desktop with no file
// chooser (no portal on the bus, neither zenity nor kdialog on PATH): a new
// user loads a preset without typing a path, once by keys (typing filters,
// Enter opens) and once by the pointer (a double-click on the file's row).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/platform/FileChooser.h"

#include "framework/graphics/IPromptControl.h"
#include "support/TempDir.h"
#include "support/XSession.h"

namespace {

using iplug::igraphics::IPromptControl;
using iplug::igraphics::IPromptRequest;
using iplug::igraphics::IRECT;
using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr float kDesignW = 1590.0f;
constexpr float kDesignH = 906.0f;
// The panel's own fill, where nothing is drawn over it.
constexpr std::uint32_t kPanelFill = 0x1E2128;

// The panel's frame and its first row in design units, as the program lays
// them out over its window.
struct Shape {
  IRECT panel, row;
};
Shape PanelShape() {
  testsupport::TempDir d;
  std::ofstream(d.path() + "/one.vxwp") << "x";
  IPromptRequest r;
  r.ext = "vxwp";
  r.folder = d.path();
  const IPromptControl p(IRECT(0, 0, kDesignW, kDesignH), r);
  return {p.PanelRect(), p.RowRect(0)};
}

ProgramWindow::Options LoadPresetScript() {
  ProgramWindow::Options o;
  // No chooser anywhere: the program falls through to its own panel.
  o.env = {{"PATH", "/nonexistent"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
  o.script = {"SAVEP $HOME/docs/Corvalith/Presets/Prompted.vxwp", "WAIT 100", "CLICK 1007 32",
              "MENUCLICK Load Preset", "WAIT 400", "BRREP", "QUIT"};
  return o;
}

// Waits until every chooser was passed over and the panel is drawn over the
// editor.
bool WaitPanel(ProgramWindow& w) {
  bool passed = false;
  for (int i = 0; i < 600 && !passed; ++i) {
    passed = w.output().find("file chooser: kdialog") != std::string::npos;
    if (!passed) w.settle(50, 1.0);
  }
  if (!passed) return false;
  const float s = static_cast<float>(w.width()) / kDesignW;
  const IRECT p = PanelShape().panel;
  const int x = static_cast<int>((p.L + 6.0f) * s), y = static_cast<int>((p.T + 40.0f) * s);
  for (int i = 0; i < 600; ++i) {
    const XPicture pic = w.grab();
    const std::uint32_t c = pic.at(x, y);
    const auto near = [](std::uint32_t a, std::uint32_t b, int shift) {
      return std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) <= 6;
    };
    if (near(c, kPanelFill, 16) && near(c, kPanelFill, 8) && near(c, kPanelFill, 0)) return true;
    w.settle(50, 1.0);
  }
  return false;
}

// The row of a file in the panel's listing of a folder: below the folders,
// which come first.
IRECT RowOf(const std::string& folder, const std::string& name, const std::string& ext) {
  std::vector<vxchooser::Entry> listing;
  std::string why;
  if (!vxchooser::ListFolder(folder, {ext}, false, false, listing, why)) return IRECT();
  for (std::size_t i = 0; i < listing.size(); ++i)
    if (listing[i].name == name) return PanelShape().row.GetTranslated(0.0f, IPromptControl::kRowH * static_cast<float>(i));
  return IRECT();
}

TEST(FilePanelWindow, APresetLoadsByItsTypedNameAndEnterOrByADoubleClickOnItsRow) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  for (const bool keys : {true, false}) {
    SCOPED_TRACE(keys ? "keys" : "pointer");
    ProgramWindow w(x, LoadPresetScript());
    ASSERT_TRUE(w.waitDrawn()) << w.output();
    ASSERT_TRUE(WaitPanel(w)) << w.log() << w.output();
    if (keys) {
      w.type("prompted");
      w.key("Return");
    } else {
      const IRECT row = RowOf(w.home() + "/docs/Corvalith/Presets", "Prompted.vxwp", "vxwp");
      ASSERT_FALSE(row.Empty());
      const float s = static_cast<float>(w.width()) / kDesignW;
      w.doubleClick(static_cast<int>(row.L * s + 30.0f), static_cast<int>(row.MH() * s));
    }
    ASSERT_TRUE(w.waitLog("PVW")) << w.log() << w.output();
    EXPECT_NE(w.log().find("loaded='Prompted'"), std::string::npos) << w.log();
    EXPECT_EQ(w.waitExit(), 0) << w.output();
  }
}

// The envelope's Save button: the panel opens in the shapes folder with a
// proposed name, and Enter saves it there.
TEST(FilePanelWindow, AnEnvelopeShapeSavesUnderItsProposedNameByEnterAlone) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow::Options o = LoadPresetScript();
  o.script = {"WAIT 100", "CLICK 1380 100", "WAIT 300", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(WaitPanel(w)) << w.log() << w.output();
  w.key("Return");
  ASSERT_EQ(w.waitExit(), 0) << w.output();
  const std::filesystem::path saved = w.home() + "/docs/Corvalith/ENV Shapes/Init ENV 1.vxenv";
  EXPECT_TRUE(std::filesystem::is_regular_file(saved)) << saved << "\n" << w.log() << w.output();
}

} // namespace

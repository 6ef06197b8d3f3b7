// The file panel in the real program's window on a desktop with no file
// chooser (no portal on the bus, neither zenity nor kdialog on PATH): a new
// user loads a preset without typing a path, once by keys (typing filters,
// Enter opens) and once by the pointer (a double-click on the file's row);
// and with the pointer and keys alone loads an effects preset, a wavetable
// and an impulse response and saves an envelope shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/platform/FileChooser.h"

#include "app/Corvalith.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "support/TempDir.h"
#include "support/TestWav.h"
#include "support/XSession.h"
#include "wavetable/WtFiles.h"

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

// No chooser anywhere: the program falls through to its own panel.
ProgramWindow::Options NoChooser() {
  ProgramWindow::Options o;
  o.env = {{"PATH", "/nonexistent"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
  return o;
}

ProgramWindow::Options LoadPresetScript() {
  ProgramWindow::Options o = NoChooser();
  // The report waits for the preset the test's keys or clicks load, however
  // long a loaded machine takes to hand them over.
  o.script = {"SAVEP $HOME/docs/Corvalith/Presets/Prompted.vxwp", "WAIT 100", "CLICK 1007 32",
              "MENUCLICK Load Preset", "UNTIL loaded='Prompted' BRREP", "QUIT"};
  return o;
}

// Waits until every chooser was passed over and the panel is drawn over the
// editor.
// `before` is how often the program said so before this prompt.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
bool WaitPanel(ProgramWindow& w, std::size_t before = 0) {
  bool passed = false;
  for (int i = 0; i < 600 && !passed; ++i) {
    passed = Count(w.output(), "file chooser: kdialog") > before;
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

// Waits until the program has written the file (the pictures' pace bounds
// the tries, not a clock).
bool WaitFile(ProgramWindow& w, const std::string& path) {
  for (int i = 0; i < 600 && w.running(); ++i) {
    if (std::filesystem::is_regular_file(path)) return true;
    w.settle(50, 1.0);
  }
  return std::filesystem::is_regular_file(path);
}

// The row of a file in the panel's listing of a folder: below the folders,
// which come first.
IRECT RowOf(const std::string& folder, const std::string& name, const std::vector<std::string>& exts) {
  std::vector<vxchooser::Entry> listing;
  std::string why;
  if (!vxchooser::ListFolder(folder, exts, false, false, listing, why)) return IRECT();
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
      const IRECT row = RowOf(w.home() + "/docs/Corvalith/Presets", "Prompted.vxwp", {"vxwp"});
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
  ProgramWindow::Options o = NoChooser();
  o.script = {"WAIT 100", "CLICK 1380 100", "WAITFILE $SYNC/saved", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(WaitPanel(w)) << w.log() << w.output();
  w.key("Return");
  const std::string saved = w.home() + "/docs/Corvalith/ENV Shapes/Init ENV 1.vxenv";
  EXPECT_TRUE(WaitFile(w, saved)) << saved << "\n" << w.log() << w.output();
  w.go("saved");
  ASSERT_EQ(w.waitExit(), 0) << w.output();
}

// The rectangle of the last "<prefix>...<key>=L,T,R,B" in the log.
IRECT Logged(const std::string& log, const std::string& prefix, const std::string& key) {
  IRECT r;
  for (std::size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
    const std::size_t line = log.find('\n', at);
    const std::size_t k = log.find(key, at);
    if (k == std::string::npos || (line != std::string::npos && k > line)) continue;
    float l = 0, t = 0, rr = 0, b = 0;
    if (std::sscanf(log.c_str() + k + key.size(), "%f,%f,%f,%f", &l, &t, &rr, &b) == 4) r = IRECT(l, t, rr, b);
  }
  return r;
}

// The value of parameter p in the last "PV" line.
double LastValue(const std::string& log, int p) {
  double v = std::nan("");
  const std::string key = " " + std::to_string(p) + "=";
  for (std::size_t at = log.find("PV"); at != std::string::npos; at = log.find("PV", at + 1))
    if (const std::size_t k = log.find(key, at); k != std::string::npos && k < log.find('\n', at))
      v = std::atof(log.c_str() + k + key.size());
  return v;
}

// A new user on a desktop without any chooser: an effects preset from LOAD
// FX, an impulse response from the reverb's Load IR, a wavetable from the
// wavetable editor's Load Wavetable, each by a double-click on its row, and
// an envelope shape saved by Enter on the proposed name. The script only
// reports where things are and what the instrument holds.
TEST(FilePanelWindow, ANewUserLoadsAndSavesEachKindWithThePointerAndKeysAlone) {
  constexpr int kDiffusion = 1124;
  const std::string docs = "docs/Corvalith/";
  ProgramWindow::Options o = NoChooser();
  {
    // The files the user has: made here by the instrument's own writers.
    testsupport::TempDir made;
    Corvalith plug{iplug::InstanceInfo{}};
    plug.GetParam(kDiffusion)->Set(0.25);
    const std::string fx = made.path() + "/Warm.vxfxp";
    ASSERT_TRUE(plug.saveFxPresetFile(fx.c_str(), {kDiffusion}));
    std::vector<float> frames(8 * 2048);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = (i % 2048) < 1024 ? 0.5f : -0.5f;
    const std::string wt = made.path() + "/Square.wav";
    ASSERT_TRUE(vxwav::writeWtClm(wt, frames.data(), 8, 2048));
    std::vector<float> ir(4800, 0.0f);
    for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = 0.5f * std::exp(-static_cast<float>(i) / 600.0f);
    const std::string hall = testsupport::writeWav(made.path() + "/Hall.wav", ir, ir);
    const auto bytes = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    o.files[docs + "FX Presets/Warm.vxfxp"] = bytes(fx);
    o.files[docs + "Wavetables/Square.wav"] = bytes(wt);
    o.files[docs + "Impulse Responses/Hall.wav"] = bytes(hall);
  }
  // The FX page with the reverb's card shown. Each report waits for what the
  // test's events do to the instrument, however long a loaded machine takes.
  o.files[docs + "preferences.cfg"] = "Corvalith preferences 1\nlastTab=2\n";
  for (const char* line :
       {"SET 873 1", "WAIT 20", "PV 1124", "LRECT LOAD FX", "LRECT Load IR", "WAITFILE $SYNC/fx", "UNTIL 1124=0.25 PV 1124",
        "WAITFILE $SYNC/ir", "UNTIL installed=1 IRREP", "WAITFILE $SYNC/voice", "UNTIL rect= WAVEREP 0",
        "WAITFILE $SYNC/editor", "UNTIL open=1 WTBUTTONS", "WAITFILE $SYNC/table", "UNTIL 100>0.5 WTAT 100", "WTAT 1100",
        "WAITFILE $SYNC/saved", "QUIT"})
    o.script.push_back(line);
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("LRECT Load IR")) << w.log();
  const float s = static_cast<float>(w.width()) / kDesignW;
  const auto click = [&](const IRECT& r) { w.click(static_cast<int>(r.MW() * s), static_cast<int>(r.MH() * s)); };
  std::size_t prompts = 0;
  // A prompt's panel opens in its kind's folder; a double-click on the file's row answers it.
  const auto pick = [&](const IRECT& button, const std::string& folder, const std::string& name,
                        const std::vector<std::string>& exts) {
    click(button);
    if (!WaitPanel(w, prompts++)) return false;
    const IRECT row = RowOf(w.home() + "/" + docs + folder, name, exts);
    if (row.Empty()) return false;
    w.doubleClick(static_cast<int>((row.L + 30.0f) * s), static_cast<int>(row.MH() * s));
    return true;
  };

  const double before = LastValue(w.log(), kDiffusion);
  ASSERT_TRUE(pick(Logged(w.log(), "LRECT LOAD FX", "="), "FX Presets", "Warm.vxfxp", {"vxfxp"})) << w.log();
  w.settle();
  w.go("fx");
  ASSERT_TRUE(pick(Logged(w.log(), "LRECT Load IR", "="), "Impulse Responses", "Hall.wav", {"wav"})) << w.log();
  w.settle();
  w.go("ir");
  ASSERT_TRUE(w.waitLog("IRREP")) << w.log();
  EXPECT_NE(w.log().find("IRREP installed=1"), std::string::npos) << w.log();
  EXPECT_NE(LastValue(w.log(), kDiffusion), before) << w.log();
  EXPECT_NEAR(LastValue(w.log(), kDiffusion), 0.25, 1e-6) << w.log();

  // The VOICE tab, then OSC 1's pencil opens the wavetable editor.
  w.click(static_cast<int>(386 * s), static_cast<int>(32 * s));
  w.settle();
  w.go("voice");
  ASSERT_TRUE(w.waitLog("WAVE osc=0")) << w.log();
  const IRECT wave = Logged(w.log(), "WAVE osc=0", "rect=");
  ASSERT_FALSE(wave.Empty()) << w.log();
  w.click(static_cast<int>((wave.R - 13.0f) * s), static_cast<int>((wave.T + 10.0f) * s));
  w.settle();
  w.go("editor");
  ASSERT_TRUE(w.waitLog("WTBUTTONS")) << w.log();
  ASSERT_NE(w.log().find("WTBUTTONS open=1"), std::string::npos) << w.log();
  ASSERT_TRUE(pick(Logged(w.log(), "WTBUTTONS", "load="), "Wavetables", "Square.wav", {"wav", "wt", "flac", "mp3"}))
      << w.log();
  w.settle();
  w.go("table");
  ASSERT_TRUE(w.waitLog("WTAT 1100")) << w.log();
  // The square's two halves, brought to full scale by the load.
  EXPECT_NE(w.log().find("WTAT 100=1.0000"), std::string::npos) << w.log();
  EXPECT_NE(w.log().find("WTAT 1100=-1.0000"), std::string::npos) << w.log();

  // The editor closed, ENV 1's Save proposes its shape's name; Enter saves it.
  click(Logged(w.log(), "WTBUTTONS", "close="));
  w.settle();
  click(IRECT(1370, 90, 1390, 110));
  ASSERT_TRUE(WaitPanel(w, prompts++)) << w.output();
  w.key("Return");
  EXPECT_TRUE(WaitFile(w, w.home() + "/" + docs + "ENV Shapes/Init ENV 1.vxenv")) << w.log();
  w.go("saved");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

// The editor in a real window, as the desktop's own events reach it: a
// window that opens under a resting pointer shows no tooltip until the
// pointer moves; a panel opened from the keyboard hides the tip it covers;
// a theme picked at any scale, with OSC 1 on any wave, opens no pop-up.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>
#include <vector>

#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XServer;

constexpr double kDesignWidth = 1590.0;
// The header's undo arrow (design pixels), which has a tooltip.
constexpr double kUndoX = 943.0, kUndoY = 32.0;

// The last log line that starts with the prefix.
std::string lastLine(const std::string& log, const std::string& prefix) {
  std::string last;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind(prefix, 0) == 0) last = line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return last;
}

bool tipShown(const std::string& line) { return line.find("shown=1") != std::string::npos; }

TEST(EditorWindowEvents, NoTipBeforeThePointerMovesAndNoneUnderAPanelOpenedOverIt) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  // Where the window opens: a first start tells (the window manager places a
  // window of the same size at the same place).
  int wx = 0, wy = 0, ww = 0;
  {
    ProgramWindow::Options o;
    o.script = {"WAIT 2", "QUIT"};
    ProgramWindow probe(x, o);
    ASSERT_TRUE(probe.waitDrawn()) << probe.output();
    wx = probe.x();
    wy = probe.y();
    ww = probe.width();
    probe.waitExit();
  }
  const double scale = ww / kDesignWidth;
  const int ux = static_cast<int>(kUndoX * scale), uy = static_cast<int>(kUndoY * scale);
  // The pointer rests where the undo arrow will be before the window opens.
  auto* display = static_cast<Display*>(x.display());
  XTestFakeMotionEvent(display, -1, wx + ux, wy + uy, CurrentTime);
  XSync(display, False);

  ProgramWindow::Options o;
  o.script = {"TIPDELAY 0", "WAITFILE $SYNC/opened", "WAIT 20", "TIPREP opened", "WAITFILE $SYNC/moved", "WAIT 20",
              "TIPREP moved", "WAITFILE $SYNC/prefs", "WAIT 20", "TIPREP prefs", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  w.go("opened");
  ASSERT_TRUE(w.waitLog("TIPREP opened")) << w.log();
  EXPECT_FALSE(tipShown(lastLine(w.log(), "TIPREP opened"))) << "a tip before the pointer moved";

  w.move(ux + 2, uy);
  w.go("moved");
  ASSERT_TRUE(w.waitLog("TIPREP moved")) << w.log();
  const std::string moved = lastLine(w.log(), "TIPREP moved");
  EXPECT_TRUE(tipShown(moved)) << moved;
  EXPECT_NE(moved.find("Undo"), std::string::npos) << moved;

  // Preferences from its key, the pointer still: its veil covers the arrow.
  w.key("comma", {"Control_L"});
  w.go("prefs");
  ASSERT_TRUE(w.waitLog("TIPREP prefs")) << w.log();
  EXPECT_FALSE(tipShown(lastLine(w.log(), "TIPREP prefs"))) << "the tip stayed above the preferences";
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

TEST(EditorWindowEvents, AThemePickedAtAnyScaleOpensNoPopUp) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  for (int pct : {70, 100, 160}) {
    ProgramWindow::Options o;
    o.files["docs/Corvalith/preferences.cfg"] = "Corvalith preferences 1\nguiScalePct=" + std::to_string(pct) + "\n";
    // OSC 1 on the wave that once opened the draw-a-wave pop-up, on the
    // default one and on another; each time a theme from the main menu.
    const char* const themes[] = {"Solar", "Dark", "Solar"};
    const char* const waves[] = {"13", "70", "3"};
    for (int i = 0; i < 3; ++i) {
      for (const std::string& line : {std::string("SET 1 ") + waves[i], std::string("WAIT 4"), std::string("CLICK 1007 32"),
                                      std::string("MENUHOVER Theme"), std::string("MENUCLICK ") + themes[i],
                                      std::string("WAIT 60"), std::string("TAGREP 7")})
        o.script.push_back(line);
    }
    o.script.push_back("QUIT");
    ProgramWindow w(x, o);
    ASSERT_TRUE(w.waitDrawn()) << w.output();
    EXPECT_EQ(w.waitExit(90.0), 0) << w.output();
    const std::string log = w.log();
    int reports = 0;
    for (std::size_t at = log.find("TAGREP"); at != std::string::npos; at = log.find("TAGREP", at + 1)) {
      const std::string line = log.substr(at, log.find('\n', at) - at);
      ++reports;
      // The pop-up's tag reports its rectangle and hidden flag last: 1 = hidden.
      EXPECT_EQ(line.back(), '1') << "scale " << pct << ": " << line;
    }
    EXPECT_EQ(reports, 3) << log;
  }
}

} // namespace

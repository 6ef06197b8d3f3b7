// The editor in a real window, as the desktop's own events reach it: a
// window that opens under a resting pointer shows no tooltip until the
// pointer moves; a panel opened from the keyboard hides the tip it covers;
// a theme picked at any scale, with OSC 1 on any wave, opens no pop-up; an
// EQ band dragged with the pointer shows its bell at once; the wheel keeps
// scrolling a page whose graph slid under the still pointer.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XServer;

constexpr double kDesignWidth = 1590.0;
// The header's undo arrow (design pixels), which has a tooltip.
constexpr double kUndoX = 943.0, kUndoY = 32.0;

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
  EXPECT_FALSE(tipShown(testsupport::lastLogLine(w.log(), "TIPREP opened"))) << "a tip before the pointer moved";

  w.move(ux + 2, uy);
  w.go("moved");
  ASSERT_TRUE(w.waitLog("TIPREP moved")) << w.log();
  const std::string moved = testsupport::lastLogLine(w.log(), "TIPREP moved");
  EXPECT_TRUE(tipShown(moved)) << moved;
  EXPECT_NE(moved.find("Undo"), std::string::npos) << moved;

  // The audio and MIDI settings from the Preferences key, the pointer still:
  // their veil covers the arrow.
  w.key("comma", {"Control_L"});
  w.go("prefs");
  ASSERT_TRUE(w.waitLog("TIPREP prefs")) << w.log();
  EXPECT_FALSE(tipShown(testsupport::lastLogLine(w.log(), "TIPREP prefs"))) << "the tip stayed above the settings";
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

// The numbers of the last "EQREP <label>" line.
struct EqReport {
  float l = 0, t = 0, r = 0, b = 0, hx = 0, hy = 0, y12 = 0, curve2k = 0, scroll = 0;
  double q = 0;
  int hidden = 1;
  bool ok = false;
};
EqReport eqReport(const std::string& log, const std::string& label) {
  EqReport e;
  const std::string line = testsupport::lastLogLine(log, "EQREP " + label + " ");
  e.ok = std::sscanf(line.c_str() + std::min(line.size(), label.size() + 7),
                     "rect=%f,%f,%f,%f hidden=%d handle=%f,%f y12=%f curve2k=%f scroll=%f q=%lf", &e.l, &e.t, &e.r, &e.b,
                     &e.hidden, &e.hx, &e.hy, &e.y12, &e.curve2k, &e.scroll, &e.q) == 11;
  return e;
}

TEST(EditorWindowEvents, AnEqBandDraggedShowsItsBellAndTheWheelKeepsScrollingOverTheGraph) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow::Options o;
  // The FX page, with every card routed so that it scrolls; the EQ's band 1
  // a flat peak at 2 kHz, no other band.
  o.files["docs/Corvalith/preferences.cfg"] = "Corvalith preferences 1\nlastTab=2\n";
  for (int route : {882, 877, 872, 876, 874, 873, 878, 881, 1405, 880, 879, 871, 1152, 1153, 1154, 1209})
    o.script.push_back("SET " + std::to_string(route) + " 1");
  for (int band = 1; band < 8; ++band) o.script.push_back("SET " + std::to_string(589 + 7 * band) + " 0");
  for (const char* line : {"SET 589 1", "SET 590 0", "SET 592 2000", "SET 593 0", "SET 1340 1", "WAIT 20", "EQREP a",
                           "WAITFILE $SYNC/dragged", "UNTIL curve2k>6 EQREP b", "WAITFILE $SYNC/placed", "WAIT 4", "EQREP c",
                           "WAITFILE $SYNC/wheeled", "UNTIL scroll>130 EQREP d", "QUIT"})
    o.script.push_back(line);
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("EQREP a")) << w.log();
  const EqReport a = eqReport(w.log(), "a");
  ASSERT_TRUE(a.ok && !a.hidden) << w.log();
  EXPECT_NEAR(a.curve2k, 0.0f, 0.2f);
  const double s = w.width() / kDesignWidth;
  const auto px = [s](float v) { return static_cast<int>(v * s); };
  w.drag(px(a.hx), px(a.hy), px(a.hx), px(a.y12), 10);
  w.go("dragged");
  ASSERT_TRUE(w.waitLog("EQREP b")) << w.log();
  EXPECT_NEAR(eqReport(w.log(), "b").curve2k, 12.0f, 0.6f) << "the drawn curve stayed flat";

  // The pointer rests on the card just above the graph; one notch down
  // brings the graph under it, then after a pause ten more keep scrolling.
  // The reports wait for the drag and the wheel to have been taken, however
  // slowly a loaded machine hands the program its events.
  const int rx = px(a.l + 10.0f), ry = px(a.t - 30.0f);
  w.move(rx, ry);
  w.go("placed");
  ASSERT_TRUE(w.waitLog("EQREP c")) << w.log();
  const EqReport c = eqReport(w.log(), "c");
  w.wheel(rx, ry, -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  w.wheel(rx, ry, -10);
  w.go("wheeled");
  ASSERT_TRUE(w.waitLog("EQREP d")) << w.log();
  const EqReport d = eqReport(w.log(), "d");
  EXPECT_GT(d.scroll, c.scroll + 130.0f) << "the wheel stopped at the graph\n" << w.log();
  EXPECT_DOUBLE_EQ(d.q, c.q) << "the graph took the wheel";
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

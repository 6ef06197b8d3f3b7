// The FX page in the real program's window with six effect cards, scrolled
// with the real wheel to its end and back to its top: whatever the scroll,
// the cards' outlines stay inside the rack's viewport, so the fixed header
// above it and the footer below it look the same at both ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/XSession.h"
#include "ui/fx/FxPage.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr double kDesignWidth = 1590.0;

struct Rack {
  float l = 0, t = 0, r = 0, b = 0, clipTop = 0, scroll = -1, max = -1;
};

bool ReadRack(const std::string& line, Rack& k) {
  return std::sscanf(line.c_str(), "FXRACKREP viewport=%f,%f,%f,%f clipTop=%f scroll=%f max=%f", &k.l, &k.t, &k.r, &k.b,
                     &k.clipTop, &k.scroll, &k.max) == 7;
}

TEST(FxRackWindow, CardOutlinesStayInsideTheViewportAtBothEndsOfTheScroll) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow::Options o;
  o.files["docs/Corvalith/preferences.cfg"] = "Corvalith preferences 1\nlastTab=2\n";
  // Gate, EQ, Compressor, Delay, Reverb and Flanger on the whole mix; no
  // tooltip comes up under the resting pointer.
  o.script = {"TIPDELAY 1000000", "SET 1369 1", "SET 1356 1", "SET 1358 1", "SET 1360 1", "SET 1361 1", "SET 1362 1",
              "WAIT 20",          "FXRACKREP", "NOTE routed"};
  for (const char* step : {"end", "top"})
    o.script.insert(o.script.end(), {std::string("WAITFILE $SYNC/") + step, "WAIT 20", "FXRACKREP", std::string("NOTE ") + step});
  o.script.insert(o.script.end(), {"WAITFILE $SYNC/quit", "QUIT"});
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("NOTE routed")) << w.log();
  Rack rack;
  ASSERT_TRUE(ReadRack(testsupport::lastLogLine(w.log(), "FXRACKREP"), rack)) << w.log();
  ASSERT_GT(rack.max, 200.0f) << "six cards are taller than the viewport";
  ASSERT_FLOAT_EQ(rack.clipTop, rack.t + vxfx::kHeaderInset) << "the edge under the rack's fixed header";
  const double s = w.width() / kDesignWidth;
  const int l = static_cast<int>(rack.l * s) - 2, r = static_cast<int>(rack.r * s) + 2;
  const int headerB = static_cast<int>(rack.clipTop * s) - 2, footerT = static_cast<int>(rack.b * s) + 2;
  // The wheel over the cards' right margin, where no control of theirs lies.
  const int wheelX = static_cast<int>((rack.r - 6.0f) * s), wheelY = static_cast<int>(0.5 * (rack.clipTop + rack.b) * s);

  const XPicture top = w.settle();
  for (int i = 0; i < 60; ++i) w.wheel(wheelX, wheelY, -1);
  w.go("end");
  ASSERT_TRUE(w.waitLog("NOTE end")) << w.log();
  Rack end;
  ASSERT_TRUE(ReadRack(testsupport::lastLogLine(w.log(), "FXRACKREP"), end));
  EXPECT_FLOAT_EQ(end.scroll, end.max);
  const XPicture scrolled = w.settle();
  for (int i = 0; i < 60; ++i) w.wheel(wheelX, wheelY, 1);
  w.go("top");
  ASSERT_TRUE(w.waitLog("NOTE top")) << w.log();
  Rack back;
  ASSERT_TRUE(ReadRack(testsupport::lastLogLine(w.log(), "FXRACKREP"), back));
  EXPECT_FLOAT_EQ(back.scroll, 0.0f);
  const XPicture again = w.settle();

  // Above the viewport: the editor's header and the rack's chain strip and
  // buttons, the same with the rack at its end as at its top.
  EXPECT_EQ(scrolled.countDifferent(top, l, 0, r - l, headerB), 0) << "a card drawn over the header";
  // Below it: the keyboard and the wheels, the same at the top as at the end.
  EXPECT_EQ(again.countDifferent(scrolled, l, footerT, r - l, w.height() - footerT), 0) << "a card drawn over the footer";
  w.go("quit");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

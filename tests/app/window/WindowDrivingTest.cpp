// The real program in a real window, driven by the pointer as a user drives
// it: the window is drawn, and a knob dragged with the pointer moves its
// parameter and shows it. These also prove the harness the other window tests
// stand on: the script inside the program waits for the test's events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr int kVolumeParam = 2;
constexpr double kDesignWidth = 1590.0;

// The value of "<prefix> ... <param>=<value>" in the log, NaN when absent.
double loggedValue(const std::string& log, const std::string& prefix, int param) {
  std::istringstream in(log);
  std::string line;
  const std::string key = " " + std::to_string(param) + "=";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0)
      if (const std::size_t at = line.find(key); at != std::string::npos)
        return std::stod(line.substr(at + key.size()));
  return std::nan("");
}

TEST(WindowDriving, AKnobDraggedUpWithThePointerRaisesItsParameterAndRedrawsIt) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow::Options o;
  o.script = {"PV 2", "PRECTS 2", "WAITFILE $SYNC/dragged", "WAIT 10", "PV 2", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("PRECTS")) << w.log();
  const XPicture drawn = w.grab();
  EXPECT_GT(drawn.distinctColours(0, 0, drawn.width, drawn.height), 32);

  float l = 0, t = 0, r = 0, b = 0;
  const std::string log = w.log();
  const std::size_t at = log.find("PRECTS 2=");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(log.c_str() + at, "PRECTS 2=%f,%f,%f,%f", &l, &t, &r, &b), 4) << "Volume is not on screen";
  const double scale = w.width() / kDesignWidth;
  const int cx = static_cast<int>((l + r) * 0.5 * scale), cy = static_cast<int>((t + b) * 0.5 * scale);
  const int kx = static_cast<int>(l * scale), ky = static_cast<int>(t * scale);
  const int kw = static_cast<int>((r - l) * scale), kh = static_cast<int>((b - t) * scale);
  const XPicture before = w.settle();
  w.drag(cx, cy, cx, cy - 80, 16);
  const XPicture after = w.changed(before, kx, ky, kw, kh, 10);
  w.go("dragged");
  ASSERT_EQ(w.waitExit(), 0) << w.output();

  const double was = loggedValue(w.log(), "PV", kVolumeParam);
  std::istringstream in(w.log());
  std::string line, lastPv;
  while (std::getline(in, line))
    if (line.rfind("PV", 0) == 0) lastPv = line;
  const double now = loggedValue(lastPv, "PV", kVolumeParam);
  EXPECT_GT(now, was + 0.5) << w.log();
  EXPECT_GT(after.countDifferent(before, kx, ky, kw, kh), 10) << "the knob was not redrawn";
}

} // namespace

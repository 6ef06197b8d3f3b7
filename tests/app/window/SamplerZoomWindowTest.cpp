// The SAMPLER page's sample view in the real program's window: zoomed in
// with three clicks on "+", out with the wheel and back with "Fit", the
// pointer and the wheel being real X events; after each step every column
// of the view on the screen shows the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestWav.h"
#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr double kDesignWidth = 1590.0;

using Box = testsupport::LoggedBox;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The widest run of screen columns of the view without waveform ink off its
// centre line (a few columns of anti-aliased thin line may read as none).
int WidestGap(const XPicture& p, int l, int t, int r, int b) {
  const int mid = (t + b) / 2;
  int widest = 0, run = 0;
  for (int x = l + 4; x < r - 4; ++x) {
    bool ink = false;
    for (int y = t + 18; y < b - 22 && !ink; ++y)
      if (std::abs(y - mid) > 3) ink = ((p.at(x, y) >> 8) & 0xFF) > 60;
    run = ink ? 0 : run + 1;
    widest = std::max(widest, run);
  }
  return widest;
}

TEST(SamplerWindow, ZoomingWithClicksAndTheWheelKeepsTheWholeViewDrawn) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  testsupport::TempDir dir;
  // A kick of four hits over a raised floor: every column of it has ink.
  std::vector<float> kick(48000);
  for (int i = 0; i < 48000; ++i) {
    const double t = (i % 12000) / 48000.0;
    kick[static_cast<std::size_t>(i)] = static_cast<float>(0.4 + 0.3 * std::exp(-t / 0.05) * std::sin(2.0 * M_PI * 60.0 * t));
  }
  ProgramWindow::Options o;
  o.files["kick.wav"] = FileBytes(testsupport::writeWav(dir.path() + "/kick.wav", kick));
  o.files["docs/Corvalith/preferences.cfg"] = "Corvalith preferences 1\nlastTab=1\n";
  o.script = {"LOAD $HOME/kick.wav", "WAIT 30", "TAGREP 21", "SMPTBREP", "WAITFILE $SYNC/done", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("SMPTB")) << w.log();
  const std::string log = w.log();
  Box view, plus, fit;
  ASSERT_TRUE(testsupport::FindBox(log, "TAGREP 21=", view)) << log;
  ASSERT_TRUE(testsupport::FindBox(log, "|+@", plus)) << log;
  ASSERT_TRUE(testsupport::FindBox(log, "|Fit@", fit)) << log;
  const double s = w.width() / kDesignWidth;
  const int l = static_cast<int>(view.l * s), t = static_cast<int>(view.t * s), r = static_cast<int>(view.r * s),
            b = static_cast<int>(view.b * s);
  const auto centre = [&](const Box& box, int& cx, int& cy) {
    cx = static_cast<int>((box.l + box.r) * 0.5 * s);
    cy = static_cast<int>((box.t + box.b) * 0.5 * s);
  };
  // The view may draw its picture over several frames, and a loaded machine
  // may hold a frame back past a settled read: wait for the whole view, up
  // to a count of settled reads.
  const auto expectWhole = [&](const std::string& step) {
    int gap = 0;
    for (int i = 0; i < 40; ++i) {
      gap = WidestGap(w.settle(), l, t, r, b);
      if (gap <= 16) break;
    }
    EXPECT_LE(gap, 16) << step; // the partial pictures left hundreds empty
  };
  expectWhole("loaded");
  int px = 0, py = 0;
  centre(plus, px, py);
  for (int i = 0; i < 3; ++i) {
    w.click(px, py);
    expectWhole("+ " + std::to_string(i + 1));
  }
  for (int i = 0; i < 6; ++i) {
    w.wheel((l + r) / 2, (t + b) / 2, -1);
    expectWhole("wheel " + std::to_string(i + 1));
  }
  w.click(px, py);
  int fx = 0, fy = 0;
  centre(fit, fx, fy);
  w.click(fx, fy);
  expectWhole("Fit");
  w.go("done");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

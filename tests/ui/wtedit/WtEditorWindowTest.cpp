// The wavetable editor in the real program's window, driven by real pointer
// events: the ribbon's ">" arrow scrolls the frame, a WAVE node dragged
// with the mouse moves its sample where the pointer lets it go, and the
// ribbon's cells light under the pointer while the views' names stay on top.
#include <gtest/gtest.h>

#ifdef CORVALITH_HAS_XSESSION

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr double kDesignWidth = 1590.0;

// The text after `key` on the first log line that starts with `prefix`.
std::string after(const std::string& log, const std::string& prefix, const std::string& key) {
  const std::size_t line = log.find(prefix);
  if (line == std::string::npos) return {};
  const std::size_t end = log.find('\n', line);
  const std::size_t at = log.find(key, line);
  if (at == std::string::npos || at > end) return {};
  return log.substr(at + key.size(), end - at - key.size());
}

TEST(WtEditorWindow, TheRibbonArrowAndANodeDragAnswerRealPointerEvents) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow::Options o;
  o.script = {"WTED 0",          "WTOP reset 0", "WTOP front 0",           "WTOP selframe 250", "WTOP layui",
              "WAITFILE $SYNC/arrow", "WAIT 5", "WTOP hamp 1",         "WAITFILE $SYNC/node", "WAIT 5",
              "WTOP samp 255 1024", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("WTOP layui ok")) << w.log();
  float l = 0, t = 0, r = 0, b = 0;
  ASSERT_EQ(std::sscanf(after(w.log(), "WTOP layui ok", " front=").c_str(), "%f,%f,%f,%f", &l, &t, &r, &b), 4) << w.log();
  const double scale = w.width() / kDesignWidth;
  const auto px = [&](double design) { return static_cast<int>(design * scale + 0.5); };

  // ">" sits at the ribbon's right end: (R - 340, B - 72) to (R - 318, B - 10) of the editor (0, 64)-(1590, 906).
  w.settle();
  w.click(px(1590 - 329), px(906 - 41));
  w.settle();
  w.go("arrow");
  ASSERT_TRUE(w.waitLog("WTOP hamp ok")) << w.log();
  EXPECT_EQ(after(w.log(), "WTOP hamp ok", " kare=").substr(0, 4), "255 ") << w.log();

  // Frame 255 holds a sine: sample 1024 crosses the centre line. Press on the
  // curve there (a node is added and grabbed) and pull it up to half height.
  const double yc = (t + b) / 2, A = 0.42 * (b - t), xs = l + (r - l) * 1024.0 / 2047.0;
  const XPicture before = w.settle();
  w.drag(px(xs), px(yc), px(xs), px(yc - 0.5 * A), 16);
  const XPicture pulled = w.settle();
  w.go("node");
  ASSERT_EQ(w.waitExit(), 0) << w.output();
  float value = -9;
  ASSERT_EQ(std::sscanf(after(w.log(), "WTOP samp ok", " deger=").c_str(), "%f", &value), 1) << w.log();
  EXPECT_NEAR(value, 0.5f, 0.02f) << w.log();
  // The window shows it: the front plot around the pulled sample was drawn anew.
  EXPECT_GT(pulled.countDifferent(before, px(xs) - 40, px(yc - 0.6 * A), 80, px(0.7 * A)), 20);
}

// The colour of the window's pixel at a point of the editor's design
// coordinates, as 0xRRGGBB.
struct DesignPixels {
  const XPicture& pic;
  double scale;
  std::uint32_t at(double x, double y) const {
    return pic.at(static_cast<int>(x * scale + 0.5), static_cast<int>(y * scale + 0.5));
  }
};

TEST(WtEditorWindow, RibbonCellsLightUnderThePointerAndTheViewNamesStayOnTop) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow::Options o;
  o.script = {"TIPDELAY 600000", "WTED 0", "WTOP reset 0", "WTOP normalize", "WTOP selframe 100", "WTOP layui", "WAITFILE $SYNC/done", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("WTOP layui ok")) << w.log();
  const double scale = w.width() / kDesignWidth;
  // The editor spans (0, 64)-(1590, 906); the ribbon's 13 cells share (36, B - 68)-(R - 344, B - 14).
  const double pitch = (1590.0 - 344.0 - 36.0) / 13.0, top = 906.0 - 68.0;
  const auto cellX = [&](int k) { return 36.0 + pitch * k + 2.0; };
  // Frame 100 sits in the seventh cell (index 6); a point in each cell's upper left, clear of its thumbnail and outline.
  const auto fill = [&](const XPicture& p, int k) { return DesignPixels{p, scale}.at(cellX(k) + 6, top + 4); };
  w.move(static_cast<int>((cellX(3) + pitch / 2) * scale), static_cast<int>((top + 27) * scale));
  const XPicture hovered = w.settle();
  EXPECT_EQ(fill(hovered, 3), 0x2C2C2Cu);
  EXPECT_EQ(fill(hovered, 2), 0x181818u);
  EXPECT_EQ(fill(hovered, 6), 0x1E2A36u); // the selected frame's cell, hovered or not
  w.move(static_cast<int>((cellX(6) + pitch / 2) * scale), static_cast<int>((top + 27) * scale));
  const XPicture moved = w.settle();
  EXPECT_EQ(fill(moved, 3), 0x181818u);
  EXPECT_EQ(fill(moved, 6), 0x1E2A36u);
  // The TOP view (918, 114)-(1272, 468) and LEFT (918, 474)-(1272, 828) keep their name boxes over their pictures.
  const DesignPixels d{moved, scale};
  EXPECT_EQ(d.at(1214, 124), 0x2E2E2Eu) << "TOP";
  EXPECT_EQ(d.at(1214, 134), 0x2E2E2Eu) << "TOP";
  EXPECT_EQ(d.at(1214, 484), 0x2E2E2Eu) << "LEFT";
  EXPECT_EQ(d.at(1214, 494), 0x2E2E2Eu) << "LEFT";
  w.go("done");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}


// The Frame Range box opens its list under a real click and the row picked
// there sets the mode: "Outside" of the whole table shades all of TOP.
TEST(WtEditorWindow, TheFrameRangeBoxOpensItsListAndThePickShadesTop) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow::Options o;
  o.script = {"TIPDELAY 600000", "WTED 0", "WTOP reset 0", "WTOP layui", "WAITFILE $SYNC/done", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("WTOP layui ok")) << w.log();
  const double scale = w.width() / kDesignWidth;
  const auto px = [&](double design) { return static_cast<int>(design * scale + 0.5); };
  // On SCULPT the box spans (R - 300, T + 562)-(R - 162, T + 586) of the editor (0, 64)-(1590, 906);
  // its list opens 2 below it, rows of 26 after an inset of 6.
  const double boxL = 1590 - 300, boxB = 64 + 586;
  const XPicture before = w.settle();
  w.click(px(boxL + 40), px(boxB - 12));
  const XPicture open = w.settle();
  EXPECT_GT(open.countDifferent(before, px(boxL), px(boxB + 2), px(138), px(100)), 100) << "no list under the box";
  w.click(px(boxL + 40), px(boxB + 2 + 6 + 26 * 2 + 13));
  const XPicture picked = w.settle();
  // A point well inside TOP (918, 114)-(1272, 468): its red falls under the shade.
  const std::uint32_t a = DesignPixels{before, scale}.at(1095, 290), b = DesignPixels{picked, scale}.at(1095, 290);
  EXPECT_LT((b >> 16) & 0xFF, ((a >> 16) & 0xFF) * 3 / 4) << std::hex << a << " " << b;
  w.go("done");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

#endif

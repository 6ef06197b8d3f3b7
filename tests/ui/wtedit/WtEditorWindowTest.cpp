// The wavetable editor in the real program's window, driven by real pointer
// events: the ribbon's ">" arrow scrolls the frame, and a WAVE node dragged
// with the mouse moves its sample where the pointer lets it go.
#include <gtest/gtest.h>

#ifdef CORVALITH_HAS_XSESSION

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

} // namespace

#endif

// The editor's window on a screen too small for the stored scale: it opens
// whole on the screen at the largest scale that fits, its title bar and menu
// within reach, and the stored choice stays for a larger screen.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr int kScreenW = 1920, kScreenH = 1200;
constexpr int kDesignW = 1590;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ScreenFitWindow, AStoredScaleTooLargeForTheScreenOpensAtTheLargestThatFits) {
  XServer x(true, kScreenW, kScreenH);
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  const struct {
    int pct;
    bool fits;
  } cases[] = {{160, false}, {100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pct);
    ProgramWindow::Options o;
    o.files["docs/Corvalith/preferences.cfg"] = "Corvalith preferences 1\nguiScalePct=" + std::to_string(c.pct) + "\n";
    // Long enough for the fit and for a scale that settled to be stored.
    o.script = {"WAIT 60", "BANNERREP", "WAITFILE $SYNC/seen", "QUIT"};
    ProgramWindow w(x, o);
    ASSERT_TRUE(w.waitDrawn()) << w.output();
    ASSERT_TRUE(w.waitLog("BANNERREP")) << w.log();
    w.settle(300);
    const XPicture shown = w.settle(300);
    // The whole window on the screen, its top left corner too.
    EXPECT_GE(w.x(), 0);
    EXPECT_GE(w.y(), 0);
    EXPECT_LE(w.x() + w.width(), kScreenW);
    EXPECT_LE(w.y() + w.height(), kScreenH);
    const bool told = w.log().find("does not fit this screen") != std::string::npos;
    if (c.fits) {
      EXPECT_EQ(w.width(), kDesignW * c.pct / 100);
      EXPECT_FALSE(told) << w.log();
    } else {
      EXPECT_TRUE(told) << w.log();
      EXPECT_NE(w.log().find("160% stays stored"), std::string::npos) << w.log();
      // As large as the screen allows: within a few per cent of its height.
      EXPECT_LT(w.width(), kDesignW * c.pct / 100);
      EXPECT_GT(w.height(), kScreenH * 85 / 100) << w.width() << "x" << w.height();
    }
    EXPECT_GT(shown.distinctColours(0, 0, shown.width, std::min(shown.height, 60)), 8) << "the menu bar is drawn";
    w.go("seen");
    ASSERT_EQ(w.waitExit(), 0) << w.output();
    // The choice the user made stays stored.
    const std::string prefs = FileBytes(w.home() + "/docs/Corvalith/preferences.cfg");
    EXPECT_NE(prefs.find("guiScalePct=" + std::to_string(c.pct) + "\n"), std::string::npos) << prefs;
  }
}

} // namespace

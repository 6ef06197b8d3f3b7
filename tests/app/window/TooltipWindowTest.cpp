// Tips in the real program's window, with real pointer events: the SAMPLER
// page's buttons and routing lists that bind no parameter show what they do
// under the resting pointer; knobs of pages reached from a start on VOICE
// (the SAMPLER envelope panel, PERFORM, an FX card) show theirs on top of
// every panel; a click on
// the header's vectoroscope opens the Lissajous pop-up and takes the scope's
// tip away; a click on a cell or an arrow of the wavetable editor's frame
// ribbon takes the ribbon's tip off the frame numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr double kDesignWidth = 1590.0;
// The header's vectoroscope and, with the wavetable editor open over
// (0, 64)-(1590, 906), a cell of its frame ribbon and the ribbon's ">" arrow.
constexpr double kScopeX = 303, kScopeY = 32;
constexpr double kCellX = 1161, kArrowX = 1261, kRibbonY = 865;

struct Tip {
  bool shown = false;
  float l = 0, t = 0, r = 0, b = 0;
  std::string text;
};

Tip ReadTip(const std::string& line) {
  Tip tip;
  tip.shown = line.find("shown=1") != std::string::npos;
  const std::size_t box = line.find(" box=");
  if (box != std::string::npos) std::sscanf(line.c_str() + box + 5, "%f,%f,%f,%f", &tip.l, &tip.t, &tip.r, &tip.b);
  const std::size_t text = line.find(" tip='");
  if (text != std::string::npos) tip.text = line.substr(text + 6, line.size() - text - 7);
  return tip;
}

// The share of the tip's box (window pixels) that has the colour of its face.
double FaceShare(const XPicture& p, int l, int t, int r, int b, std::uint32_t face) {
  int n = 0, all = 0;
  for (int y = t + 2; y < b - 2; ++y)
    for (int x = l + 2; x < r - 2; ++x, ++all)
      if (p.at(x, y) == face) ++n;
  return all > 0 ? static_cast<double>(n) / all : 0.0;
}

TEST(TooltipWindow, AClickTakesTheTipOfWhatItClickedAway) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  ProgramWindow::Options o;
  o.script = {"TIPDELAY 0"};
  const auto step = [&o](const std::string& name, std::vector<std::string> extra = {}) {
    o.script.insert(o.script.end(), {"WAITFILE $SYNC/" + name, "WAIT 15", "TIPREP " + name});
    o.script.insert(o.script.end(), extra.begin(), extra.end());
    o.script.push_back("NOTE " + name);
  };
  step("scope");
  step("scopeClicked", {"TAGREP 16"});
  step("scopeClosed", {"WTED 0", "WTOP reset 0", "WTOP selframe 100", "WAIT 10"});
  step("cell");
  step("cellClicked");
  step("arrow");
  step("arrowClicked");
  o.script.push_back("QUIT");
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  const double s = w.width() / kDesignWidth;
  const auto px = [s](double design) { return static_cast<int>(design * s + 0.5); };
  const auto tipAfter = [&](const std::string& name) {
    w.go(name);
    EXPECT_TRUE(w.waitLog("NOTE " + name)) << w.log();
    return ReadTip(testsupport::lastLogLine(w.log(), "TIPREP " + name + " "));
  };
  // A shown tip, then a click where it was asked for: the tip is gone from
  // the report and from the screen.
  const auto clickTakesItAway = [&](const std::string& name, double dx, double dy, const std::string& words) {
    SCOPED_TRACE(name);
    w.move(px(dx) - 1, px(dy));
    w.move(px(dx), px(dy));
    const Tip shown = tipAfter(name);
    ASSERT_TRUE(shown.shown) << w.log();
    EXPECT_NE(shown.text.find(words), std::string::npos) << shown.text;
    const XPicture with = w.settle();
    const int l = px(shown.l), t = px(shown.t), r = px(shown.r), b = px(shown.b);
    const std::uint32_t face = with.at(l + 3, t + 3);
    EXPECT_GT(FaceShare(with, l, t, r, b, face), 0.5) << "the tip on the screen";
    w.click(px(dx), px(dy));
    const Tip after = tipAfter(name + "Clicked");
    EXPECT_FALSE(after.shown) << after.text;
    EXPECT_LT(FaceShare(w.settle(), l, t, r, b, face), 0.5) << "the tip's box is gone from the screen";
  };
  clickTakesItAway("scope", kScopeX, kScopeY, "Vectoroscope");
  // The pop-up the click opened is up, and no tip over it.
  const std::string pop = testsupport::lastLogLine(w.log(), "TAGREP 16=");
  float pl = 0, pt = 0, pr = 0, pb = 0;
  int hidden = -1;
  ASSERT_EQ(std::sscanf(pop.c_str(), "TAGREP 16=%f,%f,%f,%f,%d", &pl, &pt, &pr, &pb, &hidden), 5) << pop;
  EXPECT_EQ(hidden, 0) << "the Lissajous pop-up is shown: " << pop;
  // Closed again with a click on the scope; the wavetable editor opened.
  w.click(px(kScopeX), px(kScopeY));
  w.go("scopeClosed");
  ASSERT_TRUE(w.waitLog("NOTE scopeClosed")) << w.log();
  clickTakesItAway("cell", kCellX, kRibbonY, "Selects the frame");
  clickTakesItAway("arrow", kArrowX, kRibbonY, "Scrolls the frame strip");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

struct Target {
  const char* report;  // the script line that reports its rectangle
  const char* key;     // what precedes the rectangle in the report
  const char* words;   // words of its tip
};

TEST(TooltipWindow, TheSamplerPagesButtonsAndListsSayWhatTheyDo) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  const Target kTargets[] = {
      {"LRECT Load IR", "LRECT Load IR=", "impulse response"},
      {"LRECT CLEAR", "LRECT CLEAR=", "empty the sampler"},
      {"TAGREP 23", "TAGREP 23=", "effects of the FX page"},
      {"TAGREP 24", "TAGREP 24=", "filters of the VOICE page"},
      {"TAGREP 25", "TAGREP 25=", "SFZ kit"},
      {"TAGREP 26", "TAGREP 26=", "remove every zone"},
      {"TAGREP 135", "TAGREP 135=", "open or close a panel"},
  };
  ProgramWindow::Options o;
  o.files["docs/Corvalith/preferences.cfg"] = "Corvalith preferences 1\nlastTab=1\n";
  o.script = {"TIPDELAY 0"};
  for (int page : {0, 1}) {
    const std::string p = std::to_string(page);
    o.script.insert(o.script.end(), {"WAITFILE $SYNC/page" + p, "SMPPAGE " + p, "WAIT 15"});
    for (const Target& t : kTargets) o.script.push_back(t.report);
    o.script.push_back("NOTE page" + p);
    for (std::size_t i = 0; i < std::size(kTargets); ++i) {
      const std::string name = "tip" + p + "_" + std::to_string(i);
      o.script.insert(o.script.end(), {"WAITFILE $SYNC/" + name, "WAIT 10", "TIPREP " + name, "NOTE " + name});
    }
  }
  o.script.push_back("QUIT");
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  const double s = w.width() / kDesignWidth;
  const auto px = [s](double design) { return static_cast<int>(design * s + 0.5); };
  std::vector<bool> seen(std::size(kTargets), false);
  for (int page : {0, 1}) {
    const std::string p = std::to_string(page);
    w.go("page" + p);
    ASSERT_TRUE(w.waitLog("NOTE page" + p)) << w.log();
    const std::string log = w.log();
    for (std::size_t i = 0; i < std::size(kTargets); ++i) {
      const Target& t = kTargets[i];
      SCOPED_TRACE(std::string(t.report) + " on sub-page " + p);
      const std::string name = "tip" + p + "_" + std::to_string(i);
      const std::string line = testsupport::lastLogLine(log, t.key, "NOTE page" + p);
      float l = 0, top = 0, r = 0, b = 0;
      int hidden = 0;
      const int read = std::sscanf(line.c_str() + std::min(line.size(), std::strlen(t.key)), "%f,%f,%f,%f,%d", &l, &top, &r,
                                   &b, &hidden);
      const bool shown = read >= 4 && hidden == 0 && r - l > 4 && b - top > 4 && l >= 0;
      if (shown) {
        w.move(px((l + r) / 2) - 2, px((top + b) / 2));
        w.move(px((l + r) / 2), px((top + b) / 2));
      }
      w.go(name);
      ASSERT_TRUE(w.waitLog("NOTE " + name)) << w.log();
      if (!shown) continue;
      seen[i] = true;
      const Tip tip = ReadTip(testsupport::lastLogLine(w.log(), "TIPREP " + name + " "));
      ASSERT_TRUE(tip.shown) << w.log();
      EXPECT_NE(tip.text.find(t.words), std::string::npos) << tip.text;
      const XPicture pic = w.settle();
      const int bl = px(tip.l), bt = px(tip.t), br = px(tip.r), bb = px(tip.b);
      EXPECT_GT(FaceShare(pic, bl, bt, br, bb, pic.at(bl + 3, bt + 3)), 0.5) << "the tip on the screen";
    }
  }
  for (std::size_t i = 0; i < std::size(kTargets); ++i) EXPECT_TRUE(seen[i]) << kTargets[i].report << " never shown";
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

// The first rectangle after "<param>=" in a PRECTS line, or none.
bool ParamRect(const std::string& log, int param, testsupport::LoggedBox& box) {
  const std::string line = testsupport::lastLogLine(log, "PRECTS");
  return testsupport::FindBox(line, " " + std::to_string(param) + "=", box);
}

TEST(TooltipWindow, KnobsOfPagesReachedFromVoiceShowTheirTipsOnTop) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  // The tab strip's four tabs (345..673, 82 wide each) and the knobs: the
  // SAMPLER envelope panel's Attack, PERFORM's "Long" and the Reverb card's Size.
  constexpr double kTabY = 32, kSamplerTabX = 468, kFxTabX = 550;
  constexpr int kEnvAttack = 3, kLong = 979, kReverbSize = 184;
  constexpr int kSubTabs = 217;
  ProgramWindow::Options o;
  // The Reverb on the whole mix, so that its card is on the FX page.
  o.script = {"TIPDELAY 0", "SET 1361 1"};
  const auto stage = [&o](const std::string& name, const std::string& report) {
    o.script.insert(o.script.end(), {"WAITFILE $SYNC/" + name, "WAIT 15", report, "NOTE " + name});
  };
  const auto tip = [&o](const std::string& name) {
    o.script.insert(o.script.end(), {"WAITFILE $SYNC/" + name, "WAIT 10", "TIPREP " + name, "NOTE " + name});
  };
  stage("sampler", "PRECTS 3 979");
  o.script.push_back("TAGREP 217");
  tip("envTip");
  stage("perform", "PRECTS 3 979");
  tip("longTip");
  stage("fx", "PRECTS 184");
  tip("sizeTip");
  o.script.push_back("QUIT");
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  const double s = w.width() / kDesignWidth;
  const auto px = [s](double design) { return static_cast<int>(design * s + 0.5); };
  const auto reach = [&](const std::string& name, double x, double y) {
    w.click(px(x), px(y));
    w.go(name);
    EXPECT_TRUE(w.waitLog("NOTE " + name)) << w.log();
  };
  const auto tipOver = [&](const std::string& name, int param) {
    SCOPED_TRACE(name);
    testsupport::LoggedBox k;
    ASSERT_TRUE(ParamRect(w.log(), param, k)) << "the knob is shown: " << w.log();
    const int cx = px((k.l + k.r) / 2), cy = px((k.t + k.b) / 2);
    w.move(cx - 2, cy);
    w.move(cx, cy);
    w.go(name);
    ASSERT_TRUE(w.waitLog("NOTE " + name)) << w.log();
    const Tip t = ReadTip(testsupport::lastLogLine(w.log(), "TIPREP " + name + " "));
    ASSERT_TRUE(t.shown) << w.log();
    EXPECT_FALSE(t.text.empty());
    const XPicture pic = w.settle();
    const int l = px(t.l), top = px(t.t), r = px(t.r), b = px(t.b);
    EXPECT_GT(FaceShare(pic, l, top, r, b, pic.at(l + 3, top + 3)), 0.5) << "the whole tip on the screen";
  };
  reach("sampler", kSamplerTabX, kTabY);
  tipOver("envTip", kEnvAttack);
  testsupport::LoggedBox tabs;
  ASSERT_TRUE(testsupport::FindBox(testsupport::lastLogLine(w.log(), "TAGREP 217"), std::to_string(kSubTabs) + "=", tabs))
      << w.log();
  reach("perform", tabs.l + 0.75 * (tabs.r - tabs.l), (tabs.t + tabs.b) / 2);
  tipOver("longTip", kLong);
  reach("fx", kFxTabX, kTabY);
  tipOver("sizeTip", kReverbSize);
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

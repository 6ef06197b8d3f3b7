// The SAMPLER page in the real program's window, used with the pointer: a
// file the instrument browser cannot load leaves the page in its layout and
// the sample view says why; the "Slicing..." hint goes once the slices of a
// chop are on the pads.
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

// The logged boxes and row positions are in design units of this width; the window's real width
// divided by it gives the factor that turns them into screen pixels.
constexpr double kDesignWidth = 1590.0;
constexpr const char* kPrefs = "docs/Corvalith/preferences.cfg";
constexpr const char* kLibrary = "docs/Corvalith/Sampler Library/";

using Box = testsupport::LoggedBox;

// Reads in binary so that a WAV or SoundFont comes through byte for byte. A path that cannot be
// opened gives an empty string, which the first test takes as its reason to skip.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The last log line that starts with `prefix`.
std::string LastLine(const std::string& log, const std::string& prefix) {
  std::istringstream in(log);
  std::string line, last;
  // `rfind` with position 0 matches only at the start of the line, so the prefix quoted inside
  // another line does not count.
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) last = line;
  // Empty when no line matched. A later `find` on it then gives npos, so the expectations on a
  // missing report fail instead of passing.
  return last;
}

// The y of the browser row named `name` in the last SFZROW lines, -1 when absent.
float RowY(const std::string& log, const std::string& name) {
  std::istringstream in(log);
  std::string line;
  // Later matches overwrite earlier ones, so a row listed twice gives its newest position. The
  // search includes both quotes around the name, so a longer name that merely contains this one
  // does not match.
  float y = -1.0f;
  while (std::getline(in, line))
    if (line.rfind("SFZROW ", 0) == 0 && line.find(" name='" + name + "'") != std::string::npos)
      std::sscanf(line.c_str() + line.find(" y=") + 3, "%f", &y);
  return y;
}

// Pixels of the hint's text colour (a pale yellow) in the rectangle.
int HintInk(const XPicture& p, int l, int t, int r, int b) {
  int n = 0;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) {
      const std::uint32_t c = p.at(x, y);
      const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
      // All the bounds must hold together: (255, 230, 160) counts, while white fails on blue below
      // 200 and a grey such as (210, 210, 190) fails because red exceeds blue by only 20.
      n += red > 200 && green > 170 && blue > 90 && blue < 200 && red - blue > 50 ? 1 : 0;
    }
  return n;
}

// Both bad files are clicked in one run of the program, and each is checked twice: in the logged
// hint report and in the pixels of the window.
TEST(SamplerLoadsWindow, AFileTheBrowserCannotLoadLeavesTheLayoutAndSaysWhy) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  const std::string gm = FileBytes("/usr/share/sounds/sf2/FluidR3_GM.sf2");
  if (gm.empty()) GTEST_SKIP() << "fluid-soundfont-gm is not installed";
  ProgramWindow::Options o;
  o.files[kPrefs] = "Corvalith preferences 1\nlastTab=1\n";
  // 200 * 1024 is 204800 bytes, the very figure the expected hint quotes below.
  o.files[std::string(kLibrary) + "cut.sf2"] = gm.substr(0, 200 * 1024);
  // The name ends in .wav but the content is plain text, so the refusal has to come from reading
  // the file.
  o.files[std::string(kLibrary) + "notes.wav"] = "These are my notes, not a recording.\n";
  // Each WAITFILE holds the script until the test calls `go` with the same name. The report after
  // it therefore describes the page after the click, and the names here must match the `sync`
  // fields below.
  o.script = {"WAIT 30", "SFZBRREP", "TAGREP 21", "SMPHINTREP before", "WAITFILE $SYNC/sf2",
              "WAIT 30", "SMPHINTREP sf2", "WAITFILE $SYNC/wav", "WAIT 30", "SMPHINTREP wav", "WAITFILE $SYNC/done", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("SMPHINT before")) << w.log();
  // A snapshot from before any click: the view, the browser and both files' rows are located from
  // it, also for the second case.
  const std::string log = w.log();
  EXPECT_NE(LastLine(log, "SMPHINT before").find(" tab=0 "), std::string::npos) << "the page opens in EDIT: " << log;
  Box browser, view;
  ASSERT_TRUE(testsupport::FindBox(LastLine(log, "SFZBR "), " rect=", browser)) << log;
  ASSERT_TRUE(testsupport::FindBox(log, "TAGREP 21=", view)) << log;
  const double s = w.width() / kDesignWidth;
  const int cx = static_cast<int>((browser.l + browser.r) * 0.5 * s);
  // The one reference picture for both cases, so a change left behind by the first file would also
  // show in the second comparison.
  const XPicture before = w.settle();

  const struct {
    const char* file;
    const char* sync;
    const char* report;
    // Only the start of the hint is matched. The SoundFont's text stops before the full size,
    // which depends on the installed file.
    const char* hint;
  } cases[] = {
      {"cut.sf2", "sf2", "SMPHINT sf2", "hint='Could not read that file - the SoundFont is cut short (204800 of "},
      {"notes.wav", "wav", "SMPHINT wav", "hint='Could not read that file - notes: not a WAV file'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const float y = RowY(log, c.file);
    // `RowY` gives -1 for a file that is not listed; stopping here avoids a click at a meaningless
    // place.
    ASSERT_GT(y, 0.0f) << log;
    w.click(cx, static_cast<int>(y * s));
    w.go(c.sync);
    ASSERT_TRUE(w.waitLog(c.report)) << w.log();
    const std::string line = LastLine(w.log(), c.report);
    EXPECT_NE(line.find(" tab=0 "), std::string::npos) << "the layout stays in EDIT: " << line;
    EXPECT_NE(line.find(c.hint), std::string::npos) << line;
    // On the screen: the hint in the sample view, and the page around it as it was.
    const XPicture after = w.settle();
    const int l = static_cast<int>(view.l * s), t = static_cast<int>(view.t * s), r = static_cast<int>(view.r * s),
              b = static_cast<int>(view.b * s);
    // The hint's band runs from 40 to 14 design units above the view's bottom: at scale 1, a view
    // ending at 600 is searched from 560 to 585.
    EXPECT_GT(HintInk(after, l, b - static_cast<int>(40 * s), r, b - static_cast<int>(14 * s)), 20);
    // Above the sample view and the browser nothing moved.
    const int top = std::min(t, static_cast<int>(browser.t * s));
    // Allows less than four full rows' worth of differing pixels, 6360 in a window 1590 wide.
    EXPECT_LT(after.countDifferent(before, 0, 0, after.width, top, 24), after.width * 4) << "the page changed";
  }
  w.go("done");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

// The cell of the open menu whose text is `text`, from the last MENUDUMP.
bool MenuCell(const std::string& log, const std::string& text, Box& box) {
  std::istringstream in(log);
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    // A new dump forgets what an earlier menu held, so an item of a closed menu is not reported as
    // found. `box` may still hold old numbers then, so callers must check the result first.
    if (line.rfind("MENUDUMP", 0) == 0) found = false;
    if (line.find("'" + text + "'") == std::string::npos) continue;
    const std::size_t at = line.find(" r=");
    found = at != std::string::npos &&
            std::sscanf(line.c_str() + at + 3, "%f,%f,%f,%f", &box.l, &box.t, &box.r, &box.b) == 4;
  }
  return found;
}

// Equal 8 and then Random 32 from the toolbar's menus: once each chop's
// slices are on the pads, "Slicing..." is gone from the view and the screen.
TEST(SamplerLoadsWindow, SlicingGoesOnceTheSlicesAreMapped) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  testsupport::TempDir dir;
  std::vector<float> beat(96000);
  // Eight hits over 96000 samples, since `i % 12000` restarts the decay each quarter second at
  // 48000 a second. The 0.4 offset keeps the samples between 0.1 and 0.7, so the wave never
  // crosses zero.
  for (std::size_t i = 0; i < beat.size(); ++i) {
    const double t = static_cast<double>(i % 12000) / 48000.0;
    beat[i] = static_cast<float>(0.4 + 0.3 * std::exp(-t / 0.05) * std::sin(2.0 * M_PI * 60.0 * t));
  }
  ProgramWindow::Options o;
  o.files["beat.wav"] = FileBytes(testsupport::writeWav(dir.path() + "/beat.wav", beat));
  o.files[kPrefs] = "Corvalith preferences 1\nlastTab=1\n";
  // Three stops for each chop: menu open, sub-menu open, item chosen. The loop below builds the
  // same names from `name` and `slices`, so both must change together.
  o.script = {"LOAD $HOME/beat.wav", "WAIT 30", "TAGREP 21", "SMPTBREP", "WAITFILE $SYNC/equal", "MENUDUMP equal",
              "WAITFILE $SYNC/equal-sub", "MENUDUMP equal-sub", "WAITFILE $SYNC/equal-8",
              "WAIT 30", "SLICEREP", "SMPHINTREP equal-8 mapped", "WAITFILE $SYNC/random", "MENUDUMP random",
              "WAITFILE $SYNC/random-sub", "MENUDUMP random-sub", "WAITFILE $SYNC/random-32",
              "WAIT 30", "SLICEREP", "SMPHINTREP random-32 mapped",
              "WAITFILE $SYNC/done", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(w.waitLog("SMPTB")) << w.log();
  const std::string log = w.log();
  Box view, equal, random;
  ASSERT_TRUE(testsupport::FindBox(log, "TAGREP 21=", view)) << log;
  ASSERT_TRUE(testsupport::FindBox(log, "|Equal@", equal)) << log;
  ASSERT_TRUE(testsupport::FindBox(log, "|Random@", random)) << log;
  const double s = w.width() / kDesignWidth;
  const auto at = [&](const Box& b, int& cx, int& cy) {
    cx = static_cast<int>((b.l + b.r) * 0.5 * s);
    cy = static_cast<int>((b.t + b.b) * 0.5 * s);
  };
  const int l = static_cast<int>(view.l * s), r = static_cast<int>(view.r * s), b = static_cast<int>(view.b * s);
  const int hintT = b - static_cast<int>(40 * s), hintB = b - static_cast<int>(14 * s);

  const struct {
    const Box& pill;
    const char* name;
    const char* submenu;
    const char* item;
    int slices;
  } chops[] = {{equal, "equal", "Chop into equal pieces", "Chop into 8 equal pieces", 8},
               {random, "random", "Random chop", "Random chop: 32 pieces", 32}};
  std::size_t slicesSeen = 0;
  for (const auto& c : chops) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    int px = 0, py = 0;
    at(c.pill, px, py);
    w.click(px, py);
    w.settle();
    w.go(name);
    ASSERT_TRUE(w.waitLog("MENUDUMP " + name)) << w.log();
    Box cell;
    // The pill's menu holds the chop's items, or a sub-menu of them.
    if (MenuCell(w.log(), c.submenu, cell)) {
      at(cell, px, py);
      w.move(px, py);
      w.click(px, py);
      w.settle();
    }
    // Sent even when no sub-menu was opened, because the script waits for this file either way.
    w.go(name + "-sub");
    ASSERT_TRUE(w.waitLog("MENUDUMP " + name + "-sub")) << w.log();
    ASSERT_TRUE(MenuCell(w.log(), c.item, cell)) << w.log();
    at(cell, px, py);
    w.move(px, py);
    w.click(px, py);
    w.go(name + "-" + std::to_string(c.slices));
    ASSERT_TRUE(w.waitLog("SMPHINT " + name + "-" + std::to_string(c.slices) + " mapped")) << w.log();
    const std::string all = w.log();
    const std::string slices = LastLine(all, "SLICEREP rect");
    const std::size_t list = slices.rfind("slices ");
    ASSERT_NE(list, std::string::npos) << slices;
    // Counts commas from the word "slices" on, which leaves out those of the rectangle before it:
    // eight entries have seven commas, plus one is 8. An empty list would count as 1 and fail as
    // well.
    const std::size_t count = static_cast<std::size_t>(std::count(slices.begin() + static_cast<long>(list), slices.end(), ',')) + 1;
    EXPECT_EQ(count, static_cast<std::size_t>(c.slices)) << slices;
    // The second chop must change the count from 8 to 32, so slices left over from the first
    // cannot pass.
    EXPECT_NE(slicesSeen, count);
    slicesSeen = count;
    EXPECT_NE(LastLine(all, "SMPHINT " + name + "-" + std::to_string(c.slices) + " mapped").find("hint=''"),
              std::string::npos)
        << all;
    // Unlike the log check above, this looks at the drawn window, and a single pixel of the hint's
    // colour in the band fails it.
    EXPECT_EQ(HintInk(w.settle(), l, hintT, r, hintB), 0) << "the hint is still drawn";
  }
  w.go("done");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

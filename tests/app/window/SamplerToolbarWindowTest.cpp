// The SAMPLER page's toolbar in the real program's window, pressed and
// released with real X events: on an empty page every tool asks for a
// sample; with a WAV shown whole the zoom tools say nothing; "Reverse"
// pressed and released off its pill leaves the sample as it was, released on
// it reverses the sample; the Live pill is lit while a live chop runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/TempDir.h"
#include "support/TestWav.h"
#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr double kDesignWidth = 1590.0;

using Box = testsupport::LoggedBox;

// The number after "key=" on the line, -999 when there is none.
int Field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + "=");
  return at == std::string::npos ? -999 : std::atoi(line.c_str() + at + key.size() + 2);
}

std::string Hint(const std::string& line) {
  const std::size_t at = line.find(" hint='");
  return at == std::string::npos ? "?" : line.substr(at + 7, line.size() - at - 8);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

bool Near(std::uint32_t rgb, const iplug::igraphics::IColor& c, int slack) {
  return std::abs(Channel(rgb, 16) - c.R) <= slack && std::abs(Channel(rgb, 8) - c.G) <= slack &&
         std::abs(Channel(rgb, 0) - c.B) <= slack;
}

TEST(SamplerToolbarWindow, ToolsRunOnTheReleaseOverTheirPillAndSayWhatTheyMiss) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  testsupport::TempDir dir;
  // Loud for its first half, nearly silent after: reversed, its start is quiet.
  std::vector<float> hit(48000);
  for (int i = 0; i < 48000; ++i)
    hit[static_cast<std::size_t>(i)] = static_cast<float>((i < 24000 ? 0.7 : 0.01) * std::sin(2.0 * M_PI * 220.0 * i / 48000.0));
  ProgramWindow::Options o;
  o.files["hit.wav"] = FileBytes(testsupport::writeWav(dir.path() + "/hit.wav", hit));
  o.files["docs/Corvalith/preferences.cfg"] = "Corvalith preferences 1\nlastTab=1\n";
  // Each step: the test's events, then the toolbar's report and a marker.
  const std::vector<std::string> steps = {"empty", "emptyCut", "emptyFit", "loaded", "fit", "zoomOut",
                                          "slidOff", "released", "live"};
  o.script = {"WAIT 20"};
  for (const std::string& s : steps) {
    if (s == "loaded") o.script.insert(o.script.end(), {"LOAD $HOME/hit.wav", "WAIT 40", "TAGREP 21"});
    o.script.insert(o.script.end(), {"WAITFILE $SYNC/" + s, "WAIT 30", "SMPTBREP", "NOTE " + s});
  }
  o.script.push_back("WAITFILE $SYNC/end");
  o.script.push_back("QUIT");
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  const double s = w.width() / kDesignWidth;
  const auto step = [&](const std::string& name) {
    w.go(name);
    EXPECT_TRUE(w.waitLog("NOTE " + name)) << w.log();
    return testsupport::lastLogLine(w.log(), "SMPTB", "NOTE " + name);
  };
  const auto centre = [&](const std::string& bar, const std::string& label, int& cx, int& cy) {
    Box b;
    if (!testsupport::FindBox(bar, "|" + label + "@", b) && !testsupport::FindBox(bar, " " + label + "@", b)) return false;
    cx = static_cast<int>((b.l + b.r) * 0.5 * s);
    cy = static_cast<int>((b.t + b.b) * 0.5 * s);
    return true;
  };
  int cx = 0, cy = 0;

  // Nothing loaded: every tool is off and each click asks for a sample.
  const std::string empty = step("empty");
  ASSERT_EQ(Field(empty, "hidden"), 0) << empty;
  const int hints0 = Field(empty, "hints");
  ASSERT_TRUE(centre(empty, "Cut", cx, cy)) << empty;
  w.click(cx, cy);
  const std::string cut = step("emptyCut");
  EXPECT_EQ(Field(cut, "hints"), hints0 + 1) << cut;
  EXPECT_EQ(Hint(cut), "Load a sample first") << cut;
  ASSERT_TRUE(centre(empty, "Fit", cx, cy));
  w.click(cx, cy);
  const std::string fit = step("emptyFit");
  EXPECT_EQ(Field(fit, "hints"), hints0 + 2) << fit;
  EXPECT_EQ(Hint(fit), "Load a sample first") << fit;

  // A WAV shown whole: "Fit" and "-" cannot be used and say nothing.
  const std::string loaded = step("loaded");
  const int hints1 = Field(loaded, "hints");
  ASSERT_TRUE(centre(loaded, "Fit", cx, cy));
  w.click(cx, cy);
  EXPECT_EQ(Field(step("fit"), "hints"), hints1) << "Fit";
  ASSERT_TRUE(centre(loaded, "-", cx, cy));
  w.click(cx, cy);
  EXPECT_EQ(Field(step("zoomOut"), "hints"), hints1) << "-";

  // The waveform's ink in the first and the last quarter of the view.
  Box view;
  ASSERT_TRUE(testsupport::FindBox(testsupport::lastLogLine(w.log(), "TAGREP", "NOTE loaded"), "TAGREP 21=", view)) << w.log();
  const auto ink = [&](const XPicture& p, double from, double to) {
    const int l = static_cast<int>(view.l * s), r = static_cast<int>(view.r * s);
    const int t = static_cast<int>(view.t * s), b = static_cast<int>(view.b * s), mid = (t + b) / 2;
    int n = 0;
    for (int x = l + static_cast<int>(from * (r - l)); x < l + static_cast<int>(to * (r - l)); ++x)
      for (int y = t + 18; y < b - 22; ++y)
        if (std::abs(y - mid) > 3 && Channel(p.at(x, y), 8) > 60) ++n;
    return n;
  };
  const XPicture shown = w.settle();
  const int loudStart = ink(shown, 0.05, 0.25), quietEnd = ink(shown, 0.75, 0.95);
  ASSERT_GT(loudStart, 4 * quietEnd + 100) << "the loud half is first";

  // "Reverse" pressed, the pointer slid off the pill, released: nothing.
  ASSERT_TRUE(centre(loaded, "Reverse", cx, cy));
  Box reverse;
  ASSERT_TRUE(testsupport::FindBox(loaded, "|Reverse@", reverse));
  w.move(cx, cy);
  w.press(1);
  w.move(cx, cy + static_cast<int>((reverse.b - reverse.t) * s) + 6);
  w.release(1);
  const std::string slid = step("slidOff");
  EXPECT_EQ(Field(slid, "undo"), 0) << slid;
  EXPECT_EQ(Field(slid, "pressed"), -1) << slid;
  const XPicture kept = w.settle();
  EXPECT_GT(ink(kept, 0.05, 0.25), 4 * ink(kept, 0.75, 0.95) + 100) << "still the loud half first";
  // Pressed and released on the pill: the sample is reversed.
  w.click(cx, cy);
  const std::string released = step("released");
  EXPECT_EQ(Field(released, "undo"), 1) << released;
  const XPicture reversed = w.settle();
  EXPECT_GT(ink(reversed, 0.75, 0.95), 4 * ink(reversed, 0.05, 0.25) + 100) << "the loud half last";

  // Live chop: the Live pill takes the accent's lit face while the chop runs.
  Box live;
  ASSERT_TRUE(testsupport::FindBox(loaded, "|Live@", live));
  const int px = static_cast<int>(live.l * s) + 3, py = static_cast<int>((live.t + live.b) * 0.5 * s);
  const std::uint32_t unlit = w.settle().at(px, py);
  ASSERT_TRUE(centre(loaded, "Live", cx, cy));
  w.click(cx, cy);
  const std::string chop = step("live");
  EXPECT_EQ(Field(chop, "live"), 1) << chop;
  const std::uint32_t lit = w.settle().at(px, py);
  vxtheme::applyAll(0, vxprefs::kNoCustomBg, "");
  EXPECT_TRUE(Near(lit, VXStyle::glPillOn, 12)) << std::hex << lit << " unlit " << unlit;
  EXPECT_FALSE(Near(unlit, VXStyle::glPillOn, 40)) << std::hex << unlit;
  w.go("end");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

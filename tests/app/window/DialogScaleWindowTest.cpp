// The editor's dialogs in a real window at the scale the user chose: the
// audio and MIDI settings opened from the Preferences key, the editor's
// Preferences panel opened from the main menu, the settings again from its
// button and the Lissajous pop-up opened from the vectoroscope are drawn as
// large as the editor around them.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/host/SettingsDialog.h"
#include "ui/analysers/LissajousPopup.h"
#include "ui/editor/EditorOverlays.h"

#include "support/XSession.h"

namespace {

using iplug::igraphics::IRECT;
using testsupport::ProgramWindow;
using testsupport::XPicture;
using testsupport::XServer;

constexpr float kDesignW = 1590.0f;
// The vectoroscope in the header, whose click opens the Lissajous pop-up.
constexpr float kScopeX = 303.0f, kScopeY = 32.0f;

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 4) return false;
  return true;
}

// The length of the run of one colour along row y through x.
int runThrough(const XPicture& pic, int x, int y) {
  const std::uint32_t c = pic.at(x, y);
  int l = x, r = x;
  while (l > 0 && near(pic.at(l - 1, y), c)) --l;
  while (r < pic.width - 1 && near(pic.at(r + 1, y), c)) ++r;
  return r - l + 1;
}

// The rectangle of tag `tag` in the last "TAGREP" line of the log.
IRECT TaggedRect(const std::string& log, int tag) {
  const std::string key = " " + std::to_string(tag) + "=";
  const std::size_t at = log.rfind(key);
  float l = 0, t = 0, r = 0, b = 0;
  if (at == std::string::npos || std::sscanf(log.c_str() + at + key.size(), "%f,%f,%f,%f", &l, &t, &r, &b) != 4)
    return IRECT();
  return IRECT(l, t, r, b);
}

// The window once it has changed from `before` and then stopped changing:
// what an event just sent shows.
XPicture Changed(ProgramWindow& w, const XPicture& before) {
  return w.changed(before, 0, 0, before.width, before.height, 1000);
}

// The user drags the editor's corner past the scale wanted (it stops at 0.7
// and at 1.6); each dialog is then as wide on the screen as its design width
// at that scale, measured along a row of its own fill.
TEST(DialogScaleWindow, EachDialogIsDrawnAtTheScaleTheCornerDragGave) {
  // A screen that holds the editor at 1.6 whole.
  XServer x(true, 3400, 2000);
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  constexpr int kLissajousTag = 16;
  for (const float wanted : {0.7f, 1.6f}) {
    SCOPED_TRACE(wanted);
    ProgramWindow::Options o;
    o.script = {"TAGREP 16",         "WAITFILE $SYNC/menu", "CLICK 1007 32", "MENUCLICK Preferences\u2026",
                "WAITFILE $SYNC/done", "QUIT"};
    ProgramWindow w(x, o);
    ASSERT_TRUE(w.waitDrawn()) << w.output();
    ASSERT_TRUE(w.waitLog("TAGREP")) << w.log();
    const float past = wanted < 1.0f ? 0.5f : 1.8f;
    w.drag(w.width() - 3, w.height() - 3, static_cast<int>(w.width() * past), static_cast<int>(w.height() * past), 60);
    // The program follows the drag at its own pace, which a loaded machine
    // slows: a pause in it is no end of the resize, so wait for the size the
    // corner stops at (generously) before measuring.
    for (int i = 0; i < 60 && std::fabs(static_cast<float>(w.width()) / kDesignW - wanted) >= 0.02f; ++i) w.settle(300);
    ASSERT_TRUE(w.waitDrawn()) << w.output();
    const float s = static_cast<float>(w.width()) / kDesignW;
    ASSERT_NEAR(s, wanted, 0.02f);
    const IRECT area(0, 0, kDesignW, static_cast<float>(w.height()) / s);
    const auto px = [s](float v) { return static_cast<int>(v * s + 0.5f); };
    const auto width = [&](const XPicture& pic, const IRECT& panel, float rowBelowTop) {
      return static_cast<float>(runThrough(pic, px(panel.MW()), px(panel.T + rowBelowTop)));
    };

    // The Preferences key opens the audio and MIDI settings: the row between
    // their title and first field.
    XPicture shown = w.settle();
    w.key("comma", {"Control_L"});
    shown = Changed(w, shown);
    const IRECT d = area.GetCentredInside(iplug::HostSettingsDialog::kPanelW, iplug::HostSettingsDialog::kPanelH);
    EXPECT_NEAR(width(shown, d, 39.0f), d.W() * s, 4.0f * s) << "Audio and MIDI from the Preferences key";
    w.key("Escape");
    shown = Changed(w, shown);

    // The main menu's "Preferences..." opens the editor's panel: the row
    // between its title and first switch.
    w.go("menu");
    shown = Changed(w, shown);
    const VXPreferences prefs(area);
    const IRECT p = prefs.PanelRect();
    EXPECT_NEAR(width(shown, p, 42.0f), p.W() * s, 4.0f * s) << "Preferences";

    // Its "Audio and MIDI..." opens the settings dialog.
    const IRECT a = prefs.AudioSettingsRect();
    w.click(px(a.MW()), px(a.MH()));
    shown = Changed(w, shown);
    EXPECT_NEAR(width(shown, d, 39.0f), d.W() * s, 4.0f * s) << "Audio and MIDI";
    w.key("Escape");
    shown = Changed(w, shown);

    // The vectoroscope opens the Lissajous pop-up: the row under its header.
    w.click(px(kScopeX), px(kScopeY));
    shown = Changed(w, shown);
    const IRECT l = TaggedRect(w.log(), kLissajousTag);
    ASSERT_FALSE(l.Empty()) << w.log();
    EXPECT_NEAR(width(shown, l, VXLissajousPopup::kHeader + 3.0f), l.W() * s, 4.0f * s) << "Lissajous";
    w.go("done");
    EXPECT_EQ(w.waitExit(), 0) << w.output();
  }
}

} // namespace

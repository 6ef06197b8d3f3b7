// The program's window among the desktop's own: placed whole inside the work
// area a bottom panel leaves.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/XSession.h"

namespace {

using testsupport::ProgramWindow;
using testsupport::XServer;
using Clock = std::chrono::steady_clock;

Display* D(XServer& x) { return static_cast<Display*>(x.display()); }

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

// The four CARDINAL values of a property (left, right, top, bottom or x, y,
// w, h), or false while it is not set.
bool FourCardinals(Display* d, Window w, const char* name, long out[4]) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const bool got = XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4, False, XA_CARDINAL, &type, &format, &n,
                                      &after, &data) == Success &&
                   data && format == 32 && n >= 4;
  if (got)
    for (int i = 0; i < 4; ++i) out[i] = reinterpret_cast<long*>(data)[i];
  if (data) XFree(data);
  return got;
}

// A dock along the screen's bottom edge that keeps `height` pixels for itself,
// as a desktop's panel does; the window manager takes it off the work area.
Window BottomPanel(Display* d, int screenW, int screenH, int height) {
  const Window root = DefaultRootWindow(d);
  const Window panel = XCreateSimpleWindow(d, root, 0, screenH - height, screenW, height, 0, 0, 0x303030);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(d, panel, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
  const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screenW - 1};
  XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 12);
  XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 4);
  XMapWindow(d, panel);
  XSync(d, False);
  return panel;
}

TEST(DesktopWindow, TheWindowOpensWholeInsideTheWorkAreaABottomPanelLeaves) {
  constexpr int kScreenW = 1366, kScreenH = 768, kPanel = 48;
  XServer x(true, kScreenW, kScreenH);
  if (!x.ok() || !x.hasWindowManager()) GTEST_SKIP() << "no Xvfb with XTest and openbox here";
  Display* d = D(x);
  const Window panel = BottomPanel(d, kScreenW, kScreenH, kPanel);
  long area[4] = {};
  for (int i = 0; i < 250 && !(FourCardinals(d, DefaultRootWindow(d), "_NET_WORKAREA", area) && area[3] == kScreenH - kPanel);
       ++i) {
    // A window manager still starting may let the first map request go by.
    XWindowAttributes wa;
    if (i % 25 == 24 && XGetWindowAttributes(d, panel, &wa) && wa.map_state == IsUnmapped) {
      XMapWindow(d, panel);
      XSync(d, False);
    }
    pause();
  }
  ASSERT_EQ(area[3], kScreenH - kPanel) << "the window manager took the panel off the work area";
  // A first start, and a scale stored on a larger screen.
  for (const char* prefs : {"", "guiScalePct=100\n"}) {
    SCOPED_TRACE(prefs);
    ProgramWindow::Options o;
    o.files["docs/Corvalith/preferences.cfg"] = std::string("Corvalith preferences 1\n") + prefs;
    o.script = {"WAIT 60", "BANNERREP", "WAITFILE $SYNC/seen", "QUIT"};
    ProgramWindow w(x, o);
    ASSERT_TRUE(w.waitDrawn()) << w.output();
    ASSERT_TRUE(w.waitLog("BANNERREP")) << w.log();
    w.settle(300);
    w.settle(300);
    long frame[4] = {}; // left, right, top, bottom
    FourCardinals(d, w.windowId(), "_NET_FRAME_EXTENTS", frame);
    // The framed window, title bar and the keys along its bottom, on the work area.
    EXPECT_GE(w.y() - frame[2], area[1]);
    EXPECT_LE(w.y() + w.height() + frame[3], area[1] + area[3]) << "the bottom under the panel";
    EXPECT_GE(w.x() - frame[0], area[0]);
    EXPECT_LE(w.x() + w.width() + frame[1], area[0] + area[2]);
    w.go("seen");
    EXPECT_EQ(w.waitExit(), 0) << w.output();
  }
}

} // namespace

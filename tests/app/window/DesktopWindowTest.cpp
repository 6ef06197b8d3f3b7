// The program's window among the desktop's own: placed whole inside the work
// area a bottom panel leaves, still answering the window manager's pings
// while a message box is up, and going on after an X error (a drag whose
// source window vanished mid-drag).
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

// A client message of the drag-and-drop protocol from `source` to the program's window.
void SendDnd(Display* d, Window target, const char* type, Window source, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = XInternAtom(d, type, False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(source);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XSync(d, False);
}

TEST(DesktopWindow, ADragWhoseSourceVanishedIsAnXErrorLoggedAndThePlayingGoesOn) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  Display* d = D(x);
  ProgramWindow::Options o;
  o.script = {"WAITFILE $SYNC/dragged", "NOTEON 60 100", "WAIT 10", "NOTEOFF 60", "NOTE alive", "WAITFILE $SYNC/quit",
              "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  // The drag begins: a source that offers more types than fit in the message,
  // so the program reads the list from the source window, which is gone by then.
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  XSync(d, False);
  XDestroyWindow(d, source);
  XSync(d, False);
  const Window target = w.windowId();
  const long uriList = static_cast<long>(XInternAtom(d, "text/uri-list", False));
  SendDnd(d, target, "XdndEnter", source, (5L << 24) | 1, uriList, 0, 0);
  const long at = static_cast<long>((w.x() + w.width() / 2) << 16 | (w.y() + w.height() / 2));
  SendDnd(d, target, "XdndPosition", source, 0, at, CurrentTime, static_cast<long>(XInternAtom(d, "XdndActionCopy", False)));
  SendDnd(d, target, "XdndLeave", source, 0, 0, 0, 0);
  w.go("dragged");
  ASSERT_TRUE(w.waitLog("NOTE alive")) << w.output();
  EXPECT_TRUE(w.running());
  EXPECT_NE(w.output().find("X error"), std::string::npos) << "the error is logged: " << w.output();
  const testsupport::XPicture still = w.settle();
  EXPECT_GT(still.distinctColours(0, 0, still.width, still.height), 16) << "the window is still drawn";
  w.go("quit");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

// A window's title as the window manager shows it (_NET_WM_NAME, else WM_NAME).
std::string TitleOf(Display* d, Window w) {
  for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 256, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data && format == 8)
      title.assign(reinterpret_cast<const char*>(data), n);
    if (data) XFree(data);
    if (!title.empty()) return title;
  }
  return {};
}

// The first viewable window titled `title` other than `other`.
Window FindTitled(Display* d, Window w, const std::string& title, Window other) {
  return testsupport::findViewableWindow(d, w, [&](Window c) { return c != other && TitleOf(d, c) == title; });
}

// Sends the window manager's ping and waits for its answer on the root window.
bool PingAnswered(Display* d, Window w, long stamp, double limitSeconds) {
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(ping);
  e.xclient.data.l[1] = stamp;
  e.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  while (Clock::now() < end) {
    while (XPending(d) > 0) {
      XEvent in;
      XNextEvent(d, &in);
      if (in.type == ClientMessage && in.xclient.message_type == protocols &&
          static_cast<Atom>(in.xclient.data.l[0]) == ping && in.xclient.data.l[1] == stamp)
        return true;
    }
    pause();
  }
  return false;
}

TEST(DesktopWindow, WhileAMessageBoxIsUpTheWindowAnswersTheWindowManager) {
  XServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb with XTest here";
  Display* d = D(x);
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  ProgramWindow::Options o;
  o.files["broken.vxwp"] = "This is not a preset.";
  o.script = {"WAITFILE $SYNC/load", "LOAD $HOME/broken.vxwp", "NOTE closed", "WAITFILE $SYNC/quit", "QUIT"};
  ProgramWindow w(x, o);
  ASSERT_TRUE(w.waitDrawn()) << w.output();
  ASSERT_TRUE(PingAnswered(d, w.windowId(), 1001, 30.0)) << "the ping before any box";
  w.go("load");
  // The refusal's box, captioned with the product's name like the window.
  Window box = 0;
  for (int i = 0; i < 750 && !box; ++i) {
    box = FindTitled(d, DefaultRootWindow(d), "Corvalith", w.windowId());
    if (!box) pause();
  }
  ASSERT_NE(box, 0u) << w.log() << w.output();
  EXPECT_FALSE(w.log().find("NOTE closed") != std::string::npos) << "the box holds the load";
  EXPECT_TRUE(PingAnswered(d, w.windowId(), 1002, 30.0)) << "the ping while the box is up";
  // Closed as the window manager closes it.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = box;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, box, False, NoEventMask, &e);
  XFlush(d);
  ASSERT_TRUE(w.waitLog("NOTE closed")) << w.output();
  w.go("quit");
  EXPECT_EQ(w.waitExit(), 0) << w.output();
}

} // namespace

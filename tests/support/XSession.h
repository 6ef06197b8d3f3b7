#pragma once
// Runs the real program in a real window and drives it as a user does: an
// Xvfb server of its own (with a window manager where one is installed), the
// program started with a private HOME and XDG folders, pointer and key events
// sent through XTest (the same events a mouse and a keyboard make), and the
// window's pixels read back from the screen. A GUI script may run inside the
// program (CORVALITH_GUISCRIPT) for reports of its state; the script's
// WAITFILE lines let a test hold it until its own events are sent.
//
// Waits never decide a result: each waits for its event (a window drawn, a
// frame that stopped changing, a log line) with a generous limit.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace testsupport {

// The first viewable window at or under top, depth first, that pick takes
// (Xlib window ids); 0 when none does.
unsigned long findViewableWindow(_XDisplay* display, unsigned long top, const std::function<bool(unsigned long)>& pick);

// An RGB picture of part of the screen.
struct XPicture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels; // 0x00RRGGBB, row by row
  std::uint32_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? pixels[static_cast<std::size_t>(y) * width + x] : 0u;
  }
  bool empty() const { return pixels.empty(); }
  // Pixels of the rectangle that differ from `other` (same size) by more than
  // `tolerance` in any channel.
  int countDifferent(const XPicture& other, int x, int y, int w, int h, int tolerance = 8) const;
  // The number of distinct colours in the rectangle (capped at `cap`).
  int distinctColours(int x, int y, int w, int h, int cap = 64) const;
  bool savePng(const std::string& path) const;
};

// An X server on a display of its own, with a window manager where openbox is
// installed. `ok()` is false where Xvfb is missing or will not start.
// A rectangle a script report prints as "<key>L,T,R,B".
struct LoggedBox {
  float l = 0, t = 0, r = 0, b = 0;
};
// Reads the rectangle after the first `key` in the text; false when there is none.
inline bool FindBox(const std::string& text, const std::string& key, LoggedBox& box) {
  const std::size_t at = text.find(key);
  return at != std::string::npos &&
         std::sscanf(text.c_str() + at + key.size(), "%f,%f,%f,%f", &box.l, &box.t, &box.r, &box.b) == 4;
}

class XServer {
public:
  explicit XServer(bool windowManager = true, int width = 1920, int height = 1080);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return display_ != nullptr; }
  bool hasWindowManager() const { return wmPid_ > 0; }
  const std::string& name() const { return name_; } // ":N"
  void* display() const { return display_; }        // the test's own connection (Display*)

private:
  std::string name_;
  void* display_ = nullptr;
  pid_t xvfbPid_ = -1, wmPid_ = -1;
};

// The program in a window of that server.
class ProgramWindow {
public:
  struct Options {
    std::vector<std::string> args{"--no-io"};
    // GUI script lines run inside the program; empty: no script.
    std::vector<std::string> script;
    // Extra environment for the program (HOME and the XDG folders are private already).
    std::map<std::string, std::string> env;
    // Files written into the private home before the start, relative to it.
    std::map<std::string, std::string> files;
  };
  ProgramWindow(XServer& server, Options options);
  ~ProgramWindow();
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // True once the program's window is mapped and drawn (more than a few
  // colours) and laid out for good: two reads in a row at one place and size
  // that differ in a sliver at most (a caret, a meter or a scope may move).
  // False after `limitSeconds`, saying on standard error what was seen.
  bool waitDrawn(double limitSeconds = 60.0);
  bool running();
  // Waits for the program to end; its exit status, or -1 on the limit.
  int waitExit(double limitSeconds = 60.0);

  // The window's place and size on the screen.
  int x() const { return x_; }
  int y() const { return y_; }
  int width() const { return w_; }
  int height() const { return h_; }
  // The program's window (an X Window id), 0 before it was found.
  unsigned long windowId() const { return window_; }

  // Pointer and keys, in window pixels. Buttons: 1 left, 2 middle, 3 right.
  void move(int x, int y);
  void press(int button);
  void release(int button);
  void click(int x, int y, int button = 1);
  void doubleClick(int x, int y);
  void drag(int x0, int y0, int x1, int y1, int steps = 12, int button = 1);
  // Positive notches scroll up (away from the user), negative down.
  void wheel(int x, int y, int notches);
  // An X key symbol name ("Return", "a", "BackSpace", "F1"), with modifier
  // symbols held around it ("Control_L", "Shift_L").
  void key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
  void type(const std::string& text);

  // The window as it is on the screen now.
  XPicture grab();
  // Waits until the window stops changing (two reads `gapMs` apart alike);
  // returns the last read.
  XPicture settle(int gapMs = 150, double limitSeconds = 20.0);
  // Waits until more than `minPixels` pixels of the area (x, y, w, h) differ
  // from `before`, then until the window stops changing: what an event just
  // sent shows, however long a loaded machine takes to draw it. Gives the
  // last read after `limitSeconds` when the area never changes.
  XPicture changed(const XPicture& before, int x, int y, int w, int h, int minPixels, double limitSeconds = 20.0);

  // Lets the script go past its "WAITFILE $SYNC/<name>" line. In script
  // lines "$SYNC/" names the private home's folder "sync" and "$HOME/" the
  // private home.
  void go(const std::string& syncName);
  // The script's log, and a wait for a line that starts with `prefix`.
  std::string log() const;
  bool waitLog(const std::string& prefix, double limitSeconds = 60.0);
  // The program's standard output and error so far.
  std::string output() const;
  const std::string& home() const { return home_; }
  std::string syncPath(const std::string& name) const { return home_ + "/sync/" + name; }

private:
  bool findWindow_();
  void flush_();

  XServer& server_;
  std::string home_;
  pid_t pid_ = -1;
  int status_ = -1;
  unsigned long window_ = 0;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

// The path of the program built beside the tests.
std::string programPath();

// The last line of a log that starts with `prefix`; with `until` given, the
// last such line before the first line that starts with `until`.
std::string lastLogLine(const std::string& log, const std::string& prefix, const std::string& until = {});

} // namespace testsupport

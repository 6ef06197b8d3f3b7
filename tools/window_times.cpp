// Times a program's start as a user sees it: from the exec (a wall-clock
// instant the caller took just before starting the program) to its window
// being viewable, and to the first frame whose pixels are drawn, the window
// no longer one flat colour. Prints "MAPPED_MS DRAWN_MS" and exits 0, or
// says why and exits 1 (the program ended, or no drawn window in time).
//   window_times SINCE_NS PID TITLE [TIMEOUT_S]
// TITLE is matched, without regard to case, anywhere in a window's name.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string WindowName(Display* d, Window w) {
  std::string name;
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    name.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  if (name.empty()) {
    char* legacy = nullptr;
    if (XFetchName(d, w, &legacy) && legacy) {
      name = legacy;
      XFree(legacy);
    }
  }
  return name;
}

// The windows under `w` (itself included, two levels down: a window
// manager's frame holds the client) whose name holds `title`.
void FindNamed(Display* d, Window w, const std::string& title, int depth, std::vector<Window>& found) {
  if (depth > 0 && Lower(WindowName(d, w)).find(title) != std::string::npos) found.push_back(w);
  if (depth > 2) return;
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned i = 0; i < n; ++i) FindNamed(d, children[i], title, depth + 1, found);
  if (children) XFree(children);
}

// A window a user sees: viewable and more than a toolkit's hidden helper
// windows (a few pixels, often off the screen).
bool Shown(Display* d, Window w, XWindowAttributes& a) {
  constexpr int kMinSide = 32;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width >= kMinSide && a.height >= kMinSide;
}

// Drawn: more than a few colours in the window; a freshly mapped window shows
// one background colour, and a cleared frame one or two.
bool Drawn(Display* d, Window w, const XWindowAttributes& a) {
  XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!img) return false;
  constexpr int kColours = 8;
  unsigned long seen[kColours];
  int count = 0;
  for (int y = 0; y < a.height && count < kColours; y += 2) {
    for (int x = 0; x < a.width && count < kColours; x += 2) {
      const unsigned long p = XGetPixel(img, x, y);
      if (std::find(seen, seen + count, p) == seen + count) seen[count++] = p;
    }
  }
  XDestroyImage(img);
  return count >= kColours;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may vanish between calls

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: window_times SINCE_NS PID TITLE [TIMEOUT_S]\n");
    return 2;
  }
  const long long since = std::atoll(argv[1]);
  const pid_t pid = static_cast<pid_t>(std::atol(argv[2]));
  const std::string title = Lower(argv[3]);
  const double timeout = argc > 4 ? std::atof(argv[4]) : 10.0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "window_times: no display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  const long long deadline = since + static_cast<long long>(timeout * 1e9);
  long long mapped = -1;
  const timespec pause{0, 1000000};
  std::vector<Window> named;
  while (NowNs() < deadline) {
    if (kill(pid, 0) != 0) {
      std::fprintf(stderr, "window_times: the program ended\n");
      return 1;
    }
    named.clear();
    FindNamed(d, DefaultRootWindow(d), title, 0, named);
    for (Window w : named) {
      XWindowAttributes a{};
      if (!Shown(d, w, a)) continue;
      if (mapped < 0) mapped = NowNs();
      if (Drawn(d, w, a)) {
        const long long drawn = NowNs();
        std::printf("%.1f %.1f\n", static_cast<double>(mapped - since) / 1e6, static_cast<double>(drawn - since) / 1e6);
        XCloseDisplay(d);
        return 0;
      }
    }
    nanosleep(&pause, nullptr);
  }
  std::fprintf(stderr, "window_times: no drawn window named \"%s\" in %.0f s\n", argv[3], timeout);
  XCloseDisplay(d);
  return 1;
}

/*
 * Runs a program in a private virtual X display, feeds it mouse and keyboard events and reads back
 * what it shows. An XServer starts Xvfb, and openbox if asked for and found, and holds the
 * connection every later call goes through, so it must outlive each ProgramWindow using it. A
 * ProgramWindow starts the program in a temporary home, finds its window by process id and turns
 * window coordinates into screen ones from the place last found. Input therefore needs an earlier
 * successful search, which waitDrawn, settle and changed perform. Pictures come back as XPicture
 * values, compared pixel by pixel to tell when drawing has stopped.
 */
#include "support/XSession.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

// Searches depth first from w itself and returns the first window that pick accepts and that is
// viewable, or 0. An accepted window that is not viewable does not end the search: its children
// are still tried. The descent matters under a window manager, which puts the program's window
// inside a frame of its own.
unsigned long findViewableWindow(Display* d, unsigned long w, const std::function<bool(unsigned long)>& pick) {
  XWindowAttributes wa;
  if (pick(w) && XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable) return w;
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  // A window can be destroyed while the tree is being walked; the query then fails and this branch
  // counts as having no match.
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) found = findViewableWindow(d, kids[i], pick);
  if (kids) XFree(kids);
  return found;
}

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// How long an event is left to reach the program before the next one: the
// program reads its queue at its own pace, and a press and a release that
// arrive in one read still count as both.
constexpr int kEventGapMs = 15;
constexpr int kPollMs = 40;
// A window showing fewer distinct colours than this is taken as not drawn yet.
constexpr int kDrawnColours = 16;
// A window counts as settled while at most 1/kSettledShare of it changes.
constexpr int kSettledShare = 100;

Display* D(void* p) { return static_cast<Display*>(p); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Tells whether an executable of this name lies in a PATH folder, so that a missing server or
// window manager is noticed before anything is spawned. Empty PATH entries are skipped.
bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// The current environment with `over` set and `drop` removed.
std::vector<std::string> environment(const std::map<std::string, std::string>& over,
                                     const std::set<std::string>& drop = {}) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string kv = *e;
    const std::string key = kv.substr(0, kv.find('='));
    // Inherited entries about to be overridden are left out here, since a name listed twice would
    // leave it to the reader which value wins. A name in both sets still ends up set, because drop
    // filters only the inherited entries and over is appended afterwards.
    if (over.count(key) || drop.count(key)) continue;
    out.push_back(kv);
  }
  for (const auto& [k, v] : over) out.push_back(k + "=" + v);
  return out;
}

// Starts argv[0], looked up on PATH when it has no slash, and returns its process id or -1.
// Descriptors without close-on-exec are inherited, which is how Xvfb receives its pipe. The caller
// owns the child and must reap it, through stop or waitpid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outPath,
            int keepFd = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!outPath.empty()) {
    // Output is opened first and then duplicated onto standard error, so both streams append to
    // one file in the order they are written. An empty outPath leaves both as the parent has them.
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  (void)keepFd;
  // These arrays only point into the caller's strings, which stay alive until the spawn call
  // returns; both must end in a null pointer.
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Asks the child to end, waits up to limitSeconds, then kills it. Either way the child is reaped
// and pid becomes -1, so a second call does nothing and a number the system has since reused is
// never signalled.
void stop(pid_t& pid, double limitSeconds = 10.0) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  int status = 0;
  while (Clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    sleepMs(20);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  pid = -1;
}

// Tells whether w carries the property, whatever its type.
bool hasAtomProperty(Display* d, Window w, const char* name) {
  // With True the atom is looked up but not created: as long as no client has used the name the
  // result is None, and a polling caller simply asks again.
  const Atom a = XInternAtom(d, name, True);
  if (a == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  // Asking for an absent property still returns Success, with the type set to None, so both have
  // to be checked.
  const bool got = XGetWindowProperty(d, w, a, 0, 1, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
                       Success &&
                   type != None;
  if (data) XFree(data);
  return got;
}

// Reads a single 32-bit CARDINAL, or gives -1 when the property is missing, has another type or is
// empty. Xlib hands format 32 data over as an array of C longs, eight bytes each on 64-bit Linux,
// hence the read through unsigned long.
long cardinalProperty(Display* d, Window w, Atom a) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long v = -1;
  if (XGetWindowProperty(d, w, a, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success && data &&
      n == 1 && format == 32)
    v = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return v;
}

// Finds the viewable window whose pidAtom property equals pid. Windows of 64 pixels or less in
// either direction are passed over, so a tiny helper window of the same process is not mistaken
// for the main one.
Window findByPid(Display* d, Window w, Atom pidAtom, long pid) {
  return findViewableWindow(d, w, [&](Window c) {
    XWindowAttributes wa;
    return cardinalProperty(d, c, pidAtom) == pid && XGetWindowAttributes(d, c, &wa) && wa.width > 64 && wa.height > 64;
  });
}

// Xlib's default handler ends the whole process on a protocol error. Windows may disappear between
// being listed and being queried, so errors are swallowed and callers rely on return values
// instead.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

// ---- pictures ----------------------------------------------------------------------------

int XPicture::countDifferent(const XPicture& other, int x0, int y0, int w, int h, int tolerance) const {
  // A pixel counts once, as soon as one of its three colour channels differs by more than
  // tolerance. With tolerance 8, 0x102030 against 0x102038 is equal, and against 0x102039
  // different. The rectangle is not clipped here, so it should lie within both pictures.
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const std::uint32_t a = at(x, y), b = other.at(x, y);
      for (int s = 0; s < 24; s += 8) {
        const int ca = static_cast<int>((a >> s) & 0xff), cb = static_cast<int>((b >> s) & 0xff);
        if (std::abs(ca - cb) > tolerance) {
          ++n;
          break;
        }
      }
    }
  return n;
}

int XPicture::distinctColours(int x0, int y0, int w, int h, int cap) const {
  std::set<std::uint32_t> seen;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      seen.insert(at(x, y));
      // Stopping at cap keeps the set small on a picture with many colours; a result equal to cap
      // means that many or more.
      if (static_cast<int>(seen.size()) >= cap) return cap;
    }
  return static_cast<int>(seen.size());
}

bool XPicture::savePng(const std::string& path) const {
  if (empty()) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Rows are copied one at a time because cairo's stride may be wider than width * 4 bytes. RGB24
  // keeps each pixel in 32 bits with the top byte unused, the same layout as pixels.
  for (int y = 0; y < height; ++y)
    std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride, &pixels[static_cast<std::size_t>(y) * width],
                static_cast<std::size_t>(width) * 4);
  // Cairo has to be told that its memory was written directly before it uses the surface again.
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// ---- the server ----------------------------------------------------------------------------

XServer::XServer(bool windowManager, int width, int height) {
  // Each failure in this constructor returns early and leaves no usable connection, so callers
  // check the display before using it.
  if (!onPath("Xvfb")) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The write end must reach Xvfb as a descriptor it can name: clear close-on-exec.
  ::fcntl(fds[1], F_SETFD, 0);
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // With -displayfd the server picks a free display number itself and writes it, followed by a
  // newline, once it is ready, so parallel test runs do not collide. -noreset keeps it from
  // resetting when its last client disconnects.
  xvfbPid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
                    "-noreset"},
                   environment({}), "/dev/null");
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (xvfbPid_ > 0 && Clock::now() < end) {
    if (::poll(&p, 1, kPollMs) > 0) {
      char c = 0;
      // The parent has closed its own write end, so a server that dies early shows up here as end
      // of file rather than as a wait for the full 30 seconds. The digits 9, 9 and a newline give
      // display ":99".
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number.push_back(c);
    }
  }
  ::close(fds[0]);
  if (number.empty()) {
    stop(xvfbPid_);
    return;
  }
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) {
    stop(xvfbPid_);
    return;
  }
  XSetErrorHandler(ignoreXErrors);
  int ev = 0, er = 0, maj = 0, min = 0;
  // All input is sent through the XTest extension, so a server without it is of no use and is shut
  // down.
  if (!XTestQueryExtension(D(display_), &ev, &er, &maj, &min)) {
    XCloseDisplay(D(display_));
    display_ = nullptr;
    stop(xvfbPid_);
    return;
  }
  // Without openbox on PATH the server runs with no window manager.
  if (windowManager && onPath("openbox")) {
    wmPid_ = spawn({"openbox", "--sm-disable"}, environment({{"DISPLAY", name_}}), "/dev/null");
    const Window root = DefaultRootWindow(D(display_));
    const auto wmEnd = Clock::now() + std::chrono::seconds(15);
    // A window manager following the EWMH convention sets this property on the root window once it
    // is in charge; a program started earlier could have its window mapped unmanaged and then
    // moved. After 15 seconds the wait is given up and the server is used as it is.
    while (wmPid_ > 0 && Clock::now() < wmEnd && !hasAtomProperty(D(display_), root, "_NET_SUPPORTING_WM_CHECK"))
      sleepMs(kPollMs);
  }
}

// The connection is closed first, and the window manager is stopped while its server is still
// there.
XServer::~XServer() {
  if (display_) XCloseDisplay(D(display_));
  stop(wmPid_);
  stop(xvfbPid_);
}

// ---- the program ---------------------------------------------------------------------------

std::string programPath() { return CORVALITH_PROGRAM_PATH; }

ProgramWindow::ProgramWindow(XServer& server, Options options) : server_(server) {
  std::string tmpl = (fs::temp_directory_path() / "window-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return;
  home_ = tmpl;
  for (const char* sub : {"config", "data", "cache", "docs", "tmp", "sync"}) fs::create_directories(home_ + "/" + sub);
  // Paths are relative to the temporary home, and the files are in place before the program
  // starts, so it finds them on its first read.
  for (const auto& [rel, text] : options.files) {
    const fs::path p = fs::path(home_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::map<std::string, std::string> env = {
      {"DISPLAY", server.name()},           {"HOME", home_},
      {"XDG_CONFIG_HOME", home_ + "/config"}, {"XDG_DATA_HOME", home_ + "/data"},
      {"XDG_CACHE_HOME", home_ + "/cache"},   {"XDG_DOCUMENTS_DIR", home_ + "/docs"},
      {"TMPDIR", home_ + "/tmp"},             {"TEMP", home_ + "/tmp"},
  };
  if (!options.script.empty()) {
    std::ofstream s(home_ + "/script.txt");
    for (std::string line : options.script) {
      // Both placeholders become absolute paths. The search resumes after the inserted text, so a
      // path that happened to contain the placeholder would not be expanded again and again.
      for (const auto& [word, path] : {std::pair<std::string, std::string>{"$SYNC/", home_ + "/sync/"},
                                       {"$HOME/", home_ + "/"}})
        for (std::size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + path.size()))
          line.replace(at, word.size(), path);
      s << line << "\n";
    }
    env["CORVALITH_GUISCRIPT"] = home_ + "/script.txt," + home_ + "/script-log.txt";
  }
  // Applied last, so a test's own settings win over the folders and the script setting above.
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> argv{programPath()};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  // The Wayland and SDL driver variables are dropped so that the user's session cannot draw the
  // window away from the test display. CORVALITH_GUISCRIPT is dropped only as an inherited value;
  // one set above or by the test is kept.
  pid_ = spawn(argv, environment(env, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "CORVALITH_GUISCRIPT"}),
               home_ + "/out.txt");
}

ProgramWindow::~ProgramWindow() {
  // The program is stopped before its home is removed, so it is no longer writing there. Setting
  // CORVALITH_KEEP_WINDOW_HOME leaves the folder for inspection.
  if (pid_ > 0) stop(pid_);
  std::error_code ec;
  if (!home_.empty() && !std::getenv("CORVALITH_KEEP_WINDOW_HOME")) fs::remove_all(home_, ec);
}

bool ProgramWindow::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // The exit status can be collected only once, so it is stored here and pid_ is cleared; later
  // calls return false at once.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // A normal exit keeps its code, while death by a signal follows the shell's convention: signal
    // 11 gives 128 + 11 = 139.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
  }
  return true;
}

// Returns the stored status, or -1 on timeout, which no exit can produce because codes run from 0
// to 255. The program is left running after a timeout.
int ProgramWindow::waitExit(double limitSeconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  while (running()) {
    if (Clock::now() >= end) return -1;
    sleepMs(kPollMs);
  }
  return status_;
}

// Looks the window up afresh and records its place and size. On failure the previous values stay
// as they were, so callers that need a current position must check the result.
bool ProgramWindow::findWindow_() {
  Display* d = D(server_.display());
  if (!d || pid_ <= 0) return false;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  const Window w = findByPid(d, DefaultRootWindow(d), pidAtom, pid_);
  if (!w) return false;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(d, w, &wa)) return false;
  Window child = 0;
  int ax = 0, ay = 0;
  // The attributes give a position relative to the parent, which may be a window manager's frame;
  // translating the window's own corner to the root gives true screen coordinates.
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &ax, &ay, &child);
  window_ = w;
  x_ = ax;
  y_ = ay;
  w_ = wa.width;
  h_ = wa.height;
  return true;
}

namespace {

// The bounding box of the pixels two pictures of one size differ in, as
// "L,T,R,B" (for a failure's message).
std::string changedBox(const XPicture& a, const XPicture& b) {
  // Starts from an inverted box, so the first differing pixel sets all four edges. Both edges of
  // the result are inclusive.
  int l = a.width, t = a.height, r = -1, bottom = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.countDifferent(b, x, y, 1, 1) > 0) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        bottom = std::max(bottom, y);
      }
  return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(bottom);
}

} // namespace

// Waits for a window that has enough colours and then holds still over two successive reads. On
// timeout or if the program ends, it prints the last reason for not being satisfied and returns
// false.
bool ProgramWindow::waitDrawn(double limitSeconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  XPicture last;
  int lastX = 0, lastY = 0;
  std::string why = "no window of the program appeared";
  while (Clock::now() < end && running()) {
    if (findWindow_()) {
      XPicture now = grab();
      const int colours = now.empty() ? 0 : now.distinctColours(0, 0, now.width, now.height);
      if (colours < kDrawnColours) {
        why = "the window showed " + std::to_string(colours) + " colours";
      } else if (!last.empty() && last.width == now.width && last.height == now.height && lastX == x_ &&
                 lastY == y_) {
        // Drawn and laid out for good once two reads in a row at one place
        // and size differ in a sliver of the window at most: a caret
        // blinks, meters, scopes and a text field's prompt keep moving, but
        // a layout drawn again at another size changes most of it.
        const int changed = now.countDifferent(last, 0, 0, now.width, now.height);
        // For an 800 by 600 window up to 480000 / 100 = 4800 pixels may differ.
        if (changed <= now.width * now.height / kSettledShare) {
          // A window manager may still be placing the frame: raise and focus it once drawn.
          Display* d = D(server_.display());
          XRaiseWindow(d, window_);
          XSetInputFocus(d, window_, RevertToParent, CurrentTime);
          flush_();
          // Raising and focusing may let the window manager finish placing the frame, so the
          // position is read again for the input that follows.
          findWindow_();
          return true;
        }
        why = std::to_string(changed) + " pixels kept changing, within " + changedBox(now, last);
      } else {
        why = "the window kept moving or changing its size";
      }
      // Kept even when the picture was rejected, so the next read is compared with the newest one
      // and not with an older state.
      last = std::move(now);
      lastX = x_;
      lastY = y_;
    }
    sleepMs(kPollMs * 3);
  }
  std::fprintf(stderr, "waitDrawn: not drawn: %s\n", running() ? why.c_str() : "the program ended");
  return false;
}

void ProgramWindow::flush_() {
  // XSync returns only after the server has processed the requests; the pause then gives the
  // program time to read the events.
  XSync(D(server_.display()), False);
  sleepMs(kEventGapMs);
}

void ProgramWindow::move(int x, int y) {
  // Coordinates are relative to the window as last found. If it has moved since, the pointer lands
  // in the wrong place until the window is looked up again.
  XTestFakeMotionEvent(D(server_.display()), -1, x_ + x, y_ + y, CurrentTime);
  flush_();
}

void ProgramWindow::press(int button) {
  XTestFakeButtonEvent(D(server_.display()), static_cast<unsigned>(button), True, CurrentTime);
  flush_();
}

void ProgramWindow::release(int button) {
  XTestFakeButtonEvent(D(server_.display()), static_cast<unsigned>(button), False, CurrentTime);
  flush_();
}

void ProgramWindow::click(int x, int y, int button) {
  move(x, y);
  press(button);
  release(button);
}

void ProgramWindow::doubleClick(int x, int y) {
  move(x, y);
  // The four button events go to the server at once: a test held off its
  // processor between them must not stretch the two clicks apart.
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(D(server_.display()), 1, True, CurrentTime);
    XTestFakeButtonEvent(D(server_.display()), 1, False, CurrentTime);
  }
  flush_();
}

void ProgramWindow::drag(int x0, int y0, int x1, int y1, int steps, int button) {
  move(x0, y0);
  press(button);
  // The last step lands exactly on the end point, as the division is exact there. From 0 to 10 in
  // 4 steps the pointer visits 2, 5, 7 and 10. With steps at zero it is a press and release at the
  // start.
  for (int i = 1; i <= steps; ++i)
    move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  release(button);
}

void ProgramWindow::wheel(int x, int y, int notches) {
  move(x, y);
  // X reports the wheel as buttons: 4 is up and 5 is down, one press and release per notch. Zero
  // notches only move the pointer.
  const int button = notches > 0 ? 4 : 5;
  for (int i = 0; i < std::abs(notches); ++i) {
    press(button);
    release(button);
  }
}

void ProgramWindow::key(const std::string& keysym, const std::vector<std::string>& modifiers) {
  Display* d = D(server_.display());
  std::vector<KeyCode> mods;
  for (const auto& m : modifiers) mods.push_back(XKeysymToKeycode(d, XStringToKeysym(m.c_str())));
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  // Checked before any modifier goes down, so an unknown key name sends nothing and leaves no
  // modifier held.
  if (!code) return;
  for (KeyCode m : mods) XTestFakeKeyEvent(d, m, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  flush_();
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  // Modifiers come up after the key and in reverse order, so the key's release is still seen with
  // them held.
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  flush_();
}

void ProgramWindow::type(const std::string& text) {
  Display* d = D(server_.display());
  for (char ch : text) {
    // Printable ASCII key symbols have the character's own code.
    const KeySym sym = static_cast<unsigned char>(ch);
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) continue;
    // The first symbol on a key is what it gives unshifted. For "a" that matches and no shift is
    // sent; "A" sits on the same key but differs, so Shift is held around it. Characters with no
    // key on this keyboard are skipped.
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
    flush_();
  }
}

// Returns a picture the size of the window, or an empty one when there is no known size, no part
// on the screen or the read fails.
XPicture ProgramWindow::grab() {
  XPicture pic;
  Display* d = D(server_.display());
  if (!d || w_ <= 0 || h_ <= 0) return pic;
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  // The read is clipped to the screen, since XGetImage fails for an area reaching outside it. With
  // x_ = -10 and w_ = 100, 90 columns are read from screen column 0 and stored from picture column
  // 10; the rest stays black.
  const int x0 = std::max(0, x_), y0 = std::max(0, y_);
  const int w = std::min(sw, x_ + w_) - x0, h = std::min(sh, y_ + h_) - y0;
  if (w <= 0 || h <= 0) return pic;
  // Reading the root window takes what the screen shows there, including menus or other windows
  // lying on top.
  XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
  if (!img) return pic;
  pic.width = w_;
  pic.height = h_;
  pic.pixels.assign(static_cast<std::size_t>(w_) * h_, 0u);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pic.pixels[static_cast<std::size_t>(y + y0 - y_) * w_ + (x + x0 - x_)] =
          static_cast<std::uint32_t>(XGetPixel(img, x, y)) & 0xffffffu;
  XDestroyImage(img);
  return pic;
}

// Waits for two successive pictures with no differing pixel at all, stricter than waitDrawn. At
// the time limit it returns the newest picture, so a window that keeps animating costs the full
// wait and gives no sign of it.
XPicture ProgramWindow::settle(int gapMs, double limitSeconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  findWindow_();
  XPicture last = grab();
  while (Clock::now() < end) {
    sleepMs(gapMs);
    findWindow_();
    XPicture now = grab();
    if (now.width == last.width && now.height == last.height &&
        now.countDifferent(last, 0, 0, now.width, now.height, 0) == 0)
      return now;
    last = std::move(now);
  }
  return last;
}

// Waits until more than minPixels in the rectangle differ from before, then lets the window
// settle. A timeout is not reported: the settled picture comes back either way, and the caller
// must compare it. A window of another size does not count as changed here, since the two pictures
// could not be compared.
XPicture ProgramWindow::changed(const XPicture& before, int x, int y, int w, int h, int minPixels,
                                double limitSeconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  while (Clock::now() < end) {
    findWindow_();
    const XPicture now = grab();
    if (now.width == before.width && now.height == before.height && now.countDifferent(before, x, y, w, h) > minPixels)
      break;
    sleepMs(25);
  }
  return settle();
}

// The stream is a temporary, so the file is written and closed before this returns.
void ProgramWindow::go(const std::string& syncName) { std::ofstream(syncPath(syncName)) << "go\n"; }

std::string ProgramWindow::log() const {
  std::ifstream in(home_ + "/script-log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole log is read again on each round, so a line written before the call also counts;
// waiting for a repeated prefix is met at once by its earlier entry.
bool ProgramWindow::waitLog(const std::string& prefix, double limitSeconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(limitSeconds);
  while (Clock::now() < end) {
    std::istringstream in(log());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(prefix, 0) == 0) return true;
    if (!running()) return false;
    sleepMs(kPollMs);
  }
  return false;
}

std::string ProgramWindow::output() const {
  std::ifstream in(home_ + "/out.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the last line starting with prefix before the first line starting with until; an empty
// until searches the whole log. For the lines "a 1", "a 2", "end", "a 3" with prefix "a" and until
// "end" the result is "a 2". It is empty when nothing matches.
std::string lastLogLine(const std::string& log, const std::string& prefix, const std::string& until) {
  std::string last;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!until.empty() && line.rfind(until, 0) == 0) break;
    if (line.rfind(prefix, 0) == 0) last = line;
    // A final line without a newline has been examined by now, so the loop can end.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return last;
}

} // namespace testsupport

/*
 * Answers the program's questions about the desktop and the machine, mostly from environment
 * variables, /proc and SDL, and hands files to desktop programs. Failures come back as an empty
 * string, zero, false or a default, so callers test the result instead of catching an error. The
 * folder lookups build on the home folder, the /proc readers and the settings reader share one
 * bounded file read, and the window functions feed SDL's measurements into plain arithmetic.
 * Helper programs are spawned with the filtered child environment and reaped on detached threads,
 * so the caller does not wait for them to finish.
 */
#include "framework/platform/VXPlatform.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "framework/platform/OwnEnvironment.h"

namespace vxmac {
namespace {

constexpr int kDefaultDoubleClickMs = 500;
// Both bounds are exclusive: a setting of exactly 0.05 or 5 seconds already gives the default.
constexpr double kMinDoubleClickSeconds = 0.05;
constexpr double kMaxDoubleClickSeconds = 5.0;
// Caps what the frame may add to the view on each axis, so an odd window measurement cannot eat up
// the screen.
constexpr int kMaxWindowExtra = 400;
constexpr int kUnmeasuredTitleBar = 40;
constexpr std::uint64_t kMeminfoUnitBytes = 1024;  // meminfo counts in kB
constexpr std::size_t kMaxProcFileBytes = 1 << 16;

std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An absolute XDG folder from the environment, else home + suffix.
std::string xdgDir(const char* variable, const char* homeSuffix) {
  // A relative value is ignored as if unset: XDG_CACHE_HOME=cache with home /home/u gives
  // /home/u/.cache. The result is empty only when no home is known either.
  const std::string v = envOrEmpty(variable);
  if (!v.empty() && v[0] == '/') return v;
  const std::string home = homeDir();
  return home.empty() ? std::string() : home + homeSuffix;
}

// Reads into a fixed buffer because files under /proc report a size of zero. A file that cannot be
// opened gives an empty string, and anything past 64 KiB is cut off.
std::string readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(kMaxProcFileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text;
}

// Exists for its address, which tells dladdr which loaded module holds this code.
void anchor() {}

} // namespace

std::string homeDir() {
  // An empty HOME counts as unset, and the user database is asked instead.
  if (std::string home = envOrEmpty("HOME"); !home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string cachesDir() { return xdgDir("XDG_CACHE_HOME", "/.cache"); }
std::string configDir() { return xdgDir("XDG_CONFIG_HOME", "/.config"); }
std::string dataDir() { return xdgDir("XDG_DATA_HOME", "/.local/share"); }

std::string documentsDir() {
  // Unlike the folders above, this variable is taken as it stands, without a check that it is
  // absolute.
  if (std::string docs = envOrEmpty("XDG_DOCUMENTS_DIR"); !docs.empty()) return docs;
  const std::string home = homeDir();
  return home.empty() ? std::string() : home + "/Documents";
}

// Trailing slashes go so that callers can append "/name", but a lone "/" stays: "/var/tmp//" gives
// "/var/tmp" and "///" gives "/".
std::string tempDir() {
  std::string t = envOrEmpty("TMPDIR");
  if (t.empty()) t = envOrEmpty("TEMP");
  if (t.empty()) t = "/tmp";
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

std::string machineSupportDir() { return "/usr/share"; }

std::string moduleBinaryDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::string path = info.dli_fname;
  // The main program reports its name as it was started; ask the kernel then.
  if (path.find('/') == std::string::npos || path[0] != '/') {
    char buf[PATH_MAX] = {};
    // readlink writes no terminating zero, so the length it returns sets the end of the path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    path.assign(buf, static_cast<std::size_t>(n));
  }
  const std::size_t slash = path.rfind('/');
  // A module directly under "/" gives an empty string, the same as an unknown one.
  if (slash == std::string::npos || slash == 0) return {};
  return path.substr(0, slash);
}

std::uint64_t availPhysBytesFrom(const std::string& meminfo) {
  std::istringstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    // The name must stand at the start of the line; other lines are passed over.
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    const char* p = line.c_str() + std::strlen("MemAvailable:");
    char* end = nullptr;
    errno = 0;
    // strtoull skips the padding and stops at the unit: "MemAvailable:    2048 kB" reads 2048 and
    // returns 2097152 bytes.
    const unsigned long long kb = std::strtoull(p, &end, 10);
    // No digits, or a number too large to hold, reads as 0, which callers cannot tell from a
    // missing line.
    if (end == p || errno == ERANGE) return 0;
    return static_cast<std::uint64_t>(kb) * kMeminfoUnitBytes;
  }
  return 0;
}

std::uint64_t availPhysBytes() { return availPhysBytesFrom(readSmallFile("/proc/meminfo")); }

void setThreadBackgroundQos() {
  // SCHED_BATCH accepts only priority 0, which the zeroed struct supplies. A refusal is ignored
  // and the thread keeps its former policy.
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

bool setThreadRealtime(int priority) {
  const int lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
  sched_param param{};
  // A priority outside the policy's range would make the call fail, so it is pulled to the nearest
  // end. The call can still be refused for lack of privilege, which returns false.
  param.sched_priority = std::clamp(priority, lo, hi);
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

int doubleClickTimeFromSeconds(double seconds) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives the
  // default.
  if (!(seconds > kMinDoubleClickSeconds && seconds < kMaxDoubleClickSeconds)) return kDefaultDoubleClickMs;
  return static_cast<int>(seconds * 1000.0 + 0.5);
}

int doubleClickTimeMs() {
  const std::string config = configDir();
  if (config.empty()) return kDefaultDoubleClickMs;
  std::istringstream in(readSmallFile(config + "/gtk-3.0/settings.ini"));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // Blanks around the key are dropped so that "gtk-double-click-time = 250" matches; strtod
    // skips those before the value.
    key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }), key.end());
    if (key != "gtk-double-click-time") continue;
    const char* p = line.c_str() + eq + 1;
    char* end = nullptr;
    const double ms = std::strtod(p, &end);
    // The first matching line decides. 250 becomes 0.25 seconds and comes back as 250; text that
    // is no number goes in as NaN and gives the default.
    return doubleClickTimeFromSeconds(end == p ? NAN : ms / 1000.0);
  }
  return kDefaultDoubleClickMs;
}

std::string macRomanToUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Every Mac OS Roman byte takes at most three UTF-8 bytes.
  std::string out(bytes.size() * 3, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // Only a complete conversion counts; a partial one gives an empty string.
  if (r == static_cast<std::size_t>(-1) || inLeft != 0) return {};
  out.resize(out.size() - outLeft);
  // The text ends at its first zero byte, so a zero-padded fixed-length field loses its padding.
  return out.substr(0, out.find('\0'));
}

int processId() { return static_cast<int>(::getpid()); }

bool processAlive(int pid) {
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but
  // belongs to someone else.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

double processStartUnix(int pid) {
  if (pid <= 0) return 0.0;
  // Field 22 of /proc/<pid>/stat is the start in clock ticks after boot; the
  // command name (field 2) may hold spaces, so count from its closing ')'.
  const std::string stat = readSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0.0;
  // What follows the ')' begins with field 3, hence the loop's starting number.
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  constexpr int kStartTimeField = 22;
  constexpr int kFirstFieldAfterName = 3;
  unsigned long long ticks = 0;
  for (int i = kFirstFieldAfterName; i <= kStartTimeField; ++i) {
    if (!(fields >> field)) return 0.0;
    if (i == kStartTimeField) ticks = std::strtoull(field.c_str(), nullptr, 10);
  }
  std::istringstream boot(readSmallFile("/proc/stat"));
  std::string key;
  long long btime = -1;
  while (boot >> key)
    if (key == "btime") {
      boot >> btime;
      break;
    }
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (btime < 0 || hz <= 0) return 0.0;
  // Boot time plus ticks turned into seconds: btime 1000, 250 ticks and 100 ticks a second give
  // 1002.5.
  return static_cast<double>(btime) + static_cast<double>(ticks) / static_cast<double>(hz);
}

// Strict check: overlong forms, surrogates, values past 0x10FFFF and cut-off sequences are
// refused. Empty text is valid.
bool isValidUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is never
    // read past.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Smallest code point that needs each length, indexed by that length. C3 A9 gives 0xE9 and
    // passes; C0 80 gives 0, below 0x80, and is refused as overlong.
    static constexpr std::uint32_t kMinOf[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinOf[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool setClipboardText(const std::string& utf8) {
  // SDL takes a C string, so a zero byte inside would silently cut the text short.
  if (!isValidUtf8(utf8) || utf8.find('\0') != std::string::npos) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  return SDL_SetClipboardText(utf8.c_str()) == 0;
}

// True means only that the opener was started; whether it managed to open the path is not
// reported.
bool openWithDesktop(const std::string& path) {
  if (path.empty()) return false;
  // A path that starts with '-' would read as an option.
  const std::string arg = path[0] == '-' ? "./" + path : path;
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(arg.c_str()), nullptr};
  pid_t pid = 0;
  // The vector has to outlive the spawn call, which reads the pointers from it.
  std::vector<char*> env = childEnvironment();
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, env.data()) != 0) return false;
  // xdg-open returns once the program is handed the file; reap it then.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

namespace {

// A file URI of an absolute path: every byte but the unreserved ones and '/'
// percent-encoded, so a comma cannot split dbus-send's array argument.
std::string fileUri(const std::string& absolutePath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : absolutePath) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

} // namespace

void revealInFinder(const std::string& path) {
  if (path.empty() || !isValidUtf8(path)) return;
  struct stat st {};
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (::stat(path.c_str(), &st) != 0) {
    // A missing item: the folder it would be in.
    if (!parent.empty()) openWithDesktop(parent);
    return;
  }
  const std::string folder = parent.empty() ? path : parent;
  // The desktop's file manager shows the item selected in its folder; where
  // none answers the call, the folder opens with the desktop's opener.
  std::error_code ec;
  // A file URI needs an absolute path; when none can be formed, the path is used as given.
  const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  std::string items = "array:string:" + fileUri(ec ? path : absolute);
  char program[] = "dbus-send";
  // With --print-reply dbus-send waits for the answer, so its exit code tells whether the call
  // succeeded.
  char session[] = "--session", reply[] = "--print-reply", dest[] = "--dest=org.freedesktop.FileManager1",
       type[] = "--type=method_call", object[] = "/org/freedesktop/FileManager1",
       method[] = "org.freedesktop.FileManager1.ShowItems", startup[] = "string:";
  char* argv[] = {program, session, reply, dest, type, object, method, items.data(), startup, nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // The printed reply and any error text would otherwise land in this program's own output.
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  std::vector<char*> env = childEnvironment();
  const bool started = posix_spawnp(&pid, program, &quiet, nullptr, argv, env.data()) == 0;
  posix_spawn_file_actions_destroy(&quiet);
  if (!started) {
    openWithDesktop(folder);
    return;
  }
  // The answer comes once the file manager has shown the item (or refused).
  std::thread([pid, folder] {
    int status = 0;
    // A failed wait, a death by signal and a non-zero exit all count as not shown. The thread
    // holds its own copy of the folder because it outlives this call.
    const bool shown = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!shown) openWithDesktop(folder);
  }).detach();
}

// Finds the largest view that fits once the frame is taken off the visible area. An 800x600 view
// in an 810x640 window on a 1920x1040 area leaves 1910x1000. A view without size returns false
// with the outputs untouched; too small an area returns false after they are written.
bool screenFit(double viewW, double viewH, double windowW, double windowH, double visibleW, double visibleH,
               int& viewWidth, int& viewHeight, int& availWidth, int& availHeight) {
  const int vw = static_cast<int>(std::lround(viewW));
  const int vh = static_cast<int>(std::lround(viewH));
  if (vw <= 0 || vh <= 0) return false;
  const int extraW = std::clamp(static_cast<int>(std::lround(windowW)) - vw, 0, kMaxWindowExtra);
  const int extraH = std::clamp(static_cast<int>(std::lround(windowH)) - vh, 0, kMaxWindowExtra);
  viewWidth = vw;
  viewHeight = vh;
  availWidth = static_cast<int>(visibleW) - extraW;
  availHeight = static_cast<int>(visibleH) - extraH;
  return availWidth > 0 && availHeight > 0;
}

bool viewScreenFit(void* view, int& viewWidth, int& viewHeight, int& availWidth, int& availHeight) {
  auto* window = static_cast<SDL_Window*>(view);
  if (!window) return false;
  int display = SDL_GetWindowDisplayIndex(window);
  // A window that SDL can place on no display is measured against the first one.
  if (display < 0) display = 0;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  int top = 0, left = 0, bottom = 0, right = 0;
  // Where the borders cannot be read, the frame counts as zero.
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  return screenFit(w, h, w + left + right, h + top + bottom, usable.w, usable.h, viewWidth, viewHeight, availWidth,
                   availHeight);
}

bool viewWorkArea(void* view, int& availWidth, int& availHeight) {
  int viewW = 0, viewH = 0;
  if (!viewScreenFit(view, viewW, viewH, availWidth, availHeight)) return false;
  // A hidden window may not have its frame measured yet, so room for a title bar is held back,
  // which is why the height is tested again.
  if (SDL_GetWindowFlags(static_cast<SDL_Window*>(view)) & SDL_WINDOW_HIDDEN) availHeight -= kUnmeasuredTitleBar;
  return availWidth > 0 && availHeight > 0;
}

void keepViewOnScreen(void* view) {
  auto* window = static_cast<SDL_Window*>(view);
  if (!window) return;
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) display = 0;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  // The far edges first, so a window wider than the area keeps its title bar in reach.
  const int nx = std::max(std::min(x, usable.x + usable.w - w - right), usable.x + left);
  const int ny = std::max(std::min(y, usable.y + usable.h - h - bottom), usable.y + top);
  // Moves the window only when the position changes, so one already in place is left alone.
  if (nx != x || ny != y) SDL_SetWindowPosition(window, nx, ny);
}

} // namespace vxmac

namespace vxfile {

std::filesystem::path u8ToPath(const char* text) {
  return text ? std::filesystem::path(std::string(text)) : std::filesystem::path();
}

std::filesystem::path u8ToPath(const std::string& text) {
  // Cut at the first zero byte, as the C string overload would end; without one, find gives npos
  // and the whole text is kept.
  return std::filesystem::path(text.substr(0, text.find('\0')));
}

// The slash stays on, so a file name can be appended directly: "/a/b.wav" gives "/a/", and a bare
// "b.wav" gives an empty string.
std::string folderOfFile(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace vxfile

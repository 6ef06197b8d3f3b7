/*
 * Keeps a lock file on disk while the process has a live instance, and takes a lock left behind by
 * a process that is gone as the sign of a crash. begin() and end() share one instance count, so
 * calls must come in pairs. The signal handler relies on paths that begin() copied into fixed
 * buffers beforehand; it writes a one-line note and raises the signal again. On a later start
 * checkUncleanExit() clears the stale locks and takeCrashInfo() fetches the note, each without
 * needing the other.
 */
#include "app/VXCrash.h"

#include "framework/plugin/ReadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/platform/VXPlatform.h"
#include "framework/plugin/SaveFile.h"
#include "prefs/VXPrefs.h"

namespace vxcrash {

namespace {

constexpr std::size_t kNotePathMax = 1024;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr mode_t kNoteMode = 0644;
constexpr std::size_t kMaxNoteBytes = 1 << 16;

// Counts calls to begin() not yet matched by end(). The step from 0 to 1 creates the lock and the
// step from 1 to 0 removes it.
std::atomic<int> gInstances{0};
std::atomic<bool> gHandlersInstalled{false};
// Filled before the handlers go in; the handler only reads them.
char gNotePath[kNotePathMax] = {};
char gNoteTmpPath[kNotePathMax] = {};

// Decimal digits of v into buf (no terminator); returns the count.
int formatInt(int v, char* buf) {
  char tmp[12];
  int n = 0;
  unsigned u = v > 0 ? static_cast<unsigned>(v) : 0u;
  // Digits come out lowest first and are reversed below: 15 is collected as 5, 1. The body runs at
  // least once, so zero, and negative input mapped to zero, gives "0".
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && n < static_cast<int>(sizeof tmp));
  for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
  return n;
}

} // namespace

std::string lockPath_(int pid) {
  return vxprefs::joinRoot("Sessions/vx_" + std::to_string(pid) + ".lock");
}

void crashSignal_(int sig) {
  // An empty path means begin() stored none. The note is then skipped, but the signal still takes
  // its course.
  if (gNotePath[0]) {
    static constexpr char kPrefix[] = "Signal ";
    static constexpr char kSuffix[] = " (Corvalith standalone)\n";
    // Seven bytes of prefix, at most ten digits and 24 bytes of suffix make 41, so the line fits.
    // It needs no terminator because write() gets the length.
    char line[64];
    int n = 0;
    std::memcpy(line, kPrefix, sizeof kPrefix - 1);
    n += static_cast<int>(sizeof kPrefix - 1);
    n += formatInt(sig, line + n);
    std::memcpy(line + n, kSuffix, sizeof kSuffix - 1);
    n += static_cast<int>(sizeof kSuffix - 1);
    // The save helper allocates, so the handler saves the same way by hand with
    // calls safe in a signal handler: a fresh file beside the note (a stale one
    // or a link at that name is removed, never followed), flushed, renamed over.
    ::unlink(gNoteTmpPath);
    const int fd = ::open(gNoteTmpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNoteMode);
    if (fd >= 0) {
      const bool written = ::write(fd, line, static_cast<std::size_t>(n)) == n && ::fsync(fd) == 0;
      const bool closed = ::close(fd) == 0;
      // The rename happens only after a full write, flush and close, so an earlier note is
      // replaced by a complete one or not at all.
      if (!written || !closed || ::rename(gNoteTmpPath, gNotePath) != 0) ::unlink(gNoteTmpPath);
    }
  }
  // With the default action back in place, the raised signal ends the process instead of entering
  // this handler again.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void begin(const char* version, bool installHandlers) {
  if (gInstances.fetch_add(1) != 0) return;
  const std::string sessions = vxprefs::joinRoot("Sessions");
  // The instance is already counted here, so a matching end() is still due after this early
  // return.
  if (sessions.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(sessions, ec);
  std::string error;
  if (!iplug::SaveFileAtomically(lockPath_(static_cast<int>(::getpid())),
                                 std::string(version ? version : "?") + "\n", error))
    std::fprintf(stderr, "Cannot write the session lock file: %s.\n", error.c_str());
  if (!installHandlers) return;
  const std::string note = crashNotePath();
  const std::string noteTmp = note + ".tmp";
  // The temporary name is the longer one, so this test covers both buffers. Its limit is 1023
  // characters plus the terminator. gNotePath is filled last because the handler takes it as the
  // sign that both are ready.
  if (noteTmp.size() < kNotePathMax) {
    std::memcpy(gNoteTmpPath, noteTmp.c_str(), noteTmp.size() + 1);
    std::memcpy(gNotePath, note.c_str(), note.size() + 1);
  }
  if (!gHandlersInstalled.exchange(true))
    for (int sig : kFatalSignals) std::signal(sig, crashSignal_);
}

void end() {
  if (gInstances.fetch_sub(1) != 1) return;
  const std::string path = lockPath_(static_cast<int>(::getpid()));
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

std::string crashNotePath() { return vxprefs::joinRoot("crash_last.txt"); }

namespace {

// "vx_<digits>.lock", nothing more; the process id, or -1 for other names.
long lockPid(const std::string& name) {
  static constexpr char kPrefix[] = "vx_";
  static constexpr char kSuffix[] = ".lock";
  constexpr std::size_t kPrefixLen = sizeof kPrefix - 1;
  constexpr std::size_t kSuffixLen = sizeof kSuffix - 1;
  // The name must be longer than prefix and suffix together, 3 + 5 characters, so the two cannot
  // overlap and at least one character lies between them.
  if (name.size() <= kPrefixLen + kSuffixLen || name.compare(0, kPrefixLen, kPrefix) != 0 ||
      name.compare(name.size() - kSuffixLen, kSuffixLen, kSuffix) != 0)
    return -1;
  const std::string digits = name.substr(kPrefixLen, name.size() - kPrefixLen - kSuffixLen);
  // Nine digits stay below the range of a 32-bit int, so neither stol() nor the caller's cast can
  // overflow. "vx_4711.lock" gives 4711.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(digits);
}

} // namespace

bool checkUncleanExit() {
  const std::string sessions = vxprefs::joinRoot("Sessions");
  std::error_code ec;
  if (sessions.empty() || !std::filesystem::is_directory(sessions, ec)) return false;
  constexpr double kReuseSlackSeconds = 1.0;
  const long self = ::getpid();
  // Paths are collected first and removed after the walk, so the directory does not change under
  // the iterator.
  std::vector<std::filesystem::path> stalePaths;
  std::filesystem::directory_iterator it(sessions, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const long pid = lockPid(it->path().filename().string());
    if (pid < 0 || pid == self) continue;
    bool stale = !vxmac::processAlive(static_cast<int>(pid));
    if (!stale) {
      // A live process with that id that started after the lock was written
      // is a later process that reused the id.
      const double started = vxmac::processStartUnix(static_cast<int>(pid));
      std::error_code timeError;
      const auto written = std::filesystem::last_write_time(it->path(), timeError);
      // If either time cannot be read, the lock counts as belonging to the live process and stays.
      if (started > 0.0 && !timeError) {
        const auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
        const double writtenUnix = std::chrono::duration<double>(sinceEpoch).count();
        // For a lock written at 1000.0, a process started at 1000.8 is within the slack and keeps
        // it, while one started at 1005.0 makes it stale.
        stale = started > writtenUnix + kReuseSlackSeconds;
      }
    }
    if (stale) stalePaths.push_back(it->path());
  }
  for (const auto& path : stalePaths) {
    std::error_code removeError;
    std::filesystem::remove(path, removeError);
  }
  return !stalePaths.empty();
}

std::string takeCrashInfo() {
  const std::string path = crashNotePath();
  if (path.empty()) return {};
  std::string text;
  // The note is deleted only after a successful read, so a failed read leaves it for another try.
  if (iplug::ReadWholeFile(path, kMaxNoteBytes, text) != iplug::ReadStatus::kOk) return {};
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return text;
}

} // namespace vxcrash

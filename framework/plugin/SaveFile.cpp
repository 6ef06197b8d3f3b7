#include "framework/plugin/SaveFile.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <string_view>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace iplug {
namespace {

constexpr mode_t kNewFileMode = 0644;  // the umask narrows it further
constexpr int kTemporaryNameTries = 100;
constexpr std::size_t kSuffixLength = 8;
constexpr time_t kStaleTemporarySeconds = 24 * 60 * 60;

std::string Why(const char* what, const std::string& path, int err) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(err);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name no one else holds: created with O_EXCL, so an existing file or a
// symlink planted at the same name is never opened or followed.
std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string s;
  for (std::size_t i = 0; i < kSuffixLength; ++i) s += kChars[pick(rng)];
  return s;
}

SaveFileTestAccess::SuffixSource gSuffixSource = nullptr;
SaveFileTestAccess::WriteHook gWriteHook = nullptr;
std::atomic<int> gWriteError{0};
std::atomic<long> gFlushes{0};

int Flush(int fd) {
  gFlushes.fetch_add(1, std::memory_order_relaxed);
  return ::fsync(fd);
}

int CreateTemporary(const std::string& path, std::string& tmp, int& err) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    tmp = path + ".tmp." + (gSuffixSource ? gSuffixSource() : RandomSuffix());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) return fd;
    err = errno;
    if (err != EEXIST) return -1;
  }
  return -1;
}

bool WriteAll(int fd, std::string_view bytes, int& err) {
  if (const int injected = gWriteError.load(); injected != 0) {
    err = injected;
    return false;
  }
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool IsSuffixChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "NAME.tmp." and a suffix of our own length and letters: the shape of the
// temporaries made here.
bool LooksLikeTemporary(const char* name) {
  const std::string_view n(name);
  constexpr std::string_view kTag = ".tmp.";
  if (n.size() < 1 + kTag.size() + kSuffixLength) return false;
  const std::size_t at = n.size() - kSuffixLength - kTag.size();
  if (n.substr(at, kTag.size()) != kTag) return false;
  for (char c : n.substr(at + kTag.size()))
    if (!IsSuffixChar(c)) return false;
  return true;
}

// A save killed mid-way leaves its temporary behind; the next save into the
// same folder removes those a day old or more (regular files only, never a
// link or a folder of that name, nor one a save may be writing now).
void RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(dir)) {
    if (!LooksLikeTemporary(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < kStaleTemporarySeconds) continue;
    ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

int RemoveLeftIn(int folder, int depth, double writtenBefore) {
  DIR* dir = ::fdopendir(folder);
  if (!dir) {
    ::close(folder);
    return 0;
  }
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth <= 0) continue;
      const int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) removed += RemoveLeftIn(sub, depth - 1, writtenBefore);
      continue;
    }
    if (!S_ISREG(st.st_mode) || !LooksLikeTemporary(e->d_name)) continue;
    // Written since this program started: a save of another instance, which
    // may not hold its lock yet.
    if (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9 >= writtenBefore) continue;
    const int fd = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A save that is still writing holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

} // namespace

int RemoveLeftTemporaries(const std::string& folder, int depth, double writtenBefore) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : RemoveLeftIn(fd, depth, writtenBefore);
}

void SaveFileTestAccess::SetSuffixSource(SuffixSource source) { gSuffixSource = source; }
void SaveFileTestAccess::SetWriteError(int err) { gWriteError = err; }
void SaveFileTestAccess::SetWriteHook(WriteHook hook) { gWriteHook = hook; }
long SaveFileTestAccess::Flushes() { return gFlushes.load(); }

bool SaveFileAtomically(const std::string& path, std::string_view bytes, std::string& error, SaveDurability durability) {
  error.clear();
  if (path.empty() || path.back() == '/') {
    error = "No file name to save to";
    return false;
  }
  std::string tmp;
  int err = 0;
  const int fd = CreateTemporary(path, tmp, err);
  if (fd < 0) {
    error = Why("Cannot create a temporary file beside", path, err);
    return false;
  }
  // Held locked until the rename (through a second descriptor, so that the
  // close below still reports a failed write): a start that clears what
  // killed saves left behind passes over it.
  const int hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (hold >= 0) ::flock(hold, LOCK_EX | LOCK_NB);
  const auto fail = [&](const char* what, int e) {
    ::unlink(tmp.c_str());
    if (hold >= 0) ::close(hold);
    error = Why(what, path, e);
    return false;
  };
  // A file that is replaced keeps its permissions (a private file stays private).
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    ::fchmod(fd, st.st_mode & 07777);
  if (gWriteHook) gWriteHook(tmp);
  if (!WriteAll(fd, bytes, err)) {
    ::close(fd);
    return fail("Cannot write", err);
  }
  const bool flush = durability == SaveDurability::kFlushed;
  if (flush && Flush(fd) != 0) {
    err = errno;
    ::close(fd);
    return fail("Cannot flush", err);
  }
  if (::close(fd) != 0) return fail("Cannot close", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("Cannot replace", errno);
  if (hold >= 0) ::close(hold);
  // The rename itself reaches the disk only when the folder is flushed; the new
  // content is already in place, so a failure here is not worth undoing it.
  const std::string folder = FolderOf(path);
  if (const int dir = flush ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1; dir >= 0) {
    Flush(dir);
    ::close(dir);
  }
  RemoveStaleTemporaries(folder);
  return true;
}

} // namespace iplug

/*
 * Keeps key=value preferences in memory and writes them back to a file that several instances
 * share. Reads are served from mValues; a change goes into mValues and also into mChanged or
 * mErased, which record what this instance still has to write. A save locks the lock file, reads
 * the file again, lays those pending changes over its lines and replaces it. The pending sets are
 * emptied only after a good save or a reload, so a change whose save failed goes out with the next
 * one that works. The mutex guards the threads of one process, the file lock guards against other
 * instances.
 */
#include "prefs/PrefsStore.h"

#include "framework/plugin/ReadFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/plugin/SaveFile.h"

namespace vxprefs {

namespace {

// Larger files are not preferences: read as garbled.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// The key of a key=value line, empty for comments and other lines.
std::string KeyOf(const std::string& line) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == '#' || t[0] == ';') return {};
  // The first equals sign ends the key, so "a=b=c" is key "a" with value "b=c".
  const std::size_t eq = t.find('=');
  return eq == std::string::npos ? std::string() : Trim(t.substr(0, eq));
}

// Values are single lines.
std::string Clean(const std::string& v) {
  // A line break inside a value would start a new line in the file and could be read as another
  // key, so breaks are dropped: "a", line feed, "b" becomes "ab".
  std::string out;
  for (char c : v)
    if (c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Holds an exclusive lock on the lock file for one scope (none when it
// cannot be opened: saving then goes on without it).
class FileLock {
public:
  explicit FileLock(const std::string& path) {
    mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock waits until the other holder lets go. A signal can interrupt the wait, so EINTR tries
    // again; any other error ends the loop without the lock.
    if (mFd >= 0)
      while (::flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FileLock() {
    if (mFd >= 0) {
      ::flock(mFd, LOCK_UN);
      ::close(mFd);
    }
  }
  // A copy would close the same descriptor a second time.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

private:
  int mFd = -1;
};

} // namespace

// mPath has to be set before ReadFile_ uses it. With an empty folder the path stays empty: values
// live in memory and saves fail.
Store::Store(std::string folder) : mFolder(std::move(folder)) {
  mPath = mFolder.empty() ? std::string() : mFolder + "/" + kFileName;
  mValues = ReadFile_().values;
}

Store::Parsed Store::Parse_(const std::string& text) {
  Parsed p;
  // An empty file needs no header to be valid; the next save writes one.
  if (text.empty()) {
    p.valid = true;
    return p;
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || Trim(line) != kHeader) {
    p.why = "the preferences file does not start with \"" + std::string(kHeader) +
            "\" and was left as it is";
    return p;
  }
  // A last line without a line feed is read as it stands.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p.lines.push_back(line);
    const std::string key = KeyOf(line);
    if (key.empty()) continue;
    // Assigning, not inserting, makes the last line of a repeated key win.
    p.values[key] = Trim(line.substr(line.find('=') + 1));
  }
  p.valid = true;
  return p;
}

Store::Parsed Store::ReadFile_() const {
  Parsed none;
  if (mPath.empty()) return none;
  std::error_code ec;
  const auto status = std::filesystem::status(mPath, ec);
  // Only a file known to be missing counts as valid and may be created by a save. When the status
  // cannot be found out, file_size sets ec and the file is left alone.
  if (status.type() == std::filesystem::file_type::not_found) {
    none.valid = true;
    return none;
  }
  const auto size = std::filesystem::file_size(mPath, ec);
  if (ec) {
    none.why = "the preferences file cannot be read and was left as it is";
    return none;
  }
  if (size > kMaxFileBytes) {
    none.why = "the preferences file is larger than 1 MiB and was left as it is";
    return none;
  }
  std::string text;
  // The limit is passed again because the file can grow after its size was taken.
  const iplug::ReadStatus read = iplug::ReadWholeFile(mPath, kMaxFileBytes, text);
  if (read != iplug::ReadStatus::kOk && read != iplug::ReadStatus::kEmpty) {
    none.why = read == iplug::ReadStatus::kTooLarge
                   ? "the preferences file is larger than 1 MiB and was left as it is"
                   : std::string("the preferences file cannot be read (") + iplug::ReadStatusReason(read) +
                         ") and was left as it is";
    return none;
  }
  return Parse_(text);
}

std::string Store::Get(const std::string& key, const std::string& fallback) const {
  std::lock_guard<std::mutex> lock(mMutex);
  auto it = mValues.find(key);
  return it == mValues.end() ? fallback : it->second;
}

// Text after the number is ignored, so "12abc" gives 12. Empty text, no leading number or a value
// outside the 32-bit range gives the fallback; GetBool goes through here, so "true" does too.
int Store::GetInt(const std::string& key, int fallback) const {
  const std::string v = Get(key);
  if (v.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (end == v.c_str() || errno != 0 || n < INT32_MIN || n > INT32_MAX) return fallback;
  return static_cast<int>(n);
}

bool Store::Set(const std::string& key, const std::string& value, bool onlyIfChanged) {
  std::lock_guard<std::mutex> lock(mMutex);
  const std::string v = Clean(value);
  auto it = mValues.find(key);
  if (onlyIfChanged && it != mValues.end() && it->second == v) return true;
  mValues[key] = v;
  mChanged[key] = v;
  mErased.erase(key);
  return Save_();
}

bool Store::Erase(const std::string& key) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mValues.count(key)) return true;
  mValues.erase(key);
  mChanged.erase(key);
  // Without this entry the save would copy the key's line back from the file.
  mErased.insert(key);
  return Save_();
}

// The file lock is held from the read to the write. The merge function runs with mMutex held, so
// it must not call back into this store: the mutex is not recursive and the thread would block
// itself.
bool Store::Merge(const std::string& key, const std::function<std::string(const std::string& stored)>& merge) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPath.empty()) {
    mError = "no documents folder";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(mFolder, ec);
  FileLock fileLock(mFolder + "/" + kLockName);
  const Parsed disk = ReadFile_();
  const auto it = disk.values.find(key);
  const std::string v = Clean(merge(it == disk.values.end() ? std::string() : it->second));
  mValues[key] = v;
  mChanged[key] = v;
  mErased.erase(key);
  // Save_ would open the lock file a second time and wait for the lock this call already holds.
  return SaveLocked_();
}

std::string Store::ReadFromDisk(const std::string& key, const std::string& fallback) const {
  std::lock_guard<std::mutex> lock(mMutex);
  const Parsed p = ReadFile_();
  auto it = p.values.find(key);
  return it == p.values.end() ? fallback : it->second;
}

void Store::Reload() {
  std::lock_guard<std::mutex> lock(mMutex);
  mValues = ReadFile_().values;
  mChanged.clear();
  mErased.clear();
}

std::string Store::LastError() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mError;
}

// The caller holds mMutex.
bool Store::Save_() {
  if (mPath.empty()) {
    mError = "no documents folder";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(mFolder, ec);
  FileLock lock(mFolder + "/" + kLockName);
  return SaveLocked_();
}

bool Store::SaveLocked_() {
  // Another instance may have saved since: start from the file as it is now.
  Parsed disk = ReadFile_();
  if (!disk.valid) {
    mError = disk.why;
    return false;
  }
  std::map<std::string, std::string> pending = mChanged;
  std::set<std::string> written;
  std::vector<std::string> out;
  for (const std::string& line : disk.lines) {
    const std::string key = KeyOf(line);
    // With lines a=1, b=2, a=3 and a pending a=9, the first line becomes a=9, b=2 is copied and
    // the last line is dropped because "a" is already in written.
    if (!key.empty() && (mErased.count(key) || written.count(key))) continue;
    auto it = pending.find(key);
    if (!key.empty() && it != pending.end()) {
      // The first line takes the value; later lines of the key would be read instead, so they go.
      out.push_back(key + "=" + it->second);
      written.insert(key);
      pending.erase(it);
      continue;
    }
    out.push_back(line);
  }
  // What is left had no line in the file yet; it is appended in key order, as the map sorts it.
  for (const auto& [key, value] : pending) out.push_back(key + "=" + value);
  std::string text = std::string(kHeader) + "\n";
  for (const std::string& l : out) text += l + "\n";
  std::string error;
  if (!iplug::SaveFileAtomically(mPath, text, error)) {
    mError = error;
    return false;
  }
  mError.clear();
  // What this instance now holds: the merged file.
  mValues = Parse_(text).values;
  mChanged.clear();
  mErased.clear();
  return true;
}

} // namespace vxprefs

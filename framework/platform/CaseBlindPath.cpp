/*
 * Looks a path up exactly first, then rebuilds it one component at a time from the names really on
 * disk.
 */
#include "framework/platform/CaseBlindPath.h"

#include <filesystem>
#include <system_error>

#include "framework/platform/AsciiText.h"
#include "framework/platform/SortedDir.h"
#include "framework/platform/VXPlatform.h"

namespace vxfile {

namespace {

// The error code form keeps a failed lookup from throwing; it counts as absent.
bool present(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(u8ToPath(path), ec);
}

} // namespace

std::string findIgnoringCase(const std::string& path) {
  if (path.empty()) return {};
  if (present(path)) return path;
  // Holds the part already resolved. For "/a/B.wav" it grows from "/" to "/a/" and then to
  // "/a/b.wav" if that is the name on disk.
  std::string found = path.front() == '/' ? "/" : "";
  std::size_t at = found.size();
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string name = path.substr(at, slash - at);
    at = slash + 1;
    // Doubled and trailing slashes give empty names, which are dropped.
    if (name.empty()) continue;
    const std::string exact = found + name;
    if (name == "." || name == ".." || present(exact)) {
      found = exact;
    } else {
      std::error_code ec;
      vxfs::SortedDirIter dir(u8ToPath(found.empty() ? "." : found), ec);
      std::string match;
      for (const auto& entry : dir.entries) {
        const std::string candidate = entry.path().filename().string();
        if (vxascii::equalsIgnoreCase(candidate, name)) {
          match = candidate;
          break;
        }
      }
      if (match.empty()) return {};
      found += match;
    }
    if (slash < path.size()) found += '/';
  }
  return found;
}

} // namespace vxfile

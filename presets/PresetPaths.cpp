/*
 * Works on paths and names mostly as plain text, accepting both slash kinds whatever the platform.
 * The disk is consulted only where a portable sample path is resolved or verified. toPortable and
 * fromPortable are opposite directions of one mapping, and toPortableWithin runs both to prove
 * that the round trip ends at the same file.
 */
#include "presets/PresetPaths.h"
#include "framework/platform/AsciiText.h"

#include <sys/stat.h>

#include <array>
#include <cstring>

namespace {

bool isSep(char c) { return c == '/' || c == '\\'; }
using vxascii::lowered;

} // namespace

namespace vxpresetcat {

std::string firstComponent(const std::string& folder, const std::string& root) {
  std::string r = root;
  while (!r.empty() && isSep(r.back())) r.pop_back();
  // The separator after the root is required, so a folder "/a/presets2" does not count as lying
  // below "/a/presets". Unlike keyFor, this comparison respects case.
  if (folder.size() <= r.size() || folder.compare(0, r.size(), r) != 0 || !isSep(folder[r.size()])) return {};
  std::size_t i = r.size();
  while (i < folder.size() && isSep(folder[i])) ++i;
  std::size_t end = i;
  while (end < folder.size() && !isSep(folder[end])) ++end;
  return folder.substr(i, end - i);
}

} // namespace vxpresetcat

namespace vxuserstyles {

std::string keyFor(const std::string& root, const std::string& path) {
  std::string r = root, p = path;
  for (char& c : r)
    if (c == '\\') c = '/';
  for (char& c : p)
    if (c == '\\') c = '/';
  while (!r.empty() && r.back() == '/') r.pop_back();
  r = lowered(r);
  p = lowered(p);
  // The two extra characters are the separator and at least one more, so a key is never empty for
  // a path inside the root.
  if (!r.empty() && p.size() >= r.size() + 2 && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/')
    return p.substr(r.size() + 1);
  return p;
}

bool hasStyle(const std::vector<std::string>& styles, const std::string& name) {
  const std::string q = lowered(name);
  for (const std::string& s : styles)
    if (lowered(s) == q) return true;
  return false;
}

} // namespace vxuserstyles

namespace vxfactory {

namespace {
constexpr std::array<const char*, 8> kCategories = {"factory",    "keys",    "mallets", "metals",
                                                    "percussion", "strings", "voices",  "winds"};
// "\sampler library\" is 17 characters.
constexpr std::size_t kLibraryPartLen = 17;

bool exists(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0;
}
} // namespace

std::string toPortable(const std::string& path) {
  std::string folded = lowered(path);
  for (char& c : folded)
    if (c == '/') c = '\\';
  // The rightmost match over all categories wins, so a library nested in another library's folder
  // counts from the inner one. Positions found in the folded text are used on the original path,
  // which relies on folding keeping every byte in its place.
  std::size_t best = std::string::npos;
  for (const char* cat : kCategories) {
    const std::string needle = std::string("\\sampler library\\") + cat + "\\";
    const std::size_t at = folded.rfind(needle);
    if (at != std::string::npos && (best == std::string::npos || at > best)) best = at;
  }
  if (best == std::string::npos) return path;
  // Only the library folder is cut and the category stays, in its original case: "/s/Sampler
  // Library/Keys/a.wav" becomes "<SamplerLibrary>\Keys\a.wav".
  std::string rest = path.substr(best + kLibraryPartLen);
  for (char& c : rest)
    if (c == '/') c = '\\';
  return std::string(kToken) + "\\" + rest;
}

std::string fromPortable(const std::string& stored, const std::vector<std::string>& roots) {
  const std::size_t tokenLen = std::strlen(kToken);
  // A bare token, or one with nothing after its backslash, is returned as it stands.
  if (stored.size() <= tokenLen + 1 || stored.compare(0, tokenLen, kToken) != 0 || stored[tokenLen] != '\\')
    return stored;
  std::string rel = stored.substr(tokenLen + 1);
  for (char& c : rel)
    if (c == '\\') c = '/';
  std::string firstRoot;
  for (const std::string& root : roots) {
    if (root.empty()) continue;
    const std::string candidate = root + "/" + rel;
    if (exists(candidate)) return candidate;
    if (firstRoot.empty()) firstRoot = candidate;
  }
  return firstRoot.empty() ? stored : firstRoot;
}

std::string toPortableWithin(const std::string& path, const std::vector<std::string>& roots) {
  const std::string token = toPortable(path);
  if (token == path) return path;
  struct stat mine{}, found{};
  if (::stat(path.c_str(), &mine) != 0) return path;
  const std::string back = fromPortable(token, roots);
  if (back == token || ::stat(back.c_str(), &found) != 0) return path;
  // Device and inode identify the file itself, so a path that reaches it through a link or another
  // spelling still earns the token.
  return mine.st_dev == found.st_dev && mine.st_ino == found.st_ino ? token : path;
}

} // namespace vxfactory

namespace vxpresets {

std::string safeFileName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass and are not taken for control
    // bytes.
    const auto c = static_cast<unsigned char>(ch);
    const bool bad = c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", ch) != nullptr;
    out.push_back(bad ? '_' : ch);
  }
  // Trimming follows the replacement: "../x" first becomes ".._x" and then "_x".
  std::size_t b = 0;
  while (b < out.size() && (out[b] == '.' || out[b] == ' ')) ++b;
  std::size_t e = out.size();
  while (e > b && (out[e - 1] == '.' || out[e - 1] == ' ')) --e;
  return out.substr(b, e - b);
}

} // namespace vxpresets

/*
 * Keeps the user's style names, their rename history and the per-preset assignments in memory, and
 * converts them to and from a text file of tagged, tab-separated lines. loadStoreFrom picks the
 * folder and fills the process-wide Store through load and parse; add, rename, remove and
 * setAssign then change memory only, so a change reaches the disk when save is called. Style names
 * are compared without regard to case, assignment keys exactly.
 */
#include "presets/UserStyles.h"

#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "framework/plugin/SaveFile.h"
#include "framework/platform/AsciiText.h"

namespace {

// Larger files are not ours to read whole; they are taken as empty.
constexpr std::streamoff kMaxFileBytes = 4 << 20;
// A line starts with one of these letters and a tab, then its fields: S has the name, R the former
// and the new name, A the style and the key.
constexpr char kStyleLine = 'S';
constexpr char kRenameLine = 'R';
constexpr char kAssignLine = 'A';

bool sameNoCase(const std::string& a, const std::string& b) { return vxascii::equalsIgnoreCase(a, b); }

bool readSmallFile(const std::string& path, std::string& out) {
  const iplug::ReadStatus status = iplug::ReadWholeFile(path, static_cast<std::size_t>(kMaxFileBytes), out);
  if (status == iplug::ReadStatus::kEmpty) out.clear();
  return status == iplug::ReadStatus::kOk || status == iplug::ReadStatus::kEmpty;
}

// Splits at the first maxFields - 1 tabs and leaves the rest whole: with 2, the fields a, b and c
// come back as "a" and "b, tab, c". At least one field always comes back, which lets parse read
// f[0] unchecked.
std::vector<std::string> splitTabs(const std::string& line, std::size_t maxFields) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (out.size() + 1 < maxFields) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string::npos) break;
    out.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

bool writable(const std::string& s) { return s.find('\n') == std::string::npos && s.find('\r') == std::string::npos; }

} // namespace

namespace vxuserstyles {

void Store::load(const std::string& path) {
  // Kept even when the read fails, so save can create the file later.
  mPath = path;
  std::string text;
  if (path.empty() || !readSmallFile(path, text)) text.clear();
  parse(text);
}

void Store::parse(const std::string& text) {
  styles.clear();
  renames.clear();
  assigns.clear();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 2 || line[1] != '\t') continue;
    // A style takes the whole rest of the line, tabs included. A rename or an assignment needs
    // both fields; an assignment may have an empty style, and a later line for the same key
    // replaces the earlier one.
    const std::vector<std::string> f = splitTabs(line.substr(2), line[0] == kStyleLine ? 1 : 2);
    if (line[0] == kStyleLine && !f[0].empty() && f[0].size() <= kMaxStyleBytes && !hasStyle(f[0]))
      styles.push_back(f[0]);
    else if (line[0] == kRenameLine && f.size() == 2 && !f[0].empty() && !f[1].empty())
      renames.emplace_back(f[0], f[1]);
    else if (line[0] == kAssignLine && f.size() == 2 && !f[1].empty())
      assigns[f[1]] = f[0];
  }
}

bool Store::save() const {
  if (mPath.empty()) return false;
  std::string text;
  // A line break inside a value would start a second line, and a tab in a field that is not the
  // last would move the split. Such entries are left out and the rest is still written.
  for (const std::string& s : styles)
    if (writable(s)) text += std::string(1, kStyleLine) + "\t" + s + "\n";
  for (const auto& [from, to] : renames)
    if (writable(from) && writable(to) && from.find('\t') == std::string::npos)
      text += std::string(1, kRenameLine) + "\t" + from + "\t" + to + "\n";
  // The key comes last: it is a path and may hold a tab.
  for (const auto& [key, style] : assigns)
    if (writable(key) && writable(style) && style.find('\t') == std::string::npos)
      text += std::string(1, kAssignLine) + "\t" + style + "\t" + key + "\n";
  std::string error;
  return iplug::SaveFileAtomically(mPath, text, error);
}

bool Store::hasStyle(const std::string& name) const {
  return std::any_of(styles.begin(), styles.end(), [&](const std::string& s) { return sameNoCase(s, name); });
}

std::string Store::resolve(const std::string& name) const {
  if (name.empty()) return {};
  // Live styles win over the history: after Lead became Solo, a newly added Lead resolves to
  // itself, not to Solo.
  for (const std::string& s : styles)
    if (sameNoCase(s, name)) return s;
  for (const auto& [from, to] : renames)
    if (sameNoCase(from, name)) return to;
  return {};
}

void Store::setAssign(const std::string& key, const std::string& style, bool removeIt) {
  if (key.empty()) return;
  if (removeIt)
    assigns.erase(key);
  else
    assigns[key] = style;
}

bool Store::assignmentOf(const std::string& key, std::string& style) const {
  const auto it = assigns.find(key);
  if (it == assigns.end()) return false;
  style = it->second;
  return true;
}

bool Store::add(const std::string& name) {
  if (name.empty() || name.size() > kMaxStyleBytes || hasStyle(name)) return false;
  styles.push_back(name);
  return true;
}

bool Store::rename(const std::string& oldName, const std::string& newName) {
  if (newName.empty() || newName.size() > kMaxStyleBytes) return false;
  const auto it = std::find_if(styles.begin(), styles.end(), [&](const std::string& s) { return sameNoCase(s, oldName); });
  if (it == styles.end()) return false;
  // Copied because the next line overwrites the name that the loops below still compare with.
  const std::string former = *it;
  *it = newName;
  // Earlier renames are pointed at the newest name, so one lookup is enough: Lead to Solo, then
  // Solo to Main, leaves (Lead, Main) and (Solo, Main).
  for (auto& [from, to] : renames)
    if (sameNoCase(to, former)) to = newName;
  // A change of case alone needs no history, since resolve ignores case.
  if (!sameNoCase(former, newName)) renames.emplace_back(former, newName);
  for (auto& [key, style] : assigns)
    if (sameNoCase(style, former)) style = newName;
  return true;
}

bool Store::remove(const std::string& style) {
  const auto it = std::find_if(styles.begin(), styles.end(), [&](const std::string& s) { return sameNoCase(s, style); });
  if (it == styles.end()) return false;
  const std::string gone = *it;
  styles.erase(it);
  std::erase_if(renames, [&](const auto& r) { return sameNoCase(r.second, gone) || sameNoCase(r.first, gone); });
  std::erase_if(assigns, [&](const auto& a) { return sameNoCase(a.second, gone); });
  return true;
}

namespace {
struct Loaded {
  Store store;
  bool loaded = false;
};
Loaded& loaded() {
  static Loaded l;
  return l;
}
} // namespace

Store& store() { return loaded().store; }

void loadStoreFrom(const std::string& presetsDir) {
  Loaded& l = loaded();
  const std::string path = presetsDir.empty() ? std::string() : presetsDir + "/" + kFileName;
  // Asking for the same folder again returns before load, so changes not yet saved stay; another
  // folder replaces the whole store.
  if (l.loaded && l.store.path() == path) return;
  l.loaded = true;
  l.store.load(path);
}

} // namespace vxuserstyles

namespace vxpresets {

std::vector<std::string> readKeyList(const std::string& path) {
  std::string text;
  if (path.empty() || !readSmallFile(path, text)) return {};
  return parseKeyList(text);
}

std::vector<std::string> parseKeyList(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.size() <= kMaxKeyLine) keys.push_back(line);
  }
  return keys;
}

// A key with a line break is left out because it would read back as two keys; an empty path gives
// false without a write.
bool writeKeyList(const std::string& path, const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& k : keys)
    if (!k.empty() && writable(k)) text += k + "\n";
  std::string error;
  return !path.empty() && iplug::SaveFileAtomically(path, text, error);
}

} // namespace vxpresets

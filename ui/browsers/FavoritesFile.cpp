/*
 * Keeps a favourites list as text on disk and flips single entries in it. Reading goes from
 * readList through parseList, writing from writeList through listText, and toggle runs both in one
 * call. No list is held between calls, so the file is the only state.
 */
#include "ui/browsers/FavoritesFile.h"

#include <algorithm>
#include <cstdio>

#include "framework/plugin/ReadFile.h"
#include "framework/plugin/SaveFile.h"

namespace vxfav {

std::vector<std::string> parseList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    // The linear search keeps the first of several equal lines, so file order is preserved.
    if (!line.empty() && std::find(out.begin(), out.end(), line) == out.end()) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

std::vector<std::string> readList(const std::string& path) {
  if (path.empty()) return {};
  iplug::ReadFilePtr f = iplug::OpenFileForReading(path);
  if (!f) return {};
  std::string text;
  char buf[kChunkBytes];
  // A chunk that would carry the text past the cap is dropped.
  while (true) {
    const std::size_t got = std::fread(buf, 1, sizeof buf, f.get());
    if (got == 0 || text.size() + got > kMaxFileBytes) break;
    text.append(buf, got);
  }
  return parseList(text);
}

std::string listText(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + "\n";
  return text;
}

bool writeList(const std::string& path, const std::vector<std::string>& entries) {
  if (path.empty()) return false;
  std::string why;
  return iplug::SaveFileAtomically(path, listText(entries), why);
}

// Starting from the file and not from the caller's list keeps entries that were written since the
// caller last read it. A file that cannot be read counts as empty, so the entry is then added.
bool toggle(const std::string& path, const std::string& entry, std::vector<std::string>& entries) {
  entries = readList(path);
  if (auto it = std::find(entries.begin(), entries.end(), entry); it != entries.end())
    entries.erase(it);
  else
    entries.push_back(entry);
  return writeList(path, entries);
}

} // namespace vxfav

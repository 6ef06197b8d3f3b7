/*
 * Turns a settings file into a list of lines and back again, so that text nobody changed is
 * written out byte for byte. Load checks and reads the file, then hands the bytes to Parse, which
 * stores each line's raw text and line end beside its section, key and value. Lookups go through
 * Find_, and SetString edits or adds entries in that same list. ToText joins the list for Save.
 * Load and Parse both discard earlier edits, so values must be set after them.
 */
#include "framework/host/IniFile.h"

#include "framework/plugin/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/plugin/SaveFile.h"
#include "framework/platform/AsciiText.h"

namespace iplug {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Whitespace inside the text stays: " a b " gives b = 1 and e = 3, so three characters, "a b", are
// kept.
std::string Trim(std::string_view s) {
  const char* ws = " \t\r\n";
  const std::size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// Section and key names compare without regard to ASCII case, as INI readers do.
bool SameName(const std::string& a, const std::string& b) { return vxascii::equalsIgnoreCase(a, b); }

} // namespace

IniFile::ELoad IniFile::Load(const std::string& path, std::string& error) {
  // Clearing first means a missing or failed load leaves no lines from an earlier file.
  Parse({});
  iplug::ReadStatus status = iplug::ReadStatus::kOk;
  const int fd = iplug::OpenFdForReading(path, &status);
  if (fd < 0) {
    if (status == iplug::ReadStatus::kMissing) return ELoad::kMissing;
    error = "Cannot read \"" + path + "\": " + iplug::ReadStatusReason(status);
    return ELoad::kFailed;
  }
  struct stat st {};
  // The size is checked before the buffer is allocated; a file of exactly kMaxIniFileBytes still
  // passes.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxIniFileBytes) {
    ::close(fd);
    error = "\"" + path + "\" is not a settings file (a folder, a device or larger than " +
            std::to_string(kMaxIniFileBytes) + " bytes)";
    return ELoad::kFailed;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  // A read may deliver fewer bytes than asked for, so it repeats until the size from fstat is
  // reached. An interrupted call is retried; end of file or another error leaves got short, which
  // fails the load below.
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Saved before close, which may itself change errno.
  const int readErr = errno;
  ::close(fd);
  if (got != text.size()) {
    error = "Cannot read \"" + path + "\": " + std::strerror(readErr);
    return ELoad::kFailed;
  }
  Parse(text);
  return ELoad::kLoaded;
}

// GCC 12 at -O3 warns, wrongly, that the short line-end strings assigned
// below may overlap in memcpy (-Wrestrict inside <char_traits>); the copies
// are of one or two bytes between distinct strings.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
void IniFile::Parse(const std::string& input) {
  mLines.clear();
  mChanged = false;
  std::string_view text = input;
  mBom = text.substr(0, kBom.size()) == kBom;
  if (mBom) text.remove_prefix(kBom.size());
  const std::size_t firstEnd = text.find('\n');
  // For "a=1\r\n" firstEnd is 4 and the character before it is '\r', so added lines get "\r\n".
  // Text without a line break falls back to "\n".
  mLineEnd = firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n" : "\n";
  std::string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    Line line;
    line.text = std::string(text.substr(pos, end - pos));
    if (end < text.size()) line.end = "\n";
    // The '\r' moves from the text into the line end, so values never carry it while ToText can
    // still restore it.
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.end.insert(0, "\r");
    }
    pos = end + 1;
    const std::string t = Trim(line.text);
    if (!t.empty() && t.front() == '[') {
      // A '[' line without ']' is kept as plain text and the current section goes on.
      if (const std::size_t close = t.find(']'); close != std::string::npos) {
        section = Trim(std::string_view(t).substr(1, close - 1));
        line.header = true;
      }
    } else if (!t.empty() && t[0] != ';' && t[0] != '#' && !section.empty()) {
      // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
      if (const std::size_t eq = t.find('='); eq != std::string::npos) {
        line.key = Trim(std::string_view(t).substr(0, eq));
        line.value = Trim(std::string_view(t).substr(eq + 1));
      }
    }
    line.section = section;
    mLines.push_back(std::move(line));
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Scans to the end without stopping early, since a later duplicate must replace an earlier match.
// The pointer goes into mLines and is invalid once lines are added or replaced.
const IniFile::Line* IniFile::Find_(const std::string& section, const std::string& key) const {
  const Line* found = nullptr;
  for (const Line& l : mLines)
    if (!l.key.empty() && SameName(l.section, section) && SameName(l.key, key)) found = &l;
  return found;
}

bool IniFile::Has(const std::string& section, const std::string& key) const {
  return Find_(section, key) != nullptr;
}

// Text after the digits is ignored: "48000 Hz" gives 48000, while "abc" leaves end at begin and
// gives def.
long long IniFile::GetInt(const std::string& section, const std::string& key, long long def) const {
  const Line* l = Find_(section, key);
  if (!l || l->value.empty()) return def;
  const char* begin = l->value.c_str();
  char* end = nullptr;
  const long long n = std::strtoll(begin, &end, 10);
  if (end == begin) return def;
  return n;  // strtoll saturates at LLONG_MIN / LLONG_MAX on overflow
}

// The cut applies to def as well, and counts bytes, so it can split a multi-byte character.
std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def,
                               std::size_t maxLen) const {
  const Line* l = Find_(section, key);
  const std::string& s = l ? l->value : def;
  return s.size() > maxLen ? s.substr(0, maxLen) : s;
}

void IniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  // One line per value: a line break would split the entry on the next read.
  std::string clean;
  for (char c : value)
    if (c != '\n' && c != '\r') clean += c;
  clean = Trim(clean);
  if (const Line* found = Find_(section, key)) {
    // Returning here keeps mChanged unset when the stored value is already the same.
    if (found->value == clean) return;
    // Find_ returns a const pointer, so its offset in mLines is used to reach the editable line.
    Line& l = mLines[static_cast<std::size_t>(found - mLines.data())];
    l.value = clean;
    l.text = l.key + '=' + clean;  // the key keeps the spelling the user gave it
    mChanged = true;
    return;
  }
  mChanged = true;
  // After the section's last key (comments before the next header stay with it).
  std::size_t at = mLines.size();
  bool haveSection = false;
  for (std::size_t i = 0; i < mLines.size(); ++i) {
    const Line& l = mLines[i];
    if (!SameName(l.section, section)) continue;
    if (l.header || !l.key.empty()) {
      // With "[A]", "x=1", "; note", "[B]", a new key for A gets at = 2, between "x=1" and the
      // note.
      at = i + 1;
      haveSection = true;
    }
  }
  // Without this, a last line lacking a line end would run together with whatever is appended
  // after it.
  if (!mLines.empty() && mLines.back().end.empty()) mLines.back().end = mLineEnd;
  Line line{key + '=' + clean, mLineEnd, section, key, clean, false};
  if (haveSection) {
    mLines.insert(mLines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    return;
  }
  // Separates the new section from the text above with one blank line, unless the file is empty or
  // already ends in one.
  if (!mLines.empty() && !Trim(mLines.back().text).empty()) mLines.push_back({"", mLineEnd, mLines.back().section, {}, {}, false});
  mLines.push_back({'[' + section + ']', mLineEnd, section, {}, {}, true});
  mLines.push_back(std::move(line));
}

void IniFile::SetInt(const std::string& section, const std::string& key, long long value) {
  SetString(section, key, std::to_string(value));
}

std::string IniFile::ToText() const {
  std::string out = mBom ? std::string(kBom) : std::string();
  for (const Line& l : mLines) out += l.text + l.end;
  return out;
}

// Leaves mChanged as it is, so Changed() stays true after a save until the next Parse.
bool IniFile::Save(const std::string& path, std::string& error) const {
  return SaveFileAtomically(path, ToText(), error);
}

} // namespace iplug

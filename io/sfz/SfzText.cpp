/*
 * Flattens an instrument and its includes into one list of lines, then cuts single lines into
 * header and opcode tokens. One Reader serves a whole load: each include re-enters the same
 * object, so macros, the chain of open files and the running totals carry across file borders.
 * Text passes through a line at a time: an include is read in place, a define is stored, and what
 * remains has its macros replaced before it is appended. A false return travels up through all
 * nested includes and ends the load, while a skipped include returns true. The tokenizer and the
 * path normalizer keep no state.
 */
#include "io/sfz/SfzText.h"

#include "framework/plugin/ReadFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "framework/platform/CaseBlindPath.h"
#include "framework/platform/VXPlatform.h"

namespace vxsfz {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// The cast matters: isalnum is undefined for negative values, which a plain char can hold for
// bytes above 127.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Holds references to the caller's lines, error and limits, so it must not outlive them. Use one
// Reader per load, since the macros and the byte total are never reset.
class Reader {
public:
  Reader(std::vector<std::string>& lines, std::string& error, const TextLimits& limits)
      : lines_(lines), error_(error), limits_(limits) {}

  bool file(const std::string& path, int depth) {
    // Depth 0 is the instrument file itself, so with a cap of 32 the 32nd nested include is still
    // read and the 33rd is skipped as if empty.
    if (depth > limits_.maxDepth) return true;
    const std::string key = normalizePath(path);
    // Only files still being read are on the stack. A file that includes itself, directly or
    // through others, is skipped, yet the same file may be included twice in a row.
    if (stack_.count(key)) return true;
    iplug::ReadStatus status = iplug::ReadStatus::kOk;
    const iplug::ReadFilePtr file = iplug::OpenFileForReading(path, &status);
    if (!file) {
      if (depth == 0)
        error_ = status == iplug::ReadStatus::kMissing || status == iplug::ReadStatus::kFailed
                     ? std::string("the instrument file cannot be opened")
                     : std::string("the instrument file cannot be opened: ") + iplug::ReadStatusReason(status);
      // Only the instrument file itself fails the load; an include that does not open contributes
      // no lines.
      return depth != 0;
    }
    iplug::FileStreamBuf buf(file.get());
    std::istream in(&buf);
    stack_.insert(key);
    // Set before the first line is read, because includes at every depth fall back to this folder.
    if (depth == 0) mainFolder_ = folderOf(path);
    const bool ok = stream(in, folderOf(path), depth);
    stack_.erase(key);
    return ok;
  }

  bool memory(std::string_view text, std::string folder) {
    std::istringstream in{std::string(text)};
    // Include names are appended directly to the folder, so it needs a closing separator; an empty
    // folder stays empty and leaves names relative.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    mainFolder_ = slashes(folder);
    return stream(in, mainFolder_, 0);
  }

private:
  static std::string folderOf(const std::string& path) { return vxfile::folderOfFile(path); }

  // An include names a file beside the including one; instruments split into
  // modules also name files from the instrument's own folder, so that folder
  // is tried next. Names match ignoring letter case when nothing matches exactly.
  std::string includeTarget(const std::string& name, const std::string& folder) const {
    // A name with a colon in second place carries a drive letter and is taken as a full path,
    // without either folder in front.
    if (name.size() > 1 && name[1] == ':') return normalizePath(name);
    const std::string beside = normalizePath(folder + name);
    for (const std::string& base : {folder, mainFolder_}) {
      const std::string found = vxfile::findIgnoringCase(normalizePath(base + name));
      if (!found.empty()) return found;
    }
    // Nothing was found in either folder: the plain path is returned anyway, and file() then fails
    // to open it and skips the include.
    return beside;
  }

  bool stream(std::istream& in, const std::string& folder, int depth) {
    std::string line;
    bool first = true;
    bool tooLong = false;
    // The line cap holds while the line is read: a file without line feeds
    // is refused at the cap, never read whole first.
    while (iplug::GetBoundedLine(in, line, limits_.maxLineBytes + (first ? 3 : 0), tooLong)) {
      // The UTF-8 byte order mark would hide a directive or header at the start of the text. The
      // first line may be read three bytes longer to leave room for it, hence the second length
      // check below.
      if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
      first = false;
      if (line.size() > limits_.maxLineBytes) return fail("a line of the instrument is too long");
      std::size_t p = 0;
      while (p < line.size() && isBlank(line[p])) ++p;
      const std::string_view rest = std::string_view(line).substr(p);
      if (rest.starts_with("#include")) {
        const auto q1 = rest.find('"', 8);
        const auto q2 = q1 == std::string_view::npos ? q1 : rest.find('"', q1 + 1);
        if (q2 != std::string_view::npos) {
          std::string name(rest.substr(q1 + 1, q2 - q1 - 1));
          // Macros are replaced in the file name alone, before the path is resolved, so a folder
          // or file name may come from a define.
          if (!replaceAll(name)) return false;
          if (!file(includeTarget(slashes(name), folder), depth + 1)) return false;
          continue;
        }
      } else if (rest.starts_with("#define")) {
        // The value is stored unexpanded; macros inside it are replaced later, on the lines that
        // use it. A define affects only the text after it, including the rest of the including
        // files.
        define(rest.substr(7));
        continue;
      }
      if (!replaceSorted(line)) return false;
      if (lines_.size() >= limits_.maxLines) return fail("the instrument expands to too many lines");
      // The extra byte stands for the line end. Both totals run over all files together, so many
      // small includes reach the caps just as one large file does.
      bytes_ += line.size() + 1;
      if (bytes_ > limits_.maxBytes) return fail("the instrument expands to too much text");
      lines_.push_back(std::move(line));
    }
    // The loop ends both at the end of the text and at an overlong line; only the flag tells them
    // apart.
    return tooLong ? fail("a line of the instrument is too long") : true;
  }

  void define(std::string_view s) {
    const auto dollar = s.find('$');
    if (dollar == std::string_view::npos) return;
    std::size_t e = dollar + 1;
    while (e < s.size() && isNameChar(s[e])) ++e;
    // The name keeps its dollar sign: "#define $KEY 60 // root" stores "$KEY" with the value "60".
    std::string name(s.substr(dollar, e - dollar));
    while (e < s.size() && isBlank(s[e])) ++e;
    std::string_view value = s.substr(e);
    // A comment after the value is no part of it.
    if (const auto comment = value.find("//"); comment != std::string_view::npos) value = value.substr(0, comment);
    while (!value.empty() && (isBlank(value.back()) || value.back() == '\r' || value.back() == '\n'))
      value.remove_suffix(1);
    auto [it, added] = defines_.insert_or_assign(name, std::string(value));
    (void)it;
    // A new value for a known name leaves the sorted list valid, as values are looked up at use;
    // only a new name forces a rebuild.
    if (added) sortedNames_.clear();
  }

  // Replaces every occurrence of one name, continuing after each inserted text.
  bool replaceOne(std::string& s, const std::string& name, const std::string& text) {
    if (name.empty()) return true;
    std::size_t at = s.find(name);
    while (at != std::string::npos) {
      s.replace(at, name.size(), text);
      // Checked after each single replacement, so a line with many uses of a long macro stops
      // growing soon after it passes the cap.
      if (s.size() > limits_.maxLineBytes) return fail("a macro expands a line beyond its limit");
      at = s.find(name, at + text.size());
    }
    return true;
  }

  bool replaceAll(std::string& s) {
    for (const auto& [name, text] : defines_)
      if (!replaceOne(s, name, text)) return false;
    return true;
  }

  // Longest names first, so that a name is never eaten by a shorter one it begins with.
  bool replaceSorted(std::string& s) {
    if (defines_.empty() || s.find('$') == std::string::npos) return true;
    // Sorted on first use after a new define. With $KEY and $KEYLO both defined, $KEYLO is
    // replaced first; the other order would leave "LO" behind the text of $KEY.
    if (sortedNames_.empty()) {
      for (const auto& entry : defines_) sortedNames_.push_back(entry.first);
      std::stable_sort(sortedNames_.begin(), sortedNames_.end(),
                       [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }
    for (const std::string& name : sortedNames_)
      if (!replaceOne(s, name, defines_.at(name))) return false;
    return true;
  }

  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  std::vector<std::string>& lines_;
  std::string& error_;
  const TextLimits& limits_;
  std::unordered_set<std::string> stack_;
  std::unordered_map<std::string, std::string> defines_;
  std::vector<std::string> sortedNames_;
  std::string mainFolder_;
  std::size_t bytes_ = 0;
};

} // namespace

bool readSfzLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                  const TextLimits& limits) {
  Reader r(lines, error, limits);
  return r.file(path, 0);
}

bool readSfzMemory(std::string_view text, const std::string& folder, std::vector<std::string>& lines,
                   std::string& error, const TextLimits& limits) {
  Reader r(lines, error, limits);
  return r.memory(text, folder);
}

// Works on segments: "a/./b/../c" becomes "a/c". A leading ".." survives in a relative path but is
// dropped at the root, so "/../x" gives "/x". A trailing separator is lost, so names must be
// appended to a folder before this call.
std::string normalizePath(const std::string& path) {
  const std::string p = slashes(path);
  const bool absolute = !p.empty() && p.front() == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= p.size()) {
    const auto slash = p.find('/', i);
    const std::string seg = p.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
    if (seg == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(seg);
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    if (slash == std::string::npos) break;
    i = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out;
}

// The tokens are views into the given line and stay valid only as long as its text does. A header
// without ">" or a rest without "=" ends the line silently.
void tokenizeLine(std::string_view line, const std::function<void(const Token&)>& out) {
  if (const auto c = line.find("//"); c != std::string_view::npos) line = line.substr(0, c);
  line = trim(line);
  std::size_t p = 0;
  const std::size_t n = line.size();
  auto skipSpace = [&] {
    while (p < n && isSpace(line[p])) ++p;
  };
  while (p < n) {
    if (line[p] == '<') {
      const auto close = line.find('>', p);
      if (close == std::string_view::npos) return;
      out(Token{true, trim(line.substr(p + 1, close - p - 1)), {}});
      p = close + 1;
      skipSpace();
      continue;
    }
    const auto eq = line.find('=', p);
    if (eq == std::string_view::npos) return;
    const std::string_view key = trim(line.substr(p, eq - p));
    const std::size_t valueStart = eq + 1;
    std::size_t valueEnd = n;
    const auto lt = line.find('<', valueStart);
    std::size_t search = valueStart;
    // Values may contain spaces, so a value ends where the word before the next "=" begins:
    // "sample=a b.wav key=60" gives "a b.wav", then key. If that word reaches back to the value's
    // start, the "=" belongs to the value, as in "sample=a=b.wav", and the search goes on.
    for (;;) {
      const auto next = line.find('=', search);
      if (next == std::string_view::npos || (lt != std::string_view::npos && next > lt)) break;
      std::size_t k = next;
      while (k > valueStart && !isSpace(line[k - 1])) --k;
      if (k > valueStart) {
        valueEnd = k;
        break;
      }
      search = next + 1;
    }
    // A header may follow a value without a space: "key=60<region>" gives 60 and then the header.
    if (lt != std::string_view::npos && lt < valueEnd) valueEnd = lt;
    out(Token{false, key, trim(line.substr(valueStart, valueEnd - valueStart))});
    p = valueEnd;
    skipSpace();
  }
}

} // namespace vxsfz

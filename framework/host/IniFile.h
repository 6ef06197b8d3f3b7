#pragma once
// A small INI reader and writer for the host's settings file: "[section]"
// headers and "key=value" lines. The file is kept as the user wrote it:
// comments, blank lines, unknown sections and keys, their order, a leading
// byte-order mark and the line ends survive a rewrite, and only the lines of
// values that changed are replaced.
#include <cstddef>
#include <string>
#include <vector>

namespace iplug {

// A settings file larger than this is not read (and so never rewritten).
constexpr std::size_t kMaxIniFileBytes = 1 << 20;

class IniFile {
public:
  enum class ELoad { kLoaded, kMissing, kFailed };
  // Reads the file. kMissing leaves the content empty; kFailed (a folder in
  // its place, unreadable, too large) says why in error and the file must not
  // be written over.
  ELoad Load(const std::string& path, std::string& error);
  // Parses text in INI form, replacing the content.
  void Parse(const std::string& text);

  // The integer at the start of the value (decimal, optional sign), or def when
  // the key is missing or does not start with a number. Out-of-range numbers
  // saturate at the limits of long long.
  long long GetInt(const std::string& section, const std::string& key, long long def) const;
  // The value, cut to maxLen bytes, or def when the key is missing.
  std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                        std::size_t maxLen) const;
  bool Has(const std::string& section, const std::string& key) const;

  // Changing a value rewrites only its own line; a new key goes after the
  // section's last key, a new section at the end.
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  void SetInt(const std::string& section, const std::string& key, long long value);
  // True once a Set gave a key a value it did not have.
  bool Changed() const { return mChanged; }

  std::string ToText() const;
  // Replaces the file whole through the save helper; false with the reason in error.
  bool Save(const std::string& path, std::string& error) const;

private:
  struct Line {
    std::string text;       // as read, without its line end
    std::string end;        // its line end as read ("\n", "\r\n", or none on a last line)
    std::string section;    // the section it belongs to ("" before the first header)
    std::string key;        // empty unless a "key=value" line inside a section
    std::string value;
    bool header = false;
  };
  // The line giving the key's value: the last of repeated keys wins.
  const Line* Find_(const std::string& section, const std::string& key) const;
  std::vector<Line> mLines;
  // Added lines end like the file's first line.
  std::string mLineEnd = "\n";
  bool mBom = false;
  bool mChanged = false;
};

} // namespace iplug

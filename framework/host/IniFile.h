#pragma once
// A small INI reader and writer for the host's settings file: "[section]"
// headers and "key=value" lines. Unknown sections and keys survive a rewrite,
// so a newer or older build can share one file.
#include <string>
#include <utility>
#include <vector>

namespace iplug {

class IniFile {
public:
  // Reads the file; false when it cannot be opened (the content is then empty).
  bool Load(const std::string& path);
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

  void SetString(const std::string& section, const std::string& key, const std::string& value);
  void SetInt(const std::string& section, const std::string& key, long long value);

  std::string ToText() const;
  // Replaces the file whole through the save helper; false with the reason in error.
  bool Save(const std::string& path, std::string& error) const;

private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const std::string* Find(const std::string& section, const std::string& key) const;
  // The section of that name (compared without case), added at the end when missing.
  Section& SectionNamed(const std::string& name);
  // Replaces the key's value, or adds the key at the end of the section.
  static void Put(Section& section, const std::string& key, const std::string& value);
  std::vector<Section> mSections;
};

} // namespace iplug

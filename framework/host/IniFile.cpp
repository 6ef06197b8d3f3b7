#include "framework/host/IniFile.h"

#include "framework/plugin/SaveFile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace iplug {
namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const std::size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Section and key names compare without regard to ASCII case, as INI readers do.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

} // namespace

bool IniFile::Load(const std::string& path) {
  mSections.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  Parse(ss.str());
  return true;
}

void IniFile::Parse(const std::string& text) {
  mSections.clear();
  std::istringstream in(text);
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      const std::size_t close = t.find(']');
      if (close == std::string::npos) continue;
      current = &SectionNamed(Trim(t.substr(1, close - 1)));
      continue;
    }
    const std::size_t eq = t.find('=');
    if (!current || eq == std::string::npos) continue;
    const std::string key = Trim(t.substr(0, eq));
    const std::string value = Trim(t.substr(eq + 1));
    if (!key.empty()) Put(*current, key, value);
  }
}

IniFile::Section& IniFile::SectionNamed(const std::string& name) {
  for (Section& s : mSections)
    if (SameName(s.name, name)) return s;
  mSections.push_back({name, {}});
  return mSections.back();
}

void IniFile::Put(Section& section, const std::string& key, const std::string& value) {
  for (auto& kv : section.entries)
    if (SameName(kv.first, key)) {
      kv.second = value;
      return;
    }
  section.entries.emplace_back(key, value);
}

const std::string* IniFile::Find(const std::string& section, const std::string& key) const {
  for (const Section& s : mSections) {
    if (!SameName(s.name, section)) continue;
    for (const auto& kv : s.entries)
      if (SameName(kv.first, key)) return &kv.second;
  }
  return nullptr;
}

bool IniFile::Has(const std::string& section, const std::string& key) const {
  return Find(section, key) != nullptr;
}

long long IniFile::GetInt(const std::string& section, const std::string& key, long long def) const {
  const std::string* v = Find(section, key);
  if (!v || v->empty()) return def;
  const char* begin = v->c_str();
  char* end = nullptr;
  const long long n = std::strtoll(begin, &end, 10);
  if (end == begin) return def;
  return n;  // strtoll saturates at LLONG_MIN / LLONG_MAX on overflow
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& def,
                               std::size_t maxLen) const {
  const std::string* v = Find(section, key);
  const std::string& s = v ? *v : def;
  return s.size() > maxLen ? s.substr(0, maxLen) : s;
}

void IniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  // One line per value: a line break would split the entry on the next read.
  std::string clean;
  for (char c : value)
    if (c != '\n' && c != '\r') clean += c;
  Put(SectionNamed(section), key, Trim(clean));
}

void IniFile::SetInt(const std::string& section, const std::string& key, long long value) {
  SetString(section, key, std::to_string(value));
}

std::string IniFile::ToText() const {
  std::string out;
  for (const Section& s : mSections) {
    if (!out.empty()) out += '\n';
    out += '[' + s.name + "]\n";
    for (const auto& kv : s.entries) out += kv.first + '=' + kv.second + '\n';
  }
  return out;
}

bool IniFile::Save(const std::string& path, std::string& error) const {
  return SaveFileAtomically(path, ToText(), error);
}

} // namespace iplug

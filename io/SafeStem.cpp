#include "io/SafeStem.h"

#include <cstring>

namespace vxwav {

namespace {
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
} // namespace

std::string safeStem(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || (c != '\0' && std::strchr("*/:<>?\\|", c))) c = '_';
  }
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (s.empty()) s = "pad";
  if (s.size() > kSafeStemBytes) {
    // A cut inside a UTF-8 sequence would leave a broken character at the
    // end of the file name: cut before that character instead.
    std::size_t n = kSafeStemBytes;
    while (n > 0 && continuationByte(s[n])) --n;
    s.resize(n > 0 ? n : kSafeStemBytes);
  }
  return s;
}

} // namespace vxwav

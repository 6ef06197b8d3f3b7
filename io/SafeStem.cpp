#include "io/SafeStem.h"

#include <cstring>

namespace vxwav {

std::string safeStem(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || (c != '\0' && std::strchr("*/:<>?\\|", c))) c = '_';
  }
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (s.empty()) s = "pad";
  if (s.size() > kSafeStemBytes) s.resize(kSafeStemBytes);
  return s;
}

} // namespace vxwav

/*
 * Turns a pad layout into one line of comma-separated numbers and back, with the default layout
 * written as empty text.
 */
#include "prefs/PadsLayout.h"

#include <algorithm>
#include <cstdlib>

namespace vxpads {

namespace {
constexpr int kLargeCount = 32;
} // namespace

std::string format(const Spec& spec) {
  if (spec == Spec{}) return {};
  // Built by appends: GCC 12 warns falsely on a number's text plus a literal in Release.
  std::string out = std::to_string(spec.showPads ? 1 : 0);
  out += ',';
  out += std::to_string(spec.padCount);
  for (int k : spec.keys) {
    out += ',';
    out += std::to_string(k);
  }
  // Written only when off, so text without this last number reads back as on.
  if (!spec.velByHeight) out += ",0";
  return out;
}

Spec parse(const std::string& text) {
  Spec s;
  if (text.empty()) return s;
  std::size_t pos = 0;
  for (int field = 0; pos <= text.size(); ++field) {
    const std::size_t comma = text.find(',', pos);
    const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    const int v = std::atoi(item.c_str());
    if (field == 0)
      s.showPads = v != 0;
    else if (field == 1)
      s.padCount = v == kLargeCount ? kLargeCount : 16;
    else if (field < 2 + kKeys)
      s.keys[static_cast<std::size_t>(field - 2)] = std::clamp(v, 0, kKeys - 1);
    else if (field == 2 + kKeys)
      s.velByHeight = v != 0;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return s;
}

} // namespace vxpads

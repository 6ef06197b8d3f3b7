// The browsers' favourites reader on arbitrary bytes: every entry it keeps is
// a non-empty line without a line feed or trailing blank, none twice, and
// writing them back reads the same list again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/browsers/FavoritesFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), std::min(size, vxfav::kMaxFileBytes));
  const std::vector<std::string> list = vxfav::parseList(text);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& e = list[i];
    if (e.empty() || e.find('\n') != std::string::npos || e.back() == ' ' || e.back() == '\r') __builtin_trap();
    if (std::count(list.begin(), list.end(), e) != 1) __builtin_trap();
  }
  if (vxfav::parseList(vxfav::listText(list)) != list) __builtin_trap();
  return 0;
}

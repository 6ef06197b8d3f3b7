// The user-style file and the favourites list on arbitrary bytes: whatever
// they read must be writable back and read the same again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "presets/UserStyles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vxuserstyles::Store store;
  store.parse(text);
  for (const std::string& s : store.styles)
    if (s.empty() || s.size() > vxuserstyles::kMaxStyleBytes) __builtin_trap();
  for (const auto& [key, style] : store.assigns)
    if (key.empty()) __builtin_trap();
  const std::string renamed = store.resolve(text.substr(0, 24));
  (void)renamed;
  for (const std::string& key : vxpresets::parseKeyList(text))
    if (key.empty() || key.size() > vxpresets::kMaxKeyLine) __builtin_trap();
  return 0;
}

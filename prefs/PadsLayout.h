#pragma once
// The pad grid's layout as the preferences keep it: a first flag, 16 or 32
// pads, the key of each pad and whether the click height sets the velocity.
// The grid and the slice mapping both read it.
#include <array>
#include <string>

namespace vxpads {

inline constexpr int kKeys = 128;
inline constexpr int kFirstKey = 36;

struct Spec {
  bool showPads = false;
  int padCount = 16;
  std::array<int, kKeys> keys = defaultKeys();
  bool velByHeight = true;

  static std::array<int, kKeys> defaultKeys() {
    std::array<int, kKeys> k{};
    for (int i = 0; i < kKeys; ++i) k[static_cast<std::size_t>(i)] = (kFirstKey + i) % kKeys;
    return k;
  }
  bool operator==(const Spec&) const = default;
};

// The layout as preference text: empty for the default layout, else
// "showPads,padCount,key0,...,key127" with ",0" when velocity by height is off.
std::string format(const Spec& spec);
// Never fails: the empty text gives the default; missing numbers keep their defaults.
Spec parse(const std::string& text);

} // namespace vxpads

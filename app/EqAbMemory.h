#pragma once
// The equalizer card's two compared settings: outlives the editor, not
// saved; loading a state, the init patch, undo and a matrix load forget them.
#include <array>
#include <vector>

namespace vxapp {

struct EqAbMemory {
  std::array<std::vector<float>, 2> slots;
  std::array<bool, 2> filled{};
  int active = 0;
  void clear() {
    filled = {false, false};
    active = 0;
  }
};

} // namespace vxapp

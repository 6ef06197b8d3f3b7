#pragma once
// The drawn-shape node lists of the eight LFOs, kept for the editors. The
// audio thread never reads them (it plays the baked custom wave), so a plain
// mutex guards them; slots are the custom-wave slots 3..10 of LFO 1..8.
#include <array>
#include <mutex>
#include <vector>

#include "engine/mod/StepSeq.h"

namespace vxnode {

class LfoNodeStore {
public:
  static constexpr int kFirstSlot = 3;
  static constexpr int kLfos = 8;

  // Stores the first min(count, 128) nodes for slot 3..10, or empties the
  // list when nodes is null or count is below 2. Other slots are ignored.
  void set(int slot, const vxlfo::Node* nodes, int count);
  // Empties the list of slot 3..10 (a custom wave replaced the drawing).
  void clear(int slot);
  // A copy of the list of slot 3..10; empty for other slots.
  std::vector<vxlfo::Node> snapshot(int slot) const;

private:
  static bool lfoSlot_(int slot) { return slot >= kFirstSlot && slot < kFirstSlot + kLfos; }

  std::array<std::vector<vxlfo::Node>, kLfos> lists_{};
  mutable std::mutex mutex_;
};

} // namespace vxnode

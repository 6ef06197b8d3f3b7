/*
 * Holds a node list per LFO slot under one mutex; snapshot returns a copy, so later edits do not
 * affect it.
 */
#include "engine/mod/LfoNodeStore.h"

#include <algorithm>

namespace vxnode {

void LfoNodeStore::set(int slot, const vxlfo::Node* nodes, int count) {
  if (!lfoSlot_(slot)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<vxlfo::Node>& list = lists_[static_cast<std::size_t>(slot - kFirstSlot)];
  // Null or fewer than two nodes empties the slot, which clear relies on; longer input is cut at
  // kMaxNodes.
  if (!nodes || count < 2) {
    list.clear();
    return;
  }
  list.assign(nodes, nodes + std::min(count, vxlfo::kMaxNodes));
}

void LfoNodeStore::clear(int slot) { set(slot, nullptr, 0); }

std::vector<vxlfo::Node> LfoNodeStore::snapshot(int slot) const {
  if (!lfoSlot_(slot)) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  return lists_[static_cast<std::size_t>(slot - kFirstSlot)];
}

} // namespace vxnode

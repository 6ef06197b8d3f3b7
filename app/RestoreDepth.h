#pragma once
// Bulk applications of parameters running (a state restore, a preset, undo,
// A/B, an oscillator copy), counted so that nested ones end with the
// outermost. The audio thread asks whether one runs, so it is one atomic.
#include <atomic>

namespace vxapp {

class RestoreDepth {
public:
  void begin() { depth_.fetch_add(1, std::memory_order_acq_rel); }
  void end() { depth_.fetch_sub(1, std::memory_order_acq_rel); }
  bool active() const { return depth_.load(std::memory_order_acquire) > 0; }

private:
  std::atomic<int> depth_{0};
};

} // namespace vxapp

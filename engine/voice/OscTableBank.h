#pragma once
// Per-oscillator table slots the voices read. The engine only advances the
// render counter that tells the UI thread when a published table is unused.
#include <atomic>
#include <cstdint>

namespace vxnode {

class OscTableBank {
public:
  static constexpr int kOscillators = 3;
  static constexpr int kSlots = 4;
  void advanceRender() { renderCounter.fetch_add(1, std::memory_order_acq_rel); }
  std::atomic<std::int32_t> renderCounter{0};
  std::atomic<std::int32_t> heldMask[kOscillators] = {};
};

} // namespace vxnode

#pragma once
// The loading card's counts of one instrument load: the pieces in all and
// the pieces done, written with plain stores for the sample view to read and
// set back to 0 however the load ends. Off while a library load counts its
// own instruments meanwhile.
#include <atomic>

#include "engine/sampler/PolySamplerLayer.h"

namespace vxapp {

class LoadCounts {
public:
  LoadCounts(vxnode::PolySamplerLayer& layer, const std::atomic<bool>& batchProgress)
      : layer_(layer), on_(!batchProgress.load(std::memory_order_acquire)) {}
  ~LoadCounts() {
    if (!begun_) return;
    layer_.progressTotal.store(0, std::memory_order_relaxed);
    layer_.progressDone.store(0, std::memory_order_relaxed);
  }
  LoadCounts(const LoadCounts&) = delete;
  LoadCounts& operator=(const LoadCounts&) = delete;

  void begin(int total) {
    if (!on_) return;
    begun_ = true;
    done_ = 0;
    layer_.progressTotal.store(total, std::memory_order_relaxed);
    layer_.progressDone.store(0, std::memory_order_relaxed);
  }
  void step() {
    if (begun_) layer_.progressDone.store(++done_, std::memory_order_relaxed);
  }
  // Counts one piece done as it goes out of scope, however its loop pass ends.
  struct Piece {
    LoadCounts& counts;
    ~Piece() { counts.step(); }
  };

private:
  vxnode::PolySamplerLayer& layer_;
  const bool on_;
  bool begun_ = false;
  int done_ = 0;
};

} // namespace vxapp

#pragma once
// Process-wide wavetable library: counts the engine instances attached to it
// and runs its loader thread while at least one instance is attached.
// It lives beside the engine rather than in wavetable/ because every engine
// attaches to it on construction, and wavetable/ sits above the engine.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/osc/Wavetable.h"

namespace vxnode {

class WavetableBank {
public:
  // The process-wide library, built on first use, destroyed at process exit.
  static WavetableBank& get();

  // Builds the library from its folders on the first call; later calls do
  // nothing.
  void buildAll();
  void instanceAttach();
  void instanceDetach();

  // The table of a library entry when it is resident (its stamp in `stamp`),
  // else the first entry's table while the entry is fetched; none while the
  // library has no entries.
  const Wavetable* get(int shape, int& stamp);
  // Whether a table a core plays may still be read: a resident entry, an
  // editor table, or one retired less than 750 ms ago.
  bool isLivePointer(const Wavetable* table) const;
  // Marks an entry as just used, so it is not evicted while another loads.
  void touch(int shape);

  int attachCount() const;
  bool loaderRunning() const;
  bool built() const { return built_.load(std::memory_order_acquire); }

  ~WavetableBank();

private:
  WavetableBank();
  void loaderMain_();
  void releaseAllResidency();

  mutable std::mutex entriesMutex_;
  std::mutex threadMutex_;
  std::condition_variable wake_;
  std::thread loader_;
  std::atomic<bool> running_{false};
  std::atomic<bool> built_{false};
  int attachCount_ = 0;
};

} // namespace vxnode

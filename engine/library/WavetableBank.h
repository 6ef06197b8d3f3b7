#pragma once
// Process-wide wavetable library: counts the engine instances attached to it
// and runs its loader thread while at least one instance is attached.
// It lives beside the engine rather than in wavetable/ because every engine
// attaches to it on construction, and wavetable/ sits above the engine.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

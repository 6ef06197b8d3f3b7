#include "engine/library/WavetableBank.h"

namespace vxnode {

WavetableBank& WavetableBank::get() {
  static WavetableBank bank;
  return bank;
}

WavetableBank::WavetableBank() { built_.store(true, std::memory_order_release); }

WavetableBank::~WavetableBank() {
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    running_.store(false);
  }
  wake_.notify_all();
  if (loader_.joinable()) loader_.join();
}

void WavetableBank::buildAll() {
  // The library has no folders to scan yet, so it counts as built from the
  // start; marking it again is harmless.
  built_.store(true, std::memory_order_release);
}

void WavetableBank::instanceAttach() {
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    ++attachCount_;
  }
  std::lock_guard<std::mutex> lock(threadMutex_);
  if (built() && !loader_.joinable()) {
    running_.store(true);
    loader_ = std::thread([this] { loaderMain_(); });
  }
}

void WavetableBank::instanceDetach() {
  {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    if (attachCount_ > 0) --attachCount_;
    if (attachCount_ != 0) return;
  }
  std::thread stopped;
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    {
      std::lock_guard<std::mutex> countLock(entriesMutex_);
      if (attachCount_ != 0) return;
    }
    running_.store(false);
    wake_.notify_all();
    stopped = std::move(loader_);
  }
  if (stopped.joinable()) stopped.join();
  releaseAllResidency();
}

int WavetableBank::attachCount() const {
  std::lock_guard<std::mutex> lock(entriesMutex_);
  return attachCount_;
}

bool WavetableBank::loaderRunning() const { return running_.load(); }

void WavetableBank::loaderMain_() {
  // The loader has no requests to serve yet: it only waits to be stopped.
  std::unique_lock<std::mutex> lock(threadMutex_);
  wake_.wait(lock, [this] { return !running_.load(); });
}

void WavetableBank::releaseAllResidency() {}

// The library holds no entries yet: every request is still loading, and no
// table of its own is live.
const Wavetable* WavetableBank::get(int shape, int& stamp) {
  (void)shape;
  stamp = 0;
  return nullptr;
}

bool WavetableBank::isLivePointer(const Wavetable* table) const {
  (void)table;
  return false;
}

void WavetableBank::touch(int shape) { (void)shape; }

} // namespace vxnode

#include "engine/library/WavetableBank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vxnode {

namespace {
// One cycle of a sine over a whole frame, computed in double precision.
void fillSine(Wavetable& table) {
  std::array<Wavetable::Frame, 1> frame{};
  for (int i = 0; i < Wavetable::kFrameLength; ++i)
    frame[0][static_cast<std::size_t>(i)] =
        static_cast<float>(std::sin(2.0 * std::numbers::pi * i / Wavetable::kFrameLength));
  table.buildFromSeeds(frame, Wavetable::kDefaultMaxHarmonics, false);
  table.finalizeMips();
}
} // namespace

WavetableBank& WavetableBank::get() {
  static WavetableBank bank;
  return bank;
}

WavetableBank::WavetableBank() { fillSine(editorLive_); }

WavetableBank::~WavetableBank() {
  {
    std::lock_guard<std::mutex> lock(threadMutex_);
    running_.store(false);
  }
  wake_.notify_all();
  if (loader_.joinable()) loader_.join();
}

void WavetableBank::buildAll() {
  if (built()) return;
  std::lock_guard<std::mutex> lock(entriesMutex_);
  if (built()) return;
  // Fixed storage, never reallocated: readers index it without a lock.
  entries_ = std::vector<Entry>(kEntries);
  Entry& fallback = entries_[kFallback];
  fallback.name = "Sine";
  fallback.table = std::make_unique<Wavetable>();
  fillSine(*fallback.table);
  fallback.generation.fetch_add(1);
  fallback.resident.store(true, std::memory_order_release);
  Entry& live = entries_[kEditorLive];
  live.name = "Editor Live";
  live.pinned = true;
  live.resident.store(true, std::memory_order_release);
  count_.store(kReservedSlots, std::memory_order_release);
  built_.store(true, std::memory_order_release);
  // The build starts the loader for instances that attached before it.
  std::lock_guard<std::mutex> threadLock(threadMutex_);
  if (attachCount_ > 0 && !loader_.joinable()) {
    running_.store(true);
    loader_ = std::thread([this] { loaderMain_(); });
  }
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

int WavetableBank::clamp_(int shape) const { return std::clamp(shape, 0, count() - 1); }

const Wavetable* WavetableBank::get(int shape, int& stamp) {
  if (count() <= 0) {
    stamp = 0;
    return nullptr;
  }
  const int i = clamp_(shape);
  if (i == kEditorLive) {
    stamp = kEditorLiveGeneration;
    return &editorLive_;
  }
  Entry& e = entries_[static_cast<std::size_t>(i)];
  e.lastUsePass = passCounter_.load(std::memory_order_relaxed);
  if (e.resident.load(std::memory_order_acquire)) {
    stamp = e.generation.load(std::memory_order_relaxed);
    return e.table.get();
  }
  e.wanted = true;
  const Entry& first = entries_[kFallback];
  stamp = first.generation.load(std::memory_order_relaxed);
  return first.table.get();
}

bool WavetableBank::isLivePointer(const Wavetable* table) const {
  if (!table) return false;
  if (table == &editorLive_) return true;
  const int n = count();
  for (int i = 0; i < n; ++i) {
    const Entry& e = entries_[static_cast<std::size_t>(i)];
    if (e.table.get() == table) return e.resident.load(std::memory_order_acquire);
  }
  return false;
}

void WavetableBank::touch(int shape) {
  if (shape < 0 || count() <= 0) return;
  entries_[static_cast<std::size_t>(clamp_(shape))].lastUsePass = passCounter_.load(std::memory_order_relaxed);
}

int WavetableBank::lastUsePass(int shape) const {
  return count() > 0 ? entries_[static_cast<std::size_t>(clamp_(shape))].lastUsePass : 0;
}

bool WavetableBank::wanted(int shape) const {
  return count() > 0 && entries_[static_cast<std::size_t>(clamp_(shape))].wanted;
}

} // namespace vxnode

#pragma once
// Process-wide wavetable library: the tables the oscillators choose by
// library index, shared by every engine instance, with the loader thread that
// runs while at least one instance is attached.
//
// The entries live in fixed storage allocated once by the build, so the
// audio thread indexes them without a lock: `get` and `isLivePointer` never
// lock, load or allocate. No factory or user folder is scanned yet: after the
// build entry 0 holds the fallback sine and entry 22 is the "Editor Live"
// placeholder; every other index is answered with entry 0's table and marked
// as wanted for a loader that has no files to read.
// It lives beside the engine rather than in wavetable/ because every engine
// attaches to it on construction, and wavetable/ sits above the engine.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/osc/Wavetable.h"

namespace vxnode {

class WavetableBank {
public:
  static constexpr int kEntries = 2048;
  static constexpr int kReservedSlots = 24;
  static constexpr int kEditorLive = 22;
  static constexpr int kFallback = 0;
  static constexpr std::int32_t kEditorLiveGeneration = 0x8000;

  struct Entry {
    std::string name;
    std::string path;
    std::unique_ptr<Wavetable> table;
    std::atomic<bool> resident{false};
    bool wanted = false;
    bool pinned = false;
    std::atomic<std::int32_t> generation{0};
    int lastUsePass = 0;
  };

  // The process-wide library, built on first use, destroyed at process exit.
  static WavetableBank& get();

  // Builds the entries on the first call (the engine's prepare calls it
  // every time); later calls do nothing.
  void buildAll();
  void instanceAttach();
  void instanceDetach();

  // The audio-thread lookup: the entry's table when it is resident (its
  // generation in `stamp`), else entry 0's table while the entry is marked
  // as wanted; index 22 answers the placeholder. None before the build.
  const Wavetable* get(int shape, int& stamp);
  // Whether a table a core plays may still be read: a resident entry's
  // table or the placeholder.
  bool isLivePointer(const Wavetable* table) const;
  // Marks an entry as just used, so it is not evicted while another loads
  // (a negative index or an empty library: nothing).
  void touch(int shape);

  int count() const { return count_.load(std::memory_order_acquire); }
  int lastUsePass(int shape) const;
  bool wanted(int shape) const;
  const Wavetable& editorLiveTable() const { return editorLive_; }
  int attachCount() const;
  bool loaderRunning() const;
  bool built() const { return built_.load(std::memory_order_acquire); }

  ~WavetableBank();

private:
  WavetableBank();
  void loaderMain_();
  void releaseAllResidency();
  int clamp_(int shape) const;

  mutable std::mutex entriesMutex_;
  std::mutex threadMutex_;
  std::condition_variable wake_;
  std::thread loader_;
  std::atomic<bool> running_{false};
  std::atomic<bool> built_{false};
  int attachCount_ = 0;
  std::vector<Entry> entries_;
  std::atomic<int> count_{0};
  std::atomic<int> passCounter_{1};
  Wavetable editorLive_;
};

} // namespace vxnode

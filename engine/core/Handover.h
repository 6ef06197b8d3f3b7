#pragma once
// One hand-over for data the audio thread reads (noise samples, oscillator
// samples, custom waves, step sequences, impulse responses): a writer off the
// audio thread publishes a new object; the audio thread takes the published
// pointer once per block; whatever was replaced waits in a retire list and is
// freed off the audio thread once the audio thread has taken a newer one.
//
// The audio thread never locks, allocates or frees here. Writers (loaders,
// the editor, the instrument) share one small mutex among themselves.
//
//   writer:  h.publish(std::make_shared<const T>(...));   // retires the old one
//   audio:   const T* now = h.acquire();                   // once per block
//   editor:  auto keep = h.shared();                       // safe to hold
//   idle:    h.collect();                                  // frees retired ones
//   stopped: h.collectWhileIdle();                         // no render runs now
//
// Contract of acquire(): after it returns, the audio thread no longer uses
// any pointer an earlier acquire() gave it. A pointer it keeps in longer-lived
// state (a voice's playing sample) must be refreshed from acquire() before
// it is used again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vxnode {

template <class T>
class Handover {
public:
  Handover() = default;
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  // ---- writers (never the audio thread) --------------------------------------
  // Publishes next (null: nothing) and retires what it replaces; frees every
  // retired object the audio thread has moved past.
  void publish(std::shared_ptr<const T> next) {
    publishIf(std::move(next), [] { return true; });
  }
  // Publishes next only when stillWanted() holds, checked under the writers'
  // lock (a newer request that won meanwhile makes it false); returns
  // whether it published.
  template <class Pred>
  bool publishIf(std::shared_ptr<const T> next, Pred&& stillWanted) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stillWanted()) return false;
    const std::uint32_t v = version_.load(std::memory_order_relaxed) + 1;
    if (current_) retired_.push_back({std::move(current_), v});
    current_ = std::move(next);
    // The pointer before the version: a reader that sees the new version
    // sees the new pointer.
    ptr_.store(current_.get(), std::memory_order_release);
    version_.store(v, std::memory_order_release);
    collectLocked_();
    return true;
  }
  // The current object, kept alive by the returned pointer for as long as
  // the caller holds it.
  std::shared_ptr<const T> shared() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
  }
  // Frees the retired objects the audio thread no longer reaches; returns
  // how many are still waiting. Nothing retired (the idle tick's usual
  // case) costs one atomic read and no lock.
  std::size_t collect() {
    if (retiredN_.load(std::memory_order_acquire) == 0) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    collectLocked_();
    return retired_.size();
  }
  // Frees the retired objects the audio thread never took or has moved
  // past, however recently they were replaced: for a caller that knows no
  // render runs now. The one it took last stays until it takes a newer one,
  // since a note can arrive before the next block and read it.
  void collectWhileIdle() {
    if (retiredN_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t seen = seen_.load(std::memory_order_acquire);
    std::size_t kept = 0;
    for (auto& r : retired_)
      if (r.replacedAt - seen == 1u) retired_[kept++] = std::move(r);
    retired_.resize(kept);
    retiredN_.store(kept, std::memory_order_release);
  }
  // Objects replaced but not yet freed.
  std::size_t retiredCount() const { return retiredN_.load(std::memory_order_acquire); }

  // ---- the audio thread --------------------------------------------------------
  // Takes the published object (null: none) and marks every older object
  // free to go. Once per block, before anything reads taken().
  const T* acquire() {
    const std::uint32_t v = version_.load(std::memory_order_acquire);
    const T* p = ptr_.load(std::memory_order_acquire);
    taken_ = p;
    takenVersion_ = v;
    seen_.store(v, std::memory_order_release);
    return p;
  }
  // What the last acquire() took, and the version it took; the audio
  // thread's readers (voices) compare the version to notice a change.
  const T* taken() const { return taken_; }
  int takenVersion() const { return static_cast<int>(takenVersion_); }

  // ---- any thread --------------------------------------------------------------
  // Counts publications; a reader compares it to notice a change.
  int version() const { return static_cast<int>(version_.load(std::memory_order_acquire)); }
  // Holds the writers' lock: tests park a writer (or a preparation that
  // collects) with it.
  std::unique_lock<std::mutex> holdWritersForTest() { return std::unique_lock<std::mutex>(mutex_); }

private:
  struct Retired {
    std::shared_ptr<const T> object;
    std::uint32_t replacedAt; // the version that replaced it
  };

  void collectLocked_() {
    const std::uint32_t seen = seen_.load(std::memory_order_acquire);
    std::size_t kept = 0;
    for (auto& r : retired_) {
      // Wrap-safe "replacedAt <= seen".
      if (static_cast<std::int32_t>(seen - r.replacedAt) >= 0) continue;
      retired_[kept++] = std::move(r);
    }
    retired_.resize(kept);
    retiredN_.store(kept, std::memory_order_release);
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const T> current_;
  std::vector<Retired> retired_;
  // retired_.size(), written under the lock, read without it.
  std::atomic<std::size_t> retiredN_{0};
  std::atomic<const T*> ptr_{nullptr};
  std::atomic<std::uint32_t> version_{0};
  std::atomic<std::uint32_t> seen_{0};
  // Audio thread only.
  const T* taken_ = nullptr;
  std::uint32_t takenVersion_ = 0;
};

} // namespace vxnode

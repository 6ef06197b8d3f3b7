#pragma once
// Who may touch the arpeggiators' pattern memory (the live patterns, the
// banks, chains, songs and record words in TestParams): plain memory the
// audio thread reads and writes while it runs the arpeggiators, and that a
// restore, a preset, an init or a save reads or replaces whole on the
// editor's side.
//
// The audio thread only ever tries the gate: when another thread holds it,
// the arpeggiators leave that sub-block out and take their queued keys in the
// next one. Other threads hold it for a copy at most, so they wait for one
// sub-block of arpeggiation at most. A thread that holds it may take it again
// (a restore that takes an undo step); the audio thread never nests.
//
// A writer that takes the gate again and again (a drag over the pattern
// editor) must not keep the audio thread out: its key queue is full after
// 256 keys and then loses the oldest. So once the audio thread found the gate
// taken, the next writer lets it in first.
#include <atomic>
#include <cstdint>
#include <thread>

namespace vxnode {

class ArpGate {
public:
  // Audio thread: true when the arpeggiators may run now; leaveAudio() after.
  bool tryEnterAudio() {
    std::uint8_t expected = kFree;
    const bool in =
        state_.compare_exchange_strong(expected, kAudio, std::memory_order_acquire, std::memory_order_relaxed);
    audioWaiting_.store(!in, std::memory_order_relaxed);
    return in;
  }
  void leaveAudio() { state_.store(kFree, std::memory_order_release); }

  // Any other thread: waits until the audio thread has left the gate.
  void lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    // The audio thread's next try comes within a sub-block; with no audio
    // running the writer goes ahead after a bounded wait, once.
    for (int i = 0; i < kAudioTurnYields && audioWaiting_.load(std::memory_order_relaxed); ++i)
      std::this_thread::yield();
    audioWaiting_.store(false, std::memory_order_relaxed);
    for (;;) {
      std::uint8_t expected = kFree;
      if (state_.compare_exchange_weak(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
        break;
      std::this_thread::yield();
    }
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    state_.store(kFree, std::memory_order_release);
  }

private:
  static constexpr std::uint8_t kFree = 0, kAudio = 1, kWriter = 2;
  static constexpr int kAudioTurnYields = 20000;
  std::atomic<std::uint8_t> state_{kFree};
  // Set while the audio thread's last try found the gate taken.
  std::atomic<bool> audioWaiting_{false};
  std::atomic<std::thread::id> owner_{};
  // Touched by the owner only.
  int depth_ = 0;
};

// Holds the gate for a scope (any thread but the audio thread).
class ArpGateLock {
public:
  explicit ArpGateLock(ArpGate& g) : g_(g) { g_.lock(); }
  ~ArpGateLock() { g_.unlock(); }
  ArpGateLock(const ArpGateLock&) = delete;
  ArpGateLock& operator=(const ArpGateLock&) = delete;

private:
  ArpGate& g_;
};

} // namespace vxnode

#pragma once
// Single-field zone edits from the editor, handed to whoever owns the zone
// list next: the audio thread at the head of its block, or the editor's idle
// tick while no block runs. The editor never waits for the audio thread and
// the audio thread never skips a block for an edit.
#include <array>
#include <atomic>
#include <cstdint>

namespace vxnode {

// A zone's own sound: envelope, playback switches, filter and choke; -1 in a
// field means the zone follows the sampler's own setting.
struct ZonePadFields {
  float attackMs = -1.0f, decayMs = -1.0f, sustain = -1.0f, releaseMs = -1.0f;
  std::uint8_t reverse = 0, oneShot = 0;
  std::int32_t filterType = -1; // -1 the sampler's, 0 off, 1 low-pass, 2 high-pass, 3 band-pass
  float cutoffHz = -1.0f, resonance = -1.0f;
  std::int32_t chokeGroup = 0, offBy = 0;
};

// One edit of one zone, named by its index under a zone-list generation: an
// edit whose generation is no longer the list's is dropped.
struct ZoneEdit {
  enum Kind : std::uint8_t {
    kKeys,  // keyLo = a, keyHi = b (root untouched)
    kPlace, // keyLo = a, keyHi = b, root = c
    kRoot,  // root = a
    kVel,   // velLo = x, velHi = y (stored bounds)
    kGain,  // linear gain = x
    kPan,   // pan = x
    kTune,  // cents = x
    kGroup, // round-robin group = a
    kPad,   // the whole pad record
  };
  std::int32_t generation = 0;
  std::int32_t zone = -1;
  Kind kind = kKeys;
  std::int32_t a = 0, b = 0, c = 0;
  float x = 0.0f, y = 0.0f;
  ZonePadFields pad;
};

// A single-producer, single-consumer ring of edits. The producer is the
// editor thread; the consumer is whoever holds the layer's busy flag.
class ZoneEditRing {
public:
  static constexpr std::uint32_t kSize = 256;

  // Producer: false when full (the caller keeps the edit and offers it again).
  bool push(const ZoneEdit& e) {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kSize) return false;
    slots_[head % kSize] = e;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  // Consumer: the oldest edit, false when none.
  bool pop(ZoneEdit& out) {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    out = slots_[tail % kSize];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  bool empty() const { return tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_acquire); }
  // Edits offered so far and edits taken so far (both only grow).
  std::uint32_t pushed() const { return head_.load(std::memory_order_acquire); }
  std::uint32_t taken() const { return tail_.load(std::memory_order_acquire); }

private:
  std::array<ZoneEdit, kSize> slots_{};
  std::atomic<std::uint32_t> head_{0}, tail_{0};
};

} // namespace vxnode

#pragma once
// The engine's event ring: any thread claims a slot and publishes an event;
// the audio thread applies the published ones at their sample offsets.
// Note-offs, panics and all-notes-off that find the ring full are kept as
// flags instead, so they are never lost.
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

#include "engine/runtime/EngineEvent.h"

namespace vxnode {

class EngineEventRing {
public:
  static constexpr int kNumKeys = 128;

  // One claim of a slot; false when refused by the admission limit.
  bool push(EngineEventKind kind, int primary, float amount, int secondary, int offset, std::uint8_t drone);
  // Pushes, or records a never-lost kind in the deferred flags.
  void pushNeverLost(EngineEventKind kind, int primary, float amount, int secondary, int offset, std::uint8_t drone);

  std::uint64_t writeCount() const { return writeCount_.load(std::memory_order_acquire); }
  std::uint64_t readCount() const { return readCount_.load(std::memory_order_acquire); }
  std::uint64_t pending() const { return writeCount() - readCount(); }
  bool empty() const { return pending() == 0; }
  std::uint32_t deferredNoteOffWord(int i) const { return deferredNoteOffMask_[static_cast<std::size_t>(i)].load(); }

  // Applies every published event whose offset is at most upTo, in claim
  // order, then reclaims the applied slots. Audio thread.
  template <class Apply>
  void drain(int upTo, Apply&& apply) {
    const std::uint64_t w = writeCount_.load(std::memory_order_acquire);
    std::uint64_t r = readCount_.load(std::memory_order_relaxed);
    if (r == w) return;
    for (std::uint64_t c = r; c != w; ++c) {
      EngineEvent& e = slot(c);
      if (e.stamp.load(std::memory_order_acquire) != c + 1) break; // claimed, not yet published
      if (e.kind == EngineEventKind::Applied || e.offset > upTo) continue;
      apply(e);
      e.kind = EngineEventKind::Applied;
    }
    // Reclaim applied slots from the read count; a pending record stops it.
    while (r != w) {
      EngineEvent& e = slot(r);
      if (e.stamp.load(std::memory_order_acquire) != r + 1 || e.kind != EngineEventKind::Applied) break;
      e.stamp.store(0, std::memory_order_relaxed);
      ++r;
      readCount_.store(r, std::memory_order_release);
    }
  }

  // Hands each deferred note-off to release(note), except those whose key's
  // note-on, queued before the note-off was deferred, still waits in the
  // ring: they stay deferred and follow it later. Audio thread.
  template <class Release>
  void takeDeferredNoteOffs(Release&& release) {
    for (std::size_t word = 0; word < deferredNoteOffMask_.size(); ++word) {
      if (deferredNoteOffMask_[word].load(std::memory_order_relaxed) == 0) continue;
      std::uint32_t bits = deferredNoteOffMask_[word].exchange(0);
      while (bits) {
        const int bit = std::countr_zero(bits);
        bits &= bits - 1;
        const int note = static_cast<int>(word) * 32 + bit;
        if (noteOnPendingBefore(note, deferredNoteOffAfter_[static_cast<std::size_t>(note)].load(std::memory_order_acquire))) {
          deferredNoteOffMask_[word].fetch_or(1u << bit);
          continue;
        }
        release(note);
      }
    }
  }
  bool takeDeferredPanic() { return deferredPanic_.exchange(0) != 0; }
  bool takeDeferredAllNotesOff() { return deferredAllNotesOff_.exchange(0) != 0; }

  // True while the ring holds a note-on of the key claimed before the count
  // `before` and not yet applied.
  bool noteOnPendingBefore(int note, std::uint64_t before) const;
  // The smallest offset after p of a published, unapplied event; INT_MAX
  // when there is none.
  int smallestPendingOffsetAfter(int p) const;

private:
  EngineEvent& slot(std::uint64_t count) { return events_[static_cast<std::size_t>(count % kEventRingSize)]; }
  const EngineEvent& slot(std::uint64_t count) const { return events_[static_cast<std::size_t>(count % kEventRingSize)]; }

  std::array<EngineEvent, kEventRingSize> events_{};
  std::atomic<std::uint64_t> writeCount_{0};
  std::atomic<std::uint64_t> readCount_{0};
  std::atomic<std::uint8_t> deferredPanic_{0};
  std::atomic<std::uint8_t> deferredAllNotesOff_{0};
  std::array<std::atomic<std::uint32_t>, kNumKeys / 32> deferredNoteOffMask_{};
  // Per key, the ring's write count when its note-off was deferred: records
  // claimed before it were queued earlier and go first.
  std::array<std::atomic<std::uint64_t>, kNumKeys> deferredNoteOffAfter_{};
};

} // namespace vxnode

/*
 * Admits events into the ring under a limit set by their class, and answers the scans the audio
 * thread makes of records still waiting. A push claims a count by compare-exchange, fills that
 * slot and publishes it through the stamp. When the ring refuses a never-lost kind, atomic flags
 * keep it, without its amount, offset or drone.
 */
#include "engine/runtime/EngineEventRing.h"

#include <algorithm>
#include <limits>

namespace vxnode {

namespace {
constexpr int kMaxKey = EngineEventRing::kNumKeys - 1;

std::uint64_t limitOf(EngineEventKind kind) {
  return eventClassOf(kind) == EventClass::Ordinary ? kOrdinaryEventLimit : kPriorityEventLimit;
}
} // namespace

bool EngineEventRing::push(EngineEventKind kind, int primary, float amount, int secondary, int offset,
                           std::uint8_t drone) {
  const std::uint64_t limit = limitOf(kind);
  std::uint64_t w = 0;
  for (;;) {
    // The read count first: it never passes the write count, and a stale value
    // only makes the ring look fuller.
    const std::uint64_t r = readCount_.load(std::memory_order_acquire);
    w = writeCount_.load(std::memory_order_acquire);
    // Ordinary kinds are refused from 496 pending records on and the others from 510, so the last
    // 14 claims are kept for pedals and releases.
    if (w - r > limit) return false;
    if (writeCount_.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel)) break;
  }
  EngineEvent& e = slot(w);
  e.primary = primary;
  e.amount = amount;
  e.secondary = secondary;
  e.offset = offset;
  e.kind = kind;
  e.drone = drone;
  // Release order makes the fields above visible to a reader that sees this stamp.
  e.stamp.store(w + 1, std::memory_order_release);
  return true;
}

void EngineEventRing::pushNeverLost(EngineEventKind kind, int primary, float amount, int secondary, int offset,
                                    std::uint8_t drone) {
  if (push(kind, primary, amount, secondary, offset, drone)) return;
  switch (kind) {
  case EngineEventKind::NoteOff:
    if (primary >= 0 && primary <= kMaxKey) {
      std::atomic<std::uint64_t>& after = deferredNoteOffAfter_[static_cast<std::size_t>(primary)];
      const std::uint64_t w = writeCount_.load(std::memory_order_acquire);
      std::uint64_t seen = after.load(std::memory_order_relaxed);
      // Only ever raises the count, so a slower thread cannot put an older one back.
      while (seen < w && !after.compare_exchange_weak(seen, w, std::memory_order_acq_rel)) {
      }
      // Set after the count, which the taker reads once it has seen the bit. Key 60 is bit 28 of
      // word 1.
      deferredNoteOffMask_[static_cast<std::size_t>(primary >> 5)].fetch_or(1u << (primary & 31));
    }
    break;
  case EngineEventKind::Panic:
    deferredPanic_.store(1);
    break;
  case EngineEventKind::AllNotesOff:
    deferredAllNotesOff_.store(1);
    break;
  default:
    break;
  }
}

bool EngineEventRing::noteOnPendingBefore(int note, std::uint64_t before) const {
  // A note-on claimed after the deferral is a new press and must not hold the release back.
  const std::uint64_t w = std::min(before, writeCount_.load(std::memory_order_acquire));
  for (std::uint64_t c = readCount_.load(std::memory_order_relaxed); c < w; ++c) {
    const EngineEvent& e = slot(c);
    if (e.stamp.load(std::memory_order_acquire) != c + 1) return true; // still being written: wait for it
    if (e.kind == EngineEventKind::NoteOn && e.primary == note) return true;
  }
  return false;
}

int EngineEventRing::smallestPendingOffsetAfter(int p) const {
  int best = std::numeric_limits<int>::max();
  const std::uint64_t w = writeCount_.load(std::memory_order_acquire);
  for (std::uint64_t c = readCount_.load(std::memory_order_relaxed); c != w; ++c) {
    const EngineEvent& e = slot(c);
    if (e.stamp.load(std::memory_order_acquire) != c + 1) break;
    // Applied records can linger behind an earlier pending one, so they are skipped.
    if (e.kind != EngineEventKind::Applied && e.offset > p) best = std::min(best, e.offset);
  }
  return best;
}

} // namespace vxnode

/*
 * Hands the effect order from locked writers to a reader that must not block. A writer fills the
 * buffer that is not published, then flips the index, with the sequence count odd in between; a
 * reader copies the published buffer and accepts the copy only if the count was even and did not
 * move. The audio thread's read gives up after a fixed number of tries and falls back on its last
 * good copy, while the other read loops until it succeeds.
 */
#include "engine/fx/FxOrderStore.h"

namespace vxnode {

namespace {
constexpr int kOrderReadTries = 64;
}

FxOrderStore::FxOrderStore() {
  for (auto& b : buf_)
    for (int s = 0; s < kNumSlots; ++s) b[static_cast<std::size_t>(s)].store(kCanonicalOrder[static_cast<std::size_t>(s)]);
  front_.store(0);
}

void FxOrderStore::publish_(const Order& order) {
  // Caller holds the writer mutex.
  const int front = front_.load(std::memory_order_relaxed);
  // An unchanged order is not published again, so the sequence count moves only when the order
  // really changes.
  bool same = true;
  for (int s = 0; s < kNumSlots && same; ++s)
    same = buf_[static_cast<std::size_t>(front)][static_cast<std::size_t>(s)].load(std::memory_order_relaxed) ==
           order[static_cast<std::size_t>(s)];
  if (same) return;
  // Writing to the other buffer leaves the published one intact. One publish takes the count from,
  // say, 4 to 5 and then to 6.
  const int back = 1 - front;
  // Every access of the store is sequentially consistent: a reader that sees
  // any element of this write also sees the odd count before it.
  seq_.fetch_add(1, std::memory_order_seq_cst);
  for (int s = 0; s < kNumSlots; ++s)
    buf_[static_cast<std::size_t>(back)][static_cast<std::size_t>(s)].store(order[static_cast<std::size_t>(s)],
                                                                          std::memory_order_seq_cst);
  front_.store(back, std::memory_order_seq_cst);
  seq_.fetch_add(1, std::memory_order_seq_cst);
}

// The ids must be a full permutation of 0..18; a wrong count, an id out of range or a duplicate
// leaves the canonical order in place.
void FxOrderStore::set(const int* ids, int count) {
  Order order = kCanonicalOrder;
  bool valid = ids != nullptr && count == kNumSlots;
  std::array<bool, kNumSlots> seen{};
  for (int i = 0; valid && i < kNumSlots; ++i) {
    const int id = ids[i];
    valid = id >= 0 && id < kNumSlots && !seen[static_cast<std::size_t>(id)];
    if (valid) seen[static_cast<std::size_t>(id)] = true;
  }
  if (valid) {
    // The given ids without Limiter and Stereo, then Stereo, then Limiter.
    int k = 0;
    // Validation guarantees 17 other ids, so k ends at 17: Stereo lands at index 17 and Limiter at
    // 18, wherever the caller put them.
    for (int i = 0; i < kNumSlots; ++i)
      if (ids[i] != kSlotLimiter && ids[i] != kSlotStereo) order[static_cast<std::size_t>(k++)] = ids[i];
    order[static_cast<std::size_t>(k++)] = kSlotStereo;
    order[static_cast<std::size_t>(k)] = kSlotLimiter;
  }
  std::lock_guard<std::mutex> lock(writeMutex_);
  publish_(order);
}

void FxOrderStore::resetToCanonical() {
  std::lock_guard<std::mutex> lock(writeMutex_);
  publish_(kCanonicalOrder);
}

bool FxOrderStore::tryCopy_(Order& copy, std::uint32_t& seq) const {
  seq = seq_.load(std::memory_order_seq_cst);
  if (seq & 1u) return false;
  const int front = front_.load(std::memory_order_seq_cst);
  for (int s = 0; s < kNumSlots; ++s)
    copy[static_cast<std::size_t>(s)] =
        buf_[static_cast<std::size_t>(front)][static_cast<std::size_t>(s)].load(std::memory_order_seq_cst);
  // A count that moved during the copy means it may mix two orders, so the caller must discard it.
  return seq_.load(std::memory_order_seq_cst) == seq;
}

FxOrderStore::Order FxOrderStore::read() {
  Order copy{};
  std::uint32_t seq = 0;
  for (int t = 0; t < kOrderReadTries; ++t) {
    if (tryCopy_(copy, seq)) {
      lastGood_ = copy;
      return copy;
    }
  }
  // The local copy may be torn after a failed try, so it is not returned; lastGood_ starts as the
  // canonical order and is valid even before a first successful read.
  return lastGood_;
}

FxOrderStore::Order FxOrderStore::published() const {
  // Readers off the audio thread may simply wait out a writer.
  Order copy{};
  std::uint32_t seq = 0;
  while (!tryCopy_(copy, seq)) {
  }
  return copy;
}

} // namespace vxnode

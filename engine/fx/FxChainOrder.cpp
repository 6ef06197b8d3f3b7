// The effect chain's order store: writers publish a slot order into one of
// two buffers under their own mutex; the audio thread reads the published
// one without waiting and keeps the last good order.
#include "engine/fx/FxChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/fx/FxChainInternal.h"

namespace vxnode {

using namespace fxchainimpl;

void FxChain::publish_(const Order& order) {
  // Caller holds the writer mutex.
  const int front = orderFront_.load(std::memory_order_relaxed);
  bool same = true;
  for (int s = 0; s < kNumSlots && same; ++s)
    same = orderBuf_[static_cast<std::size_t>(front)][static_cast<std::size_t>(s)].load(std::memory_order_relaxed) ==
           order[static_cast<std::size_t>(s)];
  if (same) return;
  const int back = 1 - front;
  // Every access of the store is sequentially consistent: a reader that sees
  // any element of this write also sees the odd count before it.
  orderSeq_.fetch_add(1, std::memory_order_seq_cst);
  for (int s = 0; s < kNumSlots; ++s)
    orderBuf_[static_cast<std::size_t>(back)][static_cast<std::size_t>(s)].store(order[static_cast<std::size_t>(s)],
                                                                                 std::memory_order_seq_cst);
  orderFront_.store(back, std::memory_order_seq_cst);
  orderSeq_.fetch_add(1, std::memory_order_seq_cst);
}

void FxChain::setOrder(const int* ids, int count) {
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
    for (int i = 0; i < kNumSlots; ++i)
      if (ids[i] != kSlotLimiter && ids[i] != kSlotStereo) order[static_cast<std::size_t>(k++)] = ids[i];
    order[static_cast<std::size_t>(k++)] = kSlotStereo;
    order[static_cast<std::size_t>(k)] = kSlotLimiter;
  }
  std::lock_guard<std::mutex> lock(orderWriteMutex_);
  publish_(order);
}

void FxChain::resetOrderToCanonical() {
  std::lock_guard<std::mutex> lock(orderWriteMutex_);
  publish_(kCanonicalOrder);
}

bool FxChain::tryCopyOrder_(Order& out, std::uint32_t& seq) const {
  const std::uint32_t before = orderSeq_.load(std::memory_order_seq_cst);
  if (before & 1u) return false;
  const int front = orderFront_.load(std::memory_order_seq_cst);
  for (int s = 0; s < kNumSlots; ++s)
    out[static_cast<std::size_t>(s)] =
        orderBuf_[static_cast<std::size_t>(front)][static_cast<std::size_t>(s)].load(std::memory_order_seq_cst);
  seq = before;
  return orderSeq_.load(std::memory_order_seq_cst) == before;
}

FxChain::Order FxChain::readOrder_() {
  // Nothing published since the last good copy: that copy is the order.
  const std::uint32_t now = orderSeq_.load(std::memory_order_seq_cst);
  if (now == lastGoodSeq_ && (now & 1u) == 0) return lastGoodOrder_;
  Order copy{};
  std::uint32_t seq = 0;
  for (int t = 0; t < kOrderReadTries; ++t) {
    if (!tryCopyOrder_(copy, seq)) continue;
    lastGoodOrder_ = copy;
    lastGoodSeq_ = seq;
    return copy;
  }
  return lastGoodOrder_;
}

FxChain::Order FxChain::publishedOrder() const {
  // Readers off the audio thread may simply wait out a writer.
  Order copy{};
  std::uint32_t seq = 0;
  while (!tryCopyOrder_(copy, seq)) {
  }
  return copy;
}

} // namespace vxnode

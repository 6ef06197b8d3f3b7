#pragma once
// The order of the nineteen effect slots, shared by every chain's writers
// (UI and loader threads) and its reader (the audio thread): two buffers of
// atomic ids, the published index and a sequence count that is odd while a
// writer publishes. Writers take the writer mutex, so there is one at a
// time; the audio thread never takes it and never waits.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace vxnode {

class FxOrderStore {
public:
  static constexpr int kNumSlots = 19;
  static constexpr int kSlotLimiter = 13;
  static constexpr int kSlotStereo = 14;
  using Order = std::array<int, kNumSlots>;
  // Gate, EQ, Filter, Distortion, Compressor, Chorus, Delay, Reverb, (empty),
  // Flanger, Phaser, Tremolo, Bitcrusher, Ring Mod, Granular, Transient, Auto
  // Wah, Stereo, Limiter.
  static constexpr Order kCanonicalOrder = {17, 0, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 14, 13};

  FxOrderStore();
  FxOrderStore(const FxOrderStore&) = delete;
  FxOrderStore& operator=(const FxOrderStore&) = delete;

  // Publishes a new order; a null, short or invalid one publishes the
  // canonical order. Stereo and then Limiter always end the stored order.
  void set(const int* ids, int count);
  void resetToCanonical();
  // The published order (any thread but the audio thread; waits out a writer).
  Order published() const;
  std::uint32_t sequence() const { return seq_.load(std::memory_order_seq_cst); }
  // The audio thread's read: a bounded number of tries, else the last good order.
  Order read();
  // The order the last read returned.
  const Order& lastGood() const { return lastGood_; }

private:
  void publish_(const Order& order);
  bool tryCopy_(Order& copy, std::uint32_t& seq) const;

  std::mutex writeMutex_;
  std::array<std::array<std::atomic<int>, kNumSlots>, 2> buf_{};
  std::atomic<int> front_{0};
  std::atomic<std::uint32_t> seq_{0};
  Order lastGood_ = kCanonicalOrder;
};

} // namespace vxnode

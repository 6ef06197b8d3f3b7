#pragma once
// A small value that one thread publishes and others copy whole, without
// either side waiting: a sequence counter around the value's words. The
// writer makes the counter odd, stores the words and makes it even again; a
// reader keeps a copy only when the counter was even and unchanged across
// its loads, so it never sees half of one publication and half of another.
// A reader that keeps meeting a write in progress gives up after a few tries
// and keeps what it had.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vxnode {

template <class T>
class SnapshotCell {
  static_assert(std::is_trivially_copyable_v<T>, "a snapshot is copied word by word");
  // Eight-byte words: the editor's readings are kilobytes a block, and each
  // word is one store.
  using Word = std::uint64_t;
  static_assert(std::atomic<Word>::is_always_lock_free);
  static constexpr std::size_t kWords = (sizeof(T) + sizeof(Word) - 1) / sizeof(Word);
  static constexpr std::size_t kWholeWords = sizeof(T) / sizeof(Word);

public:
  SnapshotCell() { publish(T{}); }
  explicit SnapshotCell(const T& initial) { publish(initial); }
  SnapshotCell(const SnapshotCell&) = delete;
  SnapshotCell& operator=(const SnapshotCell&) = delete;

  // One writer only. Plain stores, no lock, no allocation.
  void publish(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    const std::uint32_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    // The fence keeps the odd counter ahead of every word for a reader that
    // sees a new word.
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < kWholeWords; ++i) {
      Word w;
      std::memcpy(&w, bytes + i * sizeof(Word), sizeof(Word));
      words_[i].store(w, std::memory_order_relaxed);
    }
    if constexpr (kWholeWords < kWords) {
      Word w = 0;
      std::memcpy(&w, bytes + kWholeWords * sizeof(Word), sizeof(T) - kWholeWords * sizeof(Word));
      words_[kWholeWords].store(w, std::memory_order_relaxed);
    }
    seq_.store(s + 2, std::memory_order_release);
  }

  // Any thread. True with a whole publication in `out`; false (out untouched)
  // when every try met a write in progress.
  bool read(T& out, int tries = 8) const {
    std::array<Word, kWords> w{};
    for (int t = 0; t < tries; ++t) {
      const std::uint32_t s1 = seq_.load(std::memory_order_acquire);
      if (s1 & 1u) continue;
      for (std::size_t i = 0; i < kWords; ++i) w[i] = words_[i].load(std::memory_order_acquire);
      if (seq_.load(std::memory_order_relaxed) != s1) continue;
      std::memcpy(static_cast<void*>(&out), w.data(), sizeof(T));
      return true;
    }
    return false;
  }

  // Counts publications; a reader compares it with the last it saw.
  std::uint32_t version() const { return seq_.load(std::memory_order_acquire) >> 1; }

private:
  std::atomic<std::uint32_t> seq_{0};
  std::array<std::atomic<Word>, kWords> words_{};
};

} // namespace vxnode

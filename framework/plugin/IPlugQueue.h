#pragma once
// Lock-free queue for exactly one producer thread and one consumer thread.
// The storage is made once at construction, so Push and Pop never allocate
// and may run on the audio or MIDI thread.
#include <atomic>
#include <cstddef>
#include <memory>

namespace iplug {

template <class T>
class IPlugQueue {
public:
  // Holds up to capacity elements (rounded up to a power of two).
  explicit IPlugQueue(int capacity) {
    std::size_t n = 2;
    while (n < static_cast<std::size_t>(capacity < 1 ? 1 : capacity) + 1) n <<= 1;
    mSize = n;
    mMask = n - 1;
    mData = std::make_unique<T[]>(n);
  }
  IPlugQueue(const IPlugQueue&) = delete;
  IPlugQueue& operator=(const IPlugQueue&) = delete;

  // Producer side. Returns false (and drops the element) when full.
  bool Push(const T& item) {
    const std::size_t w = mWrite.load(std::memory_order_relaxed);
    const std::size_t next = (w + 1) & mMask;
    if (next == mRead.load(std::memory_order_acquire)) return false;
    mData[w] = item;
    mWrite.store(next, std::memory_order_release);
    return true;
  }

  // Consumer side. Returns false when empty.
  bool Pop(T& item) {
    const std::size_t r = mRead.load(std::memory_order_relaxed);
    if (r == mWrite.load(std::memory_order_acquire)) return false;
    item = mData[r];
    mRead.store((r + 1) & mMask, std::memory_order_release);
    return true;
  }

  std::size_t Capacity() const { return mSize - 1; }

private:
  std::unique_ptr<T[]> mData;
  std::size_t mSize = 0;
  std::size_t mMask = 0;
  alignas(64) std::atomic<std::size_t> mWrite{0};
  alignas(64) std::atomic<std::size_t> mRead{0};
};

} // namespace iplug

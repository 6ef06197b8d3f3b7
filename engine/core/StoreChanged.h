#pragma once
// Stores that leave a field alone when it holds the same bits already. A
// store of an unchanged value still takes the field's cache line from every
// other processor that holds it, and the render's helper threads read the
// parameter block and the voice cores that the audio thread keeps current
// every block: rewriting what they hold would make each helper fetch those
// lines again. Bits are compared, not values, so -0 still replaces 0 and a
// NaN is not written again over the same NaN.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace vxnode {

template <class T>
concept PlainField = std::is_arithmetic_v<T> || std::is_pointer_v<T>;

template <PlainField T>
inline bool sameBitsOf(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <PlainField T>
inline void storeChanged(T& to, std::type_identity_t<T> value) {
  if (!sameBitsOf(to, value)) to = value;
}

template <PlainField T>
inline void storeChanged(std::atomic<T>& to, std::type_identity_t<T> value) {
  if (!sameBitsOf(to.load(std::memory_order_relaxed), value)) to.store(value, std::memory_order_relaxed);
}

// Piece by piece, so only the lines of the elements that moved are written:
// plain elements a cache line's worth at a time, others one by one.
inline constexpr std::size_t kStoreChangedRun = 64;

template <class T, std::size_t N>
inline void storeChanged(std::array<T, N>& to, const std::array<T, N>& from) {
  if constexpr (PlainField<T>) {
    constexpr std::size_t run = kStoreChangedRun / sizeof(T) > 0 ? kStoreChangedRun / sizeof(T) : 1;
    for (std::size_t i = 0; i < N; i += run) {
      const std::size_t bytes = (i + run <= N ? run : N - i) * sizeof(T);
      if (std::memcmp(&to[i], &from[i], bytes) != 0) std::memcpy(&to[i], &from[i], bytes);
    }
  } else {
    for (std::size_t i = 0; i < N; ++i) storeChanged(to[i], from[i]);
  }
}

} // namespace vxnode

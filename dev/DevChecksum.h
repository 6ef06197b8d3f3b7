#pragma once
// The checksum the developer reports print: 64-bit FNV-1a over bytes in
// order, from its own start value, printed as 16 lower-case hex digits.
#include <cstddef>
#include <cstdint>

namespace vxdev {

inline constexpr std::uint64_t kDevSumStart = 0x14650fb0739d0383ull;
inline constexpr std::uint64_t kDevSumPrime = 0x100000001b3ull;

// Folds the bytes into h and returns it.
inline std::uint64_t devSum(std::uint64_t h, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kDevSumPrime;
  return h;
}

} // namespace vxdev

#pragma once
// The last coefficient made of the same inputs, kept by the caller (one
// per thread where several engines may render): chunk lengths, rates and
// times rarely move between blocks, and each coefficient costs an
// exponential. Inputs are compared by their bits, so a NaN never matches
// and -0 is not taken for 0.
#include <array>
#include <bit>
#include <cstdint>

namespace vxnode {

struct CoefMemo {
  std::array<std::uint64_t, 3> key{~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}};
  float value = 0.0f;
};

template <class Make> float memoised(CoefMemo& memo, double a, double b, double c, Make&& make) {
  const std::array key{std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b), std::bit_cast<std::uint64_t>(c)};
  if (key != memo.key) {
    memo.value = make();
    memo.key = key;
  }
  return memo.value;
}

} // namespace vxnode

#include "engine/filters/FilterMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using vxnode::F8;
using vxnode::M8;

// Every lane of the saturators gives the C library's tanh to the bit: a
// stride through every float pattern, and every pattern near the edges
// where the library's tanh and expm1 change branch (the reduction's
// thresholds, each multiple k of ln2 the reduction rounds to, 22 and the
// non-finite), both signs, NaN payloads included.
TEST(FilterMath, TheLaneTanhsGiveTheLibrarysBits) {
  std::vector<std::uint32_t> patterns;
  for (std::uint64_t u = 0; u <= 0xFFFFFFFFull; u += 4093) patterns.push_back(static_cast<std::uint32_t>(u));
  std::vector<float> edges = {0x1p-55f, 0x1p-25f * 0.5f, 0.5f * 0.34657359f, 0.5f * 1.0397208f, 1.0f, 22.0f,
                              std::bit_cast<float>(0x7f7fffffu)};
  for (int k = 1; k <= 64; ++k) edges.push_back(0.5f * (static_cast<float>(k) + 0.5f) * 0.69314718f);
  for (float e : edges)
    for (std::int32_t d = -2048; d <= 2048; ++d) {
      const auto b = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(e)) + d);
      patterns.push_back(b);
      patterns.push_back(b | 0x80000000u);
    }
  for (std::uint32_t b : {0x00000000u, 0x80000000u, 0x7f800000u, 0xff800000u, 0x7fc00001u, 0xffc12345u, 0x00000001u})
    patterns.push_back(b);
  while (patterns.size() % 8 != 0) patterns.push_back(0);

  int wrong = 0;
  for (std::size_t i = 0; i < patterns.size() && wrong < 10; i += 8) {
    alignas(32) float in[8], tanhOut[8], diodeOut[8];
    for (int l = 0; l < 8; ++l) in[l] = std::bit_cast<float>(patterns[i + static_cast<std::size_t>(l)]);
    const unsigned positive = static_cast<unsigned>(i / 8 * 37) & 0xFFu;
    vxnode::tanhLanesSkip0(F8::load(in)).store(tanhOut);
    vxnode::diodeFbTanh(F8::load(in), M8::fromBits(positive)).store(diodeOut);
    for (int l = 0; l < 8; ++l) {
      const float x = in[l];
      const float diode = (positive >> l & 1u) ? (x != 0.0f ? std::tanh(x) : x) : 0.85f * std::tanh(1.3f * x);
      if (std::bit_cast<std::uint32_t>(tanhOut[l]) != std::bit_cast<std::uint32_t>(std::tanh(x)) ||
          std::bit_cast<std::uint32_t>(diodeOut[l]) != std::bit_cast<std::uint32_t>(diode)) {
        ADD_FAILURE() << std::hex << "input 0x" << std::bit_cast<std::uint32_t>(x) << ": tanh 0x"
                      << std::bit_cast<std::uint32_t>(tanhOut[l]) << " for 0x"
                      << std::bit_cast<std::uint32_t>(std::tanh(x)) << ", diode 0x"
                      << std::bit_cast<std::uint32_t>(diodeOut[l]) << " for 0x" << std::bit_cast<std::uint32_t>(diode);
        ++wrong;
      }
    }
  }
}

} // namespace

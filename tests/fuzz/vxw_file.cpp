// The ".vxw" single-cycle reader on arbitrary bytes: whatever it takes must
// be finite, within +-1.5 and written back as the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/VxwFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxvxw::Cycle cycle{};
  int count = 0;
  if (!vxvxw::readVxwBytes(data, size, cycle, count)) {
    if (count != 0) __builtin_trap();
    return 0;
  }
  if (count < 1 || count > vxvxw::kCycleSamples || static_cast<std::size_t>(count) * 4 > size) __builtin_trap();
  for (float v : cycle)
    if (!std::isfinite(v) || std::fabs(v) > vxvxw::kMaxMagnitude) __builtin_trap();
  const std::string bytes = vxvxw::vxwBytes(cycle);
  if (std::memcmp(bytes.data(), data, static_cast<std::size_t>(count) * 4) != 0) __builtin_trap();
  return 0;
}

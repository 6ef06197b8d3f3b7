// The sampler's streaming WAV header reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "io/StreamSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxnode::StreamSource s;
  if (vxio::streamSourceOf(vxio::MemoryBytes({data, size}), s)) {
    if (s.channels < 1 || s.channels > 2 || s.frames < 1) __builtin_trap();
    // The data offset plus frames times channels times bytes per sample must end within the input,
    // so the length accepted is one actually present.
    if (s.dataOffset + s.frames * s.channels * (s.bitsPerSample / 8) > static_cast<std::int64_t>(size)) __builtin_trap();
  }
  return 0;
}

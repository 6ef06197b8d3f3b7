// The sampler's streaming WAV header reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/sampler/StreamSample.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!f) return 0;
  vxnode::StreamSample s;
  if (s.parseHeader_(f, static_cast<std::int64_t>(size))) {
    if (s.channels < 1 || s.channels > 2 || s.frames < 1) __builtin_trap();
    if (s.dataOffset + s.frames * s.channels * (s.bitsPerSample / 8) > static_cast<std::int64_t>(size)) __builtin_trap();
  }
  std::fclose(f);
  return 0;
}

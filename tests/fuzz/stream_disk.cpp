// The sampler's streamed samples from a file on arbitrary bytes: the open
// reads the header and the head, the disk reads stay inside the sound and
// fill what they cannot read with silence.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sampler/StreamSample.h"
#include "fuzz_files.h"
#include "io/StreamSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzfiles::put("stream.wav", data, size);
  vxnode::StreamSample s;
  if (!vxio::openStreamSample(s, path, 64)) return 0;
  if (s.channels < 1 || s.channels > 2 || s.frames < 1) __builtin_trap();
  std::vector<float> left(300), right(300);
  for (const std::int64_t first : {std::int64_t{0}, s.frames / 2, s.frames - 10, s.frames + 5}) {
    const int got = s.readDisk(first, 300, left.data(), right.data());
    if (got < 0 || got > 300) __builtin_trap();
    for (int i = 0; i < 300; ++i)
      if (!std::isfinite(left[static_cast<std::size_t>(i)]) && s.formatTag != 3) __builtin_trap();
  }
  return 0;
}

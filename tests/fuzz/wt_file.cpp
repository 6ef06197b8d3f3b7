// The ".wt" reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "wavetable/WtFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vxwav::FrameSet r = vxwav::readWtBytes({data, size}, vxwav::kLibraryMaxWtFrames);
  // The kept samples plus the header must fit in the input, so claimed frames need bytes behind
  // them.
  if (r.ok() && r.frames.size() * sizeof(r.frames[0]) + vxwav::kWtHeaderBytes > size) __builtin_trap();
  return 0;
}

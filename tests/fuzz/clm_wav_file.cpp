// The WAV wavetable reader and the library scan's header test on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "wavetable/WtFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool requireClm : {false, true}) {
    const vxwav::FrameSet r = vxwav::readWavBytes({data, size}, vxwav::kLibraryMaxWavFrames, requireClm);
    if (r.ok() != r.error.empty() && !r.frames.empty()) __builtin_trap();
  }
  vxwav::WavInfo info;
  vxwav::walkWav({data, size}, info, 256);
  return 0;
}

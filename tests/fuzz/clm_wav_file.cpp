// The WAV wavetable reader, the library scan's header test and the root-note
// reader on arbitrary bytes.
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
  const int root = vxwav::wavRootNoteBytes({data, size});
  if (root < -1 || root > 127) __builtin_trap();
  return 0;
}

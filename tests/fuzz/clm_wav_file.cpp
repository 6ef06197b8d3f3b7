// The WAV wavetable reader, the library scan's chunk walk and the sampler
// chunk reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "io/RiffWave.h"
#include "wavetable/WtFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes are read under both settings of the flag.
  for (bool requireClm : {false, true}) {
    const vxwav::FrameSet r = vxwav::readWavBytes({data, size}, vxwav::kLibraryMaxWavFrames, requireClm);
    if (r.ok() != r.error.empty() && !r.frames.empty()) __builtin_trap();
  }
  const vxio::MemoryBytes bytes({data, size});
  vxio::WaveLayout layout;
  vxio::WaveWalk how;
  how.maxChunks = 256;
  how.pastData = true;
  if (vxio::walkWave(bytes, layout, how)) {
    // Checked against the bytes present, so a data chunk cut short by the end of the input still
    // has to lie inside it.
    if (layout.hasData && layout.dataOffset + layout.dataPresent > size) __builtin_trap();
    // -1 is accepted besides the MIDI notes 0 to 127.
    if (layout.sampler.unityNote < -1 || layout.sampler.unityNote > 127) __builtin_trap();
    if (layout.sampler.loopStart > layout.sampler.loopEnd) __builtin_trap();
  }
  return 0;
}

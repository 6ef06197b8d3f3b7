// The audio decoders (WAV, AIFF/AIFC, FLAC, MP3), the header probe and the
// sampler-chunk reader on arbitrary bytes. The first byte chooses the
// format; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "io/AudioFileReader.h"
#include "io/SampleRoot.h"

namespace {

// The process id in the name keeps fuzzers running side by side off each other's files. One input
// writes one extension, but a run may have used all four, so the destructor tries each.
struct TempFiles {
  std::string base;
  TempFiles() {
    base = (std::filesystem::temp_directory_path() / ("vxfuzz_audio_" + std::to_string(::getpid()))).string();
  }
  ~TempFiles() {
    for (const char* ext : {".wav", ".aif", ".flac", ".mp3"}) std::remove((base + ext).c_str());
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TempFiles files;
  // Must come before data[0] is read and before size - 1, which would wrap round at zero.
  if (size == 0) return 0;
  static const char* const kExt[] = {".wav", ".aif", ".flac", ".mp3"};
  // A first byte of 6 gives 6 % 4 = 2, hence ".flac".
  const std::string path = files.base + kExt[data[0] % 4];
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  constexpr std::int64_t kCap = 1 << 16;
  std::vector<float> l, r;
  double rate = 0.0;
  std::string why;
  if (vxio::readAudioFile(path.c_str(), l, r, rate, kCap, &why)) {
    // Success means both channels are filled to the same length, at most 65,536 samples each.
    if (l.empty() || l.size() != r.size() || static_cast<std::int64_t>(l.size()) > kCap) __builtin_trap();
    if (!(rate >= 1000.0 && rate <= 768000.0)) __builtin_trap();
    const int root = vxio::chooseRootNote(path, l, r, rate);
    // A refused file must give a reason and leave the rate at zero.
    if (root < 0 || root > 127) __builtin_trap();
  } else if (why.empty() || rate != 0.0) {
    __builtin_trap();
  }
  vxio::AudioFileInfo info;
  std::string error;
  // Probed whether or not the decode succeeded. The negated comparison also catches a NaN rate.
  if (vxio::probeAudioFile(path, info, error) && (info.channels < 1 || !(info.rate >= 1000.0))) __builtin_trap();
  vxio::WavSamplerChunk smpl;
  if (vxio::readWavSamplerChunk(path, smpl) && (smpl.unityNote > 127 || smpl.loopStart > smpl.loopEnd)) __builtin_trap();
  return 0;
}

#pragma once
// One WAV file a sampler zone plays from disk: its header, its first frames
// (which the zone's block holds in memory), and reads of any range with a
// one-range cache for lanes that ask for the same frames in one pass.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxnode {

class StreamSample {
public:
  // Opens the file and reads up to headFrames first frames; false (and
  // nothing kept) for a file that is not a WAV we can stream.
  bool open(const std::string& path, int headFrames);
  // Reads count frames from `first` into left (and right, when given; a mono
  // file gives left again); returns the frames read, the rest zero-filled.
  int readDisk(std::int64_t first, int count, float* left, float* right);

  // The header of a WAV file opened as `f` with `fileSize` bytes; false when
  // it is not one the sampler streams. Exposed for tests and fuzzing.
  bool parseHeader_(std::FILE* f, std::int64_t fileSize);

  std::string path;
  std::int32_t channels = 1;
  std::int32_t bitsPerSample = 16;
  std::int32_t formatTag = 1;
  double rate = 44100.0;
  std::int64_t dataOffset = 0;
  std::int64_t frames = 0;
  std::vector<float> headL, headR;
  std::int32_t idleSweeps = 0;

private:
  int readRange_(std::FILE* f, std::int64_t first, int count, float* left, float* right);
  int frameBytes_() const { return channels * (bitsPerSample / 8); }

  std::mutex ioMutex_;
  std::vector<std::uint8_t> rawBuf_;
  std::int64_t cacheStart_ = -1;
  int cacheCount_ = 0;
  std::vector<float> cacheL_, cacheR_;
};

// Process-wide counters of the disk reads made for streaming.
extern std::atomic<std::uint64_t> gDiskStreamReads, gDiskStreamBytes, gDiskStreamStalls;

} // namespace vxnode

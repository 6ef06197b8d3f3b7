#pragma once
// One sampled file a sampler zone plays from disk: the layout its reader in
// io/ found, its first frames (which the zone's block holds in memory), and
// reads of any range through the frame reader io/ hands over, with a
// one-range cache for lanes that ask for the same frames in one pass. The
// engine never opens the file itself.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxnode {

// A streamed file as its reader describes it.
struct StreamSource {
  std::string path;
  std::int32_t channels = 1;
  std::int32_t bitsPerSample = 16;
  std::int32_t formatTag = 1;
  double rate = 44100.0;
  std::int64_t dataOffset = 0;
  std::int64_t frames = 0; // whole frames present
};

// Reads frame ranges of one source (on the streaming worker and loaders).
class StreamFrameReader {
public:
  virtual ~StreamFrameReader() = default;
  // Frames [first, first + count), first within the source's frames, into
  // left and right (null for none; a mono source gives left again); the
  // frames delivered, or -1 when the file cannot be reached.
  virtual int read(std::int64_t first, int count, float* left, float* right) = 0;
  // Bytes kept between reads, and their release when the stream lies idle.
  virtual std::size_t scratchBytes() const { return 0; }
  virtual void releaseScratch() {}
};

// The description's fields are the stream's own header fields.
class StreamSample : public StreamSource {
public:
  // Keeps the description and the reader and reads up to headFrames first
  // frames; false (and nothing kept) for a source without frames or reader.
  bool open(const StreamSource& source, std::unique_ptr<StreamFrameReader> reader, int headFrames);
  // Reads count frames from `first` into left (and right, when given; a mono
  // file gives left again); returns the frames read, the rest zero-filled.
  int readDisk(std::int64_t first, int count, float* left, float* right);
  // One look of the idle sweep: a stream that holds read memory counts the
  // look, and gives the memory back on the third look with no read between
  // (a read starts the count again). True when it gave memory back.
  bool sweepIdleCache();
  // Bytes held for reads: the cached range and the reader's scratch.
  std::size_t readMemoryBytes();

  std::vector<float> headL, headR;
  std::int32_t idleSweeps = 0;

private:
  int readRange_(std::int64_t first, int count, float* left, float* right);
  int frameBytes_() const { return channels * (bitsPerSample / 8); }

  std::mutex ioMutex_;
  std::unique_ptr<StreamFrameReader> reader_;
  std::int64_t cacheStart_ = -1;
  int cacheCount_ = 0;
  std::vector<float> cacheL_, cacheR_;
};

// Process-wide counters of the disk reads made for streaming.
extern std::atomic<std::uint64_t> gDiskStreamReads, gDiskStreamBytes, gDiskStreamStalls;

} // namespace vxnode

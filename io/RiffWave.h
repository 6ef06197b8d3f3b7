#pragma once
// The one reader and writer of RIFF WAVE files: the chunk walk, the rules of
// which sample encodings are accepted, packed PCM frames to float, the
// sampler chunk's unity note and first loop, and the bytes of a file written
// back. Bytes come from a file or from memory through ByteSource; every size
// a header gives is checked against the bytes actually there before anything
// is allocated or read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin/ReadFile.h"

namespace vxio {

// Bytes at positions, from a file or a block in memory.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to n bytes from pos; the count delivered (short at the end).
  virtual std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) const = 0;
};

class MemoryBytes final : public ByteSource {
public:
  explicit MemoryBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) const override;

private:
  std::span<const std::uint8_t> bytes_;
};

// A regular file opened for reading; not opened for folders and special files.
class FileBytes final : public ByteSource {
public:
  explicit FileBytes(const std::string& path);
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  bool opened() const { return fd_ >= 0; }
  // Why it did not open (a missing file, a folder, a pipe or device, no permission).
  const char* why() const { return iplug::ReadStatusReason(status_); }
  bool missing() const { return status_ == iplug::ReadStatus::kMissing || status_ == iplug::ReadStatus::kFailed; }
  std::uint64_t size() const override { return size_; }
  std::size_t readAt(std::uint64_t pos, void* dst, std::size_t n) const override;

private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  iplug::ReadStatus status_ = iplug::ReadStatus::kOk;
};

inline constexpr int kWaveFormatPcm = 1;
inline constexpr int kWaveFormatFloat = 3;
inline constexpr int kWaveFormatExtensible = 0xFFFE;
inline constexpr double kMinWaveRate = 1000.0;
inline constexpr double kMaxWaveRate = 768000.0;
inline constexpr std::size_t kMaxClmText = 511;

// The "fmt " chunk (the sub-format of an extensible one as its tag).
struct WaveFormat {
  int tag = 0;
  int channels = 1;
  std::uint32_t rate = 44100;
  int bits = 16;
  bool present = false;
  int bytesPerSample() const { return bits / 8; }
  std::int64_t frameBytes() const { return static_cast<std::int64_t>(channels) * bytesPerSample(); }
};

// A sampler chunk: unity note 0..127 (-1 none) and the first loop as
// [start, end] inclusive frames (-1 none).
struct SamplerChunk {
  int unityNote = -1;
  std::int64_t loopStart = -1, loopEnd = -1;
};
// Reads a "smpl" chunk body of `size` bytes (as RIFF stores it, also inside
// other containers); false when it is too short to hold a unity note.
bool parseSamplerChunk(const std::uint8_t* body, std::size_t size, SamplerChunk& out);
// The first "smpl" chunk among the RIFF chunks a FLAC stream keeps in its
// "riff" APPLICATION blocks (one whole chunk each, as WAV-to-FLAC tools
// store them). False for other bytes or when there is none.
bool findFlacSamplerChunk(const ByteSource& src, SamplerChunk& out);

struct WaveLayout {
  WaveFormat format;
  bool badFormatChunk = false; // a "fmt " chunk too short for its fields
  bool hasData = false;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataDeclared = 0; // bytes the "data" chunk's size gives
  std::uint64_t dataPresent = 0;  // of those, the bytes the source holds
  bool hasClm = false;            // a "clm " chunk before the data
  int clmFrameSize = 0;           // N of its "<!>N" text, 0 when none was given
  bool hasSmpl = false;
  SamplerChunk sampler;
  std::int64_t framesDeclared() const;
  std::int64_t framesPresent() const; // whole frames, 0 without a usable format
};

struct WaveWalk {
  int maxChunks = 4096;
  // Go on after "data" looking for a "smpl" chunk (which may follow the sound).
  bool pastData = false;
};

// Walks the chunks in order up to "data" (with pastData, on to the first
// "smpl"), each body followed by its pad byte. A chunk running past the end
// of the bytes ends the walk. False when the bytes do not begin "RIFF" size
// "WAVE".
bool walkWave(const ByteSource& src, WaveLayout& out, WaveWalk how = {});

// The one set of rules for sample data: 1 or 2 channels; integer PCM of 8
// (unsigned), 16, 24 or 32 bits, or 32-bit float; 1,000 to 768,000 Hz.
// Null when accepted, else the reason.
const char* waveFormatRefusal(const WaveFormat& format);

// How packed samples are stored, for WAV and AIFF alike.
struct PcmLayout {
  int channels = 1;
  int bytes = 2; // 1..4
  bool isFloat = false;
  bool bigEndian = false;
  bool unsignedBytes = false; // 8-bit WAV: offset binary
  std::size_t frameBytes() const { return static_cast<std::size_t>(channels) * static_cast<std::size_t>(bytes); }
};
PcmLayout pcmLayoutOf(const WaveFormat& format);

// Converts packed frames: channel 0 to left, channel 1 to right (a mono
// source gives left again; right may be null). Integers scale by 2^-(bits-1);
// non-finite floats become 0 and are counted in the result.
std::size_t decodePcm(const std::uint8_t* raw, std::size_t frames, const PcmLayout& layout, float* left, float* right);

// Reads frames [first, first + count) of the data chunk (clamped to what is
// present) through `scratch`; the frames delivered. nonFinite, when given,
// receives the count of non-finite floats replaced.
std::int64_t readWaveFrames(const ByteSource& src, const WaveLayout& layout, std::int64_t first, std::int64_t count,
                            float* left, float* right, std::vector<std::uint8_t>& scratch,
                            std::size_t* nonFinite = nullptr);

// Writing.
void appendLe(std::string& s, std::uint32_t v, int bytes);
// One sample as 16- or 24-bit integer (clamped, rounded) or 32-bit float;
// non-finite values are written as 0.
void appendPcmSample(std::string& s, float x, int bits);
// An extra chunk written between "fmt " and "data" (padded when odd).
struct WaveChunk {
  const char* id;
  std::string_view body;
};
// "RIFF", a 16-byte "fmt " chunk (tag 3 for 32 bits, else 1), the extra
// chunks and the "data" header, sized for dataBytes of samples to follow.
std::string waveHeader(int channels, std::uint32_t rate, int bits, std::uint32_t dataBytes,
                       std::span<const WaveChunk> extra = {});

} // namespace vxio

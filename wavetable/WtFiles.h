#pragma once
// Wavetable files: ".wt" files (a 16-byte header, then 2048-sample float
// frames) and WAV files whose "clm " chunk gives the frame size, so the audio
// data can be cut into single-cycle frames. Readers check every size against
// the bytes the file holds before they allocate, refuse non-finite samples,
// and say why they refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/osc/Wavetable.h"
#include "io/RiffWave.h"

namespace vxwav {

inline constexpr std::uint32_t kWtTag = 0x56585754; // 'VXWT' as a word; the file holds the bytes "TWXV"
inline constexpr std::uint32_t kWtVersion = 1;
inline constexpr int kWtHeaderBytes = 16;
inline constexpr int kMinFrameSize = 4;
inline constexpr int kMaxFrameSize = 8192;
inline constexpr int kLibraryMaxWtFrames = 1024;
inline constexpr int kLibraryMaxWavFrames = 256;
inline constexpr int kOscMaxFrames = 256;
inline constexpr std::int64_t kMaxDataFrames = 8'388'608;

// Frames of 2048 samples cut from a wavetable file, or the reason they were not.
struct FrameSet {
  std::vector<vxnode::Wavetable::Frame> frames;
  std::string error;
  bool ok() const { return error.empty() && !frames.empty(); }
};

// The readers over bytes in memory (files are mapped and handed to them).
// maxFrames: 1024 for ".wt" and 256 for WAV in the library, 256 onto an
// oscillator. `requireClm`: a WAV without "clm " chunk is refused instead of
// read as one single cycle.
FrameSet readWtBytes(std::span<const std::uint8_t> bytes, int maxFrames);
FrameSet readWavBytes(std::span<const std::uint8_t> bytes, int maxFrames, bool requireClm);
// Why WAV data in this format cannot be a wavetable, or null. Only the first
// channel is read, so any number of channels will do.
const char* wavetableFormatRefusal(const vxio::WaveFormat& format);
// By extension (case-insensitive ".wav" is WAV, anything else ".wt").
FrameSet readTableFile(const std::string& path, int maxWtFrames, int maxWavFrames, bool requireClm);

// The library's reader: frames and spectra, mip levels not all built. Null
// and a reason on any failure.
std::unique_ptr<vxnode::Wavetable> loadTableFile(const std::string& path, std::string* why = nullptr);

// Whether a WAV file carries a "clm " chunk before its data (at most 64 chunks).
bool wavFileIsWavetable(const std::string& path);

// The bytes of a WAV wavetable file of F frames of N samples (32-bit float,
// mono, 44100 Hz, "clm " text); non-finite samples are written as 0. Empty
// when the arguments are out of range.
std::string wtClmBytes(const float* samples, int frames, int frameSize);
// Writes such a file through the save helper. False with a reason on failure;
// the target is then untouched.
bool writeWtClm(const std::string& path, const float* samples, int frames, int frameSize, std::string* why = nullptr);

// The bytes of a ".wt" file (tools and tests; the program itself never writes one).
std::string wtBytes(std::span<const vxnode::Wavetable::Frame> frames);

// A file mapped read-only (empty span when it cannot be opened or is empty).
class MappedFile {
public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  bool opened() const { return opened_; }
  // Why it did not open; empty when it did.
  const std::string& why() const { return why_; }

private:
  std::string why_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool opened_ = false;
};

} // namespace vxwav

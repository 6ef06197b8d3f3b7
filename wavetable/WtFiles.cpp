/*
 * Reads wavetable files into sets of 2048-sample frames and builds the bytes of both formats for
 * writing. The file extension picks the reader, and each reader returns a FrameSet that holds
 * either frames or an error text, so callers test ok() before using it. Frames of a ".wt" file are
 * copied as they stand, while WAV cycles of another length are resampled to 2048. The library
 * loader then builds a table from the frames, and the WAV writer passes its bytes to an atomic
 * save.
 */
#include "wavetable/WtFiles.h"

#include "framework/plugin/ReadFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/plugin/SaveFile.h"
#include "framework/platform/AsciiText.h"
#include "io/RiffWave.h"
#include "wavetable/CycleResample.h"

namespace vxwav {

namespace {

using Frame = vxnode::Wavetable::Frame;
constexpr int kFrame = vxnode::Wavetable::kFrameLength;
constexpr int kIsWavetableChunks = 64;
constexpr std::uint32_t kClmRate = 44100;

// Built byte by byte, lowest first, so the result does not depend on the host's byte order and p
// needs no alignment. The casts come before the shifts because a byte promoted to int could be
// shifted into the sign bit.
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void putU32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putF32(std::string& s, float v) {
  std::uint32_t bits;
  // Copies the bits, since reading a float through an integer pointer would break the aliasing
  // rules.
  std::memcpy(&bits, &v, 4);
  putU32(s, bits);
}

} // namespace

FrameSet readWtBytes(std::span<const std::uint8_t> bytes, int maxFrames) {
  FrameSet r;
  const std::uint8_t* b = bytes.data();
  // Must come first: the four header words (tag, version, frame count, frame size) are read below
  // without further length checks.
  if (bytes.size() < kWtHeaderBytes) {
    r.error = "the header is cut short";
    return r;
  }
  if (u32(b) != kWtTag) {
    r.error = "not a wavetable file (no VXWT tag)";
    return r;
  }
  if (u32(b + 4) != kWtVersion) {
    r.error = "unknown wavetable file version";
    return r;
  }
  const std::uint32_t frames = u32(b + 8);
  if (frames < 1 || frames > static_cast<std::uint32_t>(maxFrames)) {
    r.error = "frame count " + std::to_string(frames) + " outside 1.." + std::to_string(maxFrames);
    return r;
  }
  if (u32(b + 12) != static_cast<std::uint32_t>(kFrame)) {
    r.error = "frame size is not 2048";
    return r;
  }
  // Computed in 64 bits; 1024 frames need 1024 * 2048 * 4 = 8,388,608 bytes. The subtraction in
  // the next test cannot wrap, as the size is known to be at least 16. Bytes after the last frame
  // are ignored.
  const std::uint64_t need = static_cast<std::uint64_t>(frames) * kFrame * sizeof(float);
  if (bytes.size() - kWtHeaderBytes < need) {
    r.error = "the file holds fewer frames than its header says";
    return r;
  }
  r.frames.resize(frames);
  // Samples are taken in the host's byte order, so this relies on a little-endian host, unlike the
  // header words.
  std::memcpy(r.frames.data(), b + kWtHeaderBytes, static_cast<std::size_t>(need));
  for (const Frame& f : r.frames)
    if (!std::all_of(f.begin(), f.end(), [](float x) { return std::isfinite(x); })) {
      r.frames.clear();
      r.error = "the file holds samples that are not numbers";
      return r;
    }
  return r;
}

namespace {

FrameSet readWav(const vxio::ByteSource& src, int maxFrames, bool requireClm) {
  FrameSet r;
  vxio::WaveLayout info;
  if (!vxio::walkWave(src, info)) {
    r.error = "not a RIFF/WAVE file";
    return r;
  }
  if (requireClm && !info.hasClm) {
    r.error = "the WAV file has no \"clm \" chunk giving its frame size";
    return r;
  }
  const std::int64_t dataFrames = std::min(info.framesPresent(), kMaxDataFrames);
  if (!info.hasData || dataFrames <= 0) {
    r.error = "the WAV file holds no samples";
    return r;
  }
  if (const char* why = wavetableFormatRefusal(info.format)) {
    r.error = why;
    return r;
  }
  int n = info.clmFrameSize;
  // Without a "clm " chunk the whole file is one cycle: 600 samples give n = 600 and a single
  // frame.
  if (!info.hasClm && dataFrames >= kMinFrameSize && dataFrames <= kMaxFrameSize) n = static_cast<int>(dataFrames);
  if (n < kMinFrameSize || n > kMaxFrameSize) {
    r.error = info.hasClm ? "frame size outside 4..8192" : "a WAV without \"clm \" chunk must hold 4..8192 samples";
    return r;
  }
  if (dataFrames < n) {
    r.error = "the WAV file holds less than one frame";
    return r;
  }
  // The division drops an incomplete last cycle: 5000 samples at n = 2048 give 2 frames. Cycles
  // beyond maxFrames are left out, where readWtBytes refuses the file.
  const std::int64_t frames = std::min<std::int64_t>(dataFrames / n, maxFrames);
  std::vector<float> samples(static_cast<std::size_t>(frames * n));
  std::vector<std::uint8_t> scratch;
  std::size_t nonFinite = 0;
  const std::int64_t got = vxio::readWaveFrames(src, info, 0, frames * n, samples.data(), nullptr, scratch, &nonFinite);
  if (nonFinite > 0) {
    r.error = "the file holds samples that are not numbers";
    return r;
  }
  // The size came from the chunk walk, but the read itself can still deliver less; a partly filled
  // table is refused, not padded.
  if (got < frames * n) {
    r.error = "the WAV file holds less than one frame";
    return r;
  }
  r.frames.resize(static_cast<std::size_t>(frames));
  for (std::int64_t f = 0; f < frames; ++f) {
    const float* from = samples.data() + f * n;
    Frame& dst = r.frames[static_cast<std::size_t>(f)];
    // Cycles that already have 2048 samples keep their exact values.
    if (n == kFrame)
      std::copy(from, from + kFrame, dst.begin());
    else
      vxcycle::resampleCycleToSize(from, n, dst.data());
  }
  return r;
}

} // namespace

const char* wavetableFormatRefusal(const vxio::WaveFormat& format) {
  vxio::WaveFormat first = format;
  // Lowers a larger channel count to 1 but keeps a 0, so that waveFormatRefusal still gets to
  // judge it.
  first.channels = std::min(first.channels, 1);
  return vxio::waveFormatRefusal(first);
}

FrameSet readWavBytes(std::span<const std::uint8_t> bytes, int maxFrames, bool requireClm) {
  return readWav(vxio::MemoryBytes(bytes), maxFrames, requireClm);
}

FrameSet readTableFile(const std::string& path, int maxWtFrames, int maxWavFrames, bool requireClm) {
  const auto cannotOpen = [](const std::string& why) {
    FrameSet r;
    r.error = why.empty() ? std::string("cannot open the file") : why;
    return r;
  };
  if (vxascii::lowerExtension(path) == ".wav") {
    const vxio::FileBytes file(path);
    return file.opened() ? readWav(file, maxWavFrames, requireClm) : cannotOpen(file.missing() ? "" : file.why());
  }
  MappedFile file(path);
  // The returned frames are copies, so the mapping may end with this function.
  return file.opened() ? readWtBytes(file.bytes(), maxWtFrames) : cannotOpen(file.why());
}

std::unique_ptr<vxnode::Wavetable> loadTableFile(const std::string& path, std::string* why) {
  FrameSet set = readTableFile(path, kLibraryMaxWtFrames, kLibraryMaxWavFrames, false);
  if (!set.ok()) {
    // ok() is also false for a set with no frames and no error, hence the fallback text.
    if (why) *why = set.error.empty() ? "no frames" : set.error;
    return nullptr;
  }
  auto table = std::make_unique<vxnode::Wavetable>();
  table->buildFromSeeds(set.frames, vxnode::Wavetable::kDefaultMaxHarmonics, false);
  return table;
}

// A file that cannot be opened gives false, the same answer as one without the chunk.
bool wavFileIsWavetable(const std::string& path) {
  const vxio::FileBytes file(path);
  vxio::WaveLayout info;
  vxio::WaveWalk how;
  how.maxChunks = kIsWavetableChunks;
  return file.opened() && vxio::walkWave(file, info, how) && info.hasClm;
}

std::string wtClmBytes(const float* samples, int frames, int frameSize) {
  // The product is taken in 64 bits. Its largest accepted value, 1,073,741,760 samples, makes
  // 4,294,967,040 data bytes, which still fits the 32-bit size below.
  if (frames <= 0 || !samples || frameSize < kMinFrameSize || frameSize > kMaxFrameSize ||
      static_cast<std::int64_t>(frameSize) * frames >= 1'073'741'761LL)
    return {};
  char text[64];
  // The range check leaves frameSize at most four digits, so the text always fits and len is its
  // real length.
  const int len = std::snprintf(text, sizeof text, "<!>%d 01000000 wavetable (Corvalith)", frameSize);
  const std::uint64_t count = static_cast<std::uint64_t>(frameSize) * static_cast<std::uint64_t>(frames);
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(count * 4);
  const vxio::WaveChunk clm{"clm ", std::string_view(text, static_cast<std::size_t>(len))};
  std::string s = vxio::waveHeader(1, kClmRate, 32, dataBytes, {&clm, 1});
  s.reserve(s.size() + dataBytes);
  for (std::uint64_t i = 0; i < count; ++i) vxio::appendPcmSample(s, samples[i], 32);
  return s;
}

bool writeWtClm(const std::string& path, const float* samples, int frames, int frameSize, std::string* why) {
  const std::string bytes = wtClmBytes(samples, frames, frameSize);
  // wtClmBytes returns an empty string only for arguments it refuses, so the ranges are not tested
  // again here.
  if (bytes.empty()) {
    if (why) *why = "nothing to write or frame size outside 4..8192";
    return false;
  }
  std::string error;
  if (!iplug::SaveFileAtomically(path, bytes, error)) {
    if (why) *why = error;
    return false;
  }
  return true;
}

// The field order must match readWtBytes. An empty span gives a bare header with a count of 0,
// which that reader refuses.
std::string wtBytes(std::span<const Frame> frames) {
  std::string s;
  putU32(s, kWtTag);
  putU32(s, kWtVersion);
  putU32(s, static_cast<std::uint32_t>(frames.size()));
  putU32(s, static_cast<std::uint32_t>(kFrame));
  for (const Frame& f : frames)
    for (float v : f) putF32(s, v);
  return s;
}

// A mapping stays valid after its descriptor is closed, so fd is closed whether or not mmap
// worked. An empty file counts as opened but is not mapped, because mmap rejects a length of 0.
MappedFile::MappedFile(const std::string& path) {
  iplug::ReadStatus status = iplug::ReadStatus::kOk;
  const int fd = iplug::OpenFdForReading(path, &status);
  if (fd < 0) {
    // A missing file or a plain failure leaves why_ empty, and readTableFile then uses its general
    // message.
    if (status != iplug::ReadStatus::kMissing && status != iplug::ReadStatus::kFailed)
      why_ = iplug::ReadStatusReason(status);
    return;
  }
  struct stat st{};
  // Only a regular file has a size that can be mapped; a folder or a pipe stays unopened.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    opened_ = true;
    if (st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<const std::uint8_t*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
      } else {
        opened_ = false;
      }
    }
  }
  ::close(fd);
}

// data_ is set only by a successful mmap, together with the length munmap needs. As copying is
// deleted, no mapping is released twice.
MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

} // namespace vxwav

#include "wavetable/WtFiles.h"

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
#include "wavetable/CycleResample.h"

namespace vxwav {

namespace {

using Frame = vxnode::Wavetable::Frame;
constexpr int kFrame = vxnode::Wavetable::kFrameLength;
constexpr int kChunkHeader = 8;
constexpr int kFmtBody = 16;
constexpr int kExtensibleTag = 0xFFFE;
constexpr int kExtensibleMin = 40;
constexpr int kFloatTag = 3;
constexpr int kClmDigitCap = 1'000'000; // far above any frame size: stops overflow
constexpr int kIsWavetableChunks = 64;

std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
bool tagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

void putU32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void putF32(std::string& s, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  putU32(s, bits);
}

std::string lowerExt(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// N from the "clm " text: the digits right after the first "<!>".
int clmFrameSize(const std::uint8_t* text, std::size_t len, int previous) {
  if (len < 4) return previous;
  for (std::size_t i = 0; i + 4 <= len; ++i) {
    if (text[i] != '<' || text[i + 1] != '!' || text[i + 2] != '>') continue;
    int n = 0;
    for (std::size_t j = i + 3; j < len && text[j] >= '0' && text[j] <= '9'; ++j)
      n = std::min(kClmDigitCap, n * 10 + (text[j] - '0'));
    return n;
  }
  return previous;
}

bool allFinite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

} // namespace

bool walkWav(std::span<const std::uint8_t> bytes, WavInfo& info, int maxChunks) {
  info = WavInfo{};
  const std::size_t size = bytes.size();
  const std::uint8_t* b = bytes.data();
  if (size < 12 || !tagIs(b, "RIFF") || !tagIs(b + 8, "WAVE")) return false;
  std::size_t pos = 12;
  for (int chunk = 0; maxChunks <= 0 || chunk < maxChunks; ++chunk) {
    if (size - pos < kChunkHeader) return true;
    const std::uint8_t* id = b + pos;
    const std::uint64_t len = u32(b + pos + 4);
    pos += kChunkHeader;
    const std::size_t left = size - pos;
    if (tagIs(id, "fmt ")) {
      if (left < kFmtBody) return true;
      info.formatTag = u16(b + pos);
      info.channels = u16(b + pos + 2);
      info.rate = u32(b + pos + 4);
      info.bits = u16(b + pos + 14);
      std::uint64_t consumed = kFmtBody;
      if (info.formatTag == kExtensibleTag && len >= kExtensibleMin) {
        if (left < kFmtBody + 10) return true;
        info.formatTag = u16(b + pos + kFmtBody + 8);
        consumed = len;
      } else if (len > kFmtBody) {
        consumed = len;
      }
      if (consumed > left) return true;
      pos += static_cast<std::size_t>(consumed);
    } else if (tagIs(id, "clm ")) {
      const std::size_t textLen = static_cast<std::size_t>(std::min<std::uint64_t>({len, kMaxClmText, left}));
      info.hasClm = true;
      info.clmFrameSize = clmFrameSize(b + pos, textLen, info.clmFrameSize);
      const std::uint64_t skip = len + (len & 1);
      if (skip > left) return true;
      pos += static_cast<std::size_t>(skip);
    } else if (tagIs(id, "data")) {
      const int width = info.bits / 8;
      info.hasData = true;
      info.dataOffset = pos;
      if (info.bits < 8 || info.channels < 1) {
        info.dataFrames = 0;
        return true;
      }
      const std::uint64_t frameBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(info.channels);
      info.dataFrames = static_cast<std::int64_t>(
          std::min<std::uint64_t>({left / frameBytes, len / frameBytes, static_cast<std::uint64_t>(kMaxDataFrames)}));
      return true;
    } else {
      const std::uint64_t skip = len + (len & 1);
      if (skip > left) return true;
      pos += static_cast<std::size_t>(skip);
    }
  }
  return true;
}

void decodeWavChannel0(std::span<const std::uint8_t> bytes, const WavInfo& info, std::int64_t frames,
                       std::vector<float>& out) {
  out.clear();
  if (!info.hasData || info.bits < 8 || info.channels < 1) return;
  frames = std::min(frames, info.dataFrames);
  if (frames <= 0) return;
  const int width = info.bits / 8;
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(info.channels);
  out.resize(static_cast<std::size_t>(frames));
  const std::uint8_t* p = bytes.data() + info.dataOffset;
  for (std::int64_t i = 0; i < frames; ++i, p += stride) {
    float v = 0.0f;
    if (info.bits == 32 && info.formatTag == kFloatTag) {
      std::uint32_t bits = u32(p);
      std::memcpy(&v, &bits, 4);
    } else if (width == 3) {
      std::int32_t s = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                                 static_cast<std::uint32_t>(p[2]) << 24) >> 8;
      v = static_cast<float>(s) / 8388608.0f;
    } else if (width == 4) {
      v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(p))) / 2147483648.0);
    } else if (width == 1) {
      v = (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    } else {
      // 16 bits, and every other width read as 16-bit integers.
      v = static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f;
    }
    out[static_cast<std::size_t>(i)] = v;
  }
}

FrameSet readWtBytes(std::span<const std::uint8_t> bytes, int maxFrames) {
  FrameSet r;
  const std::uint8_t* b = bytes.data();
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
  const std::uint64_t need = static_cast<std::uint64_t>(frames) * kFrame * sizeof(float);
  if (bytes.size() - kWtHeaderBytes < need) {
    r.error = "the file holds fewer frames than its header says";
    return r;
  }
  r.frames.resize(frames);
  std::memcpy(r.frames.data(), b + kWtHeaderBytes, static_cast<std::size_t>(need));
  for (const Frame& f : r.frames)
    if (!std::all_of(f.begin(), f.end(), [](float x) { return std::isfinite(x); })) {
      r.frames.clear();
      r.error = "the file holds samples that are not numbers";
      return r;
    }
  return r;
}

FrameSet readWavBytes(std::span<const std::uint8_t> bytes, int maxFrames, bool requireClm) {
  FrameSet r;
  WavInfo info;
  if (!walkWav(bytes, info)) {
    r.error = "not a RIFF/WAVE file";
    return r;
  }
  if (requireClm && !info.hasClm) {
    r.error = "the WAV file has no \"clm \" chunk giving its frame size";
    return r;
  }
  if (!info.hasData || info.dataFrames <= 0) {
    r.error = "the WAV file holds no samples";
    return r;
  }
  int n = info.clmFrameSize;
  if (!info.hasClm && info.dataFrames >= kMinFrameSize && info.dataFrames <= kMaxFrameSize)
    n = static_cast<int>(info.dataFrames);
  if (n < kMinFrameSize || n > kMaxFrameSize) {
    r.error = info.hasClm ? "frame size outside 4..8192" : "a WAV without \"clm \" chunk must hold 4..8192 samples";
    return r;
  }
  if (info.dataFrames < n) {
    r.error = "the WAV file holds less than one frame";
    return r;
  }
  const std::int64_t frames = std::min<std::int64_t>(info.dataFrames / n, maxFrames);
  std::vector<float> samples;
  decodeWavChannel0(bytes, info, frames * n, samples);
  if (!allFinite(samples)) {
    r.error = "the file holds samples that are not numbers";
    return r;
  }
  r.frames.resize(static_cast<std::size_t>(frames));
  for (std::int64_t f = 0; f < frames; ++f) {
    const float* src = samples.data() + f * n;
    Frame& dst = r.frames[static_cast<std::size_t>(f)];
    if (n == kFrame)
      std::copy(src, src + kFrame, dst.begin());
    else
      vxcycle::resampleCycleToSize(src, n, dst.data());
  }
  return r;
}

FrameSet readTableFile(const std::string& path, int maxWtFrames, int maxWavFrames, bool requireClm) {
  MappedFile file(path);
  if (!file.opened()) {
    FrameSet r;
    r.error = "cannot open the file";
    return r;
  }
  if (lowerExt(path) == ".wav") return readWavBytes(file.bytes(), maxWavFrames, requireClm);
  return readWtBytes(file.bytes(), maxWtFrames);
}

std::unique_ptr<vxnode::Wavetable> loadTableFile(const std::string& path, std::string* why) {
  FrameSet set = readTableFile(path, kLibraryMaxWtFrames, kLibraryMaxWavFrames, false);
  if (!set.ok()) {
    if (why) *why = set.error.empty() ? "no frames" : set.error;
    return nullptr;
  }
  auto table = std::make_unique<vxnode::Wavetable>();
  table->buildFromSeeds(set.frames, vxnode::Wavetable::kDefaultMaxHarmonics, false);
  return table;
}

int wavRootNoteBytes(std::span<const std::uint8_t> bytes) {
  constexpr int kMaxChunks = 256;
  constexpr std::size_t kUnityNoteAt = 12;
  const std::uint8_t* b = bytes.data();
  const std::size_t size = bytes.size();
  if (size < 12 || !tagIs(b, "RIFF") || !tagIs(b + 8, "WAVE")) return -1;
  std::size_t pos = 12;
  for (int chunk = 0; chunk < kMaxChunks && size - pos >= kChunkHeader; ++chunk) {
    const std::uint64_t len = u32(b + pos + 4);
    const std::size_t body = pos + kChunkHeader;
    if (tagIs(b + pos, "smpl")) {
      if (len < kUnityNoteAt + 4 || size - body < kUnityNoteAt + 4) return -1;
      const std::uint32_t note = u32(b + body + kUnityNoteAt);
      return note <= 127 ? static_cast<int>(note) : -1;
    }
    const std::uint64_t skip = len + (len & 1);
    if (skip > size - body) return -1;
    pos = body + static_cast<std::size_t>(skip);
  }
  return -1;
}

int wavRootNote(const std::string& path) {
  MappedFile file(path);
  return wavRootNoteBytes(file.bytes());
}

bool wavFileIsWavetable(const std::string& path) {
  MappedFile file(path);
  WavInfo info;
  if (!walkWav(file.bytes(), info, kIsWavetableChunks)) return false;
  return info.hasClm;
}

std::string wtClmBytes(const float* samples, int frames, int frameSize) {
  if (frames <= 0 || !samples || frameSize < kMinFrameSize || frameSize > kMaxFrameSize ||
      static_cast<std::int64_t>(frameSize) * frames >= 1'073'741'761LL)
    return {};
  char text[64];
  const int len = std::snprintf(text, sizeof text, "<!>%d 01000000 wavetable (Corvalith)", frameSize);
  const std::uint64_t count = static_cast<std::uint64_t>(frameSize) * static_cast<std::uint64_t>(frames);
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(count * 4);
  const std::uint32_t pad = static_cast<std::uint32_t>(len & 1);
  std::string s;
  s.reserve(static_cast<std::size_t>(dataBytes) + 64 + static_cast<std::size_t>(len));
  s += "RIFF";
  putU32(s, dataBytes + static_cast<std::uint32_t>(len) + pad + 44);
  s += "WAVEfmt ";
  putU32(s, 16);
  putU16(s, 3);
  putU16(s, 1);
  putU32(s, 44100);
  putU32(s, 176400);
  putU16(s, 4);
  putU16(s, 32);
  s += "clm ";
  putU32(s, static_cast<std::uint32_t>(len));
  s.append(text, static_cast<std::size_t>(len));
  if (pad) s.push_back('\0');
  s += "data";
  putU32(s, dataBytes);
  for (std::uint64_t i = 0; i < count; ++i) putF32(s, std::isfinite(samples[i]) ? samples[i] : 0.0f);
  return s;
}

bool writeWtClm(const std::string& path, const float* samples, int frames, int frameSize, std::string* why) {
  const std::string bytes = wtClmBytes(samples, frames, frameSize);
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

MappedFile::MappedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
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

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

} // namespace vxwav

// Streaming WAV files: the header rules, range reads and their cache.
#include "engine/sampler/StreamSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxnode {

std::atomic<std::uint64_t> gDiskStreamReads{0}, gDiskStreamBytes{0}, gDiskStreamStalls{0};

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kExtensibleMinSize = 40;
constexpr int kExtensibleSkip = 8;

bool readBytes(std::FILE* f, void* p, std::size_t n) { return std::fread(p, 1, n, f) == n; }
std::uint32_t le32(const std::uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24; }
std::uint16_t le16(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }

} // namespace

bool StreamSample::parseHeader_(std::FILE* f, std::int64_t fileSize) {
  std::uint8_t riff[12];
  if (!readBytes(f, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return false;
  int format = kFormatPcm, chans = 1, bits = 16;
  double fileRate = 44100.0;
  bool haveFmt = false;
  std::int64_t pos = 12, dataAt = -1, dataSize = 0;
  for (;;) {
    std::uint8_t hdr[8];
    if (!readBytes(f, hdr, sizeof hdr)) return false;
    pos += 8;
    const std::uint32_t size = le32(hdr + 4);
    if (std::memcmp(hdr, "data", 4) == 0) {
      dataAt = pos;
      dataSize = size;
      break;
    }
    if (std::memcmp(hdr, "fmt ", 4) == 0) {
      std::uint8_t fmt[16];
      if (size < sizeof fmt || !readBytes(f, fmt, sizeof fmt)) return false;
      format = le16(fmt);
      chans = le16(fmt + 2);
      fileRate = le32(fmt + 4);
      bits = le16(fmt + 14);
      std::uint32_t used = sizeof fmt;
      if (format == kFormatExtensible && size >= kExtensibleMinSize) {
        std::uint8_t ext[kExtensibleSkip + 2];
        if (!readBytes(f, ext, sizeof ext)) return false;
        format = le16(ext + kExtensibleSkip);
        used += sizeof ext;
      }
      haveFmt = true;
      const std::int64_t skip = static_cast<std::int64_t>(size) - used + (size & 1u);
      if (std::fseek(f, static_cast<long>(skip), SEEK_CUR) != 0) return false;
    } else if (std::fseek(f, static_cast<long>(size + (size & 1u)), SEEK_CUR) != 0) {
      return false;
    }
    pos += static_cast<std::int64_t>(size) + (size & 1u);
    if (pos > fileSize) return false;
  }
  // Channel count and sample width are checked before anything divides by them.
  if (!haveFmt || (chans != 1 && chans != 2)) return false;
  const bool intOk = bits == 16 || bits == 24;
  const bool wideOk = bits == 32 && (format == kFormatPcm || format == kFormatFloat);
  if (!intOk && !wideOk) return false;
  if (!(fileRate > 0.0)) return false;
  const std::int64_t frameSize = static_cast<std::int64_t>(chans) * (bits / 8);
  const std::int64_t present = std::max<std::int64_t>(0, fileSize - dataAt) / frameSize;
  channels = chans;
  bitsPerSample = bits;
  formatTag = format;
  rate = fileRate;
  dataOffset = dataAt;
  frames = std::min(dataSize / frameSize, present);
  return frames > 0;
}

bool StreamSample::open(const std::string& p, int headFrames) {
  std::lock_guard<std::mutex> g(ioMutex_);
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  StreamSample probe;
  const bool ok = size > 0 && probe.parseHeader_(f, size);
  if (ok) {
    path = p;
    channels = probe.channels;
    bitsPerSample = probe.bitsPerSample;
    formatTag = probe.formatTag;
    rate = probe.rate;
    dataOffset = probe.dataOffset;
    frames = probe.frames;
    const int n = static_cast<int>(std::clamp<std::int64_t>(headFrames, 0, frames));
    headL.assign(static_cast<std::size_t>(n), 0.0f);
    headR.assign(static_cast<std::size_t>(n), 0.0f);
    readRange_(f, 0, n, headL.data(), headR.data());
  }
  std::fclose(f);
  return ok;
}

int StreamSample::readRange_(std::FILE* f, std::int64_t first, int count, float* left, float* right) {
  first = std::max<std::int64_t>(first, 0);
  if (count < 1 || first >= frames) return 0;
  const int n = static_cast<int>(std::min<std::int64_t>(count, frames - first));
  const int fb = frameBytes_();
  rawBuf_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(fb));
  if (std::fseek(f, static_cast<long>(dataOffset + first * fb), SEEK_SET) != 0) return 0;
  const int got = static_cast<int>(std::fread(rawBuf_.data(), static_cast<std::size_t>(fb), static_cast<std::size_t>(n), f));
  const int bytes = bitsPerSample / 8;
  for (int i = 0; i < got; ++i)
    for (int c = 0; c < channels; ++c) {
      const std::uint8_t* b = &rawBuf_[static_cast<std::size_t>(i * fb + c * bytes)];
      float v = 0.0f;
      if (bitsPerSample == 16) {
        v = static_cast<float>(static_cast<std::int16_t>(le16(b))) * (1.0f / 32768.0f);
      } else if (bitsPerSample == 24) {
        const std::int32_t s = static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) << 8 | static_cast<std::uint32_t>(b[1]) << 16 |
                                                         static_cast<std::uint32_t>(b[2]) << 24) >> 8;
        v = static_cast<float>(s) * (1.0f / 8388608.0f);
      } else if (formatTag == kFormatFloat) {
        std::memcpy(&v, b, sizeof v);
        if (!std::isfinite(v)) v = 0.0f;
      } else {
        v = static_cast<float>(static_cast<std::int32_t>(le32(b))) * (1.0f / 2147483648.0f);
      }
      if (c == 0) {
        left[i] = v;
        if (right && channels == 1) right[i] = v;
      } else if (right) {
        right[i] = v;
      }
    }
  for (int i = got; i < n; ++i) {
    left[i] = 0.0f;
    if (right) right[i] = 0.0f;
  }
  return got;
}

int StreamSample::readDisk(std::int64_t first, int count, float* left, float* right) {
  std::lock_guard<std::mutex> g(ioMutex_);
  idleSweeps = 0;
  if (count > 0 && first == cacheStart_ && count == cacheCount_ && static_cast<int>(cacheL_.size()) >= count) {
    std::copy_n(cacheL_.begin(), count, left);
    if (right) {
      const auto& src = channels == 2 && static_cast<int>(cacheR_.size()) >= count ? cacheR_ : cacheL_;
      std::copy_n(src.begin(), count, right);
    }
    return count;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fill_n(left, std::max(count, 0), 0.0f);
    if (right) std::fill_n(right, std::max(count, 0), 0.0f);
    return 0;
  }
  gDiskStreamReads.fetch_add(1, std::memory_order_relaxed);
  const int got = readRange_(f, first, count, left, right);
  std::fclose(f);
  for (int i = std::max(got, 0); i < count; ++i) {
    left[i] = 0.0f;
    if (right) right[i] = 0.0f;
  }
  if (got > 0) {
    gDiskStreamBytes.fetch_add(static_cast<std::uint64_t>(got) * static_cast<std::uint64_t>(frameBytes_()),
                               std::memory_order_relaxed);
    cacheStart_ = std::max<std::int64_t>(first, 0);
    cacheCount_ = got;
    cacheL_.assign(left, left + got);
    if (channels == 2 && right)
      cacheR_.assign(right, right + got);
    else
      cacheR_.clear();
  }
  return got;
}

} // namespace vxnode

#include "presets/VXZ.h"

#include <zlib.h>

#include <cstring>

namespace vxz {

namespace {
// zlib never expands more than about 1032:1; a declared length beyond that
// ratio of the stream cannot be true and must not size a buffer.
constexpr std::uint64_t kMaxRatio = 1032;
constexpr std::uint64_t kRatioSlack = 64;
} // namespace

bool looksCompressed(const std::uint8_t* data, std::size_t len) {
  return data && len > kHeaderSize && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

bool compress(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& out) {
  if (!data || len == 0 || len > kMaxRaw) return false;
  const uLong bound = compressBound(static_cast<uLong>(len));
  out.resize(kHeaderSize + bound);
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  const std::uint64_t raw = len;
  std::memcpy(out.data() + 4, &raw, sizeof raw);
  uLongf written = bound;
  if (compress2(out.data() + kHeaderSize, &written, data, static_cast<uLong>(len), kLevel) != Z_OK) return false;
  out.resize(kHeaderSize + written);
  return true;
}

bool expand(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& out) {
  if (!looksCompressed(data, len)) return false;
  std::uint64_t raw = 0;
  std::memcpy(&raw, data + 4, sizeof raw);
  const std::uint64_t stream = len - kHeaderSize;
  if (raw < 1 || raw > kMaxRaw || raw > kMaxRatio * stream + kRatioSlack) return false;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(raw));
  uLongf produced = static_cast<uLongf>(raw);
  uLong consumed = static_cast<uLong>(stream);
  const int rc = uncompress2(buf.data(), &produced, data + kHeaderSize, &consumed);
  // A stream that yields more than declared ends in Z_BUF_ERROR; one that
  // yields less produces fewer bytes: both are refused.
  if (rc != Z_OK || produced != raw) return false;
  out = std::move(buf);
  return true;
}

} // namespace vxz

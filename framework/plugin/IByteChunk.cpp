/*
 * Appends values to the end of one byte vector and reads them back from positions the caller
 * carries along: what one read returns is where the next one starts. Texts go through the same raw
 * byte pair, with their length stored ahead of them.
 */
#include "framework/plugin/IByteChunk.h"

#include <cstdint>

namespace iplug {

int IByteChunk::PutBytes(const void* data, int nBytes) {
  if (nBytes > 0 && data) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    mBytes.insert(mBytes.end(), p, p + nBytes);
  }
  return Size();
}

int IByteChunk::GetBytes(void* data, int nBytes, int startPos) const {
  // Positions and lengths come from stored data: check them in 64 bits so a
  // lying length cannot wrap around the end test.
  if (startPos < 0 || nBytes < 0) return -1;
  const std::int64_t end = static_cast<std::int64_t>(startPos) + nBytes;
  if (end > static_cast<std::int64_t>(mBytes.size())) return -1;
  if (nBytes > 0) std::memcpy(data, mBytes.data() + startPos, static_cast<std::size_t>(nBytes));
  return static_cast<int>(end);
}

int IByteChunk::PutStr(const char* str) {
  const std::size_t len = str ? std::strlen(str) : 0;
  const auto n = static_cast<std::int32_t>(len);
  Put(&n);
  return PutBytes(str, n);
}

int IByteChunk::GetStr(std::string& str, int startPos) const {
  std::int32_t len = 0;
  const int pos = Get(&len, startPos);
  // With 10 bytes held, a length of 8 read at 0 leaves pos at 4, and 4 + 8 = 12 is refused before
  // str is touched.
  if (pos < 0 || len < 0 || static_cast<std::int64_t>(pos) + len > Size()) return -1;
  str.assign(reinterpret_cast<const char*>(mBytes.data()) + pos, static_cast<std::size_t>(len));
  return pos + len;
}

int IByteChunk::Resize(int newSize) {
  mBytes.resize(newSize < 0 ? 0 : static_cast<std::size_t>(newSize), 0);
  return Size();
}

} // namespace iplug

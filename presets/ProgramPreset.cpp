/*
 * Converts between an instrument's state chunk and the bytes of a preset file. Writing compresses
 * the chunk and then seals it with the encoded metadata; reading undoes this in reverse order.
 * After readFileBytes a caller asks isLegacy first, since programChunkOf would take a legacy file
 * for a raw chunk. readClearMeta goes its own way and reads just the start of the file, so listing
 * presets needs no unsealing.
 */
#include "presets/ProgramPreset.h"

#include "framework/plugin/ReadFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "presets/VXCrypt.h"
#include "presets/VXZ.h"

namespace vxpreset {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes the lowest byte first: 12 becomes 0C 00 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies the bytes because a field may start at any offset, for example behind a name of odd
// length, where a direct 32-bit read could be misaligned.
std::uint32_t getU32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr std::size_t kLegacyHeader = 12;
constexpr std::uint32_t kLegacyVersion = 1;
constexpr std::size_t kMetaHeader = 10;

} // namespace

bool buildProgramFile(const std::uint8_t* chunk, std::size_t len, const vxmeta::PresetMeta& meta,
                      std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> packed;
  if (!vxz::compress(chunk, len, packed)) return false;
  const std::vector<std::uint8_t> block = vxmeta::encode(meta);
  return vxcrypt::sealWithMeta(packed.data(), packed.size(), vxcrypt::kWriteKind, block.data(), block.size(), out);
}

bool readFileBytes(const std::string& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& out, std::string& error) {
  // The limit is capped before the cast, so a 64-bit value cannot wrap to a small one where size_t
  // is narrower.
  switch (iplug::ReadWholeFile(path, static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, SIZE_MAX - 1)), out)) {
  case iplug::ReadStatus::kOk: return true;
  case iplug::ReadStatus::kEmpty: error = kMsgEmpty; break;
  case iplug::ReadStatus::kTooLarge: error = kMsgTooLarge; break;
  case iplug::ReadStatus::kShortRead: error = kMsgShortRead; break;
  case iplug::ReadStatus::kFolder: error = kMsgFolder; break;
  case iplug::ReadStatus::kSpecial: error = kMsgSpecial; break;
  case iplug::ReadStatus::kDenied: error = kMsgDenied; break;
  default: error = kMsgOpen; break;
  }
  return false;
}

bool programChunkOf(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& chunk, std::string& error) {
  if (!vxcrypt::isSealed(file.data(), file.size())) {
    // The start of a sealed file whose header is cut short or lies: a state
    // chunk never begins with the seal's magic.
    if (vxcrypt::hasSealMagic(file.data(), file.size())) {
      error = kMsgCorrupted;
      return false;
    }
    chunk = file;
    return true;
  }
  std::vector<std::uint8_t> plain;
  if (!vxcrypt::open(file.data(), file.size(), plain)) {
    error = kMsgCorrupted;
    return false;
  }
  if (vxz::looksCompressed(plain.data(), plain.size())) {
    // Expands into a local buffer, so the caller's chunk changes only on success.
    std::vector<std::uint8_t> raw;
    if (!vxz::expand(plain.data(), plain.size(), raw)) {
      error = kMsgCorrupted;
      return false;
    }
    chunk = std::move(raw);
  } else {
    chunk = std::move(plain);
  }
  return true;
}

bool isLegacy(const std::uint8_t* data, std::size_t len) {
  return data && len >= 4 && std::memcmp(data, kLegacyMagic, 4) == 0;
}

bool parseLegacy(const std::uint8_t* data, std::size_t len, std::string& name, std::vector<std::uint8_t>& chunk) {
  // The name length stands at offset 8 and the name at 12. With a 3-byte name the state length
  // follows at 15 and the state at 19. Both outputs are assigned only after every check has
  // passed.
  if (!isLegacy(data, len) || len < kLegacyHeader) return false;
  const std::uint32_t nameLen = getU32(data + 8);
  std::size_t pos = kLegacyHeader;
  // Comparing with the bytes left, rather than adding to pos, cannot overflow, because pos never
  // exceeds len.
  if (len - pos < nameLen) return false;
  std::string n;
  // An overlong name comes back empty, but its bytes are still stepped over below, so the state is
  // found.
  if (nameLen <= kMaxLegacyName) n.assign(reinterpret_cast<const char*>(data + pos), nameLen);
  pos += nameLen;
  if (len - pos < 4) return false;
  const std::uint32_t stateLen = getU32(data + pos);
  pos += 4;
  // The declared length must fit in the bytes actually present before it sizes anything.
  if (stateLen < 1 || stateLen > kMaxFileBytes || len - pos < stateLen) return false;
  chunk.assign(data + pos, data + pos + stateLen);
  name = std::move(n);
  return true;
}

// The counterpart of parseLegacy. An empty chunk is written with length 0, which parseLegacy
// refuses.
std::vector<std::uint8_t> buildLegacy(const std::string& name, const std::uint8_t* chunk, std::size_t len) {
  std::vector<std::uint8_t> out(kLegacyMagic, kLegacyMagic + 4);
  putU32(out, kLegacyVersion);
  putU32(out, static_cast<std::uint32_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  putU32(out, static_cast<std::uint32_t>(len));
  if (len) out.insert(out.end(), chunk, chunk + len);
  return out;
}

bool readClearMeta(const std::string& path, vxmeta::PresetMeta& meta) {
  meta = vxmeta::PresetMeta{};
  const iplug::ReadFilePtr f = iplug::OpenFileForReading(path);
  if (!f) return false;
  std::uint8_t head[kMetaHeader];
  // The five magic bytes are compared; the metadata length follows at offset 6.
  if (std::fread(head, 1, sizeof head, f.get()) != sizeof head || std::memcmp(head, "VXWE2", 5) != 0) return false;
  const std::uint32_t m = getU32(head + 6);
  // Checked before the buffer is allocated, so a damaged length cannot demand a huge block.
  if (m > vxcrypt::kMaxMeta) return false;
  std::vector<std::uint8_t> block(m);
  // A zero length skips the read, and the decoder judges the empty block.
  if (m && std::fread(block.data(), 1, m, f.get()) != m) return false;
  if (vxmeta::decode(block.data(), block.size(), meta)) return true;
  // A damaged block gives nothing: the entries read before the damage are no
  // more trustworthy than the rest.
  meta = vxmeta::PresetMeta{};
  return false;
}

} // namespace vxpreset

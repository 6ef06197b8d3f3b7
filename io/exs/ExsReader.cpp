/*
 * Walks the chunks of an instrument held in memory and copies its zones and samples into plain
 * records. The opening bytes settle the byte order, which then governs every multi-byte number and
 * the place of the chunk kind. Each optional field is read only if the chunk's declared size
 * covers it, so shorter chunks keep the defaults. Zones refer to samples by position, so both
 * lists keep file order.
 */
#include "io/exs/ExsReader.h"

#include <cstring>

namespace vxexs {

namespace {

constexpr int kZoneKind = 1, kSampleKind = 3;
constexpr std::size_t kNameAt = 20, kNameBytes = 64;
// These are the payload sizes a zone chunk must reach before the matching fields are read, not the
// offsets of the fields.
constexpr std::size_t kZoneMin = 12, kZoneFrames = 32, kZoneLoopFlags = 34, kZoneCoarse = 81, kZoneIndex = 96;
constexpr std::size_t kPathAt = 80, kPathBytes = 256, kFileAt = 336;

// Stops at the first zero byte or at the field's end, so a name filling its field needs no
// terminator.
std::string text(const unsigned char* p, std::size_t n) {
  std::size_t k = 0;
  while (k < n && p[k]) ++k;
  return std::string(reinterpret_cast<const char*>(p), k);
}

bool fail(std::string* why, const char* t) {
  if (why) *why = t;
  return false;
}

} // namespace

bool parseExs(const unsigned char* data, std::size_t size, ExsInstrument& out, std::string* why) {
  out = ExsInstrument{};
  if (size < kMinFileBytes || size > kMaxFileBytes) return fail(why, "not an EXS24 instrument");
  if (data[0] == 1 && data[1] == 1 && data[2] == 0) out.bigEndian = false;
  else if (data[2] == 1 && data[3] == 1) out.bigEndian = true;
  else return fail(why, "not an EXS24 instrument");
  const bool be = out.bigEndian;
  auto u32 = [be](const unsigned char* p) {
    return be ? static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                    static_cast<std::uint32_t>(p[2]) << 8 | p[3]
              : static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
                    static_cast<std::uint32_t>(p[1]) << 8 | p[0];
  };
  std::size_t o = 0;
  std::uint32_t zonePosition = 0;
  // The subtraction cannot wrap, since each step moves forward by no more than the size checked
  // below.
  while (size - o >= kChunkHeader) {
    const unsigned char* h = data + o;
    const std::uint64_t s = u32(h + 4);
    // A chunk that runs past the end stops the walk, but the zones and samples already read are
    // kept.
    if (s > size - o - kChunkHeader) break;
    const unsigned char* d = h + kChunkHeader;
    // The kind sits in the first byte of a big-endian header and in the low four bits of the
    // fourth byte otherwise.
    const int kind = be ? h[0] : (h[3] & 0x0F);
    // A zone without a stored sample index plays the sample at its own position among the zone chunks.
    if (kind == kZoneKind && s < kZoneMin) ++zonePosition;
    if (kind == kZoneKind && s >= kZoneMin) {
      ExsZone z;
      z.flags = d[0];
      z.rootKey = d[1];
      // The signed cast matters: a stored byte of 246 means -10.
      z.fineTune = static_cast<std::int8_t>(d[2]);
      z.pan = static_cast<std::int8_t>(d[3]);
      z.volume = static_cast<std::int8_t>(d[4]);
      z.keyLo = d[6];
      z.keyHi = d[7];
      z.velLo = d[9];
      z.velHi = d[10];
      if (s >= kZoneFrames) {
        z.start = u32(d + 12);
        z.end = u32(d + 16);
        z.loopStart = u32(d + 20);
        z.loopEnd = u32(d + 24);
      }
      if (s >= kZoneLoopFlags) z.loopFlags = d[33];
      if (s >= kZoneCoarse) z.coarseTune = static_cast<std::int8_t>(d[80]);
      if (s >= kZoneIndex) {
        z.group = u32(d + 88);
        z.sampleIndex = u32(d + 92);
        z.hasSampleIndex = true;
      } else {
        // Short zone chunks were counted too, so the third zone chunk gets index 2 whatever came
        // before it.
        z.sampleIndex = zonePosition;
      }
      ++zonePosition;
      out.zones.push_back(z);
    } else if (kind == kSampleKind) {
      ExsSample smp;
      // The name lies in the chunk header, whose 84 bytes end exactly where the field does (20 +
      // 64), so no size check is needed.
      smp.chunkName = text(h + kNameAt, kNameBytes);
      if (s >= kPathAt + kPathBytes) smp.storedPath = text(d + kPathAt, kPathBytes);
      // The file name needs a payload of 336 + 256 = 592 bytes; smaller chunks fall back to the
      // chunk name.
      if (s >= kFileAt + kPathBytes) smp.fileName = text(d + kFileAt, kPathBytes);
      if (smp.fileName.empty()) smp.fileName = smp.chunkName;
      out.samples.push_back(std::move(smp));
    }
    // An empty payload still advances by the header, so the loop always ends.
    o += kChunkHeader + static_cast<std::size_t>(s);
  }
  if (out.zones.empty() || out.samples.empty()) return fail(why, "the instrument holds no zone or no sample");
  return true;
}

} // namespace vxexs

#pragma once
// The arpeggiator pattern data in binary: the sub-block payloads for banks,
// MOD, octave and delay lanes and per-pattern extras (also carried by effect
// presets as hexadecimal lines), and the trailer that closes the instrument
// state and the undo aux blob. Writers leave out whatever is at its
// defaults; readers expect the caller to have reset the patterns first.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vxnode {
struct TestParams;
}

namespace vxarpext {

using Bytes = std::vector<std::uint8_t>;

// A tag's four bytes as they lie in the file, read as a little-endian word.
constexpr std::uint32_t tagOf(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

inline constexpr std::uint32_t kTrailerTag = tagOf("VXTR");
inline constexpr std::uint32_t kSemiTag = tagOf("VXAS"), kGcTag = tagOf("VXAG"), kChdTag = tagOf("VXAC"),
                               kBankTag = tagOf("VXAB"), kModTag = tagOf("VXAM"), kAccTag = tagOf("VXAA"),
                               kOctTag = tagOf("VXAO"), kDlyTag = tagOf("VXAD"), kXTag = tagOf("VXAX"),
                               kArpTag = tagOf("VXA8");
inline constexpr std::uint16_t kSemiVersion = 1, kGcVersion = 1, kChdVersion = 1, kBankVersion = 1, kModVersion = 1,
                               kAccVersion = 1, kOctVersion = 1, kDlyVersion = 1, kXVersion = 1, kArpVersion = 1;
inline constexpr std::uint32_t kMaxTrailerPayload = 1u << 20;

// One extra sub-block for the trailer writer; empty data is not written.
struct SubBlock {
  std::uint32_t tag = 0;
  Bytes data;
};

Bytes encodeBank(vxnode::TestParams& params);
Bytes encodeMod(vxnode::TestParams& params);
Bytes encodeOct(vxnode::TestParams& params);
Bytes encodeDly(vxnode::TestParams& params);
Bytes encodeX(vxnode::TestParams& params);
// Each checks the whole payload before it changes anything; false = rejected.
bool applyBank(vxnode::TestParams& params, const std::uint8_t* payload, unsigned length);
bool applyMod(vxnode::TestParams& params, const std::uint8_t* payload, unsigned length);
bool applyOct(vxnode::TestParams& params, const std::uint8_t* payload, unsigned length);
bool applyDly(vxnode::TestParams& params, const std::uint8_t* payload, unsigned length);
bool applyX(vxnode::TestParams& params, const std::uint8_t* payload, unsigned length);
bool applyArp(vxnode::TestParams& params, const std::uint8_t* payload, unsigned length);

// The whole trailer ("VXTR", length, sub-blocks), or nothing when every
// section is at its defaults and no extra sub-block has data.
Bytes encodeTrailer(vxnode::TestParams& params, const std::vector<SubBlock>& extras, bool includeArp);

// Walks the trailer at `data` (no search) and hands each complete sub-block
// to visit(tag, payload, length) when `apply` is set. Returns the bytes the
// trailer occupies, 0 when its header is not valid.
template <class Visitor>
int readTrailer(const std::uint8_t* data, int size, bool apply, Visitor&& visit) {
  if (!data || size < 8) return 0;
  std::uint32_t tag = 0, L = 0;
  std::memcpy(&tag, data, 4);
  std::memcpy(&L, data + 4, 4);
  if (tag != kTrailerTag || L > kMaxTrailerPayload || L > static_cast<std::uint32_t>(size - 8)) return 0;
  if (L >= 8) {
    const std::uint8_t* body = data + 8;
    for (std::uint64_t o = 0;;) {
      std::uint32_t t = 0, n = 0;
      std::memcpy(&t, body + o, 4);
      std::memcpy(&n, body + o + 4, 4);
      if (n > L - 8 - o) break;
      if (apply) visit(t, body + o + 8, n);
      if (o + n + 16 > L) break;
      o += n + 8;
    }
  }
  return static_cast<int>(L + 8);
}

// Applies one arpeggiator sub-block by its tag; false for a tag that is not
// the arpeggiators' or a rejected payload.
bool applySubBlock(vxnode::TestParams& params, std::uint32_t tag, const std::uint8_t* payload, unsigned length);

// The trailer walk with the arpeggiator decoders.
int readTrailer(vxnode::TestParams& params, const std::uint8_t* data, int size, bool apply);

// Effect-preset lines: "AB\t", "AM\t", "AK\t", "AD\t", "AX\t" and the payload
// in lower-case hexadecimal. Writes the lines of every non-empty payload.
std::string presetLines(vxnode::TestParams& params);
// Applies a decoded payload by its line key ("AB", "AM", "AK", "AD", "AX");
// false for another key or a rejected payload.
bool applyPresetBlob(vxnode::TestParams& params, std::string_view key, const std::uint8_t* payload, unsigned length);
// The payload of such a line after its key: pairs of hex digits in either
// case, up to the first pair that is not one (a lone last digit is left out),
// so trailing text leaves the bytes before it standing.
Bytes hexPairs(std::string_view text);
// Applies one such line; false when the line has none of the keys or no byte.
bool applyPresetLine(vxnode::TestParams& params, std::string_view line);

} // namespace vxarpext

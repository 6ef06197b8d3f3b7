#pragma once
// The preset seal: ChaCha20-Poly1305 (the AEAD of RFC 8439) around a payload.
// "VXWE2" carries a metadata block in clear ahead of the sealed payload (and
// covered by the tag); the older "VXWE1" has none.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxcrypt {

inline constexpr int kMaxKind = 4;
// The key kind the program writes.
inline constexpr int kWriteKind = 4;
inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::uint32_t kMaxMeta = 65536;
// Header plus nonce plus tag of each form.
inline constexpr std::size_t kV1Overhead = 34;
inline constexpr std::size_t kV2Overhead = 38;

// The 32-byte key of a kind (0..kMaxKind); false for another kind.
bool keyFor(int kind, std::uint8_t out[kKeyBytes]);
// Runs the AEAD test vector of RFC 8439 once per process and returns its outcome.
bool selfTest_();

// Seals with clear metadata ("VXWE2"); false when metaLen > kMaxMeta, meta is
// null with a length, the kind is out of range, the self-test failed or no
// random nonce could be drawn.
bool sealWithMeta(const std::uint8_t* data, std::size_t len, int kind, const std::uint8_t* meta, std::size_t metaLen,
                  std::vector<std::uint8_t>& out);
// Seals without metadata ("VXWE1").
bool seal(const std::uint8_t* data, std::size_t len, int kind, std::vector<std::uint8_t>& out);
// Opens either form; on success out holds the payload, on failure it is untouched.
bool open(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& out);
// Tells by the header alone whether the bytes are a well-formed envelope.
bool isSealed(const std::uint8_t* data, std::size_t len);
// Whether the bytes begin with an envelope's magic, well-formed or not: a
// sealed file cut short still shows it and is damaged, not a raw chunk.
bool hasSealMagic(const std::uint8_t* data, std::size_t len);
// The clear metadata of a "VXWE2" envelope (without opening it); false for
// another form.
bool clearMeta(const std::uint8_t* data, std::size_t len, const std::uint8_t*& meta, std::size_t& metaLen);

// Tests only: replaces the random source (a function filling n bytes and
// returning false when it cannot); null restores the system's.
using RandomSource = bool (*)(std::uint8_t* out, std::size_t n);
void setRandomSourceForTest(RandomSource source);

} // namespace vxcrypt

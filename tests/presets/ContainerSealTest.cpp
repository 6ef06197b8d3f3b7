/*
 * Checks the two layers around preset bytes: vxcrypt, which encrypts and authenticates a payload
 * with optional readable metadata, and vxz, which compresses behind a declared length. Each is
 * taken through a round trip and then given damaged input. Where an output buffer is filled with a
 * marker beforehand, a refused call must leave that marker in place. The random source of vxcrypt
 * is shared state, so the test that replaces it also puts it back.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

#include "presets/VXCrypt.h"
#include "presets/VXZ.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads two digits per byte and drops an odd last digit. Testing hex[i] first keeps hex[i + 1]
// from reading past the terminator.
Bytes fromHex(const char* hex) {
  Bytes out;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// Overwrites 8 bytes in the machine's own byte order. There is no bounds check: at + 8 must not
// exceed the buffer's size.
void putU64(Bytes& b, std::size_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

} // namespace

TEST(Seal, MatchesTheAeadTestVectorOfRfc8439) {
  ASSERT_TRUE(vxcrypt::selfTest_());
  // Section 2.8.2: the whole ciphertext and tag, through the library the seal uses.
  const std::string plain = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                            "future, sunscreen would be it.";
  // libsodium appends the 16-byte tag to the ciphertext, so the last row here is the tag and out
  // below needs plain.size() + 16 bytes.
  const Bytes expected = fromHex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e060b"
      "2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586ce"
      "c64b6116"
      "1ae10b594f09e26a7e902ecbd0600691");
  const Bytes aad = fromHex("50515253c0c1c2c3c4c5c6c7");
  const Bytes nonce = fromHex("070000004041424344454647");
  Bytes key(32);
  for (int i = 0; i < 32; ++i) key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x80 + i);
  Bytes out(plain.size() + 16);
  unsigned long long outLen = 0;
  ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &outLen,
                                                      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                                      aad.data(), aad.size(), nullptr, nonce.data(), key.data()),
            0);
  EXPECT_EQ(out, expected);
}

TEST(Seal, BothFormsRoundTripWithFreshNoncesAndTheirDocumentedSizes) {
  const Bytes payload = bytesOf("a state chunk stands here");
  const Bytes meta = bytesOf("VXMT-ish clear bytes");
  Bytes a, b, opened;
  ASSERT_TRUE(vxcrypt::sealWithMeta(payload.data(), payload.size(), 4, meta.data(), meta.size(), a));
  ASSERT_TRUE(vxcrypt::sealWithMeta(payload.data(), payload.size(), 4, meta.data(), meta.size(), b));
  // The 38 bytes are a 10-byte header (the 5-byte mark, one more byte and the 4-byte metadata
  // length), a 12-byte nonce and a 16-byte tag. The form without metadata has no length field,
  // which gives 34.
  EXPECT_EQ(a.size(), payload.size() + meta.size() + 38);
  EXPECT_EQ(std::memcmp(a.data(), "VXWE2", 5), 0);
  EXPECT_EQ(std::memcmp(a.data() + 10, meta.data(), meta.size()), 0) << "metadata stays readable";
  EXPECT_NE(a, b) << "every seal draws a fresh nonce";
  ASSERT_TRUE(vxcrypt::open(a.data(), a.size(), opened));
  EXPECT_EQ(opened, payload);
  ASSERT_TRUE(vxcrypt::open(b.data(), b.size(), opened));
  EXPECT_EQ(opened, payload);

  Bytes v1;
  ASSERT_TRUE(vxcrypt::seal(payload.data(), payload.size(), 0, v1));
  EXPECT_EQ(v1.size(), payload.size() + 34);
  ASSERT_TRUE(vxcrypt::open(v1.data(), v1.size(), opened));
  EXPECT_EQ(opened, payload);

  // An empty payload seals to exactly the overhead and opens to nothing.
  Bytes empty;
  ASSERT_TRUE(vxcrypt::seal(nullptr, 0, 4, empty));
  ASSERT_EQ(empty.size(), 34u);
  // Starts non-empty, so the check below shows that open replaces old contents even when the
  // payload has no bytes.
  opened = {1};
  ASSERT_TRUE(vxcrypt::open(empty.data(), empty.size(), opened));
  EXPECT_TRUE(opened.empty());
}

TEST(Seal, EveryFlippedByteIsRefusedAndLeavesTheOutputAlone) {
  const Bytes payload = bytesOf("payload bytes of a preset");
  const Bytes meta = bytesOf("clear");
  Bytes sealed;
  ASSERT_TRUE(vxcrypt::sealWithMeta(payload.data(), payload.size(), 4, meta.data(), meta.size(), sealed));
  // The loop also covers offsets 10 to 14, the clear metadata: it can be read without the key, yet
  // changing it makes open fail, because it is authenticated along with the payload.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Bytes bad = sealed;
    bad[i] ^= 0x01;
    Bytes out = {0xAB};
    EXPECT_FALSE(vxcrypt::open(bad.data(), bad.size(), out)) << "byte " << i;
    EXPECT_EQ(out, Bytes{0xAB}) << "byte " << i;
  }
  for (std::size_t n = 0; n < sealed.size(); ++n) {
    Bytes out;
    EXPECT_FALSE(vxcrypt::open(sealed.data(), n, out)) << "prefix " << n;
  }
}

TEST(Seal, HeaderLimitsAndRefusals) {
  Bytes out;
  const Bytes big(65537, 'm');
  // 65,536 bytes of metadata is the largest size accepted; one more is refused.
  EXPECT_TRUE(vxcrypt::sealWithMeta(nullptr, 0, 4, big.data(), 65536, out));
  EXPECT_FALSE(vxcrypt::sealWithMeta(nullptr, 0, 4, big.data(), 65537, out));
  EXPECT_FALSE(vxcrypt::sealWithMeta(nullptr, 0, 4, nullptr, 3, out));
  EXPECT_FALSE(vxcrypt::seal(nullptr, 0, 5, out)) << "kinds run 0..4";

  // m = 0 puts the nonce at offset 10; a declared m of 65,537 is neither sealed nor openable.
  ASSERT_TRUE(vxcrypt::sealWithMeta(nullptr, 0, 4, nullptr, 0, out));
  EXPECT_EQ(out.size(), 38u);
  EXPECT_TRUE(vxcrypt::isSealed(out.data(), out.size()));
  Bytes lying = out;
  // The buffer is grown to the size that a length of 65,537 would need, so it cannot be refused
  // for being too short and the limit itself is what gets tested.
  lying.resize(65537 + 38);
  const std::uint32_t m = 65537;
  std::memcpy(lying.data() + 6, &m, 4);
  EXPECT_FALSE(vxcrypt::isSealed(lying.data(), lying.size()));
  EXPECT_FALSE(vxcrypt::open(lying.data(), lying.size(), out));
  EXPECT_FALSE(vxcrypt::isSealed(reinterpret_cast<const std::uint8_t*>("VXFXP1\nplain text of a preset, long enough"), 40));
}

TEST(Seal, NoRandomBytesMeansNoSeal) {
  // The replacement stays in force for later tests until it is reset. The checks in between are
  // EXPECT, not ASSERT, so a failure still reaches the reset.
  vxcrypt::setRandomSourceForTest([](std::uint8_t*, std::size_t) { return false; });
  Bytes out;
  const Bytes payload = bytesOf("x");
  EXPECT_FALSE(vxcrypt::seal(payload.data(), payload.size(), 4, out));
  EXPECT_FALSE(vxcrypt::sealWithMeta(payload.data(), payload.size(), 4, nullptr, 0, out));
  vxcrypt::setRandomSourceForTest(nullptr);
  EXPECT_TRUE(vxcrypt::seal(payload.data(), payload.size(), 4, out));
}

TEST(Container, RoundTripsAndRefusesLyingLengthsWithoutAllocating) {
  Bytes raw(5000);
  // The bytes repeat every 13 positions, so they compress well.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>((i * 7) % 13);
  Bytes packed, back;
  ASSERT_TRUE(vxz::compress(raw.data(), raw.size(), packed));
  EXPECT_EQ(std::memcmp(packed.data(), "VXZ1", 4), 0);
  ASSERT_TRUE(vxz::expand(packed.data(), packed.size(), back));
  EXPECT_EQ(back, raw);
  EXPECT_FALSE(vxz::compress(nullptr, 10, packed));
  // Packs again because the refused call above was given packed as its output; the cases below
  // need a whole container.
  ASSERT_TRUE(vxz::compress(raw.data(), raw.size(), packed));

  struct Case {
    const char* what;
    std::uint64_t declared;
  };
  // The declared length sits at offset 4, after the mark, and the stream starts at 12. For a
  // stream of 50 bytes the ratio case would declare 1032 * 50 + 65 = 51,665. The last two declare
  // 5,001 and 4,999 for 5,000 real bytes, so a near miss in either direction is refused.
  for (const Case& c : {Case{"zero", 0}, Case{"over 512 MiB", vxz::kMaxRaw + 1}, Case{"beyond zlib's ratio", 1032 * (packed.size() - 12) + 65},
                        Case{"one more than the stream gives", raw.size() + 1}, Case{"one less", raw.size() - 1}}) {
    Bytes bad = packed;
    putU64(bad, 4, c.declared);
    back = {7};
    EXPECT_FALSE(vxz::expand(bad.data(), bad.size(), back)) << c.what;
    EXPECT_EQ(back, Bytes{7}) << c.what;
  }
  EXPECT_FALSE(vxz::expand(packed.data(), 12, back)) << "header only";
  // Starts with a single stream byte after the header and samples every seventh length.
  for (std::size_t n = 13; n < packed.size(); n += 7) EXPECT_FALSE(vxz::expand(packed.data(), n, back)) << "prefix " << n;
}

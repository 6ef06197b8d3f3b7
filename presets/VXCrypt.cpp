/*
 * Wraps a payload in an authenticated envelope and unwraps it again. seal and sealWithMeta write
 * the clear header into out, then sealInto appends nonce, ciphertext and tag, with that header as
 * associated data; open finds the same parts through headerOf and checks the tag over them. All
 * three depend on ready, which refuses work unless libsodium has started and the self-test has
 * passed. The self-test's outcome and the replaceable random source are shared by the whole
 * process and held in atomics.
 */
#include "presets/VXCrypt.h"

#include <sodium.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vxcrypt {

namespace {

constexpr char kMagicV1[5] = {'V', 'X', 'W', 'E', '1'};
constexpr char kMagicV2[5] = {'V', 'X', 'W', 'E', '2'};
constexpr std::size_t kMagicLen = 5;
// The nonce and tag add 12 + 16 bytes to these: 6 + 28 is the 34 of kV1Overhead, and 10 + 28 is
// the 38 of kV2Overhead.
constexpr std::size_t kV1Header = 6;  // magic and kind
constexpr std::size_t kV2Header = 10; // magic, kind and metadata length
// The self-test's outcome: 0 not run, 1 passed, -1 failed.
std::atomic<int> gSelfTest{0};
std::atomic<RandomSource> gRandom{nullptr};

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks for
// the remainder until n bytes are filled.
bool systemRandom(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Three random words, the first two mixed with the monotonic clock so that
// even a poor random source never repeats a nonce within one run. No random
// bytes means no seal: a fixed nonce under a fixed key would leak the payload.
bool drawNonce(std::uint8_t out[kNonceBytes]) {
  // Loaded once, so a source swapped in by another thread cannot come between the null test and
  // the call.
  RandomSource src = gRandom.load();
  if (!(src ? src : systemRandom)(out, kNonceBytes)) return false;
  const auto ns = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  std::uint32_t w0 = 0, w1 = 0;
  std::memcpy(&w0, out, 4);
  std::memcpy(&w1, out + 4, 4);
  // The low half of the clock goes into the first word and the high half into the second; XOR
  // mixes it in without discarding the random bits.
  w0 ^= static_cast<std::uint32_t>(ns);
  w1 ^= static_cast<std::uint32_t>(ns >> 32);
  std::memcpy(out, &w0, 4);
  std::memcpy(out + 4, &w1, 4);
  return true;
}

bool ready() { return sodium_init() >= 0 && selfTest_(); }

bool headerOf(const std::uint8_t* data, std::size_t len, bool& v2, std::size_t& adLen) {
  if (!data || len <= kV1Overhead - 1) return false;
  if (std::memcmp(data, kMagicV1, kMagicLen) == 0) {
    v2 = false;
    adLen = kV1Header;
    return true;
  }
  if (len < kV2Overhead || std::memcmp(data, kMagicV2, kMagicLen) != 0) return false;
  std::uint32_t m = 0;
  std::memcpy(&m, data + 6, sizeof m);
  // The envelope must hold its metadata plus the fixed parts, or the payload length computed in
  // open would wrap. With m = 20 at least 58 bytes are needed and adLen becomes 30; exactly 58
  // means an empty payload.
  if (m > kMaxMeta || len < static_cast<std::size_t>(m) + kV2Overhead) return false;
  v2 = true;
  adLen = kV2Header + m;
  return true;
}

bool sealInto(const std::uint8_t* data, std::size_t len, int kind, std::vector<std::uint8_t>& out) {
  // out holds the header (the associated data) on entry.
  if (kind < 0 || kind > kMaxKind || (len && !data)) return false;
  std::uint8_t key[kKeyBytes];
  std::uint8_t nonce[kNonceBytes];
  if (!keyFor(kind, key) || !drawNonce(nonce)) return false;
  // The header's size fixes the later offsets: with a 6-byte header and 100 payload bytes out
  // grows to 134, with the nonce at 6, the ciphertext at 18 and the tag at 118. The cipher pointer
  // is taken after the resize, which may move the buffer; for the same reason data must not point
  // into out.
  const std::size_t ad = out.size();
  out.resize(ad + kNonceBytes + len + kTagBytes);
  std::memcpy(out.data() + ad, nonce, kNonceBytes);
  std::uint8_t* cipher = out.data() + ad + kNonceBytes;
  unsigned long long tagLen = 0;
  const int rc = crypto_aead_chacha20poly1305_ietf_encrypt_detached(cipher, cipher + len, &tagLen, data, len, out.data(),
                                                                    ad, nullptr, nonce, key);
  sodium_memzero(key, sizeof key);
  return rc == 0 && tagLen == kTagBytes;
}

} // namespace

void setRandomSourceForTest(RandomSource source) { gRandom.store(source); }

// The keys are derived inside the program, so every copy of it can open every
// preset: the seal guards against accidents and casual editing (any changed
// byte is refused), not against a reader who wants the content.
bool keyFor(int kind, std::uint8_t out[kKeyBytes]) {
  if (kind < 0 || kind > kMaxKind || sodium_init() < 0) return false;
  static constexpr char kLabel[] = "Corvalith preset seal";
  const std::uint8_t k = static_cast<std::uint8_t>(kind);
  crypto_generichash_state st;
  // The key is a BLAKE2b hash of the label, without its closing zero, and then the kind byte.
  // Changing the label, the order or the length gives other keys, and existing envelopes would no
  // longer open.
  crypto_generichash_init(&st, nullptr, 0, kKeyBytes);
  crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1);
  crypto_generichash_update(&st, &k, 1);
  return crypto_generichash_final(&st, out, kKeyBytes) == 0;
}

bool selfTest_() {
  // The outcome, failure included, is kept for the life of the process. Threads arriving together
  // may each run the test and store the same result.
  if (const int known = gSelfTest.load(std::memory_order_acquire); known != 0) return known > 0;
  // RFC 8439 section 2.8.2.
  static constexpr char kPlain[] = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for "
                                   "the future, sunscreen would be it.";
  static constexpr std::uint8_t kAad[] = {0x50, 0x51, 0x52, 0x53, 0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7};
  static constexpr std::uint8_t kNonce[] = {0x07, 0x00, 0x00, 0x00, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
  static constexpr std::uint8_t kTag[] = {0x1a, 0xe1, 0x0b, 0x59, 0x4f, 0x09, 0xe2, 0x6a,
                                          0x7e, 0x90, 0x2e, 0xcb, 0xd0, 0x60, 0x06, 0x91};
  bool ok = sodium_init() >= 0;
  if (ok) {
    std::uint8_t key[kKeyBytes];
    for (std::size_t i = 0; i < kKeyBytes; ++i) key[i] = static_cast<std::uint8_t>(0x80 + i);
    std::uint8_t cipher[sizeof kPlain - 1];
    std::uint8_t tag[kTagBytes];
    unsigned long long tagLen = 0;
    // Comparing the tag is enough, since it is computed over the ciphertext and the associated
    // data.
    ok = crypto_aead_chacha20poly1305_ietf_encrypt_detached(cipher, tag, &tagLen,
                                                            reinterpret_cast<const unsigned char*>(kPlain),
                                                            sizeof kPlain - 1, kAad, sizeof kAad, nullptr, kNonce, key) == 0 &&
         tagLen == kTagBytes && sodium_memcmp(tag, kTag, kTagBytes) == 0;
  }
  gSelfTest.store(ok ? 1 : -1, std::memory_order_release);
  return ok;
}

bool sealWithMeta(const std::uint8_t* data, std::size_t len, int kind, const std::uint8_t* meta, std::size_t metaLen,
                  std::vector<std::uint8_t>& out) {
  if (metaLen > kMaxMeta || (metaLen && !meta) || !ready()) return false;
  out.clear();
  out.reserve(len + metaLen + kV2Overhead);
  out.insert(out.end(), kMagicV2, kMagicV2 + kMagicLen);
  // Narrowing cannot pass kind 256 off as 0: sealInto checks the original int before it encrypts.
  out.push_back(static_cast<std::uint8_t>(kind));
  const auto m = static_cast<std::uint32_t>(metaLen);
  out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&m), reinterpret_cast<const std::uint8_t*>(&m) + 4);
  if (metaLen) out.insert(out.end(), meta, meta + metaLen);
  return sealInto(data, len, kind, out);
}

bool seal(const std::uint8_t* data, std::size_t len, int kind, std::vector<std::uint8_t>& out) {
  if (!ready()) return false;
  out.clear();
  out.reserve(len + kV1Overhead);
  out.insert(out.end(), kMagicV1, kMagicV1 + kMagicLen);
  out.push_back(static_cast<std::uint8_t>(kind));
  return sealInto(data, len, kind, out);
}

bool isSealed(const std::uint8_t* data, std::size_t len) {
  bool v2 = false;
  std::size_t ad = 0;
  return headerOf(data, len, v2, ad);
}

bool hasSealMagic(const std::uint8_t* data, std::size_t len) {
  return data && len >= kMagicLen &&
         (std::memcmp(data, kMagicV1, kMagicLen) == 0 || std::memcmp(data, kMagicV2, kMagicLen) == 0);
}

// On success meta points into data and is valid only as long as that buffer. The tag is not
// checked here; that is left to open.
bool clearMeta(const std::uint8_t* data, std::size_t len, const std::uint8_t*& meta, std::size_t& metaLen) {
  bool v2 = false;
  std::size_t ad = 0;
  if (!headerOf(data, len, v2, ad) || !v2) return false;
  meta = data + kV2Header;
  metaLen = ad - kV2Header;
  return true;
}

bool open(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& out) {
  bool v2 = false;
  std::size_t ad = 0;
  if (!headerOf(data, len, v2, ad) || !ready()) return false;
  const int kind = data[5];
  std::uint8_t key[kKeyBytes];
  if (!keyFor(kind, key)) return false;
  const std::uint8_t* nonce = data + ad;
  const std::uint8_t* cipher = nonce + kNonceBytes;
  // Cannot wrap, because headerOf has checked the length: a 134-byte envelope with a 6-byte header
  // gives 134 - 6 - 12 - 16 = 100 payload bytes.
  const std::size_t n = len - ad - kNonceBytes - kTagBytes;
  std::vector<std::uint8_t> plain(n);
  // The tag is checked in constant time before any byte is decrypted.
  const int rc = crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain.data(), nullptr, cipher, n, cipher + n, data,
                                                                    ad, nonce, key);
  sodium_memzero(key, sizeof key);
  if (rc != 0) return false;
  out = std::move(plain);
  return true;
}

} // namespace vxcrypt

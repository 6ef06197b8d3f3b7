/*
 * Turns a PresetMeta into a bounded binary block and back. encode gathers the named fields first
 * and the extras after them, trims long values with utf8Cut, and writes a header followed by
 * length-prefixed pairs. decode checks each length against what is left before reading, then
 * routes known keys to their fields and the rest to extras. isoUtc stands apart and only formats a
 * time.
 */
#include "presets/VXMeta.h"

#include <cstdio>
#include <cstring>

namespace vxmeta {

namespace {

constexpr char kMagic[4] = {'V', 'X', 'M', 'T'};
constexpr std::size_t kUtf8MaxBack = 3;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::uint16_t getU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

} // namespace

std::size_t utf8Cut(const std::string& s, std::size_t cap) {
  if (s.size() <= cap) return s.size();
  std::size_t c = cap;
  // s[c] is the first byte to be dropped; a continuation byte there means the cut falls inside a
  // character. For "abc" plus a two-byte character and a cap of 4, s[4] is that character's second
  // byte, one step back finds its lead byte, and the result is 3.
  while (c > 0 && isContinuation(static_cast<unsigned char>(s[c]))) {
    std::size_t back = 1;
    while (back <= kUtf8MaxBack && back <= c && isContinuation(static_cast<unsigned char>(s[c - back]))) ++back;
    if (back > c) return 0;
    if (back <= kUtf8MaxBack) return c - back;
    // Four continuation bytes in a row are not valid UTF-8, so the search jumps over them; the
    // test for back > c has ensured that c is at least 4.
    c -= kUtf8MaxBack + 1;
  }
  return c;
}

std::vector<std::uint8_t> encode(const PresetMeta& meta) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::pair<const char*, const std::string*> fixed[] = {
      {"author", &meta.author},     {"category", &meta.category}, {"tags", &meta.tags},    {"desc", &meta.desc},
      {"created", &meta.created}, {"modified", &meta.modified}, {"engine", &meta.engine}};
  for (const auto& [key, value] : fixed) {
    if (value->empty() || pairs.size() >= kMaxEntries) continue;
    pairs.emplace_back(key, value->substr(0, utf8Cut(*value, kMaxValue)));
  }
  for (const auto& [key, value] : meta.extras) {
    if (pairs.size() >= kMaxEntries) break;
    if (key.empty() || key.size() > kMaxKey) continue;
    std::string v = value.substr(0, utf8Cut(value, kMaxValue));
    if (v.empty()) continue;
    pairs.emplace_back(key, std::move(v));
  }
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  putU16(out, kVersion);
  // Holds the place of the count, which is filled in at out[6] and out[7] once the pairs are
  // written.
  putU16(out, 0);
  std::uint16_t count = 0;
  for (const auto& [key, value] : pairs) {
    // The named fields come first and take at most 28757 bytes with the header, so only extras can
    // be dropped here, from the first that does not fit onward.
    if (out.size() + 1 + key.size() + 2 + value.size() > kMaxBlock) break;
    out.push_back(static_cast<std::uint8_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    putU16(out, static_cast<std::uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    ++count;
  }
  out[6] = static_cast<std::uint8_t>(count & 0xFF);
  out[7] = static_cast<std::uint8_t>(count >> 8);
  return out;
}

bool decode(const std::uint8_t* data, std::size_t len, PresetMeta& meta) {
  meta = PresetMeta{};
  if (!data || len < kBlockHeader || len > kMaxBlock || std::memcmp(data, kMagic, 4) != 0) return false;
  const std::uint16_t version = getU16(data + 4);
  const std::uint16_t count = getU16(data + 6);
  if (version == 0 || count > kMaxEntries) return false;
  std::size_t pos = kBlockHeader;
  for (int e = 0; e < count; ++e) {
    if (pos >= len) return false;
    const std::size_t k = data[pos++];
    // The + 2 covers the value's length field, so getU16 below stays inside the block. pos never
    // exceeds len, so the subtraction cannot wrap.
    if (k < 1 || k > kMaxKey || len - pos < k + 2) return false;
    std::string key(reinterpret_cast<const char*>(data + pos), k);
    pos += k;
    const std::size_t v = getU16(data + pos);
    pos += 2;
    if (v > kMaxValue || len - pos < v) return false;
    std::string value(reinterpret_cast<const char*>(data + pos), v);
    pos += v;
    std::string* field = key == "author"     ? &meta.author
                         : key == "category" ? &meta.category
                         : key == "tags"     ? &meta.tags
                         : key == "desc"     ? &meta.desc
                         : key == "created"  ? &meta.created
                         : key == "modified" ? &meta.modified
                         : key == "engine"   ? &meta.engine
                                             : nullptr;
    // A named key that occurs twice keeps its last value; extras keep every pair in order.
    if (field)
      *field = std::move(value);
    else
      meta.extras.emplace_back(std::move(key), std::move(value));
  }
  return pos == len;
}

std::string isoUtc(std::time_t seconds) {
  std::tm tm{};
  if (!gmtime_r(&seconds, &tm)) return {};
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // snprintf returns the length it needed, so a text too long for buf gives an empty result, not a
  // cut one.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

} // namespace vxmeta

/*
 * Converts between a fixed cycle of floats and its raw file bytes, and wraps both directions in
 * file access. Loading reads at most one cycle's worth of bytes and passes them to the byte
 * parser, which checks them all before it touches the caller's cycle. Saving serialises in memory
 * first and hands the finished bytes to the save helper.
 */
#include "io/VxwFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/plugin/ReadFile.h"
#include "framework/plugin/SaveFile.h"

namespace vxvxw {

namespace {

// Assembling the bits byte by byte makes the result independent of the host's byte order and of
// alignment: 00 00 80 3F gives 1.0.
float FloatLE(const std::uint8_t* p) {
  const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                             static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

bool readVxwBytes(const std::uint8_t* data, std::size_t size, Cycle& cycle, int& count) {
  count = 0;
  // Null data counts as zero bytes, and the division drops a partial last float: 10 bytes give 2
  // samples.
  const std::size_t n = (data ? std::min(size, kFileBytes) : 0) / sizeof(float);
  if (n == 0) return false;
  // Values collect here first, so a bad one late in the file cannot leave the caller's cycle half
  // replaced.
  Cycle read{};
  for (std::size_t i = 0; i < n; ++i) {
    const float v = FloatLE(data + i * sizeof(float));
    // A NaN fails both comparisons, so the test is written to refuse it.
    if (!(std::fabs(v) <= kMaxMagnitude)) return false;
    read[i] = v;
  }
  std::copy(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(n), cycle.begin());
  count = static_cast<int>(n);
  return true;
}

bool readVxwFile(const std::string& path, Cycle& cycle, int& count, std::string& why) {
  count = 0;
  iplug::ReadStatus status = iplug::ReadStatus::kOk;
  iplug::ReadFilePtr f = iplug::OpenFileForReading(path, &status);
  if (!f) {
    why = iplug::ReadStatusReason(status);
    return false;
  }
  std::uint8_t bytes[kFileBytes];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, f.get());
  // A short count alone is no failure, since shorter files are accepted; only a stream error is.
  if (got < sizeof bytes && std::ferror(f.get())) {
    why = iplug::ReadStatusReason(iplug::ReadStatus::kShortRead);
    return false;
  }
  if (!readVxwBytes(bytes, got, cycle, count)) {
    // The parser refuses for two reasons only, and the byte count tells them apart.
    why = got < sizeof(float) ? "it holds no samples" : "it holds a value that is not a number or beyond 1.5";
    return false;
  }
  return true;
}

std::string vxwBytes(const Cycle& cycle) {
  std::string out(kFileBytes, '\0');
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &cycle[i], sizeof bits);
    // Low byte first, the order FloatLE reads back.
    for (int b = 0; b < 4; ++b) out[i * 4 + static_cast<std::size_t>(b)] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

std::string vxwTargetPath(const std::string& chosen) {
  const std::size_t n = std::strlen(kExtension);
  if (chosen.size() >= n) {
    bool has = true;
    // The ending is compared letter by letter in lower case: "Lead.VXW" is kept, while "lead"
    // becomes "lead.vxw".
    for (std::size_t i = 0; i < n; ++i) has = has && LowerAscii(chosen[chosen.size() - n + i]) == kExtension[i];
    if (has) return chosen;
  }
  return chosen + kExtension;
}

bool saveVxwFile(const std::string& path, const Cycle& cycle, std::string& why) {
  return iplug::SaveFileAtomically(path, vxwBytes(cycle), why);
}

} // namespace vxvxw

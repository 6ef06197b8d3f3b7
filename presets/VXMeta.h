#pragma once
// Preset metadata: seven named texts and any further key/value pairs, kept
// on disk as the "VXMT" block (in clear inside a program preset's seal and as
// the metadata section of the state chunk).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace vxmeta {

inline constexpr int kMaxEntries = 64;
inline constexpr std::size_t kMaxKey = 32;
inline constexpr std::size_t kMaxValue = 4096;
inline constexpr std::size_t kMaxBlock = 65536;
inline constexpr std::size_t kBlockHeader = 8;
inline constexpr std::uint16_t kVersion = 1;
// What "engine" holds after a save.
inline constexpr const char* kEngineVersion = "1.1.1";

struct PresetMeta {
  std::string author, category, tags, desc, created, modified, engine;
  std::vector<std::pair<std::string, std::string>> extras;

  bool operator==(const PresetMeta&) const = default;
};

std::vector<std::uint8_t> encode(const PresetMeta& meta);
// Fills meta from a block; false (meta partly filled) for any malformed block.
bool decode(const std::uint8_t* data, std::size_t len, PresetMeta& meta);
// The UTC time "YYYY-MM-DDTHH:MM:SSZ"; empty when it cannot be converted.
std::string isoUtc(std::time_t seconds);
// Cuts a text to at most `cap` bytes without splitting a UTF-8 character.
std::size_t utf8Cut(const std::string& s, std::size_t cap);

} // namespace vxmeta

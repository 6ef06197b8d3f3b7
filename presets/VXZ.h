#pragma once
// The compressed container: "VXZ1", the raw length as u64, then a zlib
// stream of the raw bytes. Program presets and diagnostic reports use it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxz {

inline constexpr char kMagic[4] = {'V', 'X', 'Z', '1'};
inline constexpr std::size_t kHeaderSize = 12;
// Largest raw length a container may declare (512 MiB).
inline constexpr std::uint64_t kMaxRaw = 536870912ull;
inline constexpr int kLevel = 6;

// Fills out with a complete container of len bytes at data; false for no
// data or a zlib failure (out is then meaningless).
bool compress(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& out);
// Fills out with the raw bytes of the container at data. The declared length
// is checked against the stream's size before anything is allocated.
bool expand(const std::uint8_t* data, std::size_t len, std::vector<std::uint8_t>& out);
// True when the bytes start like a container (magic and room for a stream).
bool looksCompressed(const std::uint8_t* data, std::size_t len);

} // namespace vxz

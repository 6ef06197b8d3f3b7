#pragma once
// An EXS24 instrument as a description: its zone and sample chunks, read in
// either byte order. Sample files are found afterwards by the loader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxexs {

inline constexpr std::size_t kChunkHeader = 84;
inline constexpr std::size_t kMinFileBytes = 88;
inline constexpr std::size_t kMaxFileBytes = 64u << 20;

struct ExsZone {
  std::uint8_t flags = 0, rootKey = 60, keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
  std::int8_t fineTune = 0, pan = 0, volume = 0, coarseTune = 0;
  std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
  std::uint8_t loopFlags = 0;
  std::uint32_t group = 0, sampleIndex = 0;
  bool hasSampleIndex = false;
  bool velocityRange() const { return (flags & 8) != 0; }
};

struct ExsSample {
  std::string chunkName, fileName, storedPath;
};

struct ExsInstrument {
  bool bigEndian = false;
  std::vector<ExsZone> zones;
  std::vector<ExsSample> samples;
};

// False with a reason for bytes that are not an EXS24 instrument with at
// least one zone and one sample.
bool parseExs(const unsigned char* data, std::size_t size, ExsInstrument& out, std::string* why = nullptr);

} // namespace vxexs

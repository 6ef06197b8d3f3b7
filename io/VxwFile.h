#pragma once
// A ".vxw" single-cycle file: 512 little-endian float32 samples (2,048
// bytes), no header. A reader takes the whole floats among the first 2,048
// bytes of a file of any length and refuses the file when any of them is not
// finite or lies beyond +-1.5; a refused file changes nothing. Files are
// written whole through the one save helper.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vxvxw {

inline constexpr int kCycleSamples = 512;
inline constexpr std::size_t kFileBytes = kCycleSamples * sizeof(float);
inline constexpr float kMaxMagnitude = 1.5f;
inline constexpr const char* kExtension = ".vxw";

using Cycle = std::array<float, kCycleSamples>;

// The samples a file's bytes give: false (and `count` 0) when they hold no
// whole float or a value that is not finite or beyond +-1.5. On success the
// first `count` samples of `cycle` are replaced and the rest are left as
// they were; on failure `cycle` is untouched.
bool readVxwBytes(const std::uint8_t* data, std::size_t size, Cycle& cycle, int& count);

// The same from a file; `why` says what was wrong (an unreadable file, no
// samples, a value out of range).
bool readVxwFile(const std::string& path, Cycle& cycle, int& count, std::string& why);

// The 2,048 bytes of a cycle.
std::string vxwBytes(const Cycle& cycle);

// The path a save writes: the chosen name with ".vxw" appended unless it
// already ends in it (any case).
std::string vxwTargetPath(const std::string& chosen);

// Writes the cycle to `path` (as given: callers pass vxwTargetPath's answer)
// whole or not at all.
bool saveVxwFile(const std::string& path, const Cycle& cycle, std::string& why);

} // namespace vxvxw

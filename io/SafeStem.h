#pragma once
// File-safe names for exported files.
#include <string>

namespace vxwav {

inline constexpr std::size_t kSafeStemBytes = 80;

// Control bytes, double quotes and * / : < > ? \ | become '_', trailing dots
// and blanks go, "pad" when nothing is left, then cut to at most 80 bytes at
// a character boundary: two stems and a suffix stay within the 255 bytes a
// Linux file name may hold.
std::string safeStem(const std::string& text);

} // namespace vxwav

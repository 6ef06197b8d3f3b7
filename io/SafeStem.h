#pragma once
// File-safe names for exported files.
#include <string>

namespace vxwav {

inline constexpr std::size_t kSafeStemBytes = 80;

// Control bytes, double quotes and * / : < > ? \ | become '_', trailing dots
// and blanks go, "pad" when nothing is left, then cut to 80 bytes.
std::string safeStem(const std::string& text);

} // namespace vxwav

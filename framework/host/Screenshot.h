#pragma once
// Writing the editor's frame as a PNG file, and where the menu command puts it.
#include <cstdint>
#include <ctime>
#include <string>

namespace iplug {

// TMPDIR, then TEMP, else "/tmp/"; always ends with '/'.
std::string TempFolder();

// folder + product + "_screenshot_" + local time as "%Y%m%d_%H%M%S" + ".png".
std::string MenuScreenshotPath(const std::string& folder, const std::string& productName, std::time_t when);

// Encodes a premultiplied 32-bit ARGB image (native byte order, as Cairo keeps
// it) as PNG and saves it through the save helper. False with the reason in error.
bool WritePngAtomically(const std::uint8_t* pixels, int width, int height, int stride, const std::string& path,
                        std::string& error);

} // namespace iplug

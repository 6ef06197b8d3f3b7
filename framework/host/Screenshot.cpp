/*
 * Encodes a frame to PNG in memory with Cairo and only then hands the bytes to the save helper, so
 * a failed encoding never reaches the target path.
 */
#include "framework/host/Screenshot.h"

#include <cairo.h>
#include <cstdlib>

#include "framework/plugin/SaveFile.h"

namespace iplug {
namespace {

// The 16th character is the terminating null, without which strftime would fail.
constexpr std::size_t kStampLength = 16;  // "%Y%m%d_%H%M%S" is 15 characters

// Cairo calls this repeatedly with pieces of the PNG; closure is the string that collects them.
cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::string TempFolder() {
  std::string folder;
  // A variable set to nothing counts as unset, which also keeps folder.back() below from meeting
  // an empty string.
  if (const char* t = std::getenv("TMPDIR"); t && *t)
    folder = t;
  else if (const char* t2 = std::getenv("TEMP"); t2 && *t2)
    folder = t2;
  else
    folder = "/tmp/";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string MenuScreenshotPath(const std::string& folder, const std::string& productName, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[kStampLength] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return folder + productName + "_screenshot_" + stamp + ".png";
}

bool WritePngAtomically(const std::uint8_t* pixels, int width, int height, int stride, const std::string& path,
                        std::string& error) {
  // Stride is in bytes and may exceed the row's width: 100 pixels need at least 400.
  if (!pixels || width <= 0 || height <= 0 || stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)) {
    error = "No picture to save";
    return false;
  }
  // The surface borrows the pixels without copying, so they must outlive it; encoding only reads
  // them.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                                 width, height, stride);
  std::string png;
  const bool encoded = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                       cairo_surface_write_to_png_stream(surface, &AppendTo, &png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!encoded) {
    error = "Cannot encode the picture as PNG";
    return false;
  }
  return SaveFileAtomically(path, png, error);
}

} // namespace iplug

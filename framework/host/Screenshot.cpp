#include "framework/host/Screenshot.h"

#include <cairo.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace iplug {
namespace {

constexpr std::size_t kStampLength = 16;  // "%Y%m%d_%H%M%S" is 15 characters

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::string TempFolder() {
  std::string folder;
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

bool WritePngAtomically(const std::uint8_t* pixels, int width, int height, int stride, const std::string& path) {
  if (!pixels || width <= 0 || height <= 0 || path.empty()) return false;
  if (stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)) return false;
  std::string tmpl = path + ".XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                                 width, height, stride);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_write_to_png_stream(surface, &WriteToFd, &fd) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  ok = (::fsync(fd) == 0) && ok;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmpl.data(), path.c_str()) == 0;
  if (!ok) ::unlink(tmpl.data());
  return ok;
}

} // namespace iplug

#pragma once
// A picture a control keeps between frames. It is drawn once at the frame's
// own pixel grid, so a later frame only copies it in; the key says what the
// picture shows (values, texts, colours), and the graphics checks the place,
// the scale and the transform itself. See IGraphics::BeginCached.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "framework/graphics/IBitmap.h"

typedef struct _cairo cairo_t;

namespace iplug::igraphics {

struct ICachedImage {
  IBitmap image;
  std::uint64_t key = 0;
  // Device pixel of the image's top-left corner, and the transform it was drawn under.
  int x = 0, y = 0;
  // The part of the image that holds ink (relative to its corner); only it is copied.
  int inkX = 0, inkY = 0, inkW = 0, inkH = 0;
  double xx = 0.0, yy = 0.0, x0 = 0.0, y0 = 0.0;
  bool valid = false;
  // Set between BeginCached and EndCached while the picture is drawn.
  bool recording = false;
  cairo_t* frameContext = nullptr;

  void Invalidate() { valid = false; }
};

// Keys: a 64-bit FNV-1a fold of what a picture shows.
inline constexpr std::uint64_t kCacheKeySeed = 14695981039346656037ull;
inline std::uint64_t CacheKeyBytes(std::uint64_t h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
template <class T>
inline std::uint64_t CacheKey(std::uint64_t h, const T& v) {
  return CacheKeyBytes(h, &v, sizeof(v));
}
inline std::uint64_t CacheKeyText(std::uint64_t h, std::string_view s) {
  h = CacheKeyBytes(h, s.data(), s.size());
  return CacheKey(h, s.size());
}

} // namespace iplug::igraphics

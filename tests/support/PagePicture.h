#pragma once
// Reference pictures of an editor page: the page area of the frame,
// box-filtered down, and the share of pixels that differ between two of them.
#include <cairo.h>

#include <cstdint>
#include <cstdlib>

#include "framework/graphics/IGraphics.h"

namespace testsupport {

inline constexpr int kPictureShrink = 3;   // pictures are stored at a third of the page's size
inline constexpr int kPictureSlack = 24;   // a pixel differs when a channel moves more than this
inline const iplug::igraphics::IRECT kPageArea(4, 64, 1588, 838);

// The page area of the frame, box-filtered down by kPictureShrink, as an opaque RGB image.
inline cairo_surface_t* PagePicture(iplug::igraphics::IGraphics& g) {
  g.Draw();
  const iplug::igraphics::IFrame f = g.GetFrame();
  const int x0 = static_cast<int>(kPageArea.L), y0 = static_cast<int>(kPageArea.T);
  const int w = static_cast<int>(kPageArea.W()) / kPictureShrink, h = static_cast<int>(kPageArea.H()) / kPictureShrink;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* out = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum[3] = {0, 0, 0};
      for (int dy = 0; dy < kPictureShrink; ++dy)
        for (int dx = 0; dx < kPictureShrink; ++dx) {
          const std::uint8_t* p =
              f.pixels + static_cast<std::ptrdiff_t>(y0 + y * kPictureShrink + dy) * f.stride + 4 * (x0 + x * kPictureShrink + dx);
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      unsigned char* q = out + static_cast<std::ptrdiff_t>(y) * stride + 4 * x;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<unsigned char>(sum[c] / (kPictureShrink * kPictureShrink));
      q[3] = 255;
    }
  cairo_surface_mark_dirty(s);
  return s;
}

// The share of pixels that differ by more than the slack (1 when the sizes differ).
inline double Differing(cairo_surface_t* a, cairo_surface_t* b) {
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return 1.0;
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  long differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(pa[y * sa + 4 * x + c] - pb[y * sb + 4 * x + c]) > kPictureSlack) {
          ++differing;
          break;
        }
  return static_cast<double>(differing) / static_cast<double>(w * h);
}

} // namespace testsupport

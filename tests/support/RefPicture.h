#pragma once
// Reference pictures of the editor: an area of the frame shrunk by a box
// filter into an opaque picture, compared with a stored one within a small
// tolerance. With CORVALITH_REF_OUT set, a test writes its pictures there
// instead of comparing, in the same folders as the stored ones (names repeat
// across folders), to be looked at and stored in the old ones' place.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "framework/graphics/IGraphics.h"

namespace testsupport {

inline constexpr int kRefShrink = 3;         // pictures are stored at a third of the area's size
inline constexpr int kRefChannelSlack = 24;  // a pixel differs when a channel moves more than this
inline constexpr double kRefMaxDiffering = 0.005;

// The area of the frame, box-filtered down by kRefShrink, as an opaque RGB image.
inline cairo_surface_t* AreaPicture(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& area) {
  g.Draw();
  const iplug::igraphics::IFrame f = g.GetFrame();
  const int x0 = static_cast<int>(area.L), y0 = static_cast<int>(area.T);
  const int w = static_cast<int>(area.W()) / kRefShrink, h = static_cast<int>(area.H()) / kRefShrink;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* out = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum[3] = {0, 0, 0};
      for (int dy = 0; dy < kRefShrink; ++dy)
        for (int dx = 0; dx < kRefShrink; ++dx) {
          const std::uint8_t* p =
              f.pixels + static_cast<std::ptrdiff_t>(y0 + y * kRefShrink + dy) * f.stride + 4 * (x0 + x * kRefShrink + dx);
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      unsigned char* q = out + static_cast<std::ptrdiff_t>(y) * stride + 4 * x;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<unsigned char>(sum[c] / (kRefShrink * kRefShrink));
      q[3] = 255;
    }
  cairo_surface_mark_dirty(s);
  return s;
}

// The share of pixels that differ by more than the slack (1 when the sizes differ).
inline double DifferingShare(cairo_surface_t* a, cairo_surface_t* b) {
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return 1.0;
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  long differing = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(pa[y * sa + 4 * x + c] - pb[y * sb + 4 * x + c]) > kRefChannelSlack) {
          ++differing;
          break;
        }
  return static_cast<double>(differing) / static_cast<double>(w * h);
}

// Compares the area with the stored picture "<test data>/ui/<folder>/<name>", or
// writes it into CORVALITH_REF_OUT when that is set.
inline void ExpectMatchesReference(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& area,
                                   const std::string& folder, const std::string& name) {
  const char* data = std::getenv("CORVALITH_TEST_DATA");
#ifdef CORVALITH_TEST_DATA_DIR
  if (!data || !*data) data = CORVALITH_TEST_DATA_DIR;
#endif
  const char* refOut = std::getenv("CORVALITH_REF_OUT");
  ASSERT_NE(data, nullptr);
  cairo_surface_t* now = AreaPicture(g, area);
  if (refOut) {
    const std::string dir = std::string(refOut) + "/" + folder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    EXPECT_EQ(cairo_surface_write_to_png(now, (dir + "/" + name).c_str()), CAIRO_STATUS_SUCCESS);
  } else {
    cairo_surface_t* ref = cairo_image_surface_create_from_png((std::string(data) + "/ui/" + folder + "/" + name).c_str());
    EXPECT_EQ(cairo_surface_status(ref), CAIRO_STATUS_SUCCESS) << name;
    if (cairo_surface_status(ref) == CAIRO_STATUS_SUCCESS) {
      const double diff = DifferingShare(now, ref);
      EXPECT_LE(diff, kRefMaxDiffering) << name << ": " << 100.0 * diff
                                        << " % of the pixels differ; CORVALITH_REF_OUT=<folder> writes the new pictures there";
    }
    cairo_surface_destroy(ref);
  }
  cairo_surface_destroy(now);
}

} // namespace testsupport

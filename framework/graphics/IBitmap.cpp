/*
 * Wraps a Cairo image surface in a shared handle: Create and LoadPNG pass a fresh surface to the
 * private constructor, which takes ownership and leaves the bitmap empty on failure.
 */
#include "framework/graphics/IBitmap.h"

#include <cairo.h>

namespace iplug::igraphics {

IBitmap::IBitmap(cairo_surface_t* s) {
  if (!s) return;
  // Cairo reports failure through an error surface rather than null, and that has to be released
  // too.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  mSurface.reset(s, cairo_surface_destroy);
  mW = cairo_image_surface_get_width(s);
  mH = cairo_image_surface_get_height(s);
}

IBitmap IBitmap::Create(int w, int h) {
  if (w < 1 || h < 1) return IBitmap();
  return IBitmap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
}

IBitmap IBitmap::LoadPNG(const std::string& path) {
  return IBitmap(cairo_image_surface_create_from_png(path.c_str()));
}

std::uint8_t* IBitmap::Pixels() {
  if (!mSurface) return nullptr;
  // Completes pending Cairo drawing so that the bytes are current.
  cairo_surface_flush(mSurface.get());
  return cairo_image_surface_get_data(mSurface.get());
}

int IBitmap::Stride() const { return mSurface ? cairo_image_surface_get_stride(mSurface.get()) : 0; }

void IBitmap::MarkDirty() {
  if (mSurface) cairo_surface_mark_dirty(mSurface.get());
}

} // namespace iplug::igraphics

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "framework/graphics/IGraphics.h"

namespace iplug::igraphics {

namespace {

// Copies the inked part of the kept picture into the frame at its device
// pixel: a plain copy, and none at all for an empty picture.
void Composite(cairo_t* cr, const ICachedImage& c) {
  if (c.inkW < 1 || c.inkH < 1) return;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, c.image.Surface(), c.x, c.y);
  cairo_rectangle(cr, c.x + c.inkX, c.y + c.inkY, c.inkW, c.inkH);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The smallest box holding every pixel with some alpha.
void FindInk(ICachedImage& c) {
  cairo_surface_t* s = c.image.Surface();
  cairo_surface_flush(s);
  const unsigned char* px = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s), w = c.image.W(), h = c.image.H();
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(px + static_cast<std::ptrdiff_t>(y) * stride);
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x)
      if (row[x] >> 24) {
        first = x;
        break;
      }
    if (first < 0) continue;
    for (int x = w - 1; x >= first; --x)
      if (row[x] >> 24) {
        last = x;
        break;
      }
    x0 = std::min(x0, first);
    x1 = std::max(x1, last);
    y0 = std::min(y0, y);
    y1 = y;
  }
  if (x1 < 0) {
    c.inkX = c.inkY = c.inkW = c.inkH = 0;
    return;
  }
  c.inkX = x0;
  c.inkY = y0;
  c.inkW = x1 - x0 + 1;
  c.inkH = y1 - y0 + 1;
}

} // namespace

bool IGraphics::BeginCached(ICachedImage& c, const IRECT& area, std::uint64_t key) {
  // Outside a frame, or inside another kept picture, the caller simply draws.
  if (!mCR || c.recording || area.Empty()) return true;
  cairo_matrix_t m;
  cairo_get_matrix(mCR, &m);
  if (m.xy != 0.0 || m.yx != 0.0) return true;
  double l = area.L, t = area.T, r = area.R, b = area.B;
  cairo_user_to_device(mCR, &l, &t);
  cairo_user_to_device(mCR, &r, &b);
  const int x = static_cast<int>(std::floor(std::fmin(l, r))), y = static_cast<int>(std::floor(std::fmin(t, b)));
  const int w = static_cast<int>(std::ceil(std::fmax(l, r))) - x, h = static_cast<int>(std::ceil(std::fmax(t, b))) - y;
  if (w < 1 || h < 1) return true;
  if (c.valid && c.key == key && c.x == x && c.y == y && c.image.W() == w && c.image.H() == h && c.xx == m.xx &&
      c.yy == m.yy && c.x0 == m.x0 && c.y0 == m.y0) {
    Composite(mCR, c);
    return false;
  }
  if (!c.image.IsValid() || c.image.W() != w || c.image.H() != h) c.image = IBitmap::Create(w, h);
  if (!c.image.IsValid()) return true;
  cairo_t* cr = cairo_create(c.image.Surface());
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The frame's transform moved by whole pixels: what is drawn lands on the
  // same sub-pixel positions as it would in the frame.
  cairo_matrix_t shifted = m;
  shifted.x0 -= x;
  shifted.y0 -= y;
  cairo_set_matrix(cr, &shifted);
  c.valid = false;
  c.recording = true;
  c.key = key;
  c.x = x;
  c.y = y;
  c.xx = m.xx;
  c.yy = m.yy;
  c.x0 = m.x0;
  c.y0 = m.y0;
  c.frameContext = mCR;
  mCR = cr;
  PathClear();
  return true;
}

void IGraphics::EndCached(ICachedImage& c) {
  if (!c.recording) return;
  c.recording = false;
  cairo_destroy(mCR);
  mCR = c.frameContext;
  c.frameContext = nullptr;
  FindInk(c);
  c.valid = true;
  ++mCachedRenders;
  Composite(mCR, c);
}

} // namespace iplug::igraphics

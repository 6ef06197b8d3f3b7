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

// A rectangle in design units as whole device pixels, rounded out.
struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;
};
PixelBox DeviceBox(cairo_t* cr, const IRECT& area) {
  double l = area.L, t = area.T, r = area.R, b = area.B;
  cairo_user_to_device(cr, &l, &t);
  cairo_user_to_device(cr, &r, &b);
  PixelBox box;
  box.x = static_cast<int>(std::floor(std::fmin(l, r)));
  box.y = static_cast<int>(std::floor(std::fmin(t, b)));
  box.w = static_cast<int>(std::ceil(std::fmax(l, r))) - box.x;
  box.h = static_cast<int>(std::ceil(std::fmax(t, b))) - box.y;
  return box;
}

// The kept picture was drawn at this box under this transform.
bool Fits(const ICachedImage& c, const PixelBox& box, const cairo_matrix_t& m) {
  return c.x == box.x && c.y == box.y && c.image.W() == box.w && c.image.H() == box.h && c.xx == m.xx &&
         c.yy == m.yy && c.x0 == m.x0 && c.y0 == m.y0;
}

// A context drawing into the picture: the frame's transform moved by whole
// pixels, so what is drawn lands on the same sub-pixel positions as it would
// in the frame; the clip box (the picture's own pixels) is cleared first.
cairo_t* Recorder(ICachedImage& c, const cairo_matrix_t& m, const PixelBox& box, const PixelBox& clip) {
  cairo_t* cr = cairo_create(c.image.Surface());
  cairo_rectangle(cr, clip.x, clip.y, clip.w, clip.h);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_matrix_t shifted = m;
  shifted.x0 -= box.x;
  shifted.y0 -= box.y;
  cairo_set_matrix(cr, &shifted);
  return cr;
}

} // namespace

bool IGraphics::BeginCached(ICachedImage& c, const IRECT& area, std::uint64_t key) {
  // Outside a frame, or inside another kept picture, the caller simply draws.
  if (!mCR || c.recording || area.Empty()) return true;
  cairo_matrix_t m;
  cairo_get_matrix(mCR, &m);
  if (m.xy != 0.0 || m.yx != 0.0) return true;
  const PixelBox box = DeviceBox(mCR, area);
  if (box.w < 1 || box.h < 1) return true;
  if (c.valid && c.key == key && Fits(c, box, m)) {
    Composite(mCR, c);
    return false;
  }
  if (!c.image.IsValid() || c.image.W() != box.w || c.image.H() != box.h) c.image = IBitmap::Create(box.w, box.h);
  if (!c.image.IsValid()) return true;
  cairo_t* cr = Recorder(c, m, box, PixelBox{0, 0, box.w, box.h});
  c.x = box.x;
  c.y = box.y;
  c.xx = m.xx;
  c.yy = m.yy;
  c.x0 = m.x0;
  c.y0 = m.y0;
  StartRecording_(c, cr, key);
  return true;
}

bool IGraphics::BeginCachedPart(ICachedImage& c, const IRECT& area, const IRECT& part, std::uint64_t key) {
  if (!mCR || c.recording || !c.valid || area.Empty()) return false;
  cairo_matrix_t m;
  cairo_get_matrix(mCR, &m);
  if (m.xy != 0.0 || m.yx != 0.0) return false;
  const PixelBox box = DeviceBox(mCR, area);
  if (!Fits(c, box, m)) return false;
  // The part in the picture's own pixels, kept inside it.
  const PixelBox p = DeviceBox(mCR, part);
  PixelBox clip;
  clip.x = std::clamp(p.x - box.x, 0, box.w);
  clip.y = std::clamp(p.y - box.y, 0, box.h);
  clip.w = std::clamp(p.x + p.w - box.x, 0, box.w) - clip.x;
  clip.h = std::clamp(p.y + p.h - box.y, 0, box.h) - clip.y;
  StartRecording_(c, Recorder(c, m, box, clip), key);
  return true;
}

void IGraphics::StartRecording_(ICachedImage& c, cairo_t* cr, std::uint64_t key) {
  c.valid = false;
  c.recording = true;
  c.key = key;
  c.frameContext = mCR;
  mCR = cr;
  PathClear();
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

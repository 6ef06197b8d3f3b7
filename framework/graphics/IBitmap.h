#pragma once
// A bitmap the editor draws: a Cairo image shared by copies of the handle.
#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace iplug::igraphics {

class IBitmap {
public:
  IBitmap() = default;
  // A new transparent image of w x h pixels (none when either is below 1).
  static IBitmap Create(int w, int h);
  // Loads a PNG file; an empty bitmap when it cannot be read.
  static IBitmap LoadPNG(const std::string& path);

  bool IsValid() const { return static_cast<bool>(mSurface); }
  int W() const { return mW; }
  int H() const { return mH; }
  // Premultiplied ARGB32 rows; call MarkDirty after writing to them.
  std::uint8_t* Pixels();
  int Stride() const;
  void MarkDirty();
  cairo_surface_t* Surface() const { return mSurface.get(); }

private:
  explicit IBitmap(cairo_surface_t* s);
  std::shared_ptr<cairo_surface_t> mSurface;
  int mW = 0;
  int mH = 0;
};

} // namespace iplug::igraphics

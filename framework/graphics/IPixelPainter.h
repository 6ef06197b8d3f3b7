#pragma once
// Boxes and text written straight into the pixels of the image the
// graphics is drawing into, for pictures of thousands of small boxes and
// labels (a zone map), where Cairo's cost per call, not per pixel, is what
// a frame pays.
//
// A box: each pixel takes the exact share of its area the box covers
// (edges at Cairo's 1/256-pixel precision) and is composited OVER in
// premultiplied ARGB32 as Cairo composites a solid colour. Text: the glyph
// images Cairo makes for the face, size and scale, kept here once made,
// each placed on the whole pixel Cairo places it on.
//
// The painter looks at the context once, when it is made: the transform,
// the clip and the target must stay as they were while it is used. Where
// it cannot write the pixels itself (another kind of surface, a transform
// that rotates or mirrors, a clip that is not one rectangle of whole
// pixels, an operator other than OVER, no antialiasing; for text also a
// draw scale below 1, where text is drawn from its outlines) it draws
// through the graphics's own FillRect, DrawRect and DrawText instead.
#include <cstdint>

#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {

class IGraphics;

class IPixelPainter {
public:
  explicit IPixelPainter(IGraphics& g);
  ~IPixelPainter();
  IPixelPainter(const IPixelPainter&) = delete;
  IPixelPainter& operator=(const IPixelPainter&) = delete;

  // As g.FillRect(c, r).
  void Fill(const IColor& c, const IRECT& r);
  // As g.DrawRect(c, r, nullptr, thickness): a band of that width centred
  // on the box's edges, with square corners.
  void Outline(const IColor& c, const IRECT& r, float thickness = 1.0f);
  // As Fill(fill, r) then Outline(line, r, thickness), the very same pixels,
  // in one pass over them.
  void FillAndOutline(const IColor& fill, const IColor& line, const IRECT& r, float thickness = 1.0f);
  // As g.DrawText(text, str, bounds) with the text at its own size: no
  // large-label growth and no shrinking to fit the box.
  void Text(const IText& text, const char* str, const IRECT& bounds);
  // Whether the pixels are written directly (false: through the graphics).
  bool Direct() const { return mPixels != nullptr; }

private:
  // A box in the target's pixels, edges in 1/256 pixel.
  struct Fixed {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  Fixed ToFixed_(float l, float t, float r, float b) const;
  // A colour over a box less a hole in it (hole false: none).
  struct Layer {
    std::uint32_t src = 0; // premultiplied
    Fixed outer, inner;
    bool hole = false;
  };
  // The outline's layer of a box.
  Layer OutlineLayer_(const IColor& c, const IRECT& r, float thickness) const;
  // Composites up to two layers, the first under the second, pixel by pixel.
  void Paint_(const Layer* layers, int n);
  // Pixels x0..x1 - 1, y0..y1 - 1 are about to be written.
  void MarkWritten_(int x0, int y0, int x1, int y1);

  IGraphics& mG;
  bool mText = false;
  // The text colour last drawn, over every coverage.
  std::uint32_t mTextSrc = 0;
  std::uint32_t mTextOver[256] = {};
  std::uint8_t* mPixels = nullptr;
  int mStride = 0;
  // The clip in the target's pixels: columns cx0..cx1 - 1, rows cy0..cy1 - 1.
  int mCx0 = 0, mCy0 = 0, mCx1 = 0, mCy1 = 0;
  // Design units to the target's pixels.
  double mSx = 1.0, mSy = 1.0, mTx = 0.0, mTy = 0.0;
  // The pixels written so far (x0, y0, x1, y1), told to the surface at the end.
  int mDirty[4] = {0, 0, 0, 0};
  void* mSurface = nullptr;
  int mOffX = 0, mOffY = 0;
};

} // namespace iplug::igraphics

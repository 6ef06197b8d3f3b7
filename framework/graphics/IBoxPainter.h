#pragma once
// Axis-aligned boxes filled and outlined straight into the pixels of the
// image the graphics is drawing into: each pixel takes the exact share of
// its area the box covers (edges at Cairo's 1/256-pixel precision) and is
// composited OVER in premultiplied ARGB32 as Cairo composites a solid
// colour. For thousands of small boxes a frame (a zone map) this costs a
// fraction of Cairo's general rasteriser, whose work per box is the same
// for a 20-pixel box as for a large one.
//
// The painter looks at the context once, when it is made: the transform,
// the clip and the target must stay as they were while it is used. Where
// it cannot write the pixels itself (another kind of surface, a transform
// that rotates or mirrors, a clip that is not one rectangle of whole
// pixels, an operator other than OVER, no antialiasing) it draws through
// the graphics's own FillRect and DrawRect instead.
#include <cstdint>

#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {

class IGraphics;

class IBoxPainter {
public:
  explicit IBoxPainter(IGraphics& g);
  ~IBoxPainter();
  IBoxPainter(const IBoxPainter&) = delete;
  IBoxPainter& operator=(const IBoxPainter&) = delete;

  // As g.FillRect(c, r).
  void Fill(const IColor& c, const IRECT& r);
  // As g.DrawRect(c, r, nullptr, thickness): a band of that width centred
  // on the box's edges, with square corners.
  void Outline(const IColor& c, const IRECT& r, float thickness = 1.0f);
  // Whether the pixels are written directly (false: through the graphics).
  bool Direct() const { return mPixels != nullptr; }

private:
  // A box in the target's pixels, edges in 1/256 pixel.
  struct Fixed {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  Fixed ToFixed_(float l, float t, float r, float b) const;
  // Composites the outer box less the inner one (none when inner is empty).
  void Paint_(const IColor& c, const Fixed& outer, const Fixed* inner);

  IGraphics& mG;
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

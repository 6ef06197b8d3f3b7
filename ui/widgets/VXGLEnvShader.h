#pragma once
// The background of the envelope and LFO editors: a vertical gradient
// between the palette's two shader colours with a faint accent swirl and,
// when asked, a grid that grows denser with the zoom. Drawn with the 2D
// renderer once per place, look and zoom, and kept as a picture: the
// editors draw their curves and playheads over it on every frame.
#include <array>
#include <cstdint>

#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IGraphics;
}

class VXGLEnvShader {
public:
  void draw(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float zoom, bool grid);

private:
  void paint_(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float zoom, bool grid);
  // One picture per place, so that one shader serves the editors of several tabs.
  static constexpr int kPlaces = 4;
  struct Place {
    iplug::igraphics::ICachedImage picture;
    iplug::igraphics::IRECT rect;
    std::uint64_t lastUse = 0;
  };
  std::array<Place, kPlaces> mPlaces;
  std::uint64_t mUses = 0;
};

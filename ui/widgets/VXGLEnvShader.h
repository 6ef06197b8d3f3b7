#pragma once
// The background of the envelope and LFO editors: a vertical gradient
// between the palette's two shader colours with a faint accent swirl and,
// when asked, a grid that grows denser with the zoom. Drawn with the 2D
// renderer; the picture is simple enough that it needs no cached image.
#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IGraphics;
}

class VXGLEnvShader {
public:
  void draw(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, float zoom, bool grid);
};

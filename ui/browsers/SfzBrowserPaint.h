#pragma once
// The instrument browser's drawing helpers: the button face, the star, the
// row icons and the fitting of a text line to a measured width. They keep
// no state.
#include <string>

#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IGraphics;
}

namespace vxsfzpaint {

// A hot face is the face raised by +24/+20/+28 and made opaque.
iplug::igraphics::IColor hotFace(const iplug::igraphics::IColor& face);
void drawGlassPill(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& face,
                   bool hot);
// Ten points from straight above the centre, clockwise; odd points at 0.45 of the radius.
void drawStar(iplug::igraphics::IGraphics& g, float cx, float cy, float radius, const iplug::igraphics::IColor& c,
              bool filled);
void drawFolderIcon(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& c,
                    bool hot);
// A page with a folded corner and its letter: "S" instrument, "P" sampler preset, "W" audio file.
void drawFileIcon(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& r, const iplug::igraphics::IColor& c,
                  bool hot, const char* letter);
// Shortens text so its measured width is at most maxWidth: whole UTF-8
// characters go from the end behind a trailing "…" (keepStart) or from the
// start behind a leading one; "…" alone when nothing fits. A maxWidth of 0
// or less leaves the text as it is.
void fitText(const iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& style, std::string& text, float maxWidth,
             bool keepStart);
// prefix followed by text, the text shortened (from its start unless
// keepStart) so that the whole fits maxWidth: the words stay whole.
std::string fitAfter(const iplug::igraphics::IGraphics& g, const iplug::igraphics::IText& style, const std::string& prefix,
                     std::string text, float maxWidth, bool keepStart);

} // namespace vxsfzpaint

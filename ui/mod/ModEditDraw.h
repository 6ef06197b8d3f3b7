#pragma once
// Drawing pieces the envelope and LFO editors share: a curve filled down to
// a base line with a fading gradient, a curve stroked with round caps and
// joins, and the dark value box of a dragged node.
#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IGraphics;
}

namespace vxmodedit {

struct Pt {
  float x = 0.0f, y = 0.0f;
};

// Fills the area between the points and baseY, with the colour at alpha at
// topY fading to nothing at baseY.
void fillUnder(iplug::igraphics::IGraphics& g, const Pt* pts, int n, float topY, float baseY,
               const iplug::igraphics::IColor& c, int alpha);
// The same with the area closed down to baseY at startX and endX rather than
// under the first and last points.
void fillUnder(iplug::igraphics::IGraphics& g, const Pt* pts, int n, float topY, float baseY,
               const iplug::igraphics::IColor& c, int alpha, float startX, float endX);
void strokeCurve(iplug::igraphics::IGraphics& g, const Pt* pts, int n, const iplug::igraphics::IColor& c, float width);
// The shape of a modulator laid over an editor: the points closed down to
// baseY and filled faintly in the source's colour, then stroked in it.
void drawIncoming(iplug::igraphics::IGraphics& g, const Pt* pts, int n, float baseY, const iplug::igraphics::IColor& c);
// The loop region between two x positions of the graph: a faint band, a
// line and flag at each end in view, and "LOOP" when its middle is in view.
void drawLoopRegion(iplug::igraphics::IGraphics& g, const iplug::igraphics::IRECT& graph, float xa, float xb);
// The fill of a value box: the dark box colour through the theme tint, or
// its neutral grey in the black theme.
iplug::igraphics::IColor valueBoxFill();

} // namespace vxmodedit

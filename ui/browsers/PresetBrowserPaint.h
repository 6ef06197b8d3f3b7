#pragma once
// Small drawing and hit-test helpers the preset browser's drawing, input and
// dialog files share.
#include "framework/graphics/IGraphicsStructs.h"
#include "prefs/Theme.h"

namespace vxpb {

inline constexpr const char* kFont = "Roboto-Regular";

// A constant colour through a skin group.
inline iplug::igraphics::IColor skin(const char* group, int a, int r, int g, int b) {
  return vxskin::through(group, iplug::igraphics::IColor(a, r, g, b));
}
inline iplug::igraphics::IColor accent() { return VXD::accentMain; }
inline iplug::igraphics::IText text(float size, const iplug::igraphics::IColor& c,
                                    iplug::igraphics::EAlign align = iplug::igraphics::EAlign::Near,
                                    iplug::igraphics::EVAlign valign = iplug::igraphics::EVAlign::Middle) {
  return iplug::igraphics::IText(size, c, kFont, align, valign);
}
// Left and top edges inside, right and bottom outside; an all-zero rectangle holds nothing.
inline bool inside(const iplug::igraphics::IRECT& r, float x, float y) {
  if (r.L == 0 && r.T == 0 && r.R == 0 && r.B == 0) return false;
  return x >= r.L && x < r.R && y >= r.T && y < r.B;
}

} // namespace vxpb

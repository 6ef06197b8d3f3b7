#pragma once
// The pattern editor's own colours, the pitch-class names and the text and
// alpha helpers its drawing shares.
#include "framework/graphics/IGraphics.h"

namespace vxarpink {

using iplug::igraphics::IColor;
inline constexpr IColor kBg{255, 13, 15, 21};
inline constexpr IColor kLight{255, 180, 240, 220};
inline constexpr IColor kDark{255, 12, 16, 26};
inline constexpr IColor kFrame{170, 90, 110, 145};
inline constexpr IColor kButton{255, 26, 32, 48};
inline constexpr IColor kValueWhite{230, 255, 255, 255};
inline constexpr IColor kNoteWhite{235, 255, 255, 255};
inline constexpr IColor kLabel{200, 150, 175, 200};
inline constexpr const char* kPc[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

inline IColor A(const IColor& c, int a) { return IColor(a, c.R, c.G, c.B); }
inline void Text(iplug::igraphics::IGraphics& g, const char* s, const iplug::igraphics::IRECT& r, float size,
                 const IColor& c, iplug::igraphics::EAlign h = iplug::igraphics::EAlign::Center,
                 iplug::igraphics::EVAlign v = iplug::igraphics::EVAlign::Middle) {
  g.DrawText(iplug::igraphics::IText(size, c, "Roboto-Regular", h, v), s, r);
}

} // namespace vxarpink

#pragma once
// The editor's icons are vector glyphs drawn in code: there are no icon
// files. A kind without a glyph of its own draws a small rounded square in
// its group colour with a one-letter mark.
#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {
class IGraphics;
}

namespace vxpopupicon {
inline constexpr int kFirstKind = 1;
inline constexpr int kLastKind = 117;
// Draws icon kind 1..117 into r; other kinds draw nothing.
void draw(iplug::igraphics::IGraphics& g, int kind, const iplug::igraphics::IRECT& r, bool selected);
// The colour and letter of a kind's mark.
iplug::igraphics::IColor colorOf(int kind);
char letterOf(int kind);
} // namespace vxpopupicon

struct VXIconRegistry {
  // Nothing to load: every icon is drawn. Counts the editors that asked.
  static void LoadAll(iplug::igraphics::IGraphics* g);
  static inline int loads = 0;
};

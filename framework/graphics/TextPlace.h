#pragma once
// Where a text starts and sits in its box, as every text of the editor is
// placed: by its alignment, its advance width and its face's ascent and
// descent at the size drawn.
#include "framework/graphics/FontCache.h"
#include "framework/graphics/IGraphicsStructs.h"

namespace iplug::igraphics {

struct TextPlace {
  float x = 0.0f, baseline = 0.0f, width = 0.0f, ascent = 0.0f, descent = 0.0f;
};

// Places a text already measured (its width, ascent and descent) in its box.
inline TextPlace PlaceMeasured(const IText& text, TextPlace p, const IRECT& bounds) {
  p.x = bounds.L;
  if (text.mAlign == EAlign::Center) p.x = bounds.MW() - 0.5f * p.width;
  if (text.mAlign == EAlign::Far) p.x = bounds.R - p.width;
  p.baseline = bounds.MH() + 0.5f * (p.ascent - p.descent);
  if (text.mVAlign == EVAlign::Top) p.baseline = bounds.T + p.ascent;
  if (text.mVAlign == EVAlign::Bottom) p.baseline = bounds.B - p.descent;
  return p;
}

inline TextPlace PlaceText(const IText& text, float size, const char* str, const IRECT& bounds) {
  FontCache& fonts = FontCache::Instance();
  TextPlace p;
  p.width = fonts.Measure(text.mFont, size, str);
  fonts.Extents(text.mFont, size, p.ascent, p.descent);
  return PlaceMeasured(text, p, bounds);
}

} // namespace iplug::igraphics

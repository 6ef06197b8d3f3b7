#pragma once
// The pattern editor's own colours, the pitch-class names and the text and
// alpha helpers its drawing shares.
#include <cairo.h>

#include <algorithm>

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

// A rounded outline of the given width centred on the rectangle's edge,
// filled as the ring between its outer and inner edges: the ink of a stroke
// at a fraction of its cost (the pattern editor draws about two hundred a
// frame).
inline void RingPath_(cairo_t* cr, const iplug::igraphics::IRECT& r, float rad) {
  rad = std::clamp(rad, 0.0f, 0.5f * std::min(r.W(), r.H()));
  // A quarter circle as one cubic, as a stroke's own path flattening does
  // for radii this small.
  constexpr double kKappa = 0.5522847498;
  const double k = kKappa * rad;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, r.L + rad, r.T);
  cairo_line_to(cr, r.R - rad, r.T);
  cairo_curve_to(cr, r.R - rad + k, r.T, r.R, r.T + rad - k, r.R, r.T + rad);
  cairo_line_to(cr, r.R, r.B - rad);
  cairo_curve_to(cr, r.R, r.B - rad + k, r.R - rad + k, r.B, r.R - rad, r.B);
  cairo_line_to(cr, r.L + rad, r.B);
  cairo_curve_to(cr, r.L + rad - k, r.B, r.L, r.B - rad + k, r.L, r.B - rad);
  cairo_line_to(cr, r.L, r.T + rad);
  cairo_curve_to(cr, r.L, r.T + rad - k, r.L + rad - k, r.T, r.L + rad, r.T);
  cairo_close_path(cr);
}
inline void Outline(iplug::igraphics::IGraphics& g, const IColor& c, const iplug::igraphics::IRECT& r, float rad,
                    float width = 1.0f) {
  cairo_t* cr = g.GetDrawContext();
  if (!cr || r.W() <= 0.0f || r.H() <= 0.0f) return;
  const float h = 0.5f * width;
  const float inner = std::clamp(rad, 0.0f, 0.5f * std::min(r.W(), r.H()));
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
  RingPath_(cr, r.GetPadded(h), inner + h);
  const iplug::igraphics::IRECT in = r.GetPadded(-h);
  if (in.W() > 0.0f && in.H() > 0.0f) RingPath_(cr, in, std::max(0.0f, inner - h));
  cairo_fill(cr);
  cairo_restore(cr);
}

} // namespace vxarpink

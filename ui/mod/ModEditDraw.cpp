#include "ui/mod/ModEditDraw.h"

#include <cairo.h>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

namespace vxmodedit {

void fillUnder(IGraphics& g, const Pt* pts, int n, float topY, float baseY, const IColor& c, int alpha) {
  if (n < 2) return;
  g.PathClear();
  g.PathMoveTo(pts[0].x, baseY);
  for (int i = 0; i < n; ++i) g.PathLineTo(pts[i].x, pts[i].y);
  g.PathLineTo(pts[n - 1].x, baseY);
  g.PathClose();
  IPattern p = IPattern::CreateLinearGradient(0.0f, topY, 0.0f, baseY);
  p.AddStop(c.WithAlpha(alpha), 0.0f).AddStop(c.WithAlpha(0), 1.0f);
  g.PathFill(p);
}

void strokeCurve(IGraphics& g, const Pt* pts, int n, const IColor& c, float width) {
  if (n < 2) return;
  cairo_t* cr = g.GetDrawContext();
  if (cr) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  }
  g.PathClear();
  g.PathMoveTo(pts[0].x, pts[0].y);
  for (int i = 1; i < n; ++i) g.PathLineTo(pts[i].x, pts[i].y);
  g.PathStroke(IPattern(c), width);
  if (cr) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  }
}

IColor valueBoxFill() {
  if (vxtint::st.color >= 0) {
    int r = 12, gr = 14, b = 22;
    vxtint::map(r, gr, b);
    return IColor(220, r, gr, b);
  }
  return VXD::blackNeutral ? IColor(220, 14, 14, 14) : IColor(220, 12, 14, 22);
}

} // namespace vxmodedit

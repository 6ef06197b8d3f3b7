/*
 * Draws the curves and markers of the modulation editors. The fills share areaPath, which leaves a
 * closed outline as the current path for the caller to paint, and drawIncoming lays a stroke from
 * strokeCurve over such a fill. Curves of fewer than two points draw nothing.
 */
#include "ui/mod/ModEditDraw.h"

#include <cairo.h>

#include <algorithm>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

namespace vxmodedit {

namespace {

// The area between the points and baseY as the current path.
void areaPath(IGraphics& g, const Pt* pts, int n, float baseY, float startX, float endX) {
  // A path left over from earlier drawing would otherwise be filled along with this one.
  g.PathClear();
  g.PathMoveTo(startX, baseY);
  for (int i = 0; i < n; ++i) g.PathLineTo(pts[i].x, pts[i].y);
  g.PathLineTo(endX, baseY);
  g.PathClose();
}

} // namespace

void fillUnder(IGraphics& g, const Pt* pts, int n, float topY, float baseY, const IColor& c, int alpha) {
  if (n < 2) return;
  fillUnder(g, pts, n, topY, baseY, c, alpha, pts[0].x, pts[n - 1].x);
}

void fillUnder(IGraphics& g, const Pt* pts, int n, float topY, float baseY, const IColor& c, int alpha, float startX,
               float endX) {
  if (n < 2) return;
  areaPath(g, pts, n, baseY, startX, endX);
  // The gradient is vertical, so the opacity depends on height alone: with topY 100, baseY 200 and
  // alpha 80, a pixel at y 150 gets about 40.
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
  // Cairo keeps cap and join on the context, so they go back to its defaults; later strokes would
  // otherwise inherit the round ends.
  if (cr) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  }
}

void drawIncoming(IGraphics& g, const Pt* pts, int n, float baseY, const IColor& c) {
  constexpr int kFillAlpha = 52, kLineAlpha = 225;
  constexpr float kLineWidth = 2.2f;
  if (n < 2) return;
  areaPath(g, pts, n, baseY, pts[0].x, pts[n - 1].x);
  g.PathFill(IPattern(c.WithAlpha(kFillAlpha)));
  strokeCurve(g, pts, n, c.WithAlpha(kLineAlpha), kLineWidth);
}

void drawLoopRegion(IGraphics& g, const IRECT& r, float xa, float xb) {
  const IColor loop(255, 130, 220, 255);
  const float L = r.L, T = r.T, R = r.R, B = r.B;
  // The ends are sorted and clipped for the band only. In a graph from 0 to 100, xa = 120 and xb =
  // 40 fill 40 to 100; a region wholly outside gives b <= a and no band.
  const float a = std::max(std::min(xa, xb), L), b = std::min(std::max(xa, xb), R);
  if (b > a) g.FillRect(loop.WithAlpha(26), IRECT(a, T, b, B));
  // The markers use the unclipped positions and stay visible up to 8 pixels past the edge. The
  // flag at xa extends to the right, the one at xb to the left.
  if (xa >= L - 8.0f && xa <= R + 8.0f) {
    g.DrawLine(loop, xa, T, xa, B, nullptr, 1.4f);
    g.FillTriangle(loop, xa, T + 10.0f, xa, T + 1.0f, xa + 7.0f, T + 1.0f);
  }
  if (xb >= L - 8.0f && xb <= R + 8.0f) {
    g.DrawLine(loop, xb, T, xb, B, nullptr, 1.4f);
    g.FillTriangle(loop, xb, T + 10.0f, xb, T + 1.0f, xb - 7.0f, T + 1.0f);
  }
  const float m = 0.5f * (xa + xb);
  if (L < m && m < R)
    g.DrawText(IText(8.0f, loop, "Roboto-Regular"), "LOOP", IRECT(m - 16.0f, T + 1.0f, m + 16.0f, T + 11.0f));
}

IColor valueBoxFill() {
  // A negative colour means no tint is chosen; otherwise map changes the three components in
  // place.
  if (vxtint::st.color >= 0) {
    int r = 12, gr = 14, b = 22;
    vxtint::map(r, gr, b);
    return IColor(220, r, gr, b);
  }
  return VXD::blackNeutral ? IColor(220, 14, 14, 14) : IColor(220, 12, 14, 22);
}

} // namespace vxmodedit

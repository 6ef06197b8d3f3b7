/*
 * Draws the buttons, stars and row icons of a browser and shortens text to a pixel width. The
 * drawing functions take the graphics context, a rectangle or centre and a base colour, and derive
 * lighter and darker shades from that colour, so callers pass one colour per item. The two icons
 * share the same body gradient and outline colours. Text fitting measures with the style it is
 * given, so the caller must draw with that style for the result to fit.
 */
#include "ui/browsers/SfzBrowserPaint.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

namespace vxsfzpaint {

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";
constexpr int kMaxFitTries = 512;
const IColor kHotOutline(255, 130, 255, 200);
const IColor kIconLine(255, 20, 20, 30), kIconLineHot(255, 255, 255, 200);

// Each channel is clamped at 255 and the result is opaque, whatever alpha the colour had.
IColor Lightened(const IColor& c, int n) {
  return IColor(255, std::min(c.R + n, 255), std::min(c.G + n, 255), std::min(c.B + n, 255));
}
IColor Scaled(const IColor& c, float f) {
  return IColor(255, static_cast<int>(c.R * f), static_cast<int>(c.G * f), static_cast<int>(c.B * f));
}
// The icons' body shading, top to bottom.
IPattern BodyGradient(const IColor& c, float top, float bottom) {
  IPattern p = IPattern::CreateLinearGradient(0.0f, top, 0.0f, bottom);
  p.AddStop(Lightened(c, 30), 0.0f).AddStop(c, 0.55f).AddStop(Scaled(c, 0.55f), 1.0f);
  return p;
}

float Width(const IGraphics& g, const IText& style, const std::string& s) {
  IRECT bounds;
  return g.MeasureText(style, s.c_str(), bounds);
}

// In UTF-8 the bytes after the first of a character have the top bits 10, so cutting just before
// such a byte would split a character.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

// The clamp can change the hue of bright faces: 240, 10, 200 becomes 255, 30, 228.
IColor hotFace(const IColor& face) {
  return IColor(255, std::min(face.R + 24, 255), std::min(face.G + 20, 255), std::min(face.B + 28, 255));
}

void drawGlassPill(IGraphics& g, const IRECT& r, const IColor& face, bool hot) {
  constexpr float kRadius = 4.0f;
  g.FillRoundRect(hot ? hotFace(face) : face, r, kRadius);
  g.DrawRoundRect(hot ? kHotOutline : vxskin::through("frame", IColor(255, 110, 105, 120)), r, kRadius, nullptr, 1.1f);
}

void drawStar(IGraphics& g, float cx, float cy, float radius, const IColor& c, bool filled) {
  constexpr float kInner = 0.45f;
  constexpr float kStep = 0.62831853f; // 36 degrees
  g.PathClear();
  for (int i = 0; i < 10; ++i) {
    // The start angle of -90 degrees points up because y grows downwards. Point 1 then lies at -54
    // degrees, up and to the right, on the inner radius.
    const float a = -1.57079633f + static_cast<float>(i) * kStep, rr = i % 2 == 0 ? radius : kInner * radius;
    const float px = cx + rr * std::cos(a), py = cy + rr * std::sin(a);
    if (i == 0) g.PathMoveTo(px, py);
    else g.PathLineTo(px, py);
  }
  g.PathClose();
  if (filled) g.PathFill(IPattern(c));
  else g.PathStroke(IPattern(c), 1.2f);
}

void drawFolderIcon(IGraphics& g, const IRECT& r, const IColor& c, bool hot) {
  const float y = r.T + 0.22f * r.H();
  // The tab reaches one unit below the top of the body, which is painted over it, so no gap shows
  // between them. For a rectangle 20 high with its top at 0, the body starts at 4.4 and the tab
  // ends at 5.4.
  const IRECT tab(r.L, r.T, r.L + 0.45f * r.W(), y + 1.0f), body(r.L, y, r.R, r.B);
  // The shadow is the body moved down by one unit. It is drawn first so that only its lower edge
  // stays visible.
  g.FillRoundRect(IColor(70, 0, 0, 0), IRECT(r.L, y + 1.0f, r.R, r.B + 1.0f), 1.5f);
  g.FillRoundRect(Scaled(c, 0.65f), tab, 1.5f);
  g.FillRoundRect(BodyGradient(c, body.T, body.B), body, 2.0f);
  const IColor line = hot ? kIconLineHot : kIconLine;
  g.DrawRoundRect(line, body, 2.0f, nullptr, 1.0f);
  g.DrawRoundRect(line, tab, 1.5f, nullptr, 1.0f);
  const IRECT gloss(r.L + 1.0f, y + 1.0f, r.R - 1.0f, y + 0.35f * (r.B - y));
  IPattern shine = IPattern::CreateLinearGradient(0.0f, gloss.T, 0.0f, gloss.B);
  shine.AddStop(IColor(hot ? 110 : 70, 255, 255, 255), 0.0f).AddStop(IColor(0, 255, 255, 255), 1.0f);
  g.FillRoundRect(shine, gloss, 1.5f);
}

void drawFileIcon(IGraphics& g, const IRECT& r, const IColor& c, bool hot, const char* letter) {
  constexpr float kCorner = 1.5f;
  const float fold = 0.32f * r.W();
  g.FillRoundRect(IColor(70, 0, 0, 0), IRECT(r.L, r.T + 1.0f, r.R, r.B + 1.0f), kCorner);
  // The page: the top-right corner cut by the fold's diagonal, the others rounded.
  auto page = [&] {
    g.PathClear();
    g.PathMoveTo(r.L + kCorner, r.T);
    g.PathLineTo(r.R - fold, r.T);
    g.PathLineTo(r.R, r.T + fold);
    g.PathLineTo(r.R, r.B - kCorner);
    // Arc angles are in degrees clockwise from straight up, so 90 to 180 rounds the lower right
    // corner.
    g.PathArc(r.R - kCorner, r.B - kCorner, kCorner, 90.0f, 180.0f);
    g.PathLineTo(r.L + kCorner, r.B);
    g.PathArc(r.L + kCorner, r.B - kCorner, kCorner, 180.0f, 270.0f);
    g.PathLineTo(r.L, r.T + kCorner);
    g.PathArc(r.L + kCorner, r.T + kCorner, kCorner, 270.0f, 360.0f);
    g.PathClose();
  };
  page();
  g.PathFill(BodyGradient(c, r.T, r.B));
  g.PathClear();
  g.PathMoveTo(r.R - fold, r.T);
  g.PathLineTo(r.R, r.T + fold);
  g.PathLineTo(r.R - fold, r.T + fold);
  g.PathClose();
  g.PathFill(IPattern(Lightened(c, 50)));
  // The flap has replaced the page's path, so the outline is built again. Stroking it last lets
  // the line run over the edges of both fills.
  page();
  g.PathStroke(IPattern(hot ? kIconLineHot : kIconLine), 1.0f);
  if (letter && *letter)
    g.DrawText(IText(8.0f, IColor(255, 18, 22, 30), "Roboto-Regular", EAlign::Center, EVAlign::Middle), letter,
               IRECT(r.L, r.T + fold / 2.0f, r.R - fold / 2.0f, r.B - 1.0f));
}

// Characters are removed one at a time and the result is measured again with the ellipsis each
// time, so the longest version that fits is found. Text that already fits is left unchanged.
void fitText(const IGraphics& g, const IText& style, std::string& text, float maxWidth, bool keepStart) {
  if (maxWidth <= 0.0f || Width(g, style, text) <= maxWidth) return;
  std::string copy = text;
  for (int tries = 0; tries < kMaxFitTries && !copy.empty(); ++tries) {
    if (keepStart) {
      // For a text ending in "é", the bytes C3 A9, the loop steps back from A9 to C3 and both are
      // erased together.
      std::size_t end = copy.size() - 1;
      while (end > 0 && Continuation(copy[end])) --end;
      copy.erase(end);
    } else {
      std::size_t n = 1;
      while (n < copy.size() && Continuation(copy[n])) ++n;
      copy.erase(0, n);
    }
    const std::string candidate = keepStart ? copy + kEllipsis : kEllipsis + copy;
    if (Width(g, style, candidate) <= maxWidth) {
      text = candidate;
      return;
    }
  }
  text = kEllipsis;
}

std::string fitAfter(const IGraphics& g, const IText& style, const std::string& prefix, std::string text, float maxWidth,
                     bool keepStart) {
  // The floor of 1 matters when the prefix alone fills the line: a width of 0 or less would make
  // fitText leave the text at full length, while 1 shortens it.
  fitText(g, style, text, std::max(maxWidth - Width(g, style, prefix), 1.0f), keepStart);
  return prefix + text;
}

} // namespace vxsfzpaint

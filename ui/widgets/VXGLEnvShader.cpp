/*
 * Paints the editors' backdrop through a small set of cached pictures. draw picks the slot for the
 * rectangle, builds a key from the look, colours and grid settings, and calls paint_ only when
 * BeginCached asks for a new picture.
 */
#include "ui/widgets/VXGLEnvShader.h"

#include <algorithm>
#include <cmath>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

void VXGLEnvShader::draw(IGraphics& g, const IRECT& r, float zoom, bool grid) {
  if (!(r.W() > 0.0f && r.H() > 0.0f)) return;
  Place* place = &mPlaces[0];
  for (Place& p : mPlaces) {
    if (p.rect == r) {
      place = &p;
      break;
    }
    // Without a matching rectangle the least recently used slot is taken over. Use counts start at
    // 1, so a slot still at 0 goes first.
    if (p.lastUse < place->lastUse) place = &p;
  }
  place->rect = r;
  place->lastUse = ++mUses;
  std::uint64_t key = vxLookKey();
  for (const IColor& c : {VXStyle::glEnvShaderBgHi, VXStyle::glEnvShaderBgLo, VXStyle::glEnvAccent, VXStyle::glEnvCurve})
    key = CacheKey(key, c);
  key = CacheKey(key, grid);
  // Zoom affects only the grid, so without one a zoom change keeps the picture.
  if (grid) key = CacheKey(key, zoom);
  if (!g.BeginCached(place->picture, r.GetPadded(1.0f), key)) return;
  paint_(g, r, zoom, grid);
  g.EndCached(place->picture);
}

void VXGLEnvShader::paint_(IGraphics& g, const IRECT& r, float zoom, bool grid) {
  IPattern bg = IPattern::CreateLinearGradient(r.L, r.T, r.L, r.B);
  bg.AddStop(VXStyle::glEnvShaderBgHi, 0.0f).AddStop(VXStyle::glEnvShaderBgLo, 1.0f);
  g.FillRect(bg, r);
  // A faint glow of the accent colour in the upper left, where curves start.
  IPattern glow = IPattern::CreateRadialGradient(r.L + 0.3f * r.W(), r.T + 0.35f * r.H(), 0.6f * std::max(r.W(), r.H()));
  glow.AddStop(VXStyle::glEnvAccent.WithAlpha(14), 0.0f).AddStop(VXStyle::glEnvAccent.WithAlpha(0), 1.0f);
  g.FillRect(glow, r);
  if (!grid) return;
  const IColor strong = VXStyle::glEnvCurve.WithAlpha(26), fine = VXStyle::glEnvCurve.WithAlpha(12);
  // Density follows the square root of the zoom: 16 divisions at zoom 1, 32 at zoom 4. Zooms below
  // 1 count as 1.
  const int fineLines = std::max(8, static_cast<int>(16.0f * std::sqrt(std::max(zoom, 1.0f))));
  for (int i = 1; i < fineLines; ++i) {
    const float x = r.L + r.W() * static_cast<float>(i) / static_cast<float>(fineLines);
    g.DrawLine(fine, x, r.T, x, r.B, nullptr, 0.5f);
  }
  // Quarter lines come after the fine ones and so lie on top where they coincide; the horizontal
  // at half height is the stronger.
  for (int i = 1; i < 4; ++i) {
    const float x = r.L + r.W() * static_cast<float>(i) / 4.0f, y = r.T + r.H() * static_cast<float>(i) / 4.0f;
    g.DrawLine(strong, x, r.T, x, r.B, nullptr, 0.8f);
    g.DrawLine(i == 2 ? strong : fine, r.L, y, r.R, y, nullptr, i == 2 ? 0.9f : 0.6f);
  }
}

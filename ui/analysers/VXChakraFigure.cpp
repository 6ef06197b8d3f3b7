#include "ui/analysers/VXChakraFigure.h"

#include <algorithm>

#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

namespace {
constexpr float kPointShare = 0.045f;
constexpr float kMinPoint = 4.0f;
} // namespace

VXChakraFigure::VXChakraFigure(const IRECT& r, std::function<void(int, bool)> t, std::function<bool(int)> s)
    : IControl(r), toggle(std::move(t)), state(std::move(s)) {}

float VXChakraFigure::Radius() const { return std::max(kMinPoint, kPointShare * std::min(mRECT.W(), mRECT.H() * 2.0f)); }

// Two columns of six from the crown down, as the figure is read.
void VXChakraFigure::PointCentre(int i, float& x, float& y) const {
  const int row = i % 6, col = i / 6;
  x = mRECT.L + mRECT.W() * (col == 0 ? 0.38f : 0.62f);
  y = mRECT.T + mRECT.H() * (0.1f + 0.16f * static_cast<float>(row));
}

int VXChakraFigure::PointAt(float x, float y) const {
  const float r = Radius() + 2.0f;
  for (int i = 0; i < kPoints; ++i) {
    float cx = 0, cy = 0;
    PointCentre(i, cx, cy);
    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) return i;
  }
  return -1;
}

void VXChakraFigure::Draw(IGraphics& g) {
  if (!(mRECT.W() > 8.0f && mRECT.H() > 8.0f)) return;
  const float r = Radius();
  for (int i = 0; i < kPoints; ++i) {
    float cx = 0, cy = 0;
    PointCentre(i, cx, cy);
    const bool on = state && state(i);
    const IColor c(255, 255, 180 - 10 * (i % 6), 120 + 20 * (i % 6));
    if (on) g.FillCircle(c, cx, cy, r);
    g.DrawCircle(c, cx, cy, r, nullptr, 1.2f);
  }
}

void VXChakraFigure::OnMouseDown(float x, float y, const IMouseMod&) {
  const int i = PointAt(x, y);
  if (i < 0) return;
  if (toggle) toggle(i, !(state ? state(i) : false));
  SetDirty(false);
}

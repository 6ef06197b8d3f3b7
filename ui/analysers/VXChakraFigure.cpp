/*
 * Draws a seated figure with a column of tone points along its centre line and lets the user
 * switch the points with the mouse. Drawing and hit testing both derive their geometry from the
 * same layout function, so what is seen and what can be clicked stay together at any size. The
 * control does not store which tones are on: it reads that through the state callback and requests
 * changes through the toggle callback. Its own state is the hovered point and the pulse phase,
 * which IsDirty advances and Draw reads.
 */
#include "ui/analysers/VXChakraFigure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/graphics/IGraphics.h"
#include "ui/analysers/LissaAnalysis.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
// Where each tone sits down the plotting band, from the foot (tone 0) to over the head.
constexpr float kPosition[VXChakraFigure::kPoints] = {0.97f, 0.88f, 0.80f, 0.72f, 0.64f, 0.56f,
                                                      0.48f, 0.40f, 0.32f, 0.22f, 0.12f, 0.03f};
// At most eight pulse frames a second, enough for a slow glow.
constexpr int kPulseMs = 125;

// Geometry in the same coordinates as the control's rectangle. u is the size unit that points,
// head and limbs scale with, and y holds the centre of each point.
struct Layout {
  float cx, W, u, headY, headR, baseY;
  float y[VXChakraFigure::kPoints];
};

Layout layoutOf(const IRECT& r) {
  Layout l{};
  l.W = r.W();
  l.cx = r.L + 0.5f * l.W;
  // The band runs from 8 % to 98 % of the height. In a control 400 high with its top at 0 that is
  // 32 to 392, which puts tone 0 at 381.2 and tone 11 at 42.8.
  const float yT = r.T + 0.08f * r.H(), yB = r.B - 0.02f * r.H();
  for (int i = 0; i < VXChakraFigure::kPoints; ++i) l.y[i] = yT + kPosition[i] * (yB - yT);
  // 5.5 % of the width, held between 3.2 and 6.5, so points stay clickable in a narrow control and
  // do not swell in a wide one. A width of 100 gives 5.5.
  l.u = std::max(3.2f, std::min(6.5f, 0.055f * l.W));
  // headY is the top of the head. The head is 2.05 * 2.2, about 4.5 units tall, so point 8 falls
  // close to its middle.
  l.headY = l.y[8] - 2.4f * l.u;
  l.headR = 2.2f * l.u;
  l.baseY = l.y[1] + 1.5f * l.u;
  return l;
}
} // namespace

VXChakraFigure::VXChakraFigure(const IRECT& r, std::function<void(int, bool)> t, std::function<bool(int)> s)
    : IControl(r), toggle(std::move(t)), state(std::move(s)) {}

float VXChakraFigure::Unit() const { return layoutOf(mRECT).u; }

// An index out of range is clamped to the nearest end: -1 gives point 0 and 12 gives point 11.
void VXChakraFigure::PointCentre(int i, float& x, float& y) const {
  const Layout l = layoutOf(mRECT);
  x = l.cx;
  y = l.y[std::clamp(i, 0, kPoints - 1)];
}

// Returns the point under the position, or -1. Where two hit circles overlap in a small control,
// the lower index wins.
int VXChakraFigure::PointAt(float x, float y) const {
  const Layout l = layoutOf(mRECT);
  // Four pixels more than the unit, so the target is larger than the dot drawn for an idle point.
  const float r = l.u + 4.0f;
  for (int i = 0; i < kPoints; ++i)
    if ((x - l.cx) * (x - l.cx) + (y - l.y[i]) * (y - l.y[i]) <= r * r) return i;
  return -1;
}

// Paints the figure back to front: aura, torso, neck, head, legs, arms, seat and centre line. The
// body colour is translucent, so the order shows where parts overlap.
void VXChakraFigure::drawFigure_(IGraphics& g) const {
  const Layout l = layoutOf(mRECT);
  const float cx = l.cx, W = l.W, u = l.u, hr = l.headR;
  const float* y = l.y;
  const IColor body(150, 58, 104, 196), line(170, 235, 235, 255);
  const float s = std::max(1.0f, 0.02f * W);
  // The aura is an ellipse centred between head top and base; a and hh are its half width and half
  // height before scaling.
  const float a = 0.52f * W, midY = (l.headY + l.baseY) / 2, hh = 0.62f * (l.baseY - l.headY);
  // Body landmarks tied to the points: sY is the shoulder line by point 5, m the waist midway
  // between points 2 and 3, and lB the bottom of the legs.
  const float sY = y[5] - 0.2f * u, m = (y[2] + y[3]) / 2, lB = l.baseY + 1.2f * u;
  // k is the knee height, 35 % of the way from point 1 down to lB, and hY puts the hands slightly
  // above it.
  const float k = y[1] + 0.35f * (lB - y[1]), hY = k - 0.2f * u;
  // The stroke reuses the path just filled, so the fill must leave that path in place.
  const auto fillAndOutline = [&] {
    g.PathFill(IPattern(body), nullptr, true);
    g.PathStroke(IPattern(line), s);
  };
  // The aura, widest and faintest first.
  const float aura[3][3] = {{1.15f, 1.11f, 34}, {1.0f, 0.99f, 26}, {0.85f, 0.87f, 18}};
  for (const auto& e : aura)
    g.FillEllipse(IColor(static_cast<int>(e[2]), 120, 170, 255), IRECT(cx - e[0] * a, midY - e[1] * hh, cx + e[0] * a, midY + e[1] * hh));
  // The torso, from the right shoulder down and round to the neck.
  g.PathClear();
  // The left side repeats the right side's control points in reverse order, mirrored about cx. A
  // change to one side needs the same change on the other, or the body turns lopsided.
  g.PathMoveTo(cx + 0.21f * W, sY);
  g.PathCubicBezierTo(cx + 0.21f * W, y[4], cx + 0.11f * W + 1, 0.4f * y[3] + 0.6f * m, cx + 0.11f * W, m);
  g.PathCubicBezierTo(cx + 0.11f * W, (m + y[2]) / 2, cx + 0.17f * W, y[2], cx + 0.17f * W, y[1]);
  g.PathCubicBezierTo(cx + 0.17f * W, y[1] + 0.5f * u, cx + 0.11f * W, y[1] + 0.7f * u, cx, y[1] + 0.7f * u);
  g.PathCubicBezierTo(cx - 0.11f * W, y[1] + 0.7f * u, cx - 0.17f * W, y[1] + 0.5f * u, cx - 0.17f * W, y[1]);
  g.PathCubicBezierTo(cx - 0.17f * W, y[2], cx - 0.11f * W, (m + y[2]) / 2, cx - 0.11f * W, m);
  g.PathCubicBezierTo(cx - 0.11f * W - 1, 0.4f * y[3] + 0.6f * m, cx - 0.21f * W, y[4], cx - 0.21f * W, sY);
  g.PathCubicBezierTo(cx - 0.55f * hr, sY - 1, cx - 0.4f * hr, y[6] + 2, cx - 0.4f * hr, y[6]);
  g.PathLineTo(cx + 0.4f * hr, y[6]);
  g.PathCubicBezierTo(cx + 0.4f * hr, y[6] + 2, cx + 0.55f * hr, sY - 1, cx + 0.21f * W, sY);
  g.PathClose();
  fillAndOutline();
  // The neck carries no outline, so it joins head and shoulders.
  g.PathClear();
  g.PathMoveTo(cx - 0.42f * hr, l.headY + 1.7f * hr);
  g.PathLineTo(cx + 0.42f * hr, l.headY + 1.7f * hr);
  g.PathLineTo(cx + 0.5f * hr, y[6] + 2);
  g.PathLineTo(cx - 0.5f * hr, y[6] + 2);
  g.PathClose();
  g.PathFill(IPattern(body));
  const IRECT head(cx - 0.92f * hr, l.headY, cx + 0.92f * hr, l.headY + 2.05f * hr);
  g.FillEllipse(body, head);
  g.DrawEllipse(line, head, nullptr, s);
  // The crossed legs.
  g.PathClear();
  // Starts and ends at 0.17 W from the centre at point 1, exactly where the torso is widest at its
  // foot, so the two shapes meet.
  g.PathMoveTo(cx + 0.17f * W, y[1]);
  g.PathCubicBezierTo(cx + 0.22f * W, y[1] + 0.35f * (k - y[1]), cx + 0.4f * W, k - 0.04f * W, cx + 0.4f * W, k);
  g.PathCubicBezierTo(cx + 0.4f * W, k + 0.45f * (lB - k), cx + 0.1f * W, lB - 0.1f * u, cx, lB);
  g.PathCubicBezierTo(cx - 0.1f * W, lB - 0.1f * u, cx - 0.4f * W, k + 0.45f * (lB - k), cx - 0.4f * W, k);
  g.PathCubicBezierTo(cx - 0.4f * W, k - 0.04f * W, cx - 0.22f * W, y[1] + 0.35f * (k - y[1]), cx - 0.17f * W, y[1]);
  g.PathClose();
  fillAndOutline();
  // The arms down to the hands resting on the knees.
  g.PathClear();
  // Each arm begins with its own move, so a single stroke draws both without a line joining them.
  for (const float side : {-1.0f, 1.0f}) {
    g.PathMoveTo(cx + side * 0.21f * W, sY + 0.4f * s);
    g.PathCubicBezierTo(cx + side * 0.2436f * W, y[4] + 2, cx + side * 0.2436f * W, y[4] + 0.7f * (y[3] - y[4]), cx + side * 0.288f * W, hY);
  }
  g.PathStroke(IPattern(line), s);
  g.FillCircle(line, cx - 0.288f * W, hY, 1.15f * u);
  g.FillCircle(line, cx + 0.288f * W, hY, 1.15f * u);
  const float b = std::max(3.0f, 0.045f * W), e = lB - 0.7f * b;
  const IRECT seat(cx - 0.14f * W, e - b, cx + 0.14f * W, e + 0.4f * b);
  // The body colour at full opacity, so the seat reads as solid against the translucent legs.
  g.FillEllipse(IColor(255, 58, 104, 196), seat);
  g.DrawEllipse(line, seat, nullptr, s);
  // Joins the topmost and lowest points; Draw paints the points later, over this line.
  g.DrawLine(IColor(70, 180, 220, 255), cx, y[11], cx, y[0], nullptr, 0.7f);
}

void VXChakraFigure::Draw(IGraphics& g) {
  const Layout l = layoutOf(mRECT);
  drawFigure_(g);
  const float u = l.u;
  for (int i = 0; i < kPoints; ++i) {
    const IColor c = vxchakra::color(i);
    const float x = l.cx, y = l.y[i];
    // Without a state callback every point is drawn as off. For a lit point the pulse factor p
    // swings between 0.6 and 1.0, so the glow never goes out.
    if (state && state(i)) {
      // Neighbouring points pulse out of step.
      const float p = 0.6f + 0.4f * (0.5f + 0.5f * std::sin(0.4f * i + 2.5f * phase_));
      // The three discs shrink as they are painted and their alphas add up, which makes the glow
      // densest next to the dot. At p = 0.6 the outermost has alpha 61.
      g.FillCircle(c.WithAlpha(static_cast<int>(102 * p)), x, y, 1.3f * u + 7.8f);
      g.FillCircle(c.WithAlpha(static_cast<int>(68 * p)), x, y, 1.3f * u + 5.2f);
      g.FillCircle(c.WithAlpha(static_cast<int>(34 * p)), x, y, 1.3f * u + 2.6f);
      g.FillCircle(c, x, y, 1.3f * u);
      g.DrawCircle(IColor(230, 255, 255, 255), x, y, 1.3f * u, nullptr, 2.0f);
    } else {
      if (i == hover_) g.FillCircle(c.WithAlpha(70), x, y, 0.8f * u + 2.5f);
      g.FillCircle(c.WithAlpha(95), x, y, 0.8f * u);
      g.DrawCircle(IColor(55, 255, 255, 255), x, y, 0.8f * u, nullptr, 0.9f);
    }
  }
  // Painted last so that the label stays readable over anything beneath it.
  if (hover_ >= 0) {
    char label[48];
    std::snprintf(label, sizeof label, "%s %d Hz", vxchakra::name(hover_), vxchakra::freq(hover_));
    const IRECT band(mRECT.L, mRECT.T + 3, mRECT.R, mRECT.T + 15);
    g.FillRect(IColor(160, 0, 0, 0), band);
    g.DrawText(IText(10.0f, IColor(255, 240, 240, 240), "Roboto-Regular", EAlign::Center, EVAlign::Middle), label, band);
  }
}

void VXChakraFigure::OnMouseDown(float x, float y, const IMouseMod&) {
  const int i = PointAt(x, y);
  if (i < 0 || !toggle) return;
  // Asks for the opposite of the current state, or for on when no state callback exists. The new
  // look appears once state() reports the change.
  toggle(i, state ? !state(i) : true);
  SetDirty(false);
}

void VXChakraFigure::OnMouseOver(float x, float y, const IMouseMod&) {
  const int i = PointAt(x, y);
  // Moving within the same point changes nothing on screen, so no redraw is requested.
  if (i == hover_) return;
  hover_ = i;
  SetDirty(false);
}

void VXChakraFigure::OnMouseOut() {
  if (hover_ < 0) return;
  hover_ = -1;
  SetDirty(false);
}

bool VXChakraFigure::IsDirty() {
  // While the control is hidden or the engine is idle the phase stands still, and redraws come
  // from explicit requests alone.
  if (IsHidden() || !vxUiActive(this)) return IControl::IsDirty();
  bool any = false;
  for (int i = 0; state && i < kPoints && !any; ++i) any = state(i);
  if (!any) return IControl::IsDirty();
  // The pulse steps with the editor's frames and shows once per bucket.
  phase_ += 0.015f;
  // Keeps the value small enough for a float to resolve steps of 0.015.
  if (phase_ > 1000.0f) phase_ -= 1000.0f;
  return vxPollBucketFor(this, kPulseMs);
}

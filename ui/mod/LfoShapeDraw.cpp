// Drawing of the LFO shape editor and its redraw test.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "app/TablePublish.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/mod/ModEditDraw.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXGLEnvShader.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;
using vxmodedit::Pt;

namespace {

// One shader object, built on first use, serves the backdrops of all the displays.
VXGLEnvShader& background() {
  static VXGLEnvShader shader;
  return shader;
}

IText text(float size, const IColor& c, EAlign a = EAlign::Center, EVAlign v = EVAlign::Middle) {
  return IText(size, c, "Roboto-Regular", a, v);
}

// Wraps a phase into one cycle, also from below zero: 1.25 gives 0.25 and -0.25 gives 0.75.
float frac(float x) { return x - std::floor(x); }

// Finds the LFO number, 0 to 7, that owns a shape parameter. With -1 Draw treats the display as
// routed and shows no playhead, since there is no LFO to ask.
int lfoIndexOf(int shapeParam) {
  constexpr int kShape[8] = {198, 199, 200, 201, 1215, 1229, 1243, 1257};
  for (int i = 0; i < 8; ++i)
    if (kShape[i] == shapeParam) return i;
  return -1;
}

} // namespace

// Compares the shape with the one seen at the last draw, where -2 means none was seen yet, so the
// first draw only records it. Going from Custom to Step keeps the drawn wave aside, and coming
// straight back restores it unless the wave was changed in between.
void VXLFODisplay::shapeSwitchBookkeeping_(int shape) {
  if (lastShape != -2 && shape != lastShape) {
    if (shape == vxlfo::kStep) {
      if (lastShape == vxlfo::kCustom) {
        savedCustomWave = customWave;
        savedWaveValid = true;
      }
      pushStep();
      // The order around pushStep matters: the drawn wave is saved before it, and this copy is
      // taken after it, so that it holds the wave as it stood on entering Step.
      if (savedWaveValid) stepBakeAtEntry = customWave;
    } else if (shape == vxlfo::kCustom && lastShape == vxlfo::kStep && savedWaveValid) {
      // The first sample that differs by more than 1e-6 ends the loop. The wave then counts as
      // edited during the Step visit, so it stays and the saved one is given up.
      bool same = true;
      for (int i = 0; i < kWave && same; ++i)
        same = std::fabs(customWave[static_cast<std::size_t>(i)] - stepBakeAtEntry[static_cast<std::size_t>(i)]) <= 1e-6f;
      if (same) {
        customWave = savedCustomWave;
        syncNodesFromWave();
        notifyWaveChanged();
      }
      savedWaveValid = false;
    } else if (shape == vxlfo::kCustom && lastShape == vxlfo::kStep) {
      savedWaveValid = false;
    }
  }
  lastShape = shape;
}

// Refills dispCurve, which the curve and the playhead's dot read, only when one of the stored
// inputs has moved. The test does not look at the wave or the steps themselves, so code that
// changes those must also set curveStamp to a value no shape has, as takeStepRecord does with -2.
void VXLFODisplay::rebakeCurveIfStale_(int shape) {
  const Corvalith* plug = plug_();
  const int e = slot >= kFirstSlot ? std::min(slot - kFirstSlot, 7) : 0;
  const float smooth = plug ? vxface::modView(*plug).lfoSmooth(e) : 0.0f;
  const float rate = std::max(plug ? vxface::modView(*plug).lfoRateHz(e) : 1.0f, 0.01f);
  // The rate matters to the bake's reuse only with smoothing on, so it counts as 0 otherwise.
  // Rounding to 1/64 keeps a slightly wavering rate from rebaking on each draw: 2.003 becomes
  // 128/64 = 2.0, the same as 2.0 itself. The rounded value is what bakedRate must store, or the
  // comparison would fail every time.
  const float qRate = smooth > 0.01f ? static_cast<float>(std::lround(64.0f * rate)) / 64.0f : 0.0f;
  // Polarity is part of the test for Step alone; the other shapes use a fixed -1, so switching
  // polarity does not rebake them.
  const int uni = shape == vxlfo::kStep ? (plotUni() ? 1 : 0) : -1;
  if (shape == curveStamp && zoom == bakedZoom && viewStart == bakedView && smooth == bakedSmooth && qRate == bakedRate &&
      uni == bakedUni)
    return;
  // The smoothing amount runs exponentially from 2^-10 to 2^4: 0.5 gives 2^-3 = 0.125 and 1 gives
  // 16. At 0.01 or below it is exactly 0.
  const float tau = smooth > 0.01f ? std::exp2(14.0f * std::min(smooth, 1.0f) - 10.0f) : 0.0f;
  vxlfodisp::bakeCurve([this, shape](float p) { return lfoValue(p, shape); }, viewStart, viewEnd(), kCurvePoints, rate,
                       tau, dispCurve.data());
  curveStamp = shape;
  bakedZoom = zoom;
  bakedView = viewStart;
  bakedSmooth = smooth;
  bakedRate = qRate;
  bakedUni = uni;
}

// The backdrop of the curve (gradient, phase grid and level lines) is kept
// as a picture; the curve, the nodes and the playhead are drawn over it.
void VXLFODisplay::drawBackdrop_(IGraphics& g) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const float top = bandTop(), bottom = bandBottom(), h = bottom - top, mid = 0.5f * (top + bottom);
  const float cl = curveL(), cr = curveR(), cw = cr - cl;
  const bool uni = plotUni();
  // The key must cover whatever the picture is drawn from, or an old picture stays on screen. The
  // middle line needs no entry, as it follows from top and bottom; the zero line enters only when
  // unipolar, since otherwise it is the middle line.
  std::uint64_t key = vxLookKey();
  for (float v : {top, bottom, cl, cr, viewStart, viewEnd(), uni ? plotZeroY() : 0.0f}) key = CacheKey(key, v);
  key = CacheKey(key, gridSteps);
  key = CacheKey(key, uni);
  const IRECT area(L, T + headerH, R, B);
  if (!g.BeginCached(mBackdrop, area.GetPadded(1.0f), key)) return;
  background().draw(g, area, 1.0f, false);
  // From 9 grid steps up there are two lines to a step: 16 steps give n = 32 and a strong line at
  // every second one. With the grid off n is 16 and every fourth line is strong.
  const int n = gridSteps >= 9 ? 2 * gridSteps : 16;
  const int major = std::max(1, n / (gridSteps > 0 ? gridSteps : 4));
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    if (t < viewStart - 0.0001f || t > viewEnd() + 0.0001f) continue;
    // Maps a phase to a pixel through the zoomed view: with a view of 0.25 to 0.75, phase 0.5
    // falls in the middle of the curve area.
    const float x = cl + (t - viewStart) / (viewEnd() - viewStart) * cw;
    if (i % major == 0)
      g.DrawLine(IColor(150, 107, 120, 143), x, top, x, bottom, nullptr, 1.0f);
    else
      g.DrawLine(IColor(110, 90, 100, 120), x, top, x, bottom, nullptr, 0.6f);
  }
  const IColor faint(110, 97, 107, 128), zero(190, 140, 158, 184);
  g.DrawLine(faint, cl, top, cr, top, nullptr, 0.7f);
  g.DrawLine(faint, cl, top + 0.25f * h, cr, top + 0.25f * h, nullptr, 0.5f);
  if (plotUni()) {
    g.DrawLine(faint, cl, mid, cr, mid, nullptr, 0.6f);
    g.DrawLine(zero, cl, plotZeroY(), cr, plotZeroY(), nullptr, 1.1f);
  } else {
    g.DrawLine(zero, cl, mid, cr, mid, nullptr, 1.1f);
  }
  g.DrawLine(faint, cl, top + 0.75f * h, cr, top + 0.75f * h, nullptr, 0.5f);
  g.DrawLine(faint, cl, bottom, cr, bottom, nullptr, 0.7f);
  g.EndCached(mBackdrop);
}

// Paints from back to front, and some steps depend on earlier ones. The shape switch is handled
// before the bake because it can replace the custom wave, and the bake comes before the curve and
// the playhead because both read dispCurve. The grid slider comes last so that it lies on top.
void VXLFODisplay::Draw(IGraphics& g) {
  if (tabSelection && *tabSelection != tabIndex) return;
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  if (browserOpen) {
    drawBrowser(g);
    return;
  }
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const int shape = std::clamp(std::max(currentShape(), 0), 0, 8);
  const Corvalith* plug = plug_();
  const int lfo = lfoIndexOf(shapeParam);
  // Activity: a silent LFO is drawn faint, one that drives nothing dimmer.
  float labelAlpha = 1.0f, dim = 0.55f;
  bool routed = true, silent = false;
  // A depth of 0.001 or less counts as silent whatever the routing says, so the LFO is faint and
  // has no playhead even if it drives something.
  if (depthParam >= 0 && GetDelegate() && GetDelegate()->GetParam(depthParam) &&
      GetDelegate()->GetParam(depthParam)->Value() <= 0.001) {
    silent = true;
    routed = false;
    labelAlpha = 0.2f;
    dim = 0.2f;
  } else {
    routed = lfo < 0 || (plug && vxface::modView(*plug).lfoRouted(lfo));
    labelAlpha = routed ? 1.0f : 0.55f;
  }
  // Takes the unclamped shape, unlike the drawing below, which shows a negative shape as 0 and one
  // above 8 as 8.
  shapeSwitchBookkeeping_(currentShape());

  const float top = bandTop(), bottom = bandBottom(), h = bottom - top, mid = 0.5f * (top + bottom);
  const float cl = curveL(), cr = curveR(), cw = cr - cl;
  drawBackdrop_(g);

  g.DrawText(text(13.0f, IColor(static_cast<int>(255.0f * labelAlpha), 180, 240, 220), EAlign::Near, EVAlign::Top), label,
             IRECT(L + 6.0f, T + 1.0f, R - 140.0f, T + headerH));
  if (shape == vxlfo::kStep) drawStepCount_(g, labelAlpha);
  g.PushClip(IRECT(cl, top, cr, bottom + 1.0f));
  if (shape == vxlfo::kStep) drawStepEditor(g, labelAlpha);
  const float d = depthForDrawing_();
  rebakeCurveIfStale_(shape);
  publishShapeIfChanged_();

  // Playhead.
  bool playhead = false;
  float px = 0.0f, gate = 1.0f;
  if (!silent && lfo >= 0 && plug) {
    const vxapp::ModView mod = vxface::modView(*plug);
    float phi = mod.lfoPhase(lfo);
    // A negative phase means there is no position to show, so the playhead stays off.
    if (phi >= 0.0f) {
      // The sum is wrapped again because the offset can carry it past the cycle's end: 0.9 plus
      // 0.25 shows at 0.15.
      const float offset = mod.lfoMode(lfo) == 1 ? 0.0f : mod.lfoPhaseOffset(lfo);
      phi = frac(phi + offset);
      // Displays outside this slot range keep the gate at 1, so their dot rides at the full drawn
      // depth.
      if (slot >= kFirstSlot && slot <= kLastSlot)
        gate = std::clamp(mod.lfoGate(lfo), 0.0f, 1.0f);
      if (phi >= viewStart && phi <= viewEnd()) {
        playhead = true;
        px = cl + (phi - viewStart) / (viewEnd() - viewStart) * cw;
      }
    }
  }
  drawIncoming_(g, mid, h, d);
  if (shape != vxlfo::kStep) drawCurve_(g, playhead, px, routed, dim);
  if (shape == vxlfo::kCustom) drawNodes_(g);
  if (playhead && d > 0.0f) {
    const float pl = plotL(), pr = plotR();
    // Turns the playhead's pixel back into the nearest baked point, so the dot sits on the curve
    // as drawn, smoothing included. The tiny minimum width avoids a division by zero, and the
    // clamp keeps the index within the kCurvePoints + 1 entries.
    const long k = std::clamp<long>(std::lround((px - pl) / std::max(pr - pl, 1e-6f) * kCurvePoints), 0, kCurvePoints);
    const float c = dispCurve[static_cast<std::size_t>(k)];
    const float gd = gate * d;
    // A unipolar shape is scaled from its floor, a bipolar one about the centre. With a curve
    // value of 1, depth 0.5 and gate 1 the unipolar result is 0 and the bipolar one 0.5. With the
    // gate at 0 the dot rests at -1 or at 0.
    const float w = plotUni() ? 2.0f * gd * (0.5f * c + 0.5f) - 1.0f : gd * c;
    // The factor 0.48 instead of 0.5 leaves a margin of 2% of the band's height above and below a
    // full swing.
    const float y = mid - w * h * 0.48f;
    g.FillCircle(VXStyle::glEnvAccent.WithAlpha(45), px, y, 8.0f);
    g.FillCircle(VXStyle::glEnvAccent.WithAlpha(110), px, y, 5.2f);
    g.FillCircle(IColor(220, 8, 10, 16), px, y, 4.2f);
    g.FillCircle(IColor(255, 150, 220, 255), px, y, 2.8f);
  }
  g.PopClip();

  // Help line, only where it fits.
  char help[96];
  switch (shape) {
  case vxlfo::kSampleHold:
  case vxlfo::kRandomLp: std::snprintf(help, sizeof(help), "Drag:depth  RMB:tools  Whl:zoom  (draw: select Custom)"); break;
  case vxlfo::kCustom:
    if (zoom > 1.01f)
      std::snprintf(help, sizeof(help), "LMB:add/drag  RMB:menu  Whl:zoom  Alt+Drag:pan  [%.0fx]", zoom);
    else
      std::snprintf(help, sizeof(help), "LMB:add/drag  RMB node:curve/delete  (empty:tools)  Whl:zoom");
    break;
  case vxlfo::kStep: std::snprintf(help, sizeof(help), "LMB:set step  Bottom row:gate  RMB:glide / ratchet  Whl:zoom"); break;
  // The literal is split because C is a hex digit: joined, the last escape would run on into
  // "Custom".
  default: std::snprintf(help, sizeof(help), "LMB:edit (\xe2\x86\x92" "Custom)  RMB:tools  Whl:zoom"); break;
  }
  const IText helpText = text(9.0f, IColor(120, 255, 200, 100), EAlign::Near, EVAlign::Bottom);
  IRECT box(L + 6.0f, B - 12.0f, R, B - 2.0f);
  // MeasureText writes the text's bounds into the rectangle it is given, so box serves only for
  // measuring and the text is drawn in a fresh one. The 64 pixels held back leave room for the
  // depth readout at the right.
  if (g.MeasureText(helpText, help, box) <= R - L - 64.0f)
    g.DrawText(helpText, help, IRECT(L + 6.0f, B - 12.0f, R, B - 2.0f));
  if (depthParam >= 0 && GetDelegate() && GetDelegate()->GetParam(depthParam)) {
    char buf[24];
    // Slots in the LFO range show the same depth the drawing uses, others the parameter's own
    // value; 0.25 prints as "D:25%".
    const float shown = slot >= kFirstSlot ? depthForDrawing_()
                                           : static_cast<float>(GetDelegate()->GetParam(depthParam)->Value());
    std::snprintf(buf, sizeof(buf), "D:%.0f%%", 100.0f * shown);
    g.DrawText(text(11.0f, IColor(static_cast<int>(180.0f * labelAlpha), 180, 240, 220), EAlign::Far, EVAlign::Bottom), buf,
               IRECT(L, B - 14.0f, R - 6.0f, B - 2.0f));
  }
  drawWtWin_(g);
  g.DrawRoundRect(VXStyle::glVizBord, IRECT(L, T + headerH, R, B), 6.0f, nullptr, 1.0f);
  if (gridSliderOpen) drawGridSlider_(g);
}

// Draws the baked curve either as one picture or, with a playhead, as two pictures in different
// colours that meet at the playhead. BeginCached returns true only when a picture must be painted
// anew, and that painting has to end with EndCached.
void VXLFODisplay::drawCurve_(IGraphics& g, bool playhead, float px, bool routed, float dim) {
  std::array<Pt, kCurvePoints + 1> pts;
  const float cl = curveL(), cw = curveR() - curveL();
  for (int j = 0; j <= kCurvePoints; ++j)
    pts[static_cast<std::size_t>(j)] = {cl + static_cast<float>(j) / kCurvePoints * cw,
                                        plotY(dispCurve[static_cast<std::size_t>(j)])};
  const float top = bandTop(), bottom = bandBottom();
  // The pictures change only with the curve's points, its state and the look.
  std::uint64_t key = vxLookKey();
  // Hashing the finished screen points covers the zoom, the scroll, the size and the wave at once,
  // so none of these needs its own entry.
  key = CacheKeyBytes(key, pts.data(), sizeof(pts));
  for (const IColor& c : {VXStyle::glEnvGlow, VXStyle::glEnvAccent, VXStyle::glEnvCurve}) key = CacheKey(key, c);
  key = CacheKey(key, top);
  key = CacheKey(key, bottom);
  const IRECT area(curveL(), top, curveR(), bottom + 1.0f);
  if (playhead) {
    // The played part left of the playhead, the rest right of it, cut on a
    // whole pixel; the playhead's dot covers the seam.
    const float scale = g.GetDrawScale() > 0.0f ? g.GetDrawScale() : 1.0f;
    // Rounds in device pixels: at scale 2 a playhead at 100.3 gives 201 / 2 = 100.5. Both clips
    // use this one value, so the halves neither overlap nor leave a gap.
    const float seam = std::round(px * scale) / scale;
    g.PushClip(IRECT(mRECT.L, top, seam, bottom + 1.0f));
    // Both pictures hold the whole curve and the clip decides how much of each is seen. The
    // playhead's position is therefore left out of the key, and its movement repaints neither
    // picture.
    if (g.BeginCached(mPlayed, area, key)) {
      vxmodedit::fillUnder(g, pts.data(), kCurvePoints + 1, top, bottom, VXStyle::glEnvAccent, 235);
      vxmodedit::strokeCurve(g, pts.data(), kCurvePoints + 1, VXStyle::glEnvAccent.WithAlpha(110), 3.2f);
      vxmodedit::strokeCurve(g, pts.data(), kCurvePoints + 1, VXStyle::glEnvCurve, 1.6f);
      g.EndCached(mPlayed);
    }
    g.PopClip();
    g.PushClip(IRECT(seam, top, mRECT.R, bottom + 1.0f));
    if (g.BeginCached(mToPlay, area, key)) {
      vxmodedit::fillUnder(g, pts.data(), kCurvePoints + 1, top, bottom, VXStyle::glEnvGlow, 185);
      vxmodedit::strokeCurve(g, pts.data(), kCurvePoints + 1, VXStyle::glEnvGlow.WithAlpha(55), 3.0f);
      vxmodedit::strokeCurve(g, pts.data(), kCurvePoints + 1, VXStyle::glEnvCurve.WithAlpha(160), 1.4f);
      g.EndCached(mToPlay);
    }
    g.PopClip();
    return;
  }
  // Routing and dimming join the key only here, because the two playhead pictures are painted
  // without them.
  key = CacheKey(key, routed);
  key = CacheKey(key, dim);
  if (!g.BeginCached(mCurve, area, key)) return;
  vxmodedit::fillUnder(g, pts.data(), kCurvePoints + 1, top, bottom, VXStyle::glEnvGlow, 175);
  if (routed) {
    vxmodedit::strokeCurve(g, pts.data(), kCurvePoints + 1, VXStyle::glEnvAccent.WithAlpha(160), 5.2f);
    vxmodedit::strokeCurve(g, pts.data(), kCurvePoints + 1, VXStyle::glEnvCurve, 1.8f);
  } else {
    vxmodedit::strokeCurve(g, pts.data(), kCurvePoints + 1, VXStyle::glEnvAccent.WithAlpha(static_cast<int>(140.0f * dim)),
                           5.0f);
    vxmodedit::strokeCurve(g, pts.data(), kCurvePoints + 1,
                           VXStyle::glEnvCurve.WithAlpha(static_cast<int>(static_cast<float>(VXStyle::glEnvCurve.A) * dim)),
                           1.8f);
  }
  g.EndCached(mCurve);
}

void VXLFODisplay::drawNodes_(IGraphics& g) {
  if (!nodesValid) syncNodesFromWave();
  // The nodes are brought up to date first, so they are ready even while their handles are not
  // drawn.
  if (!armed) return;
  // The margin of 0.02 keeps a handle from vanishing the moment its centre passes the edge of a
  // zoomed view.
  auto visible = [&](const Node& n) { return frac(n.x) >= viewStart - 0.02f && frac(n.x) <= viewEnd() + 0.02f; };
  int hover = -1;
  if (mouseInside) {
    // This is a squared distance: a node must be less than 12 pixels from the mouse. The limit
    // shrinks with each hit, so the nearest node wins and, of two equally near, the first.
    float best = 144.0f;
    for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
      const Node& n = nodes[static_cast<std::size_t>(i)];
      if (!visible(n)) continue;
      const float dx = nodeScreenX(n) - mouseX, dy = nodeScreenY(n) - mouseY;
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        hover = i;
      }
    }
  }
  for (int i = 0; i + 1 < static_cast<int>(nodes.size()); ++i) {
    const Node& a = nodes[static_cast<std::size_t>(i)];
    const Node& b = nodes[static_cast<std::size_t>(i + 1)];
    if (!visible(a) && !visible(b)) continue;
    // The marker takes its height from the curve itself at the segment's middle, so it stays on
    // the line when the segment is bent.
    const float mx = 0.5f * (nodeScreenX(a) + nodeScreenX(b)), my = curveYAtMouseX(mx);
    if (curveSeg == i)
      g.FillCircle(IColor(235, 255, 110, 220), mx, my, 2.4f);
    else if (std::fabs(b.curve) > 0.001f)
      g.FillCircle(IColor(220, 130, 225, 240), mx, my, 1.5f);
    else
      g.FillCircle(IColor(150, 110, 190, 150), mx, my, 1.5f);
  }
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const Node& n = nodes[static_cast<std::size_t>(i)];
    if (!visible(n)) continue;
    const float x = nodeScreenX(n), y = nodeScreenY(n);
    const bool dragged = i == dragNode, hovered = i == hover;
    const float r = dragged ? 2.6f : hovered ? 2.2f : 1.7f;
    if (dragged) {
      g.FillCircle(IColor(80, 255, 200, 110), x, y, r + 5.6f);
      g.FillCircle(IColor(220, 255, 200, 110), x, y, r + 1.6f);
    } else if (hovered) {
      g.FillCircle(IColor(110, 255, 200, 110), x, y, r + 1.6f);
    } else {
      g.FillCircle(IColor(110, 120, 200, 255), x, y, r + 1.6f);
    }
    g.FillCircle(IColor(255, 10, 12, 18), x, y, r + 0.5f);
    g.FillCircle(IColor(255, 150, 220, 255), x, y, r);
  }
  // The upper bound is tested too, since dragNode is only an index and must not be used past the
  // end of the list.
  if (dragNode >= 0 && dragNode < static_cast<int>(nodes.size())) {
    const Node& n = nodes[static_cast<std::size_t>(dragNode)];
    const float x = nodeScreenX(n), y = nodeScreenY(n);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.2f \xc2\xb7 %+.2f", n.x, n.y);
    // The value box is 78 pixels wide and centred on the node, then pushed inside the curve's
    // sides. It sits above the node unless it would leave the band: for a node 20 pixels below the
    // top, t would be 16 above it, so the box moves to 14 below the node.
    float l = std::max(curveL(), x - 39.0f), t = y - 36.0f;
    if (l + 78.0f > curveR()) l = curveR() - 78.0f;
    if (t < bandTop()) t = y + 14.0f;
    const IRECT box(l, t, l + 78.0f, t + 14.0f);
    g.FillRoundRect(vxmodedit::valueBoxFill(), box, 4.0f);
    g.DrawRoundRect(IColor(220, 255, 200, 110), box, 4.0f, nullptr, 1.0f);
    g.DrawText(text(10.0f, IColor(255, 240, 240, 250)), buf, box);
  }
}

void VXLFODisplay::drawGridSlider_(IGraphics& g) {
  const float tl = mRECT.L + 14.0f, tr = tl + std::min(mRECT.R - mRECT.L - 28.0f, 190.0f);
  const float tt = mRECT.T + headerH + 28.0f, tb = mRECT.T + headerH + 42.0f;
  g.FillRoundRect(IColor(210, 14, 16, 22), IRECT(tl - 8.0f, tt - 20.0f, tr + 8.0f, tb + 8.0f), 6.0f);
  char buf[32];
  if (gridSteps > 0)
    std::snprintf(buf, sizeof(buf), "Grid: %d steps", gridSteps);
  else
    std::snprintf(buf, sizeof(buf), "Grid: off");
  g.DrawText(text(10.0f, IColor(220, 175, 178, 188), EAlign::Near), buf, IRECT(tl, tt - 16.0f, tr, tt - 2.0f));
  g.FillRoundRect(IColor(255, 36, 36, 36), IRECT(tl, tt, tr, tb), 4.0f);
  g.DrawRoundRect(IColor(150, 112, 112, 112), IRECT(tl, tt, tr, tb), 4.0f, nullptr, 1.0f);
  // Steps 2 to 32 fill the track from 0 to 1, so 17 steps give 0.5. On a track 190 wide that is a
  // bar of 93 pixels, as 4 are kept for the margins. A grid that is off leaves the bar empty with
  // the knob at the left end.
  const float f = gridSteps > 0 ? std::clamp(static_cast<float>(gridSteps - 2) / 30.0f, 0.0f, 1.0f) : 0.0f;
  const float fill = f * (tr - tl - 4.0f);
  if (fill > 1.0f) {
    const IRECT bar(tl + 2.0f, tt + 2.0f, tl + 2.0f + fill, tb - 2.0f);
    g.FillRoundRect(IColor(36, 110, 190, 240), bar.GetPadded(3.0f), 5.0f);
    g.FillRoundRect(IColor(255, 40, 95, 130), bar, 3.0f);
  }
  const float kx = tl + 2.0f + fill, ky = 0.5f * (tt + tb);
  g.FillCircle(IColor(220, 8, 10, 16), kx, ky, 6.2f);
  g.FillCircle(IColor(255, 150, 220, 255), kx, ky, 4.4f);
}

void VXLFODisplay::drawStepCount_(IGraphics& g, float alpha) {
  const int a = static_cast<int>(alpha * 255.0f);
  const float x0 = mRECT.L + 62.0f, t = mRECT.T + 2.0f, b = mRECT.T + std::max(headerH - 1.0f, 12.0f);
  g.DrawText(text(9.0f, IColor(std::min(a, 200), 150, 175, 200), EAlign::Near), "STEPS", IRECT(x0, t, x0 + 34.0f, b));
  const IColor line(a, 180, 240, 220), frame(std::min(a, 170), 90, 110, 145);
  // Both buttons share this loop. They get the horizontal stroke that makes the minus, and the
  // test on bx adds the vertical stroke for the second, making it a plus.
  for (const float bx : {x0 + 36.0f, x0 + 82.0f}) {
    const IRECT r(bx, t, bx + 16.0f, b);
    g.FillRoundRect(IColor(a, 26, 32, 48), r, 3.0f);
    g.DrawRoundRect(frame, r, 3.0f, nullptr, 1.0f);
    g.DrawLine(line, r.MW() - 3.5f, r.MH(), r.MW() + 3.5f, r.MH(), nullptr, 1.4f);
    if (bx > x0 + 40.0f) g.DrawLine(line, r.MW(), r.MH() - 3.5f, r.MW(), r.MH() + 3.5f, nullptr, 1.4f);
  }
  const IRECT field(x0 + 54.0f, t, x0 + 80.0f, b);
  g.FillRoundRect(IColor(a, 12, 16, 26), field, 3.0f);
  g.DrawRoundRect(countDrag ? line : frame, field, 3.0f, nullptr, 1.0f);
  char buf[8];
  // The count is clamped for display only; the stored record is left as it is.
  std::snprintf(buf, sizeof(buf), "%d", std::clamp(static_cast<int>(steps.count), 1, 32));
  g.DrawText(text(10.0f, line), buf, field);
}

void VXLFODisplay::drawStepEditor(IGraphics& g, float alpha) {
  // At least one step is assumed even for an empty record, which keeps the divisions and the
  // modulo below valid.
  const int n = std::clamp(static_cast<int>(steps.count), 1, vxnode::StepSeq::kMaxSteps);
  const float pl = plotL(), w = plotR() - plotL(), top = bandTop(), bottom = bandBottom();
  const float gy = bottom - 14.0f, y0 = plotZeroY();
  auto yOf = [&](float v) { return plotY(std::clamp(v, -1.0f, 1.0f)); };
  // Places a step's left edge in the zoomed view: with 8 steps, zoom 2 and a view starting at
  // 0.25, step 4 lies at (0.5 - 0.25) * 2, half way across.
  auto xOf = [&](int s) { return pl + w * (static_cast<float>(s) / static_cast<float>(n) - viewStart) * zoom; };
  auto al = [&](float v) { return static_cast<int>(alpha * v); };
  for (int s = 0; s < n; ++s) {
    const float a0 = static_cast<float>(s) / static_cast<float>(n), a1 = static_cast<float>(s + 1) / static_cast<float>(n);
    if (a1 < viewStart - 0.0001f || a0 > viewEnd() + 0.0001f) continue;
    const float xs = xOf(s), c = xOf(s + 1) - xs;
    const bool on = steps.gate[s] != 0;
    const float yv = yOf(steps.values[s]);
    // The bar runs between the zero line and the value. The value can lie on either side of zero,
    // so min and max are needed to keep the rectangle's top above its bottom.
    g.FillRect(second.WithAlpha(al(on ? 130.0f : 35.0f)), IRECT(xs + 1.0f, std::min(yv, y0), xs + c - 1.0f, std::max(yv, y0)));
    g.DrawLine(accent.WithAlpha(al(on ? 210.0f : 70.0f)), xs + 1.0f, yv, xs + c - 1.0f, yv, nullptr, 1.6f);
    // The glide line starts at the previous step's value, and the modulo lets step 0 start from
    // the last step: with 8 steps, (0 + 7) % 8 = 7.
    if (steps.glide[s])
      g.DrawLine(accent.WithAlpha(al(120.0f)), xs + 1.0f, yOf(steps.values[(s + n - 1) % n]), xs + c - 1.0f, yv, nullptr, 1.1f);
    // A stored ratchet of 0 counts as 1, which draws no tick, and at most 4 parts are shown. A
    // ratchet of 3 puts ticks at one and two thirds of the step.
    const int r = std::min(steps.ratchet[s] == 0 ? 1 : static_cast<int>(steps.ratchet[s]), 4);
    for (int j = 1; j < r; ++j) {
      const float x = xs + c * static_cast<float>(j) / static_cast<float>(r);
      g.DrawLine(accent.WithAlpha(al(150.0f)), x, top + 2.0f, x, top + 8.0f, nullptr, 1.0f);
    }
    g.DrawLine(IColor(al(95.0f), 120, 150, 60), xs, top, xs, bottom, nullptr, 0.6f);
    const IRECT gateBox(xs + 2.0f, gy + 3.0f, xs + c - 2.0f, bottom - 3.0f);
    // With many steps in a narrow display the gate box shrinks to nothing, so it is left out at a
    // width of 1 pixel or less.
    if (gateBox.W() > 1.0f && bottom - 3.0f > gy + 4.0f) {
      if (on) {
        g.FillRoundRect(accent.WithAlpha(al(170.0f)), gateBox, 1.5f);
      } else {
        g.DrawRoundRect(accent.WithAlpha(al(90.0f)), gateBox, 1.5f, nullptr, 1.0f);
        g.DrawLine(IColor(al(120.0f), 200, 90, 90), xs + 2.0f, gy - 2.0f, xs + c - 2.0f, top + 2.0f, nullptr, 1.0f);
      }
    }
  }
  g.DrawLine(IColor(al(110.0f), 120, 120, 140), pl, gy, plotR(), gy, nullptr, 0.8f);
  const float mid = 0.5f * (top + bottom);
  g.DrawLine(accent.WithAlpha(al(85.0f)), pl, mid, plotR(), mid, nullptr, 0.8f);
}

void VXLFODisplay::drawBrowser(IGraphics& g) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  const IColor panel(248, 14, 16, 22);
  const float e = hitExclude[0];
  const bool excl = (hitExclude[0] != 0.0f || hitExclude[1] != 0.0f || hitExclude[2] != 0.0f || hitExclude[3] != 0.0f) &&
                    e > L && e < R;
  if (excl) {
    g.FillRoundRect(panel, IRECT(L, T + 16.0f, R, B), 0.0f, 0.0f, 4.0f, 4.0f);
    g.FillRoundRect(panel, IRECT(L, T, e, T + 16.0f), 4.0f, 0.0f, 0.0f, 0.0f);
  } else {
    g.FillRoundRect(panel, mRECT, 4.0f);
  }
  const IRECT grid(L + 3.0f, T + 16.0f, R - 3.0f, B - 3.0f);
  // Cells scrolled half out of the grid are cut here, so they do not paint over the title strip.
  g.PushClip(grid);
  const float w = grid.W() / 6.0f;
  for (int i = 0; i < static_cast<int>(browserThumbs.size()); ++i) {
    // Cells lie six to a row and 40 pixels apart downwards: entry 8 is in column 2 of the second
    // row. The scroll is subtracted from top and bottom alike, and 1.5 pixels on each side form
    // the gaps.
    const IRECT c(grid.L + static_cast<float>(i % 6) * w + 1.5f, grid.T + static_cast<float>(i / 6) * 40.0f - browserScroll + 1.5f,
                  grid.L + static_cast<float>(i % 6 + 1) * w - 1.5f,
                  grid.T + static_cast<float>(i / 6) * 40.0f - browserScroll + 38.5f);
    if (c.B < grid.T || c.T > grid.B) continue;
    const bool hov = i == browserHover;
    g.FillRoundRect(hov ? IColor(255, 40, 60, 84) : IColor(255, 24, 26, 34), c, 3.0f);
    g.DrawRoundRect(hov ? IColor(255, 120, 210, 190) : IColor(150, 60, 70, 90), c, 3.0f, nullptr, hov ? 1.4f : 0.8f);
    // Names are read by the same index further down, so browserNames must have at least as many
    // entries as browserThumbs.
    const auto& frame = browserThumbs[static_cast<std::size_t>(i)];
    const float cy = (c.T + 2.0f + c.B - 9.0f) * 0.5f, amp = 0.42f * (c.B - 9.0f - (c.T + 2.0f));
    // The 41 points are spread over samples 0 to 511 of the frame: point 20 reads sample 255 and
    // point 40 the last one.
    std::array<Pt, 41> pts;
    for (int j = 0; j <= 40; ++j)
      pts[static_cast<std::size_t>(j)] = {c.L + 2.0f + static_cast<float>(j) / 40.0f * (c.W() - 4.0f),
                                          cy - amp * frame[static_cast<std::size_t>(std::min(j * 511 / 40, 511))]};
    g.PathClear();
    g.PathMoveTo(pts[0].x, pts[0].y);
    for (int j = 1; j <= 40; ++j) g.PathLineTo(pts[static_cast<std::size_t>(j)].x, pts[static_cast<std::size_t>(j)].y);
    g.PathStroke(IPattern(hov ? IColor(255, 255, 240, 160) : IColor(225, 150, 210, 235)), 1.2f);
    g.DrawText(text(8.0f, IColor(225, 205, 205, 215), EAlign::Center, EVAlign::Bottom),
               browserNames[static_cast<std::size_t>(i)].c_str(), IRECT(c.L, c.B - 9.0f, c.R, c.B - 1.0f));
  }
  g.PopClip();
  g.FillRect(IColor(255, 18, 20, 28), IRECT(L + 1.0f, T + 1.0f, R - 1.0f, T + 16.0f));
  g.DrawRoundRect(VXStyle::glVizBord, mRECT, 4.0f, nullptr, 1.0f);
  g.DrawText(text(10.0f, IColor(255, 180, 240, 220), EAlign::Near),
             browserThumbs.empty() ? "No SVGs - pick Folder" : "SHAPES - click to load", IRECT(L + 6.0f, T + 1.0f, R - 84.0f, T + 15.0f));
  const IRECT folder(R - 80.0f, T + headerH + 1.0f, R - 20.0f, T + headerH + 15.0f);
  g.FillRoundRect(IColor(255, 40, 44, 56), folder, 3.0f);
  g.DrawText(text(9.0f, IColor(255, 150, 220, 255)), "Folder", folder);
  g.DrawText(text(13.0f, IColor(255, 235, 150, 150)), "X", IRECT(R - 17.0f, T + headerH + 1.0f, R - 3.0f, T + headerH + 15.0f));
}

// Marks the start and end of the wavetable window at the right edge. The two parameters of a slot
// sit side by side, so slot 6 uses 1311 and 1312. While the window is the full 0 to 1 and no mark
// is being dragged, only the faint triangles show.
void VXLFODisplay::drawWtWin_(IGraphics& g) {
  if (slot < kFirstSlot || slot > kLastSlot) return;
  const float s = static_cast<float>(vxParamValue(*this, 2 * slot + 1299, 0.0));
  const float e = static_cast<float>(vxParamValue(*this, 2 * slot + 1300, 1.0));
  const bool dflt = s == 0.0f && e == 1.0f;
  const IColor c(dflt ? 90 : 235, 255, 190, 90);
  const float top = bandTop(), bottom = bandBottom(), m = 0.5f * (top + bottom), p = bottom - top;
  const float L = mRECT.L, R = mRECT.R;
  // Puts 0 at the bottom, 0.5 in the middle and 1 at the top, with the same 0.48 margin as the
  // curve.
  auto yOf = [&](float v) { return m - (2.0f * v - 1.0f) * 0.48f * p; };
  const int frames = wtWinFrames_();
  auto frameLabel = [&](float v, char* buf, std::size_t n) {
    // Frames are counted from 1 for the reader. With 64 frames, 0.5 gives 31.5, rounded to 32 and
    // shown as 33, while 1 gives 63 and shows 64. The limits keep the label between 1 and the
    // frame count.
    const long k = std::lround(v * static_cast<float>(frames - 1));
    std::snprintf(buf, n, "Frm %ld", k < 0 ? 1L : std::min<long>(k, frames - 1) + 1);
  };
  for (int which = 0; which < 2; ++which) {
    const float y = yOf(which == 0 ? s : e);
    if (!dflt || wtDrag != 0) {
      // Each dash is 4 pixels long with 3 between, and the last is cut short so that it does not
      // reach into the triangle.
      for (float x = L + 4.0f; x < R - 12.0f; x += 7.0f) g.DrawLine(c, x, y, std::min(x + 4.0f, R - 12.0f), y, nullptr, 1.0f);
      char buf[24];
      frameLabel(which == 0 ? s : e, buf, sizeof(buf));
      const IRECT box = which == 0 ? IRECT(R - 70.0f, y - 13.0f, R - 12.0f, y - 1.0f) : IRECT(R - 70.0f, y + 1.0f, R - 12.0f, y + 13.0f);
      g.DrawText(text(9.0f, c, EAlign::Far), buf, box);
    }
    g.FillTriangle(c, R - 2.0f, y - 4.0f, R - 2.0f, y + 4.0f, R - 9.0f, y);
  }
}

// Takes the wave, its nodes and the step record from the instrument. It returns false while a
// custom wave is still pending for the slot, and the caller then tries again later. The step
// record goes in after the wave because, with Step showing, it bakes its own wave and rebuilds the
// nodes, which the wave's loading would otherwise replace.
bool VXLFODisplay::reloadFromInstrument_() {
  Corvalith* plug = plug_();
  if (!plug || slot < kFirstSlot || slot > kLastSlot || vxface::modView(*plug).customWaves().pending(slot)) return false;
  std::array<float, kWave> wave{};
  for (int i = 0; i < kWave; ++i) wave[static_cast<std::size_t>(i)] = vxface::getWTSample(*plug, slot, 0, i);
  const std::vector<Node> stored = vxface::lfoNodesSnapshot(*plug, slot);
  SetCustomWaveWithNodes(wave.data(), kWave, stored.data(), static_cast<int>(stored.size()));
  if (const vxnode::StepSeq* seq = vxface::modView(*plug).stepSeqs().current(slot - kFirstSlot)) takeStepRecord(*seq);
  // A restore is not an edit: the Step visit's kept wave no longer applies.
  savedWaveValid = false;
  return true;
}

// Looks for a modulation source on this LFO's rate, depth, phase or smoothing and passes out its
// number. The phase and smoothing ids are listed by LFO, so the slot test must come before the
// tables are indexed.
int VXLFODisplay::incomingShape_(std::uint8_t& source) const {
  source = 0;
  if (slot < kFirstSlot || slot > kLastSlot) return -1;
  constexpr int kPhase[8] = {925, 926, 927, 928, 1219, 1233, 1247, 1261};
  constexpr int kSmooth[8] = {929, 930, 931, 932, 1220, 1234, 1248, 1262};
  const int e = slot - kFirstSlot;
  const int params[4] = {rateParam, depthParam, kPhase[e], kSmooth[e]};
  return vxmodedit::incomingShape(*this, params, 4, e, source);
}

// The shape of an envelope or LFO that modulates this LFO's rate, depth,
// phase or smoothing, across the curve's width.
void VXLFODisplay::drawIncoming_(IGraphics& g, float mid, float h, float d) {
  std::uint8_t source = 0;
  const int k = incomingShape_(source);
  const vxnode::ModShapeTable::Slot* cell = vxmodedit::shapeSlot(*this, k);
  if (!cell) return;
  constexpr int kN = vxnode::ModShapeTable::kPoints;
  const bool fromLfo = k < vxnode::ModShapeTable::kFirstEnvSlot;
  // The height follows the LFO's depth but not below a tenth, so the incoming shape can still be
  // seen when the depth is near 0.
  const float band = 0.48f * h * std::max(d, 0.1f), cl = curveL(), cw = curveR() - cl;
  std::array<vxmodedit::Pt, kN> pts;
  for (int i = 0; i < kN; ++i) {
    const float t = cell->values[static_cast<std::size_t>(i)];
    // Envelope values run from 0 to 1 and are stretched to -1 to 1, so 0 lands at the bottom and
    // 0.75 at 0.5. LFO values are used as they come.
    const float v = fromLfo ? t : 2.0f * t - 1.0f;
    pts[static_cast<std::size_t>(i)] = {cl + static_cast<float>(i) / (kN - 1) * cw, mid - v * band};
  }
  // A bipolar LFO swings about the centre; envelopes and unipolar LFOs rise from the bottom.
  constexpr int kLfoShapeParams[8] = {198, 199, 200, 201, 1215, 1229, 1243, 1257};
  // For an LFO, k is also the index into this table, so kFirstEnvSlot must not exceed its 8
  // entries. An LFO without a polarity parameter counts as bipolar.
  const int pol = fromLfo ? polarityParam(kLfoShapeParams[k]) : -1;
  const bool bipolar = fromLfo && (pol < 0 || vxParamValue(*this, pol, 0.0) == 0.0);
  vxmodedit::drawIncoming(g, pts.data(), kN, bipolar ? mid : mid + band, vxModSrcColor(source));
}

// The record is stored whatever the shape, but baked only while Step is showing, so that it does
// not replace the wave of another shape. The stamp of -2 makes the next draw rebake the curve,
// which would otherwise look unchanged.
void VXLFODisplay::takeStepRecord(const vxnode::StepSeq& seq) {
  steps = seq;
  if (currentShape() == vxlfo::kStep) {
    bakeSteps_();
    syncNodesFromWave();
    curveStamp = -2;
  }
  SetDirty(false);
}

bool VXLFODisplay::takeRestoredShape_() {
  Corvalith* plug = plug_();
  if (!plug || vxface::lfoRestoreSerial(*plug) == seenRestore) return false;
  // The serial is read before the data. If another restore arrives during the reload, the older
  // number is remembered and the next poll loads again. It is kept only after a successful reload,
  // so a pending wave is retried.
  const std::uint32_t serial = vxface::lfoRestoreSerial(*plug);
  if (!reloadFromInstrument_()) return false;
  seenRestore = serial;
  return true;
}

// This test also does work: it takes restored data, publishes the shape and updates the remembered
// values. It stops at the first difference it finds, and the later ones keep their old values and
// are found by a following poll.
bool VXLFODisplay::IsDirty() {
  // Nothing it shows or hands to the engine moved: only a mark redraws it.
  if (!changeGate_.due(*this)) return !IsHidden() && IControl::IsDirty() && !vxOverlayCovers(this);
  // Comes before the tests for covered and hidden, so a restored shape is taken in even when the
  // display cannot be seen.
  if (takeRestoredShape_()) return true;
  if (vxOverlayCovers(this)) {
    // Draw, which normally publishes the shape, does not run for a display reported as unchanged,
    // so a covered or hidden one has to do it from here.
    publishShapeIfChanged_();
    return false;
  }
  if (slot >= kFirstSlot && slot <= kLastSlot && GetDelegate()) {
    // Both window ends are folded into one number with unequal weights: the default 0 and 1 give
    // 13, and moving the start to 0.5 gives 16.5.
    const double sig = 7.0 * vxParamValue(*this, 2 * slot + 1299, 0.0) + 13.0 * vxParamValue(*this, 2 * slot + 1300, 1.0);
    if (std::fabs(sig - wtSig) > 1e-6) {
      wtSig = sig;
      if (!IsHidden()) return true;
    }
  }
  if (IsHidden()) {
    publishShapeIfChanged_();
    return false;
  }
  if (IControl::IsDirty()) return true;
  if (slot >= kFirstSlot && slot <= kLastSlot) {
    std::uint8_t source = 0;
    const int k = incomingShape_(source);
    // No incoming source counts as 0, so removing a route whose signature was not 0 brings one
    // more redraw, which clears its shape.
    const double sig = k >= 0 ? vxmodedit::incomingSignature(*this, k, source) : 0.0;
    if (std::fabs(sig - incomingSig_) > 1e-5) {
      incomingSig_ = sig;
      return true;
    }
  }
  if (depthParam >= 0 && GetDelegate() && GetDelegate()->GetParam(depthParam)) {
    const float dv = static_cast<float>(GetDelegate()->GetParam(depthParam)->Value());
    // The remembered depth moves only when a redraw is due, so slow drift adds up: with steps of
    // 0.001 the second one passes the limit.
    if (std::fabs(dv - shownDepth) > 0.0015f) {
      shownDepth = dv;
      return true;
    }
  }
  const int uni = plotUni() ? 1 : 0;
  if (uni != shownUnipolar) {
    shownUnipolar = uni;
    return true;
  }
  const Corvalith* plug = plug_();
  if (slot >= kFirstSlot && slot <= kLastSlot && plug) {
    const int e = std::min(slot - kFirstSlot, 7);
    const vxapp::ModView mod = vxface::modView(*plug);
    // The destination numbers come in two runs: slot 6 reads 161 and slot 7 reads 666.
    const float dm = mod.destOffset(slot <= 6 ? slot + 155 : slot + 659);
    bool changed = false;
    // Each of the four checks runs even after one has found a change, so their remembered values
    // move together and one redraw covers them.
    auto check = [&changed](float& cache, float v, float tol) {
      if (std::fabs(v - cache) > tol) {
        cache = v;
        changed = true;
      }
    };
    check(shownDepthMod, dm, 0.0015f);
    check(shownPhaseOffset, mod.lfoPhaseOffset(e), 0.0015f);
    // The rate's tolerance grows with the rate: 0.015 at 10 Hz, but not less than 0.0015 below 1
    // Hz.
    check(shownRate, mod.lfoRateHz(e), 0.0015f * std::max(mod.lfoRateHz(e), 1.0f));
    check(shownSmooth, mod.lfoSmooth(e), 0.0015f);
    if (changed) return true;
  }
  // No remembered value has moved by this point, so these redraws serve what moves by itself, such
  // as the playhead. They need an instrument, an active interface and this control's turn in the
  // polling.
  if (plug_()) return vxUiActive(this) && vxPollBucketFor(this, 33);
  return false;
}

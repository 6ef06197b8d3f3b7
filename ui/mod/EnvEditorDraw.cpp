// Drawing of the envelope editor's ADSR view, its redraw test and the
// envelope's picture in the engine's shape table.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/EditorFace.h"
#include "engine/core/ModShapeTable.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/mod/EnvEditor.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/mod/ModEditDraw.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXGLEnvShader.h"
#include "ui/widgets/VXWidgetBase.h"
#include "framework/platform/UiClock.h"

using namespace iplug::igraphics;
using vxenvdisp::fall;
using vxenvdisp::rise;
using vxmodedit::Pt;

namespace {

// Both axes are centred, so callers place a label by the middle of its rectangle, and the
// rectangle's size matters little to where the text lands.
IText text(float size, const IColor& c) { return IText(size, c, "Roboto-Regular", EAlign::Center, EVAlign::Middle); }

// A stage time in seconds from a second on, else in whole milliseconds from
// 10 ms, else to a tenth of a millisecond; the drag box spaces the unit, the
// read-outs under the graph keep it tight to fit three side by side.
void formatTime(float t, bool spaced, char* buf, std::size_t n) {
  // The argument is in milliseconds, and the branch is chosen before rounding: 1500 gives "1.50
  // s", 42.4 gives "42 ms" and 3.14 gives "3.1 ms". The size n bounds the text, so a short buffer
  // cuts it instead of overflowing.
  if (t >= 1000.0f)
    std::snprintf(buf, n, spaced ? "%.2f s" : "%.2fs", static_cast<double>(t) / 1000.0);
  else if (t >= 10.0f)
    std::snprintf(buf, n, spaced ? "%.0f ms" : "%.0fms", static_cast<double>(t));
  else
    std::snprintf(buf, n, spaced ? "%.1f ms" : "%.1fms", static_cast<double>(t));
}

// Integer division puts moments within the same 33 ms in one bucket, for example 66 to 98 in
// bucket 2. IsDirty compares buckets to hold repaints to about 30 a second.
std::int64_t bucket33() {
  return vxplatform::uiNowMsInt() / 33;
}

} // namespace

void VXEnvEditor::Draw(IGraphics& g) {
  // The test is written as a negated "greater than" so that a NaN size is turned away along with a
  // tiny or an empty one.
  if (!(mRECT.W() > 4.0f && mRECT.H() > 4.0f)) return;
  if (mpMode()) {
    publishShapeIfChanged_();
    drawMultiPoint(g);
    if (browserOpen) drawShapeBrowser(g);
    return;
  }
  drawAdsr_(g);
  if (browserOpen) drawShapeBrowser(g);
}

// Draws in layers: background, curve with playhead or cached picture, incoming modulation, then
// handles, value box and labels. CalcPoints supplies the seven corners and the layout, and the
// code between the corners must use the same rise, fall and scale as levelAt, or the curve would
// part from its handles.
void VXEnvEditor::drawAdsr_(IGraphics& g) {
  static VXGLEnvShader shader;
  shader.draw(g, mRECT, viewZoom, true);
  g.DrawRoundRect(VXStyle::glVizBord, mRECT, 6.0f, nullptr, 1.0f);
  const IRECT gr = graph();
  const float L = gr.L, T = gr.T, R = gr.R, B = gr.B, H = gr.H();
  const std::array<float, 6> mods = envModSet();
  const Corners c = CalcPoints(gr, mods);
  const float s = c.sustain;
  const float ac = c.in.attackCurve, dc = c.in.decayCurve, rc = c.in.releaseCurve;
  const vxenvdisp::Layout& lay = c.lay;
  // A layout position u lands on pixel x0 + wz * u. With a graph 400 wide, zoom 2 and pan 0.25, wz
  // is 800 and x0 is L - 200, so u = 0.25 sits on the left edge.
  const float wz = gr.W() * viewZoom, x0 = L - wz * viewPan;

  // The path: delay, attack, hold, decay, the loop cycle or plateau, release.
  std::array<Pt, 160> path;
  // With the loop on the path takes 2 + 22 + 1 + 22 + 88 + 1 + 22 = 158 points, and 70 without it.
  // The add helper does not check the bound, so more samples per segment need a larger array.
  int np = 0;
  auto add = [&](float x, float y) { path[static_cast<std::size_t>(np++)] = {x, y}; };
  add(c.x[0], c.y[0]);
  add(c.x[1], c.y[1]);
  // Sampling starts at 1 because the segment's first corner has been added already; p = 1 then
  // lands on the next corner.
  for (int i = 1; i <= 22; ++i) {
    const float p = static_cast<float>(i) / 22.0f;
    add(c.x[1] + p * (c.x[2] - c.x[1]), B + rise(p, ac) * (T - B));
  }
  add(c.x[3], c.y[3]);
  for (int i = 1; i <= 22; ++i) {
    const float p = static_cast<float>(i) / 22.0f;
    // The fall covers just the distance from full level to sustain. With s = 0.25 and H = 100,
    // half of the fall done gives T + 37.5, and all of it T + 75.
    add(c.x[3] + p * (c.x[4] - c.x[3]), T + (1.0f - s) * fall(p, dc) * H);
  }
  // The loop replays only parts of the attack and decay, so its heights come from levelAt instead
  // of whole rise and fall curves. Sampling the four spans separately puts a point on each
  // boundary, which keeps the corners sharp.
  if (lay.loopOn) {
    const float spans[4][2] = {{lay.decayEnd, lay.loopDelayEnd}, {lay.loopDelayEnd, lay.loopAttackEnd},
                               {lay.loopAttackEnd, lay.loopHoldEnd}, {lay.loopHoldEnd, lay.loopEnd}};
    for (const auto& sp : spans)
      for (int i = 1; i <= 22; ++i) {
        const float u = sp[0] + static_cast<float>(i) / 22.0f * (sp[1] - sp[0]);
        add(x0 + wz * u, T + (1.0f - vxenvdisp::levelAt(c.in, lay, u)) * H);
      }
  }
  // Without a loop this point closes the flat plateau that began at the decay's end. With a loop
  // it falls on the loop's end, where the release starts.
  add(c.x[5], c.y[5]);
  for (int i = 1; i <= 22; ++i) {
    const float p = static_cast<float>(i) / 22.0f;
    add(c.x[5] + p * (c.x[6] - c.x[5]), T + (1.0f - s * (1.0f - fall(p, rc))) * H);
  }
  publishShapeIfChanged_();

  // Live position.
  bool live = false;
  float lx = 0.0f, ly = 0.0f;
  // A default record is returned when there are no live cells, so the stage is forced to -1 below
  // rather than taken from it.
  const vxnode::EnvRecord rec = liveRecord();
  const int stage = liveCells ? rec.stage : -1;
  if (liveCells) {
    // The engine's stage number does not tell a first pass from a loop pass, so the flag is
    // carried from frame to frame. Idle or release clears it, a delay or attack straight after a
    // decay sets it, and a delay or attack after idle or release starts a first pass. Hold and
    // decay keep what was found earlier.
    if (stage < 0 || stage == 5)
      inLoopCycle = false;
    else if ((stage == 0 || stage == 1) && lastStage == 3)
      inLoopCycle = true;
    else if ((stage == 0 || stage == 1) && (lastStage < 0 || lastStage == 5))
      inLoopCycle = false;
    if (!lay.loopOn) inLoopCycle = false;
    const float lv = rec.level;
    // A frame may miss the step from decay to delay or attack, so the level serves as a second
    // clue. On the drawn first pass the delay rests at 0 and the hold at 1, so a delay above zero
    // or a hold clearly below full belongs to the loop.
    if (lay.loopOn && ((stage == 0 && lv > 0.001f) || (stage == 2 && lv < 0.995f))) inLoopCycle = true;
    lastStage = stage;
  }
  // The range check guards the six-entry tables below, which are indexed by stage.
  if (liveCells && stage >= 0 && stage <= 5) {
    const float p = std::clamp(rec.progress, 0.0f, 1.0f);
    // These are first-pass positions. Sustain has no progress of its own, so the dot waits at the
    // decay's end.
    const float xs[6] = {c.x[0] + p * (c.x[1] - c.x[0]), c.x[1] + p * (c.x[2] - c.x[1]), c.x[2] + p * (c.x[3] - c.x[2]),
                         c.x[3] + p * (c.x[4] - c.x[3]), c.x[4], c.x[5] + p * (c.x[6] - c.x[5])};
    lx = xs[stage];
    if (inLoopCycle) {
      float u = lay.decayEnd;
      switch (stage) {
      case 0: u = lay.decayEnd + p * lay.wDelay; break;
      // Progress counts along the full attack, but the drawn loop attack begins at loopAttackFrom.
      // With loopAttackFrom = 0.5 and p = 0.7 the dot stands 0.2 of an attack width past the loop
      // delay. The lower bound keeps it from moving back into the delay, the upper one from
      // running into the hold. The decay case works the same way.
      case 1: u = std::min(lay.loopDelayEnd + std::max(p - lay.loopAttackFrom, 0.0f) * lay.wAttack, lay.loopAttackEnd); break;
      case 2: u = lay.loopAttackEnd + p * lay.wHold; break;
      case 3: u = std::min(lay.loopHoldEnd + std::max(p - lay.loopDecayFrom, 0.0f) * lay.wDecay, lay.loopEnd); break;
      default: break;
      }
      lx = x0 + wz * u;
    }
    // A looping envelope takes its height from the engine's own level. Otherwise the height is
    // worked out from the same formulas as the path, so the dot lies on the drawn line.
    if (lay.loopOn) {
      ly = T + (1.0f - std::clamp(rec.level, 0.0f, 1.0f)) * H;
    } else {
      const float ys[6] = {B, B + rise(p, ac) * (T - B), T, T + (1.0f - s) * fall(p, dc) * H, T + (1.0f - s) * H,
                           T + (1.0f - s * (1.0f - fall(p, rc))) * H};
      ly = ys[stage];
    }
    live = true;
  }

  g.PushClip(gr);
  if (live) {
    // The path is cut at the playhead into a passed part and a part to come, each with its own
    // colours. Points exactly at lx go into both, and each part gains the playhead itself as an
    // end point, so it needs room for np + 1 points.
    std::array<Pt, 162> a, b;
    int na = 0, nb = 0;
    for (int i = 0; i < np; ++i) {
      if (path[static_cast<std::size_t>(i)].x <= lx) a[static_cast<std::size_t>(na++)] = path[static_cast<std::size_t>(i)];
      if (path[static_cast<std::size_t>(i)].x >= lx) b[static_cast<std::size_t>(nb++)] = path[static_cast<std::size_t>(i)];
    }
    a[static_cast<std::size_t>(na++)] = {lx, ly};
    // The points move up one place to free the front of b. Source and target overlap, so the copy
    // has to run from the back.
    std::copy_backward(b.begin(), b.begin() + nb, b.begin() + nb + 1);
    b[0] = {lx, ly};
    ++nb;
    vxmodedit::fillUnder(g, a.data(), na, T, B, VXStyle::glEnvAccent, 245);
    vxmodedit::fillUnder(g, b.data(), nb, T, B, VXStyle::glEnvGlow, 200);
    vxmodedit::strokeCurve(g, b.data(), nb, VXStyle::glEnvGlow.WithAlpha(55), 3.0f);
    vxmodedit::strokeCurve(g, b.data(), nb, VXStyle::glEnvCurve.WithAlpha(160), 1.4f);
    vxmodedit::strokeCurve(g, a.data(), na, VXStyle::glEnvAccent.WithAlpha(110), 3.2f);
    vxmodedit::strokeCurve(g, a.data(), na, VXStyle::glEnvCurve, 1.6f);
  } else {
    // Without a playhead the curve and the loop region are kept as a picture
    // until a point, the loop or the look changes.
    std::uint64_t key = vxLookKey();
    // Only the np points filled in above go into the key. Hashing the whole array would bring in
    // entries that were not written and could change the key without a visible change.
    key = CacheKeyBytes(key, path.data(), static_cast<std::size_t>(np) * sizeof(Pt));
    for (const IColor& col : {VXStyle::glEnvAccent, VXStyle::glEnvCurve}) key = CacheKey(key, col);
    key = CacheKey(key, lay.loopOn);
    // The region's edges count only while the loop is on, because the cached picture contains the
    // region in that case alone.
    if (lay.loopOn) {
      key = CacheKey(key, x0 + wz * lay.decayEnd);
      key = CacheKey(key, x0 + wz * lay.loopEnd);
    }
    // The drawing is done only when BeginCached asks for it, and EndCached must stay within the
    // same branch to close what was begun.
    if (g.BeginCached(mCurve, gr, key)) {
      vxmodedit::fillUnder(g, path.data(), np, T, B, VXStyle::glEnvAccent, 210);
      vxmodedit::strokeCurve(g, path.data(), np, VXStyle::glEnvAccent.WithAlpha(160), 5.2f);
      vxmodedit::strokeCurve(g, path.data(), np, VXStyle::glEnvCurve, 1.8f);
      if (lay.loopOn) vxmodedit::drawLoopRegion(g, gr, x0 + wz * lay.decayEnd, x0 + wz * lay.loopEnd);
      g.EndCached(mCurve);
    }
  }
  // The live branch bypasses the cached picture, which contains the loop region otherwise, so the
  // region is drawn here.
  if (live && lay.loopOn) vxmodedit::drawLoopRegion(g, gr, x0 + wz * lay.decayEnd, x0 + wz * lay.loopEnd);
  drawIncoming_(g, c.x[0], c.x[6], B, H);
  // Without a playhead the trail shrinks by two entries a frame, for example 5, 3, 1, 0. IsDirty
  // keeps asking for frames until the count reaches zero.
  if (live)
    drawTrailAndDot_(g, lx, ly);
  else
    trailCount = std::max(0, trailCount - 2);
  // The clip ends before the handles are drawn, so a handle on the graph's edge stays whole.
  g.PopClip();

  // Node handles.
  const int nodePt[3] = {2, 4, 6};
  for (int n = 0; n < 3; ++n) {
    const float x = c.x[nodePt[n]];
    // HitTest uses the same 5.5 pixel margin, so a node that is not drawn cannot be grabbed
    // either. The two must change together.
    if (x < L - 5.5f || x > R + 5.5f) continue;
    // The clamp keeps the drawn circle inside the graph's height. HitTest measures from the
    // unclamped corner.
    const float y = std::clamp(c.y[nodePt[n]], T + 3.5f, B - 3.5f);
    const IColor col = n == 1 ? IColor(255, 110, 230, 230) : VXStyle::glEnvAccent;
    const bool dragging = n == dragNode, hover = n == hoverNode;
    const float r = dragging || hover ? 4.2f : 3.5f;
    if (dragging) {
      g.FillCircle(col.WithAlpha(130), x, y, 7.2f);
      g.FillCircle(col.WithAlpha(60), x, y, 10.2f);
      g.FillCircle(VXStyle::glEnvHandleDrag, x, y, r);
      g.DrawCircle(col, x, y, r, nullptr, 1.0f);
      continue;
    }
    if (hover)
      g.FillCircle(col.WithAlpha(95), x, y, 6.7f);
    else
      g.FillCircle(VXStyle::glEnvGlow.WithAlpha(45), x, y, r + 1.5f);
    g.FillCircle(VXStyle::glEnvHandle, x, y, r);
    g.DrawCircle(VXStyle::glEnvCurve, x, y, r, nullptr, 1.0f);
  }

  // Times as shown: the override when modulated, else the parameter time.
  auto shownTime = [&](float over, int st) { return over >= 0.0f ? over : stageTimeMs_(st); };
  // The override array has its own order, attack, decay, release, while the second argument is the
  // stage number: 1, 3 and 5.
  const float tA = shownTime(mods[0], 1), tD = shownTime(mods[1], 3), tR = shownTime(mods[2], 5);
  if (dragNode >= 0 && dragNode <= 2) {
    // The box holds at most 23 characters.
    char buf[40], t1[12], t2[12];
    if (dragNode == 1) {
      formatTime(tD, true, t1, sizeof(t1));
      // The middle node carries two values, decay time and sustain. The percentage is the
      // parameter's own setting without modulation, while the time beside it includes modulation.
      std::snprintf(t2, sizeof(t2), "%.0f%%", dspNorm(4) * 100.0f);
      std::snprintf(buf, sizeof(buf), "%s \xc2\xb7 %s", t1, t2);
    } else {
      formatTime(dragNode == 0 ? tA : tR, true, buf, sizeof(buf));
    }
    buf[23] = '\0';
    const float nx = c.x[nodePt[dragNode]], ny = c.y[nodePt[dragNode]];
    const float w = std::max(48.0f, 6.5f * static_cast<float>(std::strlen(buf)) + 10.0f);
    float l = std::max(L, nx - w / 2.0f);
    if (l + w > R) l = R - w;
    // The box sits above the node unless that would cross the graph's top, in which case it goes
    // below the node.
    const float t = ny - 36.0f < T ? ny + 14.0f : ny - 36.0f;
    const IRECT box(l, t, l + w, t + 14.0f);
    g.FillRoundRect(vxmodedit::valueBoxFill(), box, 4.0f);
    g.DrawRoundRect(VXStyle::glEnvAccent, box, 4.0f, nullptr, 1.0f);
    g.DrawText(text(10.0f, IColor(255, 240, 240, 250)), buf, box);
  }

  // Curve handles at each segment's middle.
  const int spans[3][2] = {{1, 2}, {3, 4}, {5, 6}};
  for (int sg = 0; sg < 3; ++sg) {
    // A segment without a curve parameter gets no handle, nor does one with no width, such as an
    // attack of 0 ms, where there is nothing to bend.
    if (curveParam_(sg) < 0 || !(c.x[spans[sg][1]] > c.x[spans[sg][0]])) continue;
    const float mx = 0.5f * (c.x[spans[sg][0]] + c.x[spans[sg][1]]);
    // The height is the curve's value at half progress, so the handle rides on the drawn line as
    // the bend changes.
    const float my = sg == 0 ? B + rise(0.5f, ac) * (T - B)
                     : sg == 1 ? T + (1.0f - s) * fall(0.5f, dc) * H
                               : T + (1.0f - s * (1.0f - fall(0.5f, rc))) * H;
    const bool dragged = sg == dragSegment;
    g.FillCircle(dragged ? VXStyle::glEnvAccent.WithAlpha(110) : VXStyle::glEnvGlow.WithAlpha(55), mx, my, 4.5f);
    g.FillCircle(dragged ? VXStyle::glEnvHandleDrag : VXStyle::glEnvCurve, mx, my, 2.6f);
  }

  const IText lbl = text(10.0f, VXStyle::glEnvLabel);
  g.DrawText(lbl, "A", IRECT(c.x[2] - 14.0f, c.y[2] - 18.0f, c.x[2] + 14.0f, c.y[2] - 3.0f));
  g.DrawText(lbl, "D/S", IRECT(c.x[4] - 18.0f, c.y[4] - 18.0f, c.x[4] + 18.0f, c.y[4] - 3.0f));
  g.DrawText(lbl, "R", IRECT(c.x[6] - 14.0f, c.y[6] - 18.0f, c.x[6] + 14.0f, c.y[6] - 3.0f));

  // Read-outs below the graph, pushed apart so they never overlap.
  char ta[16], td[16], tr[16];
  formatTime(tA, false, ta, sizeof(ta));
  formatTime(tD, false, td, sizeof(td));
  formatTime(tR, false, tr, sizeof(tr));
  const IText ro = text(9.0f, VXStyle::glEnvTimeLbl);
  auto half = [&](const char* str) {
    IRECT b(0, 0, 200, 20);
    return std::max(g.MeasureText(ro, str, b) / 2.0f, 6.0f) + 5.0f;
  };
  // Each half width is at least 6 pixels plus a margin of 5, which leaves a gap of 10 between
  // neighbouring texts.
  const float ha = half(ta), hd = half(td), hr = half(tr);
  // A pass to the right pushes decay clear of attack and release clear of decay, then a pass back
  // from the right edge pushes decay and attack left. With L = 0, R = 200, half widths of 20 and
  // nodes at 180, 185 and 190, the first pass gives 180, 220 and a release held at 180; the way
  // back gives 140 and 100, so the texts stand at 100, 140 and 180.
  float xa = std::max(L + ha, c.x[2]);
  float xd = std::max(xa + ha + hd, c.x[4]);
  const float xr = std::min(R - hr, std::max(xd + hd + hr, c.x[6]));
  xd = std::min(xr - hr - hd, xd);
  xa = std::max(L + ha, std::min(xd - hd - ha, xa));
  g.DrawText(ro, ta, IRECT(xa - 26.0f, B - 2.0f, xa + 26.0f, B + 12.0f));
  g.DrawText(ro, td, IRECT(xd - 26.0f, B - 2.0f, xd + 26.0f, B + 12.0f));
  g.DrawText(ro, tr, IRECT(xr - 26.0f, B - 2.0f, xr + 26.0f, B + 12.0f));
}

// Looks for a modulator on attack, decay, sustain and release; delay and hold are not asked about.
// The envelope's own table slot goes along with the request, or -1 when the attack parameter
// belongs to no known envelope. The result is a slot index, and source receives what the colour is
// chosen by.
int VXEnvEditor::incomingShape_(std::uint8_t& source) const {
  const int stages[4] = {params.attack, params.decay, params.sustain, params.release};
  const int env = envelopeOf(params.attack);
  return vxmodedit::incomingShape(*this, stages, 4, env >= 0 ? vxnode::ModShapeTable::kFirstEnvSlot + env : -1, source);
}

// The shape of an envelope or LFO that modulates this envelope, laid across
// the envelope's whole drawn length.
void VXEnvEditor::drawIncoming_(IGraphics& g, float startX, float endX, float B, float H) {
  std::uint8_t source = 0;
  const int k = incomingShape_(source);
  const vxnode::ModShapeTable::Slot* cell = vxmodedit::shapeSlot(*this, k);
  if (!cell) return;
  constexpr int kN = vxnode::ModShapeTable::kPoints;
  std::array<Pt, kN> pts;
  // At least one pixel of span keeps the picture from collapsing when the envelope is drawn with
  // no length.
  const float span = std::max(endX - startX, 1.0f);
  for (int i = 0; i < kN; ++i) {
    const float t = cell->values[static_cast<std::size_t>(i)];
    // Slots below kFirstEnvSlot hold values around zero and are mapped from -1..1 to 0..1, so 0
    // becomes 0.5. Envelope slots already run from 0 to 1 and are just clamped.
    const float v = k < vxnode::ModShapeTable::kFirstEnvSlot ? std::clamp(0.5f * t + 0.5f, 0.0f, 1.0f) : std::clamp(t, 0.0f, 1.0f);
    pts[static_cast<std::size_t>(i)] = {startX + static_cast<float>(i) / (kN - 1) * span, B - v * H};
  }
  vxmodedit::drawIncoming(g, pts.data(), kN, B, vxModSrcColor(source));
}

// Besides the redraw test this keeps the envelope's slot in the shape table current, even while
// the editor is covered or hidden, because others read that slot. The checks run from cheap to
// costly. Those that return true early skip the publishing further down, which Draw then does
// itself.
bool VXEnvEditor::IsDirty() {
  // Nothing it shows or hands to the engine moved: only a mark redraws it.
  if (!changeGate_.due(*this)) return IControl::IsDirty() && !vxOverlayCovers(this);
  if (vxOverlayCovers(this)) {
    publishShapeIfChanged_();
    return false;
  }
  if (IsHidden()) {
    publishShapeIfChanged_();
    return IControl::IsDirty();
  }
  if (const vxnode::MpEnvStore* st = store_()) {
    const auto& sh = st->shapes[static_cast<std::size_t>(env_)];
    if (sh.count != lastMpCount || sh.sustain != lastMpSustain) {
      lastMpCount = sh.count;
      lastMpSustain = sh.sustain;
      return true;
    }
  }
  // The time scale is compared in steps of 1/48 octave, about 1.5 percent, so slight jitter causes
  // no redraw. A scale of 1 is step 0 and a scale of 2 is step 48.
  const int step = static_cast<int>(std::lround(std::log2(timeScale_()) * 48.0f));
  if (step != lastScaleStep) {
    lastScaleStep = step;
    return true;
  }
  readParams_();
  // The cached sum covers the stages and the loop. The curves are added here because curveShapeOf_
  // applies the live modulation offset, which the cache leaves out.
  double ps = paramReads_.stageSig;
  for (std::size_t k = 0; k < 3; ++k)
    if (paramReads_.curveKnown[k]) ps += static_cast<double>(k + 1) * curveShapeOf_(paramReads_.curveNorm[k], paramReads_.curveDest[k]);
  if (std::fabs(ps - lastParamSig) > 1e-5) {
    // The trail was recorded along the old curve and would float beside the new one.
    trailCount = 0;
    lastParamSig = ps;
    return true;
  }
  const int order[6] = {0, 1, 2, 3, 4, 5};
  double ms = 0.0;
  // Offsets are rounded to 1/256 so that tiny movements do not count, and the weights 7 to 12 tell
  // the same offset on different stages apart.
  for (int i : order) ms += (7 + i) * (modCell[i] ? std::round(static_cast<double>(*modCell[i]) * 256.0) : 0.0);
  {
    std::uint8_t source = 0;
    const int k = incomingShape_(source);
    ms += k >= 0 ? vxmodedit::incomingSignature(*this, k, source) : 0.0;
  }
  publishShapeIfChanged_();
  const bool idle = !liveCells || liveRecord().stage < 0;
  if (std::fabs(ms - lastModSig) > 1e-5) {
    // While the envelope rests, modulation alone may redraw once per bucket. The early return
    // comes before lastModSig is stored, so the change stays pending and is picked up in the next
    // bucket.
    if (idle) {
      const std::int64_t b = bucket33();
      if (b == lastBucket) return IControl::IsDirty();
      lastBucket = b;
    }
    lastModSig = ms;
    return true;
  }
  if (IControl::IsDirty()) return true;
  // At rest the frames go on until the trail has faded. A running envelope, or a fading trail,
  // then repaints once per 33 ms bucket.
  if (idle && trailCount == 0) return false;
  const std::int64_t b = bucket33();
  if (b == lastBucket) return false;
  lastBucket = b;
  return true;
}

// Collects the raw values the ADSR picture depends on, in a fixed order, so that
// publishShapeIfChanged_ can compare two sets exactly. It fills 19 entries plus one for each
// modulation cell, and ShapeInputs has to be sized to match when an input is added.
VXEnvEditor::ShapeInputs VXEnvEditor::shapeInputs_() const {
  ShapeInputs in{};
  std::size_t n = 0;
  const Corvalith* plug = vxapp::instrumentFor(this);
  readParams_();
  const ParamReads& r = paramReads_;
  // A missing cell gets a value far outside any real offset, so a cell that appears or goes away
  // counts as a change even when it reads 0.
  const auto cell = [](const float* c) { return c ? static_cast<double>(*c) : -1e300; };
  for (std::size_t i = 0; i < 6; ++i) in[n++] = r.values[i];
  for (std::size_t k = 0; k < 3; ++k) {
    in[n++] = r.values[6 + k];
    const int dest = r.curveDest[k];
    in[n++] = plug && dest > 0 ? static_cast<double>(vxface::modView(*plug).destOffset(dest)) : 0.0;
  }
  in[n++] = r.values[9];
  // Tempo and bar length are included so that a change of either is noticed although no parameter
  // moved.
  in[n++] = plug ? static_cast<double>(vxface::modView(*plug).tempo()) : 0.0;
  in[n++] = plug ? static_cast<double>(vxface::modView(*plug).beatsPerBar()) : 0.0;
  in[n++] = static_cast<double>(timeScale_());
  in[n++] = r.values[10];
  in[n++] = r.values[11];
  in[n++] = cell(loopAmtModCell);
  for (const float* c : modCell) in[n++] = cell(c);
  return in;
}

// Lets a reader of the shape table bring this envelope's slot up to date without a draw.
void VXEnvEditor::keepShapeCurrent() { publishShapeIfChanged_(); }

// Bakes the envelope into its slot of the shape table, with two gates before the costly part: an
// exact comparison of the raw inputs, then a rounded signature. A slot that is not valid yet
// passes both. Without a known envelope or an instrument nothing is written.
void VXEnvEditor::publishShapeIfChanged_() {
  const int slot = env_ >= 0 ? vxnode::ModShapeTable::kFirstEnvSlot + env_ : -1;
  Corvalith* plug = slot >= 0 ? plug_() : nullptr;
  if (!plug) return;
  vxnode::ModShapeTable& shapes = vxface::modShapes(*plug);
  const bool mp = mpMode();
  const ShapeInputs inputs = mp ? ShapeInputs{} : shapeInputs_();
  if (!mp && shapeInputsKnown_ && inputs == lastShapeInputs_ && shapes.at(slot)->valid) return;
  double f;
  if (mp) {
    const auto& sh = store_()->shapes[static_cast<std::size_t>(env_)];
    // The stored count is held between 2 and the array capacity before it bounds the loop below.
    const int n = std::clamp(static_cast<int>(sh.count), 2, kMaxMpPoints);
    f = 1000.0 + 101.0 * n + 7.0 * sh.sustain;
    for (int i = 0; i < n; ++i) {
      const auto u = static_cast<std::size_t>(i);
      // The factor i + 1 makes the sum depend on order. Times 0.2 and 0.8 give 1.8, and swapped
      // they give 1.2.
      f += (i + 1) * (static_cast<double>(sh.time[u]) + 3.0 * sh.level[u] + 5.0 * sh.curve[u]) + 0.5 * sh.type[u];
    }
  } else {
    f = 0.0;
    for (int i = 0; i < 6; ++i) f += (i + 1) * static_cast<double>(dspNorm(i));
    f += 7.0 * paramShape(params.atkPow) + 11.0 * paramShape(params.decPow) + 13.0 * paramShape(params.relPow);
    f += 17.0 * envSyncMul_();
    // Time scale and modulation enter in rounded steps, so drifting below a step does not bake the
    // picture again.
    f += 0.031 * std::lround(48.0f * std::log2(timeScale_()));
    if (loopParam >= 0 && vxParamValue(*this, loopParam, 0.0) >= 0.5) f += 23.0;
    f += 29.0 * loopAmtEff_();
    const int weights[6] = {19, 20, 21, 22, 23, 24};
    for (int i = 0; i < 6; ++i)
      if (modCell[i]) f += 0.001 * weights[i] * std::round(256.0 * static_cast<double>(*modCell[i]));
  }
  // The inputs are stored before the signature is tested. If they moved without changing the
  // signature, the next call can leave at the first gate. Multi-point mode marks them unknown, so
  // going back to ADSR cannot match an old set.
  lastShapeInputs_ = inputs;
  shapeInputsKnown_ = !mp;
  const vxnode::ModShapeTable::Slot* cell = shapes.at(slot);
  if (cell->valid && std::fabs(f - lastShapeSig) <= 1e-7) return;
  std::array<float, vxnode::ModShapeTable::kPoints> pic;
  if (mpMode()) {
    bakeShapeMp_(pic.data());
  } else {
    const vxenvdisp::In in = dispInMod_();
    const vxenvdisp::Layout lay = vxenvdisp::layout(in);
    // The samples run from the start to the end of the release, with index 127 on the end itself.
    // The lower bound keeps the range above zero when the envelope has no length.
    for (int j = 0; j < vxnode::ModShapeTable::kPoints; ++j)
      pic[static_cast<std::size_t>(j)] = vxenvdisp::levelAt(in, lay, static_cast<float>(j) / 127.0f * std::max(lay.releaseEnd, 1e-6f));
  }
  shapes.write(slot, pic.data());
  lastShapeSig = f;
}

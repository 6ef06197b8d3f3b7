// The envelope editor's multi-point mode: the working copy of the points and
// its exchange with the engine's shape store, mouse and menu edits, drawing,
// and the SVG shape browser that loads points from drawings.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "ui/mod/EnvEditor.h"
#include "ui/mod/LfoShapeEditor.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/mod/ModEditDraw.h"
#include "ui/widgets/VXGLEnvShader.h"

using namespace iplug::igraphics;
using vxmodedit::Pt;

namespace {

// Least time between neighbouring points. Publishing enforces it, so times rise strictly and a
// published segment has a width.
constexpr float kMinGap = 0.001f;
// Limit for dragging the last point, which has no right neighbour to stop it.
constexpr float kMaxLastTime = 30.0f;
// A point with this tag holds the segment that ends at it: the level stays at the previous point's
// value and jumps at the point's time.
constexpr std::uint8_t kHoldTag = 3;

// Bends the way from l0 to l1 with the exponent 2^(3 * curve), so curve 1 gives f^8 and curve -1
// gives f^(1/8). Halfway from 0 to 1 that is about 0.004 and 0.917; near curve 0 it is a straight
// line. f must lie in 0..1, since pow of a negative base with a fractional exponent is not a
// number.
float segmentLevel(float l0, float l1, float f, float curve) {
  const float g = std::fabs(curve) < 0.0001f ? f : std::pow(f, std::exp2(3.0f * curve));
  return l0 + g * (l1 - l0);
}

IText text(float size, const IColor& c, EAlign a = EAlign::Center, EVAlign v = EVAlign::Middle) {
  return IText(size, c, "Roboto-Regular", a, v);
}

} // namespace

// ---- exchange with the engine -------------------------------------------------------------------------

void VXEnvEditor::mpSyncFromAtomics() {
  // Without a store the working copy stays as it is, so callers still check the point count.
  const vxnode::MpEnvStore* st = store_();
  if (!st) return;
  const vxnode::MpEnvStore::Shape& s = st->shapes[static_cast<std::size_t>(env_)];
  // After a sync there are at least two points, which gives the drawing and the baking a segment
  // to work on.
  const int n = std::clamp(static_cast<int>(s.count), 2, kMaxMpPoints);
  mpPoints.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    mpPoints[u] = {s.time[u], s.level[u], s.curve[u], s.type[u]};
  }
  mpSustain = std::clamp(static_cast<int>(s.sustain), 0, n - 1);
  // While a loop marker is dragged the local region is the newer one. Drawing syncs too, so
  // reading the stored region here would pull the marker back during the drag.
  if (mpLoopDrag == 0) {
    mpLoopOn = s.loop != 0;
    mpLoopStart = s.loopStart;
    mpLoopEnd = s.loopEnd;
  }
  mpLoopStart = std::clamp(mpLoopStart, 0, n - 1);
  mpLoopEnd = std::clamp(mpLoopEnd, 0, n - 1);
  // An empty or reversed region is opened to one segment. If the start is already the last point,
  // both ends coincide there and the region is not drawn.
  if (mpLoopEnd <= mpLoopStart) mpLoopEnd = std::min(mpLoopStart + 1, n - 1);
  // Leaves a fifth of the length free to the right of the last point: a last time of 1.0 gives a
  // span of 1.2, while 0.1 gives the minimum of 0.5.
  mpViewSpan = std::max(1.2f * mpPoints.back().time, 0.5f);
}

void VXEnvEditor::mpPublishToAtomics() {
  // Set before the checks, so an edit is flagged even if there is no instrument to send it to.
  mpEdited = true;
  Corvalith* plug = plug_();
  if (!plug || env_ < 0 || mpPoints.empty()) return;
  // The first point is pinned to time 0; the other times are built up from it.
  mpPoints[0].time = 0.0f;
  mpPoints[0].level = std::clamp(mpPoints[0].level, 0.0f, 1.0f);
  for (std::size_t i = 1; i < mpPoints.size(); ++i) {
    // Runs from left to right, so a point that is too early is pushed behind its predecessor and
    // may push the following ones: times 0, 0, 0 become 0, 0.001, 0.002.
    mpPoints[i].time = std::max(mpPoints[i].time, mpPoints[i - 1].time + kMinGap);
    mpPoints[i].level = std::clamp(mpPoints[i].level, 0.0f, 1.0f);
    mpPoints[i].curve = std::clamp(mpPoints[i].curve, -1.0f, 1.0f);
  }
  vxnode::MpEnvStore::Shape s;
  // Points past the capacity stay in the working copy but are not sent, and the indices below are
  // clamped to the sent count.
  const int m = std::min(static_cast<int>(mpPoints.size()), kMaxMpPoints);
  for (int i = 0; i < m; ++i) {
    const auto u = static_cast<std::size_t>(i);
    s.time[u] = mpPoints[u].time;
    s.level[u] = mpPoints[u].level;
    s.curve[u] = mpPoints[u].curve;
    s.type[u] = mpPoints[u].tag;
  }
  s.count = m;
  s.sustain = std::clamp(mpSustain, 0, m - 1);
  s.loopStart = m < 2 ? 0 : std::clamp(mpLoopStart, 0, m - 1);
  s.loopEnd = std::clamp(mpLoopEnd, 0, std::max(m - 1, 0));
  s.loop = mpLoopOn ? 1 : 0;
  vxface::setMpEnvShape(*plug, env_, s);
}

// Changes only the three loop fields of the engine's current shape, so moving a marker does not
// rewrite points or sustain. The loop ends are sent unclamped; the drag that calls this has
// already limited them.
void VXEnvEditor::mpPublishRegion_() {
  mpEdited = true;
  Corvalith* plug = plug_();
  if (!plug || env_ < 0) return;
  vxnode::MpEnvStore::Shape s = vxface::modView(*plug).mpEnvShape(env_);
  s.loopStart = mpLoopStart;
  s.loopEnd = mpLoopEnd;
  s.loop = mpLoopOn ? 1 : 0;
  vxface::setMpEnvShape(*plug, env_, s);
}

// ---- mapping and hits ---------------------------------------------------------------------------------

float VXEnvEditor::mpX(float t) const {
  // The pan is a fraction of the zoomed width. With a graph 200 wide, zoom 2 and pan 0.25, a time
  // at half the span lands at L - 100 + 200 = L + 100.
  const IRECT g = graph();
  const float w = g.W() * viewZoom;
  return g.L - w * viewPan + w * std::clamp(t / mpViewSpan, 0.0f, 1.0f);
}

float VXEnvEditor::mpY(float v) const {
  const IRECT g = graph();
  return g.B - std::clamp(v, 0.0f, 1.0f) * std::max(g.H(), 1.0f);
}

// Inverse of mpX and mpY, so zoom and pan must be applied in the same way in both directions.
// Results are clamped to the span and to 0..1, and the lower limit of 1 keeps a collapsed graph
// from dividing by zero.
void VXEnvEditor::mpScreenToWorld(float x, float y, float& time, float& level) const {
  const IRECT g = graph();
  const float w = g.W() * viewZoom;
  time = std::clamp((x - g.L + w * viewPan) / std::max(w, 1.0f), 0.0f, 1.0f) * mpViewSpan;
  level = std::clamp(1.0f - (y - g.T) / std::max(g.H(), 1.0f), 0.0f, 1.0f);
}

int VXEnvEditor::mpHitPoint(float x, float y) const {
  int best = -1;
  // Squared distance, so the reach is 14 pixels. The nearest point wins, and on a tie the one with
  // the lower index.
  float bestD = 196.0f;
  for (int i = 0; i < static_cast<int>(mpPoints.size()); ++i) {
    const float dx = mpX(mpPoints[static_cast<std::size_t>(i)].time) - x, dy = mpY(mpPoints[static_cast<std::size_t>(i)].level) - y;
    if (dx * dx + dy * dy < bestD) {
      bestD = dx * dx + dy * dy;
      best = i;
    }
  }
  return best;
}

int VXEnvEditor::mpHitCurveHandle(float x, float y) const {
  for (int i = 1; i < static_cast<int>(mpPoints.size()); ++i) {
    const MpPoint& a = mpPoints[static_cast<std::size_t>(i - 1)];
    const MpPoint& b = mpPoints[static_cast<std::size_t>(i)];
    // The handle sits midway between the two points on the straight line, not on the bent curve.
    // The first one within 10 pixels is taken, and the index returned is that of the segment's end
    // point, which holds the curve value.
    const float mx = 0.5f * (mpX(a.time) + mpX(b.time)), my = 0.5f * (mpY(a.level) + mpY(b.level));
    if ((mx - x) * (mx - x) + (my - y) * (my - y) < 100.0f) return i;
  }
  return -1;
}

// ---- edits ------------------------------------------------------------------------------------------------

void VXEnvEditor::mpDeletePoint_(int h) {
  // Keeps at least two points. The caller must pass a valid index.
  if (static_cast<int>(mpPoints.size()) < 3) return;
  mpPoints.erase(mpPoints.begin() + h);
  mpDragPoint = -1;
  const int n = static_cast<int>(mpPoints.size());
  // n is the count after the removal. With four points and the sustain on 3, deleting point 1
  // leaves n = 3 and moves the sustain to 2, still the same point. If the sustain point itself
  // goes, its index passes to the next point.
  if (mpSustain >= n)
    mpSustain = n - 1;
  else if (mpSustain > h)
    --mpSustain;
  if (mpLoopStart > h) --mpLoopStart;
  // A loop end that was on the deleted last point is now one too high; publishing clamps it to the
  // new last point.
  if (mpLoopEnd > h) --mpLoopEnd;
  mpPublishToAtomics();
}

void VXEnvEditor::mpMouseDown(float x, float y, const IMouseMod& mod) {
  // Synced first, so the indices found by the hit tests belong to the shape the engine has now.
  mpSyncFromAtomics();
  const int h = mpHitPoint(x, y);
  const int n = static_cast<int>(mpPoints.size());
  const IRECT g = graph();
  // Loop markers take an unmodified press in the top 14 pixels before the points do, so a point at
  // full level does not hide the marker above it.
  if (!mod.R && !mod.A && !mod.S && mpLoopOn && y <= g.T + 14.0f && mpLoopStart >= 0 && mpLoopStart < n && mpLoopEnd < n) {
    int hit = 0;
    // The end is tested first: where both markers are within reach, the end is the one picked up.
    if (std::fabs(x - mpX(mpPoints[static_cast<std::size_t>(mpLoopEnd)].time)) <= 8.0f)
      hit = 2;
    else if (std::fabs(x - mpX(mpPoints[static_cast<std::size_t>(mpLoopStart)].time)) <= 8.0f)
      hit = 1;
    if (hit) {
      mpLoopDrag = hit;
      mpDragPoint = mpDragCurve = -1;
      SetDirty(false);
      return;
    }
  }
  if (mod.A && h >= 0) {
    if (n >= 3) mpDeletePoint_(h);
    mpDragPoint = -1;
    SetDirty(false);
    return;
  }
  if (h >= 0 && mod.S) {
    MpPoint& p = mpPoints[static_cast<std::size_t>(h)];
    // Cycles through 0 to 4 and back to 0. Passing through 3 also turns the segment before the
    // point into a hold.
    p.tag = static_cast<std::uint8_t>((p.tag + 1) % 5);
    mpPublishToAtomics();
    SetDirty(false);
    return;
  }
  if (h >= 0 && !mod.R) {
    mpDragPoint = h;
    mpDragCurve = -1;
    SetDirty(false);
    return;
  }
  if (h < 0 && !mod.R) {
    // Handles are tried only when no point was hit, so a point close to a handle wins.
    if (const int c = mpHitCurveHandle(x, y); c >= 0) {
      mpDragCurve = c;
      mpDragPoint = -1;
      mpCurveDragY = y;
      // The value at the press is kept so that the drag works relative to it and the curve does
      // not jump when picked up.
      mpCurveDragStart = mpPoints[static_cast<std::size_t>(c)].curve;
      SetDirty(false);
      return;
    }
    if (n >= kMaxMpPoints) return;
    MpPoint p;
    mpScreenToWorld(x, y, p.time, p.level);
    // The new point goes before the first one that is not earlier, or to the end if there is none.
    int at = n;
    for (int i = 0; i < n; ++i)
      if (mpPoints[static_cast<std::size_t>(i)].time >= p.time) {
        at = i;
        break;
      }
    // Index 0 stays with the point at time 0; inserting in front of it would make publishing pin
    // the new point there instead.
    at = std::max(at, 1);
    mpPoints.insert(mpPoints.begin() + at, p);
    mpDragPoint = at;
    // Indices at or after the insertion move up so that sustain and loop stay on their points:
    // inserting at 2 turns a sustain of 2 into 3.
    if (mpSustain >= at) ++mpSustain;
    if (mpLoopStart >= at) ++mpLoopStart;
    if (mpLoopEnd >= at) ++mpLoopEnd;
    mpPublishToAtomics();
    SetDirty(false);
    return;
  }
  IGraphics* ui = GetUI();
  if (!ui) return;
  // Only a right press gets here. The menu is rebuilt each time because the point entries depend
  // on the hit and the loop entry shows its state. mpMenuChoice_ recognises the entries by parts
  // of their text, so wording must be changed in both places.
  menu.Clear();
  if (h >= 0) {
    menu.AddItem("Delete point");
    menu.AddSeparator();
    menu.AddItem("Set as Sustain");
    menu.AddItem("Loop start here");
    menu.AddItem("Loop end here");
  }
  for (const char* t : {"Smooth Curve", "Normalize", "Invert"}) menu.AddItem(t);
  menu.AddSeparator();
  menu.AddItem("+ Add ADSR Stage");
  menu.AddSeparator();
  menu.AddItem(mpLoopOn ? "Loop Region: ON" : "Loop Region: OFF");
  menu.AddSeparator();
  for (const char* t : {"Reset all points", "Reset sustain", "Reset zoom"}) menu.AddItem(t);
  // The choice arrives later, without the mouse position, so the point under the press is
  // remembered here.
  mpMenuPoint = h;
  mpMenuOpen = true;
  ui->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1.0f, y + 1.0f));
}

void VXEnvEditor::mpMouseDrag(float x, float y) {
  const IRECT g = graph();
  const int n = static_cast<int>(mpPoints.size());
  // A loop marker goes before a curve handle, and that before a point. There is no sync here: the
  // drag works on the copy taken earlier.
  if (mpLoopDrag != 0 && n > 0) {
    // Markers snap to the point that is nearest horizontally, since the region is stored as point
    // indices.
    int target = 0;
    float best = 1e30f;
    for (int i = 0; i < n; ++i) {
      const float d = std::fabs(mpX(mpPoints[static_cast<std::size_t>(i)].time) - x);
      if (d < best) {
        best = d;
        target = i;
      }
    }
    if (mpLoopDrag == 1) {
      // Stays at least one point before the end; an end of 1 or less leaves only point 0.
      mpLoopStart = mpLoopEnd < 2 ? 0 : std::min(target, mpLoopEnd - 1);
    } else {
      const int s = mpSustain >= 0 && mpSustain < n ? mpSustain : n - 1;
      // The end does not go beyond the sustain point, except where it must to stay after the
      // start. With start 1, sustain 3 and target 5 it becomes min(5, max(3, 2)) = 3.
      mpLoopEnd = target <= mpLoopStart ? mpLoopStart + 1 : std::min(target, std::max(s, mpLoopStart + 1));
    }
    mpPublishRegion_();
  } else if (mpDragCurve >= 0 && mpDragCurve < n) {
    // Half the graph's height is a change of 1: dragging up 50 pixels in a graph 200 high adds
    // 0.5.
    mpPoints[static_cast<std::size_t>(mpDragCurve)].curve =
        std::clamp((mpCurveDragY - y) / (g.H() * 0.5f) + mpCurveDragStart, -1.0f, 1.0f);
    mpPublishToAtomics();
  } else if (mpDragPoint >= 0 && mpDragPoint < n) {
    float t = 0.0f, v = 0.0f;
    mpScreenToWorld(x, y, t, v);
    MpPoint& p = mpPoints[static_cast<std::size_t>(mpDragPoint)];
    p.level = v;
    if (mpDragPoint > 0) {
      const float lo = mpPoints[static_cast<std::size_t>(mpDragPoint - 1)].time + kMinGap;
      const float hi = mpDragPoint + 1 < n ? mpPoints[static_cast<std::size_t>(mpDragPoint + 1)].time - kMinGap : kMaxLastTime;
      // Points cannot pass each other, so the dragged index stays valid. Neighbours closer than
      // two gaps make hi smaller than lo, a case std::clamp does not allow.
      p.time = t < lo ? lo : std::min(t, hi);
    } else {
      p.time = 0.0f;
    }
    mpPublishToAtomics();
  } else {
    return;
  }
  SetDirty(false);
}

// Weights each inner level 1-2-1 with its neighbours and leaves both ends alone: 0, 1, 0 becomes
// 0, 0.5, 0. Reading from a copy keeps already smoothed values out of the next sum. The caller
// publishes.
void VXEnvEditor::mpSmoothLevels() {
  const int n = static_cast<int>(mpPoints.size());
  if (n < 3) return;
  const std::vector<MpPoint> old = mpPoints;
  for (int i = 1; i + 1 < n; ++i)
    mpPoints[static_cast<std::size_t>(i)].level =
        (old[static_cast<std::size_t>(i - 1)].level + 2.0f * old[static_cast<std::size_t>(i)].level + old[static_cast<std::size_t>(i + 1)].level) / 4.0f;
}

void VXEnvEditor::mpNormalizeLevels() {
  float m = 0.0f;
  for (const MpPoint& p : mpPoints) m = std::max(m, std::fabs(p.level));
  // An almost silent shape is left alone, which also avoids a division by zero. Otherwise the peak
  // becomes 1: levels 0.2 and 0.5 turn into 0.4 and 1.
  if (m < 0.001f) return;
  for (MpPoint& p : mpPoints) p.level = std::clamp(p.level / m, -1.0f, 1.0f);
}

void VXEnvEditor::mpAddAdsrStage() {
  // The stage adds four points, so at most 44 + 4 = 48 result.
  if (mpPoints.size() > 44) return;
  if (mpPoints.empty()) mpPoints.push_back({});
  const int n = static_cast<int>(mpPoints.size());
  // The existing points count as one stage per four, at least one, and shrink to make room for one
  // more. Four points give b = 1 and s = 0.5, eight give b = 2 and s = 2/3.
  const int b = n / 4 >= 2 ? n / 4 : 1;
  const float s = static_cast<float>(b) / static_cast<float>(b + 1);
  for (MpPoint& p : mpPoints) p.time *= s;
  // The new stage takes the time from 4 * s to 4. With s = 0.5 that is 2 to 4, which puts its
  // points at 2.3, 2.8, 3.3 and 4.
  const float d = 4.0f * s, f = 4.0f - d;
  mpPoints.push_back({d + 0.15f * f, 1.0f, 0.0f, 1});
  mpPoints.push_back({d + 0.4f * f, 0.55f, 0.0f, 2});
  // Tag 3 is also the hold tag, so the stretch up to this point is flat at the level of the point
  // before.
  mpPoints.push_back({d + 0.65f * f, 0.55f, 0.0f, 3});
  mpPoints.push_back({4.0f, 0.0f, 0.0f, 4});
  mpSustain = static_cast<int>(mpPoints.size()) - 1;
}

void VXEnvEditor::mpMenuChoice_(const std::string& text) {
  mpMenuOpen = false;
  // The shape may have changed while the menu was open, so the copy is renewed and the remembered
  // point is checked against the new count.
  mpSyncFromAtomics();
  const int n = static_cast<int>(mpPoints.size());
  const int p = mpMenuPoint;
  const bool valid = p >= 0 && p < n;
  // Matching is by substring and case-sensitive, which keeps "Set as Sustain" apart from "Reset
  // sustain".
  auto has = [&text](const char* s) { return text.find(s) != std::string::npos; };
  if (has("Delete point")) {
    if (valid && n >= 3) mpDeletePoint_(p);
  } else if (has("Set as Sustain")) {
    if (valid) mpSustain = p;
  } else if (has("Loop Region")) {
    mpLoopOn = !mpLoopOn;
    // Switching on with an unusable region sets one from the first point to the sustain, at least
    // one segment long.
    if (mpLoopOn && (mpLoopStart < 0 || mpLoopEnd <= mpLoopStart || mpLoopEnd >= n)) {
      mpLoopStart = 0;
      mpLoopEnd = std::min(std::max(mpSustain, 1), n - 1);
    }
  } else if (has("Loop start here")) {
    if (valid) {
      // Leaves a point for the end: picking the last of four points gives a start of 2, and the
      // end follows to 3 if needed.
      mpLoopStart = std::min(p, n > 2 ? n - 2 : 0);
      if (mpLoopStart >= mpLoopEnd) mpLoopEnd = std::min(mpLoopStart + 1, n - 1);
      mpLoopOn = true;
    }
  } else if (has("Loop end here")) {
    if (valid) {
      // Point 0 cannot be the end, as no start would fit before it; picking it gives 1. If the
      // start is not before the new end, it is moved back.
      mpLoopEnd = p >= 1 ? std::min(p, n > 2 ? n - 1 : 1) : 1;
      if (mpLoopStart >= mpLoopEnd) mpLoopStart = mpLoopEnd < 2 ? 0 : mpLoopEnd - 1;
      mpLoopOn = true;
    }
  } else if (has("Smooth Curve")) {
    mpSmoothLevels();
  } else if (has("Normalize")) {
    mpNormalizeLevels();
  } else if (has("Invert")) {
    for (MpPoint& q : mpPoints) q.level = 1.0f - q.level;
  } else if (has("Add ADSR Stage")) {
    mpAddAdsrStage();
  } else if (has("Reset all points")) {
    mpPoints = {{0.0f, 0.0f, 0.0f, 0}, {0.1f, 1.0f, 0.0f, 0}, {0.5f, 0.7f, 0.0f, 0}, {1.0f, 0.0f, 0.0f, 0}};
    // Sustain goes on the 0.7 point. The loop indices are not reset; publishing clamps them to the
    // four points.
    mpSustain = 2;
  } else if (has("Reset sustain")) {
    mpSustain = n >= 3 ? n - 2 : 0;
  } else if (has("Reset zoom")) {
    viewZoom = 1.0f;
    viewPan = 0.0f;
  }
  // Runs for each choice, even one that only changes the view. The undo step follows the publish
  // so that it comes after the change, and the edited flag raised by publishing is then cleared.
  mpPublishToAtomics();
  if (Corvalith* plug = plug_()) vxface::pushAuxUndo(*plug, true);
  mpEdited = false;
  SetDirty(false);
}

// Writes 128 levels spread evenly over the envelope's length, both ends included, so out must have
// room for them. With fewer than two points it writes zeros.
void VXEnvEditor::bakeShapeMp_(float* out) {
  mpSyncFromAtomics();
  const int n = static_cast<int>(mpPoints.size());
  if (n < 2) {
    std::fill(out, out + 128, 0.0f);
    return;
  }
  const float last = std::max(mpPoints.back().time, 0.000001f);
  // Times only rise with j, so the segment index moves forward and does not restart for each
  // sample.
  int i = 1;
  for (int j = 0; j < 128; ++j) {
    const float t = last * static_cast<float>(j) / 127.0f;
    while (i < n - 1 && t > mpPoints[static_cast<std::size_t>(i)].time) ++i;
    const MpPoint& a = mpPoints[static_cast<std::size_t>(i - 1)];
    const MpPoint& b = mpPoints[static_cast<std::size_t>(i)];
    float v;
    if (b.tag == kHoldTag) {
      // The sample at the very end of a hold still reads the held level, not the level it jumps
      // to.
      v = a.level;
    } else {
      const float f = std::clamp((t - a.time) / std::max(b.time - a.time, 0.000001f), 0.0f, 1.0f);
      v = segmentLevel(a.level, b.level, f, b.curve);
    }
    out[j] = std::clamp(v, 0.0f, 1.0f);
  }
}

// ---- drawing ----------------------------------------------------------------------------------------------

namespace {

// The curve's vertices: 32 pieces per segment, a step for a hold segment.
void buildPath(const std::vector<VXEnvEditor::MpPoint>& pts, const VXEnvEditor& e, std::vector<Pt>& out) {
  out.clear();
  // Needs at least one point; drawMultiPoint returns early below two.
  out.push_back({e.mpX(pts[0].time), e.mpY(pts[0].level)});
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const float x0 = e.mpX(pts[i - 1].time), y0 = e.mpY(pts[i - 1].level);
    const float x1 = e.mpX(pts[i].time), y1 = e.mpY(pts[i].level);
    if (pts[i].tag == kHoldTag) {
      // Two corners make the step: along the old level to the point's time, then straight to the
      // new level.
      out.push_back({x1, y0});
      out.push_back({x1, y1});
      continue;
    }
    for (int j = 1; j <= 32; ++j) {
      const float s = static_cast<float>(j) / 32.0f;
      // The bend is applied to screen heights directly. That matches bending the levels, because
      // mpY maps levels within 0..1 linearly.
      out.push_back({x0 + s * (x1 - x0), segmentLevel(y0, y1, s, pts[i].curve)});
    }
  }
}

} // namespace

void VXEnvEditor::drawMultiPoint(IGraphics& g) {
  // One shader for all editors, kept from one draw to the next.
  static VXGLEnvShader shader;
  shader.draw(g, mRECT, 1.0f, true);
  g.DrawRoundRect(VXStyle::glVizBord, mRECT, 6.0f, nullptr, 1.0f);
  mpSyncFromAtomics();
  const int n = static_cast<int>(mpPoints.size());
  if (n < 2) return;
  const IRECT gr = graph();
  const float L = gr.L, T = gr.T, R = gr.R, B = gr.B;
  bool live = false;
  float lx = 0.0f, ly = 0.0f;
  int liveSeg = -1;
  const vxnode::EnvRecord rec = liveRecord();
  if (liveCells && rec.stage >= 0 && mpPoints.back().time > 0.0001f) {
    // Progress covers the whole length: 0.5 with a last time of 2 puts the playhead at time 1. The
    // last segment is the default if no point is late enough.
    const float t = mpPoints.back().time * std::clamp(rec.progress, 0.0f, 1.0f);
    int i = n - 1;
    for (int k = 1; k < n; ++k)
      if (mpPoints[static_cast<std::size_t>(k)].time >= t) {
        i = k;
        break;
      }
    const MpPoint& a = mpPoints[static_cast<std::size_t>(i - 1)];
    const MpPoint& b = mpPoints[static_cast<std::size_t>(i)];
    const float f = std::clamp((t - a.time) / std::max(b.time - a.time, 0.000001f), 0.0f, 1.0f);
    lx = mpX(a.time) + f * (mpX(b.time) - mpX(a.time));
    ly = b.tag == kHoldTag ? mpY(a.level) : segmentLevel(mpY(a.level), mpY(b.level), f, b.curve);
    live = true;
    liveSeg = i;
  }
  std::vector<Pt> path;
  buildPath(mpPoints, *this, path);
  g.PushClip(gr);
  if (live) {
    std::vector<Pt> played, rest;
    // A hold has vertices only at its corners, so splitting the path at a vertex would miss a
    // playhead on the flat part. The half pixel leaves out the drop itself.
    const bool inHoldFlat = mpPoints[static_cast<std::size_t>(liveSeg)].tag == kHoldTag &&
                            lx < mpX(mpPoints[static_cast<std::size_t>(liveSeg)].time) - 0.5f;
    for (const Pt& v : path) {
      // The vertex just past the playhead is included, and the rest begins at the last one before
      // it. The two parts overlap, so the curve has no gap at the split.
      played.push_back(v);
      if (v.x > lx + 0.5f) break;
    }
    std::size_t first = 0;
    while (first + 1 < path.size() && path[first + 1].x < lx - 0.5f) ++first;
    rest.assign(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
    if (inHoldFlat) {
      const float y0 = mpY(mpPoints[static_cast<std::size_t>(liveSeg - 1)].level);
      while (!played.empty() && played.back().x > lx) played.pop_back();
      // Both parts are cut back to the playhead and get a vertex of their own on the held level.
      played.push_back({lx, y0});
      while (!rest.empty() && rest.front().x < lx) rest.erase(rest.begin());
      rest.insert(rest.begin(), {lx, y0});
    }
    // The played part closes down at the playhead and the unplayed part opens
    // there, so the two fills meet under the live dot.
    vxmodedit::fillUnder(g, played.data(), static_cast<int>(played.size()), T, B, VXStyle::glEnvAccent, 170, played.front().x, lx);
    vxmodedit::strokeCurve(g, played.data(), static_cast<int>(played.size()), VXStyle::glEnvAccent.WithAlpha(110), 3.2f);
    vxmodedit::strokeCurve(g, played.data(), static_cast<int>(played.size()), VXStyle::glEnvCurve, 1.6f);
    vxmodedit::fillUnder(g, rest.data(), static_cast<int>(rest.size()), T, B, VXStyle::glEnvGlow, 95, lx, rest.back().x);
    vxmodedit::strokeCurve(g, rest.data(), static_cast<int>(rest.size()), VXStyle::glEnvGlow.WithAlpha(55), 3.0f);
    vxmodedit::strokeCurve(g, rest.data(), static_cast<int>(rest.size()), VXStyle::glEnvCurve.WithAlpha(160), 1.4f);
  } else {
    vxmodedit::fillUnder(g, path.data(), static_cast<int>(path.size()), T, B, VXStyle::glEnvAccent, 140);
    vxmodedit::strokeCurve(g, path.data(), static_cast<int>(path.size()), VXStyle::glEnvGlow.WithAlpha(85), 2.6f);
    vxmodedit::strokeCurve(g, path.data(), static_cast<int>(path.size()), VXStyle::glEnvCurve, 1.5f);
  }
  // The clip ends before the handles are drawn, so dots at the graph's edge are not cut off.
  g.PopClip();
  for (int i = 1; i < n; ++i) {
    const MpPoint& a = mpPoints[static_cast<std::size_t>(i - 1)];
    const MpPoint& b = mpPoints[static_cast<std::size_t>(i)];
    // The dots mark the places where mpHitCurveHandle looks for a press, so both must use the same
    // midpoint.
    g.FillCircle(VXStyle::glEnvCurve.WithAlpha(150), 0.5f * (mpX(a.time) + mpX(b.time)), 0.5f * (mpY(a.level) + mpY(b.level)), 1.8f);
  }
  static const IColor kTagColour[5] = {{}, {255, 100, 200, 255}, {255, 240, 200, 100}, {255, 110, 230, 230}, {255, 240, 130, 130}};
  static const char* const kTagLetter[5] = {"", "A", "D", "S", "R"};
  for (int j = 0; j < n; ++j) {
    const MpPoint& p = mpPoints[static_cast<std::size_t>(j)];
    const bool dragged = j == mpDragPoint, sus = j == mpSustain;
    const float r = dragged ? 3.2f : sus ? 2.8f : 2.5f;
    const float x = mpX(p.time);
    // Zoom and pan can move points out of view; those are skipped rather than drawn over the
    // surroundings.
    if (x < L - r - 2.0f || x > R + r + 2.0f) continue;
    // Only the drawn dot is moved inwards, so that points at level 0 or 1 show whole.
    const float y = std::clamp(mpY(p.level), T + r, B - r);
    g.FillCircle((sus ? VXStyle::glEnvAccent : VXStyle::glEnvGlow).WithAlpha(dragged ? 150 : sus ? 120 : 60), x, y, r + 1.5f);
    g.FillCircle(dragged ? VXStyle::glEnvHandleDrag : sus ? VXStyle::glEnvAccent : VXStyle::glEnvHandle, x, y, r);
    g.DrawCircle(sus ? VXStyle::glEnvAccent : VXStyle::glEnvCurve, x, y, r, nullptr, 0.9f);
    // The sustain mark takes the place of the tag letter on that point.
    if (sus)
      g.DrawText(text(9.0f, VXStyle::glEnvLabel), "S", IRECT(x - 6.0f, y - 16.0f, x + 6.0f, y - 7.0f));
    else if (p.tag >= 1 && p.tag <= 4)
      g.DrawText(text(8.0f, kTagColour[p.tag]), kTagLetter[p.tag], IRECT(x - 6.0f, y - 14.0f, x + 6.0f, y - 6.0f));
  }
  if (live) drawTrailAndDot_(g, lx, ly);
  // A region whose ends coincide has no width and is left out.
  if (mpLoopOn && mpLoopStart >= 0 && mpLoopStart < mpLoopEnd && mpLoopEnd < n) {
    vxmodedit::drawLoopRegion(g, gr, mpX(mpPoints[static_cast<std::size_t>(mpLoopStart)].time),
                              mpX(mpPoints[static_cast<std::size_t>(mpLoopEnd)].time));
  }
}

void VXEnvEditor::drawTrailAndDot_(IGraphics& g, float x, float y) {
  // The trail is a ring of recent positions with trailAt as the next slot to write. One position
  // is added per draw, so its length in time depends on the redraw rate.
  trailX[static_cast<std::size_t>(trailAt)] = x;
  trailY[static_cast<std::size_t>(trailAt)] = y;
  trailAt = (trailAt + 1) % kTrail;
  trailCount = std::min(trailCount + 1, kTrail);
  for (int j = 0; j < trailCount; ++j) {
    // Counts back from the newest entry. The added 2 * kTrail keeps the remainder from going
    // negative: with trailAt 0 and j at kTrail - 1 the sum is kTrail, which is slot 0.
    const auto k = static_cast<std::size_t>((trailAt - 1 - j + 2 * kTrail) % kTrail);
    const float f = static_cast<float>(j) / kTrail;
    // Alpha falls from 99 at the newest position towards 0, and the radius from 2 towards 0.8.
    g.FillCircle(VXStyle::glEnvAccent.WithAlpha(static_cast<int>((1.0f - f) * 0.55f * 180.0f)), trailX[k], trailY[k],
                 2.0f * (1.0f - 0.6f * f));
  }
  g.FillCircle(VXStyle::glEnvAccent.WithAlpha(45), x, y, 7.0f);
  g.FillCircle(VXStyle::glEnvAccent.WithAlpha(110), x, y, 4.6f);
  g.FillEllipse(IColor(220, 8, 10, 16), IRECT(x - 3.6f, y - 3.6f, x + 3.6f, y + 3.6f));
  g.FillEllipse(IColor(255, 150, 220, 255), IRECT(x - 2.3f, y - 2.3f, x + 2.3f, y + 2.3f));
}

// ---- shape browser ----------------------------------------------------------------------------------------

void VXEnvEditor::openShapeBrowser() {
  // A picked shape is loaded into the multi-point copy, so the envelope is put in that mode before
  // the browser opens.
  if (params.mode >= 0 && !mpMode()) {
    sendAndSync_(params.mode, 1.0);
    gestures.endAll();
  }
  // The stored folder is read only while none is set. The scan runs at each opening, so files
  // added in the meantime appear.
  if (sEnvShapeFolder.empty()) sEnvShapeFolder = vxprefs::dirGet_("envShapes");
  scanShapeFolder(sEnvShapeFolder);
  browserOpen = true;
  browserHover = -1;
  browserScroll = 0.0f;
  SetDirty(false);
}

void VXEnvEditor::pickShapeFolder() {
  IGraphics* ui = GetUI();
  if (!ui) return;
  std::string file, dir = vxprefs::dirGet_("envShapes");
  // A file dialog stands in for a folder choice: picking any drawing selects the folder that
  // contains it. Cancelling leaves the file name empty and the folder as it was.
  ui->PromptForFile(file, dir, EFileAction::Open, "svg", "Load Envelope Shape Picture");
  if (file.empty()) return;
  const auto cut = file.find_last_of("/\\");
  sEnvShapeFolder = cut == std::string::npos ? file : file.substr(0, cut);
  scanShapeFolder(sEnvShapeFolder);
}

void VXEnvEditor::scanShapeFolder(const std::string& folder) {
  shapeNames.clear();
  shapeCurves.clear();
  browserScroll = 0.0f;
  if (!plug_()) return;
  for (const std::string& path : vxface::listSvgFolder(folder.c_str())) {
    std::vector<float> frame(512, 0.0f);
    // A file that cannot be turned into a curve is skipped before either list grows, so names and
    // curves keep matching indices.
    if (!vxface::svgFileToFrame(path.c_str(), frame.data())) continue;
    const auto [lo, hi] = std::minmax_element(frame.begin(), frame.end());
    // Both values are taken before the loop, since lo and hi point into the frame it rewrites. A
    // flat drawing gets the minimum range and comes out as zeros.
    const float mn = *lo, range = *hi - *lo > 0.0001f ? *hi - *lo : 0.0001f;
    for (float& v : frame) v = (v - mn) / range;
    shapeNames.push_back(VXLFODisplay::shapeDisplayName(path, false));
    shapeCurves.push_back(std::move(frame));
  }
}

// Reduces a sampled curve to a few points by splitting it repeatedly where it strays furthest from
// a straight line. Curves under 8 samples are ignored and change nothing.
void VXEnvEditor::applyShapeToMp(const std::vector<float>& curve) {
  const int n = static_cast<int>(curve.size());
  if (n < 8) return;
  auto px = [n](int i) { return static_cast<float>(i) / static_cast<float>(n - 1); };
  auto py = [&curve](int i) { return std::clamp(curve[static_cast<std::size_t>(i)], 0.0f, 1.0f); };
  std::vector<bool> keep(static_cast<std::size_t>(n), false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<int, int>> stack{{0, n - 1}};
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    if (b - a < 2) continue;
    const float dx = px(b) - px(a), dy = py(b) - py(a);
    const float len = std::sqrt(dx * dx + dy * dy) + 1e-9f;
    int best = -1;
    // Tolerance in the unit square: a stretch whose samples stay within 0.02 of its chord needs no
    // further point.
    float bestD = 0.02f;
    for (int j = a + 1; j < b; ++j) {
      // Perpendicular distance to the chord. On a flat chord from (0, 0) to (1, 0), a sample at
      // height 0.3 gives 0.3 and is kept if it is the furthest.
      const float d = std::fabs(dx * (py(j) - py(a)) - dy * (px(j) - px(a))) / len;
      if (d > bestD) {
        bestD = d;
        best = j;
      }
    }
    if (best < 0) continue;
    keep[static_cast<std::size_t>(best)] = true;
    stack.push_back({a, best});
    stack.push_back({best, b});
  }
  std::vector<int> kept;
  for (int i = 0; i < n; ++i)
    if (keep[static_cast<std::size_t>(i)]) kept.push_back(i);
  // Thins out to 24 by removing the inner point whose neighbours are closest in time. The gaps are
  // measured again after each removal, and both ends stay.
  while (kept.size() > 24) {
    std::size_t drop = 1;
    float gap = 1e30f;
    for (std::size_t k = 1; k + 1 < kept.size(); ++k) {
      const float d = px(kept[k + 1]) - px(kept[k - 1]);
      if (d < gap) {
        gap = d;
        drop = k;
      }
    }
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  mpPoints.clear();
  // Stretches the shape over 4 time units with straight, untagged segments.
  for (int i : kept) mpPoints.push_back({4.0f * px(i), py(i), 0.0f, 0});
  mpPoints.front().time = 0.0f;
  mpSustain = static_cast<int>(mpPoints.size()) - 1;
  // Loop indices from the earlier shape say nothing about the new points, so the loop is switched
  // off; publishing clamps the indices.
  mpLoopOn = false;
  mpPublishToAtomics();
}

// Repeats the cell layout of drawShapeBrowser, so both must change together. Cell 5 is column 1,
// row 1, with its top at 18 + 39 = 57 before scrolling. The gaps between cells give -1.
int VXEnvEditor::browserCellAt_(float x, float y) const {
  const float cw = (mRECT.W() - 8.0f) / 4.0f;
  for (int i = 0; i < static_cast<int>(shapeCurves.size()); ++i) {
    const int c = i % 4, r = i / 4;
    const float l = mRECT.L + 4.0f + static_cast<float>(c) * cw + 1.0f, rr = mRECT.L + 4.0f + static_cast<float>(c + 1) * cw - 2.0f;
    const float t = mRECT.T + 18.0f + 39.0f * static_cast<float>(r) - browserScroll, b = t + 36.0f;
    if (x >= l && x < rr && y >= t && y < b) return i;
  }
  return -1;
}

bool VXEnvEditor::shapeBrowserMouseDown(float x, float y) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R;
  (void)L;
  // The close and folder buttons are tested before the cells, because a scrolled cell may lie
  // beneath them.
  if (x >= R - 18.0f && x < R - 2.0f && y >= T + 1.0f && y < T + 16.0f) {
    browserOpen = false;
  } else if (x >= R - 66.0f && x < R - 22.0f && y >= T + 2.0f && y < T + 15.0f) {
    pickShapeFolder();
  } else if (const int i = browserCellAt_(x, y); i >= 0) {
    // Loading replaces the points and the sustain and turns the loop off; the sync supplies the
    // loop ends that go out with them.
    mpSyncFromAtomics();
    applyShapeToMp(shapeCurves[static_cast<std::size_t>(i)]);
    browserOpen = false;
  }
  SetDirty(false);
  return true;
}

void VXEnvEditor::drawShapeBrowser(IGraphics& g) {
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  g.FillRoundRect(IColor(248, 14, 16, 22), mRECT, 4.0f);
  const float cw = (R - L - 8.0f) / 4.0f;
  for (int i = 0; i < static_cast<int>(shapeCurves.size()); ++i) {
    const int c = i % 4, r = i / 4;
    const IRECT cell(L + 4.0f + static_cast<float>(c) * cw + 1.0f, T + 18.0f + 39.0f * static_cast<float>(r) - browserScroll,
                     L + 4.0f + static_cast<float>(c + 1) * cw - 2.0f, T + 18.0f + 39.0f * static_cast<float>(r) - browserScroll + 36.0f);
    // Cells entirely under the title bar or below the panel are skipped; partly visible ones are
    // drawn in full.
    if (!(cell.B > T + 18.0f && cell.T < B - 4.0f)) continue;
    const bool hov = i == browserHover;
    g.FillRoundRect(hov ? IColor(255, 40, 60, 84) : IColor(255, 24, 26, 34), cell, 3.0f);
    g.DrawRoundRect(hov ? IColor(255, 120, 210, 190) : IColor(150, 60, 70, 90), cell, 3.0f, nullptr, hov ? 1.4f : 0.8f);
    const IRECT pv(cell.L + 3.0f, cell.T + 3.0f, cell.R - 3.0f, cell.B - 10.0f);
    const auto& curve = shapeCurves[static_cast<std::size_t>(i)];
    std::array<Pt, 41> pts;
    for (int j = 0; j <= 40; ++j) {
      // Takes 41 of the 512 samples the scan stores: j = 20 reads index 255, and j = 40 the last
      // one.
      const float v = curve[static_cast<std::size_t>(std::min(static_cast<int>(static_cast<float>(j) / 40.0f * 511.0f), 511))];
      pts[static_cast<std::size_t>(j)] = {pv.L + static_cast<float>(j) / 40.0f * pv.W(), pv.B - v * pv.H()};
    }
    g.PathClear();
    g.PathMoveTo(pv.L, pv.B);
    for (const Pt& p : pts) g.PathLineTo(p.x, p.y);
    g.PathLineTo(pv.R, pv.B);
    g.PathClose();
    g.PathFill(IPattern(IColor(hov ? 90 : 60, 190, 150, 245)));
    // The outline is a second, open path, so the stroke follows the curve without the baseline and
    // sides of the filled shape.
    g.PathClear();
    g.PathMoveTo(pts[0].x, pts[0].y);
    for (const Pt& p : pts) g.PathLineTo(p.x, p.y);
    g.PathStroke(IPattern(hov ? IColor(255, 255, 240, 160) : IColor(230, 190, 150, 245)), 1.2f);
    g.DrawText(text(8.0f, IColor(225, 205, 205, 215), EAlign::Center, EVAlign::Bottom), shapeNames[static_cast<std::size_t>(i)].c_str(),
               IRECT(cell.L, cell.B - 9.0f, cell.R, cell.B - 1.0f));
  }
  // The title bar is drawn after the cells to cover those scrolled up beneath it.
  g.FillRect(IColor(255, 18, 20, 28), IRECT(L + 1.0f, T + 1.0f, R - 1.0f, T + 16.0f));
  g.DrawRoundRect(VXStyle::glVizBord, mRECT, 4.0f, nullptr, 1.0f);
  g.DrawText(text(10.0f, IColor(255, 180, 240, 220), EAlign::Near), shapeCurves.empty() ? "No SVGs - pick Folder" : "ENV SHAPES - click to load",
             IRECT(L + 6.0f, T + 1.0f, R - 90.0f, T + 15.0f));
  // These edges and those of the X must match the areas tested in shapeBrowserMouseDown.
  const IRECT folder(R - 66.0f, T + 2.0f, R - 22.0f, T + 15.0f);
  g.FillRoundRect(IColor(255, 40, 44, 56), folder, 3.0f);
  g.DrawText(text(9.0f, IColor(255, 150, 220, 255)), "Folder", folder);
  g.DrawText(text(13.0f, IColor(255, 235, 150, 150)), "X", IRECT(R - 18.0f, T + 1.0f, R - 2.0f, T + 16.0f));
}

/*
 * Follows the strongest live modulation among a control's candidate parameters and paints its
 * recent course as a filled trace. All state sits in the caller's Shadow: shadowPick sets
 * destination, scale and source, push feeds the ring, and shadowDraw only reads. shadowFrame runs
 * them in that order, which matters because a pick may empty the ring before the new sample goes
 * in.
 */
#include "ui/mod/LiveShadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <cairo.h>

#include "app/EditorFace.h"
#include "engine/core/ModIds.h"
#include "framework/graphics/IGraphics.h"
#include "ui/mod/ModParamMap.h"

using namespace iplug::igraphics;

namespace vxlive {

namespace {

constexpr int kLastDest = 788;
constexpr int kLastSource = 69;
// Serves twice: a candidate must exceed this depth to be picked, and shadowDraw draws nothing at
// or below it, so its division by scale never meets zero.
constexpr float kMinScale = 0.0001f;
constexpr int kSourceEvery = 30;
constexpr int kMinPoints = 4;
// Share of the height the trace may use on each side of the middle: at a height of 100 it reaches
// 46 up and 46 down.
constexpr float kBand = 0.46f;

// Order counts in these tables: on equal depth shadowPick keeps the earlier entry, and drawRow
// gives its limited cells to the first ones that qualify.
constexpr Cand kOsc1[] = {{66, "Lvl"},  {275, "Pit"},  {1449, "P12"}, {276, "Fin"}, {211, "WtP"},  {117, "Shp"},
                          {760, "Mrp"}, {763, "W1"},   {764, "W2"},   {765, "W3"},  {114, "F>2"},  {170, "F>3"},
                          {115, "Rx2"}, {175, "Rx3"},  {1063, "Fb"},  {1066, "Sub"}, {1426, "SbF"}, {242, "Pan"},
                          {37, "Uni"},  {383, "Det"},  {1090, "Wid"}, {853, "Drf"}, {856, "Jit"},  {59, "Phs"}};
constexpr Cand kOsc2[] = {{61, "Lvl"},  {62, "Pit"},   {1450, "P12"}, {63, "Fin"},   {212, "WtP"},  {119, "Shp"},
                          {761, "Mrp"}, {766, "W1"},   {767, "W2"},   {768, "W3"},   {171, "F>1"},  {172, "F>3"},
                          {176, "Rx3"}, {1064, "Fb"},  {1067, "Sub"}, {1427, "SbF"}, {243, "Pan"},  {64, "Uni"},
                          {384, "Det"}, {1091, "Wid"}, {854, "Drf"},  {857, "Jit"},  {65, "Phs"}};
constexpr Cand kOsc3[] = {{68, "Lvl"},  {69, "Pit"},   {1451, "P12"}, {70, "Fin"},   {213, "WtP"},  {121, "Shp"},
                          {762, "Mrp"}, {769, "W1"},   {770, "W2"},   {771, "W3"},   {173, "F>1"},  {174, "F>2"},
                          {1065, "Fb"}, {1068, "Sub"}, {1428, "SbF"}, {244, "Pan"},  {71, "Uni"},   {385, "Det"},
                          {1092, "Wid"}, {855, "Drf"}, {858, "Jit"},  {72, "Phs"}};

std::optional<vxapp::ModView> liveOf(const IControl* control) {
  const Corvalith* plug = vxapp::instrumentFor(control);
  if (!plug) return std::nullopt;
  return vxface::modView(*plug);
}

} // namespace

// writeIndex is the next slot to overwrite, hence the oldest sample once the ring is full. After
// 130 pushes writeIndex is 2 and count stays at 128.
void Shadow::push(float v) {
  history[static_cast<std::size_t>(writeIndex)] = v;
  writeIndex = (writeIndex + 1) % kHistory;
  count = std::min(kHistory, count + 1);
}

const Cand* oscCands(int osc, int& count) {
  if (osc <= 0) {
    count = static_cast<int>(std::size(kOsc1));
    return kOsc1;
  }
  if (osc == 1) {
    count = static_cast<int>(std::size(kOsc2));
    return kOsc2;
  }
  count = static_cast<int>(std::size(kOsc3));
  return kOsc3;
}

void shadowPick(const IControl* control, const Cand* cands, int count, Shadow& shadow) {
  if (!control || !cands || count <= 0) return;
  const std::optional<vxapp::ModView> live = liveOf(control);
  int best = -1;
  float bestDepth = kMinScale;
  // Without a live view the loop is skipped, best stays -1 and the code below clears the shadow.
  for (int i = 0; i < count && live; ++i) {
    const int dest = vxmoddrag::paramToModDest(cands[i].param);
    if (dest < 1 || dest > kLastDest) continue;
    const float depth = live->destAbs(dest);
    if (depth > bestDepth) {
      bestDepth = depth;
      best = dest;
    }
  }
  shadow.scale = bestDepth;
  // Samples of one destination mean nothing for another, so a change empties the ring; the old
  // floats stay in the array but count hides them.
  if (best != shadow.dest) {
    shadow.dest = best;
    shadow.writeIndex = shadow.count = 0;
    shadow.source = -1;
  }
  if (shadow.dest < 0) return;
  // The route scan runs when tick is a multiple of 30, so on calls 1, 31 and 61 that have a
  // destination. If the destination changes in between, source stays -1 and the trace is drawn in
  // the neutral colour until the next scan.
  if (shadow.tick++ % kSourceEvery != 0) return;
  shadow.source = -1;
  const auto* plug = vxface::instrument(control->GetDelegate());
  if (!plug) return;
  // Starts below zero so that even a route of depth 0 can become the source.
  float bestAbs = -1.0f;
  const int n = vxface::extraModSlotCount(*plug);
  for (int i = 0; i < n; ++i) {
    if (i >= vxface::extraModSlotCount(*plug)) continue;
    const vxnode::ExtraSlot r = vxface::extraModSlot(*plug, i);
    if (r.bypass || r.dest != shadow.dest) continue;
    if (std::fabs(r.depth) > bestAbs) {
      bestAbs = std::fabs(r.depth);
      shadow.source = r.source;
    }
  }
}

float liveOffset(const IControl* control, const Shadow& shadow) {
  const std::optional<vxapp::ModView> live = liveOf(control);
  if (!live || shadow.dest < 1 || shadow.dest > kLastDest) return 0.0f;
  return live->destOffset(shadow.dest);
}

void shadowFrame(IGraphics& g, const IControl* control, const Cand* cands, int count, Shadow& shadow, const IRECT& r,
                 bool withLabel) {
  shadowPick(control, cands, count, shadow);
  if (shadow.dest >= 0) shadow.push(liveOffset(control, shadow));
  shadowDraw(g, r, shadow, withLabel);
}

void shadowDraw(IGraphics& g, const IRECT& r, const Shadow& shadow, bool withLabel) {
  // The minimum of four points also keeps n - 1 below from being zero.
  if (shadow.dest == -1 || shadow.count < kMinPoints || shadow.scale <= kMinScale) return;
  if (r.W() < 8.0f || r.H() < 8.0f) return;
  // The source's own colour, as its routes, rings and matrix rows show it.
  const IColor base = shadow.source > 0 ? vxModSrcColor(shadow.source).WithAlpha(255) : IColor(255, 180, 200, 220);
  const float m = 0.5f * (r.T + r.B), a = kBand * r.H();
  const int n = shadow.count;
  const auto point = [&](int k, float& x, float& y) {
    // k = 0 is the oldest sample. The second modulo is needed because % keeps the sign: with
    // writeIndex 2, n 128 and k 0, -126 becomes slot 2.
    const int idx = ((shadow.writeIndex - n + k) % Shadow::kHistory + Shadow::kHistory) % Shadow::kHistory;
    // scale is the present depth, so samples taken at a greater depth can exceed 1 and are
    // clamped.
    const float v = std::clamp(shadow.history[static_cast<std::size_t>(idx)] / shadow.scale, -1.0f, 1.0f);
    x = r.L + static_cast<float>(k) / static_cast<float>(n - 1) * r.W();
    y = m - v * a;
  };
  float x = 0.0f, y = 0.0f;
  // Long polylines: the quicker anti-aliasing keeps a live redraw cheap.
  cairo_t* cr = g.GetDrawContext();
  if (cr) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  g.PathClear();
  // Starting and ending on the middle line closes the fill between the trace and zero.
  g.PathMoveTo(r.L, m);
  for (int k = 0; k < n; ++k) {
    point(k, x, y);
    g.PathLineTo(x, y);
  }
  g.PathLineTo(r.R, m);
  g.PathClose();
  g.PathFill(IPattern(base.WithAlpha(46)));
  // The trace is built again as an open path, so the stroke leaves out the edges along the middle
  // line.
  g.PathClear();
  for (int k = 0; k < n; ++k) {
    point(k, x, y);
    if (k == 0)
      g.PathMoveTo(x, y);
    else
      g.PathLineTo(x, y);
  }
  g.PathStroke(IPattern(base.WithAlpha(165)), 2.2f);
  if (cr) cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  if (!withLabel) return;
  char label[64];
  const char* dst = vxnode::modDestShortLabel(std::clamp(shadow.dest, 0, kLastDest));
  if (shadow.source > 0)
    std::snprintf(label, sizeof(label), "%s \xE2\x86\x92 %s", vxnode::modSourceShortLabel(std::min(shadow.source, kLastSource)), dst);
  else
    std::snprintf(label, sizeof(label), "mod \xE2\x86\x92 %s", dst);
  g.DrawText(IText(8.5f, base.WithAlpha(165), kDefaultFontID, EAlign::Near, EVAlign::Top), label,
             IRECT(r.L + 2.0f, r.T + 1.0f, r.R, r.T + 12.0f));
}

} // namespace vxlive

/*
 * Turns mouse input into edits of one modulation shape and keeps its two forms in step: a node
 * list and the sample table baked from it. Dragging or inserting a node rebakes the table, while
 * painting writes samples first and derives the nodes on release. A press picks one editing mode
 * through state such as dragNode, curveSeg or panning; drag events act on that mode, and release
 * clears it and records undo if the edit hash changed. The drawn shape is also sampled and written
 * to a shape table shared through the instrument.
 */
#include "ui/mod/LfoShapeEditor.h"

#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/ModEditCommon.h"

using namespace iplug::igraphics;

namespace {

// Smallest phase distance kept between a dragged inner node and its neighbours, and between a new
// node and the two ends.
constexpr float kNodeGap = 0.0005f;
// Squared pixel distance, so hit tests need no square root: 81 is a reach of 9 pixels, and a point
// exactly 9 away misses.
constexpr float kHitRadiusSq = 81.0f;

// Wraps a phase into one cycle, also below zero: 1.25 gives 0.25, -0.25 gives 0.75, and exactly 1
// gives 0.
float frac(float x) { return x - std::floor(x); }

// Rounds half away from zero.
float snapTo(float x, int n) { return static_cast<float>(std::lround(x * static_cast<float>(n))) / static_cast<float>(n); }

} // namespace

VXLFODisplay::VXLFODisplay(const IRECT& bounds, int shape, const IColor& accentColor, const IColor& secondColor,
                           const char* text, int s, int rate, int depth)
    : IControl(bounds), slot(s), shapeParam(shape), rateParam(rate), depthParam(depth), label(text ? text : ""),
      accent(accentColor), second(secondColor) {
  // Its picture follows parameters and renders; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
  steps.count = 16;
  // Fills all kMaxSteps entries, not just the 16 in use, so raising the count later brings in
  // steps whose gate and ratchet are already 1.
  for (int i = 0; i < vxnode::StepSeq::kMaxSteps; ++i) {
    steps.gate[i] = 1;
    steps.ratchet[i] = 1;
  }
}

// The keeper list holds a raw pointer to this control, so it must be removed before the object
// goes. Gestures still open are closed here too, since no mouse release will follow.
VXLFODisplay::~VXLFODisplay() {
  vxmodedit::dropShapeKeeper(this);
  gestures.endAll();
}

void VXLFODisplay::OnAttached() {
  // Hidden, the display hands its picture only to those who read it.
  if (slot >= kFirstSlot && slot <= kLastSlot) vxmodedit::addShapeKeeper(vxapp::instrumentFor(this), slot - kFirstSlot, this);
}

// The restore comes before the publish, so the table receives the restored shape and not the one
// it replaced.
void VXLFODisplay::keepShapeCurrent() {
  // A restore taken here is drawn at the next frame, as if IsDirty had taken it.
  if (takeRestoredShape_()) SetDirty(false);
  publishShapeIfChanged_();
}

Corvalith* VXLFODisplay::plug_() const { return vxmodedit::plugOf(*this, plugCache_); }

void VXLFODisplay::pushUndo_() {
  if (Corvalith* p = plug_()) vxface::pushAuxUndo(*p, true);
}

// ---- the node model --------------------------------------------------------------------------------

void VXLFODisplay::rebuildWaveFromNodes() {
  // One segment needs two nodes; with fewer, customWave keeps its last content. The ends are then
  // pinned to 0 and 1 so the baked curve covers the whole cycle.
  if (nodes.size() < 2) return;
  nodes.front().x = 0.0f;
  nodes.back().x = 1.0f;
  vxlfo::bakeNodes(nodes.data(), static_cast<int>(nodes.size()), customWave.data(), kWave);
}

// The reverse of rebuildWaveFromNodes. It replaces the node list, so an index such as dragNode
// taken before the call may no longer mean the same node.
void VXLFODisplay::syncNodesFromWave() {
  vxlfo::deriveNodes(customWave.data(), nodes);
  nodesValid = true;
}

// Call after customWave and nodes both hold the new state, since both are sent out from here.
// Resetting curveStamp makes the cached display curve count as stale.
void VXLFODisplay::notifyWaveChanged() {
  curveStamp = -2;
  if (onWaveChanged && slot >= 0) onWaveChanged(slot, customWave.data(), kWave);
  notifyNodesChanged_();
}

void VXLFODisplay::notifyNodesChanged_() {
  if (!onNodesChanged || slot < 0) return;
  std::array<Node, kMaxNodes> buf{};
  // The list can be longer than kMaxNodes when it came in through SetCustomWaveWithNodes; the
  // surplus is not sent. The buffer lives only for this call, so a receiver must copy what it
  // keeps.
  const int n = std::min(static_cast<int>(nodes.size()), kMaxNodes);
  std::copy(nodes.begin(), nodes.begin() + n, buf.begin());
  onNodesChanged(slot, buf.data(), n);
}

// Loads a shape from outside without firing the change callbacks, so loading does not echo back as
// an edit. Fewer than kWave samples leave the tail of the table as it was. A list of fewer than
// two nodes cannot form a curve, so nodes are derived from the samples instead.
void VXLFODisplay::SetCustomWaveWithNodes(const float* samples, int count, const Node* list, int nodeCount) {
  if (samples && count > 0) std::copy(samples, samples + std::min(count, kWave), customWave.begin());
  if (list && nodeCount > 1) {
    nodes.assign(list, list + nodeCount);
    nodesValid = true;
  } else {
    syncNodesFromWave();
  }
  curveStamp = -2;
  SetDirty(false);
}

float VXLFODisplay::lfoValue(float phase, int shape) const {
  return vxlfo::shapeValue(phase, shape, customWave.data(), steps, plotUni());
}

// Pairs a shape parameter with its polarity parameter. The -1 for other ids makes plotUni report
// bipolar and keeps the Polarity item out of the tools menu.
int VXLFODisplay::polarityParam(int shape) {
  switch (shape) {
  case 198: return 1093;
  case 199: return 1094;
  case 200: return 1095;
  case 201: return 1096;
  case 1215: return 1224;
  case 1229: return 1238;
  case 1243: return 1252;
  case 1257: return 1266;
  default: return -1;
  }
}

bool VXLFODisplay::plotUni() const {
  const int p = polarityParam(shapeParam);
  if (p < 0) return false;
  return vxParamValue(*this, p, 0.0) != 0.0;
}

float VXLFODisplay::depthForDrawing_() const {
  // A negative shownDepth means there is no depth to show, so the shape is drawn at full height.
  float d = depthParam >= 0 && shownDepth >= 0.0f ? shownDepth : 1.0f;
  if (slot >= kFirstSlot && slot <= kLastSlot) {
    if (const Corvalith* plug = plug_()) {
      // Destination ids lie in two separate ranges: slot 6 maps to 161, slot 7 to 666.
      const int dest = slot <= 6 ? slot + 155 : slot + 659;
      const float off = vxface::modView(*plug).destOffset(dest);
      if (std::isfinite(off)) d += off;
    }
  }
  return std::clamp(d, 0.0f, 1.0f);
}

// Bipolar shapes shrink towards the middle, unipolar ones towards the bottom. At depth 0.5 a value
// of 1 reaches half height (w = 0.5) when bipolar but the middle (w = 0) when unipolar, while -1
// stays at the bottom there. The factor 0.48 leaves a margin of 2% of the band above and below.
float VXLFODisplay::plotY(float v) const {
  const float top = bandTop(), bottom = bandBottom();
  const float h = bottom - top, mid = 0.5f * (top + bottom);
  const float d = depthForDrawing_();
  const float w = plotUni() ? 2.0f * d * (0.5f * v + 0.5f) - 1.0f : d * v;
  return mid - w * h * 0.48f;
}

float VXLFODisplay::plotZeroY() const {
  const float top = bandTop(), bottom = bandBottom();
  const float mid = 0.5f * (top + bottom);
  return plotUni() ? mid + 0.48f * (bottom - top) : mid;
}

// Inverse of plotY. At unipolar depth 0.5 the middle of the band gives (0 + 1) / 0.5 - 1 = 1, the
// value plotY draws there. Depth is held at 0.1 or more so the division cannot blow up, which
// means that below 0.1 the result no longer matches the drawn height. A band too flat to resolve
// gives 0.
float VXLFODisplay::screenToNodeY(float y) const {
  const float top = bandTop(), bottom = bandBottom();
  const float h = bottom - top, mid = 0.5f * (top + bottom);
  const float d = std::max(depthForDrawing_(), 0.1f);
  if (0.48f * h * d <= 1.0f || 0.48f * h <= 1.0f) return 0.0f;
  const float v = (mid - y) / (0.48f * h);
  const float out = plotUni() ? (v + 1.0f) / d - 1.0f : v / d;
  return std::clamp(out, -1.0f, 1.0f);
}

// Rewrites this slot's table cell only when a weighted sum of everything that affects the points
// has changed. An input added to the curve must also be added to the sum, or its changes will not
// be published.
void VXLFODisplay::publishShapeIfChanged_() {
  if (slot < kFirstSlot) return;
  Corvalith* plug = plug_();
  const int shape = currentShape();
  if (!plug || shape < 0) return;
  const int s = std::clamp(shape, 0, 8);
  const int e = std::min(slot - kFirstSlot, 7);
  const vxapp::ModView mod = vxface::modView(*plug);
  const float smooth = mod.lfoSmooth(e);
  // The floor keeps the division by rate in the smoothing step finite.
  const float rate = std::max(mod.lfoRateHz(e), 0.01f);
  double sig = 7.0 * s + 1000.0 * smooth;
  // Rate alters the points only through smoothing, so it is left out otherwise. Rounding to 1/64
  // hides small wobbles: 1.003 counts as 1.0 and causes no rewrite.
  if (smooth > 0.01f) sig += 3.0 * static_cast<double>(std::lround(64.0f * rate)) / 64.0;
  // Only these two shapes add the wave to the sum. The weights 1 to 7 make it depend on position,
  // so swapping two unequal neighbouring samples changes it.
  if (s == vxlfo::kCustom || s == vxlfo::kStep)
    for (int i = 0; i < kWave; ++i) sig += static_cast<double>((i % 7) + 1) * customWave[static_cast<std::size_t>(i)];
  if (s == vxlfo::kStep) {
    const int n = std::clamp(static_cast<int>(steps.count), 1, 32);
    sig += 131.0 * n + (plotUni() ? 977.0 : 0.0);
    for (int k = 0; k < n; ++k)
      sig += 0.0131 * (5.0 * steps.ratchet[k] + 3.0 * steps.gate[k]) * ((k % 11) + 1);
  }
  const int tableSlot = slot - kFirstSlot;
  vxnode::ModShapeTable& shapes = vxface::modShapes(*plug);
  const vxnode::ModShapeTable::Slot* cell = shapes.at(tableSlot);
  // An invalid cell is written even when the sum matches, because previewSig tells only what this
  // control wrote last, not what the table still holds.
  if (!cell || (cell->valid && std::fabs(sig - previewSig) <= 1e-9)) return;
  std::array<float, vxnode::ModShapeTable::kPoints> pts;
  for (int j = 0; j < vxnode::ModShapeTable::kPoints; ++j)
    pts[static_cast<std::size_t>(j)] = lfoValue(static_cast<float>(j) / 128.0f, s);
  if (smooth > 0.01f) {
    // Time constant in seconds, doubling for each 1/14 of smooth: 0.5 gives 2^-3 = 0.125 s and 1
    // gives 16 s.
    const float tau = std::max(std::exp2(14.0f * std::min(smooth, 1.0f) - 10.0f), 1e-6f);
    // One-pole coefficient for a step of 1/128 cycle. At 1 Hz and 0.125 s the exponent is -0.0625,
    // so a is about 0.06; a faster rate makes each step shorter and a smaller, hence more
    // smoothing per cycle.
    const float a = std::clamp(1.0f - std::exp(-(1.0f / 128.0f) / rate / tau), 0.0f, 1.0f);
    vxlfodisp::smoothCycle(pts.data(), vxnode::ModShapeTable::kPoints, a);
  }
  shapes.write(tableSlot, pts.data());
  previewSig = sig;
}

// ---- geometry --------------------------------------------------------------------------------------

float VXLFODisplay::phaseAtX(float x) const {
  const float w = plotR() - plotL();
  // The plot shows 1/zoom of the cycle from viewStart on. With viewStart 0.25 and zoom 2, the
  // middle of the plot is 0.25 + 0.5 / 2 = 0.5.
  const float u = viewStart + (w > 0.0f ? (x - plotL()) / w : 0.0f) / zoom;
  return frac(u);
}

float VXLFODisplay::nodeScreenX(const Node& n) const {
  return plotL() + (frac(n.x) - viewStart) / (viewEnd() - viewStart) * (plotR() - plotL());
}

float VXLFODisplay::curveYAtMouseX(float x) const {
  const float w = plotR() - plotL();
  // dispCurve spans the visible plot, not the whole cycle, so the index comes from the position on
  // screen. It has kCurvePoints + 1 entries, which makes kCurvePoints itself a valid index.
  const long k = w <= 1.0f ? 0 : std::lround((x - plotL()) / w * kCurvePoints);
  return plotY(dispCurve[static_cast<std::size_t>(std::clamp<long>(k, 0, kCurvePoints))]);
}

// Takes the height from the drawn curve and not from n.y, so the handle sits on the line the user
// sees. This needs an up-to-date dispCurve. Nodes outside the view take the height at the nearest
// edge.
float VXLFODisplay::nodeScreenY(const Node& n) const {
  float len = viewEnd() - viewStart;
  if (!(len > 0.0f)) len = 1.0f;
  const long k = std::lround((frac(n.x) - viewStart) / len * kCurvePoints);
  return plotY(dispCurve[static_cast<std::size_t>(std::clamp<long>(k, 0, kCurvePoints))]);
}

bool VXLFODisplay::inPlot_(float x, float y) const {
  return x >= plotL() && x < plotR() && y >= bandTop() && y < bandBottom();
}

// Picks the nearest node in reach, or -1 if there is none; at equal distance the lower index wins.
int VXLFODisplay::hitNode(float x, float y) const {
  int best = -1;
  float bestD = kHitRadiusSq;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const float dx = nodeScreenX(nodes[static_cast<std::size_t>(i)]) - x;
    const float dy = nodeScreenY(nodes[static_cast<std::size_t>(i)]) - y;
    const float d = dx * dx + dy * dy;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

// A segment's handle lies on the curve, halfway across between its two nodes. The first one in
// reach wins, and the result is the index of the left node, while the bend itself is stored in the
// right one.
int VXLFODisplay::hitCurveHandle(float x, float y) const {
  for (int i = 0; i + 1 < static_cast<int>(nodes.size()); ++i) {
    const float mx = 0.5f * (nodeScreenX(nodes[static_cast<std::size_t>(i)]) + nodeScreenX(nodes[static_cast<std::size_t>(i + 1)]));
    const float dx = mx - x, dy = curveYAtMouseX(mx) - y;
    if (dx * dx + dy * dy < kHitRadiusSq) return i;
  }
  return -1;
}

bool VXLFODisplay::IsHit(float x, float y) const {
  const IRECT ex(hitExclude[0], hitExclude[1], hitExclude[2], hitExclude[3]);
  // Four zeros mean that no area is excluded.
  const bool set = hitExclude[0] != 0.0f || hitExclude[1] != 0.0f || hitExclude[2] != 0.0f || hitExclude[3] != 0.0f;
  if (set && x >= ex.L && x < ex.R && y >= ex.T && y < ex.B) return false;
  return x >= mTargetRECT.L && x < mTargetRECT.R && y >= mTargetRECT.T && y < mTargetRECT.B;
}

bool VXLFODisplay::gridSliderArea_(float x, float y) const {
  const float tl = mRECT.L + 14.0f, tr = tl + std::min(mRECT.R - mRECT.L - 28.0f, 190.0f);
  const float tt = mRECT.T + headerH + 28.0f, tb = mRECT.T + headerH + 42.0f;
  return x >= tl - 8.0f && x < tr + 8.0f && y >= tt - 8.0f && y < tb + 8.0f;
}

void VXLFODisplay::gridValueFrom_(float x) {
  const float tl = mRECT.L + 14.0f, tr = tl + std::min(mRECT.R - mRECT.L - 28.0f, 190.0f);
  const float f = std::clamp((x - tl - 2.0f) / std::max(1.0f, tr - tl - 4.0f), 0.0f, 1.0f);
  // The lowest 4% of the track switches the grid off. Above that the count runs from 3 to 32: f =
  // 0.5 gives 15 + 2 = 17.
  gridSteps = f < 0.04f ? 0 : static_cast<int>(std::lround(30.0f * f)) + 2;
}

// ---- editing ---------------------------------------------------------------------------------------

int VXLFODisplay::currentShape() const {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  const iplug::IParam* p = dlg && shapeParam >= 0 ? dlg->GetParam(shapeParam) : nullptr;
  return p ? static_cast<int>(p->Value()) : -1;
}

// The nine shapes 0 to 8 are spread over 0 to 1 in steps of 1/8, so shape 5 is sent as 0.625.
// Controls bound to the same parameter are updated here as well. The gesture set is local, so it
// opens and closes within this call and does not stay open until the mouse is released.
void VXLFODisplay::sendShape(int shape) {
  if (shapeParam < 0 || !GetDelegate()) return;
  vxgesture::Set local;
  const double v = shape * 0.125;
  local.begin(this, shapeParam);
  GetDelegate()->SendParameterValueFromUI(shapeParam, v);
  if (IGraphics* g = GetUI())
    g->ForControlWithParam(shapeParam, [&](IControl& c) {
      c.SetValueFromDelegate(v);
      c.SetDirty(false);
    });
  local.endAll();
}

void VXLFODisplay::endGestures_() { gestures.endAll(); }

// Freezes the given shape into the custom table. It has to run before the switch to Custom, while
// the caller still knows which shape was showing.
void VXLFODisplay::convertToCustom_(int shape) {
  for (int i = 0; i < kWave; ++i)
    customWave[static_cast<std::size_t>(i)] = lfoValue(static_cast<float>(i) / (kWave - 1), shape);
  syncNodesFromWave();
}

void VXLFODisplay::paintAt(float x, float y) {
  if (!inPlot_(x, y)) return;
  float p = phaseAtX(x);
  if (gridSteps > 0) p = snapTo(p, gridSteps);
  const float v = std::clamp(screenToNodeY(y), -1.0f, 1.0f);
  const int i = std::clamp(static_cast<int>(std::lround(p * (kWave - 1))), 0, kWave - 1);
  // Writes three samples so quick strokes leave fewer gaps. The index wraps, so painting at sample
  // 0 also sets the last sample and keeps the cycle's ends together.
  for (int k = i - 1; k <= i + 1; ++k) customWave[static_cast<std::size_t>((k + kWave) % kWave)] = v;
  curveStamp = -2;
  if (onWaveChanged && slot >= 0) onWaveChanged(slot, customWave.data(), kWave);
  notifyNodesChanged_();
  SetDirty(false);
}

void VXLFODisplay::insertNode_(float x, float y) {
  if (static_cast<int>(nodes.size()) >= kMaxNodes) return;
  Node n;
  // Keeps the new node strictly inside the cycle, so the two end nodes stay first and last.
  n.x = std::clamp(phaseAtX(x), kNodeGap, 1.0f - kNodeGap);
  n.y = screenToNodeY(y);
  n.type = vxlfo::kSmooth;
  auto at = std::find_if(nodes.begin(), nodes.end(), [&](const Node& m) { return m.x >= n.x; });
  // A segment's bend is stored in its right-hand node. Copying it from the node that follows gives
  // both halves of the split segment the same bend.
  n.curve = at != nodes.end() ? at->curve : 0.0f;
  // Lets the same press go on dragging the new node. The index must be taken before the insert,
  // which invalidates the iterator.
  dragNode = static_cast<int>(at - nodes.begin());
  nodes.insert(at, n);
  rebuildWaveFromNodes();
  notifyWaveChanged();
}

void VXLFODisplay::dragNodeTo_(float x, float y) {
  const float cx = std::clamp(x, plotL(), plotR()), cy = std::clamp(y, bandTop(), bandBottom());
  float px = std::clamp(phaseAtX(cx), 0.0f, 1.0f);
  const float py = std::clamp(screenToNodeY(cy), -1.0f, 1.0f);
  const int last = static_cast<int>(nodes.size()) - 1;
  // End nodes move only up and down. Inner nodes snap first and are clamped afterwards, so the
  // order by x holds even if the grid point lies past a neighbour: on a grid of 8, 0.3 snaps to
  // 0.25, but with a left neighbour at 0.26 it ends at 0.2605.
  if (dragNode == 0) {
    px = 0.0f;
  } else if (dragNode == last) {
    px = 1.0f;
  } else {
    if (gridSteps > 0) px = snapTo(px, gridSteps);
    px = std::clamp(px, nodes[static_cast<std::size_t>(dragNode - 1)].x + kNodeGap,
                    nodes[static_cast<std::size_t>(dragNode + 1)].x - kNodeGap);
  }
  nodes[static_cast<std::size_t>(dragNode)].x = px;
  nodes[static_cast<std::size_t>(dragNode)].y = py;
  rebuildWaveFromNodes();
  notifyWaveChanged();
}

void VXLFODisplay::depthDrag_(float dY) {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  const iplug::IParam* p = dlg && depthParam >= 0 ? dlg->GetParam(depthParam) : nullptr;
  // An empty range would make the normalisation below divide by zero.
  if (!p || p->GetMax() - p->GetMin() < 0.0001) return;
  // Dragging up gives a negative dY and so raises the value: 20 pixels add 0.1. The gesture stays
  // open in gestures until OnMouseUp ends it.
  const double v = std::clamp(p->Value() - 0.005 * dY, p->GetMin(), p->GetMax());
  vxmodedit::sendNormalized(*this, gestures, depthParam, (v - p->GetMin()) / (p->GetMax() - p->GetMin()));
}

// ---- mouse -----------------------------------------------------------------------------------------

void VXLFODisplay::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IGraphics* g = GetUI();
  if (!g || !GetDelegate()) return;
  // The window handles are tested before undoPending is set, so dragging one does not take part in
  // the hash comparison at release.
  if (!browserOpen && !mod.R) {
    if (const int h = wtWinHit_(x, y)) {
      wtDrag = h;
      SetDirty(false);
      return;
    }
  }
  armed = true;
  hashAtDown = editHash_();
  undoPending = true;
  if (browserOpen) {
    undoPending = false;
    browserMouseDown_(x, y, mod);
    SetDirty(false);
    return;
  }
  if (gridSliderOpen) {
    if (!mod.R && gridSliderArea_(x, y)) {
      gridSliderDrag = true;
      gridValueFrom_(x);
    } else {
      // A press outside the slider just closes it and edits nothing underneath.
      gridSliderOpen = false;
    }
    SetDirty(false);
    return;
  }
  const int s = currentShape();
  if (s < 0) return;
  const int sc = std::clamp(s, 0, 8);
  if (s == vxlfo::kStep) {
    if (inStepCountBox_(x, y)) {
      stepCountMouseDown_(x, y, mod);
      SetDirty(false);
      return;
    }
    if (inPlot_(x, y)) {
      stepMouseDown(x, y, mod);
      SetDirty(false);
      return;
    }
  }
  if (mod.L && mod.A && zoom > 1.01f && inPlot_(x, y)) {
    panning = true;
    panStartX = x;
    panStartView = viewStart;
    return;
  }
  if (mod.R) {
    menu.Clear();
    const int hit = inPlot_(x, y) && sc == vxlfo::kCustom ? hitNode(x, y) : -1;
    if (hit >= 0) {
      contextNode = hit;
      const int type = nodes[static_cast<std::size_t>(hit)].type;
      const char* names[3] = {"Smooth", "Linear", "Hold"};
      for (int i = 0; i < 3; ++i) menu.AddItem(names[i])->SetChecked(type == i);
      // Deleting is offered from three nodes up, since a curve needs two to remain.
      if (nodes.size() >= 3) {
        menu.AddSeparator();
        menu.AddItem("Delete Node");
      }
      menuKind = kNodeMenu;
      g->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1.0f, y + 1.0f));
    } else {
      dragNode = -1;
      openToolsMenu_(x, y, sc);
    }
    SetDirty(false);
    return;
  }
  if (!inPlot_(x, y)) {
    menu.Clear();
    for (int i = 0; i < vxlfo::kNumShapes; ++i) menu.AddItem(vxlfo::kShapeNames[i])->SetChecked(i == sc);
    menuKind = kShapeMenu;
    g->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1.0f, y + 1.0f));
    SetDirty(false);
    return;
  }
  // Random shapes have no curve to edit. With dragNode at -1, a drag from here falls through to
  // the depth change at the end of OnMouseDrag.
  if (sc == vxlfo::kSampleHold || sc == vxlfo::kRandomLp) {
    dragNode = -1;
    return;
  }
  if (sc != vxlfo::kCustom) {
    convertToCustom_(sc);
    notifyWaveChanged();
    {
      // The switch to Custom belongs to this press: its undo step is the one
      // the release records for the whole drawing.
      vxmodedit::AuxGesture quiet(plug_(), false);
      sendShape(vxlfo::kCustom);
    }
    // The hit tests below read heights from dispCurve, so it must show the converted wave before
    // they run.
    rebakeCurveIfStale_(vxlfo::kCustom);
  }
  if (!nodesValid) syncNodesFromWave();
  if (paintMode) {
    dragNode = curveSeg = -1;
    paintAt(x, y);
  } else if (const int n = hitNode(x, y); n >= 0) {
    dragNode = n;
  } else if (const int c = hitCurveHandle(x, y); c >= 0 && c + 1 < static_cast<int>(nodes.size())) {
    curveSeg = c;
    curveDragY = y;
    // The drag is measured from the bend at the press, so grabbing a handle does not make it jump.
    curveDragStart = nodes[static_cast<std::size_t>(c + 1)].curve;
  } else {
    insertNode_(x, y);
  }
  SetDirty(false);
}

void VXLFODisplay::openToolsMenu_(float x, float y, int sc) {
  IGraphics* g = GetUI();
  if (!g) return;
  menu.Clear();
  // Items depend on the shape, the polarity parameter and the clipboard, so an item's position in
  // this menu is not fixed.
  const bool random = sc == vxlfo::kSampleHold || sc == vxlfo::kRandomLp;
  if (!random) {
    menu.AddItem("Smooth Curve");
    menu.AddItem("Normalize");
    menu.AddItem("Invert");
  }
  menu.AddItem("Reset Zoom");
  menu.AddSeparator();
  menu.AddItem(paintMode ? "Paint Mode  [ON]" : "Paint Mode  [off]");
  char buf[48];
  if (gridSteps > 0)
    std::snprintf(buf, sizeof(buf), "Grid Snap  [%d steps]", gridSteps);
  else
    std::snprintf(buf, sizeof(buf), "Grid Snap  [off]");
  menu.AddItem(buf);
  if (!random) {
    std::snprintf(buf, sizeof(buf), "Repeat as Pattern  [x%d]", gridSteps > 0 ? gridSteps : 4);
    menu.AddItem(buf);
    std::snprintf(buf, sizeof(buf), "Quantize to Steps  [x%d]", gridSteps > 0 ? gridSteps : 8);
    menu.AddItem(buf);
  }
  const int pol = polarityParam(shapeParam);
  if (pol >= 0 && GetDelegate()->GetParam(pol))
    menu.AddItem(vxParamValue(*this, pol, 0.0) == 0.0 ? "Polarity  [Bipolar]" : "Polarity  [Unipolar]");
  menu.AddSeparator();
  menu.AddItem("Randomize Shape");
  menu.AddItem("Copy Shape");
  if (sClipboardHas) menu.AddItem("Paste Shape");
  menuKind = kToolsMenu;
  g->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1.0f, y + 1.0f));
}

void VXLFODisplay::OnMouseDrag(float x, float y, float, float dY, const IMouseMod&) {
  mouseX = x;
  mouseY = y;
  mouseInside = true;
  if (countDrag) {
    // Six pixels change the count by one: 30 pixels up from 16 gives 21.
    const int n = std::clamp(static_cast<int>(std::lround((countDragY - y) / 6.0f)) + countDragStart, 2, 32);
    if (n != steps.count) {
      steps.count = n;
      pushStep();
    }
    return;
  }
  if (wtDrag != 0) {
    const float top = bandTop(), bottom = bandBottom();
    const float mid = 0.5f * (top + bottom), h = bottom - top;
    wtWinSet_(wtDrag, std::clamp(((mid - y) / std::max(1.0f, 0.48f * h) + 1.0f) * 0.5f, 0.0f, 1.0f));
    SetDirty(false);
    return;
  }
  if (browserOpen) {
    trackBrowserHover_(x, y);
    return;
  }
  if (gridSliderDrag) {
    gridValueFrom_(x);
    SetDirty(false);
    return;
  }
  if (dragStep >= 0) {
    // The step is looked up again on every move, so one stroke across the plot sets the steps it
    // passes over.
    const int i = stepAt_(x);
    steps.values[i] = screenToNodeY(y);
    dragStep = i;
    pushStep();
    return;
  }
  if (panning) {
    // Movement is divided by zoom so the curve follows the cursor: 100 pixels on a 400 pixel plot
    // at zoom 2 shift the view by 0.125. The upper limit keeps the window inside the cycle.
    viewStart = std::clamp(panStartView - (x - panStartX) / std::max(1.0f, plotR() - plotL()) / zoom, 0.0f,
                           std::max(0.0f, 1.0f - 1.0f / zoom));
    SetDirty(false);
    return;
  }
  if (curveSeg >= 0 && curveSeg + 1 < static_cast<int>(nodes.size())) {
    const float h = bandBottom() - bandTop();
    float c = curveDragStart + (curveDragY - y) / (0.5f * h);
    // A small dead zone around zero makes a straight segment easy to hit.
    if (std::fabs(c) < 0.015f) c = 0.0f;
    nodes[static_cast<std::size_t>(curveSeg + 1)].curve = std::clamp(c, -1.0f, 1.0f);
    rebuildWaveFromNodes();
    notifyWaveChanged();
    SetDirty(false);
    return;
  }
  const int s = currentShape();
  if (paintMode && s != vxlfo::kSampleHold && s != vxlfo::kRandomLp) {
    paintAt(x, y);
    return;
  }
  if (dragNode >= 0 && dragNode < static_cast<int>(nodes.size())) {
    dragNodeTo_(x, y);
    SetDirty(false);
    return;
  }
  depthDrag_(dY);
  SetDirty(false);
}

void VXLFODisplay::OnMouseUp(float, float, const IMouseMod&) {
  endGestures_();
  if (countDrag) {
    countDrag = false;
    if (steps.count != countDragStart) pushUndo_();
    SetDirty(false);
    return;
  }
  if (wtDrag != 0) {
    wtDrag = 0;
    SetDirty(false);
    return;
  }
  // Painting changed only samples, so the nodes are derived once here instead of on each move.
  // This must come before the hash comparison, so that it sees the final state.
  if (paintMode) {
    syncNodesFromWave();
    notifyNodesChanged_();
  }
  if (undoPending) {
    undoPending = false;
    // A click that changed nothing leaves no undo step.
    if (editHash_() != hashAtDown) pushUndo_();
  }
  if (gridSliderDrag) {
    gridSliderDrag = false;
  } else if (dragStep >= 0) {
    dragStep = -1;
  } else if (panning) {
    panning = false;
  } else {
    if (dragNode >= 0) {
      dragNode = -1;
      notifyWaveChanged();
    }
    if (curveSeg >= 0) {
      curveSeg = -1;
      notifyWaveChanged();
    }
  }
}

void VXLFODisplay::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (const int h = wtWinHit_(x, y)) {
    // Returns the handle to its end of the range, 0 for the start and 1 for the end.
    wtWinSet_(h, h == 1 ? 0.0f : 1.0f);
    endGestures_();
    SetDirty(false);
    return;
  }
  OnMouseDown(x, y, mod);
}

void VXLFODisplay::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  if (browserOpen) {
    const float rows = std::ceil(static_cast<float>(browserThumbs.size()) / 6.0f);
    const float span = mRECT.B - 3.0f - (mRECT.T + 16.0f);
    browserScroll = std::clamp(browserScroll - 28.0f * d, 0.0f, std::max(0.0f, rows * 40.0f - span));
    // Scrolling moves cells under a cursor that stands still, so the hover has to be looked up
    // again.
    browserHover = browseCellAt(x, y);
    SetDirty(false);
    return;
  }
  const int s = currentShape();
  if (s == vxlfo::kStep && inStepCountBox_(x, y)) {
    if (d == 0.0f) return;
    const int n = std::clamp(steps.count + (d > 0.0f ? 1 : -1), 2, 32);
    if (n != steps.count) {
      steps.count = n;
      pushStep();
      pushUndo_();
    }
    return;
  }
  if (mod.S) {
    if (zoom > 1.01f) {
      viewStart = std::clamp(viewStart + (d > 0.0f ? -0.1f : 0.1f) / zoom, 0.0f, 1.0f - 1.0f / zoom);
      SetDirty(false);
    }
    return;
  }
  if (mod.C) {
    const int sc = std::clamp(s, 0, 8);
    // Adding 9 before the modulo keeps it positive, so the shapes wrap both ways: from 8 up to 0,
    // and from 0 down to 8.
    sendShape(((d > 0.0f ? sc + 1 : sc - 1) + 9) % 9);
    SetDirty(false);
    return;
  }
  // The factors are inverses (1.25 * 0.8 = 1), so a notch in and a notch out cancel unless a limit
  // is reached.
  const float nz = std::clamp(zoom * (d > 0.0f ? 1.25f : 0.8f), 1.0f, 8.0f);
  const float a = (x - plotL()) / std::max(1e-6f, plotR() - plotL());
  // Keeps the phase under the cursor in place. Zooming from 1 to 1.25 at the middle gives
  // viewStart 0.5 - 0.4 = 0.1, and 0.1 + 0.5 / 1.25 is still 0.5. It needs the old zoom, so zoom
  // is set afterwards.
  viewStart = std::clamp(viewStart + a / zoom - a / nz, 0.0f, std::max(0.0f, 1.0f - 1.0f / nz));
  zoom = nz;
  SetDirty(false);
}

void VXLFODisplay::OnMouseOver(float x, float y, const IMouseMod&) {
  mouseX = x;
  mouseY = y;
  mouseInside = true;
  if (browserOpen) {
    trackBrowserHover_(x, y);
    return;
  }
  if (currentShape() == vxlfo::kCustom) SetDirty(false);
}

void VXLFODisplay::trackBrowserHover_(float x, float y) {
  const int h = browseCellAt(x, y);
  if (h != browserHover) {
    browserHover = h;
    SetDirty(false);
  }
}

void VXLFODisplay::OnMouseOut() {
  mouseInside = false;
  browserHover = -1;
  // While a node or bend is being dragged, leaving the control does not disarm it.
  if (dragNode < 0 && curveSeg < 0) armed = false;
  SetDirty(false);
}

// ---- wavetable window ------------------------------------------------------------------------------

int VXLFODisplay::wtWinHit_(float x, float y) const {
  if (slot < kFirstSlot || slot > kLastSlot) return 0;
  if (x < mRECT.R - 10.0f || x > mRECT.R + 1.0f) return 0;
  const float s = static_cast<float>(vxParamValue(*this, 2 * slot + 1299, 0.0));
  const float e = static_cast<float>(vxParamValue(*this, 2 * slot + 1300, 1.0));
  const float top = bandTop(), bottom = bandBottom();
  const float m = 0.5f * (top + bottom), p = bottom - top;
  auto yOf = [&](float v) { return m - (2.0f * v - 1.0f) * 0.48f * p; };
  const float dS = std::fabs(y - yOf(s)), dE = std::fabs(y - yOf(e));
  if (dS > 6.0f && dE > 6.0f) return 0;
  return dS <= dE ? 1 : 2;
}

void VXLFODisplay::wtWinSet_(int handle, float value) {
  if (slot < kFirstSlot || slot > kLastSlot) return;
  vxmodedit::sendNormalized(*this, gestures, 2 * slot + (handle == 1 ? 1299 : 1300), value);
}

// The first route from this slot's source to destination 15, 14 or 5 decides the frame count;
// routes to other destinations are passed over. The result is at least 2, and 256 stands in when
// no route matches.
int VXLFODisplay::wtWinFrames_() const {
  Corvalith* plug = plug_();
  if (!plug || slot < kFirstSlot) return 256;
  constexpr std::uint8_t kSrc[8] = {1, 2, 9, 10, 52, 53, 54, 55};
  const std::uint8_t id = kSrc[std::min(slot - kFirstSlot, 7)];
  for (const auto& r : vxface::modView(*plug).routes()) {
    if (r.source != id) continue;
    int n = 0;
    if (r.dest == 15)
      n = vxface::displayFrameCount(*plug, 2, 67);
    else if (r.dest == 14)
      n = vxface::displayFrameCount(*plug, 1, 60);
    else if (r.dest == 5)
      n = vxface::displayFrameCount(*plug, 0, 1);
    else
      continue;
    return n < 3 ? 2 : n;
  }
  return 256;
}

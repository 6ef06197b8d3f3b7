// The envelope editor's mouse handling and menus in its ADSR view. Every
// edit goes out through the parameter path inside host gestures that stay
// open until the press ends, so one drag or one menu action is one undo step.
#include "ui/mod/EnvEditor.h"

#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/mod/ModEditCommon.h"

using namespace iplug::igraphics;

VXEnvEditor::VXEnvEditor(const IRECT& r, const Params& p) : IControl(r), params(p) {
  // Its picture follows parameters and renders; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

// Ending the gestures here closes any that a press left open if the editor is destroyed in the
// middle of a drag.
VXEnvEditor::~VXEnvEditor() {
  vxmodedit::dropShapeKeeper(this);
  gestures.endAll();
}

Corvalith* VXEnvEditor::plug_() const { return vxmodedit::plugOf(*this, plugCache_); }

const vxnode::MpEnvStore* VXEnvEditor::store_() const {
  Corvalith* plug = plug_();
  return plug && env_ >= 0 ? &vxface::modView(*plug).mpEnvStore() : nullptr;
}

// Without an engine or a known envelope store_() is null, so the mouse handlers fall back to ADSR
// editing whatever the mode parameter says.
bool VXEnvEditor::mpMode() const {
  if (params.mode < 0 || !store_()) return false;
  return static_cast<int>(vxParamValue(*this, params.mode, 0.0)) == 1;
}

// ---- senders -----------------------------------------------------------------------------------------

void VXEnvEditor::sendAndSync_(int param, double normalized) { vxmodedit::sendNormalized(*this, gestures, param, normalized); }

void VXEnvEditor::sendSegPow(int segment, double normalized) {
  sendAndSync_(curveParam_(segment), std::clamp(normalized, 0.0, 1.0));
}

// Stage numbers follow this array, with sustain at 4 and release at 5; the drag code relies on the
// same numbering.
void VXEnvEditor::sendStage_(int stage, double normalized) {
  const int idx[6] = {params.delay, params.attack, params.hold, params.decay, params.sustain, params.release};
  if (stage >= 0 && stage < 6) sendAndSync_(idx[stage], normalized);
}

// Undoes the display scaling before normalising: with a multiplier of 2, a node shown at 500 ms is
// sent as 250 ms. The floor avoids a division by zero, and a parameter with no range gives 0.
double VXEnvEditor::timeToNorm_(float ms, int stage) const {
  const iplug::IParam* p = dspParam(stage);
  if (!p || p->GetMax() - p->GetMin() < 1e-9) return 0.0;
  const double v = static_cast<double>(ms) / std::max(timeMul_(), 1e-6f);
  return vxNormalizedOf(*p, v);
}

void VXEnvEditor::sendDefault_(int param) {
  const iplug::IEditorDelegate* d = GetDelegate();
  const iplug::IParam* p = d && param >= 0 ? d->GetParam(param) : nullptr;
  if (p) sendAndSync_(param, vxNormalizedOf(*p, p->GetDefault()));
}

// ---- mouse -------------------------------------------------------------------------------------------

void VXEnvEditor::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // Recorded before the browser handles the press, since that press may close it and
  // OnMouseDblClick still has to know where it went.
  browserTookPress_ = browserOpen;
  if (browserOpen && shapeBrowserMouseDown(x, y)) return;
  const IRECT g = graph();
  const bool inGraph = x >= g.L && x < g.R && y >= g.T && y < g.B;
  // Panning is tested before the mode, so it works in both views. At full view there is nothing to
  // pan and the press goes on to the editing code.
  if (mod.L && mod.A && viewZoom > 1.01f && inGraph) {
    panning = true;
    panAnchorX = x;
    panAtPress = viewPan;
    return;
  }
  if (mpMode()) {
    mpMouseDown(x, y, mod);
    return;
  }
  if (mod.R) {
    IGraphics* ui = GetUI();
    if (!ui) return;
    const int s = SegmentHitTest(x);
    menu.Clear();
    if (s >= 0) {
      const char* reset[3] = {"Reset Attack node", "Reset Decay node", "Reset Release node"};
      menu.AddItem(reset[s]);
      menu.AddSeparator();
    }
    for (const char* t : {"Smooth Curves", "Normalize Sustain", "Invert Sustain"}) menu.AddItem(t);
    menu.AddSeparator();
    menu.AddItem("Reset ALL nodes");
    menu.AddItem("Reset zoom");
    menuSegment = s;
    mpMenuOpen = false;
    ui->CreatePopupMenu(*this, menu, IRECT(x, y, x + 1.0f, y + 1.0f));
    return;
  }
  frozenTimeScale = timeScale_();
  // Nodes take priority over segments: a hit returns before the segment test, so a press starts
  // one kind of drag at most.
  const int n = HitTest(x, y);
  dragNode = n;
  if (n >= 0) {
    dragDownX = x;
    // Corners 2, 4 and 6 are the attack, decay and release nodes. Keeping the node's own x lets
    // the drag preserve the offset between pointer and node, so it does not jump when grabbed.
    dragNodeX = CalcPoints(g, envModSet()).x[2 + 2 * n];
    dragStarted = false;
    SetDirty(false);
    return;
  }
  const int s = SegmentHitTest(x);
  dragSegment = s;
  if (s >= 0) {
    segDragY = y;
    segDragStart = static_cast<float>(vxmodedit::normalizedOf(*this, curveParam_(s), 0.5));
    SetDirty(false);
  }
}

void VXEnvEditor::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
  const IRECT g = graph();
  if (panning) {
    // Pan is a fraction of the unzoomed width, hence the division by zoom: at zoom 4, dragging
    // left by a quarter of the graph adds 0.0625, up to a limit of 0.75.
    viewPan = std::clamp(panAtPress - (x - panAnchorX) / std::max(g.W(), 1.0f) / viewZoom, 0.0f,
                         std::max(0.0f, 1.0f - 1.0f / viewZoom));
    SetDirty(false);
    return;
  }
  if (mpMode()) {
    mpMouseDrag(x, y);
    (void)dX;
    (void)dY;
    (void)mod;
    return;
  }
  if (dragSegment >= 0 && curveParam_(dragSegment) >= 0) {
    // Half the graph height spans the whole range: on a 200 px graph, 50 px upward adds 0.5 to the
    // value held at the press.
    const float v = std::clamp((segDragY - y) / (std::max(g.H(), 1.0f) * 0.5f) + segDragStart, 0.0f, 1.0f);
    sendSegPow(dragSegment, v);
    SetDirty(false);
    return;
  }
  if (dragNode < 0) return;
  const float delay = stageTimeMs_(0), attack = stageTimeMs_(1), hold = stageTimeMs_(2), decay = stageTimeMs_(3),
              release = stageTimeMs_(5);
  // Until the pointer has moved 2 px sideways nothing is sent, not even a vertical sustain change;
  // after that dragStarted keeps the drag live even if the pointer returns.
  if (!dragStarted && std::fabs(x - dragDownX) < 2.0f) {
    SetDirty(false);
    return;
  }
  dragStarted = true;
  const float wz = g.W() * viewZoom, x0 = g.L - wz * viewPan;
  const float target = x - dragDownX + dragNodeX;
  // Pixels per unit of log10(1 + ms / 2). A 30 s stage measures about 4.176 such units, so five
  // take 20.88 and share 94% of the zoomed width.
  const float k = wz * 0.94f / 20.88f;
  auto timeFrom = [&](float xs, int stage) {
    if (k < 0.001f) return 0.0f;
    const iplug::IParam* p = dspParam(stage);
    const float maxMs = p ? static_cast<float>(p->GetMax()) * timeMul_() : 0.0f;
    // The inverse of lg below: a target k pixels past the stage start gives 2 * (10 - 1) = 18 ms.
    // Targets left of the start give 0, and the parameter's scaled maximum caps the result.
    const float t = std::min(maxMs, 2.0f * (std::pow(10.0f, std::max(target - xs, 0.0f) / k) - 1.0f));
    return t < 0.0f ? 0.0f : t;
  };
  auto lg = [](float ms) { return std::log10(1.0f + ms / 2.0f); };
  if (dragNode == 0) {
    sendStage_(1, timeToNorm_(timeFrom(x0 + k * lg(delay), 1), 1));
  } else if (dragNode == 1) {
    sendStage_(3, timeToNorm_(timeFrom(x0 + k * (lg(delay) + lg(attack) + lg(hold)), 3), 3));
    sendStage_(4, std::clamp(1.0f - (y - g.T) / g.H(), 0.0f, 1.0f));
  } else {
    // The release does not begin where the decay ends, so its start comes from the layout rather
    // than from a sum of stage widths.
    const vxenvdisp::Layout l = vxenvdisp::layout(dispIn_(delay, attack, hold, decay, release, dspNorm(4)));
    sendStage_(5, timeToNorm_(timeFrom(x0 + wz * l.releaseStart, 5), 5));
  }
  SetDirty(false);
}

void VXEnvEditor::OnMouseUp(float, float, const IMouseMod&) {
  // Done before the branches below, so each way out of a release closes the host gestures.
  gestures.endAll();
  if (panning) {
    panning = false;
    SetDirty(false);
    return;
  }
  if (mpMode()) {
    mpDragPoint = mpDragCurve = -1;
    mpLoopDrag = 0;
    if (mpEdited) {
      mpEdited = false;
      if (Corvalith* p = plug_()) vxface::pushAuxUndo(*p, true);
    }
    SetDirty(false);
    return;
  }
  dragNode = dragSegment = -1;
  dragDownX = dragNodeX = 0.0f;
  dragStarted = false;
  SetDirty(false);
}

void VXEnvEditor::OnMouseDblClick(float x, float y, const IMouseMod&) {
  // The browser's first click did all a click there does (a shape loaded,
  // the browser closed or the folder picked); the second must not reach the
  // envelope under it, as the window keeps it from what a closed pop-up uncovers.
  if (browserOpen || browserTookPress_) return;
  if (mpMode()) {
    mpSyncFromAtomics();
    const int h = mpHitPoint(x, y);
    if (h < 0) return;
    const int was = mpSustain;
    mpSustain = h;
    mpPublishToAtomics();
    gestures.endAll();
    // This path pushes its own undo step, and just when the sustain point really moved; clearing
    // the flag keeps a later OnMouseUp from pushing another.
    mpEdited = false;
    if (was != h)
      if (Corvalith* p = plug_()) vxface::pushAuxUndo(*p, true);
    SetDirty(false);
    return;
  }
  const int s = SegmentHitTest(x);
  if (s < 0) return;
  const double n = vxmodedit::normalizedOf(*this, curveParam_(s), 0.5);
  // Toggles the bend: a value within 0.05 of the middle, such as 0.52, jumps to 0.85, and anything
  // further away returns to 0.5.
  sendSegPow(s, std::fabs(n - 0.5) < 0.05 ? 0.85 : 0.5);
  gestures.endAll();
  SetDirty(false);
}

void VXEnvEditor::OnMouseWheel(float x, float, const IMouseMod& mod, float d) {
  if (browserOpen) {
    const float rows = std::ceil(static_cast<float>(shapeCurves.size()) / 4.0f);
    // Four shapes share a 39 px row, so ten shapes need 117 px; the scroll limit is whatever
    // exceeds the visible height, or 0 if they all fit.
    const float most = std::max(0.0f, rows * 39.0f - (mRECT.B - 4.0f - (mRECT.T + 18.0f)));
    browserScroll = std::clamp(browserScroll - 26.0f * d, 0.0f, most);
    SetDirty(false);
    return;
  }
  if (mod.C && !mod.S) return;
  const float most = [](float z) { return std::max(0.0f, 1.0f - 1.0f / z); }(viewZoom);
  if (mod.S) {
    if (viewZoom > 1.01f) {
      viewPan = std::clamp(viewPan + (d > 0.0f ? -0.1f : 0.1f) / viewZoom, 0.0f, most);
      SetDirty(false);
    }
    return;
  }
  const IRECT g = graph();
  const float z = std::clamp(viewZoom * (d > 0.0f ? 1.25f : 0.8f), 1.0f, 8.0f);
  const float u = std::clamp((x - g.L) / std::max(g.W(), 1.0f), 0.0f, 1.0f);
  // Keeps the point under the pointer in place. Zooming from 1 to 1.25 at mid-graph moves the pan
  // from 0 to 0.5 - 0.4 = 0.1. It needs the old viewZoom, so that is assigned afterwards.
  viewPan = std::clamp(viewPan + u / viewZoom - u / z, 0.0f, std::max(0.0f, 1.0f - 1.0f / z));
  viewZoom = z;
  SetDirty(false);
}

void VXEnvEditor::OnMouseOver(float x, float y, const IMouseMod&) {
  if (browserOpen) {
    const int h = browserCellAt_(x, y);
    if (h != browserHover) {
      browserHover = h;
      SetDirty(false);
    }
    return;
  }
  const int n = HitTest(x, y);
  if (n != hoverNode) {
    hoverNode = n;
    SetDirty(false);
  }
  if (IGraphics* ui = GetUI()) ui->SetMouseCursor(n >= 0 ? ECursor::HAND : ECursor::ARROW);
}

void VXEnvEditor::OnMouseOut() {
  if (browserHover != -1) {
    browserHover = -1;
    SetDirty(false);
  }
  if (hoverNode != -1) {
    hoverNode = -1;
    SetDirty(false);
  }
  if (IGraphics* ui = GetUI()) ui->SetMouseCursor(ECursor::ARROW);
}

void VXEnvEditor::OnPopupMenuSelection(IPopupMenu* chosen, int) {
  if (!chosen) return;
  // A negative index means no item was chosen; the flag is cleared so that it cannot route a later
  // ADSR choice to the multi-point handler.
  if (chosen->GetChosenItemIdx() < 0) {
    mpMenuOpen = false;
    return;
  }
  const std::string text = chosen->GetItemText(chosen->GetChosenItemIdx());
  if (mpMenuOpen) {
    mpMenuChoice_(text);
    return;
  }
  // Choices are recognised by case-sensitive pieces of their labels, so renaming an item in
  // OnMouseDown means changing the matching test here.
  auto has = [&text](const char* s) { return text.find(s) != std::string::npos; };
  if (has("Reset Attack")) {
    sendDefault_(params.attack);
    sendSegPow(0, 0.5);
  } else if (has("Reset Decay")) {
    sendDefault_(params.decay);
    sendSegPow(1, 0.5);
  } else if (has("Reset Release")) {
    sendDefault_(params.release);
    sendSegPow(2, 0.5);
  } else if (has("Smooth")) {
    for (int s = 0; s < 3; ++s) sendSegPow(s, 0.5);
  } else if (has("Normalize")) {
    if (dspParam(4)) sendAndSync_(params.sustain, 1.0);
  } else if (has("Invert")) {
    if (dspParam(4)) sendAndSync_(params.sustain, std::clamp(1.0f - dspNorm(4), 0.0f, 1.0f));
  } else if (has("Reset ALL")) {
    vxmodedit::AuxGesture step(plug_());
    for (int p : {params.delay, params.attack, params.hold, params.decay, params.sustain, params.release}) sendDefault_(p);
    for (int s = 0; s < 3; ++s) sendSegPow(s, 0.5);
    // Closes the host gestures while step is still in scope; the shared endAll at the end of the
    // method runs after step is destroyed.
    gestures.endAll();
  } else if (has("Reset zoom")) {
    viewZoom = 1.0f;
    viewPan = 0.0f;
  }
  menuSegment = -1;
  SetDirty(false);
  gestures.endAll();
}

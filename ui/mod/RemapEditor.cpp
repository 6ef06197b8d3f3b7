/*
 * Edits a bank of remap curves, one at a time, as draggable nodes in a plot with a row of curve
 * tabs and preset buttons. The plugin owns the curves and nodes is a working copy: syncFromPlug()
 * loads it, and each edit changes it and then calls commit(), which writes it out and reads it
 * back. IsDirty() also pulls in changes made elsewhere, except during a drag. A drag holds undo
 * from its first movement until the button is released, so OnMouseDrag() and OnMouseUp() work as a
 * pair. Draw() paints the plugin's sampled table rather than joining the nodes, and adds a dot for
 * the live source value.
 */
#include "ui/mod/RemapEditor.h"

#include <algorithm>
#include <cmath>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

using Node = vxnode::RemapNode;

// Each list runs from x = 0 to x = 1 in rising order, the order that inserting and dragging rely
// on. The second samples 3x² - 2x³, for example 0.1875 - 0.03125 = 0.15625 at x = 0.25. The last
// two bend the midpoint below and above the diagonal.
const std::vector<Node> kPresetNodes[VXModRemapEditor::kPresets] = {
    {{0, 0}, {1, 1}},
    {{0, 0}, {0.125f, 0.042969f}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {0.75f, 0.84375f}, {0.875f, 0.957031f}, {1, 1}},
    {{0, 0}, {0.5f, 0.18f}, {1, 1}},
    {{0, 0}, {0.5f, 0.82f}, {1, 1}}};

// An all-zero rectangle counts as empty and never hits. The right and bottom edges are excluded,
// so a point on a shared edge belongs to one rectangle only.
bool in(const IRECT& r, float x, float y) {
  const bool empty = r.L == 0.0f && r.T == 0.0f && r.R == 0.0f && r.B == 0.0f;
  return !empty && x >= r.L && x < r.R && y >= r.T && y < r.B;
}

// These two arrays are parallel: the position of a source id in the first selects its polarity
// parameter in the second.
constexpr int kLfoIds[8] = {1, 2, 9, 10, 52, 53, 54, 55};
constexpr int kLfoPol[8] = {1093, 1094, 1095, 1096, 1224, 1238, 1252, 1266};
// The order matters, not just the contents: the position found here is also the envelope index
// passed to the mod view and the offset added to parameter 936. Id 11 is therefore envelope 0.
constexpr int kEnvIds[6] = {11, 3, 4, 37, 38, 39};
constexpr int kRandPol[4] = {1080, 1081, 1172, 1173};

int indexIn(const int* ids, int n, int id) {
  for (int i = 0; i < n; ++i)
    if (ids[i] == id) return i;
  return -1;
}

IColor through(const char* group, const IColor& c) { return vxskin::through(group, c); }

} // namespace

VXModRemapEditor::VXModRemapEditor(const IRECT& r, Corvalith* p) : IControl(r), plug(p) {
  mIgnoreMouse = false;
  syncFromPlug();
}

IRECT VXModRemapEditor::tabRect(int i) const {
  // The tabs share the space between the title and the preset buttons in 16 equal steps. With L =
  // 0 and R = 532 that is 320 px, so a step is 20 px and a tab 18 px wide. The lower limits keep
  // the sizes positive in a narrow panel.
  const float u = std::max(16.0f, (mRECT.R - 132.0f) - (mRECT.L + 80.0f)) / 16.0f;
  const float w = std::max(8.0f, u - 2.0f);
  const float l = mRECT.L + 80.0f + static_cast<float>(i) * u;
  return IRECT(l, mRECT.T + 3.0f, l + w, mRECT.T + 19.0f);
}

IRECT VXModRemapEditor::presetRect(int k) const {
  const float l = mRECT.R - 124.0f + 30.0f * static_cast<float>(k);
  return IRECT(l, mRECT.T + 3.0f, l + 28.0f, mRECT.T + 19.0f);
}

Node VXModRemapEditor::toCurve(float x, float y) const {
  const IRECT p = plotRect();
  // Screen y grows downwards, so it is flipped to put 0 at the bottom. Clamping keeps a drag
  // outside the plot within 0..1, and the minimum size of 1 avoids a division by zero.
  return {std::clamp((x - p.L) / std::max(p.W(), 1.0f), 0.0f, 1.0f), std::clamp((p.B - y) / std::max(p.H(), 1.0f), 0.0f, 1.0f)};
}

int VXModRemapEditor::hitNode(float x, float y) const {
  const IRECT p = plotRect();
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const float dx = p.L + nodes[static_cast<std::size_t>(i)].x * p.W() - x, dy = p.B - nodes[static_cast<std::size_t>(i)].y * p.H() - y;
    // 49 is a 7 px radius squared, which saves a square root. Where nodes overlap, the lowest
    // index wins.
    if (dx * dx + dy * dy <= 49.0f) return i;
  }
  return -1;
}

void VXModRemapEditor::reload_() {
  if (!plug || curve < 0 || curve >= kCurves) return;
  std::vector<Node> fresh = vxface::modView(*plug).remapNodes(curve);
  // A list with fewer than two nodes is ignored and the working copy stays as it was.
  if (fresh.size() >= 2) nodes = std::move(fresh);
}

void VXModRemapEditor::syncFromPlug() {
  // Clearing first stops the previous curve's nodes from surviving when the reload brings nothing;
  // the straight line takes their place.
  nodes.clear();
  reload_();
  if (nodes.size() < 2) nodes = {{0, 0}, {1, 1}};
}

void VXModRemapEditor::commit() {
  if (!plug) return;
  if (nodes.size() >= 2) vxface::setRemapNodes(*plug, curve, nodes.data(), static_cast<int>(nodes.size()));
  // Reading back makes the editor show what the plugin now holds. It can replace the whole vector,
  // so indexes and references into nodes taken before a commit must not be relied on afterwards.
  reload_();
}

void VXModRemapEditor::applyPreset(int index) {
  if (index >= 0 && index < kPresets) nodes = kPresetNodes[index];
  dragNode = -1;
  commit();
  SetDirty(true);
}

void VXModRemapEditor::OnMouseDown(float x, float y, const IMouseMod& mod) {
  for (int i = 0; i < kCurves; ++i)
    if (in(tabRect(i), x, y)) {
      curve = i;
      dragNode = -1;
      syncFromPlug();
      SetDirty(true);
      return;
    }
  for (int k = 0; k < kPresets; ++k)
    if (in(presetRect(k), x, y)) {
      applyPreset(k);
      return;
    }
  if (!in(plotRect(), x, y)) return;
  const int h = hitNode(x, y);
  if (mod.R) {
    // Only inner nodes can be removed, because the first and last ones anchor the curve at x = 0
    // and x = 1.
    if (h > 0 && h + 1 < static_cast<int>(nodes.size())) {
      nodes.erase(nodes.begin() + h);
      commit();
    }
    dragNode = -1;
    SetDirty(true);
    return;
  }
  if (h >= 0) {
    dragNode = h;
    SetDirty(true);
    return;
  }
  if (static_cast<int>(nodes.size()) >= kMaxNodes) return;
  const Node n = toCurve(x, y);
  // The new node goes before the first node whose x is not smaller, which keeps the list sorted.
  // The search starts at 1 and defaults to the last index, so the end nodes stay at the ends. With
  // nodes at 0, 0.5 and 1, a click at 0.6 inserts at index 2.
  int at = static_cast<int>(nodes.size()) - 1;
  for (int i = 1; i < static_cast<int>(nodes.size()); ++i)
    if (nodes[static_cast<std::size_t>(i)].x >= n.x) {
      at = i;
      break;
    }
  at = std::max(at, 1);
  nodes.insert(nodes.begin() + at, n);
  dragNode = at;
  // The add is its own undo step; a drag that follows holds undo from its first movement.
  commit();
  SetDirty(true);
}

void VXModRemapEditor::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  const int n = static_cast<int>(nodes.size());
  if (dragNode < 0 || dragNode >= n) return;
  const Node p = toCurve(x, y);
  Node& node = nodes[static_cast<std::size_t>(dragNode)];
  if (dragNode == 0) {
    node.x = 0.0f;
  } else if (dragNode == n - 1) {
    node.x = 1.0f;
  } else {
    // An inner node stays at least 0.005 away from its neighbours, so it cannot pass them: between
    // 0.25 and 0.5 it moves within 0.255..0.495. If the neighbours are too close for both gaps,
    // the upper limit wins because it is applied last.
    node.x = std::max(nodes[static_cast<std::size_t>(dragNode - 1)].x + 0.005f, p.x);
    node.x = std::min(node.x, nodes[static_cast<std::size_t>(dragNode + 1)].x - 0.005f);
  }
  node.y = p.y;
  // Undo has to be held before the commit, or the first movement would be written without
  // suppression.
  holdUndo_();
  commit();
  SetDirty(true);
}

void VXModRemapEditor::holdUndo_() {
  // The whole gesture becomes one undo step at the release.
  if (!plug || dragging) return;
  // The earlier state is saved once per gesture. Without the dragging test above, a second
  // movement would save the suppression set here, and the release would then leave it on.
  undoWasHeld_ = vxface::undoSuppressed(*plug);
  vxface::setUndoSuppressed(*plug, true);
  dragging = true;
}

void VXModRemapEditor::OnMouseUp(float, float, const IMouseMod&) {
  if (dragging && plug) {
    // The earlier suppression state is put back before the step is pushed. A click without
    // movement never sets dragging, so it pushes nothing here.
    vxface::setUndoSuppressed(*plug, undoWasHeld_);
    vxface::pushAuxUndo(*plug, true);
  }
  dragging = false;
  dragNode = -1;
  SetDirty(true);
}

void VXModRemapEditor::OnMouseDblClick(float x, float y, const IMouseMod&) {
  const int h = hitNode(x, y);
  if (h <= 0 || h + 1 >= static_cast<int>(nodes.size())) return;
  nodes.erase(nodes.begin() + h);
  dragNode = -1;
  commit();
  SetDirty(true);
}

void VXModRemapEditor::OnMouseOver(float x, float y, const IMouseMod&) {
  int h = -1;
  for (int k = 0; k < kPresets; ++k)
    if (in(presetRect(k), x, y)) h = k;
  if (h != hoverPreset) {
    hoverPreset = h;
    SetDirty(true);
  }
}

void VXModRemapEditor::OnMouseOut() {
  if (hoverPreset != -1) {
    hoverPreset = -1;
    SetDirty(true);
  }
}

bool VXModRemapEditor::IsDirty() {
  if (IsHidden()) return false;
  // A restore (undo, preset, state) replaces the curves behind the editor.
  if (plug && !dragging && curve >= 0 && curve < kCurves) {
    const std::vector<Node> now = vxface::modView(*plug).remapNodes(curve);
    bool same = now.size() == nodes.size();
    // Exact float comparison works because nodes normally holds a copy of these same values from
    // the last reload.
    for (std::size_t i = 0; same && i < now.size(); ++i) same = now[i].x == nodes[i].x && now[i].y == nodes[i].y;
    if (!same && now.size() >= 2) {
      nodes = now;
      // The replaced list may have a different length, so an old drag index could point at another
      // node.
      dragNode = -1;
      return true;
    }
  }
  if (IControl::IsDirty()) return true;
  // With no edits, repaints are needed only to move the live dot, so they are limited to times
  // when a voice sounds and are paced by the poll bucket.
  return plug && vxface::playView(*plug).anyVoiceSounding() && vxPollBucketFor(this, 125);
}

// Gives the source's present value scaled to 0..1, or -1 when there is none to show, which makes
// drawLiveDot_() draw nothing.
float VXModRemapEditor::liveSrcValue01_(int s) const {
  if (!plug || s <= 0 || s >= vxnode::kNumModSources) return -1.0f;
  const vxapp::ModView mod = vxface::modView(*plug);
  const float v = mod.sourceValue(s);
  if (const int e = indexIn(kEnvIds, 6, s); e >= 0) {
    const float level = mod.envLevel(e);
    const float amount = std::clamp(mod.envMix(e), 0.0f, 1.0f);
    const bool bip = vxParamValue(*this, 936 + e, 0.0) != 0.0;
    // A bipolar envelope is scaled around its centre, a unipolar one from zero. Level 0.75 with
    // amount 0.5 gives 0.5 * 0.25 + 0.5 = 0.625 when bipolar and 0.375 when unipolar.
    return std::clamp(bip ? 0.5f * ((2.0f * level - 1.0f) * amount) + 0.5f : level * amount, 0.0f, 1.0f);
  }
  const bool bipolarFamily = indexIn(kLfoIds, 8, s) >= 0 || s == 6 || s == 16 || s == 28 || (s >= 33 && s <= 36);
  if (bipolarFamily) return std::clamp(0.5f * v + 0.5f, 0.0f, 1.0f);
  const bool plain = s == 5 || s == 7 || s == 8 || (s >= 12 && s <= 15) || (s >= 17 && s <= 22) || s == 29 || s == 30 ||
                     s == 32 || s == 49 || s == 50 || s == 51 || (s >= 62 && s <= 69);
  if (plain) return std::clamp(v, 0.0f, 1.0f);
  if (s >= 58 && s <= 61) {
    // Ids 58 and 59 read morph 0, 60 and 61 read morph 1. In each pair the even id gives the
    // complement, so at position 0.3 they read 0.7 and 0.3. A morph that is off reads 0, which
    // still shows a dot.
    const int morph = s <= 59 ? 0 : 1;
    const bool on = mod.xMorphOn(morph);
    const float pos = mod.xMorph(morph);
    if (!on) return 0.0f;
    return std::clamp(s % 2 == 0 ? 1.0f - pos : pos, 0.0f, 1.0f);
  }
  return -1.0f;
}

// The parameters have opposite senses: zero means bipolar for the first two groups, while nonzero
// means bipolar for the envelopes. Other sources report false.
bool VXModRemapEditor::srcRuntimeBipolar_(int s) const {
  if (const int l = indexIn(kLfoIds, 8, s); l >= 0) return vxParamValue(*this, kLfoPol[l], 0.0) == 0.0;
  if (s >= 33 && s <= 36) return vxParamValue(*this, kRandPol[s - 33], 0.0) == 0.0;
  if (const int e = indexIn(kEnvIds, 6, s); e >= 0) return vxParamValue(*this, 936 + e, 0.0) != 0.0;
  return false;
}

void VXModRemapEditor::drawLiveDot_(IGraphics& g, const float* table) {
  if (!plug) return;
  const auto routes = vxface::modView(*plug).routes();
  const vxnode::ModSlot* r = nullptr;
  // Several routes may use the same curve, but there is one dot, so the first route with a source,
  // a destination and some depth supplies it.
  for (const auto& s : routes)
    if (s.remap == curve && s.source != 0 && s.dest != 0 && s.depth != 0.0f) {
      r = &s;
      break;
    }
  if (!r) return;
  const float u = liveSrcValue01_(r->source);
  if (u < 0.0f) return;
  float v = std::min(1.0f, u);
  const int s = r->source;
  const bool envBip = indexIn(kEnvIds, 6, s) >= 0 && vxParamValue(*this, 936 + indexIn(kEnvIds, 6, s), 0.0) != 0.0;
  // Undoes the 0..1 scaling of liveSrcValue01_() for the sources it had centred on 0.5. This list
  // has to match the one there.
  if (indexIn(kLfoIds, 8, s) >= 0 || s == 6 || s == 16 || s == 28 || (s >= 33 && s <= 36) || envBip) v = 2.0f * v - 1.0f;
  // A bipolar route stretches a source that runs unipolar, so 0.75 becomes 0.5. A source that is
  // already bipolar is left alone, since it would otherwise be stretched twice.
  if (r->polarity && !srcRuntimeBipolar_(s)) v = 2.0f * v - 1.0f;
  v = std::clamp(v, -1.0f, 1.0f);
  if (r->curve != 0.0f) {
    // The route's own curve bends the magnitude and keeps the sign. Both branches equal (exp(a*k)
    // - 1) / (exp(k) - 1), arranged so that the exponents are not positive. For a = 0.5, a curve
    // of 0.2 gives k = 2 and about 0.27, and -0.2 gives about 0.73. The limits on d skip the
    // division near k = 0, where the shape is almost straight.
    const float k = 10.0f * std::clamp(r->curve, -1.0f, 1.0f), a = std::fabs(v), sg = v < 0.0f ? -1.0f : 1.0f;
    if (k > 0.0f) {
      const float d = 1.0f - std::exp(-k);
      if (d > 1e-6f) v = sg * std::exp((a - 1.0f) * k) * (1.0f - std::exp(-a * k)) / d;
    } else if (k < 0.0f) {
      const float d = std::exp(k) - 1.0f;
      if (d < -1e-6f) v = sg * (std::exp(a * k) - 1.0f) / d;
    }
  }
  // The table is looked up by magnitude, so -0.4 and 0.4 put the dot in the same place.
  const float x = std::min(1.0f, std::fabs(v));
  float y;
  int i = 127;
  if (x <= 0.0f) {
    y = table[0];
    i = 0;
  } else if (x >= 1.0f) {
    y = table[127];
  } else {
    // Linear interpolation between 128 points: x = 0.3 gives 38.1, so a tenth of the way from
    // entry 38 to 39. Handling x = 1 separately keeps i + 1 within the table.
    i = static_cast<int>(std::floor(127.0f * x));
    y = table[i] + (127.0f * x - static_cast<float>(i)) * (table[i + 1] - table[i]);
  }
  const IRECT p = plotRect();
  const float dx = p.L + p.W() * x, dy = p.B - p.H() * y;
  g.PathClear();
  g.PathMoveTo(p.L, p.B);
  // The shaded area follows the table up to the last point at or before the dot, then ends at the
  // dot itself.
  for (int j = 0; j <= std::min(i, 127); ++j) g.PathLineTo(p.L + p.W() * static_cast<float>(j) / 127.0f, p.B - p.H() * table[j]);
  g.PathLineTo(dx, dy);
  g.PathLineTo(dx, p.B);
  g.PathClose();
  g.PathFill(IPattern(IColor(150, 190, 150, 245)));
  g.DrawLine(IColor(180, 190, 150, 245), dx, p.T, dx, p.B, nullptr, 1.0f);
  g.FillCircle(IColor(200, 255, 225, 255), dx, dy, 4.2f);
  g.FillCircle(IColor(255, 190, 150, 245), dx, dy, 2.4f);
}

void VXModRemapEditor::drawFibDecor_(IGraphics& g, const IRECT& r) {
  struct Spiral {
    float cx, rmax;
    IColor wide, thin, dot;
  };
  const Spiral spirals[2] = {
      {r.L + 0.72f * r.W(), 0.42f * r.H(), IColor(84, 200, 160, 240), IColor(160, 222, 186, 252), IColor(190, 222, 186, 252)},
      {r.L + 0.26f * r.W(), 0.22f * r.H(), IColor(56, 200, 160, 240), IColor(110, 222, 186, 252), IColor(140, 222, 186, 252)}};
  const float cy = 0.5f * (r.T + r.B);
  for (const Spiral& s : spirals) {
    for (int pass = 0; pass < 2; ++pass) {
      g.PathClear();
      bool pen = false;
      for (float th = 0.0f; th <= 21.362831f; th += 0.1f) {
        // The radius grows by 1.618034 per quarter turn. The final angle is 13.6 quarter turns, a
        // growth of about 695.4, so dividing by that makes the spiral end at rmax.
        const float rad = s.rmax / 695.39575f * std::pow(1.618034f, th * 2.0f / 3.14159265f);
        if (rad > s.rmax) break;
        const float x = s.cx + rad * std::cos(th), y = cy + rad * std::sin(th);
        // Points too near the top or bottom edge lift the pen, so the spiral resumes with a new
        // subpath instead of a line across the gap.
        if (y < r.T + 2.0f || y > r.B - 2.0f) {
          pen = false;
          continue;
        }
        if (pen)
          g.PathLineTo(x, y);
        else
          g.PathMoveTo(x, y);
        pen = true;
      }
      g.PathStroke(IPattern(pass == 0 ? s.wide : s.thin), pass == 0 ? 6.0f : 1.6f);
    }
    g.FillCircle(s.dot, s.cx, cy, 2.2f);
  }
}

void VXModRemapEditor::Draw(IGraphics& g) {
  if (mRECT.W() < 8.0f || mRECT.H() < 8.0f) return;
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R;
  g.FillRoundRect(through("panel", IColor(255, 10, 12, 18)), mRECT, 6.0f);
  drawFibDecor_(g, mRECT);
  g.DrawRoundRect(VXStyle::cPanelBord, mRECT.GetPadded(-3.0f), 6.0f, nullptr, 2.0f);
  g.DrawText(IText(11.0f, IColor(255, 200, 160, 240), "Roboto-Regular", EAlign::Near), "MOD REMAP",
             IRECT(L + 8.0f, T, std::min(L + 76.0f, R - 8.0f), T + 22.0f));
  for (int i = 0; i < kCurves; ++i) {
    const IRECT t = tabRect(i);
    const bool on = i == curve;
    g.FillRoundRect(on ? IColor(255, 70, 50, 110) : through("button", IColor(255, 30, 32, 40)), t, 3.0f);
    g.DrawRoundRect(on ? IColor(255, 190, 150, 245) : through("frame", IColor(150, 100, 102, 110)), t, 3.0f, nullptr, 1.0f);
    const char letter[2] = {static_cast<char>('A' + i), '\0'};
    g.DrawText(IText(11.0f, on ? IColor(255, 240, 220, 255) : through("text", IColor(200, 170, 172, 180)), "Roboto-Regular"), letter, t);
  }
  for (int k = 0; k < kPresets; ++k) {
    const IRECT b = presetRect(k);
    g.FillRoundRect(through("button", k == hoverPreset ? IColor(255, 50, 54, 62) : IColor(255, 28, 30, 36)), b, 3.0f);
    g.DrawRoundRect(through("frame", IColor(150, 110, 112, 120)), b, 3.0f, nullptr, 0.8f);
    g.DrawText(IText(9.0f, through("text", IColor(220, 200, 202, 210)), "Roboto-Regular"), kChip[k], b);
  }
  const IRECT p = plotRect();
  g.FillRect(through("display", VXD::surf(IColor(255, 6, 8, 14))), p);
  const IColor grid = through("frame", VXD::surf(IColor(60, 120, 130, 160)));
  for (int i = 1; i < 4; ++i) {
    const float f = static_cast<float>(i) / 4.0f;
    g.DrawLine(grid, p.L + f * p.W(), p.T, p.L + f * p.W(), p.B, nullptr, 0.6f);
    g.DrawLine(grid, p.L, p.T + f * p.H(), p.R, p.T + f * p.H(), nullptr, 0.6f);
  }
  g.DrawLine(through("frame", IColor(70, 150, 160, 190)), p.L, p.B, p.R, p.T, nullptr, 0.8f);
  if (plug && curve >= 0 && curve < kCurves) {
    // table points into bank, so bank must stay alive until the curve and the live dot are drawn.
    const vxnode::RemapCurves::Bank bank = vxface::modView(*plug).remapBank();
    const float* table = bank.tables.data() + static_cast<std::size_t>(curve) * vxnode::RemapCurves::kPoints;
    g.PathClear();
    for (int j = 0; j < 128; ++j) {
      const float x = p.L + p.W() * static_cast<float>(j) / 127.0f, y = p.B - p.H() * table[j];
      if (j == 0)
        g.PathMoveTo(x, y);
      else
        g.PathLineTo(x, y);
    }
    g.PathStroke(IPattern(IColor(255, 230, 180, 255)), 1.6f);
    drawLiveDot_(g, table);
  }
  // The nodes are painted last so that the curve and the live shading do not cover the handles.
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i) {
    const bool dragged = i == dragNode;
    const float x = p.L + nodes[static_cast<std::size_t>(i)].x * p.W(), y = p.B - nodes[static_cast<std::size_t>(i)].y * p.H();
    g.FillCircle(dragged ? IColor(150, 255, 210, 255) : IColor(90, 255, 210, 255), x, y, dragged ? 6.0f : 4.5f);
    g.FillCircle(IColor(255, 255, 240, 255), x, y, dragged ? 3.0f : 2.2f);
  }
}

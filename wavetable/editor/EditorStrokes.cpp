// The editing kernels of the direct tools (brush, freehand line, node pull,
// spectrum stroke) and the brackets that open, tick and end the strokes.
#include <algorithm>
#include <cmath>

#include "framework/dsp/MathConstants.h"
#include "wavetable/editor/EditorModel.h"
#include "wavetable/editor/Spectral.h"

namespace vxwted {

using vxwtl::kFrameLen;
using vxwtl::kFrames;
using vxwtl::kTableSize;

namespace {
using vxmath::single::kPi;
using vxmath::single::kDegToRad;
// Gaussian weight under which the line and spectrum tools skip a neighbour frame. exp(-d * d)
// falls below it about 2.15 radii from the selected frame, inside the 2.5 radii that reach()
// allows, so the outermost frames of the range stay untouched.
constexpr float kNeighbourFloor = 0.01f;
constexpr float kSilentDb = -89.5f;
constexpr float kTopDb = 6.0f;

// Radius in frames, never below 1 for r >= 0, so it can serve as a divisor. For r = 0.5 it gives
// 8.5, and reach() turns that into 21 frames on either side.
float frameRadius(float r) { return 15.0f * r + 1.0f; }
// Radius in samples: 32 at r = 0, 176 at r = 0.5, 320 at r = 1.
float sampleRadius(float r) { return 4.0f * (72.0f * r + 8.0f); }
// Cut-off distance of the Gaussian. At 2.5 radii the weight has dropped to about 0.002, so the
// edge of the window leaves no visible step.
int reach(float radius) { return static_cast<int>(2.5f * radius); }
// Orders two (position, value) points by position; on a tie the first given comes first.
void orderPoints(float& p0, float& v0, float& p1, float& v1) {
  if (p1 < p0) {
    std::swap(p0, p1);
    std::swap(v0, v1);
  }
}
} // namespace

// Writes the radius to rf, which callers divide by, and returns the whole number of frames to
// visit on each side. With brushRadius 0 that is rf = 1 and a reach of 2.
int EditorModel::frameRadius_(float& rf) const {
  rf = frameRadius(brushRadius);
  return reach(rf);
}

// ---------------------------------------------------------------------------
// Brush

void EditorModel::applyBrush(int frame, int sample, bool invert) {
  std::lock_guard<std::mutex> lock(store().mutex);
  applyBrushLocked(frame, sample, invert);
}

// Needs the store mutex held by the caller; both callers lock it first, and a std::mutex must not
// be locked twice by one thread. Works on whatever buffer table_() holds at the time, which during
// a layer stroke is the layer's own content.
void EditorModel::applyBrushLocked(int f, int j, bool invert) {
  std::vector<float>& t = table_();
  if (t.size() != kTableSize) return;
  f = std::clamp(f, 0, 255);
  j = std::clamp(j, 0, 2047);
  bool testFrames = true;
  const int sel = selLayer();
  if (strokeActive && sel >= 0) {
    // Editability is tested on the canvas frame, before f is replaced by a row of the layer.
    if (!frameEditable(f)) return;
    const Layer& L = layersR()[static_cast<std::size_t>(sel)];
    // The canvas position is made relative to the layer's centre, then turned back by its rotation
    // and divided by its scale. At scale 2, without offset or rotation, canvas sample 2047 becomes
    // u = 0.75 and so layer sample 1535. The 0.05 floor on the scale keeps the division finite.
    const float dx = static_cast<float>(j) / 2047.0f - 0.5f - L.posX, dy = static_cast<float>(f) / 255.0f - 0.5f - L.posY;
    const float th = L.rotation * kDegToRad, k = 1.0f / std::max(L.scale, 0.05f);
    const float u = k * (std::cos(th) * dx + std::sin(th) * dy) + 0.5f;
    const float v = k * (std::cos(th) * dy - std::sin(th) * dx) + 0.5f;
    // Dabs whose centre falls outside the layer do nothing. The negated form also turns away NaN
    // coordinates.
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) return;
    f = std::clamp(static_cast<int>(std::floor(v * 255.0f + 0.5f)), 0, 255);
    j = std::clamp(static_cast<int>(std::floor(u * 2047.0f + 0.5f)), 0, 2047);
    // From here on f counts rows of the layer rather than canvas frames, so frameEditable no
    // longer applies to the rows around it.
    testFrames = false;
  }
  // Marks an edit that has not reached the engine yet; closeStroke_ commits it if no throttled
  // commit does so earlier.
  commitDeferred = true;
  const float Rf = frameRadius(brushRadius), Rs = sampleRadius(brushRadius);
  // The window is clipped at the table's borders and does not wrap round to the other side.
  const int f0 = std::max(0, f - reach(Rf)), f1 = std::min(255, f + reach(Rf));
  const int s0 = std::max(0, j - reach(Rs)), s1 = std::min(2047, j + reach(Rs));
  const int W = s1 - s0 + 1;
  const float s = brushStrength;
  // Falls from 1 at the dab's centre to about 0.37 at one radius, measured separately in frames
  // and samples, which makes the dab an ellipse.
  const auto weight = [&](int F, int i) {
    const float a = static_cast<float>(i - j) / Rs, b = static_cast<float>(F - f) / Rf;
    return std::exp(-(a * a + b * b));
  };
  const auto editable = [&](int F) { return !testFrames || frameEditable(F); };
  const int mode = brushMode;
  if (mode <= 1 || mode == 5) {
    // Mode 0 raises and the other one lowers, and invert swaps them. Mode 5 ignores this flag and
    // uses invert to halve its noise instead.
    const bool raise = (mode == 0) != invert;
    const float a = 0.1f * s;
    for (int F = f0; F <= f1; ++F) {
      if (!editable(F)) continue;
      float* x = t.data() + static_cast<std::size_t>(F) * kFrameLen;
      for (int i = s0; i <= s1; ++i) {
        const float g = weight(F, i);
        if (mode == 5) {
          // The state carries over from sample to sample and from dab to dab, so repeated dabs
          // over one spot add different noise.
          brushNoiseState = brushNoiseState * 1664525u + 1013904223u;
          // Drops the low 8 bits and maps the remaining 24 to -1 up to just under 1: 0 gives -1
          // and 8388608 gives 0.
          const float n = static_cast<float>(brushNoiseState >> 8) * (1.0f / 8388608.0f) - 1.0f;
          x[i] = std::clamp(x[i] + (invert ? 0.05f : 0.1f) * s * g * n, -1.0f, 1.0f);
        } else {
          x[i] = std::clamp(x[i] + (raise ? a : -a) * g, -1.0f, 1.0f);
        }
      }
    }
    return;
  }
  // Smooth, Flatten and Erase pull toward a target taken before the dab.
  const int rows = f1 - f0 + 1;
  // The unweighted average of the whole window, including frames that may not be edited
  // themselves.
  float flatMean = 0.0f;
  // Half sizes of the smoothing box. Radii of 8.5 frames and 176 samples give 4 and 44; the
  // minimums keep some averaging at small radii.
  const int bf = std::max(1, static_cast<int>(Rf / 2.0f)), bs = std::max(4, static_cast<int>(Rs / 4.0f));
  if (mode == 2) {
    // Summed-area table with an extra zero row and column, so that entry (r + 1, c + 1) holds the
    // sum of rows 0..r and columns 0..c. Being built before any write, it keeps samples smoothed
    // earlier in the dab from affecting later ones.
    sat_.assign(static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(W + 1), 0.0);
    for (int r = 0; r < rows; ++r) {
      const float* x = t.data() + static_cast<std::size_t>(f0 + r) * kFrameLen + s0;
      double run = 0.0;
      for (int c = 0; c < W; ++c) {
        run += x[c];
        sat_[static_cast<std::size_t>(r + 1) * (W + 1) + static_cast<std::size_t>(c + 1)] =
            sat_[static_cast<std::size_t>(r) * (W + 1) + static_cast<std::size_t>(c + 1)] + run;
      }
    }
  } else if (mode == 3) {
    double sum = 0.0;
    for (int F = f0; F <= f1; ++F)
      for (int i = s0; i <= s1; ++i) sum += t[static_cast<std::size_t>(F) * kFrameLen + static_cast<std::size_t>(i)];
    flatMean = static_cast<float>(sum / (static_cast<double>(rows) * W));
  }
  // Averages a box with four lookups, whatever its size. The box is clipped to the window and the
  // divisor is the clipped size: on the first row with bf = 4, r0 = 0 and r1 = 5, so five rows
  // count.
  const auto boxMean = [&](int F, int i) {
    const int r0 = std::max(f0, F - bf) - f0, r1 = std::min(f1, F + bf) - f0 + 1;
    const int c0 = std::max(s0, i - bs) - s0, c1 = std::min(s1, i + bs) - s0 + 1;
    const auto at = [&](int r, int c) { return sat_[static_cast<std::size_t>(r) * (W + 1) + static_cast<std::size_t>(c)]; };
    const double sum = at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0);
    return static_cast<float>(sum / (static_cast<double>(r1 - r0) * (c1 - c0)));
  };
  for (int F = f0; F <= f1; ++F) {
    if (!editable(F)) continue;
    float* x = t.data() + static_cast<std::size_t>(F) * kFrameLen;
    for (int i = s0; i <= s1; ++i) {
      const float target = mode == 4 ? 0.0f : mode == 3 ? flatMean : boxMean(F, i);
      // Moves a share of the way to the target, at most 45 percent for strengths up to 1, so it
      // can't overshoot. At full weight and strength, erasing 0.8 leaves 0.44. invert has no
      // effect on these modes.
      x[i] = std::clamp(x[i] + weight(F, i) * 0.45f * s * (target - x[i]), -1.0f, 1.0f);
    }
  }
}

// Paints into the selected layer by lending its content to the table, so that applyBrushLocked
// needs no separate layer version. It relies on strokeActive being set, because that switches on
// the mapping to layer coordinates.
void EditorModel::layerBrushTick(int frame, int sample, bool invert) {
  const int i = selLayer();
  if (i < 0) return;
  const float kept = brushStrength;
  Layer& L = layers_()[static_cast<std::size_t>(i)];
  // A translucent layer shows only part of a dab, so the strength is raised to make up for it: 0.3
  // at opacity 0.5 becomes 0.6. It is capped at 1 and put back after the dab.
  brushStrength = std::min(1.0f, kept / std::max(L.opacity, 0.05f));
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    if (L.content.size() == table_().size()) {
      // Exchanges the buffers without copying samples. Both swaps sit under one lock, so no other
      // holder of the mutex sees the layer's content in place of the table.
      std::swap(L.content, table_());
      applyBrushLocked(frame, sample, invert);
      std::swap(L.content, table_());
    }
  }
  brushStrength = kept;
  // Called once the lock scope has ended and the table is back in its place, so the composite is
  // made from the edited layer.
  recomposeLayers();
}

// Returns false if openStroke_ refuses the edit; no undo step has been opened in that case.
bool EditorModel::brushBegin() {
  brushLastCommit = 0;
  return openStroke_() >= 0;
}

void EditorModel::brushTick(int frame, int sample, bool invert) {
  if (strokeActive) layerBrushTick(frame, sample, invert);
  else applyBrush(frame, sample, invert);
  throttledCommit_(brushLastCommit);
}

// Limits engine commits during a stroke to one per kStrokeCommitNs. A tick that comes too early,
// or while commits are suspended, leaves commitDeferred set, so that closeStroke_ can still
// deliver the last changes.
void EditorModel::throttledCommit_(std::int64_t& last) {
  commitDeferred = true;
  const std::int64_t now = now_();
  if (now - last > kStrokeCommitNs - 1 && !commitSuspended) {
    // The time is stored before the commit runs, so the commit's own duration counts towards the
    // next interval.
    last = now;
    commitDeferred = false;
    commitEngine();
  }
}

// Opens the undo step before any sample changes and chooses the stroke's target. A negative gate
// refuses, a positive one edits the selected layer and keeps the layers, and zero edits the table,
// where pushUndo flattens the layers unless keepLayersOnPush is set.
int EditorModel::openStroke_() {
  lazySeed();
  const int gate = layerContentGate();
  if (gate < 0) return -1;
  if (gate > 0) {
    pushUndoKeep_();
    strokeActive = true;
  } else {
    pushUndo();
  }
  return gate;
}

// Ends whichever kind of stroke openStroke_ began. finalizePending has to come last, as it takes
// the snapshot of the finished state, and that must include the recomposed table.
void EditorModel::closeStroke_() {
  if (strokeActive) {
    strokeActive = false;
    recomposeLayers();
  } else if (commitDeferred && !commitSuspended) {
    host_.commit(curOsc, true);
    ++shape3DRev;
  }
  commitDeferred = false;
  finalizePending();
}

void EditorModel::brushEnd() {
  dragNode = -1;
  // Has to be asked before closeStroke_, which resets strokeActive.
  if (strokeActive) clearNodes_();
  closeStroke_();
}

// ---------------------------------------------------------------------------
// Freehand line

void EditorModel::drawSegLocked(float p0, float v0, float p1, float v1) {
  std::vector<float>& t = table_();
  if (t.size() != kTableSize) return;
  v0 = std::clamp(v0, -1.0f, 1.0f);
  v1 = std::clamp(v1, -1.0f, 1.0f);
  float pmin = p0, vmin = v0, pmax = p1, vmax = v1;
  orderPoints(pmin, vmin, pmax, vmax);
  // Takes the whole samples inside the segment, with a little slack for rounding: 10.2 to 13.7
  // covers 11 to 13.
  int lo = std::clamp(static_cast<int>(std::ceil(pmin - 0.0001f)), 0, 2047);
  int hi = std::clamp(static_cast<int>(std::floor(pmax + 0.0001f)), 0, 2047);
  // A segment that lies between two samples, such as 10.2 to 10.4, gives lo = 11 and hi = 10; it
  // then sets the one nearest sample, so slow strokes still leave a mark.
  if (lo > hi) lo = hi = std::clamp(static_cast<int>(std::lround(pmin)), 0, 2047);
  float rf = 0.0f;
  const int rch = frameRadius_(rf);
  const int sel = selFrame;
  for (int F = std::max(0, sel - rch); F <= std::min(255, sel + rch); ++F) {
    if (!frameEditable(F)) continue;
    float w = 1.0f;
    if (F != sel) {
      const float d = static_cast<float>(F - sel) / rf;
      w = std::exp(-d * d);
      // With a radius of 8.5 a frame 18 away still has weight 0.011, while one 19 away has 0.007
      // and is skipped.
      if (w < kNeighbourFloor) continue;
    }
    float* x = t.data() + static_cast<std::size_t>(F) * kFrameLen;
    for (int i = lo; i <= hi; ++i) {
      // The length test avoids dividing by zero when both ends share a position.
      const float tt = pmax - pmin > 0.000001f ? std::clamp((static_cast<float>(i) - pmin) / (pmax - pmin), 0.0f, 1.0f) : 0.0f;
      const float line = vmin + (vmax - vmin) * tt;
      // The selected frame takes the line exactly; its neighbours move towards it by their weight
      // and keep part of their own shape.
      x[i] = F == sel ? line : x[i] + w * (line - x[i]);
    }
  }
}

// Tests the frame before openStroke_, so a refused line opens no undo step. The first drawTo puts
// down the starting point, which lets a plain click change a sample.
bool EditorModel::drawBegin(float p, float v, bool straight) {
  if (!frameEditable(selFrame)) return false;
  const int gate = openStroke_();
  if (gate < 0) return false;
  float rf = 0.0f;
  const int rch = frameRadius_(rf);
  drawFirst_ = std::clamp(selFrame - rch, 0, 255);
  drawLast_ = std::clamp(selFrame + rch, 0, 255);
  drawStraight_ = straight;
  drawRegion_.clear();
  drawLayerStart_.clear();
  // A straight line is redrawn from its start on each move, so the rows it can touch are kept as
  // they were. The copy is made after openStroke_, because pushUndo may flatten the layers.
  if (straight) {
    std::lock_guard<std::mutex> lock(store().mutex);
    const std::vector<float>& t = table_();
    if (t.size() == kTableSize)
      drawRegion_.assign(t.begin() + static_cast<std::ptrdiff_t>(drawFirst_) * kFrameLen,
                         t.begin() + static_cast<std::ptrdiff_t>(drawLast_ + 1) * kFrameLen);
    if (gate > 0) drawLayerStart_ = layersR()[static_cast<std::size_t>(selLayer())].content;
  }
  drawActive = true;
  drawP0_ = drawLastP_ = p;
  drawV0_ = drawLastV_ = v;
  drawLastCommit = 0;
  drawTo(p, v);
  return true;
}

// Freehand mode joins the last point to the new one, while straight mode puts the starting rows
// back and draws from the fixed first point, so earlier positions of the line leave no trace.
void EditorModel::drawTo(float p, float v) {
  if (!drawActive) return;
  const float fromP = drawStraight_ ? drawP0_ : drawLastP_, fromV = drawStraight_ ? drawV0_ : drawLastV_;
  if (strokeActive) {
    layerDeltaEdit([&] { drawSegLocked(fromP, fromV, p, v); }, drawFirst_, drawLast_,
                   drawStraight_ ? &drawRegion_ : nullptr, drawStraight_ ? &drawLayerStart_ : nullptr);
  } else {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<float>& t = table_();
    if (drawStraight_ && t.size() == kTableSize && !drawRegion_.empty())
      std::copy(drawRegion_.begin(), drawRegion_.end(), t.begin() + static_cast<std::ptrdiff_t>(drawFirst_) * kFrameLen);
    drawSegLocked(fromP, fromV, p, v);
  }
  drawLastP_ = p;
  drawLastV_ = v;
  throttledCommit_(drawLastCommit);
}

// The activity test makes a second call harmless: the stroke is closed and its undo step finished
// only once.
void EditorModel::drawEnd() {
  if (!drawActive) return;
  drawActive = false;
  drawRegion_.clear();
  drawLayerStart_ = {};
  closeStroke_();
}

// ---------------------------------------------------------------------------
// Nodes

void EditorModel::applyNodePullLocked(int n, float d) {
  std::vector<float>& t = table_();
  if (d == 0.0f || !frameEditable(selFrame) || t.size() != kTableSize) return;
  commitDeferred = true;
  int left = 0, right = 2047;
  for (int v : nodes) {
    if (v < n) left = std::max(left, v);
    if (v > n) right = std::min(right, v);
  }
  float* x = t.data() + static_cast<std::size_t>(selFrame) * kFrameLen;
  for (int i = left; i <= right; ++i) {
    float w = 1.0f;
    // Raised cosine: with left = 100 and n = 200, sample 150 gets weight 0.5. The divisors can't
    // be zero, since these branches run only when a sample lies strictly between the bound and n.
    if (i < n) w = 0.5f - 0.5f * std::cos(kPi * static_cast<float>(i - left) / static_cast<float>(n - left));
    else if (i > n) w = 0.5f + 0.5f * std::cos(kPi * static_cast<float>(i - n) / static_cast<float>(right - n));
    x[i] = std::clamp(x[i] + w * d, -1.0f, 1.0f);
  }
}

// Nodes mark positions on the selected frame's curve, so changing frame drops them; selecting the
// same frame again keeps them.
void EditorModel::selectFrame(int frame) {
  frame = std::clamp(frame, 0, 255);
  if (frame == selFrame) return;
  selFrame = frame;
  clearNodes_();
}

bool EditorModel::nodeBegin(int node, int sample) {
  frontView = 0;
  if (!frameEditable(selFrame)) return false;
  const int gate = openStroke_();
  if (gate < 0) return false;
  if (node >= 0 && node < static_cast<int>(nodes.size())) {
    dragNode = node;
  } else {
    sample = std::clamp(sample, 0, 2047);
    // Keeps nodes sorted and free of duplicates. Clicking at 300 with nodes at 100 and 500 inserts
    // index 1, while clicking at 500 picks up the existing node.
    auto it = std::lower_bound(nodes.begin(), nodes.end(), sample);
    if (it == nodes.end() || *it != sample) it = nodes.insert(it, sample);
    dragNode = static_cast<int>(it - nodes.begin());
  }
  nodeActive = true;
  return true;
}

// Takes an absolute value and converts it to a shift from the current sample, so repeating a value
// changes nothing. The table path makes no throttled commit; the commitDeferred flag leaves that
// to nodeEnd through closeStroke_.
void EditorModel::nodeDragTo(float value) {
  if (dragNode < 0 || dragNode >= static_cast<int>(nodes.size())) return;
  value = std::clamp(value, -1.0f, 1.0f);
  const int s = nodes[static_cast<std::size_t>(dragNode)];
  const auto current = [&] {
    const std::vector<float>& t = table_();
    return t.size() == kTableSize ? t[static_cast<std::size_t>(selFrame) * kFrameLen + static_cast<std::size_t>(s)] : 0.0f;
  };
  if (strokeActive && selLayer() >= 0) {
    // The node list and the dragged index are kept across layerDeltaEdit, so the drag goes on with
    // the same node whatever that call does to them.
    const std::vector<int> keptNodes = nodes;
    const int keptDrag = dragNode;
    float d = 0.0f;
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      d = value - current();
    }
    layerDeltaEdit([&] { applyNodePullLocked(s, d); }, selFrame, selFrame, nullptr, nullptr);
    nodes = keptNodes;
    dragNode = keptDrag;
  } else {
    std::lock_guard<std::mutex> lock(store().mutex);
    applyNodePullLocked(s, value - current());
  }
}

void EditorModel::nodeEnd() {
  if (!nodeActive) return;
  nodeActive = false;
  dragNode = -1;
  closeStroke_();
}

// ---------------------------------------------------------------------------
// Spectrum

void EditorModel::specApplyTick(float h0, float db0, float h1, float db1) {
  float hl = h0, ll = db0, hh = h1, lh = db1;
  orderPoints(hl, ll, hh, lh);
  hl = std::max(hl, 1.0f);
  hh = std::max(hh, 1.0f);
  ll = std::min(ll, kTopDb);
  lh = std::min(lh, kTopDb);
  // Keeps the range within 1 to 1023, so harmonic 0, the constant offset, is never written.
  // Limiting hl and hh to 1 also keeps the logarithms at zero or above.
  const int lo = std::max(1, std::min(static_cast<int>(std::floor(hl)), 1023));
  const int hi = std::max(1, std::min(static_cast<int>(std::floor(hh)), 1023));
  scratch_.assign(static_cast<std::size_t>(hi - lo + 1), 0.0f);
  const float lnL = std::log(hl), lnH = std::log(hh);
  for (int k = lo; k <= hi; ++k) {
    float db = ll;
    if (lnH - lnL > 0.000001f) {
      // Interpolates along the logarithm of the harmonic number, taken at the middle of the bin.
      // From 2 at -40 dB to 8 at -10 dB, harmonic 4 gets t = 0.585 and about -22.4 dB.
      const float t = std::clamp((std::log(static_cast<float>(k) + 0.5f) - lnL) / (lnH - lnL), 0.0f, 1.0f);
      db = ll + (lh - ll) * t;
    }
    // Converts dB to linear amplitude: -20 dB gives 0.1 and the 6 dB cap about 2. Erasing, or a
    // level at the silent limit, gives exactly zero.
    scratch_[static_cast<std::size_t>(k - lo)] = (specErase || db <= kSilentDb) ? 0.0f : std::pow(10.0f, db / 20.0f);
  }
  float rf = 0.0f;
  const int rch = frameRadius_(rf);
  const int sel = selFrame, first = std::max(0, sel - rch), last = std::min(255, sel + rch);
  const auto loop = [&] {
    std::vector<float>& t = table_();
    if (t.size() != kTableSize) return;
    for (int F = first; F <= last; ++F) {
      if (!frameEditable(F)) continue;
      float w = 1.0f;
      if (F != sel) {
        const float d = static_cast<float>(F - sel) / rf;
        w = std::exp(-d * d);
        if (w < kNeighbourFloor) continue;
      }
      setHarmonicAmps(t.data() + static_cast<std::size_t>(F) * kFrameLen, kFrameLen, lo, hi, scratch_.data(), w);
    }
  };
  if (specOnLayer) {
    layerDeltaEdit(loop, first, last, nullptr, nullptr);
  } else {
    std::lock_guard<std::mutex> lock(store().mutex);
    loop();
  }
  throttledCommit_(specLastCommit);
}

// The target and erase flags must be set before the first tick, which reads them. That tick has
// equal ends and so sets a single harmonic.
bool EditorModel::specBegin(float h, float db, bool erase) {
  if (!frameEditable(selFrame)) return false;
  const int gate = openStroke_();
  if (gate < 0) return false;
  specOnLayer = gate > 0;
  specErase = erase;
  specActive = true;
  specLastH_ = h;
  specLastDb_ = db;
  specLastCommit = 0;
  specApplyTick(h, db, h, db);
  return true;
}

// Each tick starts at the previous point, so harmonics skipped by a fast pointer are filled in.
void EditorModel::specTo(float h, float db) {
  if (!specActive) return;
  specApplyTick(specLastH_, specLastDb_, h, db);
  specLastH_ = h;
  specLastDb_ = db;
}

void EditorModel::specEnd() {
  if (!specActive) return;
  specActive = false;
  specOnLayer = false;
  specErase = false;
  closeStroke_();
}

} // namespace vxwted

// The table-operation frame and the table, harmonic and spectral tools.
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
// Peak that Normalize aims for on the plain table. It is also the value opPeak returns to after a
// tool has run on a layer.
constexpr float kTargetPeak = 0.95f;
// Peaks below this count as silence. Normalize and the harmonic tool then stop before they divide
// by the peak and before they open an undo entry.
constexpr float kSilentPeak = 0.000001f;
constexpr float kStdLevel = 0.9f;
// Lower limit of the mix amount, so a brush strength of 0 still applies 5 percent of the wave.
constexpr float kMinAmount = 0.05f;
constexpr float kResetLevel = 0.55f;
constexpr float kHarmFloor = 0.003f;
using vxmath::single::kTwoPi;
using vxmath::single::kDegToRad;

float* frameAt(std::vector<float>& t, int f) { return t.data() + static_cast<std::size_t>(f) * kFrameLen; }

// The harmonic presets: harmonics set and their levels.
void fillPreset(int preset, std::array<float, EditorModel::kHarmBars>& bars) {
  // Other values, among them the model's initial 3, leave the bars as they are.
  if (preset < 0 || preset > 2) return;
  bars.fill(0.0f);
  if (preset == 0) {
    // Bar index is harmonic minus one, so k = 10 sets harmonic 30 at index 29, still inside the 32
    // bars.
    for (int k = 1; k <= 10; ++k) bars[static_cast<std::size_t>(3 * k - 1)] = std::pow(static_cast<float>(k), -0.7f);
  } else if (preset == 1) {
    static constexpr int kFib[7] = {1, 2, 3, 5, 8, 13, 21};
    // The level falls with the position in the list, not with the harmonic number: harmonic 21 is
    // the seventh entry and gets 7^-0.6, about 0.31.
    for (int k = 1; k <= 7; ++k) bars[static_cast<std::size_t>(kFib[k - 1] - 1)] = std::pow(static_cast<float>(k), -0.6f);
  } else {
    static constexpr int kPiDigits[32] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3,
                                          2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};
    for (int h = 0; h < 32; ++h) bars[static_cast<std::size_t>(h)] = static_cast<float>(kPiDigits[h]) / 9.0f;
  }
}
} // namespace

// Decides for the table tools which frames they may change. An active layer mask overrides the
// range mode, and a mask that does not have 256 entries makes no frame editable. With a range of
// 64 to 127, mode 1 allows 64..127, mode 2 allows 0..63 and 128..255, and mode 3 ignores the range
// and allows the selected frame.
bool EditorModel::frameEditable(int frame) const {
  if (layerMaskActive) return frame >= 0 && frame <= 255 && layerOpMask.size() == 256 && layerOpMask[static_cast<std::size_t>(frame)] != 0;
  switch (rangeMode) {
    case 3: return frame == selFrame;
    case 1: return frame >= rangeStart && frame <= rangeEnd;
    case 2: return frame < rangeStart || frame > rangeEnd;
    default: return true;
  }
}

// Called in a pair around a tool. The first call multiplies carrier and gain into the content; the
// second, with divide set, takes out the gain alone. The carrier stays in the samples, so the
// layer is then marked as having none, or a later bake would multiply it in a second time.
void EditorModel::bakeCarrier_(Layer& L, std::vector<float>& content, bool divide) {
  if (divide) {
    const float g = L.gain;
    for (float& v : content) v /= g;
    L.carrier = vxwtl::kShapeNone;
    return;
  }
  const int c = L.carrier;
  if (c >= 0 && c < vxwtl::kShapeNone) {
    const int wave = vxwtl::kPeakToWave[c];
    for (int i = 0; i < kFrameLen; ++i) carrier_[static_cast<std::size_t>(i)] = vxwtl::builderShape(wave, static_cast<float>(i) / kFrameLen);
    const float k = std::max(L.scale, 0.05f), th = L.rotation * kDegToRad;
    const float ct = std::cos(th), st = std::sin(th);
    for (int f = 0; f < kFrames; ++f) {
      float* x = frameAt(content, f);
      for (int s = 0; s < kFrameLen; ++s) {
        // Finds the carrier position for this point by scaling and rotating around the centre of
        // the table, then shifting by posX. With scale 1, rotation 0 and posX 0, u is s / 2047 and
        // J equals s. Positions beyond the ends hold the first or last carrier sample.
        const float u = (static_cast<float>(s) / 2047.0f - 0.5f) * k * ct - k * (static_cast<float>(f) / 255.0f - 0.5f) * st +
                        0.5f + L.posX;
        const int J = std::clamp(static_cast<int>(std::floor(2047.0f * u + 0.5f)), 0, 2047);
        x[s] = carrier_[static_cast<std::size_t>(J)] * x[s] * L.gain;
      }
    }
  } else {
    for (float& v : content) v *= L.gain;
  }
}

// Lets tools written for the editor table work on a layer: the selected layer's content is swapped
// into the table's place, op runs, and the swap is undone before recomposing. Without layers op
// runs on the table itself and does its own undo and commit. L is a reference into the layer list
// and is used after op returns, so op must not add or remove layers.
bool EditorModel::runTableOpOnSelectedLayer(const std::function<void()>& op, bool bakeCarrier) {
  if (layersR().empty()) {
    op();
    return true;
  }
  if (layerContentGate() < 0) return false;
  // Opened before the swap, while table and layer content are still in their own places.
  pushUndoKeep_();
  const int i = selLayer();
  Layer& L = layers_()[static_cast<std::size_t>(i)];
  {
    // The lock is held for the swap and released before op runs, because the tools lock the same
    // non-recursive mutex themselves and would deadlock.
    std::lock_guard<std::mutex> lock(store().mutex);
    if (L.content.size() != table_().size()) return false;
    std::swap(L.content, table_());
  }
  // The tools call pushUndo() and commitAfterEdit_() on their own. These flags are up while op
  // runs, since the entry is already open and the table temporarily holds layer content.
  commitSuspended = keepLayersOnPush = undoSuppressed = true;
  // The range is given in table frames, while op now sees the layer's own frames, so
  // frameEditable() answers from a mask built for this layer instead.
  if (rangeMode != 0) {
    buildLayerOpMask(L);
    layerMaskActive = true;
  }
  opPeak = L.gain;
  // Clears the flags at the end of the inner block, so the swap back and recomposeLayers() already
  // run in the normal state.
  struct Restore {
    EditorModel& m;
    ~Restore() {
      m.opPeak = kTargetPeak;
      m.layerMaskActive = m.commitSuspended = m.keepLayersOnPush = m.undoSuppressed = false;
    }
  };
  {
    Restore restore{*this};
    if (bakeCarrier) bakeCarrier_(L, table_(), false);
    op();
    if (bakeCarrier) bakeCarrier_(L, table_(), true);
  }
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::swap(L.content, table_());
  }
  clearNodes_();
  recomposeLayers();
  return true;
}

// Carries an edit made on the composed table back into the selected layer. The edit runs on the
// table, the change per sample is measured, and that change is mapped through the inverse of the
// layer's transform onto its content. The lock is held while edit runs, so edit must not take it.
void EditorModel::layerDeltaEdit(const std::function<void()>& edit, int firstFrame, int lastFrame,
                                 const std::vector<float>* restoreRegion, const std::vector<float>* layerStart) {
  const int i = selLayer();
  if (i < 0) return;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<float>& t = table_();
    Layer& L = layers_()[static_cast<std::size_t>(i)];
    if (t.size() != kTableSize || L.content.size() != t.size()) return;
    const int first = std::clamp(firstFrame, 0, 255), last = std::clamp(lastFrame, first, 255);
    const std::size_t off = static_cast<std::size_t>(first) * kFrameLen;
    const std::size_t n = static_cast<std::size_t>(last - first + 1) * kFrameLen;
    // Puts the table region back to an earlier picture first, so a line that is redrawn during a
    // drag replaces its previous position instead of adding to it. It must come before
    // deltaBefore_ is taken, or the restoring would count as part of the edit.
    if (restoreRegion && restoreRegion->size() == n) std::copy(restoreRegion->begin(), restoreRegion->end(), t.begin() + static_cast<std::ptrdiff_t>(off));
    deltaBefore_.assign(t.begin() + static_cast<std::ptrdiff_t>(off), t.begin() + static_cast<std::ptrdiff_t>(off + n));
    edit();
    if (layerStart && layerStart->size() == L.content.size()) {
      L.content = *layerStart;
      deltaLayerBase_ = *layerStart;
    } else {
      // Several table samples can land on one content sample. Each starts from this unchanged
      // copy, so the last one wins and the changes do not pile up.
      deltaLayerBase_ = L.content;
    }
    const float kinv = 1.0f / std::max(L.scale, 0.05f), th = L.rotation * kDegToRad;
    const float ct = std::cos(th), st = std::sin(th);
    // Opacity and gain scale the content on its way to the table, so the change is divided by
    // them. With opacity 0.5 and gain 1, a table change of 0.1 becomes 0.2 in the content, limited
    // to -2..2. The floors of 0.05 keep the factor 1 / v at 400 or less.
    const float v = std::max(L.opacity, 0.05f) * std::max(L.gain, 0.05f);
    const float sign = L.blend == 2 ? -1.0f : 1.0f;
    const bool masked = L.mask.size() == static_cast<std::size_t>(kFrames);
    for (int f = first; f <= last; ++f)
      for (int s = 0; s < kFrameLen; ++s) {
        const std::size_t idx = static_cast<std::size_t>(f - first) * kFrameLen + static_cast<std::size_t>(s);
        const float d = t[off + idx] - deltaBefore_[idx];
        if (d == 0.0f) continue;
        const float a = static_cast<float>(f) / 255.0f - 0.5f - L.posY, b = static_cast<float>(s) / 2047.0f - 0.5f - L.posX;
        // Inverse of the layer's placement: shift removed, then rotated and scaled around the
        // centre. For an untransformed layer R and F are s / 2047 and f / 255, which lead back to
        // the same sample. Points that fall outside the layer's content are skipped, since no
        // content sample stands behind them.
        const float R = kinv * (st * a + ct * b) + 0.5f, F = 0.5f + kinv * (ct * a - st * b);
        if (!(R >= 0.0f && R <= 1.0f && F >= 0.0f && F <= 1.0f)) continue;
        const int Fi = static_cast<int>(std::floor(255.0f * F + 0.5f)), Ri = static_cast<int>(std::floor(2047.0f * R + 0.5f));
        if (masked && L.mask[static_cast<std::size_t>(Fi)] == 0) continue;
        const std::size_t ci = static_cast<std::size_t>(Fi) * kFrameLen + static_cast<std::size_t>(Ri);
        L.content[ci] = std::clamp(deltaLayerBase_[ci] + sign * d / v, -1.0f / v, 1.0f / v);
      }
  }
  recomposeLayers();
}

// The second argument is the carrier rule. Spectral morph, the standard waves and the harmonics
// work on content with carrier and gain multiplied in, and leave the layer without a carrier. The
// other tools edit the raw content and the carrier stays.
void EditorModel::runTool(Tool tool) {
  switch (tool) {
    case Tool::Interpolate: runTableOpOnSelectedLayer([this] { interpolateFramesOp(); }, false); break;
    case Tool::SpectralMorph: runTableOpOnSelectedLayer([this] { spectralMorphOp(); }, true); break;
    case Tool::Normalize: runTableOpOnSelectedLayer([this] { normalizeOp(); }, false); break;
    case Tool::SmoothFrames: runTableOpOnSelectedLayer([this] { smoothFramesOp(); }, false); break;
    case Tool::Reverse: runTableOpOnSelectedLayer([this] { reverseFramesOp(); }, false); break;
    case Tool::Mirror: runTableOpOnSelectedLayer([this] { mirrorWaveOp(); }, false); break;
    case Tool::Invert: runTableOpOnSelectedLayer([this] { invertOp(); }, false); break;
    case Tool::LoopBlend: runTableOpOnSelectedLayer([this] { loopBlendOp(); }, false); break;
    case Tool::PhaseAlign: runTableOpOnSelectedLayer([this] { phaseAlignOp(true); }, false); break;
    case Tool::SeamBlend: runTableOpOnSelectedLayer([this] { seamBlendOp(); }, false); break;
    case Tool::StdAdd: runTableOpOnSelectedLayer([this] { applyStdWave(true); }, true); break;
    case Tool::StdCombine: runTableOpOnSelectedLayer([this] { applyStdWave(false); }, true); break;
    case Tool::ApplyHarmonics: runTableOpOnSelectedLayer([this] { applyHarmonicsToTable(); }, true); break;
    case Tool::Clear: runTableOpOnSelectedLayer([this] { resetTableOp(); }, false); break;
  }
}

void EditorModel::resetTableToShape(int osc, int shape) {
  std::vector<float>& t = store().table[static_cast<std::size_t>(vxwtl::EditStore::clampOsc(osc))];
  if (t.empty()) t.assign(kTableSize, 0.0f);
  if (t.size() != kTableSize) return;
  for (int f = 0; f < kFrames; ++f) {
    // The range and the layer mask belong to the current oscillator, so another oscillator's table
    // is reset in full.
    if (osc == curOsc && !frameEditable(f)) continue;
    float* x = frameAt(t, f);
    for (int j = 0; j < kFrameLen; ++j) {
      const float u = static_cast<float>(j) / kFrameLen;
      // Shape numbers outside 0..3 fall back to shape 0, except kShapeNone, which writes silence.
      x[j] = shape == vxwtl::kShapeNone ? 0.0f : kResetLevel * vxwtl::stdShape(shape >= 0 && shape < 4 ? shape : 0, u);
    }
  }
}

// The common bracket of a whole-frame edit: seed, open the entry, edit the
// editable frames under the lock, commit.
namespace {
// Seeding comes first so that the undo entry holds a filled table. The lock is taken after both
// calls, as lazySeed() locks the store itself, and is released on return, so callers commit
// without holding it.
template <typename Fn>
void editFrames(EditorModel& m, std::vector<float>& t, std::mutex& mx, Fn fn) {
  m.lazySeed();
  m.pushUndo();
  {
    std::lock_guard<std::mutex> lock(mx);
    if (t.size() == kTableSize) fn();
  }
}
} // namespace

void EditorModel::resetTableOp() {
  editFrames(*this, table_(), store().mutex, [&] {
    for (int f = 0; f < kFrames; ++f)
      if (frameEditable(f)) std::fill(frameAt(table_(), f), frameAt(table_(), f) + kFrameLen, 0.0f);
  });
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::applyStdWave(bool add) {
  editFrames(*this, table_(), store().mutex, [&] {
    const float s = std::max(brushStrength, kMinAmount);
    const int c = std::max(1, stdWaveMult);
    std::array<float, kFrameLen> w{};
    // When the multiplier divides 2048, wrapping c * j gives whole cycles that end on the frame's
    // edge: with 2, sample 1024 starts the second cycle. Multipliers such as 3 or 5 do not divide
    // it, so waves other than 0 come from blStdWave(), whose multiple is capped at 5.
    if (kFrameLen % c != 0 && stdWave != 0) {
      const std::vector<float>& bl = blStdWave(std::clamp(stdWave, 0, 3), std::min(c, 5));
      std::copy(bl.begin(), bl.end(), w.begin());
    } else {
      for (int j = 0; j < kFrameLen; ++j)
        w[static_cast<std::size_t>(j)] = vxwtl::builderShape(stdWave, static_cast<float>((c * j) % kFrameLen) / kFrameLen);
    }
    for (int f = 0; f < kFrames; ++f) {
      if (!frameEditable(f)) continue;
      float* x = frameAt(table_(), f);
      for (int j = 0; j < kFrameLen; ++j) {
        const float add0 = kStdLevel * s * w[static_cast<std::size_t>(j)];
        // Add puts the wave on top; combine fades the old frame down by the same amount. With s =
        // 0.5, an old sample of 0.4 and a wave value of 1, add gives 0.85 and combine gives 0.65.
        x[j] = std::clamp(add ? x[j] + add0 : (1.0f - s) * x[j] + add0, -1.0f, 1.0f);
      }
    }
  });
  commitAfterEdit_();
}

// One peak is taken over the editable frames together, so their levels relative to each other are
// kept. It is measured before the undo entry opens, so a silent selection leaves no entry behind.
void EditorModel::normalizeOp() {
  lazySeed();
  float peak = 0.0f;
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    for (int f = 0; f < kFrames; ++f)
      if (frameEditable(f))
        for (int j = 0; j < kFrameLen; ++j) peak = std::max(peak, std::fabs(frameAt(table_(), f)[j]));
  }
  if (!(peak >= kSilentPeak)) return;
  editFrames(*this, table_(), store().mutex, [&] {
    // On a layer the content is later multiplied by the layer's gain, which opPeak holds here.
    // With a gain of 0.5 the content is raised to 1.9, so that it reaches 0.95 after the gain.
    const float target = commitSuspended ? kTargetPeak / opPeak : kTargetPeak;
    const float g = target / peak;
    for (int f = 0; f < kFrames; ++f)
      if (frameEditable(f))
        for (int j = 0; j < kFrameLen; ++j) frameAt(table_(), f)[j] *= g;
  });
  commitAfterEdit_();
}

void EditorModel::invertOp() {
  editFrames(*this, table_(), store().mutex, [&] {
    for (int f = 0; f < kFrames; ++f)
      if (frameEditable(f))
        for (int j = 0; j < kFrameLen; ++j) frameAt(table_(), f)[j] = -frameAt(table_(), f)[j];
  });
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::mirrorWaveOp() {
  editFrames(*this, table_(), store().mutex, [&] {
    for (int f = 0; f < kFrames; ++f)
      if (frameEditable(f)) std::reverse(frameAt(table_(), f), frameAt(table_(), f) + kFrameLen);
  });
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::reverseFramesOp() {
  editFrames(*this, table_(), store().mutex, [&] {
    std::vector<int> list;
    for (int f = 0; f < kFrames; ++f)
      if (frameEditable(f)) list.push_back(f);
    // Reverses the order among the editable frames alone, even when they are not adjacent. For
    // frames 10, 20 and 30 it swaps 10 with 30 and leaves 20 in place; b is one past the upper
    // partner.
    for (std::size_t a = 0, b = list.size(); a + 1 < b; ++a, --b)
      std::swap_ranges(frameAt(table_(), list[a]), frameAt(table_(), list[a]) + kFrameLen, frameAt(table_(), list[b - 1]));
  });
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::loopBlendOp() {
  editFrames(*this, table_(), store().mutex, [&] {
    const float* x0 = frameAt(table_(), 0);
    for (int f = 232; f < kFrames; ++f) {
      if (!frameEditable(f)) continue;
      // Smoothstep weight towards frame 0, from about 0.005 at frame 232 to about 0.995 at frame
      // 255. It would reach 1 one step later, where the loop arrives at frame 0 itself.
      const float t = static_cast<float>(f - 231) / 25.0f, w = t * t * (3.0f - 2.0f * t);
      float* x = frameAt(table_(), f);
      for (int j = 0; j < kFrameLen; ++j) x[j] = (1.0f - w) * x[j] + w * x0[j];
    }
  });
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::seamBlendOp() {
  editFrames(*this, table_(), store().mutex, [&] {
    for (int f = 0; f < kFrames; ++f)
      if (frameEditable(f)) vxwtl::seamFix(frameAt(table_(), f));
  });
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::interpolateFramesOp() {
  editFrames(*this, table_(), store().mutex, [&] {
    const int s = rangeStart, e = rangeEnd;
    // At least one frame must lie between the ends, which are themselves kept. For a range of 10
    // to 14, frame 11 takes a quarter of the way from frame 10 to frame 14.
    if (e - s < 2 || s < 0 || e > 255) return;
    const float* xs = frameAt(table_(), s);
    const float* xe = frameAt(table_(), e);
    for (int f = s + 1; f < e; ++f) {
      if (!frameEditable(f)) continue;
      const float t = static_cast<float>(f - s) / static_cast<float>(e - s);
      float* x = frameAt(table_(), f);
      for (int j = 0; j < kFrameLen; ++j) x[j] = xs[j] + (xe[j] - xs[j]) * t;
    }
  });
  commitAfterEdit_();
}

void EditorModel::smoothFramesOp() {
  editFrames(*this, table_(), store().mutex, [&] {
    // Averages read from this copy; reading the table would mix in frames that were already
    // smoothed.
    scratch_ = table_();
    const float g = std::clamp(brushStrength, 0.0f, 1.0f);
    // Strength sets both the radius (1 to 6 frames) and the mix. At 0.55 the radius is 4, with
    // weights from 5 at the centre down to 1 and a sum of 25. At 0 the mix is 0 and the frames
    // stay as they are.
    const int R = std::max(1, static_cast<int>(std::lround(5.0f * g + 1.0f)));
    for (int f = 0; f < kFrames; ++f) {
      if (!frameEditable(f)) continue;
      float* x = frameAt(table_(), f);
      for (int j = 0; j < kFrameLen; ++j) {
        float sum = 0.0f, wsum = 0.0f;
        for (int k = -R; k <= R; ++k) {
          const float w = static_cast<float>(R + 1 - std::abs(k));
          // Past the ends, frame 0 or 255 is repeated.
          sum += w * scratch_[static_cast<std::size_t>(std::clamp(f + k, 0, 255)) * kFrameLen + static_cast<std::size_t>(j)];
          wsum += w;
        }
        x[j] = x[j] + g * (sum / wsum - x[j]);
      }
    }
  });
  commitAfterEdit_();
}

// Rotates each editable frame to fit the one before it. Frames must be visited in ascending order,
// because the reference is the previous frame after its own alignment. Frame 0 stays fixed, and
// frames that are not editable still serve as references. Pass false for withUndo when the caller
// has already opened an entry.
void EditorModel::phaseAlignOp(bool withUndo) {
  lazySeed();
  if (withUndo) pushUndo();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<float>& t = table_();
    if (t.size() == kTableSize) {
      std::vector<float> tmp(kFrameLen);
      for (int f = 1; f < kFrames; ++f) {
        if (!frameEditable(f)) continue;
        float* x = frameAt(t, f);
        const int shift = bestCircShift(frameAt(t, f - 1), x, kFrameLen);
        if (shift == 0) continue;
        // The rotation goes through tmp, since writing in place would overwrite samples that are
        // still to be read.
        for (int j = 0; j < kFrameLen; ++j) tmp[static_cast<std::size_t>(j)] = x[(j + shift) % kFrameLen];
        std::copy(tmp.begin(), tmp.end(), x);
      }
    }
  }
  clearNodes_();
  commitAfterEdit_();
}

void EditorModel::copyRangeOp() {
  lazySeed();
  std::lock_guard<std::mutex> lock(store().mutex);
  const std::vector<float>& t = table_();
  if (t.size() != kTableSize || rangeEnd < rangeStart) return;
  // Takes the range from start to end inclusive whatever the range mode is: 10 to 12 copies three
  // frames.
  clipFrames.assign(t.begin() + static_cast<std::ptrdiff_t>(rangeStart) * kFrameLen,
                    t.begin() + static_cast<std::ptrdiff_t>(rangeEnd + 1) * kFrameLen);
  clipCount = rangeEnd - rangeStart + 1;
}

// Pastes as a new layer and leaves the existing frames alone. An empty clipboard or a full layer
// list sets a note code and changes no frames.
void EditorModel::pasteOp() {
  if (clipCount < 1) {
    noteCode = 8;
    return;
  }
  lazySeed();
  if (layerCount() >= vxwtl::kMaxLayers) {
    page = 4;
    noteCode = 3;
    return;
  }
  std::vector<float> content(kTableSize, 0.0f);
  std::vector<std::uint8_t> mask(kFrames, 0);
  bool any = false;
  // Frames that would run past the table's end are dropped: ten copied frames pasted at frame 250
  // fill 250..255. The mask marks the frames that were filled, so the zeros elsewhere in the
  // content are not taken as part of the paste.
  for (int k = 0; k < std::min(256 - selFrame, clipCount); ++k) {
    const int f = selFrame + k;
    if (!frameEditable(f)) continue;
    std::copy_n(clipFrames.data() + static_cast<std::size_t>(k) * kFrameLen, kFrameLen, frameAt(content, f));
    mask[static_cast<std::size_t>(f)] = 1;
    any = true;
  }
  if (!any) return;
  addLayer(std::move(content), vxwtl::kKindPaste, vxwtl::kShapeNone, false, std::move(mask), 1.0f, "Paste");
}

void EditorModel::applyHarmPreset(int preset) {
  harmPreset = preset;
  fillPreset(preset, harmBars);
}

// Builds one cycle from the harmonic bars and mixes it into the editable frames. Returns false,
// with no undo entry and no change, when no bar is high enough to give a wave. Seeding beforehand
// and committing afterwards are left to the caller.
bool EditorModel::harmCombineCore(bool withUndo) {
  std::array<float, kFrameLen> w{};
  for (int h = 1; h <= kHarmBars; ++h) {
    const float b = harmBars[static_cast<std::size_t>(h - 1)];
    if (!(b > kHarmFloor)) continue;
    // The product is wrapped as an integer before it becomes an angle, so the sine argument stays
    // within one turn and high harmonics keep their precision.
    for (int i = 0; i < kFrameLen; ++i)
      w[static_cast<std::size_t>(i)] += b * std::sin(kTwoPi * static_cast<float>((h * i) % kFrameLen) / kFrameLen);
  }
  float peak = 0.0f;
  for (float v : w) peak = std::max(peak, std::fabs(v));
  if (peak < kSilentPeak) return false;
  if (withUndo) pushUndo();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<float>& t = table_();
    if (t.size() == kTableSize) {
      // The wave is scaled to a peak of 0.9 before mixing, so the bars set the balance between
      // harmonics and not the loudness.
      const float s = std::max(brushStrength, kMinAmount), g = kStdLevel / peak;
      for (int f = 0; f < kFrames; ++f) {
        if (!frameEditable(f)) continue;
        float* x = frameAt(t, f);
        for (int i = 0; i < kFrameLen; ++i) x[i] = std::clamp(g * w[static_cast<std::size_t>(i)] * s + (1.0f - s) * x[i], -1.0f, 1.0f);
      }
    }
  }
  clearNodes_();
  return true;
}

void EditorModel::applyHarmonicsToTable() {
  lazySeed();
  if (!harmCombineCore(true)) return;
  commitAfterEdit_();
}

void EditorModel::spectralMorphOp() {
  // Without a frame between the two ends there is nothing to fill. The check stands before
  // pushUndo() so that no empty entry is made.
  if (rangeEnd - rangeStart < 2) return;
  lazySeed();
  pushUndo();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<float>& t = table_();
    if (t.size() == kTableSize)
      spectralMorphFill(t.data(), kFrames, kFrameLen, rangeStart, rangeEnd, [this](int f) { return frameEditable(f); });
  }
  clearNodes_();
  commitAfterEdit_();
}

} // namespace vxwted

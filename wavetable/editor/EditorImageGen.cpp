// Pictures and generated fields onto the table. Decoding, OBJ parsing and
// the fields run on a worker; what they give is applied on the editor thread.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "framework/dsp/MathConstants.h"
#include "framework/plugin/IParam.h"
#include "wavetable/ImageGrid.h"
#include "wavetable/editor/EditorModel.h"
#include "wavetable/editor/Spectral.h"

namespace vxwted {

using vxwtl::kFrameLen;
using vxwtl::kFrames;
using vxwtl::kTableSize;

namespace {
// Floor for brushStrength in the blends below: even at 0 the new material still enters with a
// weight of 0.05, so the operation never silently does nothing for lack of strength.
constexpr float kMinAmount = 0.05f;
constexpr float kLevel = 0.95f;
constexpr float kRgbHarmLevel = 0.5f;
using vxmath::single::kTwoPi;
constexpr const char* kObjRefused = "Unable to load this OBJ file.";
constexpr const char* kObjCaption = "3D Mesh";
// The limit counts bytes of the whole label. "OBJ: " takes five of them, which leaves at most 59
// for the file name.
constexpr std::size_t kObjLabelBytes = 64;
constexpr const char* kPictureRefused = "Unable to load this picture: ";
constexpr const char* kPictureCaption = "Image";

enum class ImageKind { Spectral, Rgb, Grey };
} // namespace

// Reads only its arguments, so the worker closures can call it while the editor goes on changing
// the image settings. It returns false with the reason in why, and why may be null.
bool EditorModel::buildImageSpectral(const std::string& path, int colourMode, int phaseMode, std::vector<float>& out,
                                     std::string* why) {
  std::vector<float> grid;
  if (colourMode == 1) {
    std::vector<float> r, g, b;
    if (!vxwt::decodeImageToWtGridRGB(path, r, g, b, false, why)) return false;
    grid.resize(r.size());
    // The spectral path needs one value per cell, so the colour planes are averaged: 0.9, 0.3 and
    // 0.0 give 0.4.
    for (std::size_t i = 0; i < r.size(); ++i) grid[i] = (r[i] + g[i] + b[i]) / 3.0f;
  } else if (!vxwt::decodeImageToWtGrid(path, grid, false, why)) {
    return false;
  }
  // imageToSpectralTable is told kFrames by kFrameLen, so a grid of another size must stop here.
  if (grid.size() != kTableSize) {
    if (why) *why = "the picture gives no table";
    return false;
  }
  imageToSpectralTable(grid, kFrames, kFrameLen, phaseMode, out);
  return true;
}

// Multiplies the field by the footer shape's carrier row and mixes it into the editable frames.
// Pass false for withUndoAndCommit when the caller pushes its own undo entry and commits later, as
// applyGenerated does.
void EditorModel::blendLumFieldEx(const std::vector<float>& grid, bool overlay, bool withUndoAndCommit) {
  // Must come before the lock below: lazySeed takes the same std::mutex, which a thread cannot
  // lock twice.
  lazySeed();
  if (withUndoAndCommit) pushUndo();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<float>& t = table_();
    if (t.size() == kTableSize && grid.size() == kTableSize) {
      const int shape = footerShape[static_cast<std::size_t>(curOsc)];
      vxwtl::carrierRow(shape, carrier_.data());
      // While commits are suspended the level is taken relative to opPeak, which must not be zero:
      // an opPeak of 0.5 raises 0.95 to 1.9.
      const float f = commitSuspended ? kLevel / opPeak : kLevel;
      const float m = std::max(brushStrength, kMinAmount);
      for (int F = 0; F < kFrames; ++F) {
        if (!frameEditable(F)) continue;
        float* x = t.data() + static_cast<std::size_t>(F) * kFrameLen;
        const float* b = grid.data() + static_cast<std::size_t>(F) * kFrameLen;
        for (int i = 0; i < kFrameLen; ++i) {
          const float add = f * b[i] * carrier_[static_cast<std::size_t>(i)] * m;
          // With x = 0.4, m = 0.5 and a field term of 0.8 before m, add is 0.4. Overlay gives 0.8,
          // while the replacing mix gives 0.4 + 0.5 * 0.4 = 0.6. The clamp matters most for
          // overlay, which does not reduce the old sample.
          x[i] = std::clamp(overlay ? x[i] + add : add + (1.0f - m) * x[i], -1.0f, 1.0f);
        }
        if (seamFix) vxwtl::seamFix(x);
      }
    }
  }
  clearNodes_();
  if (withUndoAndCommit) commitAfterEdit_();
}

// The meaning of a depends on kind: finished waveforms for Spectral, the brightness field for
// Grey, the red plane for Rgb. Only Rgb reads g and b.
void EditorModel::imageBlend_(int kind, const std::vector<float>& a, const std::vector<float>& g, const std::vector<float>& b) {
  const float m = std::max(brushStrength, kMinAmount);
  if (kind == static_cast<int>(ImageKind::Grey)) {
    // This call pushes the undo entry and commits by itself, so the branch returns before the
    // shared steps below would do both again.
    blendLumFieldEx(a, false, true);
    if (autoAlign) phaseAlignOp(false);
    return;
  }
  lazySeed();
  pushUndo();
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    std::vector<float>& t = table_();
    if (t.size() == kTableSize && a.size() == kTableSize) {
      if (kind == static_cast<int>(ImageKind::Spectral)) {
        for (int F = 0; F < kFrames; ++F) {
          if (!frameEditable(F)) continue;
          float* x = t.data() + static_cast<std::size_t>(F) * kFrameLen;
          const float* s = a.data() + static_cast<std::size_t>(F) * kFrameLen;
          // A plain crossfade without carrier, level or seam step, because the rows are used as
          // waveforms already. With m = 0.25, x = 0.8 and s = -0.4 the result is 0.5.
          for (int i = 0; i < kFrameLen; ++i) x[i] = std::clamp((1.0f - m) * x[i] + m * s[i], -1.0f, 1.0f);
        }
      } else if (g.size() == kTableSize && b.size() == kTableSize) {
        const int shape = footerShape[static_cast<std::size_t>(curOsc)];
        // A shape outside 0 to kShapeNone - 1 has no waveform. The test also guards the
        // kPeakToWave lookup below, which needs a real shape as its index.
        const bool flat = shape < 0 || shape >= vxwtl::kShapeNone;
        const float h = commitSuspended ? kRgbHarmLevel / opPeak : kRgbHarmLevel;
        // Each plane gets a third of the level, so three planes at 1 add up to 0.95 and not to
        // 2.85.
        const float k = commitSuspended ? kLevel / (3.0f * opPeak) : kLevel / 3.0f;
        const std::vector<float>* third = (!flat && shape != 0) ? &blStdWave(vxwtl::kPeakToWave[shape], 3) : nullptr;
        for (int F = 0; F < kFrames; ++F) {
          if (!frameEditable(F)) continue;
          const std::size_t o = static_cast<std::size_t>(F) * kFrameLen;
          float* x = t.data() + o;
          for (int j = 0; j < kFrameLen; ++j) {
            const float R = a[o + static_cast<std::size_t>(j)], G = g[o + static_cast<std::size_t>(j)],
                        B = b[o + static_cast<std::size_t>(j)];
            float v;
            if (flat) {
              v = k * (R + G + B);
            } else {
              // Phases of the first three harmonics, each wrapped to 0..1. Three quarters into the
              // frame p1 is 0.75, p2 is 0.5 and p3 is 0.25.
              const float p1 = static_cast<float>(j) / kFrameLen, p2 = static_cast<float>((2 * j) % kFrameLen) / kFrameLen;
              const float p3 = static_cast<float>((3 * j) % kFrameLen) / kFrameLen;
              const float c3 = third ? (*third)[static_cast<std::size_t>(j)] : std::sin(kTwoPi * p3);
              // Red weights the fundamental, green the second harmonic and blue the third.
              v = h * (R * vxwtl::stdShape(shape, p1) + G * vxwtl::stdShape(shape, p2) + B * c3);
            }
            x[j] = std::clamp(m * v + (1.0f - m) * x[j], -1.0f, 1.0f);
          }
          if (seamFix) vxwtl::seamFix(x);
        }
      }
    }
  }
  clearNodes_();
  commitAfterEdit_();
  // Grey has already aligned in its own branch, and Spectral is left as it was blended, so only
  // Rgb aligns here.
  if (kind == static_cast<int>(ImageKind::Rgb) && autoAlign) phaseAlignOp(false);
}

// Returns false when no picture is set or when startJob_ refuses because another job is still
// held. The settings are copied first, so changes made during decoding do not reach this job.
bool EditorModel::applyImageOp() {
  const int osc = curOsc;
  const std::string path = imgPath[static_cast<std::size_t>(osc)];
  if (path.empty()) return false;
  const ImageKind kind = imgSpectrum ? ImageKind::Spectral : imgColorMode == 1 ? ImageKind::Rgb : ImageKind::Grey;
  const int colour = imgColorMode, phase = imgPhase;
  const bool polar = imgPolarScan;
  return startJob_([this, path, kind, colour, phase, polar, osc]() -> std::function<void()> {
    // Shared pointers let the worker fill the buffers and hand them on without copying samples.
    // The returned std::function also needs a copyable closure.
    auto a = std::make_shared<std::vector<float>>(), g = std::make_shared<std::vector<float>>(),
         b = std::make_shared<std::vector<float>>();
    bool ok = false;
    std::string why;
    if (kind == ImageKind::Spectral) ok = buildImageSpectral(path, colour, phase, *a, &why);
    else if (kind == ImageKind::Rgb) ok = vxwt::decodeImageToWtGridRGB(path, *a, *g, *b, polar, &why);
    else ok = vxwt::decodeImageToWtGrid(path, *a, polar, &why);
    if (!ok) return pictureRefused_(why);
    return [this, a, g, b, kind, osc] {
      // The picture belonged to the oscillator shown at the start; if another is shown now, the
      // result is dropped.
      if (curOsc != osc) return;
      runTableOpOnSelectedLayer([&] { imageBlend_(static_cast<int>(kind), *a, *g, *b); }, kind == ImageKind::Spectral);
    };
  });
}

// Builds built-in meshes on first use. A fresh mesh replaces the slot's pointer and is never built
// in place, so a worker holding the old pointer keeps an unchanged mesh.
void EditorModel::ensureMeshReady() {
  const auto build = [this](int slot) {
    if (meshes[static_cast<std::size_t>(slot)] && meshes[static_cast<std::size_t>(slot)]->hasTriangles()) return;
    auto m = std::make_shared<vxmesh::Mesh>();
    vxmesh::buildBuiltin(slot, *m);
    meshes[static_cast<std::size_t>(slot)] = std::move(m);
  };
  if (meshSrc == 0) build(std::clamp(meshPreset, 0, vxmesh::kBuiltinMeshes - 1));
  // Unlike the preset, meshB is not clamped: a value out of range means there is no second mesh.
  if (meshMorph && meshB >= 0 && meshB < vxmesh::kBuiltinMeshes) build(meshB);
}

// Joins the generator's settings with the current frame range into one copy that a worker can use
// without reading the model.
GenSettings EditorModel::genSettings() const {
  GenSettings s = gen;
  s.rangeMode = rangeMode;
  s.rangeStart = rangeStart;
  s.rangeEnd = rangeEnd;
  return s;
}

// Kind 4 is the one that needs meshes. They are picked here, before the worker starts, and the
// captured shared pointers keep them alive even if a slot is replaced meanwhile.
bool EditorModel::generateOp() {
  std::shared_ptr<const vxmesh::Mesh> a, b;
  if (gen.kind == 4) {
    ensureMeshReady();
    const auto& obj = meshes[kObjSlot];
    a = (meshSrc == 1 && obj && obj->hasTriangles()) ? obj : meshes[static_cast<std::size_t>(std::clamp(meshPreset, 0, 6))];
    // With meshSrc 1 and no usable OBJ the choice falls to a preset that ensureMeshReady did not
    // build in this call, so the slot may still be empty.
    if (!a || !a->hasTriangles()) return false;
    if (meshMorph && meshB >= 0 && meshB < vxmesh::kBuiltinMeshes) b = meshes[static_cast<std::size_t>(meshB)];
  }
  const GenSettings s = genSettings();
  const int osc = curOsc, apply = genApply;
  const bool plus = genPlusHarmonics;
  return startJob_([this, s, a, b, osc, apply, plus]() -> std::function<void()> {
    auto field = std::make_shared<std::vector<float>>();
    buildGenField(s, a.get(), b.get(), *field, &progress_);
    return [this, field, osc, apply, plus] {
      if (curOsc != osc) return;
      // applyGenerated reads these two choices from members. The values from the time of the
      // command are put in for the call, then the user's present ones come back.
      const int keptApply = genApply;
      const bool keptPlus = genPlusHarmonics;
      genApply = apply;
      genPlusHarmonics = plus;
      applyGenerated(std::move(*field));
      genApply = keptApply;
      genPlusHarmonics = keptPlus;
    };
  });
}

// genApply 2 turns the field into a new layer, 1 overlays it, and other values mix it in place of
// the old samples. A field of the wrong size changes nothing.
void EditorModel::applyGenerated(std::vector<float> field) {
  if (field.size() != kTableSize) return;
  if (genApply == 2) {
    std::vector<std::uint8_t> mask;
    // Without a range the mask stays empty, which stands for all frames. With start 10 and end 20,
    // mode 1 marks eleven frames; an active layer mask takes precedence over the modes.
    if (rangeMode != 0) {
      mask.assign(kFrames, 0);
      for (int f = 0; f < kFrames; ++f) {
        bool on = false;
        if (layerMaskActive) on = layerOpMask[static_cast<std::size_t>(f)] != 0;
        else if (rangeMode == 3) on = f == selFrame;
        else if (rangeMode == 1) on = f >= rangeStart && f <= rangeEnd;
        else on = f < rangeStart || f > rangeEnd;
        mask[static_cast<std::size_t>(f)] = on ? 1 : 0;
      }
    }
    const bool added = addLayer(std::move(field), vxwtl::kKindGenerate, footerShape[static_cast<std::size_t>(curOsc)],
                                seamFix, std::move(mask), kLevel, nullptr);
    if (added && genPlusHarmonics) {
      // addLayer has already pushed an undo entry, so undo is suppressed while the harmonics are
      // added as part of the same command.
      undoSuppressed = true;
      runTableOpOnSelectedLayer([this] { harmCombineCore(false); }, true);
      undoSuppressed = false;
    }
    return;
  }
  lazySeed();
  // Noted before the operation, because it decides whether the harmonics run inside the blend or
  // as a second pass on the selected layer.
  const bool hadLayers = !layersR().empty();
  const bool ran = runTableOpOnSelectedLayer(
      [&] {
        pushUndo();
        // The last argument is false because the undo entry is pushed just above and the commit
        // follows after the harmonics.
        blendLumFieldEx(field, genApply == 1, false);
        if (genPlusHarmonics && layersR().empty()) harmCombineCore(false);
      },
      false);
  // A refused blend (locked or hidden layer) changes nothing, not even the oscillator's slot.
  if (!ran) return;
  if (genPlusHarmonics && hadLayers) {
    undoSuppressed = true;
    runTableOpOnSelectedLayer([this] { harmCombineCore(false); }, true);
    undoSuppressed = false;
  }
  commitAfterEdit_();
  if (autoAlign) {
    if (layersR().empty()) phaseAlignOp(false);
    else runTableOpOnSelectedLayer([this] { phaseAlignOp(false); }, false);
  }
}

// prepareSample runs on the worker and returns an installer, which is called later on the editor
// thread. The return value tells only whether the job started; lastImportOk holds the outcome.
bool EditorModel::importSampleAsync(const std::string& path, int mode, std::string failText, std::string failCaption) {
  const int osc = curOsc;
  return startJob_([this, path, mode, osc, failText = std::move(failText),
                    failCaption = std::move(failCaption)]() -> std::function<void()> {
    std::function<bool()> install = host_.prepareSample(osc, path, mode);
    return [this, install = std::move(install), osc, failText, failCaption] {
      // The import lands on the oscillator it was asked for, even if another one is shown now.
      const int shown = curOsc;
      curOsc = osc;
      // An empty installer counts as a failed import and leads to the same message.
      lastImportOk = install && importIntoEditor(install);
      curOsc = shown;
      if (shown != osc) ++shape3DRev;
      if (!lastImportOk) {
        message = failText;
        messageCaption = failCaption;
      }
    };
  });
}

// Called on the worker but touches no model state there: it only wraps the message in a closure.
// why is captured by value, since the worker's string is gone by the time the closure runs.
std::function<void()> EditorModel::pictureRefused_(const std::string& why) {
  return [this, why] {
    message = kPictureRefused + why + ".";
    messageCaption = kPictureCaption;
  };
}

bool EditorModel::loadObjAsync(const std::string& path) {
  return startJob_([this, path]() -> std::function<void()> {
    auto mesh = std::make_shared<vxmesh::Mesh>();
    const bool ok = vxmesh::loadObj(path.c_str(), *mesh);
    return [this, mesh, ok, path] {
      if (!ok) {
        message = kObjRefused;
        messageCaption = kObjCaption;
        return;
      }
      // The slot, path, label and source change together and only after success, so a refused file
      // leaves the earlier mesh selected.
      meshes[kObjSlot] = mesh;
      objPath = path;
      // The list entry names the file; a very long name is cut, never inside a character.
      objLabel = "OBJ: " + std::filesystem::path(path).filename().string();
      objLabel.resize(iplug::Utf8ClipLength(objLabel, kObjLabelBytes));
      meshSrc = 1;
    };
  });
}

} // namespace vxwted

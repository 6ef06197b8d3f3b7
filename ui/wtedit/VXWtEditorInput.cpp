// The wavetable editor's pointer, wheel and hover handling, its tips, the
// perspective view's picking and the file commands.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/EditorFace.h"
#include "app/WtEditorPart.h"
#include "framework/dsp/MathConstants.h"
#include "framework/graphics/IGraphics.h"
#include "framework/platform/AsciiText.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/wtedit/VXWtEditor.h"

using namespace iplug::igraphics;

namespace {

using vxmath::single::kPi;
// The file dialog takes these extensions as one space-separated list. isImagePath and
// isWavetablePath keep their own dotted lists for dropped files, so a new format has to be added
// in both places.
constexpr const char* kLoadExts = "wav wt flac mp3";
constexpr const char* kImageExts = "png jpg jpeg bmp gif svg";
constexpr const char* kSaveName = "Corvalith_WT.wav";
constexpr const char* kCaption = "Corvalith";
// loadFile posts this text itself for a wavetable that fails or an unknown extension, and hands it
// to importSampleAsync for plain audio, so it has to make sense for both routes.
constexpr const char* kLoadFailed =
    "Unable to load this file as a wavetable.\n\nSupported: .wav wavetables with a frame-size tag (the common wavetable "
    "format), .wt files, and plain .wav / .flac / .mp3 audio converted as Wavetable, Vocode or Pitch Splice.";
constexpr const char* kSaveFailed = "Unable to save the wavetable.\n\nCheck that the folder is writable and there is free disk space.";
// Farthest distance in pixels between the pointer and a cached landscape point that still counts
// as a hit. pickCell works with squared distances, so the limit it really compares against is 28 *
// 28 = 784.
constexpr float kPickReach = 28.0f;
constexpr float kCursorStep = 2.0f;

// zoneAt_ returns kZPers + v for view v, and press_ subtracts kZPers to get the view back. The
// order therefore has to match the vpRect numbers: 0 perspective, 1 top, 2 front, 3 left.
enum ViewZone { kZPers = 1000, kZTop = 1001, kZFront = 1002, kZLeft = 1003 };

bool in(const IRECT& r, float x, float y) { return r.Contains(x, y); }

} // namespace

// The numbers are the zone ids that zoneAt_ returns and press_ switches on, so a renumbered zone
// has to change in all three places. An id without an entry, such as 53 or the bare views from
// 1000 up, gives an empty tip. The pointers are string literals, so nobody frees them.
const char* VXWtEditor::wtZoneTip(int zone) {
  switch (zone) {
    case 1: return "Selects which oscillator's table you are editing. Each oscillator keeps its own 256-frame table.";
    case 2: return "Switches the tool page.";
    case 3: return "Closes the wavetable editor. Your table stays live on the oscillator.";
    case 4: return "Loads a PNG, JPG, BMP, GIF or SVG image to convert into waves. 3D meshes (OBJ) are on the Generate tab.";
    case 5: return "Carrier wave for image conversion \xE2\x80\x94 brightness rides on this shape. Flat uses pure brightness.";
    case 6:
      return "Shaping brushes: Raise, Lower, Smooth, Flatten, Erase and Noise. The brush works in the 3D views and spreads into "
             "neighboring frames according to Brush Radius, so use Frame Range if you want to protect the rest of the table.";
    case 7: return "Limits edits to a frame range \xE2\x80\x94 everything outside the range is protected.";
    case 8: return "Harmonic presets for the bars below.";
    case 9: return "Blends the drawn harmonics into the frames of the Frame Range at Brush Strength.";
    case 10: return "Undo the last change to this oscillator's table, layers included (up to 32 steps per oscillator).";
    case 11: return "Redo the operation you just undid.";
    case 12: return "The standard wave that Add and Combine stamp.";
    case 13: return "Adds the selected wave on top of the current frame content at Brush Strength.";
    case 14: return "Crossfades the frame toward the selected wave \xE2\x80\x94 strength controls the blend.";
    case 15:
      return "Table utilities, between the two Frame Range handles. Interpolate crossfades the end frames; Spectral Morph blends "
             "their harmonics (levels and phases), so frames that are out of phase do not cancel in the middle. Normalize scales "
             "the table to full level. (Direct current offset is always removed when the table is committed to the oscillator.)";
    case 16: return "Repeats the stamped wave multiple times per cycle for octave and fifth flavors.";
    case 17: return "Copies the frames inside the Frame Range handles to the clipboard (not the selected frame onward).";
    case 18:
      return "Pastes the copied frames as a new layer, starting at the selected frame (the layer covers only those frames). "
             "Frames protected by the Frame Range are left out.";
    case 19: return "Saves this oscillator's table as a 256-frame wavetable file.";
    case 20: return "Selects the frame to edit. The wavetable position slider morphs through these 256 frames.";
    case 21: return "Scrolls the frame strip.";
    case 22: return "Converts the image into the frames of the Frame Range at Brush Strength.";
    case 23: return "The generator family.";
    case 24: return "The carrier the generated field rides on.";
    case 25: return "Builds a whole table from the generator and applies it as the Apply mode says.";
    case 26: return "Picks random generator settings.";
    case 27:
      return "Loads the table the oscillator is playing right now into the editor, at full resolution. The sound only changes "
             "once you edit. With layers, it asks first: loading replaces the table and removes the layers (Undo brings them back).";
    case 28:
      return "Loads a wavetable (.wav with a frame-size tag, or .wt). A plain .wav, .flac or .mp3 is offered as Wavetable, "
             "Vocode or Pitch Splice conversion.";
    case 29: return "Grayscale uses brightness only; RGB maps colors to harmonics 1, 2 and 3.";
    case 30:
      return "Symmetry of the mandala generator: Star, Circle, Triangle or Square \xE2\x80\x94 it sets how many corners the "
             "pattern folds into.";
    case 31:
      return "Clears the wavetable to silence. Respects the Frame Range selection, so you can wipe just the frames you picked "
             "instead of the whole table.";
    case 32: return "How the pattern is read into frames: around circles or straight across.";
    case 33:
      return "Replace blends the generated table into the frame range at Brush Strength, Overlay adds it on top of the existing "
             "content, and Layer creates a new layer (a Frame Range other than All becomes the layer's mask).";
    case 34: return "Mixes the spectrum drawn on the Harmonics tab into the generated table in the same step, in every Apply mode.";
    case 35:
      return "Selects the layer. The top row is the top of the stack. Brushes and table tools work on the selected layer. "
             "Double-click to rename, right-click for layer actions.";
    case 36: return "Shows or hides the layer. A hidden layer is left out of the sound and cannot be edited until you show it again.";
    case 37: return "Whole-stack actions.";
    case 38: return "A built-in mesh or the loaded OBJ file.";
    case 39: return "Whole-frame operations on the frames of the Frame Range.";
    case 40: return "Automatically blends the waveform's wrap point after edits so the cycle seam never clicks.";
    case 41: return "Phase-aligns frames after image or generator operations for a smoother morph.";
    case 42: return "Polar Scan traces the image's contour around a circle \xE2\x80\x94 clean single-cycle waves from shapes and symbols.";
    case 43: return "Morphs from the first mesh to mesh B across the frames.";
    case 44: return "The mesh the morph ends on.";
    case 45:
      return "Adds the selected shape as a new layer on top, at 100% opacity. On the Image tab with an image loaded, adds the "
             "image instead. Flat adds a silent layer: lower its opacity to fade the table.";
    case 46:
      return "Spectrum maps the image to harmonics: columns become frames left to right, rows become harmonics (low at the "
             "bottom, logarithmic), brightness sets the level. Off = the image shapes the waveform itself.";
    case 47:
      return "Harmonic phases for Spectrum mode. Zero: sharp, bright peaks. Random: a fixed random phase per harmonic, the same "
             "in every frame, so morphing never cancels. Smooth: low-peak (Schroeder) phases for a full, even sound.";
    case 48: return "Locks the layer: brushes, table tools, transform, opacity, blend mode and mask cannot change it.";
    case 49:
      return "Blend mode: how the layer combines with the layers below. Normal covers them by Opacity; Add and Subtract sum the "
             "waves; Multiply ring-modulates; Modulate shapes their amplitude; Screen adds without clipping; Max, Min and "
             "Difference compare the waves.";
    // From here on some ids are a base plus a position: zoneAt_ returns 910 + i for the layer
    // sliders, 930 + i for the layer tools, 940 + i for the mask buttons and 950 + i for the stack
    // actions. The order of the tips has to follow the order of those rectangles.
    case 900: return "Brush radius \xE2\x80\x94 how wide the drawing tools reach across the waveform.";
    case 901: return "Brush strength \xE2\x80\x94 how strongly draws, stamps and image operations blend into existing content.";
    case 902: return "Frame range \xE2\x80\x94 limits every operation to the frames between the two handles; outside frames are protected.";
    case 903: return "A setting of the selected generator.";
    case 910: return "Layer horizontal position.";
    case 911: return "Layer vertical position.";
    case 912: return "Layer scale.";
    case 913: return "Layer rotation.";
    case 914: return "Layer opacity. New layers start at 100%; in Normal mode 100% covers the layers below.";
    case 920: return "Wave view: the selected frame's waveform; drag a point on the curve to pull it.";
    case 921: return "Spectrum view: the selected frame's harmonics, 1 to 1023, drawn and erased directly while you listen.";
    case 922:
      return "Drag to draw harmonic levels on the selected frame (right-drag erases). Phases are kept. Brush Radius spreads the "
             "change to nearby frames; Frame Range limits it (Selected = this frame only).";
    case 923:
      return "Draw view: draw the selected frame's waveform freehand; hold Shift for a straight line. Brush Radius spreads the "
             "stroke to nearby frames, Frame Range limits it.";
    case 930: return "Duplicates the selected layer.";
    case 931: return "Moves the selected layer up the stack.";
    case 932: return "Moves the selected layer down the stack.";
    case 933:
      return "Merge Down: merges the selected layer into the layer below. The sound does not change. On the bottom layer it "
             "merges into the base table.";
    case 934: return "Deletes the selected layer.";
    case 940: return "Mask from Frame Range: the layer only covers the frames the Frame Range allows (Inside, Outside or Selected).";
    case 941: return "Inverts the layer's frame mask.";
    case 942: return "Clears the layer's frame mask: it covers every frame again.";
    case 950: return "Merge Visible: merges every visible layer into one layer. Hidden layers stay. The sound does not change.";
    case 951: return "Flatten: bakes the visible layers into the table and removes all layers (Undo brings them back).";
    case 952: return "Clear All: removes every layer and returns to the table you had before the first layer.";
    default: return "";
  }
}

// ---------------------------------------------------------------------------
// Hit tests

int VXWtEditor::zoneAt_(float x, float y, int& index) const {
  // The first rectangle that contains the point wins, so small controls are tested before the
  // larger areas that may lie behind them. index stays -1 unless the zone is made of several
  // pieces; then it says which one. Hovering and pressing both go through here, so tip and action
  // agree on what is under the pointer.
  const vxwted::EditorModel& m = model();
  index = -1;
  // The comma form stores the piece number in index and then returns the value after the comma,
  // here zone 1. The same form is used throughout this method.
  for (int k = 0; k < 3; ++k)
    if (in(oscChipRect(k), x, y)) return index = k, 1;
  if (in(closeRect(), x, y)) return 3;
  if (in(undoRect(), x, y)) return 10;
  if (in(redoRect(), x, y)) return 11;
  if (in(saveWtRect(), x, y)) return 19;
  if (in(loadWtRect(), x, y)) return 28;
  if (in(loadOscRect(), x, y)) return 27;
  if (in(resetRect(), x, y)) return 53;
  if (in(seamChipRect(), x, y)) return 40;
  if (in(alignChipRect(), x, y)) return 41;
  for (int i = 0; i < 5; ++i)
    if (in(pageTabRect(i), x, y)) return index = i, 2;
  for (int k = 0; k < 5; ++k)
    if (in(peakChipRect(k), x, y)) return index = k, 5;
  if (in(peakLayerChipRect(), x, y)) return 45;
  for (int i = 0; i < 2; ++i)
    if (in(ribbonArrowRect(i), x, y)) return index = i, 21;
  // index is the position within the visible strip, not a frame number; press_ adds ribbonStart()
  // to get the frame.
  for (int i = 0; i < kRibbonCells; ++i)
    if (in(ribbonCellRect(i), x, y)) return index = i, 20;
  // The shared table tools below the page.
  for (int i = 0; i < 3; ++i)
    if (in(utilBtnRect(i), x, y)) return index = i, 15;
  if (in(copyBtnRect(), x, y)) return 17;
  if (in(pasteBtnRect(), x, y)) return 18;
  // The smoothing button shares zone 39 with the six operations below, which use 0 to 5. It takes
  // index 6, and press_ must handle that value before it looks up its six-entry table.
  if (in(smoothFrmBtnRect(), x, y)) return index = 6, 39;
  for (int i = 0; i < 6; ++i)
    if (in(tblOpRect(i), x, y)) return index = i, 39;
  if (in(rangeDdRect(), x, y)) return 7;
  if (in(rangeSliderRect(), x, y)) return 902;
  // Controls of different pages can occupy the same place, so just those of the open page are
  // tested.
  switch (m.page) {
    case 0:
      for (int i = 0; i < 6; ++i)
        if (in(modeChipRect(i), x, y)) return index = i, 6;
      if (in(brushSliderRect(0), x, y)) return 900;
      if (in(brushSliderRect(1), x, y)) return 901;
      if (in(waveDdRect(), x, y)) return 12;
      if (in(multDdRect(), x, y)) return 16;
      if (in(waveAddRect(), x, y)) return 13;
      if (in(waveCombineRect(), x, y)) return 14;
      break;
    case 1:
      for (int i = 0; i < 4; ++i)
        if (in(harmChipRect(i), x, y)) return index = i, 8;
      // The bar is worked out from x alone and clamped, so index is a valid bar number even on the
      // very edge of the area.
      if (in(harmBarsRect(), x, y)) return index = harmBarOf_(x), 30000;
      if (in(harmApplyRect(), x, y)) return 9;
      break;
    case 2:
      if (in(imgLoadRect(), x, y)) return 4;
      for (int i = 0; i < 2; ++i)
        if (in(colorChipRect(i), x, y)) return index = i, 29;
      if (in(scanChipRect(), x, y)) return 42;
      if (in(imgSpecChipRect(), x, y)) return 46;
      for (int i = 0; i < 3; ++i)
        if (in(imgPhaseChipRect(i), x, y)) return index = i, 47;
      if (in(imgApplyRect(), x, y)) return 22;
      break;
    case 3:
      for (int i = 0; i < vxwted::kGenerators; ++i)
        if (in(genChipRect(i), x, y)) return index = i, 23;
      // The element chips belong to generator 1 and the mesh controls to generator 4. With another
      // generator chosen the same spot falls through to the tests below.
      if (m.gen.kind == 1)
        for (int i = 0; i < 4; ++i)
          if (in(genElemChipRect(i), x, y)) return index = i, 30;
      if (m.gen.kind == 4) {
        for (int i = 0; i < 2; ++i)
          if (in(meshSrcChipRect(i), x, y)) return index = i, 38;
        if (in(meshMorphChipRect(), x, y)) return 43;
        if (in(meshBDdRect(), x, y)) return 44;
      }
      // An empty label means the chosen generator has no such setting. Its first character is then
      // the terminating zero, so the slider takes no hits.
      for (int i = 0; i < vxwted::kGenParams; ++i)
        if (*vxwted::genParamLabel(m.gen.kind, i) && in(genParamRect(i), x, y)) return index = i, 903;
      for (int i = 0; i < 2; ++i)
        if (m.gen.kind != 0 && in(genMapChipRect(i), x, y)) return index = i, 32;
      if (in(genButtonRect(0), x, y)) return 25;
      if (in(genButtonRect(1), x, y)) return 26;
      if (in(genButtonRect(2), x, y)) return 31;
      if (in(genButtonRect(3), x, y)) return 34;
      for (int i = 0; i < 3; ++i)
        if (in(genApplyChipRect(i), x, y)) return index = i, 33;
      break;
    default:
      // At most eight rows react, whatever the number of layers. The eye and the lock are tested
      // before the row, because a row rectangle that spans them would otherwise swallow their
      // presses. index is a row on screen; layerOfRow turns it into a layer number.
      for (int row = 0; row < std::min(8, m.layerCount()); ++row) {
        if (in(layVisRect(row), x, y)) return index = row, 36;
        if (in(layLockRect(row), x, y)) return index = row, 48;
        if (in(layRowRect(row), x, y)) return index = row, 35;
      }
      {
        // The selected layer's controls need a selection; the stack buttons need a layer.
        const bool valid = m.selLayer() >= 0 && m.selLayer() < m.layerCount();
        if (valid && in(layBlendRect(), x, y)) return 49;
        for (int i = 0; i < 5; ++i)
          if (valid && in(laySliderRect(i), x, y)) return 910 + i;
        for (int i = 0; i < 5; ++i)
          if (in(layToolRect(i), x, y)) return 930 + i;
        for (int i = 0; i < 3; ++i)
          if (valid && in(layMaskBtnRect(i), x, y)) return 940 + i;
        for (int i = 0; i < 3; ++i)
          if (m.layerCount() > 0 && in(layBtnRect(i), x, y)) return 950 + i;
      }
      break;
  }
  // Three tabs along the top of the front view, each 74 px wide and 78 px apart: the first spans L
  // + 8 to L + 82, the second L + 86 to L + 160. The third returns 923, since 922 is the spectrum
  // drawing area.
  const IRECT f = vpRect(2);
  for (int k = 0; k < 3; ++k)
    if (in(IRECT(f.L + 8 + 78 * k, f.T + 6, f.L + 82 + 78 * k, f.T + 24), x, y)) return k == 0 ? 920 : k == 1 ? 921 : 923;
  if (m.frontView == 1 && in(specArea(), x, y)) return 922;
  // The whole views come last; tested earlier they would hide the tabs and the spectrum area lying
  // inside them.
  for (int v = 0; v < 4; ++v)
    if (in(vpRect(v), x, y)) return kZPers + v;
  return 0;
}

// ---------------------------------------------------------------------------
// Picking through the drawing's projection

bool VXWtEditor::pickCell(float x, float y, int& frame, int& sample) const {
  // The search has two passes: the nearest cached point first, then a finer look around it. persX_
  // and persY_ hold kPersPoints positions for each line in mPersFrames, one line after the other.
  // If the sizes disagree the cache does not belong to these lines and nothing is picked. On a
  // false return frame and sample are left as they were.
  if (mPersFrames.empty() || persX_.size() != mPersFrames.size() * kPersPoints) return false;
  // The landscape is clipped to the view: what is drawn beyond its edge is not seen, so not picked.
  if (!persRect_.Contains(x, y)) return false;
  // Starting from the squared reach makes the limit part of the search: a point farther away never
  // becomes the best one. bi starts one past the end, which afterwards means that no point was
  // close enough.
  float best = kPickReach * kPickReach;
  std::size_t bi = persX_.size();
  for (std::size_t i = 0; i < persX_.size(); ++i) {
    const float d = (persX_[i] - x) * (persX_[i] - x) + (persY_[i] - y) * (persY_[i] - y);
    if (d < best) {
      best = d;
      bi = i;
    }
  }
  if (bi == persX_.size()) return false;
  // The flat index splits into line and point: the quotient is the position in mPersFrames and the
  // remainder, used below, is the point along that line.
  const std::size_t e = bi / kPersPoints;
  // Refine among the neighbouring lines and samples with the same projection.
  const std::vector<float>& t = shown_;
  // The first and the last line have a neighbour on one side only, so the range stops there. Lines
  // can be several frames apart; the loop below also visits the frames between them.
  const int f0 = mPersFrames[e > 0 ? e - 1 : e], f1 = mPersFrames[std::min(e + 1, mPersFrames.size() - 1)];
  // Cached points are 64 samples apart, so point 3 stands for sample 192. The finer pass then
  // tries samples 128 to 256 in steps of 8, cut off at 0 and 2047 at the ends of the cycle.
  const int s0 = static_cast<int>(bi % kPersPoints) * 64;
  float bestD = 1e30f;
  for (int f = f0; f <= f1; ++f)
    for (int s = std::max(0, s0 - 64); s <= std::min(2047, s0 + 64); s += 8) {
      float px, py, depth;
      // The sample position is divided by 16 before projecting, so sample 192 goes in as 12. The
      // height comes from shown_, the same data for each candidate, so a tall peak is picked where
      // it stands and not at its foot.
      VXGLWaveShape3DShader::project(persRect_, camYaw, camPitch, camZoom, static_cast<float>(f), s / 16.0f, sampleOf_(t, f, s), px, py, depth);
      const float d = (px - x) * (px - x) + (py - y) * (py - y);
      if (d < bestD) {
        bestD = d;
        frame = f;
        sample = s;
      }
    }
  return true;
}

// Finds a frame for a pointer position that may lie off the surface, so a selecting drag can run
// past the landscape. It returns -1 when there are no lines or the cached points do not fit them,
// and callers have to test for that.
int VXWtEditor::selectFrameFromPers(float x, float y) const {
  const std::size_t lines = mPersFrames.size();
  if (lines == 0 || persY_.size() != lines * kPersPoints) return -1;
  if (lines == 1) return mPersFrames[0];
  // On the surface the cell under the pointer says exactly which line was meant.
  int f = -1, s = 0;
  if (pickCell(x, y, f, s)) return f;
  // The column of the middle line nearest the pointer, then the pair of lines the pointer lies between.
  const std::size_t mid = lines / 2;
  int col = 0;
  for (int j = 1; j < kPersPoints; ++j)
    if (std::fabs(persX_[mid * kPersPoints + j] - x) < std::fabs(persX_[mid * kPersPoints + col] - x)) col = j;
  // The first line is the starting answer, and best begins far above any distance on screen so
  // that the first pair measured replaces it.
  float result = static_cast<float>(mPersFrames[0]), best = 1e9f;
  for (std::size_t i = 0; i + 1 < lines; ++i) {
    const float a = persY_[i * kPersPoints + col], b = persY_[(i + 1) * kPersPoints + col];
    const float fa = static_cast<float>(mPersFrames[i]), fb = static_cast<float>(mPersFrames[i + 1]);
    // Between two lines the frame is interpolated. With frame 64 at y = 200 and frame 72 at y =
    // 220, a pointer at 205 gives 64 + 5 / 20 * 8 = 66. Pairs that practically coincide are passed
    // over, because the division by b - a would blow up. The first enclosing pair ends the search.
    if (std::min(a, b) <= y && y <= std::max(a, b) && std::fabs(b - a) > 0.01f) {
      result = fa + (y - a) / (b - a) * (fb - fa);
      break;
    }
    // As long as no pair encloses the pointer, the closest single line is remembered. That is the
    // answer above or below the whole stack; on a tie within a pair the later line wins.
    const float d = std::min(std::fabs(y - a), std::fabs(y - b));
    if (d < best) {
      best = d;
      result = std::fabs(y - b) <= std::fabs(y - a) ? fb : fa;
    }
  }
  return std::clamp(static_cast<int>(result + 0.5f), 0, 255);
}

// Frames run upwards in the top view: the bottom of the inset plot is frame 0 and the top is 255.
// Positions outside are clamped, so a drag that leaves the view holds the first or last frame. The
// lower limit of 1 on the height avoids dividing by zero in a collapsed layout.
int VXWtEditor::selectFrameFromTop(float y) const {
  const IRECT q = vpRect(1).GetPadded(-10);
  return std::clamp(static_cast<int>((q.B - y) / std::max(1.0f, q.H()) * 255.0f + 0.5f), 0, 255);
}

// Here frames run from left to right, with an inset of 12 px. Half way across gives 127.5, which
// rounds to frame 128.
int VXWtEditor::selectFrameFromLeft(float x) const {
  const IRECT a = vpRect(3).GetPadded(-12);
  return std::clamp(static_cast<int>((x - a.L) / std::max(1.0f, a.W()) * 255.0f + 0.5f), 0, 255);
}

// Splits the area into equal columns. A pointer exactly on the right edge computes to kHarmBars,
// one too many, and the clamp brings it back to the last bar; positions to the left give bar 0.
int VXWtEditor::harmBarOf_(float x) const {
  const IRECT b = harmBarsRect();
  return std::clamp(static_cast<int>(vxwted::EditorModel::kHarmBars * (x - b.L) / b.W()), 0, vxwted::EditorModel::kHarmBars - 1);
}

void VXWtEditor::setHarmBarFromMouse_(float x, float y) {
  // The bar under the pointer takes its height; a drag sets one bar per event, off the area the nearest edge bar.
  vxwted::EditorModel& m = model();
  const IRECT b = harmBarsRect();
  m.harmBars[static_cast<std::size_t>(harmBarOf_(x))] = std::clamp((b.B - y) / b.H(), 0.0f, 1.0f);
  // Any hand-made change moves the preset marker to index 3, the last of the four preset chips,
  // whichever was active before.
  m.harmPreset = 3;
}

// Handle 2 moves the start and any other value the end, the same codes that sliderDrag_ uses. Each
// handle is stopped by the other, so rangeStart <= rangeEnd holds: with the end at 100, dragging
// the start to 140 leaves it at 100.
void VXWtEditor::setRangeFromX_(int handle, float x) {
  vxwted::EditorModel& m = model();
  const IRECT r = rangeSliderRect();
  const int f = static_cast<int>(std::floor(255.0f * std::clamp((x - r.L) / std::max(1.0f, r.W()), 0.0f, 1.0f) + 0.5f));
  if (handle == 2) m.rangeStart = std::min(m.rangeEnd, f);
  else m.rangeEnd = std::max(m.rangeStart, f);
}

// Turns a pointer position into the frame and sample to edit. View 0 goes through the 3D picking;
// otherwise the flat top view is read directly. Unlike selectFrameFromTop, a point outside the
// inset plot is refused and not clamped, so the brush does not paint along the border.
bool VXWtEditor::viewCell_(int view, float x, float y, int& frame, int& sample) const {
  if (view == 0) return pickCell(x, y, frame, sample);
  const IRECT q = vpRect(1).GetPadded(-10);
  if (!q.Contains(x, y)) return false;
  frame = std::clamp(static_cast<int>(std::lround((q.B - y) / q.H() * 255.0f)), 0, 255);
  sample = std::clamp(static_cast<int>(std::lround((x - q.L) / q.W() * 2047.0f)), 0, 2047);
  return true;
}

// Angles are in radians, so a 100 px horizontal drag turns the camera by 1.4. Neither angle has a
// stop; both are folded back into -pi to pi so they do not grow over a long session. One
// correction is enough, as a mouse step is far smaller than a full turn.
void VXWtEditor::orbit(float dX, float dY) {
  camYaw += 0.014f * dX;
  camPitch += 0.01f * dY;
  for (float* a : {&camYaw, &camPitch}) {
    if (*a > kPi) *a -= 2 * kPi;
    else if (*a < -kPi) *a += 2 * kPi;
  }
}

// Zooms around the pointer. The position under it is frontPan + u / zoom, and the new pan is
// chosen so that this stays put. With pan 0, zoom 1 and the pointer in the middle, one notch gives
// zoom 1.15 and pan 0.5 - 0.5 / 1.15 = 0.065, and 0.065 + 0.435 is still 0.5.
void VXWtEditor::frontWheel(float x, float d) {
  const IRECT p = frontPlot();
  const float u = (x - p.L) / std::max(1.0f, p.W());
  const float z0 = frontZoom, z1 = std::clamp((1.0f + 0.15f * d) * z0, 1.0f, 64.0f);
  frontZoom = z1;
  // At zoom z the window shows 1 / z of the cycle, so the pan may go no further than 1 - 1 / z. At
  // zoom 1 that leaves only 0, the whole cycle. Near an end this limit takes priority over holding
  // the pointer position.
  frontPan = std::clamp(frontPan + u / z0 - u / z1, 0.0f, 1.0f - 1.0f / z1);
}

// ---------------------------------------------------------------------------
// Pointer

void VXWtEditor::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // A press is resolved to a zone here and carried out by press_, which also records what kind of
  // drag it starts. OnMouseDrag and OnMouseUp rely on that record and do not test rectangles
  // again.
  vxwted::EditorModel& m = model();
  if (!m.isOpen) return;
  if (m.busy()) return; // a conversion or a generator is running: input waits for it
  m.noteCode = 0;
  if (m.renameActive) {
    // A left press on the name being typed keeps typing; any other press commits it first.
    const int row = rowOfLayerId(renameLayerId_);
    if (m.page == 4 && row >= 0 && in(layRowRect(row), x, y) && !mod.R) return;
    endRename(true);
  }
  // The hit test comes after the pending name is committed, so it works on the state the commit
  // leaves behind.
  int index = -1;
  const int zone = zoneAt_(x, y, index);
  press_(zone, index, x, y, mod);
  SetDirty(false);
}

// Carries out one press. Buttons act at once; controls that can be dragged leave a mark for
// OnMouseDrag. sliderDrag_ codes them: 0 radius, 1 strength, 2 and 3 the range handles, 10 to 14
// the layer sliders, 20 and up the generator settings, 30 the harmonic bars, and -1 for none.
void VXWtEditor::press_(int zone, int index, float x, float y, const IMouseMod& mod) {
  vxwted::EditorModel& m = model();
  using Tool = vxwted::EditorModel::Tool;
  // Horizontal position within a slider as 0 to 1. Clamping lets a drag overshoot the ends and
  // rest on the limit.
  const auto slider = [&](const IRECT& r) { return std::clamp((x - r.L) / std::max(1.0f, r.W()), 0.0f, 1.0f); };
  switch (zone) {
    case 1:
      // The oscillator is switched before the seeding calls. lazySeed is given no oscillator, so
      // it has to find the new one already in curOsc.
      m.curOsc = index;
      m.reseedIfUntouched(index);
      m.lazySeed();
      // The nodes sit on a frame of the table left behind, even on the same tab pressed again.
      m.nodes.clear();
      // dragNode is an index into nodes, so whenever the list is emptied the index has to go too.
      m.dragNode = -1;
      break;
    case 2: m.page = index; break;
    case 3: HideEditor(); break;
    case 4: loadImagePrompt_(); break;
    case 5: m.footerShape[static_cast<std::size_t>(m.curOsc)] = index; break;
    case 6: m.brushMode = index; break;
    case 7:
      // The choice arrives after press_ has returned, so the callback fetches the model again
      // through this and does not hold on to the local reference. The same goes for the other
      // lists opened here.
      openDd_(rangeDdRect(), {"All", "Inside", "Outside", "Selected"}, m.rangeMode, [this](int i) { model().rangeMode = i; });
      break;
    case 8: m.applyHarmPreset(index); break;
    case 9: m.runTool(Tool::ApplyHarmonics); break;
    case 10: m.doUndo(); break;
    case 11: m.doRedo(); break;
    case 12:
      openDd_(waveDdRect(), {"Sine", "Saw", "Triangle", "Square"}, m.stdWave, [this](int i) { model().stdWave = i; });
      break;
    case 13: m.runTool(Tool::StdAdd); break;
    case 14: m.runTool(Tool::StdCombine); break;
    case 15: m.runTool(index == 0 ? Tool::Interpolate : index == 1 ? Tool::SpectralMorph : Tool::Normalize); break;
    case 16:
      // The list counts from 0 and the multiplier from 1: x3 is row 2 and stored as 3.
      openDd_(multDdRect(), {"x1", "x2", "x3", "x4", "x5"}, m.stdWaveMult - 1, [this](int i) { model().stdWaveMult = i + 1; });
      break;
    case 17: m.copyRangeOp(); break;
    case 18: m.pasteOp(); break;
    case 19: savePrompt_(); break;
    case 20: m.selectFrame(ribbonStart() + index); break;
    // The arrows scroll by moving the selected frame a full strip width, so scrolling also changes
    // which frame is being edited.
    case 21: m.selectFrame(m.selFrame + (index == 0 ? -kRibbonCells : kRibbonCells)); break;
    case 22: m.applyImageOp(); break;
    case 23: m.gen.kind = index; break;
    case 25: m.generateOp(); break;
    case 26: {
      // Only the settings the generator has are rolled, then it runs with them.
      const int kind = std::clamp(m.gen.kind, 0, 4);
      for (int p = 0; p < vxwted::kGenParams; ++p)
        if (*vxwted::genParamLabel(kind, p))
          m.gen.params[static_cast<std::size_t>(kind)][static_cast<std::size_t>(p)] = static_cast<float>(std::rand() % 1000) / 999.0f;
      m.generateOp();
      break;
    }
    case 27:
      if (m.layerCount() > 0) {
        // Counts the times the question comes up, whatever the answer.
        ++m.askCount;
        // Loading goes ahead only on OK. Without a graphics context the question cannot be put, so
        // the load is skipped and the layers stay.
        if (IGraphics* g = GetUI(); g && g->ShowMessageBox(loadFromOscQuestion(m.curOsc, m.layerCount()).c_str(), kCaption,
                                                            EMsgBoxType::kMB_OKCANCEL) == EMsgBoxResult::kOK)
          m.loadFromOscOp(true, false);
      } else {
        m.loadFromOscOp(true, false);
      }
      break;
    case 28: loadPrompt_(); break;
    case 29: m.imgColorMode = index; break;
    case 30: m.gen.elem = index; break;
    case 31: m.runTool(Tool::Clear); break;
    case 32: m.gen.map = index; break;
    case 33: m.genApply = index; break;
    case 34: m.genPlusHarmonics = !m.genPlusHarmonics; break;
    case 36:
    case 48:
      // The left button toggles the eye or the lock; the right one is the row's.
      if (!mod.R) {
        if (zone == 36) m.layerToggleVisible(layerOfRow(index));
        else m.layerToggleLock(layerOfRow(index));
        break;
      }
      // A right press on the eye or the lock carries on as a press on the row: it selects the
      // layer and opens its menu without toggling anything.
      [[fallthrough]];
    case 35: {
      const int i = layerOfRow(index);
      {
        // The inner braces release the store's mutex before the menu opens. Opening the menu calls
        // back into the model, and a std::mutex must not be locked twice by the same thread.
        std::lock_guard<std::mutex> lock(vxface::wtEditor(plug_).store().mutex);
        vxface::wtEditor(plug_).store().selLayer[static_cast<std::size_t>(m.curOsc)] = i;
      }
      if (mod.R) openLayerMenu(x, y);
      break;
    }
    case 39:
      if (index == 6) {
        m.runTool(Tool::SmoothFrames);
      } else {
        // The order has to follow the buttons drawn through tblOpRect, since the button number is
        // the index. Index 6 was dealt with above and would be out of bounds here.
        static constexpr Tool kOps[6] = {Tool::Reverse, Tool::Mirror, Tool::Invert, Tool::LoopBlend, Tool::PhaseAlign, Tool::SeamBlend};
        m.runTool(kOps[index]);
      }
      break;
    case 38:
      if (index == 0) openMeshSrcMenu_();
      else loadObjPrompt_();
      break;
    case 43: m.meshMorph = !m.meshMorph; break;
    case 44: openMeshBMenu_(); break;
    case 40: m.seamFix = !m.seamFix; break;
    case 41: m.autoAlign = !m.autoAlign; break;
    case 42:
      // Polar Scan shapes the waveform; a spectrum conversion has no use for it.
      if (!m.imgSpectrum) m.imgPolarScan = !m.imgPolarScan;
      break;
    case 45: m.footerAddLayerOp(); break;
    case 46: m.imgSpectrum = !m.imgSpectrum; break;
    case 47:
      // Phases only mean something to the spectrum conversion.
      if (m.imgSpectrum) m.imgPhase = index;
      break;
    case 49:
      // The gate is asked before the list opens, so a layer that refuses the change does not offer
      // choices that would have no effect.
      if (m.selLayer() >= 0 && m.layerMetaGate(false)) openBlendDd_(layBlendRect());
      break;
    case 53: m.footerResetOp(); break;
    case 900: sliderDrag_ = 0; m.brushRadius = slider(brushSliderRect(0)); break;
    case 901: sliderDrag_ = 1; m.brushStrength = slider(brushSliderRect(1)); break;
    case 902: {
      // The end handle only when it is strictly nearer, so coinciding handles give the start one.
      const IRECT r = rangeSliderRect();
      // Both handles are placed on the 0 to 255 scale in pixels for the comparison. The nearer one
      // is then moved straight to the pointer, so a press anywhere on the track works without
      // hitting a handle exactly.
      const float xs = r.L + m.rangeStart * r.W() / 255.0f, xe = r.L + m.rangeEnd * r.W() / 255.0f;
      sliderDrag_ = std::fabs(xe - x) < std::fabs(xs - x) ? 3 : 2;
      setRangeFromX_(sliderDrag_, x);
      break;
    }
    case 903:
      // The offset of 20 keeps the generator settings apart from the other codes; OnMouseDrag
      // subtracts it again to find the setting.
      sliderDrag_ = 20 + index;
      m.gen.params[static_cast<std::size_t>(std::clamp(m.gen.kind, 0, 4))][static_cast<std::size_t>(index)] = slider(genParamRect(index));
      break;
    case 910: case 911: case 912: case 913: case 914:
      // The gate decides at the press: a refused slider starts no drag.
      if (!m.layerSliderBegin(zone - 910)) break;
      // Zone 912 becomes drag code 12, while zone - 910 = 2 is the slider number the model
      // expects. The value is also applied at the press, so a click without a drag still sets it.
      sliderDrag_ = zone - 900;
      m.layerSliderSet(zone - 910, slider(laySliderRect(zone - 910)));
      break;
    case 920:
    case 921:
    case 923:
      // The nodes were placed in one way of seeing the frame; another tab starts afresh.
      m.frontView = zone == 920 ? 0 : zone == 921 ? 1 : 2;
      m.nodes.clear();
      m.dragNode = -1;
      break;
    case 922: {
      const IRECT a = specArea();
      // The horizontal axis is logarithmic. The left edge gives exp(0) = 1, the middle about 32
      // and the right edge about 1024, so each octave has the same width.
      const float h = std::exp(std::clamp((x - a.L) / std::max(1.0f, a.W()), 0.0f, 1.0f) * 6.931472f);
      // The top edge is +6 dB and the bottom edge 6 - 96 = -90 dB; half way down is -42 dB. Above
      // the area the level stays at +6, below it at -90. OnMouseDrag repeats both formulas, and a
      // change to one side only would make the level jump when the drag starts.
      const float db = y < a.T ? 6.0f : 6.0f - 96.0f * std::min(1.0f, (y - a.T) / std::max(1.0f, a.H()));
      m.specBegin(h, db, mod.R);
      break;
    }
    case 930: m.layerDuplicate(); break;
    case 931: m.layerMove(1); break;
    case 932: m.layerMove(-1); break;
    case 933: m.layerMergeDown(); break;
    case 934: m.layerDelete(); break;
    case 940: case 941: case 942: m.layerMaskOp(zone - 940); break;
    case 950: m.layerMergeVisible(); break;
    case 951: m.flattenUndoable(); break;
    case 952: m.layerClearAll(); break;
    case 30000:
      sliderDrag_ = 30;
      setHarmBarFromMouse_(x, y);
      break;
    case kZLeft:
      if (mod.R) break;
      // The view is remembered with the drag, so the pointer is still read through this view's
      // scale after it has wandered into another one.
      frameSelectDrag_ = true;
      frameSelectView_ = 3;
      m.selectFrame(selectFrameFromLeft(x));
      break;
    case kZPers:
    case kZTop: {
      const int view = zone - kZPers;
      if (view == 0 && mod.R) {
        orbitDrag_ = true;
        break;
      }
      if (view == 1 && mod.R) break; // the right button has no use in TOP
      // With this modifier held a drag selects frames and does not paint. No stroke is opened, so
      // the table is not touched.
      if (mod.C) {
        frameSelectDrag_ = true;
        frameSelectView_ = view;
        const int f = view == 0 ? selectFrameFromPers(x, y) : selectFrameFromTop(y);
        if (f >= 0) m.selectFrame(f);
        break;
      }
      int f = 0, s = 0;
      // The order matters: a stroke is opened only once a cell has been hit. dragView_ is set
      // after brushBegin has agreed, and OnMouseUp calls brushEnd for a set dragView_, so begin
      // and end stay paired.
      if (!viewCell_(view, x, y, f, s) || !m.brushBegin()) break;
      dragView_ = view;
      // The cursor shows the stroke from its press, also when no move came before it.
      brushHoverView_ = view;
      brushHoverX_ = x;
      brushHoverY_ = y;
      // The first dab is made at the press itself, so a click without any movement leaves a mark.
      m.brushTick(f, s, mod.S);
      break;
    }
    case kZFront: frontPress_(x, y, mod); break;
    default: break;
  }
}

// Reads one sample of the selected frame from the stored table. It takes the store's mutex for
// each call, so a caller must not already hold it.
float VXWtEditor::frameValue_(int sample) const {
  vxwtl::EditStore& st = vxface::wtEditor(plug_).store();
  std::lock_guard<std::mutex> lock(st.mutex);
  return sampleOf_(st.table[static_cast<std::size_t>(model().curOsc)], model().selFrame, sample);
}

// Returns the position in nodes of the closest node and its squared pixel distance. Without nodes
// it returns -1 with d2 = 0, which looks like a perfect hit, so callers must check the index
// before the distance.
int VXWtEditor::nearestNode_(float x, float y, float& d2) const {
  const vxwted::EditorModel& m = model();
  const IRECT p = frontPlot();
  const float yc = (p.T + p.B) / 2, A = 0.42f * p.H();
  int best = -1;
  d2 = 0.0f;
  for (std::size_t k = 0; k < m.nodes.size(); ++k) {
    const int s = m.nodes[k];
    // Nodes are stored as sample numbers and placed on screen through the current pan and zoom.
    // With pan 0.25 and zoom 2, sample 1023.5 would land at (0.5 - 0.25) * 2 = 0.5, the middle of
    // the plot. A value of 1 lies 42% of the plot height above the centre line.
    const float nx = p.L + p.W() * (s / 2047.0f - frontPan) * frontZoom, ny = yc - frameValue_(s) * A;
    const float d = (nx - x) * (nx - x) + (ny - y) * (ny - y);
    // The test for best < 0 accepts the first node whatever its distance, so d2 needs no large
    // starting value.
    if (best < 0 || d < d2) {
      best = static_cast<int>(k);
      d2 = d;
    }
  }
  return best;
}

// What a press in the front view does depends on the tab. DRAW begins a freehand stroke with the
// left button, WAVE works with nodes, and the right button removes a node or pans in both.
void VXWtEditor::frontPress_(float x, float y, const IMouseMod& mod) {
  vxwted::EditorModel& m = model();
  const IRECT p = frontPlot();
  const float yc = (p.T + p.B) / 2, A = 0.42f * p.H();
  if (m.frontView == 1) return; // the spectrum area has its own zone; the rest of the view does nothing
  if (m.frontView == 2 && !mod.R) {
    if (!p.Contains(x, y)) return;
    // The inverse of the placement in nearestNode_: from a pixel back to a position in the cycle.
    // At pan 0.25 and zoom 2 the middle of the plot gives (0.25 + 0.25) * 2047 = 1023.5. The
    // fraction is kept, because drawBegin is given a position and not a sample number.
    const float pos = (frontPan + (x - p.L) / std::max(1.0f, p.W()) / frontZoom) * 2047.0f;
    m.drawBegin(pos, std::clamp((yc - y) / std::max(1.0f, A), -1.0f, 1.0f), mod.S);
    return;
  }
  // WAVE nodes (and the right button in DRAW): a node is grabbed within 10 px,
  // removed by a right press within 12 px, and added only on the curve.
  constexpr float kGrab = 10.0f, kReach = 12.0f;
  float d2 = 0.0f;
  const int near = nearestNode_(x, y, d2);
  if (mod.R) {
    if (near >= 0 && d2 < kReach * kReach) {
      // Removing an entry shifts the later ones down, so a remembered dragNode could point at the
      // wrong node and is dropped.
      m.nodes.erase(m.nodes.begin() + near);
      m.dragNode = -1;
    } else {
      frontPanDrag_ = true;
    }
    return;
  }
  // This check comes after the right-button branch, so panning and taking away nodes still work on
  // a frame that may not be edited.
  if (!m.frameEditable(m.selFrame)) return;
  if (near >= 0 && d2 < kGrab * kGrab) {
    // nodeBegin is used in two ways: a list position with -1 takes hold of an existing node, and
    // -1 with a sample number asks for a new one at that sample.
    m.nodeBegin(near, -1);
    return;
  }
  const int s = std::clamp(static_cast<int>(((x - p.L) / std::max(1.0f, p.W()) / frontZoom + frontPan) * 2047.0f + 0.5f), 0, 2047);
  // Only the vertical distance to the curve at this sample counts, so on a steep flank the pointer
  // has to be fairly exact. A press on empty space does nothing.
  if (std::fabs(y - (yc - frameValue_(s) * A)) < kReach) m.nodeBegin(-1, s);
}

// The chain follows the state left by the press, and the first active kind takes the event. No
// zone is looked up, so a drag keeps its target when the pointer slides over other controls.
void VXWtEditor::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
  vxwted::EditorModel& m = model();
  if (!m.isOpen) return;
  const auto slider = [&](const IRECT& r) { return std::clamp((x - r.L) / std::max(1.0f, r.W()), 0.0f, 1.0f); };
  if (orbitDrag_) {
    orbit(dX, dY);
  } else if (frameSelectDrag_) {
    const int f = frameSelectView_ == 3 ? selectFrameFromLeft(x) : frameSelectView_ == 1 ? selectFrameFromTop(y) : selectFrameFromPers(x, y);
    if (f >= 0) m.selectFrame(f);
  } else if (frontPanDrag_) {
    // The curve follows the hand: moving right shows an earlier part of the cycle. Dividing by the
    // zoom keeps the movement one to one on screen; with a plot 500 px wide at zoom 2, 100 px
    // shifts the pan by 0.1.
    frontPan = std::clamp(frontPan - dX / (std::max(1.0f, frontPlot().W()) * frontZoom), 0.0f, 1.0f - 1.0f / frontZoom);
  } else if (dragView_ >= 0) {
    int f = 0, s = 0;
    brushHoverView_ = dragView_;
    brushHoverX_ = x;
    brushHoverY_ = y;
    // Off the surface the stroke pauses but stays open, and it goes on when the pointer returns.
    // The cursor position was already updated above, so the cursor keeps moving meanwhile.
    if (viewCell_(dragView_, x, y, f, s)) m.brushTick(f, s, mod.S);
  } else if (m.drawActive) {
    const IRECT p = frontPlot();
    // Position and level use the same formulas as drawBegin in frontPress_; they have to stay
    // alike, or the line would jump at the first movement.
    m.drawTo((frontPan + (x - p.L) / std::max(1.0f, p.W()) / frontZoom) * 2047.0f,
             std::clamp(((p.T + p.B) / 2 - y) / std::max(1.0f, 0.42f * p.H()), -1.0f, 1.0f));
  } else if (m.specActive) {
    const IRECT a = specArea();
    m.specTo(std::exp(std::clamp((x - a.L) / std::max(1.0f, a.W()), 0.0f, 1.0f) * 6.931472f),
             y < a.T ? 6.0f : 6.0f - 96.0f * std::min(1.0f, (y - a.T) / std::max(1.0f, a.H())));
  } else if (m.nodeActive) {
    const IRECT p = frontPlot();
    m.nodeDragTo(((p.T + p.B) / 2 - y) / std::max(1.0f, 0.42f * p.H()));
  } else if (sliderDrag_ == 0) {
    m.brushRadius = slider(brushSliderRect(0));
  } else if (sliderDrag_ == 1) {
    m.brushStrength = slider(brushSliderRect(1));
  } else if (sliderDrag_ == 2 || sliderDrag_ == 3) {
    setRangeFromX_(sliderDrag_, x);
  } else if (sliderDrag_ >= 10 && sliderDrag_ <= 14) {
    m.layerSliderSet(sliderDrag_ - 10, slider(laySliderRect(sliderDrag_ - 10)));
  } else if (sliderDrag_ >= 20 && sliderDrag_ < 26) {
    m.gen.params[static_cast<std::size_t>(std::clamp(m.gen.kind, 0, 4))][static_cast<std::size_t>(sliderDrag_ - 20)] =
        slider(genParamRect(sliderDrag_ - 20));
  } else if (sliderDrag_ == 30) {
    setHarmBarFromMouse_(x, y);
  }
  SetDirty(false);
}

// Closes whichever edit the press opened. A single end call is made, matching the one begin call
// that press_ or frontPress_ can have made.
void VXWtEditor::OnMouseUp(float, float, const IMouseMod&) {
  vxwted::EditorModel& m = model();
  if (m.specActive) m.specEnd();
  else if (m.drawActive) m.drawEnd();
  else if (m.nodeActive) m.nodeEnd();
  else if (dragView_ >= 0) m.brushEnd();
  else if (layerSliderDrag_()) m.layerSliderEnd();
  // These marks are cleared after the chain above, which still needs dragView_ to know that a
  // brush stroke is open. Clearing them first would leave the stroke without its brushEnd.
  dragView_ = sliderDrag_ = -1;
  orbitDrag_ = frameSelectDrag_ = frontPanDrag_ = false;
  SetDirty(false);
}

void VXWtEditor::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
  if (!isOpen()) return;
  // Each notch scales the distance by 9%, held between 0.45 and 2.6.
  if (vpRect(0).Contains(x, y)) camZoom = std::clamp((1.0f + 0.09f * d) * camZoom, 0.45f, 2.6f);
  else if (ribbonRect().Contains(x, y)) model().selectFrame(model().selFrame + (d > 0 ? 1 : -1));
  else if (vpRect(2).Contains(x, y) && model().frontView != 1) frontWheel(x, d);
  SetDirty(false);
}

void VXWtEditor::OnMouseOver(float x, float y, const IMouseMod&) {
  if (!isOpen()) return;
  // The brush cursor follows in steps of 2 px: a full redraw for every pixel of a slow move buys nothing.
  const int view = vpRect(0).Contains(x, y) ? 0 : vpRect(1).Contains(x, y) ? 1 : -1;
  // A change of view, leaving both of them included, redraws at once; otherwise an old cursor
  // would stay on screen until the next redraw.
  if (view != brushHoverView_ ||
      (view >= 0 && (std::fabs(x - brushHoverX_) >= kCursorStep || std::fabs(y - brushHoverY_) >= kCursorStep))) {
    brushHoverView_ = view;
    brushHoverX_ = x;
    brushHoverY_ = y;
    SetDirty(false);
  }
  // The SPECTRUM read-out follows the pointer: the harmonic on the log axis and the level on the dB scale.
  if (model().frontView == 1) {
    const IRECT a = specArea();
    int harm = -1;
    float db = specCursorDb;
    if (a.Contains(x, y)) {
      // The right edge computes to about 1024, which the clamp brings back to 1023, the highest
      // harmonic. Outside the area harm stays -1, so the read-out has nothing to name.
      harm = std::clamp(static_cast<int>(std::exp(6.931472f * std::clamp((x - a.L) / std::max(1.0f, a.W()), 0.0f, 1.0f))), 1, 1023);
      db = y < a.T ? 6.0f : y > a.B ? -90.0f : 6.0f - 96.0f * (y - a.T) / std::max(1.0f, a.H());
    }
    // A redraw is made when the harmonic changes or the level has moved by more than 0.25 dB, so
    // tiny movements do not cause one each.
    if (harm != specCursorHarm || (harm > 0 && std::fabs(db - specCursorDb) > 0.25f)) {
      specCursorHarm = harm;
      specCursorDb = db;
      SetDirty(false);
    }
  }
  int index = -1;
  const int zone = zoneAt_(x, y, index);
  // The tip is set again only when the zone or the piece changes, not on every movement within one
  // control.
  if (zone != hoverZone || index != hoverIndex) {
    hoverZone = zone;
    hoverIndex = index;
    SetTooltip(wtZoneTip(zone));
    SetDirty(false);
  }
}

void VXWtEditor::OnMouseOut() {
  brushHoverView_ = -1;
  // 0 and -1 are what zoneAt_ gives for an empty spot, so coming back onto a control counts as a
  // change and sets its tip again.
  hoverZone = 0;
  hoverIndex = -1;
  SetDirty(false);
}

// ---------------------------------------------------------------------------
// Files

std::string VXWtEditor::loadFromOscQuestion(int osc, int layers) {
  char buf[256];
  // Oscillators are counted from 0 inside and shown from 1, and the word takes its plural from the
  // count: "1 layer", "2 layers". snprintf limits the text to the buffer and ends it with a zero.
  std::snprintf(buf, sizeof buf,
                "Load from OSC replaces the editor table with the table OSC %d is playing.\n\nThe %d layer%s will be removed "
                "(Undo brings them back).\n\nLoad anyway?",
                osc + 1, layers, layers == 1 ? "" : "s");
  return buf;
}

// Returns 1 for a ready wavetable, 2 for plain audio that first needs a conversion, and 0 for
// anything else. A .wav can be either, so its content is checked; when the check says no it falls
// through to 2.
int VXWtEditor::loadKind(const std::string& path) const {
  const std::string lower = vxascii::lowerExtension(path);
  if (lower == ".wt" || (lower == ".wav" && vxface::wavFileIsWavetable(plug_, path.c_str()))) return 1;
  if (lower == ".wav" || lower == ".flac" || lower == ".mp3") return 2;
  return 0;
}

// A wavetable is loaded before the call returns. For plain audio the result is just what
// importSampleAsync reported at the start, not whether the conversion later succeeds.
bool VXWtEditor::loadFile(const std::string& path, int conversion) {
  vxwted::EditorModel& m = model();
  const int kind = loadKind(path);
  bool ok = false;
  if (kind == 1) ok = m.importIntoEditor([&] { return vxface::loadWtOntoOsc(plug_, m.curOsc, path.c_str()); });
  else if (kind == 2 && conversion >= 0 && conversion <= 2) {
    // Converting takes a while: a worker reads the audio, input waits, the tick installs it.
    ok = m.importSampleAsync(path, conversion, kLoadFailed, kCaption);
    SetDirty(false);
    return ok;
  } else if (kind == 2)
    return false; // the conversion is chosen first
  if (!ok) {
    // An unknown extension gets here too, with ok still false, so it is reported like a file that
    // would not load. The text is left in the model and not shown from here.
    m.message = kLoadFailed;
    m.messageCaption = kCaption;
  }
  SetDirty(false);
  return ok;
}

// lazySeed runs first so that the table being written is the one it leaves in place. On failure a
// message is left in the model as well as false being returned.
bool VXWtEditor::saveFile(const std::string& path) {
  vxwted::EditorModel& m = model();
  m.lazySeed();
  if (vxface::saveWtEditorTable(plug_, m.curOsc, path.c_str())) return true;
  m.message = kSaveFailed;
  m.messageCaption = kCaption;
  return false;
}

// The prompt fills in file; if it is still empty afterwards there is nothing to load and no
// message appears.
void VXWtEditor::loadPrompt_() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir = wavetablesDir();
  g->PromptForFile(file, dir, EFileAction::Open, kLoadExts, "Load Wavetable");
  if (!file.empty()) offerFile_(file);
}

void VXWtEditor::offerFile_(const std::string& file) {
  IGraphics* g = GetUI();
  // A file of kind 0 also goes straight to loadFile, which is where its error message comes from.
  if (loadKind(file) != 2 || !g) {
    loadFile(file);
    return;
  }
  // Plain audio: the conversion is chosen from a list under the load button.
  openDd_(loadWtRect(), {"Import as Wavetable", "Vocode", "Pitch Splice"}, 0, [this, file](int choice) { loadFile(file, choice); });
}

namespace {
// The path's extension is lowered before the comparison, so the entries must be lower case and
// start with a dot; ".PNG" in a path matches ".png" here.
bool hasExtension(const std::string& path, std::initializer_list<const char*> exts) {
  const std::string ext = vxascii::lowerExtension(path);
  for (const char* e : exts)
    if (ext == e) return true;
  return false;
}
} // namespace

// Goes by the extension alone and does not open the file, so a true result does not mean that the
// picture can be read.
bool VXWtEditor::isImagePath(const std::string& path) {
  return hasExtension(path, {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".svg"});
}
bool VXWtEditor::isWavetablePath(const std::string& path) { return hasExtension(path, {".wt", ".wav", ".flac", ".mp3"}); }

// A drop is ignored while the editor is closed or busy, for the same reason as a press: the
// running work would be disturbed.
void VXWtEditor::OnDrop(const char* path) {
  if (!isOpen() || !path || model().busy()) return;
  const std::string p = path;
  if (isImagePath(p)) {
    // The picture waits on the IMAGE page for "Apply Image".
    model().imgPath[static_cast<std::size_t>(model().curOsc)] = p;
    model().page = 2;
    SetDirty(false);
  } else if (isWavetablePath(p)) {
    offerFile_(p);
  }
}

// Takes the first file of a kind the editor knows and ignores the rest, so a mixed selection still
// loads something.
void VXWtEditor::OnDropMultiple(const std::vector<const char*>& paths) {
  for (const char* p : paths)
    if (p && (isImagePath(p) || isWavetablePath(p))) return OnDrop(p);
}

// ---------------------------------------------------------------------------
// Renaming a layer and the layer menu

namespace {
// The limit counts bytes, not characters: 28 plain letters fit, but only 14 that take two bytes
// each in UTF-8.
constexpr std::size_t kRenameBytes = 28;
} // namespace

void VXWtEditor::startRename(int layer) {
  vxwted::EditorModel& m = model();
  if (layer < 0 || layer >= m.layerCount()) return;
  // A rename already in progress is committed before anything is overwritten, because the layer id
  // and the text below are shared by all renames.
  if (m.renameActive) endRename(true);
  const vxwtl::Layer& L = m.layersR()[static_cast<std::size_t>(layer)];
  m.renameActive = true;
  // The id is kept and not the position, so the name still reaches the right layer if the stack
  // changes while typing.
  renameLayerId_ = L.id;
  renameText_ = vxwtl::layerDisplayName(L);
  // keysHeld_ records that the focus was taken, so it is taken once and given back once.
  if (IGraphics* g = GetUI(); g && !keysHeld_) {
    g->SetKeyFocus(this);
    g->SetTextEntryOpen(true);
    keysHeld_ = true;
  }
  SetDirty(false);
}

// May be called at any time; without held keys it does nothing. The focus is cleared only if this
// control still has it, so another control that has taken over since keeps it.
void VXWtEditor::releaseKeys_() {
  if (!keysHeld_) return;
  keysHeld_ = false;
  if (IGraphics* g = GetUI()) {
    if (g->GetKeyFocus() == this) g->SetKeyFocus(nullptr);
    g->SetTextEntryOpen(false);
  }
}

// Ends a rename, with or without storing the name. The keys are given back even if no rename was
// active.
void VXWtEditor::endRename(bool commit) {
  vxwted::EditorModel& m = model();
  const bool was = m.renameActive;
  m.renameActive = false;
  releaseKeys_();
  if (!was) return;
  if (commit) {
    const int row = rowOfLayerId(renameLayerId_);
    // A layer that can no longer be found gives row -1, and the typed text is dropped.
    if (row >= 0) m.layerRename(layerOfRow(row), renameText_);
  }
  SetDirty(false);
}

// While a name is being typed each key is reported as handled, including those that change
// nothing, so shortcuts do not fire in the middle of a word.
bool VXWtEditor::OnKeyDown(float, float, const iplug::igraphics::IKeyPress& key) {
  if (!model().renameActive) return false; // the window's own keys (undo and redo among them)
  switch (key.VK) {
    case kVK_BACK:
      // One whole UTF-8 character.
      while (!renameText_.empty() && (static_cast<unsigned char>(renameText_.back()) & 0xC0) == 0x80) renameText_.pop_back();
      if (!renameText_.empty()) renameText_.pop_back();
      break;
    case kVK_ESCAPE: {
      // The typed text is abandoned: endRename is not called, so the layer keeps its old name.
      model().renameActive = false;
      releaseKeys_();
      break;
    }
    case kVK_RETURN: endRename(true); return true;
    default: {
      const std::string text = key.Text();
      const unsigned char first = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
      // Control characters, delete and Ctrl shortcuts are swallowed without adding text. Ctrl
      // together with Alt is let through, because Windows reports AltGr that way and many layouts
      // need it for ordinary characters.
      if (first < 32 || first == 127 || (key.C && !key.A)) return true;
      // A piece of text is added whole or not at all, so the limit cannot cut a multi-byte
      // character in two.
      if (renameText_.size() + text.size() <= kRenameBytes) renameText_ += text;
      break;
    }
  }
  SetDirty(false);
  return true;
}

void VXWtEditor::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  vxwted::EditorModel& m = model();
  if (!m.isOpen || m.page != 4 || mod.R || m.busy()) return;
  const int n = std::min(8, m.layerCount());
  for (int row = 0; row < n; ++row) {
    if (!in(layRowRect(row), x, y)) continue;
    // Two quick clicks on the eye or the lock are meant as two toggles, not as a wish to rename.
    if (in(layVisRect(row), x, y) || in(layLockRect(row), x, y)) return;
    const int i = layerOfRow(row);
    {
      // The layer is selected before the rename starts, and the braces release the mutex first,
      // since startRename reads the layers through the model.
      std::lock_guard<std::mutex> lock(vxface::wtEditor(plug_).store().mutex);
      vxface::wtEditor(plug_).store().selLayer[static_cast<std::size_t>(m.curOsc)] = i;
    }
    startRename(i);
    return;
  }
}

void VXWtEditor::openLayerMenu(float x, float y) {
  IGraphics* g = GetUI();
  vxwted::EditorModel& m = model();
  const int sel = m.selLayer();
  if (!g || sel < 0) return;
  // The labels for the lock and the eye name what the entry will do, judged from the layer's state
  // as the menu opens.
  const vxwtl::Layer& L = m.layersR()[static_cast<std::size_t>(sel)];
  // The position in this list is the row number in both switches below; inserting an entry means
  // renumbering both.
  std::vector<const char*> items = {"Duplicate Layer", "Rename Layer...", "Blend Mode...",
                                    L.locked ? "Unlock Layer" : "Lock Layer", L.visible ? "Hide Layer" : "Show Layer",
                                    "Move Up", "Move Down", "Merge Down", "Merge Visible", "Flatten", "Delete Layer"};
  // A one-pixel box at the pointer serves as the anchor, so the list opens where the right press
  // was made.
  const IRECT anchor(x, y, x + 1, y + 1);
  auto* list = new VXDropdownList(g->GetBounds(), anchor, std::move(items), -1, nullptr, [this, anchor](int row) {
    vxwted::EditorModel& em = model();
    // The selection is read again when a row is picked and not carried over from the opening of
    // the menu.
    const int s = em.selLayer();
    switch (row) {
      case 0: em.layerDuplicate(); break;
      case 1: startRename(s); break;
      case 2:
        if (s >= 0 && em.layerMetaGate(false)) openBlendDd_(anchor);
        break;
      case 3: em.layerToggleLock(s); break;
      case 4: em.layerToggleVisible(s); break;
      case 5: em.layerMove(1); break;
      case 6: em.layerMove(-1); break;
      case 7: em.layerMergeDown(); break;
      case 8: em.layerMergeVisible(); break;
      case 9: em.flattenUndoable(); break;
      // Delete Layer is row 10, the last entry, and is reached through default. A new entry
      // without its own case would delete the layer.
      default: em.layerDelete(); break;
    }
    SetDirty(false);
  });
  list->rowDisabled = [this](int row) {
    const vxwted::EditorModel& em = model();
    const int n = em.layerCount(), s = em.selLayer();
    switch (row) {
      case 0: return n >= vxwtl::kMaxLayers || s < 0;
      // Layer numbers grow upwards, so the last one is the top of the stack and cannot move up;
      // number 0 is the bottom and cannot move down.
      case 5: return s < 0 || s >= n - 1;
      case 6: return s <= 0;
      // Merging needs at least two visible layers, so they are counted each time the row is
      // queried.
      case 8: {
        int visible = 0;
        for (const vxwtl::Layer& l : em.layersR()) visible += l.visible ? 1 : 0;
        return visible < 2;
      }
      default: return false;
    }
  };
  // From here on the graphics context owns the list. The row test is set before this so that it is
  // in place when the list is first drawn.
  g->AttachControl(list);
}

// Opens a list under anchor and runs pick with the chosen row, followed by a redraw. items holds
// bare pointers, not text, so callers pass literals or names that live on elsewhere.
void VXWtEditor::openDd_(const IRECT& anchor, std::vector<const char*> items, int selected, std::function<void(int)> pick) {
  IGraphics* g = GetUI();
  if (!g) return;
  g->AttachControl(new VXDropdownList(g->GetBounds(), anchor, std::move(items), selected, nullptr, [this, pick = std::move(pick)](int i) {
    pick(i);
    SetDirty(false);
  }));
}

void VXWtEditor::openBlendDd_(const IRECT& anchor) {
  const vxwted::EditorModel& m = model();
  const int s = m.selLayer();
  if (s < 0 || s >= m.layerCount()) return;
  std::vector<const char*> modes;
  // Names are added in mode order, so the row picked is the mode number and needs no translation.
  for (int i = 0; i < vxwtl::kBlendModes; ++i) modes.push_back(vxwtl::blendName(i));
  openDd_(anchor, std::move(modes), m.layersR()[static_cast<std::size_t>(s)].blend, [this](int mode) { model().layerSetBlend(mode); });
}

void VXWtEditor::openMeshBMenu_() {
  // The seven built-in meshes under the box, the current target marked.
  std::vector<const char*> names;
  for (int i = 0; i < vxmesh::kBuiltinMeshes; ++i) names.push_back(vxmesh::builtinInfo(i).name);
  // The stored target is clamped so that a row is marked even if the value is out of range. The
  // row number is the mesh number.
  openDd_(meshBDdRect(), std::move(names), std::clamp(model().meshB, 0, vxmesh::kBuiltinMeshes - 1), [this](int mesh) { model().meshB = mesh; });
}

void VXWtEditor::openMeshSrcMenu_() {
  vxwted::EditorModel& m = model();
  // The seven built-in meshes, then the loaded OBJ file once there is one.
  std::vector<const char*> names;
  for (int i = 0; i < vxmesh::kBuiltinMeshes; ++i) names.push_back(vxmesh::builtinInfo(i).name);
  // A filled OBJ slot means that a file has been loaded; until then the list shows the built-in
  // meshes alone.
  const bool obj = m.meshes[vxwted::EditorModel::kObjSlot] != nullptr;
  if (obj) names.push_back(m.objLabel.c_str());
  // The OBJ entry comes after the built-in ones, so with seven of those it is row 7. If the source
  // says OBJ but the slot is empty, the built-in preset is marked.
  const int current = obj && m.meshSrc == 1 ? vxmesh::kBuiltinMeshes : std::clamp(m.meshPreset, 0, vxmesh::kBuiltinMeshes - 1);
  openDd_(meshSrcChipRect(0), std::move(names), current, [this](int i) {
    vxwted::EditorModel& em = model();
    if (i >= vxmesh::kBuiltinMeshes) {
      // Only the source changes; meshPreset keeps the built-in mesh chosen last.
      em.meshSrc = 1;
    } else {
      em.meshPreset = i;
      em.meshSrc = 0;
    }
  });
}

void VXWtEditor::savePrompt_() {
  IGraphics* g = GetUI();
  if (!g) return;
  // file starts out with a suggested name and is also where the prompt puts its answer.
  std::string file = kSaveName, dir = wavetablesDir();
  g->PromptForFile(file, dir, EFileAction::Save, "wav", "Save Wavetable");
  if (!file.empty()) saveFile(file);
}

void VXWtEditor::loadImagePrompt_() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir = wavetablesDir();
  g->PromptForFile(file, dir, EFileAction::Open, kImageExts, "Load Picture");
  // Just the path is stored, for the oscillator being edited. The conversion happens later, when
  // the image is applied.
  if (!file.empty()) model().imgPath[static_cast<std::size_t>(model().curOsc)] = file;
}

void VXWtEditor::loadObjPrompt_() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir = wavetablesDir();
  g->PromptForFile(file, dir, EFileAction::Open, "obj", "Load 3D Model");
  if (!file.empty()) model().loadObjAsync(file);
}

// Handles the undo and redo keys for the window: a negative step undoes, anything else redoes.
// True means the key was taken.
bool vxWtEditorUndoKey(IGraphics& g, int step) {
  auto* ed = dynamic_cast<VXWtEditor*>(g.GetControlWithTag(VXWtEditor::kTag));
  if (!ed || ed->IsHidden() || !ed->isOpen()) return false;
  vxwted::EditorModel& m = ed->model();
  // While work is running the key changes nothing but still counts as handled, so it does not set
  // off an undo elsewhere while the editor is open.
  if (!m.busy()) {
    if (step < 0) m.doUndo();
    else m.doRedo();
  }
  ed->SetDirty(false);
  return true;
}

void vxAttachWtEditor(IGraphics& g, Corvalith& plug) {
  // The tag keeps the editor single: a second call finds the existing control and leaves it alone.
  // The same tag is how vxWtEditorUndoKey finds it.
  if (g.GetControlWithTag(VXWtEditor::kTag)) return;
  g.AttachControl(new VXWtEditor(IRECT(0, 64, 1590, 906), plug), VXWtEditor::kTag);
}

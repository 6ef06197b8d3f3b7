// Drawing the wavetable editor: the frame, header, the four views, the
// ribbon, the tool column and its pages, the layer panel and the footer.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/EditorFace.h"
#include "app/WtEditorPart.h"
#include "framework/dsp/MathConstants.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/wtedit/VXWtEditor.h"
#include "wavetable/editor/Spectral.h"

using namespace iplug::igraphics;

namespace {
using vxmath::single::kPi;

// Colours are written alpha first, then red, green and blue. kShade at alpha 150 therefore darkens
// what lies under it instead of hiding it, while a background such as this one at 255 covers the
// pixels below completely.
const IColor kBg(255, 28, 28, 28);
const IColor kViewBg(255, 15, 15, 15);
const IColor kAccent(255, 120, 200, 255);
const IColor kText(255, 210, 212, 220);
const IColor kTextHi(255, 226, 238, 252);
const IColor kDim(185, 176, 182, 196);
const IColor kShade(150, 0, 0, 0);
const IColor kRangeLine(255, 150, 220, 255);
const IColor kSelLine(240, 245, 248, 255);
const IColor kCentreLine(40, 120, 130, 160);
const char* const kOscLbl[3] = {"OSC 1", "OSC 2", "OSC 3"};
const IColor kOscCol[3] = {IColor(255, 90, 160, 255), IColor(255, 255, 160, 40), IColor(255, 130, 200, 255)};
const IColor kOscTint[3] = {IColor(255, 120, 180, 255), IColor(255, 150, 220, 170), IColor(255, 190, 150, 245)};
// The index is the page number. drawPage_ switches on the same numbers, with the layer page as its
// default case, and drawTools_ also looks up the start of the shared tools by them, so a new order
// has to be carried through in all of these places.
const char* const kTabLbl[5] = {"SCULPT", "HARMONICS", "IMAGE", "GENERATE", "LAYERS"};
const char* const kShapeLbl[5] = {"Sine", "Saw", "Square", "Triangle", "Flat"};
// Indexed by frontView: 0 shows the curve with its nodes, 1 hands the view over to drawSpectrum_,
// and 2 shows the curve without nodes for free drawing.
const char* const kFrontLbl[3] = {"WAVE", "SPECTRUM", "DRAW"};
const char* const kModeLbl[6] = {"Raise", "Lower", "Smooth", "Flatten", "Erase", "Noise"};
const char* const kStdLbl[4] = {"Sine", "Saw", "Triangle", "Square"};
const char* const kHarmLbl[4] = {"Tesla", "Fibonacci", "Pi", "User"};
// Indexed by rangeMode. The views shade by the same numbers: 1 darkens the frames outside the
// range, 2 those within it, 3 all but the selected frame, and 0 shades nothing.
const char* const kRangeLbl[4] = {"All", "Inside", "Outside", "Selected"};
const char* const kUtilLbl[3] = {"Interpolate", "Spectral Morph", "Normalize"};
const char* const kTblLbl[6] = {"Reverse Frames", "Mirror", "Invert", "Loop Blend", "Phase Align", "Seam Blend"};
const char* const kColorLbl[2] = {"Grayscale", "RGB Harmonics"};
const char* const kPhaseLbl[3] = {"Zero Phase", "Random Phase", "Smooth Phase"};
const char* const kElemLbl[4] = {"Star", "Circle", "Triangle", "Square"};
const char* const kApplyLbl[3] = {"Replace", "Overlay", "Layer"};
// The two empty labels belong to the arrow buttons, for which drawLayers_ draws a triangle. The
// index is also the tool number that layerToolEnabled takes, so the order matters beyond the text.
const char* const kLayToolLbl[5] = {"Duplicate", "", "", "Merge Down", "Delete"};
const char* const kLaySliderLbl[5] = {"Offset X", "Offset Y", "Scale", "Rotate", "Opacity"};
const char* const kMaskLbl[3] = {"From Range", "Invert", "Clear"};
const char* const kLayBtnLbl[3] = {"Merge Visible", "Flatten", "Clear All"};

IText font(float size, const IColor& c, EAlign a = EAlign::Center) { return IText(size, c, "Roboto-Regular", a); }

// A mesh box's text, cut to its 47 bytes between characters: a split character
// would spoil the rest of the drawing pass.
std::string meshBoxText(std::string text) {
  text.resize(iplug::Utf8ClipLength(text, 47));
  return text;
}

// Finds the text size that fits a width by measuring in half-point steps from the wanted size down
// to 7.5. A start at 9 tries 9, 8.5, 8 and 7.5. If none fits, 7 is returned without measuring, so
// a very long text can still be wider than its box.
float fitSize(IGraphics& g, const std::string& text, float size, float width) {
  for (float s = size; s >= 7.5f; s -= 0.5f) {
    IRECT b;
    if (g.MeasureText(font(s, kText), text.c_str(), b) <= width) return s;
  }
  return 7.0f;
}

// Maps a sample to a colour by two straight ramps that meet at zero: -1 gives (45, 80, 210), 0
// gives (150, 60, 155) and +1 gives (255, 150, 60). Input beyond that range is clamped first, so
// an overdriven sample takes the end colour.
IColor ampColour(float v, int alpha = 255) {
  const float c = std::clamp(v, -1.0f, 1.0f);
  float r, gr, b;
  if (c > 0.0f) {
    r = 150 + 105 * c;
    gr = 60 + 90 * c;
    b = 155 - 95 * c;
  } else {
    // Moves the negative half to 0..1 so that this ramp ends where the positive one starts. For c
    // = -0.5, t is 0.5 and the colour comes out as (97, 70, 182) once the fractions are cut off.
    const float t = c + 1.0f;
    r = 45 + 105 * t;
    gr = 80 - 20 * t;
    b = 210 - 55 * t;
  }
  const auto ch = [](float x) { return static_cast<int>(std::min(x, 255.0f)); };
  return IColor(alpha, ch(r), ch(gr), ch(b));
}

// The largest and the smallest of the values added.
struct Peaks {
  float hi = 0.0f, lo = 0.0f;
  // Makes the first value set both peaks, whatever its sign. After adding 0.2 and 0.5, lo is 0.2
  // and not 0. With nothing added both stay 0, and fillPeaks then draws nothing.
  bool any = false;
  void add(float x) {
    if (!any || x > hi) hi = x;
    if (!any || x < lo) lo = x;
    any = true;
  }
};

// A column's positive and negative peaks, each filled from the centre line y0 in its own amplitude colour.
void fillPeaks(IGraphics& g, const Peaks& p, float xl, float xr, float y0, float scale, int alpha) {
  // Screen y grows downwards, so a positive peak is subtracted to go up, and subtracting a
  // negative one goes down. With y0 = 200 and scale = 100, peaks of 0.5 and -0.25 fill 150 to 200
  // and 200 to 225. Peaks within 0.001 of the centre are left out.
  if (p.hi > 0.001f) g.FillRect(ampColour(p.hi, alpha), IRECT(xl, y0 - p.hi * scale, xr, y0));
  if (p.lo < -0.001f) g.FillRect(ampColour(p.lo, alpha), IRECT(xl, y0, xr, y0 - p.lo * scale));
}

// The fill is opaque, so a view has to call this before it draws anything else of its own.
void viewFrame(IGraphics& g, const IRECT& v) {
  g.FillRect(kViewBg, v);
  g.DrawRect(VXStyle::glVizBord, v);
}

// The view's name, drawn last so that nothing of the view covers it.
void nameBox(IGraphics& g, const IRECT& v, const char* name) {
  // The box ends 24 px below the view's top edge. drawOrbitGizmo_ counts on this: its disc is
  // centred at 59 with a radius of 31 and so begins at 28. A taller box would run into it.
  const IRECT box(v.R - 62, v.T + 6, v.R - 8, v.T + 24);
  g.FillRoundRect(IColor(255, 46, 46, 46), box, 3);
  g.DrawRoundRect(IColor(150, 112, 112, 112), box, 3);
  g.DrawText(font(10, kText), name, box);
}

} // namespace

// Reads one sample with both indices clamped, so callers may step past the last frame or sample
// and get the edge value. A table that isn't full size, such as the empty one Draw leaves when
// there is nothing to show, reads as silence. Frames lie one after another: frame 3, sample 100 is
// element 3 * 2048 + 100 = 6244.
float VXWtEditor::sampleOf_(const std::vector<float>& t, int f, int s) const {
  if (t.size() != vxwtl::kTableSize) return 0.0f;
  return t[static_cast<std::size_t>(std::clamp(f, 0, 255)) * vxwtl::kFrameLen + static_cast<std::size_t>(std::clamp(s, 0, 2047))];
}

// The lit look wins over the hovered one: a lit chip returns before hovered is read. The accent
// colour shows on lit chips alone, so an unlit chip looks the same whichever accent the caller
// passes.
void VXWtEditor::drawChip_(IGraphics& g, const IRECT& r, const char* label, bool lit, bool hovered, const IColor& accent) const {
  const float size = fitSize(g, label, 10, r.W() - 6);
  if (lit) {
    // A lit chip is the accent itself with dark text, underlined.
    g.FillRoundRect(accent.WithAlpha(235), r, 4);
    g.DrawRoundRect(IColor(120, 15, 18, 24), r, 4);
    g.DrawText(font(size, IColor(255, 14, 17, 22)), label, r);
    g.FillRoundRect(accent.WithAlpha(255), IRECT(r.L + 4, r.B - 2, r.R - 4, r.B - 0.5f), 1);
    return;
  }
  g.FillRoundRect(hovered ? IColor(255, 52, 54, 62) : IColor(255, 34, 36, 42), r, 4);
  g.DrawRoundRect(hovered ? IColor(170, 96, 100, 116) : IColor(90, 96, 100, 116), r, 4);
  g.DrawText(font(size, hovered ? IColor(245, 186, 190, 202) : IColor(205, 186, 190, 202)), label, r);
}

// With fitted off the text keeps textSize even if it is wider than the button. The Generate button
// turns fitted on while a job runs, because its text then grows to "Generating" and a percentage.
void VXWtEditor::drawButton_(IGraphics& g, const IRECT& r, const char* label, bool hovered, float textSize, int hoverGrey,
                             bool fitted) const {
  g.FillRoundRect(hovered ? IColor(255, hoverGrey, hoverGrey, hoverGrey) : IColor(255, 48, 48, 48), r, 4);
  g.DrawRoundRect(IColor(150, 112, 112, 112), r, 4);
  const float size = fitted ? fitSize(g, label, textSize, r.W() - 6) : textSize;
  g.DrawText(font(size, IColor(255, 200, 202, 210)), label, r);
}

void VXWtEditor::drawHeaderBtn_(IGraphics& g, const IRECT& r, const char* label, bool hovered) const {
  g.FillRoundRect(hovered ? IColor(255, 62, 62, 62) : IColor(255, 48, 48, 48), r, 4);
  g.DrawRoundRect(IColor(150, 110, 112, 120), r, 4);
  g.DrawText(font(10, IColor(255, 200, 202, 210)), label, r);
}

// The hover fill is a fixed colour. The resting fill, the frame and the text go through the skin.
void VXWtEditor::drawFileBtn_(IGraphics& g, const IRECT& r, const char* label, bool hovered) const {
  // The file commands take the skin's button, frame and text colours.
  g.FillRoundRect(hovered ? IColor(255, 70, 54, 110) : vxskin::through(vxskin::kGroupButton, IColor(255, 30, 28, 34)), r, 5);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(200, 110, 105, 120)), r, 5);
  g.DrawText(font(10, vxskin::through(vxskin::kGroupText, IColor(255, 225, 225, 235))), label, r);
}

// A disabled arrow ignores hovered and keeps its resting fill with faint ink. drawHeader_ passes
// whether the current oscillator has any step to undo or redo.
void VXWtEditor::drawArrowBtn(IGraphics& g, const IRECT& r, bool redo, bool enabled, bool hovered) const {
  g.FillRoundRect(enabled && hovered ? IColor(255, 62, 62, 62) : IColor(255, 44, 44, 44), r, 4);
  g.DrawRoundRect(IColor(150, 112, 112, 112), r, 4);
  const IColor ink = enabled ? IColor(255, 220, 224, 232) : IColor(90, 160, 162, 170);
  const float cx = r.MW(), cy = r.MH() + 1;
  // An open circle with its gap on the right (undo) or the left (redo), the head on the arc's first point.
  const auto at = [&](int k, float& px, float& py) {
    // The thirteen points run from 0.55 to 5.0 radians, leaving the rest of the circle open. Redo
    // uses kPi - a0, which flips the sign of the cosine and keeps the sine, so it is the undo arc
    // mirrored left to right at the same heights.
    const float a0 = 0.55f + k * (4.45f / 12.0f), a = redo ? kPi - a0 : a0;
    px = cx + 6 * std::cos(a);
    py = cy - 6 * std::sin(a);
  };
  float px, py;
  g.PathClear();
  at(0, px, py);
  g.PathMoveTo(px, py);
  for (int k = 1; k <= 12; ++k) {
    // The loop writes to its own point because px and py must still hold the arc's first point
    // afterwards, where the head is placed.
    float qx, qy;
    at(k, qx, qy);
    g.PathLineTo(qx, qy);
  }
  g.PathStroke(IPattern(ink), 1.6f);
  // Carries the mirroring over to the head: its base is at px - d and its tip at px + d, so a
  // negative d turns it round.
  const float d = redo ? -3.6f : 3.6f;
  g.PathClear();
  g.PathMoveTo(px - d, py - 3.4f);
  g.PathLineTo(px + d, py - 0.4f);
  g.PathLineTo(px - d, py + 3.0f);
  g.PathClose();
  g.PathFill(IPattern(ink));
}

// Draws a slider whose value is a share of its travel, 0 to 1, so callers convert their own units
// first. The label goes above the track, from 16 to 2 px over r.T and thus outside r. Callers that
// place their own label pass an empty string, which must not be null.
void VXWtEditor::drawSlider_(IGraphics& g, const IRECT& r, const char* label, float value) const {
  if (*label) g.DrawText(font(10, IColor(220, 175, 178, 188), EAlign::Near), label, IRECT(r.L, r.T - 16, r.R, r.T - 2));
  g.FillRoundRect(IColor(255, 36, 36, 36), r, 4);
  g.DrawRoundRect(IColor(150, 112, 112, 112), r, 4);
  // The knob travels the width less 2 px at either end. On a 104 px track a value of 0.25 gives f
  // = 25 and puts the knob 27 px from the left edge. The clamp keeps the knob on the track for a
  // value out of range.
  const float f = (r.W() - 4) * std::clamp(value, 0.0f, 1.0f);
  if (f > 1) {
    g.FillRoundRect(IColor(36, 110, 190, 240), IRECT(r.L, r.T, r.L + 4 + f, r.B), 5);
    g.FillRoundRect(IColor(255, 40, 95, 130), IRECT(r.L + 2, r.T + 2, r.L + 2 + f, r.B - 2), 3);
  }
  g.FillCircle(IColor(220, 8, 10, 16), r.L + 2 + f, r.MH(), 6.2f);
  g.FillCircle(IColor(255, 150, 220, 255), r.L + 2 + f, r.MH(), 4.4f);
}

// top and bottom are offsets from the tool panel's top edge, not screen positions. The frame lays
// a faint fill over its whole area, so a section is drawn before the controls inside it.
void VXWtEditor::drawSection_(IGraphics& g, float top, float bottom, const char* title, const IColor& accent) const {
  const IRECT p = toolPanel();
  const IRECT f(p.L + 4, p.T + top, p.R - 4, p.T + bottom);
  g.FillRoundRect(IColor(16, 255, 255, 255), f, 6);
  g.DrawRoundRect(accent.WithAlpha(70), f, 6);
  if (!*title) return;
  std::string t(title);
  // The cut counts bytes, and the loop below changes plain a to z alone. Both suit the ASCII
  // titles passed in here; a title with other characters could be split in the middle of one.
  if (t.size() > 23) t.resize(23);
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  IRECT b;
  // The width is measured on the capitals, since it sets how far the notch reaches. The text
  // starts 20 px into the frame and the notch ends at 28 + w, which leaves 8 px clear after the
  // last letter.
  const IText text = font(9.5f, accent.WithAlpha(225), EAlign::Near);
  const float w = g.MeasureText(text, t.c_str(), b);
  // The notch hides the frame's top edge behind the title.
  const IRECT notch(f.L + 10, f.T - 7, f.L + 28 + w, f.T + 7);
  g.FillRect(VXStyle::cPanel, notch);
  g.FillRoundRect(accent.WithAlpha(225), IRECT(f.L + 12, f.T - 4, f.L + 15, f.T + 4), 1.5f);
  g.DrawText(text, t.c_str(), IRECT(notch.L + 10, notch.T, notch.R, notch.B));
}

void VXWtEditor::drawDropdown_(IGraphics& g, const IRECT& r, const char* text, bool hovered) const {
  g.FillRoundRect(hovered ? VXD::dropFillHi : VXD::dropFill, r, 4);
  g.DrawRoundRect(VXD::dropEdge, r, 4);
  // The text box loses 9 px on the left and 20 px on the right, where the arrow sits. The fitted
  // width is 6 px less again, which makes the 35.
  g.DrawText(font(fitSize(g, text, 10, r.W() - 35), IColor(255, 222, 226, 234), EAlign::Near), text, IRECT(r.L + 9, r.T, r.R - 20, r.B));
  const float c = r.MH();
  g.DrawLine(IColor(255, 140, 200, 190), r.R - 16, c - 2, r.R - 12, c + 2, nullptr, 1.4f);
  g.DrawLine(IColor(255, 140, 200, 190), r.R - 12, c + 2, r.R - 8, c - 2, nullptr, 1.4f);
}

void VXWtEditor::Draw(IGraphics& g) {
  vxwted::EditorModel& m = model();
  if (!m.isOpen) return;
  // Noted before anything is drawn, so if shape3DRev moves on later, drawnRev_ still holds the
  // number this picture started from.
  drawnRev_ = m.shape3DRev;
  const IRECT& r = mRECT;
  g.FillRect(kBg, r);
  drawHeader_(g);
  // The table is read without waiting: while a restore holds the store, the last picture's table is shown again.
  {
    vxwtl::EditStore& st = vxface::wtEditor(plug_).store();
    std::unique_lock<std::mutex> lock(st.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      // curOsc picks the table without a clamp and so has to be a valid oscillator index here.
      // shown_ is a copy: the lock is released at the end of this block, and the views and the
      // read-out then all work from the same table without holding the store.
      const std::vector<float>& src = st.table[static_cast<std::size_t>(m.curOsc)];
      // A table of any other size clears shown_, and sampleOf_ then returns 0 throughout, so the
      // views show a flat line. When the lock was not obtained, neither branch runs and shown_
      // keeps its contents.
      if (src.size() == vxwtl::kTableSize) shown_.assign(src.begin(), src.end());
      else shown_.clear();
    }
  }
  drawPers_(g, vpRect(0));
  drawTop_(g, vpRect(1));
  drawFront_(g, vpRect(2));
  drawLeft_(g, vpRect(3));
  drawRibbon_(g);
  // Comes after the views, because their opaque backgrounds would cover it.
  drawBrushCursor_(g);
  drawTools_(g);
  drawFooter_(g);
}

void VXWtEditor::drawHeader_(IGraphics& g) {
  const vxwted::EditorModel& m = model();
  const IRECT& r = mRECT;
  g.FillRect(VXStyle::cPanel, IRECT(r.L, r.T, r.R, r.T + 40));
  g.DrawLine(IColor(255, 70, 70, 70), r.L, r.T + 40, r.R, r.T + 40);
  g.DrawText(font(14, kAccent, EAlign::Near), "WAVETABLE EDITOR", IRECT(r.L + 14, r.T, r.R - 14, r.T + 40));
  const std::string status = statusText();
  if (!status.empty()) {
    const IRECT box(r.L + 684, r.T, r.R - 396, r.T + 40);
    if (statusNamesLayer()) {
      g.DrawText(font(fitSize(g, status, 12, box.W() - 6), IColor(255, 150, 235, 170)), status.c_str(), box);
    } else {
      // The dot takes the first 14 px of the box, from 684 to 698, where the text starts. The
      // fitted width gives up those 14 and 8 more, so a long message shrinks before it reaches the
      // right end.
      g.FillCircle(IColor(255, 255, 176, 64), r.L + 690, r.T + 20, 3.5f);
      g.DrawText(font(fitSize(g, status, 10, box.W() - 22), IColor(255, 255, 206, 140), EAlign::Near), status.c_str(),
                 IRECT(r.L + 698, r.T, r.R - 396, r.T + 40));
    }
  }
  // hoverZone tells which kind of control is under the pointer and hoverIndex which one of a row.
  // The numbers compared here have to agree with those that the pointer handling sets.
  for (int k = 0; k < 3; ++k) drawChip_(g, oscChipRect(k), kOscLbl[k], m.curOsc == k, hoverZone == 1 && hoverIndex == k, kOscCol[k]);
  drawChip_(g, seamChipRect(), "Auto Seam", m.seamFix, hoverZone == 40, IColor(255, 90, 210, 185));
  drawChip_(g, alignChipRect(), "Auto Align*", m.autoAlign, hoverZone == 41, IColor(255, 230, 180, 70));
  drawHeaderBtn_(g, loadOscRect(), "Load from OSC", hoverZone == 27);
  drawFileBtn_(g, loadWtRect(), "Load Wavetable", hoverZone == 28);
  drawFileBtn_(g, saveWtRect(), "Save Wavetable", hoverZone == 19);
  // The counts are asked for the current oscillator, so changing the oscillator can enable or grey
  // the arrows without any edit being made.
  drawArrowBtn(g, undoRect(), false, m.undoCount(m.curOsc) > 0, hoverZone == 10);
  drawArrowBtn(g, redoRect(), true, m.redoCount(m.curOsc) > 0, hoverZone == 11);
  const bool hc = hoverZone == 3;
  g.FillRoundRect(hc ? IColor(255, 96, 38, 46) : vxskin::through(vxskin::kGroupButton, IColor(255, 30, 28, 34)), closeRect(), 5);
  g.DrawRoundRect(hc ? IColor(235, 190, 150, 245) : IColor(170, 190, 150, 245), closeRect(), 5);
  g.DrawText(font(14, hc ? IColor(255, 255, 176, 176) : IColor(255, 208, 200, 224)), "\xC3\x97", closeRect());
}

void VXWtEditor::drawPers_(IGraphics& g, const IRECT& v) {
  const vxwted::EditorModel& m = model();
  viewFrame(g, v);
  const IRECT inner = v.GetPadded(-1);
  const std::vector<float>& t = shown_;
  // Starts from zeros, so a missing table gives a flat surface and not the last one's shape. The
  // loop below takes every 16th sample, 0 to 2032, and writes 256 rows of 128, which the shader's
  // kFrames and kSamples have to match.
  persSamples_.assign(static_cast<std::size_t>(VXGLWaveShape3DShader::kFrames) * VXGLWaveShape3DShader::kSamples, 0.0f);
  if (t.size() == vxwtl::kTableSize)
    for (int f = 0; f < 256; ++f)
      for (int j = 0; j < 128; ++j) persSamples_[static_cast<std::size_t>(f) * 128 + j] = t[static_cast<std::size_t>(f) * 2048 + 16 * j];
  shape3D_.revision = m.shape3DRev;
  shape3D_.draw(g, inner, persSamples_.data(), kOscTint[m.curOsc], camYaw, camPitch, camZoom, m.selFrame / 255.0f);
  // The picking lines, through the very projection the landscape is drawn with.
  mPersFrames.clear();
  // Picking lines for every eighth frame, the last frame, and the selected frame with its
  // neighbours, so that picking is finest around the selection. The two tests keep the neighbours
  // within 0..255.
  for (int f = 0; f <= 248; f += 8) mPersFrames.push_back(f);
  mPersFrames.push_back(255);
  if (m.selFrame >= 1) mPersFrames.push_back(m.selFrame - 1);
  mPersFrames.push_back(m.selFrame);
  if (m.selFrame <= 254) mPersFrames.push_back(m.selFrame + 1);
  std::sort(mPersFrames.begin(), mPersFrames.end());
  // std::unique removes equal neighbours and nothing else, hence the sort before it. With frame 8
  // selected, 7, 8 and 9 are added to the 33 fixed lines, the second 8 drops out and 35 remain.
  mPersFrames.erase(std::unique(mPersFrames.begin(), mPersFrames.end()), mPersFrames.end());
  const std::size_t n = mPersFrames.size() * kPersPoints;
  // The three arrays run in step, one row of kPersPoints for each entry of mPersFrames: point j of
  // line e is at e * kPersPoints + j. They describe this one picture together with persRect_, so
  // they have to be refilled whenever the frames, the camera or the view change.
  persX_.resize(n);
  persY_.resize(n);
  persDepth_.resize(n);
  // Point j spans the sample axis in 32 steps, its last point at the row's end on sample 2047.
  for (std::size_t e = 0; e < mPersFrames.size(); ++e)
    for (int j = 0; j < kPersPoints; ++j) {
      // The last point would ask for sample 2048, which doesn't exist, so it takes 2047. Its place
      // on the axis stays 4 * 32 = 128, the far edge, since the shader's axis counts one unit for
      // 16 samples.
      const int s = std::min(64 * j, 2047);
      const std::size_t i = e * kPersPoints + static_cast<std::size_t>(j);
      VXGLWaveShape3DShader::project(v, camYaw, camPitch, camZoom, static_cast<float>(mPersFrames[e]), 4.0f * j,
                                     sampleOf_(t, mPersFrames[e], s), persX_[i], persY_[i], persDepth_[i]);
    }
  persRect_ = v;
  g.PushClip(inner);
  // The frames the Frame Range leaves out, shaded on the table's zero plane.
  const auto shadeRun = [&](int b, int e) {
    // A range that touches the end of the table leaves an empty run on that side: rangeStart = 0
    // asks for 0 to -1, which stops here.
    if (e < b) return;
    float qx[4], qy[4], d;
    // Each corner is given as sample axis, then frame. project takes the frame first, hence
    // corner[c][1] before corner[c][0] in the call below.
    const float corner[4][2] = {{0.0f, static_cast<float>(b)}, {128.0f, static_cast<float>(b)}, {128.0f, static_cast<float>(e)}, {0.0f, static_cast<float>(e)}};
    for (int c = 0; c < 4; ++c) VXGLWaveShape3DShader::project(v, camYaw, camPitch, camZoom, corner[c][1], corner[c][0], 0.0f, qx[c], qy[c], d);
    g.PathClear();
    g.PathMoveTo(qx[0], qy[0]);
    for (int c = 1; c < 4; ++c) g.PathLineTo(qx[c], qy[c]);
    g.PathClose();
    g.PathFill(IPattern(IColor(110, 0, 0, 0)));
  };
  // With a range of 10 to 20, mode 1 shades 0 to 9 and 21 to 255, mode 2 shades 10 to 20, and mode
  // 3 leaves out the selected frame alone and ignores the range.
  if (m.rangeMode == 1) {
    shadeRun(0, m.rangeStart - 1);
    shadeRun(m.rangeEnd + 1, 255);
  } else if (m.rangeMode == 2) {
    shadeRun(m.rangeStart, m.rangeEnd);
  } else if (m.rangeMode == 3) {
    shadeRun(0, m.selFrame - 1);
    shadeRun(m.selFrame + 1, 255);
  }
  // The selected frame was put on the list above, but sorting moved it, so its row has to be
  // looked up. Its line is then drawn from the projected points already stored, which keeps the
  // drawn line and the picked one the same.
  const auto it = std::find(mPersFrames.begin(), mPersFrames.end(), m.selFrame);
  if (it != mPersFrames.end()) {
    const std::size_t e = static_cast<std::size_t>(it - mPersFrames.begin());
    for (int j = 0; j + 1 < kPersPoints; ++j) {
      const std::size_t i = e * kPersPoints + static_cast<std::size_t>(j);
      g.DrawLine(IColor(240, 245, 248, 255), persX_[i], persY_[i], persX_[i + 1], persY_[i + 1], nullptr, 2.0f);
    }
  }
  g.PopClip();
  g.DrawText(font(9, IColor(140, 150, 160, 190), EAlign::Near), "LMB sculpt | RMB orbit | Wheel zoom | Ctrl+LMB frame line",
             IRECT(v.L + 8, v.B - 20, v.R - 8, v.B - 6));
  drawOrbitGizmo_(g, v);
  nameBox(g, v, "PERS");
}

void VXWtEditor::drawOrbitGizmo_(IGraphics& g, const IRECT& v) const {
  // The axes turn with the camera the surface is drawn with (yaw about the
  // height axis, then pitch), without perspective.
  const float cx = v.R - 36, cy = v.T + 59;
  const float cyw = std::cos(camYaw), syw = std::sin(camYaw), cp = std::cos(camPitch), sp = std::sin(camPitch);
  // x and y are the screen direction of an axis end and depth its distance away from the viewer.
  // With both angles at 0, Z points straight along the depth and its end sits on the centre. At a
  // quarter turn of pitch its y is -1, which is straight up, as screen y grows downwards.
  struct Ax {
    float x, y, depth;
    const char* label;
    IColor colour;
  } ax[3] = {{cyw, -syw * cp, -syw * sp, "X", IColor(255, 232, 86, 96)},
             {syw, cyw * cp, cyw * sp, "Y", IColor(255, 124, 210, 108)},
             {0.0f, -sp, cp, "Z", IColor(255, 86, 156, 255)}};
  // Farthest axis first, so that the ends nearer to the viewer are drawn over those behind them.
  std::sort(std::begin(ax), std::end(ax), [](const Ax& a, const Ax& b) { return a.depth > b.depth; });
  g.PushClip(v);
  g.FillCircle(IColor(150, 12, 14, 20), cx, cy, 31);
  g.DrawCircle(IColor(70, 200, 210, 230), cx, cy, 31, nullptr, 1.0f);
  for (const Ax& a : ax) {
    // An arm of 20 px and an end circle of 8 reach 28 px, inside the disc of 31.
    const float ex = cx + 20 * a.x, ey = cy + 20 * a.y;
    g.DrawLine(a.colour, cx, cy, ex, ey, nullptr, 2.2f);
    g.FillCircle(a.colour, ex, ey, 8);
    g.DrawCircle(IColor(120, 10, 12, 18), ex, ey, 8, nullptr, 1.0f);
    g.DrawText(font(11, IColor(255, 20, 22, 30)), a.label, IRECT(ex - 8, ey - 8, ex + 8, ey + 8));
  }
  g.FillCircle(IColor(255, 230, 235, 240), cx, cy, 2.2f);
  g.PopClip();
}

// Gives the half-width and half-height of the brush outline in pixels. The brush has an outline in
// views 0 (PERS) and 1 (TOP), and none while the camera is being turned or the frame line dragged.
// On false, rx and ry are left as they were.
bool VXWtEditor::brushCursor(float& rx, float& ry) const {
  if (brushHoverView_ < 0 || brushHoverView_ > 1 || orbitDrag_ || frameSelectDrag_) return false;
  const vxwted::EditorModel& m = model();
  // The brush's reach in samples and frames, as the brush itself computes it.
  const float rs = 4.0f * (72.0f * m.brushRadius + 8.0f), rf = 15.0f * m.brushRadius + 1.0f, share = rs / 2048.0f;
  const IRECT v = vpRect(brushHoverView_);
  if (brushHoverView_ == 0) {
    // In PERS the outline is an approximation: it grows with the zoom but doesn't follow yaw or
    // pitch, and its height is a fixed three quarters of its width. The lower limits keep a small
    // brush visible.
    const float a = 2.0f * share * std::min(v.W(), v.H()) * 0.44f * camZoom;
    rx = std::max(a, 4.0f);
    ry = std::max(0.75f * a, 3.0f);
  } else {
    const float side = std::min(v.W(), v.H());
    // The 20 px are the 10 px border that drawTop_ leaves on both sides. With brushRadius 0.5 the
    // brush reaches 4 * (36 + 8) = 176 samples and 8.5 frames. A view 420 px on its smaller side
    // then gives 176 / 2048 * 400 = 34.4 px across and about 13.3 px up and down.
    rx = std::max(share * (side - 20), 4.0f);
    ry = std::max(rf / 256.0f * (side - 20), 3.0f);
  }
  return true;
}

void VXWtEditor::drawBrushCursor_(IGraphics& g) const {
  float rx = 0, ry = 0;
  if (!brushCursor(rx, ry)) return;
  const vxwted::EditorModel& m = model();
  // The view number can be used as an index here because brushCursor has returned true, which it
  // does for views 0 and 1 alone.
  g.PushClip(vpRect(brushHoverView_).GetPadded(-1));
  const IRECT e(brushHoverX_ - rx, brushHoverY_ - ry, brushHoverX_ + rx, brushHoverY_ + ry);
  // The fill shows the strength: alpha runs from 30 at strength 0 to 140 at 1, so even the weakest
  // brush can be seen.
  g.FillEllipse(IColor(static_cast<int>(std::floor(m.brushStrength * 110.0f + 30.0f)), 150, 220, 255), e);
  g.DrawEllipse(IColor(220, 235, 240, 250), e, nullptr, 1.4f);
  g.FillCircle(IColor(255, 235, 240, 250), brushHoverX_, brushHoverY_, 1.5f);
  g.PopClip();
}

void VXWtEditor::drawTop_(IGraphics& g, const IRECT& v) const {
  const vxwted::EditorModel& m = model();
  viewFrame(g, v);
  const IRECT q = v.GetPadded(-10);
  const std::vector<float>& t = shown_;
  // One cell per fourth frame and 32nd sample: a 64 x 64 picture, later frames higher, scaled up without smoothing.
  constexpr int kCells = 64;
  // The picture is created at the first draw and then kept; each draw overwrites all its cells. If
  // it can't be made, or there is no Cairo context, the cells are skipped and the range and frame
  // lines are still drawn.
  if (!topCells_.IsValid()) topCells_ = IBitmap::Create(kCells, kCells);
  if (cairo_t* cr = g.GetDrawContext(); cr && topCells_.IsValid()) {
    std::uint8_t* px = topCells_.Pixels();
    for (int r = 0; r < kCells; ++r) {
      // Image rows run downwards, so frame 0 goes to the last row, 63, and frame 252 to row 0. The
      // stride is in bytes and may be longer than 64 pixels, which is why the row is found on the
      // byte pointer before the cast.
      auto* row = reinterpret_cast<std::uint32_t*>(px + static_cast<std::ptrdiff_t>(kCells - 1 - r) * topCells_.Stride());
      for (int c = 0; c < kCells; ++c) {
        const IColor col = ampColour(sampleOf_(t, 4 * r, 32 * c));
        // Alpha sits in the top byte. Cairo expects colours already multiplied by alpha, and at
        // full alpha the plain values are the same thing.
        row[c] = 0xFF000000u | static_cast<std::uint32_t>(col.R) << 16 | static_cast<std::uint32_t>(col.G) << 8 |
                 static_cast<std::uint32_t>(col.B);
      }
    }
    // The pixels were written directly and not through Cairo, so the surface has to be marked as
    // changed before it is painted.
    topCells_.MarkDirty();
    cairo_save(cr);
    cairo_rectangle(cr, q.L, q.T, q.W(), q.H());
    cairo_clip(cr);
    cairo_translate(cr, q.L, q.T);
    cairo_scale(cr, q.W() / kCells, q.H() / kCells);
    cairo_set_source_surface(cr, topCells_.Surface(), 0.0, 0.0);
    // The filter belongs to the current source pattern, so it has to be set after the surface has
    // become the source. Cairo's default filter would blur the 64 cells into each other.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  if (m.rangeMode != 0) {
    // Frame 0 is at the bottom edge and frame 255 at the top, so ye is never below ys for an
    // ordered range. On a plot 255 px high, the range 51 to 204 puts ys 51 px and ye 204 px above
    // q.B.
    const float ys = q.B - (m.rangeStart / 255.0f) * q.H(), ye = q.B - (m.rangeEnd / 255.0f) * q.H();
    if (m.rangeMode == 1) {
      if (ys < q.B) g.FillRect(kShade, IRECT(q.L, ys, q.R, q.B));
      if (ye > q.T) g.FillRect(kShade, IRECT(q.L, q.T, q.R, ye));
    } else if (m.rangeMode == 2) {
      g.FillRect(kShade, IRECT(q.L, ye, q.R, ys));
    } else {
      // d is half the distance between two frames, as frames are H / 255 apart. A strip one frame
      // high stays unshaded, and max and min keep the shade within the plot at frame 0 and frame
      // 255.
      const float y = q.B - (m.selFrame / 255.0f) * q.H(), d = q.H() / 510;
      g.FillRect(kShade, IRECT(q.L, q.T, q.R, std::max(y - d, q.T)));
      g.FillRect(kShade, IRECT(q.L, std::min(y + d, q.B), q.R, q.B));
    }
    g.DrawLine(kRangeLine, q.L, ys, q.R, ys, nullptr, 1.2f);
    g.DrawLine(kRangeLine, q.L, ye, q.R, ye, nullptr, 1.2f);
  }
  const float ys = q.B - (m.selFrame / 255.0f) * q.H();
  g.DrawLine(kSelLine, q.L, ys, q.R, ys, nullptr, 1.6f);
  g.DrawRect(IColor(120, 100, 102, 110), q);
  nameBox(g, v, "TOP");
}

void VXWtEditor::drawFront_(IGraphics& g, const IRECT& v) const {
  const vxwted::EditorModel& m = model();
  char name[24];
  // Frames are counted from 0 in the model and from 1 on screen, here as in the ribbon and the
  // range read-out.
  std::snprintf(name, sizeof name, "FRAME %d", std::clamp(m.selFrame, 0, 255) + 1);
  viewFrame(g, v);
  const std::vector<float>& t = shown_;
  if (m.frontView == 1) {
    drawSpectrum_(g, v);
  } else {
    const IRECT p = frontPlot();
    const float yc = (p.T + p.B) / 2, A = 0.42f * p.H();
    const float span = 1.0f / frontZoom;
    // Places a sample by its share of the frame, less the pan, over the share in view. With
    // frontZoom 4 and frontPan 0.5 the view covers shares 0.5 to 0.75: sample 1024 lands almost on
    // the left edge and 1535 almost on the right.
    const auto xOf = [&](int s) { return p.L + p.W() * ((s / 2047.0f - frontPan) / span); };
    g.PushClip(p);
    g.DrawLine(kCentreLine, p.L, yc, p.R, yc, nullptr, 0.6f);
    // The samples in view and 32 either side, so the curve runs on past the edges.
    const int i0 = std::max(static_cast<int>(std::floor(frontPan * 2047.0f)), 32) - 32;
    // Both ends stay within 0 to 2047: i0 by raising the start to at least 32 before taking 32
    // off, i1 by the minimum. With zoom 4 and pan 0.5 they are 1023 - 32 = 991 and 1535 + 32 =
    // 1567. The clip hides what falls outside the plot.
    const int i1 = std::min(static_cast<int>(std::floor((frontPan + span) * 2047.0f)) + 32, 2047);
    if (t.size() == vxwtl::kTableSize) {
      // Behind the frame, the envelope of the whole table (every eighth frame).
      for (int s = i0; s <= i1; s += 16) {
        Peaks p;
        for (int f = 0; f < 256; f += 8) p.add(sampleOf_(t, f, s));
        // Each bar is half a pixel wider than its step, so rounding leaves no gaps between
        // neighbours. The low alpha keeps the envelope behind the frame's own curve.
        fillPeaks(g, p, xOf(s), xOf(s + 16) + 0.5f, yc, A, 60);
      }
    }
    // The frame's curve takes every k-th sample, down to every one when zoomed in far.
    const int every = static_cast<int>(std::floor(16.0f * span));
    // The step shrinks with the zoom: 16 samples at zoom 1, 4 at zoom 4, and 1 from zoom 16 on. It
    // must not become 0, or the loop below would never end.
    const int stride = every < 2 ? 1 : every;
    const auto curve = [&] {
      bool first = true;
      for (int s = i0; s <= i1; s += stride) {
        const float x = xOf(s), y = yc - sampleOf_(t, m.selFrame, s) * A;
        if (first) g.PathMoveTo(x, y);
        else g.PathLineTo(x, y);
        first = false;
      }
    };
    curve();
    g.PathLineTo(xOf(i1), yc);
    g.PathLineTo(xOf(i0), yc);
    g.PathClose();
    g.PathFill(IColor(70, 120, 200, 255));
    // The path is laid out a second time because the first was closed along the centre line, and a
    // stroke of that one would draw the centre line and both sides as well.
    curve();
    g.PathStroke(kSelLine, 1.8f);
    if (m.frontView == 0)
      for (std::size_t k = 0; k < m.nodes.size(); ++k) {
        // A node stores its sample number and no height. The height is read from the table, so a
        // node lies on the curve after any edit.
        const int s = m.nodes[k];
        if (s < i0 || s > i1) continue;
        // dragNode is an index into nodes, and a negative value matches no node.
        const bool grabbed = static_cast<int>(k) == m.dragNode;
        const float x = xOf(s), y = yc - sampleOf_(t, m.selFrame, s) * A;
        g.FillCircle(grabbed ? IColor(255, 255, 200, 120) : IColor(255, 120, 200, 255), x, y, 4.5f);
        g.DrawCircle(IColor(255, 245, 248, 255), x, y, 4.5f, nullptr, 1.2f);
      }
    g.PopClip();
    const IRECT hint(p.L + 2, v.B - 20, p.R, v.B - 6);
    if (!m.frameEditable(m.selFrame))
      g.DrawText(font(9, IColor(200, 255, 150, 150), EAlign::Near), "Frame is outside the edit range", hint);
    else
      g.DrawText(font(9, IColor(140, 150, 160, 190), EAlign::Near),
                 m.frontView == 2 ? "LMB draw | Shift+LMB straight line | RMB drag pan | Wheel zoom | Brush Radius spreads to nearby frames"
                                  : "LMB add / drag node | RMB delete node / drag pan | Wheel zoom",
                 hint);
  }
  for (int k = 0; k < 3; ++k) {
    const IRECT chip(v.L + 8 + 78 * k, v.T + 6, v.L + 82 + 78 * k, v.T + 24);
    // The zone numbers don't follow k without a gap: the third chip is 923, so they are chosen one
    // by one.
    const int zone = k == 0 ? 920 : k == 1 ? 921 : 923;
    drawChip_(g, chip, kFrontLbl[k], m.frontView == k, hoverZone == zone, kAccent);
  }
  nameBox(g, v, name);
}

namespace {
// The natural logarithm of 1024. The spectrum's axis is logarithmic from harmonic 1 to 1024, so
// each of its ten octaves takes a tenth of the width.
constexpr float kLn1024 = 6.931472f;
// This amplitude is -140 dB. At or below it a harmonic counts as off, which also keeps zero away
// from the logarithm.
constexpr float kSilentAmp = 0.0000001f;

// A level for the read-out's "%.1f", rounded by the format itself: only a hair
// below 0 dB, which would print "-0.0", is passed as 0.
double tenths(float db) {
  char probe[32];
  // The number is printed to see what the format makes of it: -0.04 gives "-0.0" and is replaced
  // by 0, while -0.06 gives "-0.1" and passes unchanged.
  std::snprintf(probe, sizeof probe, "%.1f", static_cast<double>(db));
  return std::strcmp(probe, "-0.0") == 0 ? 0.0 : static_cast<double>(db);
}

std::string readoutLine(int harm, const std::vector<float>& amps, float cursorDb) {
  char buf[96];
  // amps is indexed by harmonic number and must reach 1023 unless it is empty. The clamp applies
  // to the lookup; the line still prints harm as it was given. No spectrum at all reads as "off".
  const float amp = amps.empty() ? 0.0f : amps[static_cast<std::size_t>(std::clamp(harm, 1, 1023))];
  // -1000 stands for "off". An audible amplitude gives more than -140 dB, so the test against -900
  // below can't confuse the two.
  const float level = amp > kSilentAmp ? 20.0f * std::log10(amp) : -1000.0f;
  if (level > -900.0f) std::snprintf(buf, sizeof buf, "H %d   %.1f dB   (cursor %.1f dB)", harm, tenths(level), tenths(cursorDb));
  else std::snprintf(buf, sizeof buf, "H %d   off   (cursor %.1f dB)", harm, tenths(cursorDb));
  return buf;
}
} // namespace

std::string VXWtEditor::specReadout() const {
  if (specCursorHarm <= 0) return "";
  std::vector<float> amps;
  if (shown_.size() == vxwtl::kTableSize)
    vxwted::harmonicAmps(shown_.data() + static_cast<std::size_t>(std::clamp(model().selFrame, 0, 255)) * 2048, 2048, amps);
  // Uses the same line builder and the same shown_ table as drawSpectrum_, so this text and the
  // one in the view agree. Without a cursor harmonic the result is the empty string.
  return readoutLine(specCursorHarm, amps, specCursorDb);
}

void VXWtEditor::drawSpectrum_(IGraphics& g, const IRECT& v) const {
  const vxwted::EditorModel& m = model();
  const IRECT a = specArea();
  std::vector<float> amps;
  if (shown_.size() == vxwtl::kTableSize)
    vxwted::harmonicAmps(shown_.data() + static_cast<std::size_t>(std::clamp(m.selFrame, 0, 255)) * 2048, 2048, amps);
  const float w = std::max(a.W(), 1.0f);
  if (!amps.empty()) {
    // One column per pixel, at the loudest harmonic it covers: +6 dB at the top, -90 dB at the bottom.
    g.PathClear();
    g.PathMoveTo(a.L, a.B);
    for (int i = static_cast<int>(a.L); i < static_cast<int>(a.R); ++i) {
      const float f0 = std::clamp((i - a.L) / w, 0.0f, 1.0f), f1 = std::clamp((i + 1 - a.L) / w, 0.0f, 1.0f);
      // The harmonics covered by one pixel, from its two edges. On an area 1000 px wide, the pixel
      // at 0.5 starts at harmonic 32 and covers that one alone, while the last covers 1016 to
      // 1023. The 0.0001 keeps a pixel that ends exactly on a harmonic from counting it too.
      const int lo = static_cast<int>(std::exp(kLn1024 * f0)), hi = static_cast<int>(std::exp(kLn1024 * f1) - 0.0001f);
      // Keeps both ends in 1 to 1023 and last at or above first, so the loop reads at least one
      // harmonic and never the element at 0.
      const int first = std::max(std::min(lo, 1023), 1), last = std::max(std::min(hi, 1023), first);
      float peak = 0.0f;
      for (int k = first; k <= last; ++k) peak = std::max(peak, amps[static_cast<std::size_t>(k)]);
      float y = a.B;
      if (peak > kSilentAmp) {
        const float L = 20.0f * std::log10(peak);
        // The height spans 96 dB from +6 down to -90: 0 dB lies at 6 / 96 = 1/16 from the top and
        // -42 dB in the middle. Louder levels stop at the top edge and quieter ones at the bottom.
        y = a.T + (L < -90.0f ? 1.0f : (6.0f - std::min(L, 6.0f)) / 96.0f) * a.H();
      }
      // Two points at the same height make a flat step one pixel wide, so a single harmonic stands
      // as a column and not as a slope.
      g.PathLineTo(static_cast<float>(i), y);
      g.PathLineTo(static_cast<float>(i + 1), y);
    }
    g.PathLineTo(a.R, a.B);
    g.PathClose();
    g.PathFill(IPattern(kOscTint[std::clamp(m.curOsc, 0, 2)].WithAlpha(150)));
  }
  char label[96];
  for (int k = 0; k < 8; ++k) {
    // A line every 12 dB, which is 2/16 of the height, starting with 0 dB at 1/16. The last, k =
    // 7, is -84 dB at 15/16. This has to change together with the +6 and 96 used for the columns.
    const float y = a.T + a.H() * (2 * k + 1) / 16.0f;
    g.DrawLine(IColor(k == 0 ? 80 : 38, 170, 180, 205), a.L, y, a.R, y, nullptr, 1.0f);
    std::snprintf(label, sizeof label, "%d", -12 * k);
    g.DrawText(IText(8.5f, IColor(190, 196, 202, 220), "Roboto-Regular", EAlign::Near, EVAlign::Bottom), label,
               IRECT(a.L + 2, y - 11, a.L + 40, y - 1));
  }
  // A harmonic's own column runs from ln(n) to ln(n + 1) on the axis; lines sit in its middle.
  const auto column = [&](int n) { return a.L + (std::log(static_cast<float>(n)) + std::log(static_cast<float>(n + 1))) / 2 / kLn1024 * a.W(); };
  for (int n = 1; n <= 512; n *= 2) {
    const float x = column(n);
    g.DrawLine(IColor(30, 170, 180, 205), x, a.T, x, a.B, nullptr, 1.0f);
    std::snprintf(label, sizeof label, "%d", n);
    g.DrawText(IText(8.5f, IColor(160, 160, 170, 195), "Roboto-Regular", EAlign::Center, EVAlign::Top), label,
               IRECT(x - 16, a.B + 1, x + 16, a.B + 12));
  }
  if (specCursorHarm > 0) {
    const float x = column(specCursorHarm);
    g.DrawLine(IColor(170, 245, 248, 255), x, a.T, x, a.B, nullptr, 1.0f);
    const std::string line = readoutLine(specCursorHarm, amps, specCursorDb);
    g.DrawText(font(10, IColor(255, 226, 232, 245), EAlign::Far), line.c_str(), IRECT(a.R - 300, a.T + 2, a.R - 70, a.T + 16));
  }
  const IRECT hint(a.L + 2, v.B - 14, a.R, v.B - 2);
  if (!m.frameEditable(m.selFrame))
    g.DrawText(font(9, IColor(200, 255, 150, 150), EAlign::Near), "Frame is outside the edit range", hint);
  else
    g.DrawText(font(9, IColor(140, 150, 160, 190), EAlign::Near),
               "LMB draw harmonic levels | RMB erase | Brush Radius spreads to nearby frames, Frame Range limits", hint);
}

void VXWtEditor::drawLeft_(IGraphics& g, const IRECT& v) const {
  const vxwted::EditorModel& m = model();
  viewFrame(g, v);
  const IRECT a = v.GetPadded(-12);
  const float y0 = (a.T + a.B) / 2, scale = 0.42f * a.H();
  g.DrawLine(kCentreLine, a.L, y0, a.R, y0, nullptr, 0.6f);
  const std::vector<float>& t = shown_;
  // One column per fourth frame, the positive and the negative peak of its
  // every 16th sample drawn apart, each in its own amplitude colour.
  if (t.size() == vxwtl::kTableSize) {
    for (int f = 0; f < 256; f += 4) {
      // A fresh pair of peaks for each column. The columns show frames 0, 4, 8 up to 252, so the
      // frames in between have no part in this view.
      Peaks p;
      for (int s = 0; s < 2048; s += 16) p.add(sampleOf_(t, f, s));
      const float x = a.L + (f / 256.0f) * a.W();
      fillPeaks(g, p, x, x + a.W() / 64 + 0.5f, y0, scale, 255);
    }
  }
  // The marker divides by 255 and the columns by 256: frame 255 puts the line on the right edge,
  // while the last column, frame 252, starts 1/64 of the width before it.
  const float xs = a.L + (std::clamp(m.selFrame, 0, 255) / 255.0f) * a.W();
  g.DrawLine(kSelLine, xs, a.T, xs, a.B, nullptr, 1.6f);
  nameBox(g, v, "LEFT");
}

void VXWtEditor::drawRibbon_(IGraphics& g) const {
  const vxwted::EditorModel& m = model();
  const std::vector<float>& t = shown_;
  const int start = ribbonStart();
  const IRECT panel = ribbonRect();
  g.FillRoundRect(VXStyle::cPanel, panel, 4);
  g.DrawRoundRect(VXStyle::cPanelBord, panel, 4);
  // The scroll arrows step 13 frames, a ribbon's width.
  for (int i = 0; i < 2; ++i) {
    const IRECT zone = ribbonArrowRect(i), face(zone.L + 3, zone.T + 3, zone.R - 3, zone.B - 3);
    const int n = hoverZone == 21 && hoverIndex == i ? 62 : 40;
    g.FillRoundRect(IColor(255, n, n, n), face, 3);
    g.DrawText(font(12, IColor(255, 200, 202, 210)), i == 0 ? "<" : ">", face);
  }
  for (int i = 0; i < kRibbonCells; ++i) {
    const IRECT c = ribbonCellRect(i);
    const int f = start + i;
    const bool sel = f == m.selFrame;
    if (sel) {
      g.FillRoundRect(IColor(255, 30, 42, 54), c, 3);
      g.DrawRoundRect(kAccent, c, 3, nullptr, 1.4f);
    } else {
      const int b = hoverZone == 20 && hoverIndex == i ? 44 : 24;
      g.FillRoundRect(IColor(255, b, b, b), c, 3);
      g.DrawRoundRect(IColor(120, 90, 90, 90), c, 3);
    }
    // The lowest 14 px of a cell are kept for the frame number. The factor 0.48 leaves a little
    // room above and below a wave at full scale.
    const float xl = c.L + 2, xr = c.R - 2, yt = c.T + 2, yb = c.B - 14, ym = (yt + yb) / 2, h = 0.48f * (yb - yt);
    g.PathClear();
    for (int k = 0; k < 64; ++k) {
      // 64 points have 63 gaps between them, so the last point lands exactly on xr. It shows
      // sample 63 * 32 = 2016.
      const float x = xl + k * (xr - xl) / 63.0f, y = ym - sampleOf_(t, f, k * 32) * h;
      if (k) g.PathLineTo(x, y);
      else g.PathMoveTo(x, y);
    }
    g.PathStroke(IPattern(sel ? IColor(255, 235, 240, 250) : IColor(200, 130, 170, 220)), 1.0f);
    char label[16];
    std::snprintf(label, sizeof label, "%d", f + 1);
    g.DrawText(font(8, sel ? kRangeLine : IColor(170, 160, 162, 170)), label, IRECT(c.L, c.B - 12, c.R, c.B - 2));
  }
}

void VXWtEditor::drawTools_(IGraphics& g) {
  const vxwted::EditorModel& m = model();
  const IRECT p = toolPanel();
  g.FillRoundRect(VXStyle::cPanel, p, 6);
  g.DrawRoundRect(VXStyle::cPanelBord, p, 6);
  for (int i = 0; i < 5; ++i) {
    if (i == m.page) continue;
    const IRECT tab = pageTabRect(i);
    const bool hov = hoverZone == 2 && hoverIndex == i;
    g.FillRoundRect(hov ? IColor(255, 46, 49, 58) : IColor(255, 30, 32, 38), tab, 4);
    g.DrawText(font(10, hov ? IColor(235, 176, 182, 196) : kDim), kTabLbl[i], IRECT(tab.L, tab.T + 2, tab.R, tab.B));
  }
  // Drawn after the other tabs and before the active one. The active tab's fill then covers the
  // line, and the rectangle after its outline wipes the lower border, so tab and page look like
  // one surface.
  g.DrawLine(IColor(200, 96, 104, 124), mRECT.R - 302, mRECT.T + 80, mRECT.R - 18, mRECT.T + 80);
  const IRECT tab = pageTabRect(m.page);
  g.FillRoundRect(VXStyle::cPanel, IRECT(tab.L, tab.T, tab.R, tab.B + 2), 4);
  g.DrawRoundRect(IColor(200, 96, 104, 124), IRECT(tab.L, tab.T, tab.R, tab.B + 3), 4);
  g.FillRect(VXStyle::cPanel, IRECT(tab.L + 1, tab.B - 1, tab.R - 1, tab.B + 2));
  g.FillRoundRect(kAccent, IRECT(tab.L + 3, tab.T + 1, tab.R - 3, tab.T + 3), 1);
  g.DrawText(font(10, kTextHi), kTabLbl[m.page], tab);
  static constexpr float kToolsTop[5] = {368, 368, 350, 436, 512};
  // The shared tools start lower on pages that need more room, each time just below the page's own
  // last section: 356 is followed by 368 on the first page and 428 by 436 on the fourth. A page
  // that grows needs a larger number here, or its controls run into the Table section.
  toolsTop = kToolsTop[m.page];
  drawPage_(g);
  // The shared table tools.
  const float t = toolsTop;
  drawSection_(g, t, t + 128, "Table", IColor(255, 110, 140, 255));
  drawSection_(g, t + 138, t + 180, "Frame Range", IColor(255, 150, 220, 170));
  for (int i = 0; i < 3; ++i) drawButton_(g, utilBtnRect(i), kUtilLbl[i], hoverZone == 15 && hoverIndex == i, 9, 62, true);
  drawButton_(g, copyBtnRect(), "Copy Range", hoverZone == 17);
  if (m.clipCount > 0) {
    char paste[24];
    std::snprintf(paste, sizeof paste, "Paste (%d)", m.clipCount);
    drawButton_(g, pasteBtnRect(), paste, hoverZone == 18);
  } else {
    // Nothing to paste: grey, and no hover look.
    const IRECT pr = pasteBtnRect();
    g.FillRoundRect(IColor(255, 48, 48, 48), pr, 4);
    g.DrawRoundRect(IColor(150, 112, 112, 112), pr, 4);
    g.DrawText(font(10, IColor(120, 170, 172, 180)), "Paste", pr);
  }
  drawButton_(g, smoothFrmBtnRect(), "Smooth Frm", false);
  for (int i = 0; i < 6; ++i) drawButton_(g, tblOpRect(i), kTblLbl[i], hoverZone == 39 && hoverIndex == i, 9);
  drawDropdown_(g, rangeDdRect(), kRangeLbl[std::clamp(m.rangeMode, 0, 3)], hoverZone == 7);
  const IRECT rs = rangeSliderRect();
  g.FillRoundRect(IColor(255, 36, 36, 36), rs, 4);
  g.DrawRoundRect(IColor(150, 112, 112, 112), rs, 4);
  // The ends are placed as shares of 255, so frame 0 is at the left edge and frame 255 at the
  // right.
  const float x0 = rs.L + rs.W() * m.rangeStart / 255.0f, x1 = rs.L + rs.W() * m.rangeEnd / 255.0f;
  // In mode 0 the bar is grey, as the range then limits nothing. A bar of a pixel or less is left
  // out, and the two knobs alone mark the range.
  if (x1 - x0 > 1) g.FillRoundRect(m.rangeMode == 0 ? IColor(255, 54, 54, 54) : IColor(255, 40, 95, 130), IRECT(x0, rs.T + 2, x1, rs.B - 2), 3);
  g.FillCircle(kRangeLine, x0, rs.MH(), 5);
  g.FillCircle(kRangeLine, x1, rs.MH(), 5);
  char span[32];
  std::snprintf(span, sizeof span, "%d - %d", m.rangeStart + 1, m.rangeEnd + 1);
  g.DrawText(font(9, IColor(200, 175, 178, 188), EAlign::Far), span, IRECT(rs.L, rs.T - 14, rs.R, rs.T - 2));
}

void VXWtEditor::drawPage_(IGraphics& g) {
  const vxwted::EditorModel& m = model();
  const IRECT P = toolPanel();
  const IColor hintCol(140, 150, 160, 190), noteCol(160, 150, 160, 190);
  // Like drawSection_, this takes its positions from the top of the tool panel, so both use the
  // same scale of numbers.
  const auto hint = [&](float top, float bottom, const char* text, const IColor& c) {
    g.DrawText(font(9, c, EAlign::Near), text, IRECT(P.L + 10, P.T + top, P.R - 10, P.T + bottom));
  };
  const IColor orange(255, 255, 170, 80), violet(255, 190, 150, 245), blue(255, 120, 200, 255), green(255, 150, 220, 170);
  switch (m.page) {
    case 0: {
      static const IColor kModeCol[6] = {IColor(255, 255, 170, 80), IColor(255, 110, 140, 255), IColor(255, 120, 220, 200),
                                         IColor(255, 190, 150, 245), IColor(255, 255, 120, 120), IColor(255, 170, 235, 130)};
      drawSection_(g, 68, 244, "Brush", orange);
      drawSection_(g, 260, 356, "Waveform", violet);
      for (int i = 0; i < 6; ++i) drawChip_(g, modeChipRect(i), kModeLbl[i], m.brushMode == i, hoverZone == 6 && hoverIndex == i, kModeCol[i]);
      drawSlider_(g, brushSliderRect(0), "Brush Radius", m.brushRadius);
      drawSlider_(g, brushSliderRect(1), "Brush Strength", m.brushStrength);
      hint(216, 232, "Drag in PERS or TOP. Hold Shift to invert the brush.", noteCol);
      // The clamp guards the label array against a wave number outside 0 to 3; the last label is
      // shown for a larger one.
      drawDropdown_(g, waveDdRect(), kStdLbl[std::clamp(m.stdWave, 0, 3)], hoverZone == 12);
      char mult[8];
      std::snprintf(mult, sizeof mult, "x%d", std::clamp(m.stdWaveMult, 1, 5));
      drawDropdown_(g, multDdRect(), mult, hoverZone == 16);
      drawButton_(g, waveAddRect(), "Add", hoverZone == 13);
      drawButton_(g, waveCombineRect(), "Combine", hoverZone == 14);
      hint(334, 348, "Amount = Brush Strength. Uses Frame Range.", hintCol);
      char osc[24];
      std::snprintf(osc, sizeof osc, "Editing OSC %d", std::clamp(m.curOsc, 0, 2) + 1);
      hint(664, 678, osc, hintCol);
      break;
    }
    case 1: {
      static const IColor kHarmCol[4] = {IColor(255, 255, 170, 80), IColor(255, 150, 220, 170), IColor(255, 190, 150, 245),
                                         IColor(255, 120, 200, 255)};
      drawSection_(g, 68, 112, "Presets", orange);
      drawSection_(g, 124, 360, "Spectrum", blue);
      for (int i = 0; i < 4; ++i) drawChip_(g, harmChipRect(i), kHarmLbl[i], m.harmPreset == i, hoverZone == 8 && hoverIndex == i, kHarmCol[i]);
      const IRECT b = harmBarsRect();
      g.FillRect(IColor(255, 15, 15, 15), b);
      g.DrawRect(VXStyle::glVizBord, b);
      const float c = b.W() / vxwted::EditorModel::kHarmBars;
      for (int k = 8; k < vxwted::EditorModel::kHarmBars; k += 8)
        g.DrawLine(IColor(50, 120, 130, 160), b.L + k * c, b.T, b.L + k * c, b.B, nullptr, 0.6f);
      for (int h = 0; h < vxwted::EditorModel::kHarmBars; ++h) {
        const float v = m.harmBars[static_cast<std::size_t>(h)];
        if (v <= 0.003f) continue;
        // Bars are capped at full height, so a value above 1 stays in the box. The colour is the
        // positive half of ampColour's ramp, from (150, 60, 155) up to (255, 150, 60).
        const float l = std::min(v, 1.0f);
        g.FillRect(IColor(255, static_cast<int>(150 + 105 * l), static_cast<int>(60 + 90 * l), static_cast<int>(155 - 95 * l)),
                   IRECT(b.L + c * h + 1, b.B - l * b.H(), b.L + c * (h + 1) - 1, b.B));
      }
      drawButton_(g, harmApplyRect(), "Apply Harmonics", hoverZone == 9, 10, 60);
      hint(324, 338, "Blends into the wave. Amount = Brush Strength.", hintCol);
      hint(338, 352, "Uses Frame Range.", hintCol);
      break;
    }
    case 2: {
      drawSection_(g, 68, 262, "Source", blue);
      drawSection_(g, 274, 342, "Output", orange);
      const IRECT box = imgLoadRect();
      const bool hov = hoverZone == 4;
      g.FillRoundRect(hov ? IColor(255, 52, 52, 52) : IColor(255, 40, 40, 40), box, 4);
      g.DrawRoundRect(hov ? IColor(255, 120, 200, 255) : IColor(160, 90, 100, 130), box, 4);
      // Each oscillator remembers its own image path, so the box changes with the oscillator. An
      // empty path means no image, and the Apply button below is greyed by the same test.
      const std::string& path = m.imgPath[static_cast<std::size_t>(std::clamp(m.curOsc, 0, 2))];
      // Two copies of the box, moved up by 10 px and down by 14, so that text centred in them
      // falls on two separate lines.
      const IRECT upper(box.L, box.T - 10, box.R, box.B - 10), lower(box.L, box.T + 14, box.R, box.B + 14);
      if (path.empty()) {
        g.DrawText(font(12, IColor(255, 200, 210, 230)), "Load Image", upper);
        g.DrawText(font(9, noteCol), "PNG / JPG / BMP / GIF / SVG", lower);
      } else {
        // The file name only: the text after the last separator.
        const std::size_t cut = path.find_last_of("/\\");
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        g.DrawText(font(fitSize(g, name, 11, box.W() - 14), IColor(255, 200, 230, 255)), name.c_str(), upper);
        g.DrawText(font(9, noteCol), "Click to change image", lower);
      }
      for (int i = 0; i < 2; ++i)
        drawChip_(g, colorChipRect(i), kColorLbl[i], m.imgColorMode == i, hoverZone == 29 && hoverIndex == i,
                  i == 0 ? IColor(255, 200, 202, 210) : orange);
      // The look of a chip that doesn't apply at the moment: no frame and no hover, whatever the
      // pointer does.
      const auto inactive = [&](const IRECT& r, const char* label, const IColor& fill, float size) {
        g.FillRoundRect(fill, r, 4);
        g.DrawText(font(size, IColor(90, 150, 150, 155)), label, r);
      };
      // Polar Scan shapes the waveform and the phases feed the spectrum: each is live only in its own conversion.
      if (m.imgSpectrum) {
        g.FillRoundRect(IColor(255, 40, 40, 44), scanChipRect(), 4);
        g.DrawRoundRect(IColor(90, 90, 92, 98), scanChipRect(), 4);
        g.DrawText(font(9.5f, IColor(120, 150, 150, 155)), "Polar Scan", scanChipRect());
      } else {
        drawChip_(g, scanChipRect(), "Polar Scan", m.imgPolarScan, hoverZone == 42, IColor(255, 120, 190, 235));
      }
      drawChip_(g, imgSpecChipRect(), "Spectrum", m.imgSpectrum, hoverZone == 46, IColor(255, 150, 235, 170));
      for (int i = 0; i < 3; ++i) {
        if (m.imgSpectrum)
          drawChip_(g, imgPhaseChipRect(i), kPhaseLbl[i], m.imgPhase == i, hoverZone == 47 && hoverIndex == i, IColor(255, 150, 235, 170));
        else
          inactive(imgPhaseChipRect(i), kPhaseLbl[i], IColor(255, 36, 36, 40), fitSize(g, kPhaseLbl[i], 9, imgPhaseChipRect(i).W() - 6));
      }
      const IRECT apply = imgApplyRect();
      const bool loaded = !path.empty();
      g.FillRoundRect(loaded && hoverZone == 22 ? IColor(255, 62, 62, 62) : IColor(255, 48, 48, 48), apply, 4);
      g.DrawRoundRect(IColor(150, 112, 112, 112), apply, 4);
      g.DrawText(font(10, loaded ? IColor(255, 200, 202, 210) : IColor(120, 170, 172, 180)), m.busy() ? "Converting..." : "Apply Image", apply);
      hint(316, 330, m.imgSpectrum ? "Columns = frames, rows = harmonics, brightness = level." : "Blend = Brush Strength. Uses Frame Range.",
           hintCol);
      break;
    }
    case 3: {
      static const IColor kGenCol[5] = {IColor(255, 190, 150, 245), IColor(255, 150, 220, 170), IColor(255, 255, 170, 80),
                                        IColor(255, 255, 220, 120), IColor(255, 120, 200, 255)};
      drawSection_(g, 68, 292, "Geometry", violet);
      drawSection_(g, 302, 428, "Output", green);
      for (int i = 0; i < vxwted::kGenerators; ++i)
        drawChip_(g, genChipRect(i), vxwted::generatorName(i), m.gen.kind == i, hoverZone == 23 && hoverIndex == i, kGenCol[i]);
      if (m.gen.kind == 1)
        for (int i = 0; i < 4; ++i)
          drawChip_(g, genElemChipRect(i), kElemLbl[i], m.gen.elem == i, hoverZone == 30 && hoverIndex == i, IColor(255, 255, 200, 120));
      // The kind is used as an index into the parameters below, so it is clamped first.
      const int kind = std::clamp(m.gen.kind, 0, 4);
      const std::shared_ptr<const vxmesh::Mesh>& obj = m.meshes[vxwted::EditorModel::kObjSlot];
      if (kind == 4) {
        const int preset = std::clamp(m.meshPreset, 0, vxmesh::kBuiltinMeshes - 1);
        const std::string src = meshBoxText(m.meshSrc == 1 ? m.objLabel : std::string(vxmesh::builtinInfo(preset).name));
        drawDropdown_(g, meshSrcChipRect(0), src.c_str(), hoverZone == 38 && hoverIndex == 0);
        drawChip_(g, meshSrcChipRect(1), "Load OBJ...", m.meshSrc == 1, hoverZone == 38 && hoverIndex == 1, blue);
        drawChip_(g, meshMorphChipRect(), "Morph \xE2\x86\x92 B", m.meshMorph, hoverZone == 43, IColor(255, 235, 150, 90));
        const std::string target = meshBoxText(std::string("B: ") + vxmesh::builtinInfo(m.meshB).name); // clamps the index
        drawDropdown_(g, meshBDdRect(), target.c_str(), hoverZone == 44);
        char info[64];
        // The triangle count needs both the OBJ source to be chosen and a loaded mesh with
        // triangles. Otherwise the line describes the built-in mesh.
        if (m.meshSrc == 1 && obj && obj->hasTriangles())
          std::snprintf(info, sizeof info, "%zu triangles", obj->triangles());
        else
          std::snprintf(info, sizeof info, "%s", vxmesh::builtinInfo(preset).description);
        g.DrawText(font(9, noteCol, EAlign::Near), info, IRECT(P.L + 154, P.T + 272, P.R - 10, P.T + 290));
      }
      // Each generator keeps its own row of parameter values, so switching kinds and back brings
      // the old ones up again. An empty label means the generator has no parameter in that place,
      // and the slider is skipped.
      for (int i = 0; i < vxwted::kGenParams; ++i) {
        const char* label = vxwted::genParamLabel(kind, i);
        if (!*label) continue;
        drawSlider_(g, genParamRect(i), label, m.gen.params[static_cast<std::size_t>(kind)][static_cast<std::size_t>(i)]);
      }
      if (kind == 0) {
        hint(266, 282, "Full-square Julia set. Frames scan the fractal.", noteCol);
      } else {
        // The mesh generator gives the two mapping chips other names, but they stand for the same
        // values of gen.map, 0 and 1.
        const bool mesh = kind == 4;
        drawChip_(g, genMapChipRect(0), mesh ? "Slice" : "Polar", m.gen.map == 0, hoverZone == 32 && hoverIndex == 0, blue);
        drawChip_(g, genMapChipRect(1), mesh ? "Depth" : "Direct", m.gen.map == 1, hoverZone == 32 && hoverIndex == 1, blue);
      }
      std::string gen = "Generate";
      // Progress counts up to 256, so 128 reads as 50%. The product is taken before the division,
      // since the integer division would otherwise give 0 until the very end.
      if (m.busy()) gen = "Generating " + std::to_string(m.jobProgress() * 100 / 256) + "%";
      drawButton_(g, genButtonRect(0), gen.c_str(), hoverZone == 25, 10, 62, m.busy());
      drawButton_(g, genButtonRect(1), "Random", hoverZone == 26);
      drawButton_(g, genButtonRect(2), "Clear", hoverZone == 31);
      for (int i = 0; i < 3; ++i) drawChip_(g, genApplyChipRect(i), kApplyLbl[i], m.genApply == i, hoverZone == 33 && hoverIndex == i, green);
      drawChip_(g, genButtonRect(3), "+ Harmonics", m.genPlusHarmonics, hoverZone == 34, orange);
      hint(404, 418, "Blend = Brush Strength. Uses Frame Range.", hintCol);
      break;
    }
    default: drawLayers_(g); break;
  }
}

// Tells whether a layer button can act on the current selection. A copy needs a free place below
// kMaxLayers. The up arrow (1) needs a layer above and the down arrow (2) one below: of three
// layers, index 2 is the top and can't go up, index 0 can't go down. The other tools ask for a
// valid selection and nothing more.
bool VXWtEditor::layerToolEnabled(int tool) const {
  const vxwted::EditorModel& m = model();
  const int n = m.layerCount(), s = m.selLayer();
  const bool valid = s >= 0 && s < n;
  switch (tool) {
    case 0: return valid && n < vxwtl::kMaxLayers;
    case 1: return valid && s < n - 1;
    case 2: return s > 0 && s < n;
    default: return valid;
  }
}

void VXWtEditor::drawLayers_(IGraphics& g) const {
  const vxwted::EditorModel& m = model();
  const auto& ls = m.layersR();
  const int n = static_cast<int>(ls.size()), sel = m.selLayer();
  const bool valid = sel >= 0 && sel < n;
  // Null when nothing valid is selected, so each use below has to test it. It points into the
  // layer list and holds for this draw, as long as the list isn't changed meanwhile.
  const vxwtl::Layer* S = valid ? &ls[static_cast<std::size_t>(sel)] : nullptr;
  const IRECT P = toolPanel();
  const IColor accent(255, 120, 220, 170), on(255, 200, 202, 210), off(110, 170, 172, 180);
  // A disabled button ignores the pointer and gets a fainter frame and text. The label may be
  // empty, as for the arrows, but not null.
  const auto button = [&](const IRECT& r, const char* label, bool enabled, bool hovered) {
    g.FillRoundRect(enabled && hovered ? IColor(255, 62, 62, 62) : IColor(255, 48, 48, 48), r, 4);
    g.DrawRoundRect(IColor(enabled ? 150 : 80, 112, 112, 112), r, 4);
    if (*label) g.DrawText(font(fitSize(g, label, 10, r.W() - 6), enabled ? on : off), label, r);
  };
  drawSection_(g, 68, 286, "Layers", accent);
  // The blend box and the opacity belong to the selected layer: without one, or on a locked one, they only show.
  const IRECT blend = layBlendRect();
  if (S && !S->locked) {
    drawDropdown_(g, blend, vxwtl::blendName(S->blend), hoverZone == 49);
  } else {
    g.FillRoundRect(IColor(255, 36, 36, 40), blend, 4);
    g.DrawText(font(10, off, EAlign::Near), S ? vxwtl::blendName(S->blend) : "Normal", IRECT(blend.L + 9, blend.T, blend.R - 4, blend.B));
  }
  const IColor opCol(S ? 220 : 110, 175, 178, 188);
  g.DrawText(font(9.5f, opCol, EAlign::Near), "Opacity", IRECT(P.L + 130, P.T + 82, P.L + 176, P.T + 98));
  const IRECT op = laySliderRect(4);
  const float opacity = S ? S->opacity : 1.0f;
  drawSlider_(g, op, "", opacity);
  char pct[16];
  // Rounds to the nearest whole percent, in the same way as the row summaries below, so the two
  // figures for a layer agree.
  std::snprintf(pct, sizeof pct, "%d%%", static_cast<int>(std::floor(100.0f * opacity + 0.5f)));
  g.DrawText(font(9, IColor(S ? 210 : 110, 175, 178, 188), EAlign::Far), pct, IRECT(op.R + 2, P.T + 82, P.R - 10, P.T + 98));
  if (ls.empty()) {
    static const char* const kHint[6] = {"No layers yet. Add Layer (bottom row) adds the", "selected shape, or the loaded image on the Image",
                                         "tab; Generate in Layer mode and Paste add layers too.", "The top row is the top of the stack. Brushes and",
                                         "table tools edit the selected layer. Right-click a", "layer for more. Flatten bakes the layers in."};
    for (int k = 0; k < 6; ++k)
      g.DrawText(IText(9.5f, IColor(170, 150, 160, 190), "Roboto-Regular", EAlign::Near, EVAlign::Top), kHint[k],
                 IRECT(P.L + 12, P.T + 110 + 15 * k, P.R - 10, P.T + 125 + 15 * k));
  }
  for (int row = 0; row < std::min(vxwtl::kMaxLayers, n); ++row) {
    // Rows count from the top of the panel, layers by their place in the list. Hover tests in this
    // loop compare hoverIndex with row, while the selection is compared with i; mixing them up
    // would mark the wrong layer.
    const int i = layerOfRow(row);
    const vxwtl::Layer& L = ls[static_cast<std::size_t>(i)];
    const IRECT rr = layRowRect(row);
    if (i == sel) {
      g.FillRoundRect(IColor(255, 46, 62, 56), rr, 3);
      g.DrawRoundRect(accent, rr, 3, nullptr, 1.3f);
    } else {
      g.FillRoundRect(hoverZone == 35 && hoverIndex == row ? IColor(255, 56, 56, 56) : IColor(255, 42, 42, 42), rr, 3);
      g.DrawRoundRect(IColor(120, 100, 104, 118), rr, 3, nullptr, 0.8f);
    }
    // A row holds three hover zones, 36 for the eye, 48 for the lock and 35 for the rest, so each
    // part lights up by itself.
    const bool eyeHov = hoverZone == 36 && hoverIndex == row;
    g.FillEllipse(L.visible ? (eyeHov ? IColor(255, 160, 240, 200) : accent) : IColor(eyeHov ? 200 : 120, 90, 94, 104),
                  IRECT(rr.L + 3, rr.T + 3, rr.L + 18, rr.B - 3));
    const IColor lockCol = L.locked ? IColor(255, 255, 196, 110) : IColor(hoverZone == 48 && hoverIndex == row ? 200 : 90, 160, 164, 176);
    const float c = rr.MH();
    const IRECT body(rr.L + 23, c - 1, rr.L + 33, rr.B - 3);
    if (L.locked) g.FillRoundRect(lockCol, body, 1.5f);
    else g.DrawRoundRect(lockCol, body, 1.5f);
    // The shackle: up from the body, a half circle over the top, and down (short of the body when open).
    const float sr = 3.0f, cx = rr.L + 28, cy = rr.T + 4 + sr;
    g.PathClear();
    g.PathMoveTo(cx - sr, body.T);
    g.PathLineTo(cx - sr, cy);
    for (int k = 1; k <= 8; ++k) {
      // Goes from just past the left end over the top to angle 0 on the right. The left end
      // itself, at angle kPi, is the point the path has already reached.
      const float a = kPi - k * kPi / 8;
      g.PathLineTo(cx + sr * std::cos(a), cy - sr * std::sin(a));
    }
    g.PathLineTo(cx + sr, L.locked ? body.T : body.T - 2);
    g.PathStroke(IPattern(lockCol), 1.2f);
    const IRECT nameArea(rr.L + 39, rr.T, rr.R - 64, rr.B);
    // The field is tied to the layer's id and not to its place, so it stays with the right layer
    // when the order changes.
    if (m.renameActive && L.id == renameLayerId_) {
      const IRECT field(nameArea.L, nameArea.T + 1, nameArea.R, nameArea.B - 1);
      g.FillRoundRect(IColor(255, 24, 26, 30), field, 2);
      g.DrawRoundRect(accent, field, 2);
      g.DrawText(font(9.5f, IColor(255, 235, 240, 245), EAlign::Near), (renameText_ + "|").c_str(),
                 IRECT(nameArea.L + 3, nameArea.T, nameArea.R, nameArea.B));
    } else {
      const std::string name = vxwtl::layerDisplayName(L);
      const IColor col = i == sel ? IColor(255, 235, 240, 245) : IColor(L.visible ? 255 : 150, 195, 200, 210);
      g.DrawText(font(fitSize(g, name, 9.5f, nameArea.W() - 6), col, EAlign::Near), name.c_str(), nameArea);
    }
    // The summary: blend tag, mask and opacity, as in "Add M 50%".
    char summary[32];
    const char* tag = vxwtl::blendAbbrev(L.blend);
    // The space goes between tag and mask only if both are there. Tag "Add", a mask and opacity
    // 0.5 give "Add M 50%". With neither, the text starts with a blank, which does no harm because
    // it is aligned to the right.
    std::snprintf(summary, sizeof summary, "%s%s%s %d%%", tag, *tag && !L.mask.empty() ? " " : "", L.mask.empty() ? "" : "M",
                  static_cast<int>(std::floor(100.0f * L.opacity + 0.5f)));
    g.DrawText(font(9, IColor(200, 160, 170, 190), EAlign::Far), summary, IRECT(rr.R - 64, rr.T, rr.R - 6, rr.B));
  }
  for (int i = 0; i < 5; ++i) {
    const IRECT r = layToolRect(i);
    const bool enabled = layerToolEnabled(i);
    // These buttons have a zone number each, 930 to 934, and don't use hoverIndex. The mask
    // buttons (940 on) and the bottom row (950 on) work the same way.
    button(r, kLayToolLbl[i], enabled, hoverZone == 930 + i);
    if (i == 1 || i == 2) {
      const float cx = r.MW(), cy = r.MH(), d = i == 1 ? 1.0f : -1.0f;
      g.PathClear();
      g.PathMoveTo(cx - 5, cy + 4 * d);
      g.PathLineTo(cx + 5, cy + 4 * d);
      g.PathLineTo(cx, cy - 4 * d);
      g.PathClose();
      g.PathFill(IPattern(enabled ? on : off));
    }
  }
  if (S) {
    drawSection_(g, 296, 398, "Transform", IColor(255, 190, 150, 245));
    // Turns the layer's values into slider shares: positions from -1..1, scale from 0.25..4, and
    // rotation from -180..180 degrees. Scale 1 gives 0.75 / 3.75 = 0.2 and a rotation of 90 gives
    // 0.75. Code that reads a slider back has to use the exact inverse.
    const float vals[4] = {(S->posX + 1) / 2, (S->posY + 1) / 2, (S->scale - 0.25f) / 3.75f, S->rotation / 360 + 0.5f};
    for (int k = 0; k < 4; ++k) {
      g.DrawText(font(9.5f, IColor(S->locked ? 120 : 220, 175, 178, 188), EAlign::Near), kLaySliderLbl[k],
                 IRECT(P.L + 12, P.T + 312 + 20 * k, P.L + 76, P.T + 328 + 20 * k));
      drawSlider_(g, laySliderRect(k), "", vals[k]);
    }
    drawSection_(g, 408, 464, "Mask", IColor(255, 150, 220, 170));
    // A locked layer greys all three buttons. Clear also needs a mask to remove.
    for (int i = 0; i < 3; ++i)
      button(layMaskBtnRect(i), kMaskLbl[i], !S->locked && (i < 2 || !S->mask.empty()), hoverZone == 940 + i);
    const IRECT strip(P.L + 10, P.T + 448, P.R - 10, P.T + 456);
    g.FillRoundRect(IColor(255, 30, 30, 34), strip, 2);
    const float w = strip.W() / 256;
    // An empty mask means that the layer covers all frames, and the strip is then filled in a
    // fainter colour. A mask of a length other than 256 is shown as covering nothing, and its
    // elements are never read.
    const bool none = S->mask.empty(), sized = S->mask.size() == 256;
    for (int f = 0; f < 256;) {
      const auto covered = [&](int k) { return none || (sized && S->mask[static_cast<std::size_t>(k)] != 0); };
      if (!covered(f)) {
        ++f;
        continue;
      }
      // Collects neighbouring covered frames into one rectangle, so no seams show between them. A
      // mask set for frames 10 to 19 gives a single bar from 10 * w to 20 * w, and the search goes
      // on at frame 20.
      int e = f;
      while (e < 256 && covered(e)) ++e;
      g.FillRect(IColor(none ? 120 : 220, 120, 220, 170), IRECT(strip.L + f * w, strip.T + 1, strip.L + e * w, strip.B - 1));
      f = e;
    }
    g.DrawRoundRect(IColor(120, 100, 104, 118), strip, 2, nullptr, 0.8f);
  }
  if (n >= 1) {
    // Merge Visible needs at least two visible layers to have something to join. The other two
    // buttons are live as soon as there is one layer, hidden or not.
    int visible = 0;
    for (const vxwtl::Layer& L : ls) visible += L.visible ? 1 : 0;
    for (int i = 0; i < 3; ++i) button(layBtnRect(i), kLayBtnLbl[i], i > 0 || visible >= 2, hoverZone == 950 + i);
  }
}

void VXWtEditor::drawFooter_(IGraphics& g) const {
  const vxwted::EditorModel& m = model();
  // The lit shape is stored for each oscillator. A stored value outside 0 to 4 matches no chip, so
  // none is lit.
  for (int k = 0; k < 5; ++k)
    drawChip_(g, peakChipRect(k), kShapeLbl[k], m.footerShape[static_cast<std::size_t>(m.curOsc)] == k, hoverZone == 5 && hoverIndex == k,
              IColor(255, 150, 220, 170));
  const IRECT add = peakLayerChipRect();
  g.FillRoundRect(hoverZone == 45 ? IColor(255, 46, 66, 58) : IColor(255, 42, 54, 50), add, 4);
  g.DrawRoundRect(IColor(170, 110, 220, 170), add, 4);
  g.DrawText(font(fitSize(g, "Add Layer", 10, add.W() - 6), IColor(255, 190, 235, 210)), "Add Layer", add);
  drawHeaderBtn_(g, resetRect(), "Reset Layer Table", false);
}

// Drawing the wavetable editor: the frame, header, the four views, the
// ribbon, the tool column and its pages, the layer panel and the footer.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/wtedit/VXWtEditor.h"
#include "wavetable/editor/Spectral.h"

using namespace iplug::igraphics;

namespace {
constexpr float kPi = 3.14159265358979f;

const IColor kBg(255, 28, 28, 28);
const IColor kViewBg(255, 15, 15, 15);
const IColor kAccent(255, 120, 200, 255);
const IColor kText(255, 210, 212, 220);
const IColor kTextHi(255, 226, 238, 252);
const IColor kDim(185, 176, 182, 196);
const IColor kShade(150, 0, 0, 0);
const IColor kRangeLine(255, 150, 220, 255);
const char* const kOscLbl[3] = {"OSC 1", "OSC 2", "OSC 3"};
const IColor kOscCol[3] = {IColor(255, 90, 160, 255), IColor(255, 255, 160, 40), IColor(255, 130, 200, 255)};
const IColor kOscTint[3] = {IColor(255, 120, 180, 255), IColor(255, 150, 220, 170), IColor(255, 190, 150, 245)};
const char* const kTabLbl[5] = {"SCULPT", "HARMONICS", "IMAGE", "GENERATE", "LAYERS"};
const char* const kShapeLbl[5] = {"Sine", "Saw", "Square", "Triangle", "Flat"};
const char* const kFrontLbl[3] = {"WAVE", "SPECTRUM", "DRAW"};
const char* const kModeLbl[6] = {"Raise", "Lower", "Smooth", "Flatten", "Erase", "Noise"};
const char* const kStdLbl[4] = {"Sine", "Saw", "Triangle", "Square"};
const char* const kHarmLbl[4] = {"Tesla", "Fibonacci", "Pi", "User"};
const char* const kRangeLbl[4] = {"All", "Inside", "Outside", "Selected"};
const char* const kUtilLbl[3] = {"Interpolate", "Spectral Morph", "Normalize"};
const char* const kTblLbl[6] = {"Reverse Frames", "Mirror", "Invert", "Loop Blend", "Phase Align", "Seam Blend"};
const char* const kColorLbl[2] = {"Grayscale", "RGB Harmonics"};
const char* const kPhaseLbl[3] = {"Zero Phase", "Random Phase", "Smooth Phase"};
const char* const kElemLbl[4] = {"Star", "Circle", "Triangle", "Square"};
const char* const kApplyLbl[3] = {"Replace", "Overlay", "Layer"};
const char* const kLayToolLbl[5] = {"Duplicate", "Up", "Down", "Merge Down", "Delete"};
const char* const kLaySliderLbl[5] = {"Offset X", "Offset Y", "Scale", "Rotate", "Opacity"};
const char* const kMaskLbl[3] = {"From Range", "Invert", "Clear"};
const char* const kLayBtnLbl[3] = {"Merge Visible", "Flatten", "Clear All"};

IText font(float size, const IColor& c, EAlign a = EAlign::Center) { return IText(size, c, "Roboto-Regular", a); }

float fitSize(IGraphics& g, const std::string& text, float size, float width) {
  for (float s = size; s >= 7.5f; s -= 0.5f) {
    IRECT b;
    if (g.MeasureText(font(s, kText), text.c_str(), b) <= width) return s;
  }
  return 7.0f;
}

IColor ampColour(float v) {
  const float c = std::clamp(v, -1.0f, 1.0f);
  float r, gr, b;
  if (c > 0.0f) {
    r = 150 + 105 * c;
    gr = 60 + 90 * c;
    b = 155 - 95 * c;
  } else {
    const float t = c + 1.0f;
    r = 45 + 105 * t;
    gr = 80 - 20 * t;
    b = 210 - 55 * t;
  }
  const auto ch = [](float x) { return static_cast<int>(std::min(x, 255.0f)); };
  return IColor(255, ch(r), ch(gr), ch(b));
}

void viewFrame(IGraphics& g, const IRECT& v, const char* name) {
  g.FillRect(kViewBg, v);
  g.DrawRect(VXStyle::glVizBord, v);
  const IRECT box(v.R - 62, v.T + 6, v.R - 8, v.T + 24);
  g.FillRoundRect(IColor(255, 46, 46, 46), box, 3);
  g.DrawRoundRect(IColor(150, 112, 112, 112), box, 3);
  g.DrawText(font(10, kText), name, box);
}

} // namespace

float VXWtEditor::sampleOf_(const std::vector<float>& t, int f, int s) const {
  if (t.size() != vxwtl::kTableSize) return 0.0f;
  return t[static_cast<std::size_t>(std::clamp(f, 0, 255)) * vxwtl::kFrameLen + static_cast<std::size_t>(std::clamp(s, 0, 2047))];
}

void VXWtEditor::drawChip_(IGraphics& g, const IRECT& r, const char* label, bool lit, bool hovered, const IColor& accent) const {
  const IColor fill = lit ? accent.WithAlpha(90) : hovered ? IColor(255, 52, 54, 62) : IColor(255, 36, 38, 44);
  g.FillRoundRect(fill, r, 4);
  g.DrawRoundRect(lit ? accent : IColor(150, 96, 104, 124), r, 4);
  g.DrawText(font(fitSize(g, label, 10, r.W() - 4), lit ? kTextHi : kText), label, r);
}

void VXWtEditor::drawButton_(IGraphics& g, const IRECT& r, const char* label, bool hovered) const {
  g.FillRoundRect(hovered ? IColor(255, 62, 62, 62) : IColor(255, 48, 48, 48), r, 4);
  g.DrawRoundRect(IColor(150, 110, 112, 120), r, 4);
  g.DrawText(font(fitSize(g, label, 10, r.W() - 4), IColor(255, 200, 202, 210)), label, r);
}

void VXWtEditor::drawSlider_(IGraphics& g, const IRECT& r, const char* label, float value) const {
  g.FillRoundRect(IColor(255, 30, 32, 38), r, 3);
  const float x = r.L + std::clamp(value, 0.0f, 1.0f) * r.W();
  g.FillRoundRect(kAccent.WithAlpha(120), IRECT(r.L, r.T, x, r.B), 3);
  g.DrawRoundRect(IColor(150, 96, 104, 124), r, 3);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %d%%", label, static_cast<int>(std::lround(value * 100)));
  g.DrawText(font(9, kText), buf, r);
}

void VXWtEditor::Draw(IGraphics& g) {
  vxwted::EditorModel& m = model();
  if (!m.isOpen) return;
  drawnRev_ = m.shape3DRev;
  const IRECT& r = mRECT;
  g.FillRect(kBg, r);
  drawHeader_(g);
  // The table is read without waiting: while a restore holds the store, the last picture's table is shown again.
  {
    vxwtl::EditStore& st = plug_.wtEditor().store();
    std::unique_lock<std::mutex> lock(st.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      const std::vector<float>& src = st.table[static_cast<std::size_t>(m.curOsc)];
      if (src.size() == vxwtl::kTableSize) shown_.assign(src.begin(), src.end());
      else shown_.clear();
    }
  }
  drawPers_(g, vpRect(0));
  drawTop_(g, vpRect(1));
  drawFront_(g, vpRect(2));
  drawLeft_(g, vpRect(3));
  drawRibbon_(g);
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
    if (m.strokeActive) {
      g.DrawText(font(fitSize(g, status, 12, box.W() - 6), IColor(255, 150, 235, 170)), status.c_str(), box);
    } else {
      g.FillCircle(IColor(255, 255, 176, 64), r.L + 690, r.T + 20, 3.5f);
      g.DrawText(font(fitSize(g, status, 10, box.W() - 22), IColor(255, 255, 206, 140), EAlign::Near), status.c_str(),
                 IRECT(r.L + 698, r.T, r.R - 396, r.T + 40));
    }
  }
  for (int k = 0; k < 3; ++k) drawChip_(g, oscChipRect(k), kOscLbl[k], m.curOsc == k, hoverZone == 1 && hoverIndex == k, kOscCol[k]);
  drawChip_(g, seamChipRect(), "Auto Seam", m.seamFix, hoverZone == 40, IColor(255, 90, 210, 185));
  drawChip_(g, alignChipRect(), "Auto Align*", m.autoAlign, hoverZone == 41, IColor(255, 230, 180, 70));
  drawButton_(g, loadOscRect(), "Load from OSC", hoverZone == 27);
  drawButton_(g, loadWtRect(), "Load Wavetable", hoverZone == 28);
  drawButton_(g, saveWtRect(), "Save Wavetable", hoverZone == 19);
  const bool canUndo = m.undoCount(m.curOsc) > 0, canRedo = m.redoCount(m.curOsc) > 0;
  drawButton_(g, undoRect(), "\xE2\x86\xB6", hoverZone == 10 && canUndo);
  drawButton_(g, redoRect(), "\xE2\x86\xB7", hoverZone == 11 && canRedo);
  if (!canUndo) g.FillRoundRect(IColor(120, 28, 28, 28), undoRect(), 4);
  if (!canRedo) g.FillRoundRect(IColor(120, 28, 28, 28), redoRect(), 4);
  const bool hc = hoverZone == 3;
  g.FillRoundRect(hc ? IColor(255, 96, 38, 46) : IColor(255, 30, 28, 34), closeRect(), 5);
  g.DrawRoundRect(hc ? IColor(235, 190, 150, 245) : IColor(170, 190, 150, 245), closeRect(), 5);
  g.DrawText(font(14, hc ? IColor(255, 255, 176, 176) : IColor(255, 208, 200, 224)), "\xC3\x97", closeRect());
}

void VXWtEditor::drawPers_(IGraphics& g, const IRECT& v) {
  const vxwted::EditorModel& m = model();
  g.FillRect(kViewBg, v);
  g.DrawRect(VXStyle::glVizBord, v);
  const IRECT inner = v.GetPadded(-1);
  const std::vector<float>& t = shown_;
  persSamples_.assign(static_cast<std::size_t>(VXGLWaveShape3DShader::kFrames) * VXGLWaveShape3DShader::kSamples, 0.0f);
  if (t.size() == vxwtl::kTableSize)
    for (int f = 0; f < 256; ++f)
      for (int j = 0; j < 128; ++j) persSamples_[static_cast<std::size_t>(f) * 128 + j] = t[static_cast<std::size_t>(f) * 2048 + 16 * j];
  shape3D_.revision = m.shape3DRev;
  shape3D_.draw(g, inner, persSamples_.data(), kOscTint[m.curOsc], camYaw, camPitch, camZoom, m.selFrame / 255.0f);
  // The picking lines, through the very projection the landscape is drawn with.
  mPersFrames.clear();
  for (int f = 0; f <= 248; f += 8) mPersFrames.push_back(f);
  mPersFrames.push_back(255);
  if (m.selFrame >= 1) mPersFrames.push_back(m.selFrame - 1);
  mPersFrames.push_back(m.selFrame);
  if (m.selFrame <= 254) mPersFrames.push_back(m.selFrame + 1);
  std::sort(mPersFrames.begin(), mPersFrames.end());
  mPersFrames.erase(std::unique(mPersFrames.begin(), mPersFrames.end()), mPersFrames.end());
  const std::size_t n = mPersFrames.size() * kPersPoints;
  persX_.resize(n);
  persY_.resize(n);
  persDepth_.resize(n);
  for (std::size_t e = 0; e < mPersFrames.size(); ++e)
    for (int j = 0; j < kPersPoints; ++j) {
      const int s = std::min(64 * j, 2047);
      const std::size_t i = e * kPersPoints + static_cast<std::size_t>(j);
      VXGLWaveShape3DShader::project(inner, camYaw, camPitch, camZoom, static_cast<float>(mPersFrames[e]), s / 16.0f,
                                     sampleOf_(t, mPersFrames[e], s), persX_[i], persY_[i], persDepth_[i]);
    }
  persRect_ = v;
  g.PushClip(inner);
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
  const IRECT box(v.R - 62, v.T + 6, v.R - 8, v.T + 24);
  g.FillRoundRect(IColor(255, 46, 46, 46), box, 3);
  g.DrawText(font(10, kText), "PERS", box);
}

void VXWtEditor::drawOrbitGizmo_(IGraphics& g, const IRECT& v) const {
  // The axes turn with the camera the surface is drawn with: yaw about the
  // vertical, then the elevation (pi - pitch), without perspective.
  const float cx = v.R - 36, cy = v.T + 59;
  const float cyw = std::cos(camYaw), syw = std::sin(camYaw), e = kPi - camPitch, ce = std::cos(e), se = std::sin(e);
  struct Ax {
    float x, y, depth;
    const char* label;
    IColor colour;
  } ax[3] = {{cyw, -syw * se, syw * ce, "X", IColor(255, 232, 86, 96)},
             {-syw, -cyw * se, cyw * ce, "Y", IColor(255, 124, 210, 108)},
             {0.0f, -ce, -se, "Z", IColor(255, 86, 156, 255)}};
  std::sort(std::begin(ax), std::end(ax), [](const Ax& a, const Ax& b) { return a.depth > b.depth; });
  g.PushClip(v);
  g.FillCircle(IColor(150, 12, 14, 20), cx, cy, 31);
  g.DrawCircle(IColor(70, 200, 210, 230), cx, cy, 31, nullptr, 1.0f);
  for (const Ax& a : ax) {
    const float ex = cx + 20 * a.x, ey = cy + 20 * a.y;
    g.DrawLine(a.colour, cx, cy, ex, ey, nullptr, 2.2f);
    g.FillCircle(a.colour, ex, ey, 8);
    g.DrawCircle(IColor(120, 10, 12, 18), ex, ey, 8, nullptr, 1.0f);
    g.DrawText(font(11, IColor(255, 20, 22, 30)), a.label, IRECT(ex - 8, ey - 8, ex + 8, ey + 8));
  }
  g.FillCircle(IColor(255, 230, 235, 240), cx, cy, 2.2f);
  g.PopClip();
}

bool VXWtEditor::brushCursor(float& rx, float& ry) const {
  if (brushHoverView_ < 0 || brushHoverView_ > 1 || orbitDrag_ || frameSelectDrag_) return false;
  const vxwted::EditorModel& m = model();
  // The brush's reach in samples and frames, as the brush itself computes it.
  const float rs = 4.0f * (72.0f * m.brushRadius + 8.0f), rf = 15.0f * m.brushRadius + 1.0f, share = rs / 2048.0f;
  const IRECT v = vpRect(brushHoverView_);
  if (brushHoverView_ == 0) {
    const float a = 2.0f * share * std::min(v.W(), v.H()) * 0.44f * camZoom;
    rx = std::max(a, 4.0f);
    ry = std::max(0.75f * a, 3.0f);
  } else {
    const float side = std::min(v.W(), v.H());
    rx = std::max(share * (side - 20), 4.0f);
    ry = std::max(rf / 256.0f * (side - 20), 3.0f);
  }
  return true;
}

void VXWtEditor::drawBrushCursor_(IGraphics& g) const {
  float rx = 0, ry = 0;
  if (!brushCursor(rx, ry)) return;
  const vxwted::EditorModel& m = model();
  g.PushClip(vpRect(brushHoverView_).GetPadded(-1));
  const IRECT e(brushHoverX_ - rx, brushHoverY_ - ry, brushHoverX_ + rx, brushHoverY_ + ry);
  g.FillEllipse(IColor(static_cast<int>(std::floor(m.brushStrength * 110.0f + 30.0f)), 150, 220, 255), e);
  g.DrawEllipse(IColor(220, 235, 240, 250), e, nullptr, 1.4f);
  g.FillCircle(IColor(255, 235, 240, 250), brushHoverX_, brushHoverY_, 1.5f);
  g.PopClip();
}

void VXWtEditor::drawTop_(IGraphics& g, const IRECT& v) const {
  const vxwted::EditorModel& m = model();
  viewFrame(g, v, "TOP");
  const IRECT q = v.GetPadded(-10);
  const std::vector<float>& t = shown_;
  // One cell per fourth frame and 32nd sample: a 64 x 64 picture, later frames higher, scaled up without smoothing.
  constexpr int kCells = 64;
  if (!topCells_.IsValid()) topCells_ = IBitmap::Create(kCells, kCells);
  if (cairo_t* cr = g.GetDrawContext(); cr && topCells_.IsValid()) {
    std::uint8_t* px = topCells_.Pixels();
    for (int r = 0; r < kCells; ++r) {
      auto* row = reinterpret_cast<std::uint32_t*>(px + static_cast<std::ptrdiff_t>(kCells - 1 - r) * topCells_.Stride());
      for (int c = 0; c < kCells; ++c) {
        const IColor col = ampColour(sampleOf_(t, 4 * r, 32 * c));
        row[c] = 0xFF000000u | static_cast<std::uint32_t>(col.R) << 16 | static_cast<std::uint32_t>(col.G) << 8 |
                 static_cast<std::uint32_t>(col.B);
      }
    }
    topCells_.MarkDirty();
    cairo_save(cr);
    cairo_rectangle(cr, q.L, q.T, q.W(), q.H());
    cairo_clip(cr);
    cairo_translate(cr, q.L, q.T);
    cairo_scale(cr, q.W() / kCells, q.H() / kCells);
    cairo_set_source_surface(cr, topCells_.Surface(), 0.0, 0.0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  if (m.rangeMode != 0) {
    const float ys = q.B - (m.rangeStart / 255.0f) * q.H(), ye = q.B - (m.rangeEnd / 255.0f) * q.H();
    if (m.rangeMode == 1) {
      if (ys < q.B) g.FillRect(kShade, IRECT(q.L, ys, q.R, q.B));
      if (ye > q.T) g.FillRect(kShade, IRECT(q.L, q.T, q.R, ye));
    } else if (m.rangeMode == 2) {
      g.FillRect(kShade, IRECT(q.L, ye, q.R, ys));
    } else {
      const float y = q.B - (m.selFrame / 255.0f) * q.H(), d = q.H() / 510;
      g.FillRect(kShade, IRECT(q.L, q.T, q.R, std::max(y - d, q.T)));
      g.FillRect(kShade, IRECT(q.L, std::min(y + d, q.B), q.R, q.B));
    }
    g.DrawLine(kRangeLine, q.L, ys, q.R, ys, nullptr, 1.2f);
    g.DrawLine(kRangeLine, q.L, ye, q.R, ye, nullptr, 1.2f);
  }
  const float ys = q.B - (m.selFrame / 255.0f) * q.H();
  g.DrawLine(IColor(200, 245, 248, 255), q.L, ys, q.R, ys, nullptr, 1.0f);
}

void VXWtEditor::drawFront_(IGraphics& g, const IRECT& v) const {
  const vxwted::EditorModel& m = model();
  char name[24];
  std::snprintf(name, sizeof name, "FRAME %d", std::clamp(m.selFrame, 0, 255) + 1);
  viewFrame(g, v, name);
  const std::vector<float>& t = shown_;
  if (m.frontView == 1) {
    const IRECT a = specArea();
    std::vector<float> amps;
    if (t.size() == vxwtl::kTableSize) vxwted::harmonicAmps(t.data() + static_cast<std::size_t>(m.selFrame) * 2048, 2048, amps);
    for (int db = 0; db >= -84; db -= 12) {
      const float y = a.T + (6.0f - db) / 96.0f * a.H();
      g.DrawLine(IColor(60, 160, 170, 190), a.L, y, a.R, y);
    }
    if (!amps.empty()) {
      const float w = std::max(a.W(), 1.0f);
      for (int i = static_cast<int>(a.L); i < static_cast<int>(a.R); ++i) {
        const float f0 = std::clamp((i - a.L) / w, 0.0f, 1.0f), f1 = std::clamp((i + 1 - a.L) / w, 0.0f, 1.0f);
        const int lo = static_cast<int>(std::exp(6.931472f * f0)), hi = static_cast<int>(std::exp(6.931472f * f1) - 0.0001f);
        const int first = std::max(std::min(lo, 1023), 1), last = std::max(std::min(hi, 1023), first);
        float peak = 0.0f;
        for (int k = first; k <= last; ++k) peak = std::max(peak, amps[static_cast<std::size_t>(k)]);
        if (peak <= 0.0000001f) continue;
        const float L = 20.0f * std::log10(peak);
        const float frac = L < -90.0f ? 1.0f : (6.0f - std::min(L, 6.0f)) / 96.0f;
        const float y = a.T + frac * a.H();
        g.FillRect(kOscTint[m.curOsc].WithAlpha(200), IRECT(static_cast<float>(i), y, static_cast<float>(i + 1), a.B));
      }
    }
  } else {
    const IRECT p = frontPlot();
    const float yc = (p.T + p.B) / 2, A = 0.42f * p.H();
    g.DrawLine(IColor(60, 160, 170, 190), p.L, yc, p.R, yc);
    const int step = frontZoom <= 1.0f ? 16 : frontZoom < 8.0f ? std::max(1, static_cast<int>(16 / frontZoom)) : frontZoom > 8.0f ? 1 : 2;
    const int i0 = static_cast<int>(frontPan * 2047.0f);
    const int i1 = std::min(2047, static_cast<int>((frontPan + 1.0f / frontZoom) * 2047.0f) + step);
    float px = 0, py = 0;
    bool first = true;
    for (int s = i0; s <= i1; s += step) {
      const int si = std::min(s, 2047);
      const float x = p.L + p.W() * (si / 2047.0f - frontPan) * frontZoom;
      const float y = yc - sampleOf_(t, m.selFrame, si) * A;
      if (!first) g.DrawLine(kOscTint[m.curOsc], px, py, x, y, nullptr, 1.6f);
      px = x;
      py = y;
      first = false;
    }
    if (m.frontView == 0)
      for (std::size_t k = 0; k < m.nodes.size(); ++k) {
        const int s = m.nodes[k];
        const float x = p.L + p.W() * (s / 2047.0f - frontPan) * frontZoom;
        if (x < p.L || x > p.R) continue;
        const bool grabbed = static_cast<int>(k) == m.dragNode;
        g.FillCircle(grabbed ? IColor(255, 255, 200, 120) : IColor(255, 120, 180, 255), x, yc - sampleOf_(t, m.selFrame, s) * A, 4);
      }
    if (!m.frameEditable(m.selFrame))
      g.DrawText(font(10, IColor(255, 255, 206, 140)), "Frame is outside the edit range", IRECT(p.L, p.B - 18, p.R, p.B));
  }
  for (int k = 0; k < 3; ++k) {
    const IRECT chip(v.L + 8 + 78 * k, v.T + 6, v.L + 82 + 78 * k, v.T + 24);
    const int zone = k == 0 ? 920 : k == 1 ? 921 : 923;
    drawChip_(g, chip, kFrontLbl[k], m.frontView == k, hoverZone == zone, kAccent);
  }
}

void VXWtEditor::drawLeft_(IGraphics& g, const IRECT& v) const {
  viewFrame(g, v, "LEFT");
  const IRECT q = v.GetPadded(-10);
  const std::vector<float>& t = shown_;
  if (t.size() != vxwtl::kTableSize) return;
  for (int c = 0; c < 64; ++c) {
    const int f = c * 4;
    float hi = -1.0f, lo = 1.0f;
    for (int s = 0; s < 2048; s += 16) {
      const float x = sampleOf_(t, f, s);
      hi = std::max(hi, x);
      lo = std::min(lo, x);
    }
    const float x = q.L + (c / 64.0f) * q.W(), yc = (q.T + q.B) / 2, A = q.H() / 2;
    g.FillRect(ampColour(hi), IRECT(x, yc - hi * A, x + q.W() / 64 + 0.5f, yc - lo * A));
  }
}

void VXWtEditor::drawRibbon_(IGraphics& g) const {
  const vxwted::EditorModel& m = model();
  const std::vector<float>& t = shown_;
  const int start = ribbonStart();
  for (int i = 0; i < kRibbonCells; ++i) {
    const IRECT c = ribbonCellRect(i);
    const int f = start + i;
    const bool sel = f == m.selFrame;
    g.FillRoundRect(sel ? IColor(255, 46, 40, 60) : IColor(255, 24, 24, 28), c, 3);
    g.DrawRoundRect(sel ? kRangeLine : IColor(120, 96, 104, 124), c, 3);
    const float yc = c.T + (c.H() - 12) / 2, A = (c.H() - 16) / 2;
    g.PathClear();
    for (int k = 0; k < 64; ++k) {
      const float x = c.L + 3 + (c.W() - 6) * k / 63.0f, y = yc - sampleOf_(t, f, k * 32) * A;
      if (k) g.PathLineTo(x, y);
      else g.PathMoveTo(x, y);
    }
    g.PathStroke(IPattern(kOscTint[m.curOsc].WithAlpha(m.frameEditable(f) ? 220 : 90)), 1.0f);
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
  g.DrawLine(IColor(200, 96, 104, 124), mRECT.R - 302, mRECT.T + 80, mRECT.R - 18, mRECT.T + 80);
  const IRECT tab = pageTabRect(m.page);
  g.FillRoundRect(VXStyle::cPanel, IRECT(tab.L, tab.T, tab.R, tab.B + 2), 4);
  g.DrawRoundRect(IColor(200, 96, 104, 124), IRECT(tab.L, tab.T, tab.R, tab.B + 3), 4);
  g.FillRect(VXStyle::cPanel, IRECT(tab.L + 1, tab.B - 1, tab.R - 1, tab.B + 2));
  g.FillRoundRect(kAccent, IRECT(tab.L + 3, tab.T + 1, tab.R - 3, tab.T + 3), 1);
  g.DrawText(font(10, kTextHi), kTabLbl[m.page], tab);
  static constexpr float kToolsTop[5] = {368, 368, 350, 436, 512};
  toolsTop = kToolsTop[m.page];
  drawPage_(g);
  // The shared table tools.
  for (int i = 0; i < 3; ++i) drawButton_(g, utilBtnRect(i), kUtilLbl[i], hoverZone == 15 && hoverIndex == i);
  drawButton_(g, copyBtnRect(), "Copy Range", hoverZone == 17);
  char paste[24];
  std::snprintf(paste, sizeof paste, "Paste (%d)", m.clipCount);
  drawButton_(g, pasteBtnRect(), paste, hoverZone == 18);
  drawButton_(g, smoothFrmBtnRect(), "Smooth Frm", hoverZone == 39 && hoverIndex == 6);
  for (int i = 0; i < 6; ++i) drawButton_(g, tblOpRect(i), kTblLbl[i], hoverZone == 39 && hoverIndex == i);
  drawButton_(g, rangeDdRect(), kRangeLbl[m.rangeMode], hoverZone == 7);
  const IRECT rs = rangeSliderRect();
  g.FillRoundRect(IColor(255, 30, 32, 38), rs, 3);
  const float x0 = rs.L + rs.W() * m.rangeStart / 255.0f, x1 = rs.L + rs.W() * m.rangeEnd / 255.0f;
  g.FillRect(kAccent.WithAlpha(m.rangeMode == 0 ? 50 : 140), IRECT(x0, rs.T, x1, rs.B));
  g.FillCircle(kRangeLine, x0, rs.MH(), 5);
  g.FillCircle(kRangeLine, x1, rs.MH(), 5);
}

void VXWtEditor::drawPage_(IGraphics& g) {
  const vxwted::EditorModel& m = model();
  switch (m.page) {
    case 0:
      for (int i = 0; i < 6; ++i) drawChip_(g, modeChipRect(i), kModeLbl[i], m.brushMode == i, hoverZone == 6 && hoverIndex == i, kAccent);
      drawSlider_(g, brushSliderRect(0), "Brush Radius", m.brushRadius);
      drawSlider_(g, brushSliderRect(1), "Brush Strength", m.brushStrength);
      drawButton_(g, waveDdRect(), kStdLbl[std::clamp(m.stdWave, 0, 3)], hoverZone == 12);
      {
        char mult[8];
        std::snprintf(mult, sizeof mult, "x%d", m.stdWaveMult);
        drawButton_(g, multDdRect(), mult, hoverZone == 16);
      }
      drawButton_(g, waveAddRect(), "Add", hoverZone == 13);
      drawButton_(g, waveCombineRect(), "Combine", hoverZone == 14);
      break;
    case 1: {
      for (int i = 0; i < 4; ++i) drawChip_(g, harmChipRect(i), kHarmLbl[i], m.harmPreset == i, hoverZone == 8 && hoverIndex == i, kAccent);
      const IRECT b = harmBarsRect();
      g.FillRect(IColor(255, 15, 15, 15), b);
      g.DrawRect(VXStyle::glVizBord, b);
      const float w = b.W() / vxwted::EditorModel::kHarmBars;
      for (int h = 0; h < vxwted::EditorModel::kHarmBars; ++h) {
        const float v = std::clamp(m.harmBars[static_cast<std::size_t>(h)], 0.0f, 1.0f);
        g.FillRect(kAccent.WithAlpha(200), IRECT(b.L + w * h + 1, b.B - v * (b.H() - 2) - 1, b.L + w * (h + 1) - 1, b.B - 1));
      }
      drawButton_(g, harmApplyRect(), "Apply Harmonics", hoverZone == 9);
      break;
    }
    case 2: {
      const IRECT load = imgLoadRect();
      g.FillRoundRect(IColor(255, 24, 24, 28), load, 4);
      g.DrawRoundRect(IColor(150, 96, 104, 124), load, 4);
      const std::string& path = m.imgPath[static_cast<std::size_t>(m.curOsc)];
      const std::string shown = path.empty() ? "Load Image (png jpg bmp gif svg)" : std::filesystem::path(path).filename().string();
      g.DrawText(font(fitSize(g, shown, 10, load.W() - 8), kText), shown.c_str(), load);
      for (int i = 0; i < 2; ++i) drawChip_(g, colorChipRect(i), kColorLbl[i], m.imgColorMode == i, hoverZone == 29 && hoverIndex == i, kAccent);
      drawChip_(g, scanChipRect(), "Polar Scan", m.imgPolarScan, hoverZone == 42, kAccent);
      drawChip_(g, imgSpecChipRect(), "Spectrum", m.imgSpectrum, hoverZone == 46, kAccent);
      for (int i = 0; i < 3; ++i) drawChip_(g, imgPhaseChipRect(i), kPhaseLbl[i], m.imgPhase == i, hoverZone == 47 && hoverIndex == i, kAccent);
      drawButton_(g, imgApplyRect(), m.busy() ? "Converting..." : "Apply Image", hoverZone == 22);
      break;
    }
    case 3: {
      for (int i = 0; i < vxwted::kGenerators; ++i)
        drawChip_(g, genChipRect(i), vxwted::generatorName(i), m.gen.kind == i, hoverZone == 23 && hoverIndex == i, kAccent);
      if (m.gen.kind == 1)
        for (int i = 0; i < 4; ++i) drawChip_(g, genElemChipRect(i), kElemLbl[i], m.gen.elem == i, hoverZone == 30 && hoverIndex == i, kAccent);
      const int kind = std::clamp(m.gen.kind, 0, 4);
      if (kind == 4) {
        drawChip_(g, meshSrcChipRect(0), vxmesh::builtinInfo(m.meshPreset).name, m.meshSrc == 0, hoverZone == 38 && hoverIndex == 0, kAccent);
        const std::string obj = m.objLabel.empty() ? std::string("Load OBJ") : m.objLabel;
        drawChip_(g, meshSrcChipRect(1), obj.c_str(), m.meshSrc == 1, hoverZone == 38 && hoverIndex == 1, kAccent);
        drawChip_(g, meshMorphChipRect(), "Morph \xE2\x86\x92 B", m.meshMorph, hoverZone == 43, IColor(255, 235, 150, 90));
        const std::string target = std::string("B: ") + vxmesh::builtinInfo(std::clamp(m.meshB, 0, vxmesh::kBuiltinMeshes - 1)).name;
        drawButton_(g, meshBDdRect(), target.c_str(), hoverZone == 44);
      }
      for (int i = 0; i < vxwted::kGenParams; ++i) {
        const char* label = vxwted::genParamLabel(kind, i);
        if (!*label) continue;
        drawSlider_(g, genParamRect(i), label, m.gen.params[static_cast<std::size_t>(kind)][static_cast<std::size_t>(i)]);
      }
      if (kind != 0) {
        const bool mesh = kind == 4;
        drawChip_(g, genMapChipRect(0), mesh ? "Slice" : "Polar", m.gen.map == 0, hoverZone == 32 && hoverIndex == 0, kAccent);
        drawChip_(g, genMapChipRect(1), mesh ? "Depth" : "Direct", m.gen.map == 1, hoverZone == 32 && hoverIndex == 1, kAccent);
      }
      std::string gen = "Generate";
      if (m.busy()) gen = "Generating " + std::to_string(m.jobProgress() * 100 / 256) + "%";
      drawButton_(g, genButtonRect(0), gen.c_str(), hoverZone == 25);
      drawButton_(g, genButtonRect(1), "Random", hoverZone == 26);
      drawButton_(g, genButtonRect(2), "Clear", hoverZone == 31);
      for (int i = 0; i < 3; ++i) drawChip_(g, genApplyChipRect(i), kApplyLbl[i], m.genApply == i, hoverZone == 33 && hoverIndex == i, kAccent);
      drawChip_(g, genButtonRect(3), "+ Harmonics", m.genPlusHarmonics, hoverZone == 34, kAccent);
      break;
    }
    default: drawLayers_(g); break;
  }
}

void VXWtEditor::drawLayers_(IGraphics& g) const {
  const vxwted::EditorModel& m = model();
  const auto& ls = m.layersR();
  const int sel = m.selLayer();
  if (sel >= 0) {
    const vxwtl::Layer& L = ls[static_cast<std::size_t>(sel)];
    drawButton_(g, layBlendRect(), vxwtl::blendName(L.blend), hoverZone == 49);
    drawSlider_(g, laySliderRect(4), "Opacity", L.opacity);
  }
  if (ls.empty()) {
    g.DrawText(font(10, kDim), "No layers yet. Add a shape, image, generator or paste as a layer.", layRowRect(0));
  }
  for (int row = 0; row < std::min<int>(8, static_cast<int>(ls.size())); ++row) {
    const int i = layerOfRow(row);
    const vxwtl::Layer& L = ls[static_cast<std::size_t>(i)];
    const IRECT rr = layRowRect(row);
    g.FillRoundRect(i == sel ? IColor(255, 52, 44, 70) : IColor(255, 30, 32, 38), rr, 3);
    const IRECT vis = layVisRect(row);
    g.FillCircle(L.visible ? kAccent : IColor(255, 70, 70, 80), vis.MW(), vis.MH(), 4);
    g.DrawText(font(9, L.locked ? IColor(255, 255, 206, 140) : kDim), L.locked ? "L" : "-", layLockRect(row));
    // The summary: blend tag, mask and opacity, as in "Add M 50%".
    char summary[48];
    const char* tag = vxwtl::blendAbbrev(L.blend);
    std::snprintf(summary, sizeof summary, "%s%s%s%d%%", tag, *tag ? " " : "", L.mask.empty() ? "" : "M ",
                  static_cast<int>(std::lround(L.opacity * 100)));
    // The name being typed shows in a field with its caret.
    const bool renaming = m.renameActive && L.id == renameLayerId_;
    const std::string name = renaming ? renameText_ + "|" : vxwtl::layerDisplayName(L);
    if (renaming) g.DrawRect(kAccent, IRECT(rr.L + 36, rr.T + 1, rr.R - 72, rr.B - 1));
    g.DrawText(font(10, renaming || L.visible ? kText : kDim, EAlign::Near), name.c_str(), IRECT(rr.L + 40, rr.T, rr.R - 70, rr.B));
    g.DrawText(font(9, kDim, EAlign::Far), summary, IRECT(rr.R - 70, rr.T, rr.R - 4, rr.B));
  }
  for (int i = 0; i < 5; ++i) drawButton_(g, layToolRect(i), kLayToolLbl[i], hoverZone == 930 + i);
  if (sel >= 0) {
    const vxwtl::Layer& L = ls[static_cast<std::size_t>(sel)];
    const float vals[4] = {(L.posX + 1) / 2, (L.posY + 1) / 2, (L.scale - 0.25f) / 3.75f, (L.rotation + 180) / 360};
    for (int i = 0; i < 4; ++i) drawSlider_(g, laySliderRect(i), kLaySliderLbl[i], vals[i]);
  }
  for (int i = 0; i < 3; ++i) drawButton_(g, layMaskBtnRect(i), kMaskLbl[i], hoverZone == 940 + i);
  for (int i = 0; i < 3; ++i) drawButton_(g, layBtnRect(i), kLayBtnLbl[i], hoverZone == 950 + i);
  const std::string note = m.layerNoteText();
  if (!note.empty())
    g.DrawText(font(fitSize(g, note, 10, 280), IColor(255, 255, 206, 140)), note.c_str(),
               IRECT(mRECT.R - 300, mRECT.T + 552, mRECT.R - 20, mRECT.T + 570));
}

void VXWtEditor::drawFooter_(IGraphics& g) const {
  const vxwted::EditorModel& m = model();
  for (int k = 0; k < 5; ++k)
    drawChip_(g, peakChipRect(k), kShapeLbl[k], m.footerShape[static_cast<std::size_t>(m.curOsc)] == k, hoverZone == 5 && hoverIndex == k,
              IColor(255, 150, 220, 170));
  const IRECT add = peakLayerChipRect();
  g.FillRoundRect(hoverZone == 45 ? IColor(255, 46, 66, 58) : IColor(255, 42, 54, 50), add, 4);
  g.DrawRoundRect(IColor(170, 110, 220, 170), add, 4);
  g.DrawText(font(fitSize(g, "Add Layer", 10, add.W() - 6), IColor(255, 190, 235, 210)), "Add Layer", add);
  const IRECT reset(mRECT.R - 300, mRECT.B - 44, mRECT.R - 20, mRECT.B - 20);
  drawButton_(g, reset, "Reset Layer Table", false);
}

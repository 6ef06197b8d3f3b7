/*
 * Edits one cycle of a waveform in a movable popup and passes the whole cycle to a callback after
 * a change. A mouse press is routed by position to the close box, title strip, tool row, button
 * row or drawing area, and the drag and release handlers finish what the press began. Edits
 * rewrite the shared samples array in place, and Draw reads the same array. The popup also
 * remembers which waveform setting it was shown for, and IsDirty hides it once that setting moves
 * on, so the remembered values must be refreshed before it is shown.
 */
#include "ui/wtedit/VXWavePopup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "ui/widgets/VXSaveFailure.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

constexpr const char* kFont = "Roboto-Regular";
constexpr const char* kTitle = "WAVE EDITOR";
// The order is fixed by use: a cell's position is its tool number, and OnMouseDown compares
// against 2, 3 and 4 for SMOOTH, MIRROR and HARM.
constexpr const char* kToolLabel[VXWavePopup::kTools] = {"PEN", "LINE", "SMOOTH", "MIRROR", "HARM"};
constexpr const char* kButtonLabel[VXWavePopup::kButtons] = {"CLEAR", "SINE", "SAW", "SQ", "TRI", "SAVE", "LOAD"};
const IColor kToolColour[VXWavePopup::kTools] = {{255, 60, 200, 160}, {255, 100, 160, 255}, {255, 200, 160, 60},
                                                 {255, 200, 80, 200}, {255, 160, 220, 100}};
// Positions in kButtonLabel. Buttons 0 to 4 go to applyStandard instead, so reordering the labels
// means changing these and that switch together.
constexpr int kSave = 5, kLoad = 6;
// Share of the drawing area's height that a sample of 1.0 rises above the middle. valueAt and Draw
// both use it, which keeps the curve under the pointer; the remaining 4% at top and bottom is
// margin.
constexpr float kValueSpan = 0.46f;
constexpr int kSmoothPasses = 3;
constexpr int kPollMs = 125;
constexpr const char* kPromptExt = "vxw";
constexpr int kWaveformParam = 1;
constexpr int kCustomWaveSlot = 0;
const IRECT kBounds(535, 273, 1055, 633);

IColor ButtonColour(int c) {
  if (c == kSave) return {255, 80, 220, 140};
  if (c == kLoad) return {255, 220, 180, 80};
  return {255, 80, 200, 230};
}

} // namespace

// With kNoParameter the control is bound to no plug-in parameter, so edits leave it only through
// onWave.
VXWavePopup::VXWavePopup(const IRECT& bounds, WaveFunc f) : IControl(bounds, kNoParameter), onWave(std::move(f)) {}

IRECT VXWavePopup::closeBox() const {
  const IRECT& b = GetRECT();
  return {b.R - 28.0f, b.T + 4.0f, b.R - 4.0f, b.T + 24.0f};
}

// Like the other layout helpers, this is worked out from GetRECT on each call, so moving the popup
// moves drawing and hit testing together with no cached rectangles to refresh.
IRECT VXWavePopup::drawArea() const {
  const IRECT& b = GetRECT();
  return {b.L + kInset, b.T + kButtonRowB, b.R - kInset, b.B - kInset};
}

IRECT VXWavePopup::toolCell(int c) const {
  const IRECT& b = GetRECT();
  const float w = (b.W() - 2.0f * kInset) / kTools;
  return {b.L + kInset + w * static_cast<float>(c), b.T + kTitleH, b.L + kInset + w * static_cast<float>(c + 1),
          b.T + kToolRowB};
}

IRECT VXWavePopup::buttonCell(int c) const {
  const IRECT& b = GetRECT();
  const float w = (b.W() - 2.0f * kInset) / kButtons;
  return {b.L + kInset + w * static_cast<float>(c), b.T + kToolRowB, b.L + kInset + w * static_cast<float>(c + 1),
          b.T + kButtonRowB};
}

// The clamp lets callers pass an x outside the area, as a LINE release may, and get the first or
// last sample. A zero-width area gives 0 instead of dividing by zero.
int VXWavePopup::indexAt(float x) const {
  const IRECT a = drawArea();
  const float t = a.W() > 0.0f ? (x - a.L) / a.W() * static_cast<float>(kSamples - 1) : 0.0f;
  return std::clamp(static_cast<int>(t), 0, kSamples - 1);
}

float VXWavePopup::valueAt(float y) const {
  const IRECT a = drawArea();
  const float h = a.H();
  if (!(h > 0.0f)) return 0.0f;
  // The divisor is negative because y grows downwards. With a.T = 100 and h = 200 the middle is
  // 200 and full scale is 92 away, so y = 154 gives 0.5 and y = 100 is clamped to 1.
  return std::clamp((y - (a.T + h / 2.0f)) / (-kValueSpan * h), -1.0f, 1.0f);
}

void VXWavePopup::notifyChange() {
  if (onWave) onWave(samples.data(), kSamples);
  // The false argument means "run no action", not "clean": the control is still marked for redraw.
  SetDirty(false);
}

void VXWavePopup::applySmooth() {
  for (int pass = 0; pass < kSmoothPasses; ++pass) {
    // Each pass averages from a copy, since writing in place would feed already smoothed
    // neighbours into the next sum. A lone 1.0 among zeros becomes five samples of 0.2 after the
    // first pass.
    const vxvxw::Cycle s = samples;
    for (int j = 0; j < kSamples; ++j) {
      float sum = 0.0f;
      // Adding kSamples keeps the index from going negative at j = 0, k = -2, so the cycle is
      // smoothed across its ends as a loop.
      for (int k = -2; k <= 2; ++k) sum += s[static_cast<std::size_t>((j + k + kSamples) % kSamples)];
      samples[static_cast<std::size_t>(j)] = sum / 5.0f;
    }
  }
}

// Stepping through the cycle 2, 3, 5 and 8 times as fast, wrapping at the end, yields those
// harmonics of the present wave. They are read from a copy because the loop overwrites samples
// that later steps still need.
void VXWavePopup::applyHarmonics() {
  const vxvxw::Cycle s = samples;
  const auto at = [&s](int j) { return s[static_cast<std::size_t>(j % kSamples)]; };
  float peak = 0.001f;
  for (int j = 0; j < kSamples; ++j) {
    float& v = samples[static_cast<std::size_t>(j)];
    v += 0.3f * at(2 * j) + 0.2f * at(3 * j) + 0.12f * at(5 * j) + 0.08f * at(8 * j);
    peak = std::max(peak, std::fabs(v));
  }
  // The added weights total 0.7, so a wave within -1 to 1 can reach 1.7. It is scaled down only
  // when it passes 1; quieter results keep their level.
  if (peak > 1.0f)
    for (float& v : samples) v /= peak;
}

// Overwrites the second half with the first half reversed and negated, so the last sample becomes
// minus the first. Whatever was drawn in the second half is lost.
void VXWavePopup::applyMirror() {
  for (int k = 0; k < kSamples / 2; ++k)
    samples[static_cast<std::size_t>(kSamples - 1 - k)] = -samples[static_cast<std::size_t>(k)];
}

void VXWavePopup::applyStandard(int button) {
  for (int j = 0; j < kSamples; ++j) {
    const float p = static_cast<float>(j) / static_cast<float>(kSamples);
    // Button 0 matches no case and keeps this zero, which is how CLEAR flattens the wave.
    float v = 0.0f;
    switch (button) {
    case 1: v = std::sin(2.0f * std::numbers::pi_v<float> * p); break;
    case 2: v = 1.0f - 2.0f * p; break;
    case 3: v = p < 0.5f ? 1.0f : -1.0f; break;
    // Three straight pieces that meet at the turns: 0 at p = 0, 1 at 0.25, 0 at 0.5, -1 at 0.75,
    // then back up towards 0.
    case 4: v = p < 0.25f ? 4.0f * p : p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f; break;
    default: break;
    }
    samples[static_cast<std::size_t>(j)] = v;
  }
}

// Writes a pen point and fills the samples between it and the previous one, so a fast drag leaves
// no gaps. Erasing uses zero for both ends. Points outside the drawing area are ignored.
void VXWavePopup::splat(float x, float y, bool erase) {
  const IRECT a = drawArea();
  if (!(x >= a.L && x < a.R && y >= a.T && y < a.B)) return;
  const int i = indexAt(x);
  const float value = erase ? 0.0f : valueAt(y);
  // An x outside the area means there is no point to join: either the -1 left by OnMouseUp, or a
  // drag that went out at the side. Leaving through the top or bottom still joins, from a clamped
  // value.
  if (lastPt[0] >= a.L && lastPt[0] <= a.R) {
    const int p = indexAt(lastPt[0]);
    const float q = erase ? 0.0f : valueAt(lastPt[1]);
    if (i == p) {
      samples[static_cast<std::size_t>(i)] = q;
      return;
    }
    // Works in both directions, as k - p and i - p share a sign. From p = 10, q = 0 to i = 14,
    // value = 1, sample 12 gets 2/4 = 0.5.
    for (int k = std::min(p, i); k <= std::max(p, i); ++k)
      samples[static_cast<std::size_t>(k)] =
          q + (value - q) * static_cast<float>(k - p) / static_cast<float>(i - p);
    return;
  }
  samples[static_cast<std::size_t>(i)] = value;
}

bool VXWavePopup::saveTo(const std::string& chosen) {
  std::string why;
  failure.clear();
  if (vxvxw::saveVxwFile(vxvxw::vxwTargetPath(chosen), samples, why)) return true;
  failure = vxui::saveFailedText("Unable to save the wave file.", why);
  return false;
}

bool VXWavePopup::loadFrom(const std::string& path) {
  int n = 0;
  std::string why;
  failure.clear();
  if (!vxvxw::readVxwFile(path, samples, n, why)) {
    const std::string name = std::filesystem::path(path).filename().string();
    failure = "Could not load " + name + ": " + why + ". The wave is unchanged.";
    return false;
  }
  // Reached only after a successful read, so a failed load never calls onWave.
  notifyChange();
  return true;
}

// A save or load that fails says why; the cycle stays as it was.
void VXWavePopup::doSave() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir;
  g->PromptForFile(file, dir, EFileAction::Save, kPromptExt, "Save Wave");
  // An empty name means nothing was chosen, and the call ends silently. saveTo has filled failure
  // by the time the message box reads it.
  if (!file.empty() && !saveTo(file)) g->ShowMessageBox(failure.c_str(), "Save Wave", kMB_OK);
}

void VXWavePopup::doLoad() {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string file, dir;
  g->PromptForFile(file, dir, EFileAction::Open, kPromptExt, "Load Wave");
  if (!file.empty() && !loadFrom(file)) g->ShowMessageBox(failure.c_str(), "Load Wave", kMB_OK);
}

void VXWavePopup::OnMouseDown(float x, float y, const IMouseMod& mod) {
  const IRECT& b = GetRECT();
  // Tested before the title strip, which the close box overlaps; otherwise a press on it would
  // start a move.
  if (closeBox().Contains(x, y)) {
    Hide(true);
    if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
    return;
  }
  if (y < b.T + kTitleH) {
    movingPopup = true;
    grabOffset[0] = x - b.L;
    grabOffset[1] = y - b.T;
    return;
  }
  if (y >= b.T + kTitleH && y < b.T + kToolRowB) {
    // floor matters left of the inset: -0.3 becomes -1 and matches no tool, where a bare cast
    // would give 0 and pick the first one.
    const int c = static_cast<int>(std::floor((x - b.L - kInset) / ((b.W() - 2.0f * kInset) / kTools)));
    if (c == kPen || c == kLine) {
      tool = c;
    } else if (c == 2) {
      applySmooth();
      notifyChange();
    } else if (c == 3) {
      applyMirror();
      notifyChange();
    } else if (c == 4) {
      applyHarmonics();
      notifyChange();
    }
    SetDirty(false);
    return;
  }
  if (y >= b.T + kToolRowB && y < b.T + kButtonRowB) {
    const int c = static_cast<int>(std::floor((x - b.L - kInset) / ((b.W() - 2.0f * kInset) / kButtons)));
    if (c >= 0 && c <= 4) {
      applyStandard(c);
      notifyChange();
    } else if (c == kSave) {
      doSave();
    } else if (c == kLoad) {
      doLoad();
    }
    SetDirty(false);
    return;
  }
  const IRECT a = drawArea();
  if (!(x >= a.L && x < a.R && y >= a.T && y < a.B)) return;
  drawing = true;
  // LINE only records its start here. The samples are written and sent when the button is
  // released.
  if (tool == kLine) {
    lineIdx = indexAt(x);
    lineVal = valueAt(y);
    return;
  }
  // Setting the last point before splat makes both points the same, so the press writes just the
  // one sample under the pointer.
  lastPt[0] = x;
  lastPt[1] = y;
  splat(x, y, mod.R);
  notifyChange();
}

void VXWavePopup::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
  if (movingPopup) {
    const IRECT& b = GetRECT();
    // Keeps the popup inside the window, first at the left and top, then at the right and bottom.
    // A 520-wide popup in a 1200-wide window stops at l = 680.
    float l = std::max(0.0f, x - grabOffset[0]), t = std::max(0.0f, y - grabOffset[1]);
    if (IGraphics* g = GetUI()) {
      if (l + b.W() > static_cast<float>(g->Width())) l = static_cast<float>(g->Width()) - b.W();
      if (t + b.H() > static_cast<float>(g->Height())) t = static_cast<float>(g->Height()) - b.H();
    }
    SetTargetAndDrawRECTs(IRECT(l, t, l + b.W(), t + b.H()));
    OnResize();
    // Everything is redrawn because the controls the popup has just uncovered must be painted
    // again.
    if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
    return;
  }
  if (!drawing) return;
  if (tool == kPen) {
    splat(x, y, mod.R);
    lastPt[0] = x;
    lastPt[1] = y;
    if (onWave) onWave(samples.data(), kSamples);
  }
  SetDirty(false);
}

void VXWavePopup::OnMouseUp(float x, float y, const IMouseMod&) {
  if (movingPopup) {
    movingPopup = false;
  } else if (drawing) {
    if (tool == kLine) {
      const int e = indexAt(x);
      const float v = valueAt(y);
      // A line that starts and ends on one sample takes the release value; the interpolation below
      // would divide by zero.
      if (e == lineIdx) {
        samples[static_cast<std::size_t>(e)] = v;
      } else {
        for (int k = std::min(e, lineIdx); k <= std::max(e, lineIdx); ++k)
          samples[static_cast<std::size_t>(k)] =
              lineVal + (v - lineVal) * static_cast<float>(k - lineIdx) / static_cast<float>(e - lineIdx);
      }
      notifyChange();
    }
  }
  drawing = false;
  // Forgets the last pen point, so the next stroke is not joined to this one.
  lastPt[0] = -1.0f;
}

void VXWavePopup::OnMouseOver(float x, float y, const IMouseMod&) {
  const IRECT& b = GetRECT();
  const bool close = closeBox().Contains(x, y);
  int btn = -1;
  if (y >= b.T + kToolRowB && y < b.T + kButtonRowB) {
    const int c = static_cast<int>(std::floor((x - b.L - kInset) / ((b.W() - 2.0f * kInset) / kButtons)));
    if (c >= 0 && c < kButtons) btn = c;
  }
  // Redraws only when the hover state changes, not on each mouse move.
  if (close != closeHover || btn != hoverBtn) {
    closeHover = close;
    hoverBtn = btn;
    SetDirty(false);
  }
}

void VXWavePopup::OnMouseOut() {
  closeHover = false;
  hoverBtn = -1;
  SetDirty(false);
}

// The remembered waveform and notice count must be taken before Hide(false). With old values, the
// next IsDirty call would see a difference and hide the popup at once.
void VXWavePopup::showForCurrentWave() {
  if (const Corvalith* plug = vxface::instrument(GetDelegate())) {
    shownWave = static_cast<int>(vxface::param(*plug, kWaveformParam)->Value());
    shownNotices = vxface::waveformNotices(*plug);
  }
  Hide(false);
}

// The framework asks this on each frame, so it doubles as the watch on the waveform setting. When
// the setting or the notice count differs from the remembered one, the popup hides itself and
// reports false, as it has nothing left to draw.
bool VXWavePopup::IsDirty() {
  if (IsHidden()) return false;
  if (const Corvalith* plug = vxface::instrument(GetDelegate()); plug && shownWave >= 0) {
    if (static_cast<int>(vxface::param(*plug, kWaveformParam)->Value()) != shownWave ||
        vxface::waveformNotices(*plug) != shownNotices) {
      Hide(true);
      if (IGraphics* g = GetUI()) g->SetAllControlsDirty();
      return false;
    }
  }
  if (IControl::IsDirty()) return true;
  return vxUiActive(this) && vxPollBucketFor(this, kPollMs);
}

void VXWavePopup::Draw(IGraphics& g) {
  const IRECT& b = GetRECT();
  const float L = b.L, T = b.T, R = b.R;
  g.FillRoundRect(IColor(60, 0, 0, 0), b.GetTranslated(3.0f, 3.0f), 8.0f);
  g.FillRoundRect(IColor(255, 18, 20, 28), b, 8.0f);
  g.DrawRoundRect(IColor(180, 80, 200, 160), b, 8.0f, nullptr, 1.5f);
  const IColor titleFill(255, 28, 32, 42);
  g.FillRoundRect(titleFill, IRECT(L, T, R, T + kTitleH), 8.0f, 8.0f, 0.0f, 0.0f);
  g.FillRect(titleFill, IRECT(L, T + 12.0f, R, T + kTitleH));
  g.DrawText(IText(14.0f, IColor(255, 200, 220, 255), kFont, EAlign::Center, EVAlign::Middle), kTitle,
             IRECT(L, T, R, T + kTitleH));
  const IRECT close = closeBox();
  g.FillRoundRect(IColor(closeHover ? 200 : 120, 180, 40, 40), close, 4.0f);
  g.DrawText(IText(14.0f, IColor(255, 255, 255, 255), kFont, EAlign::Center, EVAlign::Middle), "X", close);

  g.FillRect(IColor(255, 22, 25, 35), IRECT(L, T + kTitleH, R, T + kToolRowB));
  for (int c = 0; c < kTools; ++c) {
    // Positive left and top with negative right and bottom pull all four edges inwards, leaving a
    // gap between cells. Hit testing uses the full width, so the gap still responds.
    const IRECT cell = toolCell(c).GetPadded(1.0f, 3.0f, -1.0f, -3.0f);
    const bool on = c == tool;
    g.FillRoundRect(on ? kToolColour[c] : IColor(255, 35, 40, 55), cell, 4.0f);
    if (on) g.DrawRoundRect(IColor(200, 255, 255, 255), cell, 4.0f, nullptr, 1.0f);
    g.DrawText(IText(11.0f, on ? IColor(255, 10, 10, 20) : IColor(200, 160, 170, 190), kFont, EAlign::Center,
                     EVAlign::Middle),
               kToolLabel[c], cell);
  }
  for (int c = 0; c < kButtons; ++c) {
    const IRECT cell = buttonCell(c).GetPadded(1.0f, 2.0f, -1.0f, -2.0f);
    const IColor col = ButtonColour(c);
    g.FillRoundRect(c == hoverBtn ? IColor(255, 45, 55, 75) : IColor(255, 30, 35, 48), cell, 3.0f);
    g.DrawRoundRect(IColor(60, col.R, col.G, col.B), cell, 3.0f, nullptr, 0.8f);
    g.DrawText(IText(10.0f, col, kFont, EAlign::Center, EVAlign::Middle), kButtonLabel[c], cell);
  }

  const IRECT a = drawArea();
  const float h = a.H(), ym = a.T + h / 2.0f;
  g.FillRect(IColor(255, 8, 10, 20), a);
  g.DrawLine(IColor(50, 100, 140, 180), a.L, ym, a.R, ym, nullptr, 1.0f);
  for (int q = 1; q <= 3; ++q) {
    const float fx = a.L + a.W() * static_cast<float>(q) / 4.0f, fy = a.T + h * static_cast<float>(q) / 4.0f;
    g.DrawLine(IColor(25, 80, 100, 120), fx, a.T, fx, a.B, nullptr, 0.5f);
    g.DrawLine(IColor(15, 60, 80, 100), a.L, fy, a.R, fy, nullptr, 0.5f);
  }
  const auto px = [&](int j) { return a.L + a.W() * static_cast<float>(j) / static_cast<float>(kSamples - 1); };
  // The inverse of valueAt; change the two together.
  const auto py = [&](int j) { return ym - kValueSpan * h * samples[static_cast<std::size_t>(j)]; };
  const IColor wave(255, 40, 215, 200);
  for (int j = 0; j + 1 < kSamples; ++j) g.DrawLine(wave, px(j), py(j), px(j + 1), py(j + 1), nullptr, 1.8f);
  g.PathClear();
  // The path starts and ends on the middle line, so the faint fill lies between the curve and
  // zero.
  g.PathMoveTo(a.L, ym);
  for (int j = 0; j < kSamples; ++j) g.PathLineTo(px(j), py(j));
  g.PathLineTo(a.R, ym);
  g.PathClose();
  g.PathFill(IPattern(IColor(20, 40, 215, 200)));
  g.DrawRect(IColor(80, 50, 160, 140), a, nullptr, 1.0f);
  g.DrawText(IText(9.0f, IColor(80, 120, 200, 180), kFont, EAlign::Near, EVAlign::Middle), kToolLabel[tool],
             IRECT(a.L + 4.0f, a.T + 2.0f, a.L + 100.0f, a.T + 14.0f));
}

void vxAttachWavePopup(IGraphics& g, Corvalith& plug) {
  // The callback holds plug by reference, so the instrument must outlive the popup. AttachControl
  // hands ownership of the popup to the graphics context, and nothing here deletes it.
  auto* popup = new VXWavePopup(kBounds, [&plug](const float* samples, int count) {
    vxface::setCustomWave(plug, kCustomWaveSlot, samples, count);
  });
  g.AttachControl(popup, VXWavePopup::kTag);
  popup->shownWave = static_cast<int>(vxface::param(plug, kWaveformParam)->Value());
  popup->shownNotices = vxface::waveformNotices(plug);
  // It opens when the musician asks for it (the main menu's "Draw a Wave..."),
  // never because the editor was built or rebuilt with some wave chosen.
  popup->Hide(true);
}

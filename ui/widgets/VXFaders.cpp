/*
 * Implements a horizontal level fader and a small vertical one on a shared base that handles
 * presses, hover, the right-click menu, reset and redraw polling. A press stores the current value
 * in mDragValue, each drag step adds to it, and the subclass's writeValue_ passes the result to
 * the control and its parameter. Drawing starts from the control's value and adds the default
 * marks and live modulation. The drawn track and the bounds set in OnResize describe the same
 * span, so they have to change together.
 */
#include "ui/widgets/VXFaders.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
// IColor takes alpha first, so this mark is partly transparent.
const IColor kMark(170, 170, 166, 186);
const IColor kCapEdge(255, 30, 34, 42);
const IColor kGrip(255, 70, 76, 90);
const IColor kModDot(230, 100, 180, 255);
const IColor kModRange(90, 100, 180, 255);
constexpr int kModPollMs = 125;

// Each channel c, alpha included, moves to c + (255 - c) p.
IColor Lighten(const IColor& c, float p) {
  // The cast drops the fraction: 100 with p = 0.16 gains 24.8, cut to 24, and gives 124. With p
  // between 0 and 1 the result stays within 0 to 255.
  auto up = [p](int v) { return v + static_cast<int>((255 - v) * p); };
  return IColor(up(c.A), up(c.R), up(c.G), up(c.B));
}

} // namespace

// ---- shared by both faders ------------------------------------------------------

VXFaderBase::VXFaderBase(const IRECT& r, int paramIdx, const char* caption, EDirection dir)
    : ISliderControlBase(r, paramIdx, nullptr, dir, 1.0, 0.0f), caption(caption ? caption : "") {
  mHideCursorOnDrag = false;
  // Right clicks have to reach OnMouseDown, which opens the menu with them.
  mWantsRightClick = true;
}

void VXFaderBase::OnPopupMenuSelection(IPopupMenu* menu, int) { mModMenu.take(this, menu); }

void VXFaderBase::OnMouseDown(float, float, const IMouseMod& mod) {
  if (mod.R) {
    mModMenu.open(this);
    return;
  }
  // The press itself does not change the value, so the cap does not jump to the mouse. A right
  // click returns earlier and leaves dragging unset.
  dragging = mMouseDown = true;
  mDragValue = GetValue();
  SetDirty(false);
}

void VXFaderBase::OnMouseUp(float, float, const IMouseMod&) {
  dragging = mMouseDown = false;
  SetDirty(false);
}

// A double-click returns the parameter to its default inside one host gesture.
void VXFaderBase::OnMouseDblClick(float, float, const IMouseMod&) {
  const iplug::IParam* p = GetParam();
  if (!p) return;
  iplug::IEditorDelegate* dlg = GetDelegate();
  const int idx = GetParamIdx();
  // The gesture calls need a delegate and a bound parameter index; the same condition guards both
  // so that begin and end stay paired.
  if (dlg && idx >= 0) dlg->BeginInformHostOfParamChangeFromUI(idx);
  writeValue_(vxNormalizedOf(*p, p->GetDefault()));
  if (dlg && idx >= 0) dlg->EndInformHostOfParamChangeFromUI(idx);
}

bool VXFaderBase::IsDirty() {
  if (IControl::IsDirty()) return true;
  // A fader under an overlay, or not laid out, asks for no frame: the frame
  // would widen to the editor beneath.
  if (IsHidden() || GetRECT().Empty() || vxOverlayCovers(this) || !vxLiveMod(*this).routed) return false;
  // A routed fader moves without its own value changing, so it is polled at an interval of 125 ms,
  // about eight times a second, while the interface is active.
  return vxUiActive(this) && vxPollBucketFor(this, kModPollMs);
}

void VXFaderBase::OnMouseOver(float, float, const IMouseMod&) {
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXFaderBase::OnMouseOut() {
  if (hover) {
    hover = false;
    SetDirty(false);
  }
}

// ---- level fader --------------------------------------------------------------

VXLevelFader::VXLevelFader(const IRECT& r, int paramIdx, const char* caption)
    : VXFaderBase(r, paramIdx, caption, EDirection::Horizontal) {
  SetTooltip("Master Volume: the synth's final output level, the same control as the Master Vol knob in the MASTER "
             "card (and Mstr Vol on the VOICE page). Drag left / right (Shift = fine), double-click = 0 dB (default), "
             "right-click = MIDI Learn.");
}

// Uses the same edges as OnResize, so drag distance and drawn position share one scale.
float VXLevelFader::TrackWidth() const { return (mRECT.R - kTrackRight) - (mRECT.L + kTrackLeft); }

void VXLevelFader::OnResize() { mTrackBounds = IRECT(mRECT.L + kTrackLeft, mRECT.T, mRECT.R - kTrackRight, mRECT.B); }

void VXLevelFader::writeValue_(double normalized) {
  SetValue(normalized);
  SetDirty(true);
}

void VXLevelFader::OnMouseDrag(float, float, float dX, float, const IMouseMod& mod) {
  if (!dragging || mod.R) return;
  // Dragging is relative: on a 200 px track 20 px add 0.1, or 0.01 with Shift. The lower limit of
  // 1 px avoids dividing by zero or a negative width on a very narrow control.
  mDragValue = std::clamp(mDragValue + dX / std::max(TrackWidth(), 1.0f) * (mod.S ? 0.1 : 1.0), 0.0, 1.0);
  writeValue_(mDragValue);
}

void VXLevelFader::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  // A wheel handler takes over completely, and the fader leaves its own value alone.
  if (wheelHandler) {
    wheelHandler(d);
    return;
  }
  iplug::IEditorDelegate* dlg = GetDelegate();
  const int idx = GetParamIdx();
  if (dlg && idx >= 0) dlg->BeginInformHostOfParamChangeFromUI(idx);
  ISliderControlBase::OnMouseWheel(x, y, mod, d);
  if (dlg && idx >= 0) dlg->EndInformHostOfParamChangeFromUI(idx);
}

void VXLevelFader::Draw(IGraphics& g) {
  const IRECT r = mRECT.GetPadded(-0.5f);
  const float cy = r.MH();
  const double v = GetValue();
  g.FillRoundRect(vxskin::through(vxskin::kGroupPanel, IColor(255, 30, 28, 34)), r, 3.0f);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, (hover || dragging) ? IColor(255, 160, 155, 175)
                                                                           : IColor(255, 110, 105, 120)),
                  r, 3.0f, nullptr, 1.1f);
  g.DrawText(IText(9.5f, VXD::textMid, kFont, EAlign::Near, EVAlign::Middle), caption,
             IRECT(r.L + 7.0f, r.T, r.L + 48.0f, r.B));
  g.DrawText(IText(10.0f, VXD::textHi, kFont, EAlign::Far, EVAlign::Middle), vxDisplayWithLabel(GetParam()).c_str(),
             IRECT(r.R - 52.0f, r.T, r.R - 7.0f, r.B));
  const IRECT well(mRECT.L + 52.0f, cy - 2.0f, mRECT.R - 56.0f, cy + 2.0f);
  g.FillRoundRect(VXD::bgWell, well, 2.0f);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(150, 112, 112, 112)), well, 2.0f, nullptr, 0.8f);
  const float xL = mRECT.L + kTrackLeft, w = TrackWidth();
  const float x = xL + w * static_cast<float>(v);
  // Near zero the bar would be shorter than half a pixel, so it is left out.
  if (x > xL + 0.5f) g.FillRoundRect(VXD::accentMain, IRECT(xL - 1.0f, cy - 1.0f, x, cy + 1.0f), 1.0f);
  if (const iplug::IParam* p = GetParam()) {
    const float xd = xL + w * static_cast<float>(std::clamp(p->GetDefault(true), 0.0, 1.0));
    const IColor mark = vxskin::through(vxskin::kGroupFrame, kMark);
    g.DrawLine(mark, xd, cy - 6.0f, xd, cy - 3.0f, nullptr, 1.0f);
    g.DrawLine(mark, xd, cy + 3.0f, xd, cy + 6.0f, nullptr, 1.0f);
  }
  // Offsets up to 0.005 draw no dot. Larger ones are added to the value and held on the track: 0.9
  // plus 0.3 lands at 1.0.
  if (const VxLiveMod mod = vxLiveMod(*this); std::fabs(mod.offset) > 0.005f) {
    const float m = std::clamp(mod.offset, -1.0f, 1.0f);
    g.FillCircle(kModDot, xL + w * std::clamp(m + static_cast<float>(v), 0.0f, 1.0f), cy, 2.6f);
  }
  // The cap is at most 14 px high and shrinks with the control: an inner height of 19 gives 13 px,
  // a half height of 6.5. It is drawn last and so covers the bar and the dot.
  const float hh = std::min(14.0f, r.H() - 6.0f) / 2.0f;
  const IRECT cap(x - 4.0f, cy - hh, x + 4.0f, cy + hh);
  g.FillRoundRect(VXStyle::glFaderCap, cap, 2.0f);
  g.DrawRoundRect(kCapEdge, cap, 2.0f, nullptr, 1.0f);
  g.DrawLine(kGrip, x, cap.T + 3.0f, x, cap.B - 3.0f, nullptr, 1.0f);
}

// ---- mini vertical fader --------------------------------------------------------

VXMiniVFader::VXMiniVFader(const IRECT& r, int paramIdx, const char* caption, bool bipolar)
    : VXFaderBase(r, paramIdx, caption, EDirection::Vertical), bipolar(bipolar) {}

void VXMiniVFader::OnResize() {
  const float cx = mRECT.MW();
  mTrackBounds = IRECT(cx - 3.0f, mRECT.T + 17.0f, cx + 3.0f, mRECT.B - 15.0f);
}

void VXMiniVFader::writeValue_(double normalized) {
  // The round trip through the plain value lets the parameter's own rounding apply to the
  // position. mDragValue keeps the unrounded one, so small drags can still add up to a step.
  if (const iplug::IParam* p = GetParam()) normalized = vxNormalizedOf(*p, p->FromNormalized(normalized));
  SetValue(std::clamp(normalized, 0.0, 1.0));
  SetDirty(true);
}

void VXMiniVFader::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
  if (!dragging || mod.R) return;
  // Screen y grows downwards, so the negative divisor makes an upward drag raise the value. Full
  // range takes kTravelPx pixels whatever the control's height.
  mDragValue = std::clamp(mDragValue + dY / -kTravelPx * (mod.S ? kFine : 1.0), 0.0, 1.0);
  writeValue_(mDragValue);
}

void VXMiniVFader::OnMouseWheel(float, float, const IMouseMod&, float d) {
  const iplug::IParam* p = GetParam();
  iplug::IEditorDelegate* dlg = GetDelegate();
  const int idx = GetParamIdx();
  if (d == 0.0f || !p || !dlg || idx < 0) return;
  // A parameter without a step size moves by a hundredth of its range per wheel event.
  const double step = p->GetStep() > 0.0 ? p->GetStep() : (p->GetMax() - p->GetMin()) / 100.0;
  double cur = p->FromNormalized(GetValue());
  // A stepped value is first put on the grid counted from the minimum: with step 1, 3.4 becomes 3
  // and wheel up gives 4.
  if (p->GetStepped()) cur = p->GetMin() + std::round((cur - p->GetMin()) / step) * step;
  const double next = std::clamp(cur, p->GetMin(), p->GetMax()) + (d > 0.0f ? step : -step);
  dlg->BeginInformHostOfParamChangeFromUI(idx);
  // The new value may lie one step past the range; the clamp in writeValue_ holds the control at
  // the end.
  writeValue_(vxNormalizedOf(*p, next));
  dlg->EndInformHostOfParamChangeFromUI(idx);
}

void VXMiniVFader::Draw(IGraphics& g) {
  const IRECT& b = mRECT;
  const float cx = b.MW(), yTop = b.T + 17.0f, yBot = b.B - 15.0f, span = yBot - yTop;
  const float v = static_cast<float>(GetValue());
  g.DrawText(IText(10.0f, VXD::textMid, kFont), caption, IRECT(b.L - 6.0f, b.T, b.R + 6.0f, b.T + 13.0f));
  g.DrawText(IText(8.0f, VXD::textHi, kFont), vxDisplayWithLabel(GetParam()).c_str(),
             IRECT(b.L - 8.0f, b.B - 12.0f, b.R + 8.0f, b.B));
  g.FillRoundRect(Lighten(VXD::bgWell, 0.16f), IRECT(cx - 4.0f, b.T + 16.0f, cx + 4.0f, b.B - 14.0f), 3.0f);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, (hover || dragging) ? IColor(255, 248, 250, 255)
                                                                           : IColor(215, 236, 240, 250)),
                  IRECT(cx - 4.5f, b.T + 15.5f, cx + 4.5f, b.B - 13.5f), 3.0f, nullptr, 1.3f);
  // The bar grows from the bottom, or from mid-track when bipolar. With yBot = 97 and span = 80, a
  // value of 0.25 sits at 77, so a bipolar bar fills 57 to 77. The value can lie on either side of
  // the reference, hence the min and max.
  const float yv = yBot - span * v, ref = bipolar ? yBot - span / 2.0f : yBot;
  if (std::fabs(yv - ref) > 0.5f)
    g.FillRoundRect(Lighten(VXD::accentMain, 0.18f), IRECT(cx - 2.0f, std::min(yv, ref), cx + 2.0f, std::max(yv, ref)),
                    1.5f);
  if (const iplug::IParam* p = GetParam()) {
    const float yd = yBot - span * static_cast<float>(std::clamp(p->GetDefault(true), 0.0, 1.0));
    const IColor mark = vxskin::through(vxskin::kGroupFrame, kMark);
    g.DrawLine(mark, cx - 8.0f, yd, cx - 5.0f, yd, nullptr, 1.0f);
    g.DrawLine(mark, cx + 5.0f, yd, cx + 8.0f, yd, nullptr, 1.0f);
  }
  if (const VxLiveMod mod = vxLiveMod(*this); mod.routed) {
    const float depth = std::clamp(mod.depth, 0.0f, 1.0f);
    if (depth > 0.0001f) {
      const auto at = [&](float u) { return yBot - span * std::clamp(u, 0.0f, 1.0f); };
      // The strip beside the track spans the value plus and minus depth, cut at the ends: 0.8 with
      // depth 0.3 covers 0.5 to 1.0. The larger value comes first because it is the top edge.
      g.FillRect(kModRange, IRECT(cx + 6.0f, at(v + depth), cx + 8.0f, at(v - depth)));
      g.FillCircle(kModDot, cx, at(std::clamp(mod.offset, -1.0f, 1.0f) + v), 2.6f);
    }
  }
  // The cap is at most 20 px wide and stays 1 px inside each side of a narrower control.
  const float cw = std::min(b.W() - 2.0f, 20.0f);
  const IRECT cap(cx - cw / 2.0f, yv - 4.5f, cx + cw / 2.0f, yv + 4.5f);
  g.FillRoundRect(VXStyle::glFaderCap, cap, 2.0f);
  g.DrawRoundRect(kCapEdge, cap, 2.0f, nullptr, 1.0f);
  g.DrawLine(kGrip, cap.L + 3.0f, yv, cap.R - 3.0f, yv, nullptr, 1.0f);
}

/*
 * Draws a parameter slider in three looks and handles its mouse input, including a vertical form
 * whose value lives inside a range set by two bracket parameters. Without brackets, or with the
 * full range and no bracket grabbed, presses go to the base slider. Otherwise OnMouseDown picks a
 * dragMode, OnMouseDrag writes parameters through rgSend_, and OnMouseUp closes the gestures and
 * clears the mode. The vertical handle is placed through MapIntoRange and a press is read through
 * its inverse in rgPinFromY_, so the handle lands under the pointer.
 */
#include "ui/widgets/VXSlider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
constexpr float kHandleR = 5.0f;
// Offsets smaller than this are noise in the published readings.
constexpr float kModShown = 0.005f;
// Larger than the handle's radius of 5, so the handle stays inside the control at both ends.
constexpr float kTrackInset = 7.0f;
constexpr int kPollMs = 125;

// Horizontal metrics, normal and compact.
struct HMetrics {
  float font, thumbW, thumbH, track, gripW, gripH;
};
constexpr HMetrics kNormal{10.0f, 11.0f, 21.0f, 6.0f, 2.0f, 12.0f};
constexpr HMetrics kCompact{8.0f, 7.0f, 13.0f, 4.0f, 1.5f, 8.0f};

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
} // namespace

VXGLSlider::VXGLSlider(const IRECT& r, int paramIdx, const char* caption, const IColor& accent, EDirection dir)
    : ISliderControlBase(r, paramIdx, [](IControl* c) { c->SetDirty(false); }, dir, 1.0, 0.0f), accent(accent),
      caption(caption ? caption : "") {
  mWantsRightClick = true;
  // Its value and modulation brackets follow parameters and renders; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

float VXGLSlider::TrackTop() const { return mRECT.T + kTrackInset; }
float VXGLSlider::TrackBottom() const { return mRECT.B - kTrackInset; }

void VXGLSlider::OnResize() {
  if (mDirection == EDirection::Vertical) {
    mTrackBounds = IRECT(mRECT.L, TrackTop(), mRECT.R, TrackBottom());
    return;
  }
  const HMetrics& m = compact ? kCompact : kNormal;
  // Shrinks the thumb to the height left under the caption: a normal slider 22 high leaves 10, so
  // s is 10 / 21, about 0.48. The floor of 8 keeps s above zero in a very low control, and
  // drawPlain repeats the formula.
  const float s = std::min(std::max(mRECT.H() - m.font - 2.0f, 8.0f) / m.thumbH, 1.0f);
  // The track ends match x0 and x1 in drawPlain, so pointer and thumb agree. compact feeds both,
  // so changing it calls for another OnResize.
  mTrackBounds = IRECT(mRECT.L + m.thumbW * s / 2.0f + 2.0f, mRECT.T, mRECT.R - m.thumbW * s / 2.0f - 2.0f, mRECT.B);
}

void VXGLSlider::Brackets(float& a, float& b) const {
  a = static_cast<float>(vxParamValue(*this, rangeStart, 0.0));
  b = static_cast<float>(vxParamValue(*this, rangeEnd, 1.0));
}

// The live modulation offset shown, or 0 when it is too small to show.
float VXGLSlider::ShownMod() const {
  const float m = std::clamp(vxLiveMod(*this).offset, -1.0f, 1.0f);
  return std::fabs(m) > kModShown ? m : 0.0f;
}

double VXGLSlider::Mapped() const { return MapIntoRange(GetValue()); }

double VXGLSlider::MapIntoRange(double v) const {
  if (!HasBrackets()) return v;
  float a, b;
  Brackets(a, b);
  if (a == 0.0f && b == 1.0f) return v;
  // With brackets 0.2 and 0.6, a value of 0.5 is shown at 0.4. Reversed brackets work too: 0.8 and
  // 0.2 put 0.25 at 0.65.
  return Clamp01(a + Clamp01(v) * (b - a));
}

float VXGLSlider::HandleY() const {
  const float len = TrackBottom() - TrackTop();
  return TrackTop() + len * (1.0f - static_cast<float>(Mapped()));
}

// Picks the bracket to grab. With nearest set there is a result at any distance; otherwise it must
// lie within 4 pixels, and the handle wins where they overlap, as it does at value 0 on the start
// bracket.
int VXGLSlider::rgHit_(float y, bool nearest) const {
  float a, b;
  Brackets(a, b);
  const float len = TrackBottom() - TrackTop();
  const float ya = TrackTop() + len * (1.0f - a), yb = TrackTop() + len * (1.0f - b);
  const float da = std::fabs(y - ya), db = std::fabs(y - yb);
  if (nearest) return da <= db ? kStartBracket : kEndBracket;
  if (std::min(da, db) > 4.0f) return kNone;
  if (std::fabs(y - HandleY()) <= kHandleR) return kNone;
  return da <= db ? kStartBracket : kEndBracket;
}

// Leaves the gesture open so that a drag is one edit for the host; the caller has to end it with
// gestures.endAll, as OnMouseUp and OnMouseDblClick do.
void VXGLSlider::rgSend_(int paramIdx, double normalized) {
  if (paramIdx < 0 || !GetUI() || !GetDelegate()) return;
  gestures.begin(this, paramIdx);
  GetDelegate()->SendParameterValueFromUI(paramIdx, normalized);
  vxFollowParam(*this, paramIdx, normalized);
}

void VXGLSlider::rgPinFromY_(float y) {
  float a, b;
  Brackets(a, b);
  // A collapsed range would make the division below blow up, so the value stays as it is.
  if (std::fabs(b - a) < 0.0001f) return;
  const float len = TrackBottom() - TrackTop();
  const double p = Clamp01(1.0 - (y - TrackTop()) / std::max(len, 1.0f));
  // Undoes MapIntoRange: between brackets 0.2 and 0.6, a press at 0.4 gives 0.5, and one at 0.7 is
  // clamped to 1.
  rgSend_(GetParamIdx(), Clamp01((p - a) / (b - a)));
}

void VXGLSlider::SetDisabledX(bool d) {
  if (d == dimmed) return;
  dimmed = d;
  SetMouseOverWhenDisabled(true);
  SetDisabled(d);
  SetDirty(false);
}

void VXGLSlider::OnPopupMenuSelection(IPopupMenu* menu, int) { mModMenu.take(this, menu); }

void VXGLSlider::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (dimmed) return;
  if (mod.R) {
    mModMenu.open(this);
    return;
  }
  if (!HasBrackets()) {
    dragging = true;
    ISliderControlBase::OnMouseDown(x, y, mod);
    return;
  }
  // With Alt held the nearest bracket is taken, which reaches one hidden under the handle.
  dragMode = rgHit_(y, mod.A);
  if (dragMode == kNone) {
    float a, b;
    Brackets(a, b);
    // The full range leaves position and value equal, so the base class can do the drag; dragMode
    // stays kNone, and that routes the drag and release there too.
    if (a == 0.0f && b == 1.0f) {
      dragging = true;
      ISliderControlBase::OnMouseDown(x, y, mod);
      return;
    }
    // In a narrowed range the base class would treat the pointer as the raw value, so the press is
    // mapped here.
    dragMode = kInRange;
    rgPinFromY_(y);
  }
  dragging = true;
  SetDirty(false);
}

void VXGLSlider::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
  if (dimmed) return;
  if (dragMode == kStartBracket || dragMode == kEndBracket) {
    const float len = TrackBottom() - TrackTop();
    // Neither bracket stops at the other, so they may cross; MapIntoRange and drawVertical accept
    // that order.
    rgSend_(dragMode == kStartBracket ? rangeStart : rangeEnd, Clamp01(1.0 - (y - TrackTop()) / std::max(len, 1.0f)));
    SetDirty(false);
    return;
  }
  if (dragMode == kInRange) {
    rgPinFromY_(y);
    SetDirty(false);
    return;
  }
  ISliderControlBase::OnMouseDrag(x, y, dX, dY, mod);
}

void VXGLSlider::OnMouseUp(float x, float y, const IMouseMod& mod) {
  dragging = false;
  if (dragMode != kNone) {
    gestures.endAll();
    dragMode = kNone;
    SetDirty(false);
    return;
  }
  ISliderControlBase::OnMouseUp(x, y, mod);
}

void VXGLSlider::OnMouseDblClick(float, float, const IMouseMod& mod) {
  if (dimmed || mod.R) return;
  // Double-clicking a bracket restores the full range; elsewhere the parameter returns to its
  // default. The position tested is the last one OnMouseOver stored.
  if (HasBrackets() && rgHit_(lastHoverY, false) != kNone) {
    rgSend_(rangeStart, 0.0);
    rgSend_(rangeEnd, 1.0);
    gestures.endAll();
    return;
  }
  const iplug::IParam* p = GetParam();
  iplug::IEditorDelegate* dlg = GetDelegate();
  if (!p || !dlg) {
    SetDirty(false);
    return;
  }
  dlg->BeginInformHostOfParamChangeFromUI(GetParamIdx());
  SetValue(vxNormalizedOf(*p, p->GetDefault()));
  // This is what sends the value, so it has to fall between the begin and end calls.
  SetDirty(true);
  dlg->EndInformHostOfParamChangeFromUI(GetParamIdx());
}

void VXGLSlider::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  if (dimmed) return;
  iplug::IEditorDelegate* dlg = GetDelegate();
  const int idx = GetParamIdx();
  // One wheel step is a complete gesture, as no release event follows to close it.
  if (dlg && idx >= 0) dlg->BeginInformHostOfParamChangeFromUI(idx);
  ISliderControlBase::OnMouseWheel(x, y, mod, d);
  if (dlg && idx >= 0) dlg->EndInformHostOfParamChangeFromUI(idx);
}

void VXGLSlider::OnMouseOver(float, float y, const IMouseMod&) {
  hover = true;
  lastHoverY = y;
  SetDirty(false);
}

void VXGLSlider::OnMouseOut() {
  hover = false;
  SetDirty(false);
}

float VXGLSlider::Signature_() const {
  float a, b;
  Brackets(a, b);
  // Unequal weights tell swapped brackets apart: 0.2 and 0.6 give 9.2, 0.6 and 0.2 give 6.8.
  return a * 7.0f + b * 13.0f;
}

bool VXGLSlider::IsDirty() {
  if (HasBrackets()) {
    const float sig = Signature_();
    if (std::fabs(sig - lastSignature) > 1e-6f) {
      lastSignature = sig;
      return true;
    }
  }
  if (IControl::IsDirty()) return true;
  if (IsHidden()) return false;
  // Apart from marks and bracket moves, a visible slider asks for a redraw on a timed poll, which
  // lets the modulation mark keep up with ShownMod.
  return vxUiActive(this) && vxPollBucketFor(this, kPollMs);
}

void VXGLSlider::Draw(IGraphics& g) {
  if (mDirection == EDirection::Vertical)
    drawVertical(g);
  else if (crossfade)
    drawCrossfade(g);
  else
    drawPlain(g);
}

void VXGLSlider::drawPlain(IGraphics& g) {
  const HMetrics& m = compact ? kCompact : kNormal;
  const IRECT& r = mRECT;
  const float s = std::min(std::max(r.H() - m.font - 2.0f, 8.0f) / m.thumbH, 1.0f);
  const IRECT band(r.L + 4.0f, r.T, r.R - 4.0f, r.T + m.font);
  const iplug::IParam* p = GetParam();
  if ((hover || dragging) && p) {
    g.DrawText(IText(m.font, VXD::textHi, kFont), vxDisplayWithLabel(p).c_str(), band);
  } else {
    g.DrawText(IText(m.font, VXD::textMid, kFont, EAlign::Near, EVAlign::Middle), caption, band);
  }
  const float v = static_cast<float>(Clamp01(GetValue()));
  const float cy = r.T + m.font + 2.0f + m.thumbH * s / 2.0f;
  const float x0 = r.L + 2.0f + m.thumbW * s / 2.0f, x1 = r.R - 2.0f - m.thumbW * s / 2.0f;
  const float half = (compact ? 2.0f : 3.0f) * s;
  g.FillRoundRect(VXD::bgWell, IRECT(x0, cy - half, x1, cy + half), 2.0f * s);
  const float vx = x0 + (x1 - x0) * v;
  if (v > 0.001f) g.FillRoundRect(accent, IRECT(x0, cy - half, vx, cy + half), 2.0f * s);
  // Inside this branch m is the offset, not the metrics. The target is clamped to the track: a
  // value of 0.9 with an offset of 0.3 ends at 1.
  if (const float m = ShownMod(); m != 0.0f) {
    const float mx = x0 + (x1 - x0) * static_cast<float>(Clamp01(v + m));
    const float lo = std::min(mx, vx), hi = std::max(mx, vx);
    if (hi - lo > 1.0f) {
      g.FillRect(modColor.WithAlpha(110), IRECT(lo - 1.0f, cy - half - 1.0f, hi + 1.0f, cy + half + 1.0f));
      g.FillRect(modColor.WithAlpha(220), IRECT(lo, cy - half, hi, cy + half));
      g.FillCircle(modColor, mx, cy, 2.4f);
    }
  }
  const IRECT thumb(vx - m.thumbW * s / 2.0f, cy - m.thumbH * s / 2.0f, vx + m.thumbW * s / 2.0f,
                    cy + m.thumbH * s / 2.0f);
  g.FillRoundRect(VXD::bgWell, thumb, 1.5f * s);
  g.DrawRoundRect(accent, thumb, 1.5f * s, nullptr, 1.0f);
  const float gw = std::max(m.gripW * s, 1.0f), gh = m.gripH * s;
  g.FillRoundRect(accent, IRECT(vx - gw / 2.0f, cy - gh / 2.0f, vx + gw / 2.0f, cy + gh / 2.0f), s);
}

void VXGLSlider::drawVertical(IGraphics& g) {
  const IRECT& r = mRECT;
  const float hw = std::clamp(r.W() - 6.0f, 6.0f, 10.0f) / 2.0f, cx = r.MW();
  const float top = TrackTop(), bottom = TrackBottom(), len = bottom - top;
  const IRECT well(cx - hw, top, cx + hw, bottom);
  g.FillRoundRect(vxskin::through(vxskin::kGroupDisplay, IColor(255, 36, 36, 36)), well, hw);
  g.DrawRoundRect(vxskin::through(vxskin::kGroupFrame, IColor(150, 112, 112, 112)), well, hw, nullptr, 1.0f);
  const float hy = HandleY();
  if (GetValue() > 0.001 && (bottom - 2.0f) - hy > 1.0f)
    g.FillRoundRect(IColor(255, 40, 95, 130), IRECT(cx - hw + 2.0f, hy, cx + hw - 2.0f, bottom - 2.0f),
                    std::max(hw - 2.0f, 1.0f));
  if (const float m = ShownMod(); m != 0.0f) {
    // The offset is added before mapping, so the mark stays between the brackets: with 0.2 and
    // 0.6, value 0.5 plus 0.25 is drawn at 0.5.
    const float my = top + len * (1.0f - static_cast<float>(MapIntoRange(Clamp01(GetValue() + m))));
    const float lo = std::min(my, hy), hi = std::max(my, hy);
    if (hi - lo > 1.0f) {
      g.FillRect(modColor.WithAlpha(110), IRECT(cx - hw + 1.0f, lo - 1.0f, cx + hw - 1.0f, hi + 1.0f));
      g.FillRect(modColor.WithAlpha(220), IRECT(cx - hw + 2.0f, lo, cx + hw - 2.0f, hi));
      g.FillCircle(modColor, cx, my, 2.4f);
    }
  }
  if (HasBrackets()) {
    float a, b;
    Brackets(a, b);
    const float ya = top + len * (1.0f - a), yb = top + len * (1.0f - b);
    const bool full = a == 0.0f && b == 1.0f;
    if (!full) {
      const IColor veil(170, 8, 10, 16);
      // min and max give the outer edges of the range even when the brackets are reversed; the
      // half-pixel test skips a veil too thin to see.
      if (std::min(ya, yb) > top + 0.5f) g.FillRect(veil, IRECT(cx - hw, top, cx + hw, std::min(ya, yb)));
      if (bottom - 0.5f > std::max(ya, yb)) g.FillRect(veil, IRECT(cx - hw, std::max(ya, yb), cx + hw, bottom));
    }
    const IColor bc(full ? 110 : 255, 255, 190, 90);
    auto bracket = [&](float y, float tickDir) {
      g.DrawLine(bc, cx - hw - 3.0f, y, cx + hw + 3.0f, y, nullptr, 2.0f);
      g.DrawLine(bc, cx - hw - 3.0f, y, cx - hw - 3.0f, y + 3.0f * tickDir, nullptr, 1.5f);
      g.DrawLine(bc, cx + hw + 3.0f, y, cx + hw + 3.0f, y + 3.0f * tickDir, nullptr, 1.5f);
    };
    // Ticks point into the range: up from the start bracket when it lies below the end.
    bracket(ya, a <= b ? -1.0f : 1.0f);
    bracket(yb, b < a ? -1.0f : 1.0f);
  }
  // Drawn after the brackets so that the handle stays on top, as rgHit_ gives it precedence.
  g.FillCircle(IColor(255, 150, 220, 255), cx, hy, kHandleR);
  if (dimmed) g.FillRoundRect(kVxDimVeil, r, 3.0f);
}

void VXGLSlider::drawCrossfade(IGraphics& g) {
  const IRECT& r = mRECT;
  const float x0 = r.L + 5.0f, x1 = r.R - 5.0f;
  // A width of 10 or less leaves no track, and nothing is drawn.
  if (x0 >= x1) return;
  const float cy = r.MH(), th = std::min(r.H() - 2.0f, 16.0f), thick = std::clamp(0.3f * r.H(), 3.0f, 6.0f);
  IPattern grad = IPattern::CreateLinearGradient(x0, cy, x1, cy);
  grad.AddStop(colorA.WithAlpha(210), 0.0f).AddStop(colorB.WithAlpha(210), 1.0f);
  g.FillRoundRect(grad, IRECT(x0, cy - thick / 2.0f, x1, cy + thick / 2.0f), thick / 2.0f);
  if (const float m = ShownMod(); m != 0.0f)
    g.FillCircle(modColor.WithAlpha(230), x0 + (x1 - x0) * static_cast<float>(Clamp01(GetValue() + m)), cy, 3.2f);
  // This look places the value straight on the track, without MapIntoRange.
  const float vx = x0 + (x1 - x0) * static_cast<float>(Clamp01(GetValue()));
  const IRECT cap(vx - 4.0f, cy - th / 2.0f, vx + 4.0f, cy + th / 2.0f);
  g.FillRoundRect(VXStyle::glFaderCap, cap, 2.0f);
  g.DrawRoundRect(IColor(255, 30, 34, 42), cap, 2.0f, nullptr, 1.0f);
  g.DrawLine(IColor(255, 70, 76, 90), vx, cap.T + 3.0f, vx, cap.B - 3.0f, nullptr, 1.0f);
  if (dimmed) g.FillRoundRect(kVxDimVeil, r, 3.0f);
}

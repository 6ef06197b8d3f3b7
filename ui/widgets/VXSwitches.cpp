/*
 * Draws and edits five small parameter widgets, most of them holding normalized values from 0 to 1
 * and converting where a plain integer is needed. A press, drag or wheel turn becomes a SetValue
 * followed by SetDirty(true), while SetDirty(false) asks only for a redraw after a change of look.
 * The stepper also uses its IsDirty poll as the timer for held arrows. The XY pad opens a gesture
 * on both of its parameters before the first write and closes it after the last. Right-clicks on
 * the pill, the grid and the pad open a modulation menu, whose choice comes back through
 * OnPopupMenuSelection.
 */
#include "ui/widgets/VXSwitches.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";

} // namespace

// Angles run clockwise from the top, so 30 to 330 leaves the gap there, and the stem passes
// through it. With radius 10 the stem runs from 3 to 11.95 above the centre.
void vxDrawPowerSymbol(IGraphics& g, float cx, float cy, float radius, const IColor& ink) {
  g.DrawArc(ink, cx, cy, radius, 30.0f, 330.0f, nullptr, 1.6f);
  g.DrawLine(ink, cx, cy - 0.3f * radius, cx, cy - 1.195f * radius, nullptr, 1.6f);
}

// ---- power pill -------------------------------------------------------------

VXPowerPill::VXPowerPill(const IRECT& r, int paramIdx, const char* onText, const char* offText, const IColor& onColor)
    : IControl(r, paramIdx), onText(onText ? onText : ""), offText(offText ? offText : ""), onColor(onColor) {
  // The second press of a quick pair toggles again instead of going to the double-click handler.
  mDblAsSingleClick = true;
  mWantsRightClick = true;
}

// Turns the pill into a switch for part of an integer parameter: test reads the state from the
// whole value, set returns the value with the state changed. Bit mode gives up the right-click
// menu; an empty test brings it back.
void VXPowerPill::SetBitMode(std::function<bool(int)> test, std::function<int(int, bool)> set) {
  bitTest = std::move(test);
  bitSet = std::move(set);
  mWantsRightClick = !bitTest;
  SetDirty(false);
}

// Keeps mouse-over alive while disabled. The dimmed flag mirrors the disabled state and is what
// Draw reads, so change both through here.
void VXPowerPill::SetDisabledX(bool d) {
  if (d == dimmed) return;
  dimmed = d;
  SetMouseOverWhenDisabled(true);
  SetDisabled(d);
  SetDirty(false);
}

bool VXPowerPill::IsHit(float x, float y) const {
  const IRECT& r = GetRECT();
  if (r.L == 0.0f && r.T == 0.0f && r.R == 0.0f && r.B == 0.0f) return false;
  return r.Contains(x, y);
}

// Bit mode tests the parameter's plain integer value; otherwise the control's own normalized value
// is split at 0.5.
bool VXPowerPill::IsOn() const {
  if (bitTest) return bitTest(static_cast<int>(vxParamValue(*this, GetParamIdx(), 0.0)));
  return GetValue() >= 0.5;
}

void VXPowerPill::OnPopupMenuSelection(IPopupMenu* menu, int) { mModMenu.take(this, menu); }

void VXPowerPill::OnMouseDown(float, float, const IMouseMod& mod) {
  if (mod.R) {
    if (!bitTest) mModMenu.open(this);
    return;
  }
  if (!bitTest || !bitSet) {
    SetValue(GetValue() >= 0.5 ? 0.0 : 1.0);
    SetDirty(true);
    return;
  }
  const iplug::IParam* p = GetParam();
  if (!p) return;
  const int v = static_cast<int>(p->Value());
  // Asks for the opposite of the current state. With callbacks for the bit worth 4, a value of 5
  // tests as on and bitSet returns 1. An unchanged result means there is nothing to send to the
  // host.
  const int n = bitSet(v, !bitTest(v));
  if (n == v) return;
  SetValue(vxNormalizedOf(*p, n));
  SetDirty(true);
}

void VXPowerPill::Draw(IGraphics& g) {
  const IRECT r = GetRECT().GetPadded(-1.0f);
  const float W = r.W(), H = r.H();
  // Half the shorter side less one, at most 8: a height of 16 gives 7, a height of 20 gives 8.
  const float cr = std::min(std::min(W, H) / 2.0f - 1.0f, 8.0f);
  const bool on = IsOn();
  // The key must cover whatever changes the picture: look, text, colour, state and dimming. A new
  // input to the drawing below has to join it, or an outdated picture may be shown.
  std::uint64_t key = vxLookKey();
  key = CacheKeyText(key, on ? onText : offText);
  key = CacheKey(key, on ? onColor : IColor());
  key = CacheKey(key, on);
  key = CacheKey(key, dimmed);
  // The label may run past the pill; the picture takes it in.
  const float labelL = r.L + 0.55f * H + 0.28f * H + 5.0f;
  const IText label(std::min(0.42f * H, 12.0f), IColor(), kFont, EAlign::Near, EVAlign::Middle);
  IRECT labelBox(labelL, r.T + 3.0f, r.R - 3.0f, r.B - 3.0f);
  IRECT area = GetRECT().GetPadded(1.0f);
  if (labelBox.L < labelBox.R) {
    g.MeasureText(label, on ? onText : offText, labelBox);
    area = area.Union(labelBox.GetPadded(2.0f));
  }
  // A false return skips both the drawing and the matching EndCached.
  if (!g.BeginCached(mPicture, area, key)) return;
  const IColor fill = on ? onColor : vxskin::through(vxskin::kGroupButton, IColor(255, 20, 22, 26));
  const IColor border = on ? VXStyle::glPillOnBord : vxskin::through(vxskin::kGroupFrame, IColor(255, 70, 75, 82));
  const IColor ink = on ? IColor(255, 10, 14, 18) : vxskin::litText(IColor(255, 200, 205, 212));
  g.FillRoundRect(fill, r, cr);
  g.DrawRoundRect(border, r, cr, nullptr, 1.0f);
  const float cx = r.L + 0.55f * H, cy = r.MH(), R = 0.28f * H;
  vxDrawPowerSymbol(g, cx, cy, R, ink);
  const IRECT text(cx + R + 5.0f, r.T + 3.0f, r.R - 3.0f, r.B - 3.0f);
  if (text.L < text.R)
    g.DrawText(IText(std::min(0.42f * H, 12.0f), ink, kFont, EAlign::Near, EVAlign::Middle), on ? onText : offText,
               text);
  // Comes last so that the veil covers symbol and label alike.
  if (dimmed) g.FillRoundRect(kVxDimVeil, r, cr);
  g.EndCached(mPicture);
}

// ---- number stepper ---------------------------------------------------------

VXNumStepper::VXNumStepper(const IRECT& r, int paramIdx, const char* caption)
    : IControl(r, paramIdx), nowNs(vxSteadyNs), caption(caption ? caption : "") {}

// A control taller than 22 gets a box of that height, centred, then inset by 1: a height of 40
// starting at 0 gives a box from 10 to 30.
IRECT VXNumStepper::Box() const {
  const IRECT& r = GetRECT();
  const IRECT b = r.H() <= kBoxH ? r : IRECT(r.L, r.MH() - 0.5f * kBoxH, r.R, r.MH() + 0.5f * kBoxH);
  return b.GetPadded(-1.0f);
}

void VXNumStepper::Limits_(int& lo, int& hi) const {
  const iplug::IParam* p = GetParam();
  lo = p ? static_cast<int>(std::lround(p->GetMin())) : 0;
  hi = p ? static_cast<int>(std::lround(p->GetMax())) : 0;
}

// Reads the control's value, so a step made by setInt counts at once for the next one in the same
// loop.
int VXNumStepper::Value() const {
  const iplug::IParam* p = GetParam();
  return p ? static_cast<int>(p->FromNormalized(GetValue())) : 0;
}

// Takes any integer and clamps it to the limits. An unchanged result sends nothing, so an arrow
// held at a limit makes no further edits.
void VXNumStepper::setInt(int n) {
  const iplug::IParam* p = GetParam();
  if (!p) return;
  int lo, hi;
  Limits_(lo, hi);
  n = std::max(lo, std::min(n, hi));
  if (n == Value()) return;
  SetValue(vxNormalizedOf(*p, n));
  SetDirty(true);
}

int VXNumStepper::Direction_(float y) const { return y < Box().MH() ? 1 : -1; }

void VXNumStepper::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mod.R) return;
  // The zone is counted from the control's edge and the drawn column from the inset box, so the
  // arrows take clicks up to 2 pixels left of the divider.
  if (x < GetRECT().R - kArrowZone) {
    dragging = true;
    dragAcc = 0.0f;
    return;
  }
  heldArrow = Direction_(y);
  setInt(Value() + heldArrow);
  // The press itself makes the first step; repeats wait 400 ms, then come at 60 ms intervals from
  // IsDirty.
  nextRepeatNs = nowNs() + kFirstRepeatNs;
  SetDirty(false);
}

void VXNumStepper::OnMouseUp(float, float, const IMouseMod&) {
  dragging = false;
  if (heldArrow != 0) {
    heldArrow = 0;
    SetDirty(false);
  }
}

void VXNumStepper::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
  if (!dragging) return;
  const float step = mod.S ? kDragStepFine : kDragStep;
  // Upward movement has a negative dY and raises the value. The remainder carries over: two moves
  // of 4 up give 8, one step of 6, and 2 left. Steps beyond a limit are still used up, so turning
  // back takes effect without first undoing the overshoot.
  dragAcc -= dY;
  while (dragAcc >= step) {
    setInt(Value() + 1);
    dragAcc -= step;
  }
  while (dragAcc <= -step) {
    setInt(Value() - 1);
    dragAcc += step;
  }
}

// On the text part this resets to the default; on an arrow it steps once more, without starting a
// repeat. The begin and end calls make it one complete edit for the host.
void VXNumStepper::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  iplug::IEditorDelegate* dlg = GetDelegate();
  const iplug::IParam* p = GetParam();
  if (mod.R || !dlg || !p) return;
  dlg->BeginInformHostOfParamChangeFromUI(GetParamIdx());
  if (x < GetRECT().R - kArrowZone)
    setInt(static_cast<int>(std::lround(p->GetDefault())));
  else
    setInt(Value() + Direction_(y));
  dlg->EndInformHostOfParamChangeFromUI(GetParamIdx());
}

void VXNumStepper::OnMouseWheel(float, float, const IMouseMod&, float d) {
  iplug::IEditorDelegate* dlg = GetDelegate();
  // A zero delta has to leave here, since the test below would take it as a step down.
  if (d == 0.0f || !dlg || !GetParam()) return;
  dlg->BeginInformHostOfParamChangeFromUI(GetParamIdx());
  setInt(Value() + (d > 0.0f ? 1 : -1));
  dlg->EndInformHostOfParamChangeFromUI(GetParamIdx());
}

void VXNumStepper::OnMouseOver(float, float, const IMouseMod&) {
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXNumStepper::OnMouseOut() {
  const bool changed = hover || heldArrow != 0;
  hover = false;
  // Leaving the control also stops the repeat, even with the button still down.
  heldArrow = 0;
  if (changed) SetDirty(false);
}

// While an arrow is held, each poll makes at most one step and asks for a redraw. The next
// deadline counts from now, so a late poll drops the missed steps instead of making them in a
// burst. A hidden stepper doesn't repeat.
bool VXNumStepper::IsDirty() {
  if (heldArrow == 0 || IsHidden()) return IControl::IsDirty();
  const std::int64_t now = nowNs();
  if (now >= nextRepeatNs) {
    setInt(Value() + heldArrow);
    nextRepeatNs = now + kRepeatNs;
  }
  return true;
}

void VXNumStepper::Draw(IGraphics& g) {
  const IRECT box = Box();
  g.FillRoundRect(hover ? VXD::dropFillHi : VXD::dropFill, box, 4.0f);
  g.DrawRoundRect(VXD::dropEdge, box, 4.0f, nullptr, 1.0f);
  int lo, hi;
  Limits_(lo, hi);
  const int v = Value();
  const float ax = box.R - 8.0f, hw = 4.5f, hh = 0.75f * hw, off = 0.275f * box.H();
  auto arrowInk = [&](int dir, bool atLimit) {
    // The limit colour wins over the held colour.
    if (atLimit) return VXD::textLow.WithAlpha(90);
    return heldArrow == dir ? VXD::textHi : VXD::dropChev;
  };
  const float upY = box.T + off, downY = box.B - off;
  // Without a parameter both limits and the value are 0; the GetParam test keeps the arrows from
  // showing as at their limit then.
  g.FillTriangle(arrowInk(1, GetParam() && v >= hi), ax - hw, upY + 0.5f * hh, ax + hw, upY + 0.5f * hh, ax,
                 upY - 0.5f * hh);
  g.FillTriangle(arrowInk(-1, GetParam() && v <= lo), ax - hw, downY - 0.5f * hh, ax + hw, downY - 0.5f * hh, ax,
                 downY + 0.5f * hh);
  const float xA = box.R - kArrowColumn;
  g.DrawLine(VXD::textLow.WithAlpha(70), xA, box.T + 3.0f, xA, box.B - 3.0f, nullptr, 1.0f);
  const IRECT text(box.L + 8.0f, box.T + 8.0f, xA - 6.0f, box.B - 8.0f);
  if (!caption.empty())
    g.DrawText(IText(9.0f, VXD::textLow, kFont, EAlign::Near, EVAlign::Middle), caption.c_str(), text);
  g.DrawText(IText(11.0f, VXD::textMid, kFont, EAlign::Far, EVAlign::Middle), std::to_string(v).c_str(), text);
}

// ---- grid switch ------------------------------------------------------------

VXGridSwitch::VXGridSwitch(const IRECT& r, int paramIdx, std::vector<const char*> labels, int columns, int rows,
                           float labelSize)
    : IControl(r, paramIdx), labels(std::move(labels)), columns(std::max(columns, 1)), rows(std::max(rows, 1)),
      labelSize(labelSize) {
  mWantsRightClick = true;
  mDblAsSingleClick = true;
}

// Counts cells row by row and clamps points outside to the nearest cell. A slot without a label
// gives -1: with 3 columns, 2 rows and 5 labels, the bottom right slot is index 5. The whole cell
// takes the click, not just the drawn button.
int VXGridSwitch::CellAt(float x, float y) const {
  const IRECT& r = GetRECT();
  const int col = std::clamp(static_cast<int>((x - r.L) / (r.W() / columns)), 0, columns - 1);
  const int row = std::clamp(static_cast<int>((y - r.T) / (r.H() / rows)), 0, rows - 1);
  const int idx = col + row * columns;
  return idx < static_cast<int>(labels.size()) ? idx : -1;
}

// Labels are spread evenly over 0 to 1: with 5 labels, 0.5 is index 2. OnMouseDown writes the
// inverse, so the two must change together.
int VXGridSwitch::Selected() const {
  const int n = static_cast<int>(labels.size());
  if (n < 2) return 0;
  return static_cast<int>(std::lround(GetValue() * (n - 1)));
}

IRECT VXGridSwitch::ButtonRect(int i) const {
  const IRECT& r = GetRECT();
  const float cw = r.W() / columns, ch = r.H() / rows;
  // Buttons are square, and a cellLimit of 0 means the default. A cell of 60 by 40 gives a side of
  // 38, drawn as 36 after the inset below.
  const float s = std::min({cw - 2.0f, ch - 2.0f, cellLimit > 0.0f ? cellLimit : kDefaultCellLimit});
  const float cx = r.L + cw * (static_cast<float>(i % columns) + 0.5f);
  const float cy = r.T + ch * (static_cast<float>(i / columns) + 0.5f);
  return IRECT(cx - s / 2 + 1.0f, cy - s / 2 + 1.0f, cx + s / 2 - 1.0f, cy + s / 2 - 1.0f);
}

// Estimates the text width as 0.55 of the font size per character, without measuring. At size 11,
// 8 characters need 48.4; a button 36 wide offers 32, which gives 7.27, raised to the minimum of
// 7.5. At that minimum a long label can still overrun.
float VXGridSwitch::LabelSizeFor(const char* label, const IRECT& button) const {
  const float w = button.W() - 4.0f;
  const float len = static_cast<float>(std::strlen(label ? label : ""));
  if (len > 0.0f && w < labelSize * 0.55f * len) return std::max(kMinLabelSize, w / (0.55f * len));
  return labelSize;
}

void VXGridSwitch::OnPopupMenuSelection(IPopupMenu* menu, int) { mModMenu.take(this, menu); }

void VXGridSwitch::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mod.R) {
    mModMenu.open(this);
    return;
  }
  const int n = static_cast<int>(labels.size());
  const int cell = CellAt(x, y);
  // Empty slots are ignored, and fewer than two labels would make the division below meaningless.
  if (cell < 0 || n < 2) return;
  SetValue(static_cast<double>(cell) / static_cast<double>(n - 1));
  SetDirty(true);
}

void VXGridSwitch::OnMouseOver(float x, float y, const IMouseMod&) {
  const int cell = CellAt(x, y);
  if (cell != hovered) {
    hovered = cell;
    SetDirty(false);
  }
}

void VXGridSwitch::OnMouseOut() {
  if (hovered != -1) {
    hovered = -1;
    SetDirty(false);
  }
}

bool VXGridSwitch::IsDirty() { return !IsHidden() && IControl::IsDirty(); }

void VXGridSwitch::Draw(IGraphics& g) {
  const int n = static_cast<int>(labels.size());
  if (n == 0) return;
  const int sel = Selected();
  for (int i = 0; i < n; ++i) {
    const IRECT b = ButtonRect(i);
    const bool isSel = i == sel;
    if (isSel) {
      // Widest and faintest first, so the overlapping layers grow stronger towards the button,
      // which then covers their middle.
      g.FillRoundRect(VXStyle::glBtnGlow.WithAlpha(20), b.GetPadded(4.8f), 9.0f);
      g.FillRoundRect(VXStyle::glBtnGlow.WithAlpha(30), b.GetPadded(3.2f), 8.0f);
      g.FillRoundRect(VXStyle::glBtnGlow.WithAlpha(60), b.GetPadded(1.6f), 7.0f);
    }
    const IColor fill = isSel ? VXStyle::glBtnSelHi : (i == hovered ? VXStyle::glBtnHoverHi : VXStyle::glBtnFillHi);
    g.FillRoundRect(fill, b, 6.0f);
    g.DrawRoundRect(isSel ? VXStyle::glBtnBordSel : VXStyle::glBtnBord, b, 6.0f, nullptr, isSel ? 1.5f : 1.0f);
    const char* label = labels[static_cast<std::size_t>(i)] ? labels[static_cast<std::size_t>(i)] : "";
    g.DrawText(IText(LabelSizeFor(label, b), isSel ? VXStyle::glBtnLblOn : VXStyle::glBtnLblOff, kFont), label, b);
  }
}

// ---- action button ----------------------------------------------------------

void VXActionBtn::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // Other presses keep the inherited behaviour.
  if (mod.R) return;
  IVButtonControl::OnMouseDown(x, y, mod);
}

// ---- XY pad -----------------------------------------------------------------

VXXYPad::VXXYPad(const IRECT& r, int xParam, int yParam, int onParam, int centreParam)
    : IControl(r, std::vector<int>{xParam, yParam}), mOnParam(onParam), mCentreParam(centreParam) {}

// A negative index means the pad has no such switch and counts as on; for the return to centre it
// counts as off.
bool VXXYPad::PadOn() const { return mOnParam < 0 || vxParamValue(*this, mOnParam, 1.0) >= 0.5; }
bool VXXYPad::ReturnsToCentre() const { return mCentreParam >= 0 && vxParamValue(*this, mCentreParam, 0.0) >= 0.5; }

// Y is measured from the bottom, since screen coordinates grow downwards: in an area from 100 to
// 300, y = 150 gives 0.75. Points outside clamp to the edge, and the minimum size of 1 avoids
// dividing by zero.
void VXXYPad::SetFromPoint_(float x, float y) {
  const IRECT a = Area();
  const double vx = std::clamp((x - a.L) / std::max(a.W(), 1.0f), 0.0f, 1.0f);
  const double vy = std::clamp((a.B - y) / std::max(a.H(), 1.0f), 0.0f, 1.0f);
  SetValue(vx, 0);
  SetValue(vy, 1);
  SetDirty(true, 0);
  SetDirty(true, 1);
}

void VXXYPad::OnMouseDown(float x, float y, const IMouseMod& mod) {
  // The routes do not depend on the pad being on: its menu opens either way.
  if (mod.R) {
    if (mSourceX != 0 || mSourceY != 0) mModMenu.openPad(this);
    return;
  }
  // With the pad off mDragging stays false, so the following drag and release do nothing.
  // Switching it off during a drag doesn't cut the drag short.
  if (!PadOn()) return;
  mDragging = true;
  mGestures.begin(this, GetParamIdx(0));
  mGestures.begin(this, GetParamIdx(1));
  SetFromPoint_(x, y);
}

void VXXYPad::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (mDragging) SetFromPoint_(x, y);
}

void VXXYPad::OnMouseUp(float, float, const IMouseMod&) {
  if (!mDragging) return;
  mDragging = false;
  // The centring is written before endAll, so it belongs to the same gesture as the drag.
  if (ReturnsToCentre()) {
    const IRECT a = Area();
    SetFromPoint_(a.MW(), a.MH());
  }
  mGestures.endAll();
}

// Goes to the parameters' defaults, which need not be the centre. It closes its own gestures
// because mDragging isn't set, and OnMouseUp would return early.
void VXXYPad::OnMouseDblClick(float, float, const IMouseMod& mod) {
  if (mod.R || !PadOn()) return;
  mGestures.begin(this, GetParamIdx(0));
  mGestures.begin(this, GetParamIdx(1));
  for (int i = 0; i < 2; ++i) {
    SetValueToDefault(i);
    SetDirty(true, i);
  }
  mGestures.endAll();
}

void VXXYPad::OnPopupMenuSelection(IPopupMenu* menu, int) { mModMenu.takePad(this, menu, mSourceX, mSourceY); }

void VXXYPad::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  g.FillRoundRect(VXD::bgWell, r, 6.0f);
  g.DrawRoundRect(VXD::borderSoft, r, 6.0f, nullptr, 1.0f);
  const IRECT a = Area();
  for (int i = 1; i < 4; ++i) {
    const float fx = a.L + a.W() * i / 4.0f, fy = a.T + a.H() * i / 4.0f;
    g.DrawLine(VXStyle::glVizGrid, fx, a.T, fx, a.B, nullptr, i == 2 ? 1.0f : 0.5f);
    g.DrawLine(VXStyle::glVizGrid, a.L, fy, a.R, fy, nullptr, i == 2 ? 1.0f : 0.5f);
  }
  // Inverse of SetFromPoint_. The inset equals the dot's radius, so at the extremes the solid dot
  // just touches the control's edge while its halo reaches 4 pixels past it.
  const float x = a.L + static_cast<float>(GetValue(0)) * a.W();
  const float y = a.B - static_cast<float>(GetValue(1)) * a.H();
  const IColor accent = PadOn() ? VXD::accentMain : VXD::textMute;
  g.DrawLine(accent.WithAlpha(90), x, a.T, x, a.B, nullptr, 1.0f);
  g.DrawLine(accent.WithAlpha(90), a.L, y, a.R, y, nullptr, 1.0f);
  g.FillCircle(accent.WithAlpha(60), x, y, kDotRadius + 4.0f);
  g.FillCircle(accent, x, y, kDotRadius);
}

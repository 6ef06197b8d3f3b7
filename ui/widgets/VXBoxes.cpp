/*
 * Draws and edits three small parameter boxes. The octave box is not bound through IControl: it
 * keeps its own parameter index, reads the value afresh and sends edits through the delegate. The
 * wave box and the key range box are bound controls that work on their normalized value. Edits
 * from clicks, the wheel and menus are wrapped in a begin and end call for the host, and hover
 * changes repaint with SetDirty(false), which leaves the parameter alone.
 */
#include "ui/widgets/VXBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/dsp/MathConstants.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IEditorDelegate.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {
constexpr const char* kFont = "Roboto-Regular";
using vxmath::single::kPi;
// Indexed by the waveform number that Shown returns, in the same order as the cases of Shape.
const char* const kWaveNames[VXSubWaveBox::kWaves] = {"Sine", "Tri", "Saw", "Sqr"};

void DrawBox(IGraphics& g, const VXBoxGeometry& geo, const char* caption) {
  g.DrawText(IText(10.0f, VXD::textMid, kFont), caption, geo.caption);
  g.FillRoundRect(VXD::dropFill, geo.box, 4.0f);
  g.DrawRoundRect(VXD::chipBord, geo.box, 4.0f, nullptr, 1.0f);
}
} // namespace

// Takes 25 units off the height for the caption and the margin below, then limits the box to
// 10..42 and centres it in that space. A control 55 high gets a box from 13 to 43 with the caption
// at 0..13. One 100 high gets a 42 high box from 29.5 to 71.5, and the caption moves down by 4,
// its limit, to stay near it.
VXBoxGeometry::VXBoxGeometry(const IRECT& r) {
  const float h = std::max(r.H() - 25.0f, 10.0f), hs = std::min(h, 42.0f), cy = r.T + 13.0f + h / 2.0f;
  box = IRECT(r.L + 1.0f, cy - hs / 2.0f, r.R - 1.0f, cy + hs / 2.0f);
  const float d = std::clamp(box.T - 13.0f - r.T, 0.0f, 4.0f);
  caption = IRECT(r.L, r.T + d, r.R, r.T + d + 13.0f);
}

// ---- octave box -------------------------------------------------------------

VXOctaveBox::VXOctaveBox(const IRECT& r, int paramIdx, int osc) : IControl(r), param(paramIdx), osc(osc) {
  // The second press of a double click counts as another click, so quick clicking steps once per
  // press.
  mDblAsSingleClick = true;
  SetTooltip("Octave: click the upper arrow to raise this oscillator's Pitch by one octave (+12 semitones), the lower "
             "arrow to lower it. Range -4..+4 octaves (Pitch -48..+48 st). The Pitch knob sets single semitones.");
  // It shows a parameter; a quiet frame asks it only after a change.
  SetPollsOnChange(true);
}

int VXOctaveBox::Value() const { return static_cast<int>(vxParamValue(*this, param, 0.0)); }

// Takes the range from the parameter itself; -48..48 serves only when there is no delegate or
// parameter.
void VXOctaveBox::Limits_(int& lo, int& hi) const {
  const iplug::IEditorDelegate* dlg = GetDelegate();
  const iplug::IParam* p = dlg && param >= 0 ? dlg->GetParam(param) : nullptr;
  lo = p ? static_cast<int>(p->GetMin()) : -48;
  hi = p ? static_cast<int>(p->GetMax()) : 48;
}

// Integer division drops the remainder: 30 semitones read "+2", -30 read "-2", and everything from
// -11 to 11 reads "0".
std::string VXOctaveBox::OctaveText(int semitones) {
  char buf[16];
  const int oct = semitones / kOctave;
  std::snprintf(buf, sizeof(buf), semitones >= kOctave ? "+%d" : "%d", oct);
  return buf;
}

void VXOctaveBox::step_(int direction) {
  iplug::IEditorDelegate* dlg = GetDelegate();
  const iplug::IParam* p = dlg && param >= 0 ? dlg->GetParam(param) : nullptr;
  if (!p) return;
  int lo, hi;
  Limits_(lo, hi);
  // The last step may be shorter than an octave: from 40 up, 52 is cut to 48. The next step down
  // then gives 36, not 40.
  const int v = Value(), next = std::clamp(v + kOctave * direction, lo, hi);
  // At a limit nothing changes, so the host gets no empty edit.
  if (next == v) return;
  const double n = vxNormalizedOf(*p, next);
  // The host needs the begin and end calls around the value to take it as one finished edit.
  dlg->BeginInformHostOfParamChangeFromUI(param);
  dlg->SendParameterValueFromUI(param, n);
  dlg->EndInformHostOfParamChangeFromUI(param);
  vxFollowParam(*this, param, n);
  SetDirty(false);
}

// Returns 1 for the upper half, -1 for the lower and 0 outside, so the result serves both as the
// direction for step_ and as the hover state. The box counts as 2 units taller at either end, and
// its exact middle belongs to the lower half.
int VXOctaveBox::Half_(float y) const {
  const VXBoxGeometry geo(GetRECT());
  const float cy = geo.box.MH(), hs = geo.box.H();
  if (y < cy - hs / 2.0f - 2.0f || y > cy + hs / 2.0f + 2.0f) return 0;
  return y < cy ? 1 : -1;
}

void VXOctaveBox::OnMouseDown(float, float y, const IMouseMod& mod) {
  if (!mod.L || mod.R) return;
  if (const int half = Half_(y)) step_(half);
}

void VXOctaveBox::OnMouseOver(float, float y, const IMouseMod&) {
  const int half = Half_(y);
  if (half != hoveredHalf) {
    hoveredHalf = half;
    SetDirty(false);
  }
}

void VXOctaveBox::OnMouseOut() {
  if (hoveredHalf != 0) {
    hoveredHalf = 0;
    SetDirty(false);
  }
}

bool VXOctaveBox::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  // Catches changes made elsewhere, such as by the host or another control, by comparing with the
  // value last painted.
  return Value() != lastShown;
}

void VXOctaveBox::Draw(IGraphics& g) {
  const VXBoxGeometry geo(GetRECT());
  DrawBox(g, geo, "Oct");
  const IRECT& b = geo.box;
  const float mid = b.MH(), cx = b.MW();
  if (hoveredHalf > 0) g.FillRoundRect(VXD::dropFillHi, IRECT(b.L + 1.0f, b.T + 1.0f, b.R - 1.0f, mid - 1.0f), 3.0f);
  if (hoveredHalf < 0) g.FillRoundRect(VXD::dropFillHi, IRECT(b.L + 1.0f, mid + 1.0f, b.R - 1.0f, b.B - 1.0f), 3.0f);
  int lo, hi;
  Limits_(lo, hi);
  const int v = Value();
  // An arrow that can no longer step is muted, and this wins over the hover colour.
  const IColor up = v >= hi ? VXD::textMute : (hoveredHalf > 0 ? VXD::textHi : VXD::dropChev);
  const IColor down = v <= lo ? VXD::textMute : (hoveredHalf < 0 ? VXD::textHi : VXD::dropChev);
  g.FillTriangle(up, cx - 4.5f, b.T + 10.0f, cx + 4.5f, b.T + 10.0f, cx, b.T + 6.0f);
  g.FillTriangle(down, cx - 4.5f, b.B - 10.0f, cx + 4.5f, b.B - 10.0f, cx, b.B - 6.0f);
  g.DrawText(IText(11.0f, VXD::textHi, kFont), OctaveText(v).c_str(), IRECT(b.L, mid - 7.0f, b.R, mid + 7.0f));
  // Without this, IsDirty would report a change at every ask after the value had moved.
  lastShown = v;
}

// ---- sub waveform box -----------------------------------------------------------

VXSubWaveBox::VXSubWaveBox(const IRECT& r, int paramIdx) : IControl(r, paramIdx) {
  mDblAsSingleClick = true;
  SetTooltip("Sub waveform: click to step Sine > Triangle > Saw > Square (mouse wheel steps both ways). The sub "
             "oscillator follows this oscillator's pitch, Sub Pitch and Sub Fine. Sine is the classic clean sub.");
}

// The four waves sit at 0, 1/3, 2/3 and 1 of the normalized range. Rounding maps any value between
// to the nearest one, so 0.6 gives 1.8 and thus wave 2.
int VXSubWaveBox::Shown() const { return std::clamp(static_cast<int>(std::lround(GetValue() * 3.0)), 0, kWaves - 1); }

void VXSubWaveBox::step_(int direction) {
  iplug::IEditorDelegate* dlg = GetDelegate();
  const int idx = GetParamIdx();
  if (!dlg || idx < 0) return;
  // Adding kWaves keeps the sum from going negative before the remainder: from wave 0, direction
  // -1 gives 3, which is sent as 1.0. Forward from wave 3 wraps to 0.
  const double next = static_cast<double>((Shown() + direction + kWaves) % kWaves) / 3.0;
  dlg->BeginInformHostOfParamChangeFromUI(idx);
  dlg->SendParameterValueFromUI(idx, next);
  dlg->EndInformHostOfParamChangeFromUI(idx);
  // The value has already been sent above, so the control only takes it over and repaints without
  // sending it again.
  SetValue(next);
  SetDirty(false);
}

void VXSubWaveBox::OnMouseDown(float, float, const IMouseMod& mod) {
  if (mod.L && !mod.R) step_(1);
}

// Each wheel event moves one wave whatever its size, and a zero delta moves none.
void VXSubWaveBox::OnMouseWheel(float, float, const IMouseMod&, float d) {
  if (d > 0.0f) step_(-1);
  if (d < 0.0f) step_(1);
}

void VXSubWaveBox::OnMouseOver(float, float, const IMouseMod&) {
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXSubWaveBox::OnMouseOut() {
  if (hover) {
    hover = false;
    SetDirty(false);
  }
}

// One period with values in -1..1. The triangle peaks at t = 0.25 and bottoms at 0.75; the saw
// climbs to 1 just before the half and restarts at -1 there. Any w outside 0..2 gives the square.
float VXSubWaveBox::Shape(int w, float t) {
  switch (w) {
    case 0: return std::sin(2.0f * kPi * t);
    case 1: return t <= 0.25f ? 4.0f * t : (t <= 0.75f ? 2.0f - 4.0f * t : 4.0f * t - 4.0f);
    case 2: return t < 0.5f ? 2.0f * t : 2.0f * t - 2.0f;
    default: return t < 0.5f ? 1.0f : -1.0f;
  }
}

void VXSubWaveBox::Draw(IGraphics& g) {
  const VXBoxGeometry geo(GetRECT());
  DrawBox(g, geo, "Wave");
  const IRECT& b = geo.box;
  if (hover) g.FillRoundRect(VXD::dropFillHi, b.GetPadded(-1.0f), 3.0f);
  const int w = Shown();
  // The curve takes the upper 58 percent of the box, and the name is written below it from 62
  // percent on.
  const float x0 = b.L + 4.0f, x1 = b.R - 4.0f, top = b.T + 5.0f, bottom = b.T + 0.58f * b.H();
  const float mid = 0.5f * (top + bottom), a = 0.5f * (bottom - top);
  const IColor ink = hover ? VXD::textHi : VXD::dropChev;
  auto px = [&](float t) { return x0 + t * (x1 - x0); };
  // The square starts at its high level; the other shapes start at zero on the middle line.
  float lx = px(0.0f), ly = mid - (w == 3 ? 1.0f : 0.0f) * a;
  for (int i = 1; i <= 24; ++i) {
    // Step 12 is t = 0.5, where saw and square jump. Without the extra point there, the jump would
    // be drawn as a slope across one step.
    const float t = static_cast<float>(i) / 24.0f;
    if (i == 12 && w == 2) {
      // The saw's jump: up to the top at the half, then straight down.
      g.DrawLine(ink, lx, ly, px(0.5f), top, nullptr, 1.3f);
      lx = px(0.5f);
      ly = top;
    } else if (i == 12 && w == 3) {
      // Holds the high level up to the half; the common line below then drops vertically, since
      // Shape already gives -1 at 0.5.
      g.DrawLine(ink, lx, ly, px(0.5f), ly, nullptr, 1.3f);
      lx = px(0.5f);
    }
    const float x = px(t), y = mid - Shape(w, t) * a;
    g.DrawLine(ink, lx, ly, x, y, nullptr, 1.3f);
    lx = x;
    ly = y;
  }
  g.DrawText(IText(9.5f, VXD::textHi, kFont), kWaveNames[w], IRECT(b.L, b.T + 0.62f * b.H(), b.R, b.B - 2.0f));
}

// ---- key range box --------------------------------------------------------------

VXKeyRangeBox::VXKeyRangeBox(const IRECT& r, int paramIdx, int partnerParam, bool isHigh, int osc)
    : IControl(r, paramIdx), partner(partnerParam), isHigh(isHigh), osc(osc) {
  SetTooltip(isHigh
                 ? "Key range, highest key: this oscillator only plays notes up to this key. Click to pick the key from "
                   "a menu, or drag up / down or use the wheel. G9 = the top of the keyboard (no limit). Set the ranges "
                   "of two oscillators side by side to split the keyboard, e.g. bass on the left and chords on the "
                   "right. Keys outside the range leave this oscillator silent."
                 : "Key range, lowest key: this oscillator only plays notes from this key upwards. Click to pick the key "
                   "from a menu, or drag up / down or use the wheel. C-1 = the bottom of the keyboard (no limit). Set "
                   "the ranges of two oscillators side by side to split the keyboard, e.g. bass on the left and chords "
                   "on the right. Keys outside the range leave this oscillator silent.");
}

std::string VXKeyRangeBox::noteName_(int key) { return vxNoteName(key); }

int VXKeyRangeBox::Current() const {
  const iplug::IParam* p = GetParam();
  return p ? static_cast<int>(p->FromNormalized(GetValue())) : (isHigh ? kTopKey : 0);
}

// The low key may go from 0 up to the partner's key, the high key from the partner's key up to
// 127. With the partner at 60 that is 0..60 or 60..127. Sorting the two ends keeps lo <= hi, which
// std::clamp requires, even if the partner's value lies outside the keyboard.
void VXKeyRangeBox::Allowed(int& lo, int& hi) const {
  const int other = static_cast<int>(vxParamValue(*this, partner, isHigh ? kTopKey : 0));
  const int a = isHigh ? other : 0, b = isHigh ? kTopKey : other;
  lo = std::min(a, b);
  hi = std::max(a, b);
}

void VXKeyRangeBox::write_(int key) {
  const iplug::IParam* p = GetParam();
  if (!p) return;
  int lo, hi;
  Allowed(lo, hi);
  key = std::clamp(key, lo, hi);
  if (key == Current()) return;
  SetValue(vxNormalizedOf(*p, key));
  // Unlike the hover repaints, true also passes the new value on to the bound parameter.
  SetDirty(true);
}

void VXKeyRangeBox::Gestured_(int key) {
  iplug::IEditorDelegate* dlg = GetDelegate();
  const int idx = GetParamIdx();
  if (!dlg || idx < 0) return;
  dlg->BeginInformHostOfParamChangeFromUI(idx);
  write_(key);
  dlg->EndInformHostOfParamChangeFromUI(idx);
}

void VXKeyRangeBox::openMenu_(float x, float y) {
  const int current = Current();
  int lo, hi;
  Allowed(lo, hi);
  mMenu.Clear();
  // These pointers refer to submenus of the menu just cleared, so the two must be emptied
  // together.
  mOctaves.clear();
  mMenu.AddItem(isHigh ? "Full range (top key G9)" : "Full range (bottom key C-1)")
      ->SetChecked(current == (isHigh ? kTopKey : 0));
  mMenu.AddSeparator();
  for (int oct = -1; oct <= 9; ++oct) {
    auto* sub = new IPopupMenu;
    bool any = false;
    // Octave -1 starts at key 0 and octave 4 at key 60. Octave 9 starts at 120 and is cut at 127,
    // so it has only 8 keys.
    const int first = 12 * (oct + 1);
    for (int key = first; key <= std::min(first + 11, kTopKey); ++key) {
      IPopupMenu::Item* it = sub->AddItem(noteName_(key).c_str());
      it->SetChecked(key == current);
      const bool allowed = key >= lo && key <= hi;
      it->SetEnabled(allowed);
      any = any || allowed;
    }
    char name[16];
    std::snprintf(name, sizeof(name), "Octave %d", oct);
    // An octave with no allowed key cannot be opened. For a low box whose partner is at 60, octave
    // 4 offers just its first key and octave 5 is disabled.
    mMenu.AddItem(name, sub)->SetEnabled(any);
    mOctaves.push_back(sub);
  }
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, mMenu, IRECT(x, y, x, y));
}

void VXKeyRangeBox::OnPopupMenuSelection(IPopupMenu* menu, int) {
  if (!menu) return;
  const int j = menu->GetChosenItemIdx();
  int key = -1;
  if (menu == &mMenu && j == 0) key = isHigh ? kTopKey : 0;
  for (std::size_t p = 0; p < mOctaves.size(); ++p)
    if (menu == mOctaves[p] && j >= 0) key = 12 * static_cast<int>(p) + j;
  if (key >= 0 && key <= kTopKey) Gestured_(key);
}

void VXKeyRangeBox::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (mod.R) {
    openMenu_(x, y);
    return;
  }
  // A left press does not open the menu yet, since it may become a drag; OnMouseUp decides.
  pressed = true;
  dragged = false;
  dragAcc = dragTravel = 0.0f;
  startKey = Current();
  SetDirty(false);
}

void VXKeyRangeBox::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
  if (!pressed) return;
  // Adds up the distance in both directions, so moving up and back again still counts as a drag
  // and not as a click.
  dragTravel += std::fabs(dY);
  if (dragTravel >= kDragTravel) dragged = true;
  // Moving up has a negative dY and raises the key. Each move is divided by the scale valid at
  // that moment, so Shift can be pressed or released mid-drag without a jump.
  dragAcc -= dY / (mod.S ? kPxPerKeyFine : kPxPerKey);
  // Counts from the key at the press, and the fraction is cut: starting at 60, 13 units up give
  // 2.17 and thus key 62. A movement short enough to remain a click is under half a key and
  // changes nothing.
  write_(startKey + static_cast<int>(dragAcc));
}

void VXKeyRangeBox::OnMouseUp(float x, float y, const IMouseMod& mod) {
  const bool click = pressed && !dragged;
  pressed = false;
  SetDirty(false);
  if (click && !mod.R) openMenu_(x, y);
}

void VXKeyRangeBox::OnMouseWheel(float, float, const IMouseMod&, float d) {
  // Zero is left out because the choice below would otherwise take it as a step down.
  if (d != 0.0f) Gestured_(Current() + (d > 0.0f ? 1 : -1));
}

void VXKeyRangeBox::OnMouseOver(float, float, const IMouseMod&) {
  if (!hover) {
    hover = true;
    SetDirty(false);
  }
}

void VXKeyRangeBox::OnMouseOut() {
  if (hover) {
    hover = false;
    SetDirty(false);
  }
}

void VXKeyRangeBox::Draw(IGraphics& g) {
  const IRECT& r = GetRECT();
  IRECT box(r.L + 1.0f, r.T, r.R - 1.0f, r.B);
  // Only the high box carries the caption, so its frame starts 13 units lower; the low box fills
  // its full height.
  if (isHigh) {
    g.DrawText(IText(10.0f, VXD::textMid, kFont), "Range", IRECT(r.L, r.T, r.R, r.T + 13.0f));
    box.T = r.T + 13.0f;
  }
  g.FillRoundRect(hover || pressed ? VXD::dropFillHi : VXD::dropFill, box, 3.0f);
  g.DrawRoundRect(VXD::chipBord, box, 3.0f, nullptr, 1.0f);
  g.DrawText(IText(10.0f, VXD::textHi, kFont), noteName_(std::clamp(Current(), 0, kTopKey)).c_str(), box);
}

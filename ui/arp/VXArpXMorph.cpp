/*
 * Shows one morph fader with its settings in a single row and edits eight parameters from it. The
 * part index ties everything together: partRect lays a part out, hit_ finds it, and kParam gives
 * its parameter id. The fader is dragged directly, while the other settings open a menu or, for
 * Sync, toggle; menu answers return later through OnPopupMenuSelection, guided by the state
 * OnMouseDown left behind. IsDirty hashes the settings and the engine's morph position, so Draw
 * also follows a fader that moves by itself.
 */
#include "ui/arp/VXArpXMorph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/EditorFace.h"
#include "framework/plugin/IParam.h"
#include "framework/graphics/IGraphics.h"
#include "prefs/Theme.h"
#include "ui/arp/ArpControls.h"
#include "ui/widgets/VXWidgetBase.h"

using namespace iplug::igraphics;

namespace {

// Values of the target parameter; they also index kTgt, so both lists must keep the same order.
constexpr int kTargetOff = 0, kArpSteps = 1, kPatternSteps = 2, kPatternSelect = 3, kSongSelect = 4, kStepStrum = 5;
// Upper limit for a value menu, whatever range the parameter reports.
constexpr int kMaxMenuItems = 64;
constexpr double kFineDrag = 0.1;
const char* const kTgt[6] = {"Off", "Arp 1/2 Steps", "Pattern A/B Steps", "Pattern Select", "Song Select", "Step Strum"};
const char* const kMot[6] = {"Manual", "Loop", "One Shot", "Reverse", "Loop Reverse", "Fwd/Rev"};
const char* const kLenS[8] = {"1/4", "1/2", "1", "2", "4", "8", "16", "32"};
const char* const kArpS[3] = {"ARP 1", "ARP 2", "Both"};
const IColor kLit = vxarpui::kLitColor;

} // namespace

// Bound to the fader parameter only; changes to the other seven are noticed by the hash in
// IsDirty.
VXArpXMorph::VXArpXMorph(const IRECT& r) : IControl(r, kParam[kFader]) {
  SetWantsRightClick(true);
  SetTooltip(
      "X-Morph: one fader that morphs the arpeggiator. Target: Arp 1/2 Steps swaps steps between ARP 1 and ARP 2, "
      "Pattern A/B Steps plays pattern A with steps taken from B, Pattern Select moves through the patterns from A to "
      "B, Song Select through the songs, Step Strum plays the step under the fader (move it with the Mod Wheel to strum "
      "by hand). Motion sweeps the fader by itself (Loop, One Shot, Reverse, Loop Reverse, Fwd/Rev) over Length (bars "
      "with Sync on, seconds with Sync off). Right-click the fader to modulate it or MIDI Learn it.");
}

Corvalith* VXArpXMorph::plug_() { return vxface::instrument(GetDelegate()); }

// Rounds to a whole number, which suits the menu and switch parts. The fader must be read
// directly, since 0.4 would become 0 here. The label has no parameter and gives 0.
int VXArpXMorph::value_(int part) {
  Corvalith* p = plug_();
  return p && kParam[part] >= 0 ? static_cast<int>(std::lround(vxface::param(*p, kParam[part])->Value())) : 0;
}

// Parts before the fader hang on the left edge and those after it on the right, so the fader alone
// absorbs a change of width. A strip 900 wide puts it at 298 to 588; below 610 nothing is left for
// it.
IRECT VXArpXMorph::partRect(int part) const {
  const float L = mRECT.L, R = mRECT.R, h = std::min(mRECT.H() - 4, 24.0f), t = mRECT.MH() - h / 2, b = t + h;
  switch (part) {
  case kLabel: return IRECT(L + 4, t, L + 62, b);
  case kTarget: return IRECT(L + 64, t, L + 196, b);
  case kA: return IRECT(L + 202, t, L + 242, b);
  case kB: return IRECT(L + 248, t, L + 288, b);
  case kFader: return IRECT(L + 298, t, R - 312, b);
  case kMotion: return IRECT(R - 302, t, R - 198, b);
  case kLength: return IRECT(R - 192, t, R - 130, b);
  case kSync: return IRECT(R - 124, t, R - 76, b);
  case kArp: return IRECT(R - 70, t, R - 4, b);
  default: return IRECT();
  }
}

IRECT VXArpXMorph::track() const {
  const IRECT f = partRect(kFader);
  // Inset by 8 from each end of the fader part, so the thumb, 4 to each side, stays inside at 0
  // and 1. The offsets repeat those of partRect and must move with them.
  return IRECT(mRECT.L + 306, f.MH() - 2, mRECT.R - 320, f.MH() + 2);
}

// The label counts as a hit with index 0, so OnMouseDown sorts it out separately.
int VXArpXMorph::hit_(float x, float y) const {
  for (int p = 0; p < kParts; ++p)
    if (partRect(p).Contains(x, y)) return p;
  return -1;
}

// Counts the positions the fader runs through for the current target; Draw turns them into marks.
// Of the three arpeggiator choices, Both is counted on the first one.
int VXArpXMorph::ticks_() {
  Corvalith* p = plug_();
  if (!p) return 0;
  vxapp::ArpPatterns pats = vxface::arpPatterns(*p);
  const int arp = value_(kArp) == 1 ? 1 : 0;
  const int a = std::clamp(value_(kA), 0, 15), b = std::clamp(value_(kB), 0, 15);
  switch (value_(kTarget)) {
  case kArpSteps:
  case kStepStrum: return std::max(1, static_cast<int>(*pats.edited(arp).length));
  case kPatternSteps: return std::max(1, static_cast<int>(*pats.lanes(arp, a).length));
  // The order of A and B does not matter: stored values 2 and 5 give 4 positions either way.
  case kPatternSelect: return std::abs(b - a) + 1;
  case kSongSelect: {
    int n = 0;
    // Empty songs are skipped, so the count can be 0, and Draw then shows no marks.
    for (const auto& s : pats.bank(arp).songs) n += s.len > 0 ? 1 : 0;
    return n;
  }
  default: return 0;
  }
}

// Takes a parameter id, unlike value_, which takes a part; callers pass kParam[part].
void VXArpXMorph::put_(int param, double plain) {
  Corvalith* p = plug_();
  if (!p) return;
  vxarpui::sendPlain(vxface::delegate(*p), GetUI(), param, plain);
  SetDirty(false);
}

void VXArpXMorph::OnMouseDown(float x, float y, const IMouseMod& mod) {
  drag_ = false;
  const int part = hit_(x, y);
  Corvalith* p = plug_();
  IGraphics* g = GetUI();
  if (part == kFader) {
    if (mod.R) {
      // Tells OnPopupMenuSelection that the next answer belongs to modMenu_ and not to menu_.
      modMenuOpen_ = true;
      menuPart_ = -1;
      modMenu_.open(this);
      return;
    }
    drag_ = true;
    // Dragging is relative, so the fader starts from its present value and does not jump to the
    // pointer.
    dragValue_ = p ? vxface::param(*p, kParam[kFader])->Value() : 0.0;
    if (p) vxface::delegate(*p).BeginInformHostOfParamChangeFromUI(kParam[kFader]);
    return;
  }
  // Drops both a miss (-1) and the label (0) before kParam is used, whose entry for the label is
  // -1.
  if (part <= kLabel || !p || !g) return;
  if (mod.R) {
    menu_.Clear();
    vxarpui::addLearnItems(menu_, *p, kParam[part]);
    menuKind_ = 1;
    menuPart_ = part;
    g->CreatePopupMenu(*this, menu_, IRECT(x, y, x + 1, y + 1));
    return;
  }
  if (part == kSync) return put_(kParam[kSync], value_(kSync) ? 0.0 : 1.0);
  const iplug::IParam& param = *vxface::param(*p, kParam[part]);
  // Without display texts the count comes from the range: 0 to 15 gives 16 items, labelled 1 to 16
  // below.
  const int n = std::min(kMaxMenuItems, param.NDisplayTexts() > 0 ? param.NDisplayTexts()
                                                                   : static_cast<int>(param.GetMax() - param.GetMin()) + 1);
  menu_.Clear();
  for (int i = 0; i < n; ++i) {
    const char* text = param.GetDisplayTextAtIdx(i);
    // The item index is taken as the plain value, here for the check mark and again when the
    // choice is written, so these parameters have to start at 0.
    menu_.AddItem(text && *text ? text : std::to_string(i + 1).c_str())->SetChecked(i == value_(part));
  }
  // Kind 0 means a chosen item is a value, kind 1 that it is a learn command for the same part.
  menuKind_ = 0;
  menuPart_ = part;
  g->CreatePopupMenu(*this, menu_, IRECT(x, y, x + 1, y + 1));
}

void VXArpXMorph::OnMouseDrag(float, float, float dX, float, const IMouseMod& mod) {
  Corvalith* p = plug_();
  if (!drag_ || !p) return;
  // On a track 274 wide, 137 pixels move the fader by 0.5, or by 0.05 with Shift. The lower bound
  // of 10 avoids dividing by a zero or negative width.
  dragValue_ = std::clamp(dragValue_ + dX / std::max(track().W(), 10.0f) * (mod.S ? kFineDrag : 1.0), 0.0, 1.0);
  const double v = std::clamp(vxNormalizedOf(*vxface::param(*p, kParam[kFader]), dragValue_), 0.0, 1.0);
  vxface::delegate(*p).SendParameterValueFromUI(kParam[kFader], v);
  // Brings the control's own stored value in line with what was just sent.
  SetValueFromDelegate(v);
  SetDirty(false);
}

void VXArpXMorph::OnMouseUp(float, float, const IMouseMod&) {
  if (!drag_) return;
  drag_ = false;
  if (Corvalith* p = plug_()) vxface::delegate(*p).EndInformHostOfParamChangeFromUI(kParam[kFader]);
}

void VXArpXMorph::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (!mod.R && hit_(x, y) == kFader) {
    // put_ sends the reset to 0, so the mouse-up that follows must not close a drag gesture.
    drag_ = false;
    put_(kParam[kFader], 0.0);
    return;
  }
  OnMouseDown(x, y, mod);
}

void VXArpXMorph::OnMouseOver(float x, float y, const IMouseMod&) {
  const int h = hit_(x, y);
  if (h != hover_) {
    hover_ = h;
    SetDirty(false);
  }
}

void VXArpXMorph::OnMouseOut() {
  hover_ = -1;
  SetDirty(false);
}

void VXArpXMorph::OnPopupMenuSelection(IPopupMenu* menu, int) {
  // Both menus answer here. The flag also catches a modulation menu that was dismissed with a null
  // menu, and is cleared at once so that the next answer from menu_ is not misrouted.
  if (modMenuOpen_ || (menu && menu != &menu_)) {
    modMenuOpen_ = false;
    modMenu_.take(this, menu);
    return;
  }
  Corvalith* p = plug_();
  const IPopupMenu::Item* item = menu ? menu->GetChosenItem() : nullptr;
  if (!p || !item || menuPart_ < 0) return;
  if (menuKind_ == 0) {
    put_(kParam[menuPart_], menu->GetChosenItemIdx());
  } else if (vxarpui::learnPick(*p, item->GetText(), kParam[menuPart_]) && GetUI()) {
    GetUI()->SetAllControlsDirty();
  }
}

bool VXArpXMorph::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  Corvalith* p = plug_();
  if (!p) return false;
  std::uint32_t h = 2166136261u;
  const auto mix = [&h](std::int64_t v) { h = (h ^ static_cast<std::uint32_t>(v)) * 16777619u; };
  mix(value_(kTarget) + 1);
  for (int part : {kA, kB, kMotion, kLength, kSync}) mix(value_(part));
  mix(value_(kArp) + 1);
  // Steps of 1/4096 keep smaller differences from causing repaints.
  mix(std::lround(vxface::param(*p, kParam[kFader])->Value() * 4096));
  // Changes while the engine moves the morph, which keeps the position ring in Draw moving without
  // mouse input.
  mix(std::lround(vxface::arpPatterns(*p).morphPosition() * 4096) + 7);
  // Catches edits made elsewhere, such as a new pattern length, that alter the marks.
  mix(ticks_() * 131);
  if (h == hash_) return false;
  hash_ = h;
  return true;
}

void VXArpXMorph::Draw(IGraphics& g) {
  Corvalith* p = plug_();
  if (!p) return;
  // The clamps protect the six-entry name tables below from a value out of range.
  const int target = std::clamp(value_(kTarget), 0, 5), motion = std::clamp(value_(kMotion), 0, 5);
  const bool off = target == kTargetOff, sync = value_(kSync) != 0;
  const IColor base = vxarpui::baseColor(), frame = vxarpui::frameColor(), text = vxarpui::textColor();
  const IText font(10, text, "Roboto-Regular");
  g.DrawText(font.WithFGColor(off ? IColor(200, 150, 175, 200) : VXD::accentMain).WithAlign(EAlign::Near), "X-MORPH", partRect(kLabel));
  // Dimming affects only the ink; a dimmed part still opens its menu or toggles.
  const auto selector = [&](int part, const std::string& label, bool lit, bool dimmed) {
    const IRECT r = partRect(part).GetPadded(-0.5f);
    g.FillRoundRect(lit ? kLit : base, r, 4);
    g.DrawRoundRect(hover_ == part ? kLit : frame, r, 4, nullptr, 1.1f);
    const IColor ink = lit ? IColor(255, 30, 28, 34) : text;
    g.DrawText(font.WithFGColor(dimmed ? IColor(90, ink.R, ink.G, ink.B) : ink), label.c_str(), r);
  };
  const bool patterns = target == kPatternSteps || target == kPatternSelect;
  selector(kTarget, kTgt[target], false, false);
  // Patterns are stored from 0 and shown from 1, so 15 reads as A 16.
  selector(kA, "A " + std::to_string(std::clamp(value_(kA), 0, 15) + 1), false, !patterns);
  selector(kB, "B " + std::to_string(std::clamp(value_(kB), 0, 15) + 1), false, !patterns);
  selector(kMotion, kMot[motion], motion != 0, off);
  selector(kLength, std::string(kLenS[std::clamp(value_(kLength), 0, 7)]) + (sync ? " bar" : " s"), false, off || motion == 0);
  selector(kSync, "Sync", sync, off || motion == 0);
  selector(kArp, kArpS[std::clamp(value_(kArp), 0, 2)], false, off || target == kArpSteps);
  const IRECT f = partRect(kFader), t = track();
  g.FillRoundRect(base, f.GetPadded(-0.5f), 4);
  g.DrawRoundRect(hover_ == kFader ? kLit : frame, f.GetPadded(-0.5f), 4, nullptr, 1.1f);
  const int ticks = ticks_();
  // At least two marks are needed because the spacing divides by ticks - 1; five marks fall at 0,
  // 0.25, 0.5, 0.75 and 1. Above 64 they are left out.
  if (ticks >= 2 && ticks <= 64)
    for (int k = 0; k < ticks; ++k) {
      const float x = t.L + t.W() * static_cast<float>(k) / static_cast<float>(ticks - 1);
      g.DrawLine(IColor(70, text.R, text.G, text.B), x, f.T + 4, x, f.B - 4);
    }
  g.FillRoundRect(frame, t, 2);
  const float v = static_cast<float>(std::clamp(vxface::param(*p, kParam[kFader])->Value(), 0.0, 1.0));
  const float vx = t.L + v * t.W();
  g.FillRoundRect(IColor(off ? 90 : 220, VXD::accentMain.R, VXD::accentMain.G, VXD::accentMain.B), IRECT(t.L, t.T, vx, t.B), 2);
  g.FillRoundRect(off ? IColor(140, kLit.R, kLit.G, kLit.B) : kLit, IRECT(vx - 4, f.T + 3, vx + 4, f.B - 3), 2);
  const float pos = vxface::arpPatterns(*p).morphPosition();
  // The ring marks the engine's position only where it differs visibly from the fader; a negative
  // position draws none.
  if (!off && pos >= 0 && std::fabs(pos - v) > 0.002f)
    g.DrawCircle(VXD::accentMain, t.L + std::clamp(pos, 0.0f, 1.0f) * t.W(), t.MH(), 5, nullptr, 1.6f);
}

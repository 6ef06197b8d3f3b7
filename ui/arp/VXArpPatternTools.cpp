// The pattern editor's header tools: the generator with its key and scale,
// SHIFT, the level ramps of the lane in view, the MOD lane chips with the
// drag-to-modulate dot and their menu, and the MIDI-learn items of the
// bank and song menus.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "ui/arp/ArpControls.h"
#include "ui/arp/ArpEditorInk.h"
#include "ui/arp/ArpGenerator.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/ModParamMap.h"

using namespace iplug::igraphics;

namespace {

using namespace vxarpink;
constexpr int kFixedNotes = 1505;
// Must equal the constant of the same name in VXArpPatternMenus.cpp, where addShapeMenu_ writes
// these tags. It also has to lie above kMaxDest so that shape and destination tags stay apart.
constexpr int kShapeTag = 20000;
// Sources run four per arpeggiator, one for each MOD lane: 62 to 65 for arp_ 0, 66 to 69 for arp_
// 1.
constexpr int kModSourceFirst = 62;
constexpr int kMaxDest = 788;
constexpr float kModAmount = 0.5f;


// Steps a linear congruential sequence, so two runs that read the same clock value still get
// different seeds. The unsigned arithmetic wraps by definition.
std::uint32_t Salt() {
  static std::uint32_t salt = 0;
  salt = salt * 1664525u + 1013904223u;
  return salt;
}

} // namespace

const int VXArpPatternEditor::kFollowMidi[2] = {1178, 1199};

IColor VXArpPatternEditor::laneColor(int id) {
  switch (id) {
  case kPitch: return VXStyle::glArpPitch;
  case kGate: return VXStyle::glArpGate;
  case kMute: return VXStyle::glArpMute;
  case kRatchet: return VXStyle::glArpRatchet;
  case kTie: return VXStyle::glArpTie;
  case kChord: return VXStyle::glArpChord;
  case kMod: return VXStyle::glArpMod;
  case kAccent: return VXStyle::glArpAccent;
  case kDelay: return VXStyle::glArpDelay;
  default: return VXD::accentMain;
  }
}

// ---- generator ------------------------------------------------------------------------------------------

IRECT VXArpPatternEditor::genButtonRect_() const { return IRECT(mRECT.R - 81, topY() + 4, mRECT.R - 7, topY() + 17); }
IRECT VXArpPatternEditor::genScaleRect_() const { return IRECT(mRECT.R - 199, topY() + 4, mRECT.R - 87, topY() + 17); }
IRECT VXArpPatternEditor::genKeyRect_() const { return IRECT(mRECT.R - 249, topY() + 4, mRECT.R - 203, topY() + 17); }

// Fixed notes win over following MIDI: 2 when the first switch is on, otherwise 1 or 0 by the
// second. The const_cast is there because GetDelegate is not const.
int VXArpPatternEditor::genMode_() const {
  const iplug::IEditorDelegate* d = const_cast<VXArpPatternEditor*>(this)->GetDelegate();
  if (!d) return 0;
  if (d->GetParam(kFixedNotes + arp_)->Value() >= 0.5) return 2;
  return d->GetParam(kFollowMidi[arp_])->Value() >= 0.5 ? 1 : 0;
}

// Hands the selected pattern, mode, key, scale and seed to the generator. The undo step is pushed
// last, so it records the finished result.
void VXArpPatternEditor::genRun_(bool song) {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const int P = pats.selected(arp_);
  const auto now = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint32_t seed = now ^ Salt();
  if (song) vxarpgen::generateSong(pats, arp_, P, genMode_(), genKey_[arp_], genScale_[arp_], seed);
  else vxarpgen::generatePattern(pats, arp_, P, genMode_(), genKey_[arp_], genScale_[arp_], seed, -1, false);
  ++genRuns_;
  playStepShown_ = -1;
  redraw_();
  pushUndo_();
}

// Returns true for a click inside one of the three boxes, whether or not the mouse button used
// does something there. menuKind_ is set before the menu opens and tells the menus apart: 1 key, 2
// scale, 3 generate.
bool VXArpPatternEditor::genHit_(float x, float y, const IMouseMod& mod) {
  const int P = vxface::arpPatterns(*plug_()).selected(arp_);
  if (genButtonRect_().Contains(x, y)) {
    if (mod.R) {
      menu_.Clear();
      char b[48];
      std::snprintf(b, sizeof b, "Generate Pattern %d", P + 1);
      menu_.AddItem(b);
      std::snprintf(b, sizeof b, "Generate Song from Pattern %d", P + 1);
      menu_.AddItem(b);
      menuKind_ = 3;
      openMenu_(x, y);
    } else if (mod.L) {
      genRun_(false);
    }
    return true;
  }
  if (genKeyRect_().Contains(x, y)) {
    menu_.Clear();
    for (int k = 0; k < 12; ++k) menu_.AddItem(kPc[k])->SetChecked(k == genKey_[arp_]);
    menuKind_ = 1;
    openMenu_(x, y);
    return true;
  }
  if (genScaleRect_().Contains(x, y)) {
    menu_.Clear();
    for (int s = 0; s < vxarpgen::kScales; ++s) menu_.AddItem(vxarpgen::scale(s).name)->SetChecked(s == genScale_[arp_]);
    menuKind_ = 2;
    openMenu_(x, y);
    return true;
  }
  return false;
}

void VXArpPatternEditor::drawGen_(IGraphics& g) {
  for (const IRECT& r : {genKeyRect_(), genScaleRect_()}) {
    g.FillRoundRect(kButton, r, 3);
    Outline(g, kFrame, r, 3);
  }
  const std::string key = std::string("Key ") + kPc[std::clamp(genKey_[arp_], 0, 11)];
  Text(g, key.c_str(), genKeyRect_(), 9.5f, A(kLight, fixed_() ? 255 : 110));
  Text(g, vxarpgen::scale(genScale_[arp_]).name, genScaleRect_(), 9.5f, kLight);
  g.FillRoundRect(A(VXD::accentMain, 210), genButtonRect_(), 3);
  Outline(g, kLight, genButtonRect_(), 3);
  Text(g, "GENERATE", genButtonRect_(), 9.5f, kDark);
}

// ---- SHIFT ----------------------------------------------------------------------------------------------

IRECT VXArpPatternEditor::shiftRect_(int which) const {
  const float L = mRECT.L, t = topY() + 4, b = topY() + 17;
  // 1 is minus, 2 the value box, 3 plus and 4 the label; other numbers give the whole strip, which
  // shiftHit_ tests first.
  switch (which) {
  case 1: return IRECT(L + 283, t, L + 299, b);
  case 2: return IRECT(L + 301, t, L + 331, b);
  case 3: return IRECT(L + 333, t, L + 349, b);
  case 4: return IRECT(L + 247, t, L + 281, b);
  default: return IRECT(L + 247, t, L + 349, b);
  }
}

// Returns false when the clamped value is already stored, so a click on plus at 48 adds no undo
// step. Pushing undo is left to the caller.
bool VXArpPatternEditor::setShift_(int value) {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  auto& b = pats.bank(arp_);
  const int p = pats.selected(arp_);
  value = std::clamp(value, -48, 48);
  if (b.transpose[p] == value) return false;
  {
    const auto hold = pats.editing();
    b.transpose[p] = value;
  }
  redraw_();
  return true;
}

int VXArpPatternEditor::shift_() const {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  return pats.bank(arp_).transpose[pats.selected(arp_)];
}

bool VXArpPatternEditor::shiftHit_(float x, float y, const IMouseMod& mod) {
  if (!shiftRect_(0).Contains(x, y)) return false;
  if (!mod.L) return true;
  const int step = mod.S ? 12 : 1;
  if (shiftRect_(1).Contains(x, y)) {
    if (setShift_(shift_() - step)) pushUndo_();
  } else if (shiftRect_(3).Contains(x, y)) {
    if (setShift_(shift_() + step)) pushUndo_();
  } else if (shiftRect_(2).Contains(x, y)) {
    shiftDrag_ = true;
    shiftDragY_ = y;
    shiftDragFrom_ = shift_();
    redraw_();
  }
  return true;
}

void VXArpPatternEditor::drawShift_(IGraphics& g) {
  Text(g, "SHIFT", shiftRect_(4), 9, IColor(200, 150, 175, 200), EAlign::Near);
  for (int which : {1, 3}) {
    const IRECT b = shiftRect_(which);
    g.FillRoundRect(kButton, b, 3);
    Outline(g, kFrame, b, 3);
    g.DrawLine(kLight, b.MW() - 3.5f, b.MH(), b.MW() + 3.5f, b.MH(), nullptr, 1.4f);
    if (which == 3) g.DrawLine(kLight, b.MW(), b.MH() - 3.5f, b.MW(), b.MH() + 3.5f, nullptr, 1.4f);
  }
  const int t = shift_();
  const IRECT box = shiftRect_(2);
  g.FillRoundRect(t != 0 ? A(VXD::accentMain, 200) : kDark, box, 3);
  Outline(g, shiftDrag_ ? kLight : kFrame, box, 3);
  char s[8];
  std::snprintf(s, sizeof s, t != 0 ? "%+d" : "%d", t);
  Text(g, s, box, 10, t != 0 ? kDark : kLight);
}

// ---- level ramps ----------------------------------------------------------------------------------------

int VXArpPatternEditor::levLane_() const {
  // The result is the row in laneRange, from 0 to 8, or -1 for a lane without ramps. MOD lanes
  // take rows 4 to 7. In fixed mode the pitch lane holds octaves and has no row.
  switch (lane_) {
  case kVel: return 0;
  case kGate: return 1;
  case kChance: return 2;
  case kPitch: return fixed_() ? -1 : 3;
  case kMod: return 4 + std::clamp(modLane_, 0, 3);
  case kDelay: return 8;
  default: return -1;
  }
}

// Turns the stored bytes into heights from 0 to 1: lower start, lower end, upper start, upper end.
// The upper pair is stored as distance from the top, so four zero bytes mean the full range; a
// hiStart of 51 gives 1 - 0.2 = 0.8.
void VXArpPatternEditor::levValues_(int row, float (&v)[4]) const {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const auto& r = pats.bank(arp_).laneRange[pats.selected(arp_)][row];
  v[0] = r.loStart / 255.0f;
  v[1] = r.loEnd / 255.0f;
  v[2] = 1 - r.hiStart / 255.0f;
  v[3] = 1 - r.hiEnd / 255.0f;
}

float VXArpPatternEditor::levY_(float v) const { return patternBottom() - 1 - std::clamp(v, 0.0f, 1.0f) * (laneHeight() - 2); }

// Pair 0 is the lower ramp and 1 the upper, side 0 the start and 1 the end, which gives index 2 *
// pair + side: the upper end is v[3].
IRECT VXArpPatternEditor::levHandle_(int pair, int side, const float* v) const {
  const float x = side == 0 ? mRECT.L + 8 : mRECT.R - 8;
  const float y = levY_(v[2 * pair + side]);
  return IRECT(x - 5, y - 5, x + 5, y + 5);
}

bool VXArpPatternEditor::levDown_(float x, float y, const IMouseMod& mod) {
  const int row = levLane_();
  // The padding lets handles be caught that stick out of the lane when their value is at 0 or 1.
  if (row < 0 || !laneRect().GetPadded(6).Contains(x, y)) return false;
  float v[4];
  levValues_(row, v);
  // The upper pair is tested first, so it wins where handles overlap.
  for (int pair : {1, 0})
    for (int side : {0, 1})
      if (levHandle_(pair, side, v).Contains(x, y)) {
        if (mod.R) {
          levMenuRow_ = row;
          menu_.Clear();
          menu_.AddItem("Reset Levels");
          bankMenuOpen_ = songMenuOpen_ = stepMenuOpen_ = modMenuOpen_ = false;
          openMenu_(x, y);
          return true;
        }
        levDragPair_ = pair;
        // Shift moves just the start of the ramp, Ctrl just the end, and no key both, whichever of
        // the two handles was caught.
        levDragMode_ = mod.S ? 0 : (mod.C ? 1 : 2);
        levDragY_ = y;
        levDragFrom_[0] = v[2 * pair];
        levDragFrom_[1] = v[2 * pair + 1];
        return true;
      }
  return false;
}

// Works from the values at mouse down, not from the last move, so an end that ran into 0 or 1
// regains its distance when the mouse comes back. No undo step is pushed here.
void VXArpPatternEditor::levDrag_(float y) {
  const int row = levLane_();
  if (row < 0) return;
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  auto& r = pats.bank(arp_).laneRange[pats.selected(arp_)][row];
  // Upward movement is positive, and the usable lane height equals 1. The max keeps a very low
  // lane from dividing by zero or by a negative number.
  const float d = (levDragY_ - y) / std::max(laneHeight() - 2, 1.0f);
  const auto store = [&](float value) {
    // The upper pair is mirrored before it is stored, the reverse of levValues_: a lower value of
    // 0.4 becomes 102, an upper value of 0.8 becomes 51.
    const float stored = levDragPair_ == 0 ? 255 * value : 255 * (1 - value);
    return static_cast<std::uint8_t>(std::lround(std::clamp(stored, 0.0f, 255.0f)));
  };
  const auto hold = pats.editing();
  if (levDragMode_ != 1) (levDragPair_ == 0 ? r.loStart : r.hiStart) = store(std::clamp(levDragFrom_[0] + d, 0.0f, 1.0f));
  if (levDragMode_ != 0) (levDragPair_ == 0 ? r.loEnd : r.hiEnd) = store(std::clamp(levDragFrom_[1] + d, 0.0f, 1.0f));
  redraw_();
}

void VXArpPatternEditor::levReset_(int row) {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  {
    const auto hold = pats.editing();
    pats.bank(arp_).laneRange[pats.selected(arp_)][std::clamp(row, 0, 8)] = {0, 0, 0, 0};
  }
  redraw_();
  pushUndo_();
}

void VXArpPatternEditor::drawLev_(IGraphics& g) {
  const int row = levLane_();
  if (row < 0) return;
  float v[4];
  levValues_(row, v);
  // A ramp counts as set once one of its ends has left the neutral edge. Unset ones show dimmed
  // handles and no line, so they can still be found and dragged.
  const bool lowerOn = v[0] > 0 || v[1] > 0, upperOn = v[2] < 1 || v[3] < 1;
  const IColor c = A(laneColor(lane_), lowerOn || upperOn ? 230 : 70);
  for (int pair : {0, 1}) {
    const bool on = pair == 0 ? lowerOn : upperOn;
    const IRECT a = levHandle_(pair, 0, v), b = levHandle_(pair, 1, v);
    if (on) g.DrawLine(c, a.MW(), a.MH(), b.MW(), b.MH(), nullptr, 1.4f);
    for (const IRECT& h : {a, b}) {
      const IRECT sq(h.MW() - 3.5f, h.MH() - 3.5f, h.MW() + 3.5f, h.MH() + 3.5f);
      g.FillRect(on ? c : A(c, 110), sq);
      g.DrawRect(IColor(200, 12, 16, 26), sq);
    }
  }
}

// ---- MOD lanes ------------------------------------------------------------------------------------------

IRECT VXArpPatternEditor::modDotR_() const {
  if (headerH_ > 0) {
    const float side = std::min(16.0f, headerH_ - 6), l = mRECT.L + tabsX_ + 602, cy = mRECT.T + headerH_ / 2;
    return IRECT(l, cy - side / 2, l + side, cy + side / 2);
  }
  return IRECT(mRECT.R - 413, mRECT.T + 4, mRECT.R - 399, mRECT.T + 17);
}

IRECT VXArpPatternEditor::modChipRect_(int c) const {
  if (c < 0 || c > 3) return IRECT();
  if (headerH_ > 0) {
    const float l = mRECT.L + tabsX_ + 509 + 22.0f * static_cast<float>(c);
    return IRECT(l, mRECT.T + 2, l + 20, mRECT.T + headerH_ - 4);
  }
  const IRECT dot = modDotR_();
  // The row of chips ends 6 units before the dot: the last one starts at -79 + 57 = -22 and is 16
  // wide.
  const float l = dot.L - 79 + 19.0f * static_cast<float>(c);
  return IRECT(l, dot.T, l + 16, dot.B);
}

IRECT VXArpPatternEditor::modSelRect_() const { return IRECT(modChipRect_(0).L, modChipRect_(0).T, modDotR_().R, modChipRect_(0).B); }

int VXArpPatternEditor::modChipAt_(float x, float y) const {
  for (int c = 0; c < 4; ++c)
    if (modChipRect_(c).Contains(x, y)) return c;
  return -1;
}

int VXArpPatternEditor::modSource_() const { return kModSourceFirst + 4 * arp_ + std::clamp(modLane_, 0, 3); }

// Counts the extra slots fed by the chosen MOD lane. A destination of 0 marks a slot without a
// target and is skipped. firstDest may be null and is left untouched when no route is found.
int VXArpPatternEditor::modRoutes_(int* firstDest) {
  Corvalith* p = plug_();
  if (!p) return 0;
  int count = 0;
  const int n = vxface::extraModSlotCount(*p);
  for (int i = 0; i < n; ++i) {
    const vxnode::ExtraSlot r = vxface::extraModSlot(*p, i);
    if (r.source != modSource_() || r.dest == 0) continue;
    if (count++ == 0 && firstDest) *firstDest = r.dest;
  }
  return count;
}

// A negative step means that the menu belongs to the lane as a whole, so the Value submenu is left
// out. modMenuStep_ keeps the step for modMenuPick_.
void VXArpPatternEditor::openModMenu_(int step, float x, float y) {
  menu_.Clear();
  modMenuStep_ = step;
  auto* dests = new IPopupMenu();
  VXModMatrixList::buildPickerMenuInto(*dests, 1);
  menu_.AddItem("Modulate", dests);
  if (const int routes = modRoutes_(nullptr); routes > 0) {
    char b[32];
    std::snprintf(b, sizeof b, "Remove Routes (%d)", routes);
    menu_.AddItem(b);
  }
  menu_.AddSeparator();
  if (step >= 0) {
    auto* values = new IPopupMenu();
    const float v = edited_().mod[std::clamp(modLane_, 0, 3)][std::min(step, kCap - 1)];
    const int shown = static_cast<int>(std::lround(100 * std::clamp(v, 0.0f, 1.0f)));
    for (int pc : {100, 75, 50, 25, 0}) {
      char b[24];
      std::snprintf(b, sizeof b, "Value: %d%%", pc);
      values->AddItem(b)->SetChecked(pc == shown);
    }
    menu_.AddItem("Value", values);
  }
  menu_.AddItem("Reset Mod Lane");
  addShapeMenu_(menu_);
  modMenuOpen_ = true;
  bankMenuOpen_ = songMenuOpen_ = stepMenuOpen_ = false;
  openMenu_(x, y);
}

// Three kinds of item share this menu: tags from kShapeTag up are shapes, 1 to kMaxDest are
// destinations, and the remaining ones are matched by label.
void VXArpPatternEditor::modMenuPick_(int tag, const std::string& text) {
  Corvalith* p = plug_();
  IGraphics* g = GetUI();
  if (tag >= kShapeTag) {
    applyShape_(tag - kShapeTag);
    pushUndo_();
    return;
  }
  if (tag >= 1 && tag <= kMaxDest) {
    if (const auto& routes = vxmoddrag::routesForUI(g); routes.add)
      routes.add(static_cast<std::uint8_t>(modSource_()), static_cast<std::uint16_t>(tag), kModAmount);
    if (g) g->SetAllControlsDirty();
    return;
  }
  const Lanes l = edited_();
  float* lane = l.mod[std::clamp(modLane_, 0, 3)];
  if (text.rfind("Remove Routes", 0) == 0) {
    vxface::removeExtraModSlotsBySrc(*p, static_cast<std::uint8_t>(modSource_()));
    if (g) g->SetAllControlsDirty();
  } else if (text.rfind("Value: ", 0) == 0 && modMenuStep_ >= 0) {
    {
      const auto hold = editing_();
      // 7 is the length of "Value: ", and atoi stops at the percent sign: "Value: 75%" stores
      // 0.75.
      lane[std::min(modMenuStep_, kCap - 1)] = std::clamp(std::atoi(text.c_str() + 7), 0, 100) / 100.0f;
    }
    pushUndo_();
    redraw_();
  } else if (text == "Reset Mod Lane") {
    {
      const auto hold = editing_();
      for (int s = 0; s < kCap; ++s) lane[s] = 0.0f;
    }
    pushUndo_();
    redraw_();
  }
}

void VXArpPatternEditor::drawModSel_(IGraphics& g) {
  const Lanes l = edited_();
  for (int c = 0; c < 4; ++c) {
    const IRECT r = modChipRect_(c);
    const bool sel = c == std::clamp(modLane_, 0, 3) && lane_ == kMod;
    g.FillRoundRect(sel ? A(VXStyle::glArpMod, 200) : kButton, r, 3);
    Outline(g, sel ? kLight : A(VXStyle::glArpMod, 150), r, 3);
    Text(g, std::to_string(c + 1).c_str(), r, headerH_ > 0 ? 10.0f : 9.0f, sel ? kDark : kLight);
    bool any = false;
    // One nonzero step is enough; the small dot then marks an unselected lane that holds data.
    for (int s = 0; s < kCap && !any; ++s) any = l.mod[c][s] != 0.0f;
    if (any && !sel) g.FillCircle(VXStyle::glArpMod, r.R - 3, r.T + 3, 1.6f);
  }
  const IRECT d = modDotR_();
  const float r = std::min(d.W(), d.H()) / 2 - 1;
  const IColor src = vxModSrcColor(modSource_());
  g.FillCircle(A(src, modDrag_ ? 150 : 60), d.MW(), d.MH(), r + 1.5f);
  g.FillCircle(IColor(255, 20, 22, 28), d.MW(), d.MH(), r);
  g.DrawCircle(src, d.MW(), d.MH(), r, nullptr, 1.4f);
  if (modRoutes_(nullptr) > 0) g.FillCircle(src, d.MW(), d.MH(), 0.45f * r);
}

// Searches from the topmost control down and stops before index 0, the background. The editor
// itself is skipped. With needParam, controls that are disabled or have no parameter let the
// search go on to what lies beneath them.
IControl* VXArpPatternEditor::controlUnder_(float x, float y, bool needParam) {
  IGraphics* g = GetUI();
  if (!g) return nullptr;
  for (int i = g->NControls() - 1; i >= 1; --i) {
    IControl* c = g->GetControl(i);
    if (!c || c == this || c->IsHidden() || g->IsRemoved(c) || !c->GetRECT().Contains(x, y)) continue;
    if (needParam && (c->IsDisabled() || c->GetParamIdx() < 0)) continue;
    return c;
  }
  return nullptr;
}

// Start and current point begin equal. modDragEnd_ must follow, as it clears the active flag and
// the source again.
void VXArpPatternEditor::modDragBegin_(float x, float y) {
  auto& m = vxmoddrag::ModDragManager::forUI(GetUI());
  m.active = true;
  m.sourceId = static_cast<std::uint8_t>(modSource_());
  m.startX = m.curX = x;
  m.startY = m.curY = y;
  modDrag_ = true;
  redraw_();
}

void VXArpPatternEditor::modDragMove_(float x, float y) {
  auto& m = vxmoddrag::ModDragManager::forUI(GetUI());
  m.curX = x;
  m.curY = y;
  IControl* hover = controlUnder_(x, y, false);
  // The two controls are marked dirty just when the target changes: the one left behind and the
  // new one.
  if (hover != modHover_) {
    if (modHover_) modHover_->SetDirty(false);
    if (hover) hover->SetDirty(false);
    modHover_ = hover;
  }
  redraw_();
}

void VXArpPatternEditor::modDragEnd_(float x, float y) {
  modDrag_ = false;
  if (modHover_) modHover_->SetDirty(false);
  modHover_ = nullptr;
  IGraphics* g = GetUI();
  // The drop asks for an enabled control with a parameter, so it can land on a different control
  // than the one hovered while moving.
  if (IControl* target = controlUnder_(x, y, true)) {
    // 0 means that the parameter is no modulation destination, and the drop then adds no route.
    const std::uint16_t dest = vxmoddrag::paramToModDest(target->GetParamIdx());
    if (const auto& routes = vxmoddrag::routesForUI(g); dest != 0 && routes.add)
      routes.add(static_cast<std::uint8_t>(modSource_()), dest, kModAmount);
  }
  auto& m = vxmoddrag::ModDragManager::forUI(g);
  m.active = false;
  m.sourceId = 0;
  if (g) g->SetAllControlsDirty();
}

// ---- MIDI learn in the strip menus -----------------------------------------------------------------------

void VXArpPatternEditor::addLearn_(int target) {
  // Remembered for learnPick_, which gets just the item text and needs to know which action the
  // menu was opened for.
  learnKey_ = target;
  menu_.AddSeparator();
  if (Corvalith* p = plug_()) {
    const int cc = vxface::learnedController(*p, target);
    // A negative controller number means none is learned, which also leaves out the Clear item.
    menu_.AddItem(cc >= 0 ? ("MIDI Learn  (CC " + std::to_string(cc) + ")").c_str() : "MIDI Learn");
    if (cc >= 0) menu_.AddItem("Clear MIDI Learn");
    // Shown while some target is armed, even if it is another one than this menu's.
    if (vxface::learnArmedTarget(*p) >= 0) menu_.AddItem("Cancel MIDI Learn");
  }
}

// False tells the caller that the text was not handled as a learn item and should be tried against
// its own menu.
bool VXArpPatternEditor::learnPick_(const std::string& text) {
  Corvalith* p = plug_();
  if (!p || learnKey_ < 0) return false;
  if (text == "Switch on each press" || !vxarpui::learnPick(*p, text, learnKey_)) return false;
  if (GetUI()) GetUI()->SetAllControlsDirty();
  return true;
}

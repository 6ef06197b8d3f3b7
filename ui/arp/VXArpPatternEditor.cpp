// The pattern editor's model side: geometry, lane values, the change test,
// the mouse gestures on the grid, the lanes, the top bar and the strips,
// and the bank's clicks, moves and menus.
#include "ui/arp/VXArpPatternEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/EditorFace.h"
#include "framework/plugin/IParam.h"
#include "framework/graphics/IGraphics.h"

using namespace iplug::igraphics;

const char* const VXArpPatternEditor::kNames[kTabs] = {"VEL",  "PITCH", "GATE", "CHANCE", "MUTE", "RATCHET",
                                                       "TIE",  "CHORD", "MOD",  "ACCENT", "DELAY"};

namespace {

// Parameter index for arpeggiator 0. fixed_() adds arp_, so arpeggiator 1 reads index 1506.
constexpr int kFixedNotes = 1505;
// Pixels of pointer travel per step of a length or SHIFT drag.
constexpr int kLenDragPx = 6;
// Horizontal pixels between press and pointer before a pattern drag gets a target. Below that the
// release moves nothing and the press stays a plain click.
constexpr float kDragThreshold = 6.0f;
// The 32-bit FNV-1a basis and prime. Mix feeds whole words instead of bytes, so the results differ
// from a bytewise FNV-1a of the same data.
constexpr std::uint32_t kFnvBasis = 0x811C9DC5u;
constexpr std::uint32_t kFnvPrime = 0x01000193u;
constexpr std::uint32_t kGolden = 0x9E3779B9u;

// Order matters: the same words mixed in another sequence give another hash, so the callers keep a
// fixed order.
void Mix(std::uint32_t& h, std::uint32_t v) { h = (h ^ v) * kFnvPrime; }
std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
int Clamp(int v, int lo, int hi) { return std::clamp(v, lo, hi); }
float Clampf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

} // namespace

VXArpPatternEditor::VXArpPatternEditor(const IRECT& r) : IControl(r, -1) { SetWantsRightClick(true); }

// The const_cast picks the non-const GetDelegate(). The result may be null, which the event
// handlers test first.
Corvalith* VXArpPatternEditor::plug_() const {
  return vxface::instrument(const_cast<VXArpPatternEditor*>(this)->GetDelegate());
}

// Dereferences plug_() without a test, so a caller has to know beforehand that the instrument
// exists.
VXArpPatternEditor::Lanes VXArpPatternEditor::edited_() { return vxface::arpPatterns(*plug_()).edited(arp_); }

// The gate is held for as long as the returned object lives, so callers bind it to a named local.
// Holds can nest: for the CHORD lane allBegin_ calls allDrag_, which takes the gate again.
vxnode::ArpGateLock VXArpPatternEditor::editing_() { return vxface::arpPatterns(*plug_()).editing(); }

// Clamped to 1..128, so loops up to this length stay inside the lanes whatever is stored. Without
// an instrument it answers 16.
int VXArpPatternEditor::length_() {
  if (!plug_()) return 16;
  return Clamp(*edited_().length, 1, kCap);
}

void VXArpPatternEditor::pushUndo_() {
  if (Corvalith* p = plug_()) vxface::pushAuxUndo(*p, true);
}

// This switch changes two things together: the grid has 12 rows instead of 16, and the PITCH tab
// reads and writes octave instead of pitch. Without a delegate it is false.
bool VXArpPatternEditor::fixed_() const {
  const iplug::IEditorDelegate* d = GetDelegate();
  return d && static_cast<int>(d->GetParam(kFixedNotes + arp_)->Value()) != 0;
}

void VXArpPatternEditor::setArp(int arp) {
  arp_ = arp != 0 ? 1 : 0;
  playStepShown_ = -1;
  redraw_();
}

// The offset is clamped before the comparison, so repeated calls with the same negative offset
// match the stored 0 and cause no redraw.
void VXArpPatternEditor::setStrip(float headerH, float tabsX) {
  tabsX = std::max(0.0f, tabsX);
  if (headerH == headerH_ && tabsX == tabsX_) return;
  headerH_ = headerH;
  tabsX_ = tabsX;
  redraw_();
}

// ---- geometry --------------------------------------------------------------------------------------------

VXArpPatternEditor::View VXArpPatternEditor::view_(int length) const {
  View v;
  length = Clamp(length, 1, kCap);
  // Up to 32 steps share the full width on one page, and the stored page number is ignored.
  if (length <= kPageSteps) {
    v.count = length;
    return v;
  }
  // Rounds up: 40 steps give (40 + 31) / 32 = 2 pages.
  v.pages = (length + kPageSteps - 1) / kPageSteps;
  // The stored page can lie past the end after the length shrank, so it is limited here at each
  // use.
  v.page = Clamp(page_[arp_], 0, v.pages - 1);
  v.first = v.page * kPageSteps;
  // The last page keeps 32 columns too. With 40 steps, page 1 starts at step 32 and its columns
  // 8..31 hold no step; stepAt answers -1 for those.
  v.count = kPageSteps;
  return v;
}

// An x beyond either side counts as the outermost column, so a lane paint that leaves sideways
// goes on writing the edge step. The result is -1 for a column past the pattern's end.
int VXArpPatternEditor::stepAt(float x, int length) const {
  const View v = view_(length);
  const float x0 = mRECT.L + 3, w = ((mRECT.R - 3) - x0) / static_cast<float>(v.count);
  const int i = Clamp(static_cast<int>((x - x0) / w), 0, v.count - 1);
  const int s = v.first + i;
  return s < length ? s : -1;
}

// Rows count up from the bottom. In a grid 160 pixels high with 16 rows, a point 35 pixels above
// the bottom is row 3. Points outside give the nearest row.
int VXArpPatternEditor::degAt(float y) const {
  const int n = fixed_() ? 12 : 16;
  const IRECT gr = gridRect();
  return Clamp(static_cast<int>((gr.B - y) / ((gr.B - gr.T) / static_cast<float>(n))), 0, n - 1);
}

IRECT VXArpPatternEditor::gridRect() const {
  return IRECT(mRECT.L + 3, topY() + 19, mRECT.R - 3, patternBottom() - laneHeight() - 3);
}

IRECT VXArpPatternEditor::laneRect() const {
  return IRECT(mRECT.L + 3, patternBottom() - laneHeight(), mRECT.R - 3, patternBottom());
}

IRECT VXArpPatternEditor::laneSelRect_(int id) const {
  // Without a header band the rectangle is empty, so laneAt_ finds no tab.
  if (id < 0 || id >= kTabs || headerH_ <= 0) return IRECT();
  float x = mRECT.L + tabsX_ + 4;
  for (int k : kOrder) {
    // Tabs are laid out in kOrder, not in the order of the Lane values, so the widths are summed
    // until id turns up. VEL is round(1.17 * 23 + 4) = 31 wide and the next tab starts 34 pixels
    // further right.
    const float w = std::round(1.17f * static_cast<float>(kW[k]) + 4.0f);
    if (k == id) return IRECT(x, mRECT.T + 2, x + w, mRECT.T + headerH_ - 4);
    x += w + 3;
  }
  return IRECT();
}

// As OnMouseDown uses them: 1 shortens by a step, 2 is the value that can be dragged, 3 lengthens
// by a step. Any other number gives the whole bar.
IRECT VXArpPatternEditor::lenRect_(int which) const {
  const float x0 = mRECT.L + 7, t = topY() + 4, b = topY() + 17;
  switch (which) {
  case 1: return IRECT(x0 + 44, t, x0 + 60, b);
  case 2: return IRECT(x0 + 62, t, x0 + 88, b);
  case 3: return IRECT(x0 + 90, t, x0 + 106, b);
  default: return IRECT(x0, t, x0 + 106, b);
  }
}

IRECT VXArpPatternEditor::pageRect_(int n) const {
  const float t = topY() + 4, b = topY() + 17;
  // A negative n gives the box left of the page buttons, where the wheel's page area begins.
  if (n < 0) return IRECT(mRECT.L + 121, t, mRECT.L + 151, b);
  const float l = mRECT.L + 153 + 22.0f * static_cast<float>(n);
  return IRECT(l, t, l + 20, b);
}

int VXArpPatternEditor::laneAt_(float x, float y) const {
  for (int id = 0; id < kTabs; ++id)
    if (laneSelRect_(id).Contains(x, y)) return id;
  return -1;
}

IRECT VXArpPatternEditor::bankBox(int p) const {
  // The 64 pixels are 61 to the left of the first cell and 3 to the right of the last. The 1.5
  // pixel insets leave gaps of 3 pixels between boxes.
  const float w = (mRECT.W() - 64) / 16.0f, l = mRECT.L + 61 + static_cast<float>(p) * w;
  return IRECT(l + 1.5f, mRECT.B - 50, l + w - 1.5f, mRECT.B - 30);
}

IRECT VXArpPatternEditor::songBox(int s) const {
  // Songs use the columns of the first patterns, so eight songs fill the left half of the strip.
  const IRECT b = bankBox(s);
  return IRECT(b.L, mRECT.B - 24, b.R, mRECT.B - 4);
}

// Covers the gaps between boxes as well. OnMouseDown ends a press in a gap there; otherwise a
// right press would go on to open the step menu.
IRECT VXArpPatternEditor::bankRowRect_() const { return IRECT(mRECT.L + 3, mRECT.B - 50, mRECT.R - 3, mRECT.B - 29); }

IRECT VXArpPatternEditor::songRowRect_() const { return IRECT(mRECT.L + 3, mRECT.B - 24, mRECT.R - 3, mRECT.B - 3); }

int VXArpPatternEditor::bankBoxAt_(float x, float y) const {
  for (int p = 0; p < 16; ++p)
    if (bankBox(p).Contains(x, y)) return p;
  return -1;
}

// Ignores y and the gaps and clamps to 0..15, so a pattern drag has a target even when the pointer
// wanders off the strip.
int VXArpPatternEditor::bankBoxAtX_(float x) const {
  const float w = (mRECT.W() - 64) / 16.0f;
  return Clamp(static_cast<int>(std::floor((x - (mRECT.L + 61)) / w)), 0, 15);
}

int VXArpPatternEditor::songBoxAt_(float x, float y) const {
  for (int s = 0; s < 8; ++s)
    if (songBox(s).Contains(x, y)) return s;
  return -1;
}

// ---- lane values -----------------------------------------------------------------------------------------

float VXArpPatternEditor::laneGet_(const Lanes& l, int tab, int s) const {
  switch (tab) {
  case kVel: return l.level[s];
  case kPitch: return static_cast<float>(fixed_() ? l.octave[s] : l.pitch[s]);
  case kGate: return static_cast<float>(l.gate[s]);
  case kChance: return static_cast<float>(l.chance[s]);
  // Inverted: 1 means muted. Only bit 0 of on counts.
  case kMute: return l.on[s] & 1 ? 0.0f : 1.0f;
  case kRatchet: return static_cast<float>(l.ratchet[s]);
  case kTie: return l.tie[s] ? 1.0f : 0.0f;
  case kChord: return static_cast<float>(l.chord[s]);
  case kMod: return l.mod[Clamp(modLane_, 0, 3)][s];
  case kAccent: return l.accent[s] ? 1.0f : 0.0f;
  case kDelay: return static_cast<float>(l.delay[s]);
  default: return 0.0f;
  }
}

// The counterpart of laneGet_. Apart from CHORD the value is stored without a range check, so
// callers clamp it first as allDrag_ does, and they hold the gate.
void VXArpPatternEditor::laneSet_(const Lanes& l, int tab, int s, float v) const {
  const int r = static_cast<int>(std::lround(v));
  switch (tab) {
  case kVel: l.level[s] = v; break;
  case kPitch: (fixed_() ? l.octave[s] : l.pitch[s]) = r; break;
  case kGate: l.gate[s] = r; break;
  case kChance: l.chance[s] = r; break;
  case kMute: l.on[s] = v < 0.5f ? 1 : 0; break;
  case kRatchet: l.ratchet[s] = r; break;
  case kTie:
    l.tie[s] = v >= 0.5f ? 1 : 0;
    // A tied step is also switched on. Clearing the tie later does not switch it off again, so an
    // earlier mute is lost.
    if (l.tie[s]) l.on[s] = 1;
    break;
  case kChord: l.chord[s] = Clamp(r, 0, 19); break;
  case kMod: l.mod[Clamp(modLane_, 0, 3)][s] = v; break;
  case kAccent: l.accent[s] = v >= 0.5f ? 1 : 0; break;
  case kDelay: l.delay[s] = r; break;
  default: break;
  }
}

void VXArpPatternEditor::setLen_(int length, bool undo) {
  if (!plug_()) return;
  length = Clamp(length, 1, kCap);
  const Lanes l = edited_();
  // An unchanged length ends here with no redraw and no undo step, for example the minus button at
  // length 1.
  if (*l.length == length) return;
  {
    // The inner block releases the gate before pushUndo_ runs.
    const auto hold = editing_();
    *l.length = length;
  }
  // Turns to the page that holds the last step: length 32 shows page 0, length 33 page 1.
  page_[arp_] = (length - 1) / kPageSteps;
  redraw_();
  if (undo) pushUndo_();
}

// ---- change detection ------------------------------------------------------------------------------------

std::uint32_t VXArpPatternEditor::patternHash_(const Lanes& l) {
  std::uint32_t h = kFnvBasis;
  Mix(h, static_cast<std::uint32_t>(*l.length));
  // Covers all 128 slots, even those past the length, unlike patHash_.
  for (int s = 0; s < kCap; ++s) {
    Mix(h, static_cast<std::uint32_t>(l.degree[s]));
    Mix(h, l.on[s] & 1u);
    Mix(h, l.tie[s] ? 1u : 0u);
    Mix(h, static_cast<std::uint32_t>(l.ratchet[s]));
    Mix(h, Bits(l.level[s]));
    // One tag word per value off its default: the step's base, the lane's offset and the value's low byte.
    const std::uint32_t base = 0x7C000000u + 256u * static_cast<std::uint32_t>(s);
    // The sum wraps modulo 2^32. Pitch -1 on step 2 gives 0x7C000200 + 0xE2000000 + 0xFF =
    // 0x5E0002FF. The lane offset is what keeps pitch 5 and chord 5 on one step apart, since
    // values at their default mix nothing.
    const auto tag = [&](std::uint32_t lane, std::int32_t v) { Mix(h, base + lane + (static_cast<std::uint32_t>(v) & 0xFFu)); };
    if (l.pitch[s] != 0) tag(0xE2000000u, l.pitch[s]);
    if (l.gate[s] != 100) tag(0xEE000000u, l.gate[s]);
    if (l.chance[s] != 100) tag(0, l.chance[s]);
    if (l.chord[s] != 0) tag(0xC1000000u, l.chord[s]);
    // Unsigned wraparound: the offset is 0xAE000000. The flag has no value to add, so the tag
    // alone marks it.
    if (l.accent[s]) tag(0u - 0x52000000u, 0);
    if (l.octave[s] != 0) tag(0x90000000u, l.octave[s]);
    if (l.delay[s] != 0) tag(0x91000000u, l.delay[s]);
    for (int k = 0; k < 4; ++k)
      if (l.mod[k][s] != 0.0f) {
        // One tag per MOD lane, 0x100000 apart. The low byte can't carry a float, so the value's
        // bits follow as a word of their own.
        tag(0u - 0x2F000000u + 0x100000u * static_cast<std::uint32_t>(k), 0);
        Mix(h, Bits(l.mod[k][s]));
      }
  }
  return h;
}

std::uint32_t VXArpPatternEditor::patHash_(const Lanes& l) {
  std::uint32_t h = kFnvBasis;
  const int length = *l.length;
  Mix(h, static_cast<std::uint32_t>(length));
  // A length of zero or less leaves just the length word in the hash, and one above 128 can't read
  // past the lanes.
  for (int s = 0; s < std::min(length, kCap); ++s) {
    const float level = l.level[s];
    // Levels are compared in thousandths: 0.7504 and 0.7501 both give 750. NaN and infinity become
    // 0, because lround has no defined result for them.
    const long milli = std::isfinite(level) ? std::lround(static_cast<double>(level) * 1000.0) : 0;
    // Every step adds the same ten words, so no tags are needed. The added constants lift negative
    // values above zero: a pitch of -24..24 becomes 40..88, a delay of -50..50 becomes 78..178.
    const std::int32_t words[10] = {(l.on[s] & 1) | (l.tie[s] ? 2 : 0) | (l.accent[s] ? 4 : 0),
                                    l.degree[s],
                                    static_cast<std::int32_t>(milli),
                                    l.ratchet[s],
                                    l.pitch[s] + 64,
                                    l.gate[s],
                                    l.chance[s],
                                    l.chord[s],
                                    l.octave[s] + 8,
                                    l.delay[s] + 128};
    for (std::int32_t w : words) Mix(h, static_cast<std::uint32_t>(w));
  }
  return h;
}

// Covers what the strips depend on besides the lanes: selection, solo, chain, songs and the
// playing position. It takes no lock itself; IsDirty calls it under the gate.
std::uint32_t VXArpPatternEditor::bankHash_() {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const auto& b = pats.bank(arp_);
  std::uint32_t h = (static_cast<std::uint32_t>(pats.selected(arp_)) ^ kGolden) * kFnvPrime;
  Mix(h, static_cast<std::uint32_t>(pats.playingPattern(arp_) + 1));
  Mix(h, static_cast<std::uint32_t>(b.solo + 3));
  Mix(h, static_cast<std::uint32_t>(b.keySwitchArm + 5));
  for (int p = 0; p < 16; ++p) {
    Mix(h, static_cast<std::uint32_t>(b.keySwitch[p]));
    Mix(h, static_cast<std::uint32_t>(b.transpose[p] + 100));
    for (const auto& row : b.laneRange[p])
      for (std::uint8_t v : {row.loStart, row.loEnd, row.hiStart, row.hiEnd}) Mix(h, v);
  }
  Mix(h, static_cast<std::uint32_t>(b.muteMask));
  // Only the used part of the chain is hashed, and the clamp keeps a bad count from reading past
  // 16 entries. The songs below do the same with 32.
  const int chained = Clamp(b.chainLen, 0, 16);
  Mix(h, static_cast<std::uint32_t>(chained));
  for (int i = 0; i < chained; ++i) Mix(h, static_cast<std::uint32_t>(b.chain[i]));
  for (int p = 0; p < 16; ++p) Mix(h, pats.isInit(arp_, p) ? 1u : 2u);
  // Songs 0..7 give 2..9; every other value counts as no song and gives 1.
  Mix(h, b.selSong >= 0 && b.selSong <= 7 ? static_cast<std::uint32_t>(b.selSong + 2) : 1u);
  Mix(h, static_cast<std::uint32_t>(pats.sequencePosition(arp_) + 2));
  for (const auto& song : b.songs) {
    const int n = Clamp(song.len, 0, 32);
    Mix(h, static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) Mix(h, static_cast<std::uint32_t>(song.entries[i]));
  }
  return h;
}

// More than a query: it stores the state it has seen and may change the selected pattern. A change
// in the hash or the MOD signature is therefore reported once, by the call that finds it.
bool VXArpPatternEditor::IsDirty() {
  if (IsHidden()) return false;
  if (IControl::IsDirty()) return true;
  Corvalith* plug = plug_();
  if (!plug) return false;
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug);
  // Follow the pattern the arpeggiator moves to, unless one is soloed.
  const int playing = pats.playingPattern(arp_);
  if (playing != seenPlayPat_[arp_]) {
    const int was = seenPlayPat_[arp_];
    seenPlayPat_[arp_] = playing;
    // The first look, marked by -2, just records the number. After that a change of the playing
    // pattern moves the selection, so a pattern chosen by hand stays until the playing number
    // changes again.
    if (was != -2 && playing >= 0 && playing <= 15 && pats.solo(arp_) < 0 && playing != pats.selected(arp_)) {
      pats.select(arp_, playing);
      playStepShown_ = -1;
      ++follows_;
    }
  }
  std::uint32_t h = 0;
  {
    // The audio thread may be recording into the patterns: they are read
    // under the arpeggiators' gate, as a copy would be.
    const vxnode::ArpGateLock hold = pats.editing();
    h = patternHash_(pats.edited(arp_)) ^ bankHash_();
  }
  // The same pattern is drawn with other rows in this mode, so the switch has to alter the hash.
  if (fixed_()) h ^= kGolden;
  if (pats.word(arp_, vxnode::TestParams::kRecMode) == 2)
    h ^= static_cast<std::uint32_t>(pats.word(arp_, vxnode::TestParams::kRecPos) + 1) ^ 0xA5000000u;
  if (h != hash_) {
    hash_ = h;
    return true;
  }
  if (lane_ == kMod) {
    int first = 0;
    const int routes = modRoutes_(&first);
    // Bits 24 and 25 hold the MOD lane, bit 26 the arpeggiator, and the route count and first
    // destination lie below, so a change in one of them shows as a new signature.
    const std::uint32_t sig = (static_cast<std::uint32_t>(routes) << 16) + static_cast<std::uint32_t>(first) +
                              ((static_cast<std::uint32_t>(std::clamp(modLane_, 0, 3)) << 24) | (static_cast<std::uint32_t>(arp_) << 26)) +
                              0x3E000000u;
    if (sig != modSig_) {
      modSig_ = sig;
      return true;
    }
  }
  int m = pats.playStep(arp_);
  // No marker while another pattern plays, since its step number would not belong to the notes
  // shown.
  if (playing >= 0 && playing != pats.selected(arp_)) m = -1;
  // playStepShown_ is not updated here, so the control stays dirty until the marker shown catches
  // up.
  return m != playStepShown_;
}

// ---- presses ---------------------------------------------------------------------------------------------

void VXArpPatternEditor::openMenu_(float x, float y) {
  // The pick arrives in OnPopupMenuSelection, which tells the menus apart by their marks, so
  // callers set those before they open the menu.
  if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, menu_, IRECT(x, y, x + 1, y + 1));
}

// The first area that claims a press ends the search, so the order of the tests decides where
// areas overlap. Each branch sets the drag state that OnMouseDrag and OnMouseUp go by.
void VXArpPatternEditor::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (!plug_()) return;
  const int n = length_();
  // A menu closed without a pick leaves these set, and OnPopupMenuSelection tests them first, so
  // the next menu's pick would be taken for theirs.
  menuKind_ = 0;
  levMenuRow_ = -1;
  if (headerH_ > 0) {
    if (genHit_(x, y, mod) || shiftHit_(x, y, mod)) return;
    if (levLane_() >= 0 && levDown_(x, y, mod)) return;
  }
  // Song strip, then the pattern strip.
  if (songRowRect_().Contains(x, y)) {
    const int s = songBoxAt_(x, y);
    if (s < 0) return;
    if (mod.R) {
      songMenuSong_ = s;
      buildSongMenu_(s);
      songMenuOpen_ = true;
      // A MOD menu closed without a pick leaves its mark: cleared, or this menu's pick would go to it.
      bankMenuOpen_ = stepMenuOpen_ = modMenuOpen_ = false;
      openMenu_(x, y);
    } else {
      songClick_(s);
    }
    return;
  }
  if (bankRowRect_().Contains(x, y)) {
    const int p = bankBoxAt_(x, y);
    if (p < 0) return;
    if (mod.R) {
      bankMenuPat_ = p;
      buildBankMenu_(p);
      bankMenuOpen_ = true;
      songMenuOpen_ = stepMenuOpen_ = modMenuOpen_ = false;
      openMenu_(x, y);
      return;
    }
    // The click takes effect on the press, with its undo step. A drag that follows moves the
    // pattern as a second edit; a Ctrl click starts no drag.
    bankClick_(p, mod.C, true);
    if (!mod.C) {
      patDragFrom_ = p;
      patDragTo_ = -1;
      patDragX_ = x;
    }
    return;
  }
  // Top bar.
  if (y < topY() + 19) {
    // The MOD dot and chips come before the lane tabs. A chip selects its MOD lane with either
    // button; a left press on the dot starts a drag.
    if ((headerH_ > 0 || lane_ == kMod) && (modDotR_().Contains(x, y) || modChipAt_(x, y) >= 0)) {
      const int c = modChipAt_(x, y);
      if (c >= 0) {
        modLane_ = c;
        lane_ = kMod;
        redraw_();
      }
      if (mod.R) openModMenu_(-1, x, y);
      else if (c < 0 && mod.L) modDragBegin_(x, y);
      return;
    }
    // From here to the end of the bar only the left button acts, so a right press on the tabs
    // opens no menu.
    if (!mod.L) return;
    if (const int tab = laneAt_(x, y); tab >= 0) {
      lane_ = tab;
      redraw_();
      return;
    }
    if (lenRect_(1).Contains(x, y)) return setLen_(n - 1, true);
    if (lenRect_(3).Contains(x, y)) return setLen_(n + 1, true);
    if (lenRect_(2).Contains(x, y)) {
      lenDrag_ = true;
      lenDragY_ = y;
      // The drag works from this starting length, so rounding can't add up from one move to the
      // next.
      lenDragFrom_ = n;
      redraw_();
      return;
    }
    const View v = view_(n);
    for (int p = 0; v.pages > 1 && p < v.pages; ++p)
      if (pageRect_(p).Contains(x, y)) {
        page_[arp_] = p;
        redraw_();
        break;
      }
    return;
  }
  // Has to come before the general right press, which would open the step menu for the MOD lane
  // too.
  if (mod.R && lane_ == kMod && laneRect().Contains(x, y)) {
    openModMenu_(stepAt(x, n), x, y);
    return;
  }
  if (mod.R) {
    // Is -1 past the pattern's end. This branch takes right presses anywhere that is left, not
    // only on the grid.
    menuStep_ = stepAt(x, n);
    buildMenu_();
    stepMenuOpen_ = true;
    bankMenuOpen_ = songMenuOpen_ = modMenuOpen_ = false;
    openMenu_(x, y);
    return;
  }
  // When allBegin_ refuses, because the point is outside or past the end, the press goes on as an
  // ordinary one.
  if (mod.S && mod.L && allBegin_(x, y, n)) return;
  if (laneRect().Contains(x, y)) {
    if (stepAt(x, n) < 0) return;
    // The lane is fixed for the whole gesture, which also marks it as running for OnMouseDrag.
    paintTab_ = lane_;
    gestureChanged_ = false;
    paint_(x, y, true);
    return;
  }
  if (gridRect().Contains(x, y)) gridPress_(x, y);
}

void VXArpPatternEditor::gridPress_(float x, float y) {
  const int n = length_();
  const int s = stepAt(x, n);
  if (s < 0) return;
  const int d = degAt(y);
  const Lanes l = edited_();
  const auto hold = editing_();
  // Pressing a plain note that is already there removes it. On a tied step the same press makes an
  // untied note instead.
  if ((l.on[s] & 1) && l.degree[s] == d && !l.tie[s]) {
    l.on[s] = 0;
    // After a removal the drag paints nothing, so a slip of the pointer doesn't set new notes.
    gridPaintOn_ = false;
  } else {
    l.on[s] = 1;
    l.degree[s] = d;
    l.tie[s] = 0;
    gridPaintOn_ = true;
  }
  gridDrag_ = true;
  // Each branch changes at least one value, so a grid press is worth an undo step in any case.
  gestureChanged_ = true;
  redraw_();
}

void VXArpPatternEditor::gridDragPaint_(float x, float y) {
  // Outside the grid the drag pauses; it doesn't stick to the edge row as degAt alone would.
  if (!gridPaintOn_ || !gridRect().Contains(x, y)) return;
  const int s = stepAt(x, length_());
  if (s < 0) return;
  const Lanes l = edited_();
  const int d = degAt(y);
  // The audio thread may be recording into these steps: read them under the gate too.
  const auto hold = editing_();
  if ((l.on[s] & 1) && l.degree[s] == d && !l.tie[s]) return;
  l.on[s] = 1;
  l.degree[s] = d;
  l.tie[s] = 0;
  gestureChanged_ = true;
  redraw_();
}

void VXArpPatternEditor::paint_(float x, float y, bool press) {
  const int s = stepAt(x, length_());
  if (s < 0) return;
  const Lanes l = edited_();
  // PITCH and DELAY are measured from the middle line c, with 2 pixels spare at each end. The
  // lower limit of 1 keeps a very flat lane from dividing by zero.
  const float Bp = patternBottom(), h = laneHeight(), c = Bp - h / 2, half = std::max(h / 2 - 2, 1.0f);
  const float v = Clampf((Bp - y) / std::max(h, 1.0f), 0.0f, 1.0f);
  const auto hold = editing_();
  const float before = laneGet_(l, paintTab_, s);
  const bool onBefore = l.on[s] & 1;
  switch (paintTab_) {
  case kVel: l.level[s] = Clampf((Bp - y) / std::max(h, 1.0f), 0.05f, 1.0f); break;
  // The middle is 0 and the ends are 12 either way, or 4 for octave. The SHIFT drag in allDrag_
  // reaches 24.
  case kPitch:
    if (fixed_())
      l.octave[s] = Clamp(static_cast<int>(std::lround((c - y) / half * 4)), -4, 4);
    else
      l.pitch[s] = Clamp(static_cast<int>(std::lround((c - y) / half * 12)), -12, 12);
    break;
  // Steps of 5: v = 0.52 gives round(10.4) = 10, so 50. GATE does the same over 0..200 with a
  // floor of 10.
  case kChance: l.chance[s] = 5 * static_cast<int>(std::lround(20 * v)); break;
  case kGate: l.gate[s] = std::max(10, 5 * static_cast<int>(std::lround(40 * v))); break;
  case kDelay:
    // Within 2 pixels of the middle the delay snaps to exactly 0, which would be hard to hit
    // otherwise.
    l.delay[s] = std::fabs(c - y) < 2 ? 0 : Clamp(static_cast<int>(std::lround((c - y) / half * 50)), -50, 50);
    break;
  case kMod: {
    // The range is 1 pixel shorter at each end, so both 0 and 1 can be reached inside the lane.
    // Values are kept in hundredths.
    const float m = Clampf(((Bp - 1) - y) / std::max(h - 2, 1.0f), 0.0f, 1.0f);
    l.mod[Clamp(modLane_, 0, 3)][s] = static_cast<float>(std::lround(100 * m)) / 100.0f;
    modHot_ = s;
    break;
  }
  case kChord:
    // Twenty equal bands: v = 0.5 gives chord 10. At the very top the product is 20, hence the
    // limit of 19. RATCHET works likewise with eight bands, plus 1.
    l.chord[s] = std::min(static_cast<int>(20 * v), 19);
    chordHot_ = s;
    break;
  case kRatchet: l.ratchet[s] = std::min(static_cast<int>(8 * v), 7) + 1; break;
  case kAccent:
    // The press picks the opposite of the first step's value and the drag writes that same value,
    // so a sweep never toggles steps back and forth. TIE and MUTE do the same.
    if (press) tabPaintVal_ = !l.accent[s];
    l.accent[s] = tabPaintVal_ ? 1 : 0;
    break;
  case kTie:
    if (press) tabPaintVal_ = !l.tie[s];
    l.tie[s] = tabPaintVal_ ? 1 : 0;
    if (tabPaintVal_) l.on[s] = 1;
    break;
  case kMute:
    if (press) tabPaintVal_ = l.on[s] & 1;
    l.on[s] = tabPaintVal_ ? 0 : 1;
    break;
  default: return;
  }
  // The on flag is compared as well, because painting a tie over a step that was tied but off
  // changes only that flag.
  if (laneGet_(l, paintTab_, s) != before || (l.on[s] & 1) != onBefore) gestureChanged_ = true;
  redraw_();
}

bool VXArpPatternEditor::allBegin_(float x, float y, int n) {
  const bool inLane = laneRect().Contains(x, y);
  if (!inLane && !gridRect().Contains(x, y)) return false;
  const int s = stepAt(x, n);
  if (s < 0) return false;
  const Lanes l = edited_();
  const auto hold = editing_();
  // -1 stands for the note grid, where the gesture moves degrees instead of a lane.
  allLane_ = inLane ? lane_ : -1;
  // The starting values. Each drag move is computed from them, so steps pressed against a limit
  // get their old distances back when the pointer returns.
  for (int i = 0; i < n; ++i) allSnap_[i] = allLane_ < 0 ? static_cast<float>(l.degree[i]) : laneGet_(l, allLane_, i);
  allY_ = y;
  allActive_ = true;
  if (allLane_ == kMute || allLane_ == kTie || allLane_ == kAccent) {
    // The pressed step decides: all steps get the opposite of its value. These lanes are finished
    // with the press, as allDrag_ does nothing for them.
    const float to = allSnap_[s] >= 0.5f ? 0.0f : 1.0f;
    for (int i = 0; i < n; ++i) laneSet_(l, allLane_, i, to);
  } else if (allLane_ == kChord) {
    // CHORD takes its value from the pointer's height, so the press alone already sets every step.
    allDrag_(y, n);
  }
  redraw_();
  return true;
}

void VXArpPatternEditor::allDrag_(float y, int n) {
  const Lanes l = edited_();
  const auto hold = editing_();
  if (allLane_ < 0) {
    const int rows = fixed_() ? 12 : 16;
    // Only steps that are on limit the move; steps that are off move along with them, held to
    // 0..31.
    int lo = 1 << 30, hi = -1;
    for (int i = 0; i < n; ++i)
      if (l.on[i] & 1) {
        lo = std::min(lo, static_cast<int>(allSnap_[i]));
        hi = std::max(hi, static_cast<int>(allSnap_[i]));
      }
    // With no step on there is nothing to limit the move, so nothing is moved.
    if (hi < 0) return;
    const IRECT gr = gridRect();
    const float r = std::max((gr.B - gr.T) / static_cast<float>(rows), 1.0f);
    int shift = static_cast<int>(std::lround((allY_ - y) / r));
    // The limits hold for the group, so the melody keeps its shape. With 16 rows and notes from 3
    // to 12 the shift stays within -3..3.
    shift = std::max(shift, lo > 0 ? -lo : 0);
    shift = std::min(shift, std::max(rows - 1 - hi, 0));
    for (int i = 0; i < n; ++i) l.degree[i] = Clamp(static_cast<int>(allSnap_[i]) + shift, 0, 31);
    redraw_();
    return;
  }
  const float h = std::max(laneHeight(), 1.0f);
  if (allLane_ == kChord) {
    const float v = Clampf((patternBottom() - y) / h, 0.0f, 1.0f);
    for (int i = 0; i < n; ++i) l.chord[i] = std::min(static_cast<int>(20 * v), 19);
    redraw_();
    return;
  }
  // span is the change for a drag over one lane height, quantum the step it is rounded to.
  struct Range {
    float span, quantum, lo, hi;
  };
  Range r{};
  switch (allLane_) {
  case kVel: r = {1, 0.01f, 0.05f, 1}; break;
  case kPitch: r = fixed_() ? Range{8, 1, -4, 4} : Range{24, 1, -24, 24}; break;
  case kGate: r = {200, 5, 10, 200}; break;
  case kChance: r = {100, 5, 0, 100}; break;
  case kRatchet: r = {8, 1, 1, 8}; break;
  case kMod: r = {1, 0.01f, 0, 1}; break;
  case kDelay: r = {100, 1, -50, 50}; break;
  default: return;
  }
  // On a lane 100 pixels high, 25 pixels up adds 0.25 to VEL and 50 to GATE.
  const float raw = r.span * (allY_ - y) / h;
  const float offset = r.quantum < 1 ? static_cast<float>(std::lround(raw / r.quantum)) * r.quantum
                                     : r.quantum * static_cast<float>(std::lround(raw / r.quantum));
  // The offset is rounded, not the result, so differences between steps survive until one reaches
  // a limit.
  for (int i = 0; i < n; ++i) laneSet_(l, allLane_, i, Clampf(allSnap_[i] + offset, r.lo, r.hi));
  redraw_();
}

// Compares with the starting values, so a drag that comes back to where it began leaves no undo
// step. The snapshot is valid because the length can't change through this gesture.
bool VXArpPatternEditor::allChanged_() {
  const Lanes l = edited_();
  const int n = length_();
  const auto hold = editing_();
  for (int i = 0; i < n; ++i) {
    const float now = allLane_ < 0 ? static_cast<float>(l.degree[i]) : laneGet_(l, allLane_, i);
    if (now != allSnap_[i]) return true;
  }
  return false;
}

void VXArpPatternEditor::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (!plug_()) return;
  if (modDrag_) return modDragMove_(x, y);
  if (shiftDrag_) {
    setShift_(shiftDragFrom_ + static_cast<int>(std::lround((shiftDragY_ - y) / kLenDragPx)));
    return;
  }
  if (levDragPair_ >= 0) return levDrag_(y);
  if (patDragFrom_ >= 0) {
    // Coming back within 6 pixels clears the target, which lets the user call the move off.
    const int t = std::fabs(x - patDragX_) >= kDragThreshold ? bankBoxAtX_(x) : -1;
    if (t != patDragTo_) {
      patDragTo_ = t;
      redraw_();
    }
    return;
  }
  // No undo step while dragging; OnMouseUp records one for the whole drag. 13 pixels up give
  // round(13 / 6) = 2 steps.
  if (lenDrag_) return setLen_(lenDragFrom_ + static_cast<int>(std::lround((lenDragY_ - y) / kLenDragPx)), false);
  if (allActive_) return allDrag_(y, length_());
  if (paintTab_ >= 0) return paint_(x, y, false);
  if (gridDrag_) gridDragPaint_(x, y);
}

void VXArpPatternEditor::endPaint_() {
  const bool hot = chordHot_ >= 0 || modHot_ >= 0;
  chordHot_ = modHot_ = -1;
  if (hot) redraw_();
  const bool painting = paintTab_ >= 0 || gridDrag_;
  paintTab_ = -1;
  gridDrag_ = gridPaintOn_ = false;
  // One undo step per gesture, and none for a gesture that changed nothing.
  if (painting && gestureChanged_) pushUndo_();
  gestureChanged_ = false;
}

// Tests the gestures in turn and ends the one running. The flag is cleared first in each branch.
void VXArpPatternEditor::OnMouseUp(float x, float y, const IMouseMod&) {
  if (!plug_()) return;
  if (shiftDrag_) {
    shiftDrag_ = false;
    if (shift_() != shiftDragFrom_) pushUndo_();
    redraw_();
    return;
  }
  if (levDragPair_ >= 0) {
    levDragPair_ = -1;
    pushUndo_();
    return;
  }
  if (patDragFrom_ >= 0) {
    const int f = patDragFrom_, t = patDragTo_;
    patDragFrom_ = patDragTo_ = -1;
    // A drop on the same box, or without a target, changes nothing, as the press has already done
    // the click.
    if (t >= 0 && t != f) movePattern_(f, t);
    redraw_();
    return;
  }
  if (modDrag_) return modDragEnd_(x, y);
  if (lenDrag_) {
    lenDrag_ = false;
    if (length_() != lenDragFrom_) pushUndo_();
    redraw_();
    return;
  }
  if (allActive_) {
    allActive_ = false;
    if (allChanged_()) pushUndo_();
    redraw_();
    return;
  }
  endPaint_();
}

void VXArpPatternEditor::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (plug_() && headerH_ > 0 && shiftRect_(2).Contains(x, y)) {
    if (setShift_(0)) pushUndo_();
    return;
  }
  // Elsewhere the second press of a double click acts as a normal press, so quick clicks on the
  // length buttons or steps all count.
  OnMouseDown(x, y, mod);
}

void VXArpPatternEditor::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  if (d == 0 || !plug_()) return;
  // Only the direction counts, so one event is one step however large d is.
  const int dir = d > 0 ? 1 : -1;
  const float t = topY() + 4, b = topY() + 17;
  if (y < t || y >= b) return;
  const int n = length_();
  if (headerH_ > 0 && shiftRect_(0).Contains(x, y)) {
    if (setShift_(shift_() + dir * (mod.S ? 12 : 1))) pushUndo_();
    return;
  }
  if (x >= mRECT.L + 7 && x < mRECT.L + 113) return setLen_(n + dir, true);
  const View v = view_(n);
  if (n > kPageSteps && x >= pageRect_(-1).L && x < pageRect_(v.pages - 1).R) {
    page_[arp_] = Clamp(v.page + dir, 0, v.pages - 1);
    redraw_();
  }
}

// ---- bank and songs --------------------------------------------------------------------------------------

void VXArpPatternEditor::bankClick_(int p, bool ctrl, bool undo) {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  auto& b = pats.bank(arp_);
  p = Clamp(p, 0, 15);
  {
    // Released before the undo step is built, so the arpeggiators never wait for it.
    const auto hold = pats.editing();
    if (ctrl && b.selSong >= 0 && b.selSong <= 7) {
      auto& song = b.songs[b.selSong];
      // A song holds 32 entries. When it is full the pattern is still selected but not added.
      if (song.len <= 31) {
        const int at = std::max(static_cast<int>(song.len), 0);
        song.entries[at] = p;
        song.len = at + 1;
      }
      b.selPattern = p;
    } else {
      const int n = Clamp(b.chainLen, 0, 16);
      int k = -1;
      for (int i = 0; i < n && k < 0; ++i)
        if (b.chain[i] == p) k = i;
      // Nothing would change: p is selected and either in the chain or there is no chain. A
      // selected pattern outside the chain goes on, to clear the chain below.
      if (!ctrl && p == pats.selected(arp_) && (k >= 0 || b.chainLen <= 0)) return;
      if (ctrl) {
        if (k >= 0) {
          // Closes the gap: taking 5 out of 3, 5, 7 leaves 3, 7.
          for (int i = k; i + 1 < n; ++i) b.chain[i] = b.chain[i + 1];
          b.chainLen = n - 1;
        } else if (b.chainLen <= 15) {
          b.chain[n] = p;
          b.chainLen = n + 1;
        }
      } else if (b.chainLen > 0 && k < 0) {
        // A plain click outside the chain drops the chain; one inside it keeps it.
        b.chainLen = 0;
      }
      b.selPattern = p;
      // An active solo moves with the selection.
      if (b.solo >= 0) b.solo = p;
    }
  }
  playStepShown_ = -1;
  redraw_();
  if (undo) pushUndo_();
}

void VXArpPatternEditor::songClick_(int s) {
  auto& b = vxface::arpPatterns(*plug_()).bank(arp_);
  {
    const auto hold = editing_();
    // A click on the selected song deselects it, after which Ctrl clicks in the pattern strip edit
    // the chain again.
    b.selSong = b.selSong == s ? -1 : s;
  }
  playStepShown_ = -1;
  redraw_();
  pushUndo_();
}

void VXArpPatternEditor::movePattern_(int from, int to) {
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const vxapp::ArpPatterns::Renumber r = pats.moveBankPattern(arp_, from, to);
  ++moves_;
  // The playing pattern may have a new number now. Mapping the remembered one keeps IsDirty from
  // taking the renumbering for a change of pattern and moving the selection.
  if (seenPlayPat_[arp_] >= 0 && seenPlayPat_[arp_] <= 15) seenPlayPat_[arp_] = r.to[seenPlayPat_[arp_]];
  playStepShown_ = -1;
  redraw_();
  pushUndo_();
}

// ---- menus -----------------------------------------------------------------------------------------------

void VXArpPatternEditor::OnPopupMenuSelection(IPopupMenu* menu, int) {
  if (!menu || !plug_()) return;
  const IPopupMenu::Item* item = menu->GetChosenItem();
  if (!item) return;
  const std::string text = item->GetText();
  // The marks are tested in a fixed order and each is cleared before its pick is handled. This one
  // stands for the generator's menus: 3 runs it, 2 sets the scale, any other sets the key.
  if (menuKind_ != 0) {
    const int kind = menuKind_;
    menuKind_ = 0;
    if (kind == 3) genRun_(text.rfind("Generate Song", 0) == 0);
    else if (kind == 2) setGenScale(menu->GetChosenItemIdx());
    else setGenKey(menu->GetChosenItemIdx());
    redraw_();
    return;
  }
  if (levMenuRow_ >= 0) {
    const int row = levMenuRow_;
    levMenuRow_ = -1;
    if (text.rfind("Reset Levels", 0) == 0) levReset_(row);
    return;
  }
  if (modMenuOpen_) {
    modMenuOpen_ = false;
    modMenuPick_(item->GetTag(), text);
    return;
  }
  // Items tagged 20000 or higher reach the step menu's handler even when no mark is set.
  if (bankMenuOpen_) {
    bankMenuOpen_ = false;
    bankMenuPick_(text);
  } else if (songMenuOpen_) {
    songMenuOpen_ = false;
    songMenuPick_(text);
  } else if (stepMenuOpen_ || item->GetTag() >= 20000) {
    stepMenuOpen_ = false;
    stepMenuPick_(text, item->GetTag());
  }
}

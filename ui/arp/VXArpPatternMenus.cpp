// The pattern editor's menus: the step menu with its lane shapes, the
// pattern and song menus of the strips, the transpose bake and the
// pattern-file prompt.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"
#include "io/ArpPatternFile.h"
#include "prefs/VXPrefs.h"
#include "ui/arp/ArpShapes.h"
#include "ui/arp/ArpEditorInk.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/widgets/VXSaveFailure.h"

using namespace iplug::igraphics;

namespace {

using Item = IPopupMenu::Item;
using Snap = vxapp::ArpPatterns::Snap;
// Shape items carry this base plus the shape code as their tag, and the pick handlers subtract it
// again. VXArpPatternTools.cpp repeats the value for the MOD menu, which shows the same submenu,
// so both constants must stay equal.
constexpr int kShapeTag = 20000;
constexpr int kSemis[] = {12, 7, 5, 2, 1, 0, -1, -2, -5, -7, -12};
constexpr int kDelays[] = {50, 30, 20, 10, 5, 0, -5, -10, -20, -30, -50};
constexpr int kLengths[] = {8, 16, 24, 32, 64, 96, 128};
constexpr int kGates[] = {25, 50, 75, 100, 150, 200};
constexpr int kChances[] = {100, 75, 50, 25, 10, 0};
const char* const kOrd[] = {"", "", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};
constexpr int kLevelBytes = static_cast<int>(sizeof(vxapp::ArpPatterns::Bank::laneRange[0]));

// The pattern and song clipboards: one per process, shared by both
// arpeggiators and every editor.
struct Clipboards {
  // Transpose and level ramps are kept apart from the snapshot, so Copy and Paste must carry them
  // in their own fields.
  Snap clip{};
  std::int32_t clipTranspose = 0;
  unsigned char clipLevels[kLevelBytes] = {};
  bool clipOk = false;
  // -1 means no song was copied yet; 0 is a valid copy of an empty song, and pasting it empties
  // the target.
  int songCount = -1;
  std::int32_t song[32] = {};
  Clipboards() { clip.length = 16; }
};
Clipboards& Clip() {
  static Clipboards c;
  return c;
}

bool Starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
// The caller must have matched the prefix already. strtol accepts a sign and stops at the first
// character that is no digit: "Pitch: +7 st" gives 7, "Gate: 75%" gives 75.
int NumberAfter(const std::string& s, const char* prefix) {
  return static_cast<int>(std::strtol(s.c_str() + std::strlen(prefix), nullptr, 10));
}
template <class... A>
std::string Fmt(const char* f, A... a) {
  char b[48];
  std::snprintf(b, sizeof b, f, a...);
  return b;
}
// Octaves count from -1 at note 0: note 61 takes name 1 of kPc and 61 / 12 - 1 = 4. n must not be
// negative, as it indexes the table.
std::string NoteName(int n) { return Fmt("%s%d", vxarpink::kPc[n % 12], n / 12 - 1); }

// Items without a tag of their own get -1 and are recognised by their text when picked, so a label
// changed in a build function must be changed in the matching pick function too.
void Add(IPopupMenu& m, const std::string& text, bool checked = false, bool enabled = true, int tag = -1) {
  Item* it = m.AddItem(text.c_str(), tag);
  it->SetChecked(checked);
  it->SetEnabled(enabled);
}

} // namespace

// The position in this table is the value stored in the chord lane. Reordering would change the
// meaning of stored steps, and the names must stay distinct because stepMenuPick_ finds the index
// by comparing text.
const char* const VXArpPatternEditor::kChordNames[20] = {
    "Follow Arp Chord", "Solo",  "Triad", "Fifth", "Phi",      "Octave", "Minor", "Min 7", "Maj 7", "Dom 7",
    "Dim",              "Dim 7", "Half-Dim", "Aug", "Sus 2", "Sus 4",  "Add 9", "6th",   "Min 6", "My Chord"};

// ---- step menu -------------------------------------------------------------------------------------------

void VXArpPatternEditor::addShapeMenu_(IPopupMenu& into) {
  if (lane_ == kChord) return;
  auto* sub = new IPopupMenu();
  // Mute, tie and accent steps are on or off, so a ramp has nothing to grade and they get just the
  // two interval groups.
  const bool ramps = lane_ != kMute && lane_ != kTie && lane_ != kAccent;
  if (ramps) {
    Add(*sub, "Ramp Up", false, true, kShapeTag + vxarpui::kRampUp);
    Add(*sub, "Ramp Down", false, true, kShapeTag + vxarpui::kRampDown);
    Add(*sub, "Peak in the Middle", false, true, kShapeTag + vxarpui::kPeakMiddle);
    Add(*sub, "Dip in the Middle", false, true, kShapeTag + vxarpui::kDipMiddle);
    sub->AddSeparator();
  }
  // The tag is base + kEveryNth + n, so the codes for n from 2 to 8 must not run into another
  // shape's. For n = 3 the label reads "Every 3rd Step (1, 4, 7...)".
  for (int n = 2; n <= 8; ++n) Add(*sub, Fmt("Every %s Step (1, %d, %d...)", kOrd[n], 1 + n, 1 + 2 * n), false, true, kShapeTag + vxarpui::kEveryNth + n);
  sub->AddSeparator();
  for (int n = 2; n <= 8; ++n) Add(*sub, Fmt("All but Every %s Step", kOrd[n]), false, true, kShapeTag + vxarpui::kAllButNth + n);
  sub->AddSeparator();
  Add(*sub, "Tip: Shift + drag moves all steps together", false, false);
  const std::string title = lane_ == kMod ? Fmt("Lane Shape (MOD %d)", std::clamp(modLane_, 0, 3) + 1)
                                          : Fmt("Lane Shape (%s)", lane_ == kPitch && fixed_() ? "OCT" : kNames[lane_]);
  sub->SetRootTitle(title.c_str());
  // The new item takes ownership of the submenu, so sub is not deleted here.
  into.AddItem("Lane Shape", sub);
}

// Lays the weights over the value range the lane already has, so a ramp runs between the lowest
// and highest step drawn so far. Callers push the undo step after the return, when the hold has
// ended.
void VXArpPatternEditor::applyShape_(int code) {
  const Lanes l = edited_();
  const auto hold = editing_();
  const int L = *l.length, n = std::clamp(L, 1, kCap);
  struct Range {
    float lo, hi, flatLo, flatHi, step;
  };
  Range r{};
  bool toggle = false;
  switch (lane_) {
  case kVel: r = {0.05f, 1, 0.4f, 1, 0.01f}; break;
  case kPitch: r = fixed_() ? Range{-4, 4, 0, 1, 1} : Range{-24, 24, 0, 12, 1}; break;
  case kGate: r = {10, 200, 25, 100, 5}; break;
  case kChance: r = {0, 100, 50, 100, 5}; break;
  case kRatchet: r = {1, 8, 1, 4, 1}; break;
  case kMod: r = {0, 1, 0, 1, 0.01f}; break;
  case kDelay: r = {-50, 50, 0, 20, 1}; break;
  case kMute:
  case kTie:
  case kAccent: toggle = true; break;
  default: redraw_(); return;
  }
  if (toggle) {
    for (int j = 0; j < n; ++j) laneSet_(l, lane_, j, vxarpui::shapeWeight(code, j, n, L) >= 0.5f ? 1.0f : 0.0f);
    redraw_();
    return;
  }
  float lo = laneGet_(l, lane_, 0), hi = lo;
  for (int j = 1; j < n; ++j) {
    lo = std::min(lo, laneGet_(l, lane_, j));
    hi = std::max(hi, laneGet_(l, lane_, j));
  }
  // A flat lane has no span to shape, so the defaults step in. Example: a gate lane at 100
  // throughout gets the span 25 to 100; weight 0.5 gives 62.5, which rounds to 65 on the grid of
  // 5. The negated comparison also catches a NaN span.
  if (!(hi - lo > 0.000001f)) {
    lo = r.flatLo;
    hi = r.flatHi;
  }
  const float span = hi - lo;
  for (int j = 0; j < n; ++j) {
    float v = lo + vxarpui::shapeWeight(code, j, n, L) * span;
    v = r.step < 1 ? static_cast<float>(std::lround(v / r.step)) * r.step : r.step * static_cast<float>(std::lround(v / r.step));
    laneSet_(l, lane_, j, std::clamp(v, r.lo, r.hi));
  }
  redraw_();
}

// menuStep_ decides the content: a step index puts the items for that step on top, a negative
// value leaves the length, reset and shape items that concern the pattern. stepMenuPick_ reads the
// values back out of these labels.
void VXArpPatternEditor::buildMenu_() {
  menu_.Clear();
  const Lanes l = edited_();
  const bool fixed = fixed_();
  if (menuStep_ >= 0) {
    const int s = menuStep_;
    Add(menu_, "Rest", !(l.on[s] & 1));
    Add(menu_, "Tie (hold previous step)", l.tie[s] != 0);
    Add(menu_, "Accent", l.accent[s] != 0);
    menu_.AddSeparator();
    auto* rat = new IPopupMenu();
    Add(*rat, "Ratchet: 1 (off)", l.ratchet[s] < 2);
    for (int k = 2; k <= 8; ++k) Add(*rat, Fmt("Ratchet: %d", k), k == 8 ? l.ratchet[s] >= 8 : l.ratchet[s] == k);
    menu_.AddItem("Ratchet", rat);
    menu_.AddSeparator();
    auto* pitch = new IPopupMenu();
    for (int v : kSemis) Add(*pitch, v == 0 ? std::string("Pitch: 0") : Fmt("Pitch: %+d st", v), l.pitch[s] == v);
    menu_.AddItem("Pitch", pitch);
    if (fixed) {
      auto* oct = new IPopupMenu();
      for (int v = 4; v >= -4; --v) Add(*oct, v == 0 ? std::string("Octave: 0") : Fmt("Octave: %+d", v), l.octave[s] == v);
      menu_.AddItem("Octave", oct);
    }
    auto* gate = new IPopupMenu();
    for (int v : kGates) Add(*gate, Fmt("Gate: %d%%", v), l.gate[s] == v);
    menu_.AddItem("Gate", gate);
    auto* chance = new IPopupMenu();
    for (int v : kChances) Add(*chance, Fmt("Chance: %d%%", v), l.chance[s] == v);
    menu_.AddItem("Chance", chance);
    auto* delay = new IPopupMenu();
    for (int v : kDelays) Add(*delay, v == 0 ? std::string("Delay: 0 ms") : Fmt("Delay: %+d ms", v), l.delay[s] == v);
    menu_.AddItem("Delay", delay);
    auto* chord = new IPopupMenu();
    const int cs = std::clamp(static_cast<int>(l.chord[s]), 0, 19);
    for (int c = 0; c < 20; ++c) {
      Add(*chord, std::string("Chord: ") + kChordNames[c], c == cs);
      if (c == 1) chord->AddSeparator();
    }
    menu_.AddItem("Chord", chord);
    menu_.AddSeparator();
  }
  for (int n : kLengths) Add(menu_, Fmt("Length: %d steps", n), *l.length == n);
  menu_.AddSeparator();
  for (const char* t : {"All Steps On", "Clear Pattern", "Reset Pattern (default)", "Reset Pitch Lane", "Reset Gate Lane",
                        "Reset Chance Lane", "Reset Ratchet Lane", "Reset Chord Lane", "Reset Accent Lane",
                        "Reset Tie Lane", "Reset Delay Lane"})
    Add(menu_, t);
  if (fixed) Add(menu_, "Reset Octave Lane");
  // addShapeMenu_ adds nothing on the chord lane, and without this test the menu would end in a
  // bare separator.
  if (lane_ != kChord) {
    menu_.AddSeparator();
    addShapeMenu_(menu_);
  }
}

// The tag is looked at first, since shape items are told apart by number and the rest by label.
// Step labels count only while menuStep_ names a step.
void VXArpPatternEditor::stepMenuPick_(const std::string& t, int tag) {
  if (tag >= kShapeTag) {
    applyShape_(tag - kShapeTag);
    pushUndo_();
    return;
  }
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const Lanes l = pats.edited(arp_);
  const int p = std::clamp(menuStep_, 0, kCap - 1);
  {
    // Released before the undo step is built, so the arpeggiators never wait for it.
    const auto hold = pats.editing();
    const bool step = menuStep_ >= 0;
    // Runs over the full capacity, not just the current length, so steps that appear when the
    // pattern is made longer are reset as well.
    const auto all = [&](auto* lane, auto v) {
      for (int s = 0; s < kCap; ++s) lane[s] = v;
    };
    if (step && t == "Rest") {
      l.on[p] = (l.on[p] & 1) ? 0 : 1;
    } else if (step && t == "Tie (hold previous step)") {
      l.tie[p] = l.tie[p] ? 0 : 1;
      // Setting a tie also switches the step on and so ends a rest. Removing the tie leaves the
      // step on.
      if (l.tie[p]) l.on[p] = 1;
    } else if (step && t == "Accent") {
      l.accent[p] = l.accent[p] ? 0 : 1;
    } else if (step && Starts(t, "Ratchet: ")) {
      l.ratchet[p] = std::clamp(NumberAfter(t, "Ratchet: "), 1, 8);
    } else if (step && Starts(t, "Chord: ")) {
      for (int c = 0; c < 20; ++c)
        if (t.substr(7) == kChordNames[c]) l.chord[p] = c;
    } else if (step && Starts(t, "Pitch: ")) {
      l.pitch[p] = std::clamp(NumberAfter(t, "Pitch: "), -24, 24);
    } else if (step && Starts(t, "Octave: ")) {
      l.octave[p] = std::clamp(NumberAfter(t, "Octave: "), -4, 4);
    } else if (step && Starts(t, "Delay: ")) {
      l.delay[p] = std::clamp(NumberAfter(t, "Delay: "), -kDlyMax, kDlyMax);
    } else if (step && Starts(t, "Gate: ")) {
      l.gate[p] = std::clamp(NumberAfter(t, "Gate: "), 10, 200);
    } else if (step && Starts(t, "Chance: ")) {
      l.chance[p] = std::clamp(NumberAfter(t, "Chance: "), 0, 100);
    } else if (Starts(t, "Length: ")) {
      setLen_(NumberAfter(t, "Length: "), false);
    } else if (t == "All Steps On") {
      all(l.on, std::uint8_t{1});
    } else if (t == "Clear Pattern") {
      pats.clearNeutral(arp_, pats.selected(arp_));
    } else if (t == "Reset Pattern (default)") {
      pats.resetPattern(arp_, pats.selected(arp_));
    } else if (t == "Reset Pitch Lane") {
      all(l.pitch, 0);
    } else if (t == "Reset Octave Lane") {
      all(l.octave, 0);
    } else if (t == "Reset Chord Lane") {
      all(l.chord, 0);
    } else if (t == "Reset Delay Lane") {
      all(l.delay, 0);
    } else if (t == "Reset Accent Lane") {
      all(l.accent, std::uint8_t{0});
    } else if (t == "Reset Tie Lane") {
      all(l.tie, std::uint8_t{0});
    } else if (t == "Reset Ratchet Lane") {
      all(l.ratchet, 1);
    } else if (t == "Reset Gate Lane") {
      all(l.gate, 100);
    } else if (t == "Reset Chance Lane") {
      all(l.chance, 100);
    }
  }
  pushUndo_();
  redraw_();
}

// Works the shift into the stored notes and leaves the pattern's transpose value alone. It takes
// no hold itself: the caller must already have one, as bankMenuPick_ does.
void VXArpPatternEditor::bakeTranspose_(int pattern, int d) {
  const Lanes l = vxface::arpPatterns(*plug_()).lanes(arp_, pattern);
  const bool fixed = fixed_();
  for (int s = 0; s < kCap; ++s) {
    if (fixed) {
      // Degree and octave are joined into one semitone count first. The limits are the lowest and
      // highest pair they can form: 12 * -4 = -48 and 12 * 4 + 11 = 59.
      const int note = std::clamp(static_cast<int>(l.degree[s]) + 12 * static_cast<int>(l.octave[s]) + d, -48, 59);
      // floor is needed because integer division rounds towards zero. Degree 2 in octave 0 moved
      // by -5 gives -3; floor makes that octave -1 and degree 9, whereas -3 / 12 would give octave
      // 0 and a negative degree.
      const int oct = static_cast<int>(std::floor(static_cast<double>(note) / 12.0));
      l.octave[s] = oct;
      l.degree[s] = note - 12 * oct;
    } else {
      // Steps are clipped one by one, so intervals can shrink at the edges: pitch 20 moved by 12
      // stops at 24, and moving it back by 12 gives 12.
      l.pitch[s] = std::clamp(static_cast<int>(l.pitch[s]) + d, -24, 24);
    }
  }
}

void VXArpPatternEditor::patFile_(int pattern, bool load) {
  IGraphics* g = GetUI();
  if (!g) return;
  std::string dir = vxprefs::dirGet_("fxArp");
  std::string file =
      load ? "" : vxui::proposedFileName(vxface::presetName(*plug_()), "Pattern " + std::to_string(pattern + 1), "vxarp");
  g->PromptForFile(file, dir, load ? EFileAction::Open : EFileAction::Save, "vxarp",
                   load ? "Load Arp Pattern" : "Save Arp Pattern");
  // The name is still empty when the user cancels the prompt.
  if (file.empty()) return;
  std::string why;
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  if (load) {
    if (!pats.loadPatternFile(file, arp_, pattern, why)) {
      g->ShowMessageBox(vxarpfile::kLoadFailedText, "Corvalith", kMB_OK);
      return;
    }
    playStepShown_ = -1;
    redraw_();
    pushUndo_();
  } else if (!pats.savePatternFile(file, arp_, pattern, why)) {
    g->ShowMessageBox(vxarpfile::kSaveFailedText, "Corvalith", kMB_OK);
  }
}

// ---- pattern and song menus ------------------------------------------------------------------------------

void VXArpPatternEditor::buildBankMenu_(int p) {
  menu_.Clear();
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  const auto& b = pats.bank(arp_);
  const int d = p + 1;
  Add(menu_, Fmt("Mute Pattern %d", d), ((static_cast<std::uint32_t>(b.muteMask) >> p) & 1u) != 0);
  Add(menu_, Fmt("Solo Pattern %d (editor stays here)", d), b.solo == p);
  menu_.AddSeparator();
  Add(menu_, Fmt("Copy Pattern %d", d));
  Add(menu_, "Paste Pattern", false, Clip().clipOk);
  Add(menu_, Fmt("Clear Pattern %d", d));
  Add(menu_, Fmt("Reset Pattern %d (default)", d));
  menu_.AddSeparator();
  const int chained = std::clamp(static_cast<int>(b.chainLen), 0, 16);
  bool inChain = false;
  for (int i = 0; i < chained; ++i) inChain = inChain || b.chain[i] == p;
  // With a song selected the item adds to that song, which holds up to 32 entries, and the chain
  // is not offered. Otherwise it adds to the chain or, if the pattern is in it already, removes
  // it.
  if (b.selSong >= 0 && b.selSong <= 7)
    Add(menu_, Fmt("Add Pattern %d to Song %d (Ctrl+Click)", d, b.selSong + 1), false, b.songs[b.selSong].len < 32);
  else if (inChain)
    Add(menu_, Fmt("Remove Pattern %d from Chain", d));
  else
    Add(menu_, Fmt("Add Pattern %d to Chain (Ctrl+Click)", d), false, b.chainLen < 16);
  Add(menu_, "Clear Chain", false, b.chainLen > 0);
  menu_.AddSeparator();
  Add(menu_, Fmt("Load Pattern %d from File...", d));
  Add(menu_, Fmt("Save Pattern %d to File...", d));
  menu_.AddSeparator();
  for (const char* f : {"Transpose Pattern %d +1 Octave", "Transpose Pattern %d +1 Semitone",
                        "Transpose Pattern %d -1 Semitone", "Transpose Pattern %d -1 Octave"})
    Add(menu_, Fmt(f, d));
  menu_.AddSeparator();
  // Three states: waiting for a key, assigned, or none. Waiting is tested first, so a pattern that
  // has a key but is armed again shows Cancel.
  if (b.keySwitchArm == p) {
    Add(menu_, "Cancel Key Switch");
  } else if (b.keySwitch[p] > 0) {
    // The bank stores note + 1 so that 0 can mean no key: a stored 61 is shown as note 60. The
    // item is disabled because it only informs.
    Add(menu_, "Key Switch: " + NoteName(std::min(b.keySwitch[p] - 1, 127)), false, false);
    Add(menu_, "Clear Key Switch");
  } else {
    Add(menu_, "Assign Key Switch (play a key)");
  }
  // The arpeggiators' action numbers lie 64 apart; patterns use offsets 16 to 31 and songs 32 to
  // 39. With arp_ = 1 and p = 2 the offset is 64 + 16 + 2 = 82.
  addLearn_(vxface::kArpActionFirst + 64 * arp_ + 16 + p);
}

void VXArpPatternEditor::bankMenuPick_(const std::string& t) {
  if (learnPick_(t)) return;
  const int p = std::clamp(bankMenuPat_, 0, 15);
  // The file dialog waits for the user: never under the hold.
  if (Starts(t, "Load Pattern") || Starts(t, "Save Pattern")) {
    patFile_(p, t[0] == 'L');
    return;
  }
  vxapp::ArpPatterns pats = vxface::arpPatterns(*plug_());
  auto& b = pats.bank(arp_);
  // Set by the branches and acted on once the hold has ended: changed asks for a redraw, undo for
  // an undo step on top, click hands the pick to bankClick_.
  bool changed = true, undo = true, click = false;
  {
    // Released before the undo step is built, so the arpeggiators never wait for it.
    const auto hold = pats.editing();
    Clipboards& c = Clip();
    if (Starts(t, "Copy Pattern")) {
      pats.save(arp_, p, c.clip);
      c.clipTranspose = b.transpose[p];
      std::memcpy(c.clipLevels, b.laneRange[p], sizeof c.clipLevels);
      c.clipOk = true;
      undo = false;
    } else if (Starts(t, "Paste Pattern")) {
      if (!c.clipOk) return;
      pats.load(arp_, p, c.clip);
      b.transpose[p] = c.clipTranspose;
      std::memcpy(b.laneRange[p], c.clipLevels, sizeof c.clipLevels);
    } else if (Starts(t, "Clear Pattern")) {
      pats.clearNeutral(arp_, p);
    } else if (Starts(t, "Reset Pattern")) {
      pats.resetPattern(arp_, p);
    } else if (Starts(t, "Mute Pattern")) {
      // The atomic xor flips this one bit without overwriting a change another thread makes to the
      // other bits at the same time.
      std::atomic_ref<std::int32_t>(b.muteMask).fetch_xor(static_cast<std::int32_t>(1u << p));
    } else if (Starts(t, "Transpose Pattern")) {
      const bool octave = t.find("Octave") != std::string::npos;
      const int d = t.find(" -1 ") != std::string::npos ? (octave ? -12 : -1) : (octave ? 12 : 1);
      bakeTranspose_(p, d);
      ++bakes_;
    } else if (t == "Assign Key Switch (play a key)") {
      b.keySwitchArm = p;
      undo = false;
    } else if (t == "Cancel Key Switch") {
      b.keySwitchArm = -1;
      undo = false;
    } else if (t == "Clear Key Switch") {
      b.keySwitch[p] = 0;
    } else if (Starts(t, "Solo Pattern")) {
      // A second pick on the soloed pattern ends the solo and leaves the selection alone. Starting
      // a solo also selects the pattern.
      if (b.solo == p) {
        b.solo = -1;
      } else {
        b.solo = p;
        b.selPattern = p;
        playStepShown_ = -1;
      }
      undo = false;
    } else if (Starts(t, "Remove Pattern") || Starts(t, "Add Pattern")) {
      click = true;
    } else if (t == "Clear Chain") {
      b.chainLen = 0;
    } else {
      changed = false;
    }
  }
  if (click) {
    // Called after the block, so bankClick_ starts without the hold. This path skips the redraw
    // and undo step below.
    bankClick_(p, true, true);
    return;
  }
  if (!changed) return;
  redraw_();
  if (undo) pushUndo_();
}

void VXArpPatternEditor::buildSongMenu_(int s) {
  menu_.Clear();
  const auto& b = vxface::arpPatterns(*plug_()).bank(arp_);
  const int d = s + 1;
  Add(menu_, Fmt("Copy Song %d", d));
  Add(menu_, "Paste Song", false, Clip().songCount >= 0);
  Add(menu_, Fmt("Clear Song %d", d), false, b.songs[s].len > 0);
  Add(menu_, "Remove Last Pattern", false, b.songs[s].len > 0);
  menu_.AddSeparator();
  Add(menu_, Fmt("Chain to Song %d", d), false, b.chainLen > 0);
  addLearn_(vxface::kArpActionFirst + 64 * arp_ + 32 + s);
}

void VXArpPatternEditor::songMenuPick_(const std::string& t) {
  if (learnPick_(t)) return;
  auto& b = vxface::arpPatterns(*plug_()).bank(arp_);
  const int s = std::clamp(songMenuSong_, 0, 7);
  {
    // Released before the undo step is built, so the arpeggiators never wait for it.
    const auto hold = editing_();
    auto& song = b.songs[s];
    const int count = song.len;
    Clipboards& c = Clip();
    if (Starts(t, "Copy Song")) {
      c.songCount = count < 1 ? 0 : std::min(count, 32);
      std::memcpy(c.song, song.entries, sizeof c.song);
      return;
    }
    if (Starts(t, "Paste Song")) {
      if (c.songCount < 0) return;
      std::memcpy(song.entries, c.song, sizeof c.song);
      song.len = c.songCount;
    } else if (Starts(t, "Clear Song")) {
      song.len = 0;
    } else if (t == "Remove Last Pattern") {
      if (count < 1) return;
      song.len = std::min(count, 32) - 1;
    } else if (Starts(t, "Chain to Song")) {
      const int n = std::clamp(static_cast<int>(b.chainLen), 0, 16);
      // The chain is cut to 16 entries, so it fits the 32 slots of a song. Slots past the new
      // length keep their old content.
      for (int i = 0; i < n; ++i) song.entries[i] = std::clamp(static_cast<int>(b.chain[i]), 0, 15);
      song.len = n;
    } else {
      return;
    }
  }
  // Copying, pasting without a copy and removing from an empty song have returned by now, so they
  // leave no undo step.
  playStepShown_ = -1;
  redraw_();
  pushUndo_();
}

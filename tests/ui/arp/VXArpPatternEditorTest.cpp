#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "app/UndoBook.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/arp/ArpShapes.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/fx/FxArpCard.h"
#include "ui/fx/FxPage.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/ModParamMap.h"
#include "ui/widgets/VXKnob.h"

// Reaches the members a test needs without making them public.
struct CorvalithTestAccess {
  static vxapp::UndoBook& undo(Corvalith& c) { return c.undo_; }
  static const vxnode::EngineFront& front(const Corvalith& c) { return c.front_; }
};

using namespace iplug::igraphics;
using testsupport::OpenEditor;
using Lanes = vxapp::ArpPatterns::Lanes;

namespace {

constexpr int kFxTab = 2;
const IMouseMod kLeft(true);
const IMouseMod kShiftLeft(true, false, true);
const IMouseMod kCtrlLeft(true, false, false, true);

// The pattern editor of an FX page with the arpeggiator routed.
struct PatternEditor : OpenEditor {
  VXArpPatternEditor* ed = nullptr;
  PatternEditor() : OpenEditor(false) {
    vxprefs::setLastTab(kFxTab);
    Open();
    testsupport::RunScript(*plug, dir.path(), "SET 883 1\nWAIT 3\n");
    ed = dynamic_cast<VXArpPatternEditor*>(g->GetControlWithTag(vxfx::kTagArpEditor));
  }
  vxapp::ArpPatterns Pats() { return plug->arpPatterns(); }
  Lanes Edited() { return Pats().edited(ed->arp()); }
  int UndoCount() const { return plug->undoRing().count(); }
  // A press, optional drag points and the release.
  void Gesture(float x, float y, const IMouseMod& mod, std::initializer_list<std::pair<float, float>> drags = {}) {
    ed->OnMouseDown(x, y, mod);
    for (auto [dx, dy] : drags) ed->OnMouseDrag(dx, dy, 0, 0, mod);
    ed->OnMouseUp(x, y, mod);
  }
  // Picks the open menu's item of exactly that text; false when it has none.
  bool Pick(const std::string& item) {
    IPopupMenu& menu = ed->menu();
    int found = -1;
    for (int i = 0; i < menu.NItems() && found < 0; ++i)
      if (std::string(menu.GetItem(i)->GetText()) == item) found = i;
    if (found < 0) return false;
    menu.SetChosenItemIdx(found);
    ed->OnPopupMenuSelection(&menu, -1);
    return true;
  }
  float ColumnX(int step) {
    const IRECT gr = ed->gridRect();
    const VXArpPatternEditor::View v = ed->view_(*Edited().length);
    return gr.L + (static_cast<float>(step - v.first) + 0.5f) * gr.W() / static_cast<float>(v.count);
  }
};

} // namespace

TEST(ArpPatternEditor, LaneTabsSitLeftAlignedInTheHeaderBandAtTheirWidths) {
  PatternEditor p;
  ASSERT_TRUE(p.ed);
  const int kWidths[] = {31, 40, 52, 58, 27, 38, 45, 43, 47, 53, 36}; // in display order
  float x = p.ed->GetRECT().L + vxfx::kArpEditorReserve + 4;
  for (int i = 0; i < VXArpPatternEditor::kTabs; ++i) {
    const IRECT r = p.ed->laneSelRect_(VXArpPatternEditor::kOrder[i]);
    EXPECT_FLOAT_EQ(r.L, x) << i;
    EXPECT_FLOAT_EQ(r.W(), static_cast<float>(kWidths[i])) << i;
    EXPECT_FLOAT_EQ(r.T, p.ed->GetRECT().T + 2);
    EXPECT_EQ(p.ed->laneAt_(r.MW(), r.MH()), VXArpPatternEditor::kOrder[i]);
    x = r.R + 3;
  }
  // Choosing a tab edits nothing and records nothing.
  const int before = p.UndoCount();
  const IRECT gate = p.ed->laneSelRect_(VXArpPatternEditor::kGate);
  p.Gesture(gate.MW(), gate.MH(), kLeft);
  EXPECT_EQ(p.ed->lane(), VXArpPatternEditor::kGate);
  EXPECT_EQ(p.UndoCount(), before);
}

TEST(ArpPatternEditor, StepsPagesAndLengthFollowThePattern) {
  PatternEditor p;
  *p.Edited().length = 8;
  for (float x = p.ed->gridRect().L - 20; x < p.ed->gridRect().R + 20; x += 7) EXPECT_GE(p.ed->stepAt(x, 8), 0);
  // Each step takes the clicks over the whole column drawn for it, edge to edge.
  const IRECT gr = p.ed->gridRect();
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(p.ed->stepAt(gr.L + static_cast<float>(s) * gr.W() / 8 + 0.25f, 8), s);
    EXPECT_EQ(p.ed->stepAt(gr.L + static_cast<float>(s + 1) * gr.W() / 8 - 0.25f, 8), s);
  }
  p.ed->setLen_(40, true);
  EXPECT_EQ(p.ed->page(0), 1);
  const VXArpPatternEditor::View v = p.ed->view_(40);
  EXPECT_EQ(v.first, 32);
  EXPECT_EQ(v.pages, 2);
  EXPECT_EQ(p.ed->stepAt(p.ColumnX(39), 40), 39);
  EXPECT_EQ(p.ed->stepAt(p.ed->gridRect().R - 2, 40), -1);
  const int undo = p.UndoCount();
  p.ed->setLen_(40, true);
  EXPECT_EQ(p.UndoCount(), undo);
  p.ed->setLen_(0, false);
  EXPECT_EQ(*p.Edited().length, 1);
  p.ed->setLen_(200, false);
  EXPECT_EQ(*p.Edited().length, 128);
}

// The page buttons of a long pattern sit in the top bar's box row: a press
// on one shows its page, a press beside the row or on the "PAGE" label does not.
TEST(ArpPatternEditor, APageButtonShowsItsPage) {
  PatternEditor p;
  p.ed->setLen_(100, false); // four pages, the last one shown
  const float top = p.ed->topY();
  const IRECT first = p.ed->pageRect_(0), third = p.ed->pageRect_(2), label = p.ed->pageRect_(-1);
  const struct {
    const char* what;
    float x, y;
    int page;
  } kPresses[] = {
      {"first page", first.MW(), first.MH(), 0},     {"third page", third.MW(), top + 16.5f, 2},
      {"above the row", first.MW(), top + 2, 2},     {"the label", label.MW(), label.MH(), 2},
      {"first page, top edge", first.MW(), top + 4, 0},
  };
  for (const auto& c : kPresses) {
    p.Gesture(c.x, c.y, kLeft);
    EXPECT_EQ(p.ed->page(0), c.page) << c.what;
    EXPECT_EQ(p.ed->view_(100).first, 32 * c.page) << c.what;
  }
}

// The editor follows the pattern the arpeggiator moves to (along its chain
// or song), but not on its first look, not while a pattern is soloed and
// not while it is hidden.
TEST(ArpPatternEditor, TheEditedPatternFollowsThePlayingOne) {
  PatternEditor p;
  auto* ed = new VXArpPatternEditor(p.ed->GetRECT());
  p.g->AttachControl(ed);
  ed->setStrip(vxfx::kArpEditorStripH, vxfx::kArpEditorReserve);
  auto& b = p.Pats().bank(0);
  b.selPattern = 0;
  b.solo = -1;
  const struct {
    const char* what;
    int playing, solo;
    bool hidden;
    int selected;
  } kSteps[] = {
      {"first look", 3, -1, false, 0}, {"moves on", 4, -1, false, 4},   {"stopped", -1, -1, false, 4},
      {"soloed", 6, 2, false, 4},      {"hidden", 7, -1, true, 4},      {"shown again", 7, -1, false, 7},
      {"out of the bank", 16, -1, false, 7}, {"back to the live one", 0, -1, false, 0},
  };
  for (const auto& s : kSteps) {
    b.playPattern.store(s.playing);
    b.solo = s.solo;
    ed->Hide(s.hidden);
    ed->SetClean(); // a pending redraw is reported before anything is looked at
    ed->IsDirty();
    EXPECT_EQ(p.Pats().selected(0), s.selected) << s.what;
  }
}

TEST(ArpPatternEditor, APaintRecordsAnUndoStepOnlyWhenItChangedAValue) {
  PatternEditor p;
  const IRECT lane = p.ed->laneRect();
  // Default velocities are 1.0: painting at the top of the lane changes nothing.
  int before = p.UndoCount();
  p.Gesture(p.ColumnX(2), lane.T, kLeft, {{p.ColumnX(3), lane.T - 10}});
  EXPECT_EQ(p.Edited().level[2], 1.0f);
  EXPECT_EQ(p.UndoCount(), before);
  // At the bottom edge: 0.05, never 0, and one step for the whole drag.
  p.Gesture(p.ColumnX(2), lane.B - 0.1f, kLeft, {{p.ColumnX(3), lane.B - 0.1f}, {p.ColumnX(4), lane.B - 0.1f}});
  EXPECT_FLOAT_EQ(p.Edited().level[2], 0.05f);
  EXPECT_FLOAT_EQ(p.Edited().level[4], 0.05f);
  EXPECT_EQ(p.UndoCount(), before + 1);
}

TEST(ArpPatternEditor, LanePaintToolsMapThePointerToTheirRanges) {
  PatternEditor p;
  const IRECT lane = p.ed->laneRect();
  const float top = lane.T + 0.2f, bottom = lane.B - 0.1f, mid = lane.B - lane.H() / 2;
  const auto tab = [&](int id) {
    const IRECT r = p.ed->laneSelRect_(id);
    p.Gesture(r.MW(), r.MH(), kLeft);
  };
  struct Case {
    int lane;
    float y;
    int (*read)(const Lanes&);
    int want;
  };
  const Case kCases[] = {
      {VXArpPatternEditor::kGate, bottom, [](const Lanes& l) { return static_cast<int>(l.gate[1]); }, 10},
      {VXArpPatternEditor::kGate, top, [](const Lanes& l) { return static_cast<int>(l.gate[1]); }, 200},
      {VXArpPatternEditor::kChance, bottom, [](const Lanes& l) { return static_cast<int>(l.chance[1]); }, 0},
      {VXArpPatternEditor::kRatchet, top, [](const Lanes& l) { return static_cast<int>(l.ratchet[1]); }, 8},
      {VXArpPatternEditor::kChord, top, [](const Lanes& l) { return static_cast<int>(l.chord[1]); }, 19},
      {VXArpPatternEditor::kDelay, mid + 1, [](const Lanes& l) { return static_cast<int>(l.delay[1]); }, 0},
      {VXArpPatternEditor::kPitch, top, [](const Lanes& l) { return static_cast<int>(l.pitch[1]); }, 12},
  };
  for (const Case& c : kCases) {
    tab(c.lane);
    p.Gesture(p.ColumnX(1), c.y, kLeft);
    EXPECT_EQ(c.read(p.Edited()), c.want) << "lane " << c.lane << " y " << c.y;
  }
  // A toggle lane: the press flips the step, the drag copies its new state.
  tab(VXArpPatternEditor::kMute);
  p.Gesture(p.ColumnX(0), mid, kLeft, {{p.ColumnX(1), mid}, {p.ColumnX(2), mid}});
  for (int s = 0; s < 3; ++s) EXPECT_EQ(p.Edited().on[s], 0) << s;
  // Shift on the MUTE lane sets every step to the pressed step's new state.
  p.Gesture(p.ColumnX(0), mid, kShiftLeft);
  for (int s = 0; s < 16; ++s) EXPECT_EQ(p.Edited().on[s], 1) << s;
}

// Shift-drag moves every step of the lane by one amount, in the lane's
// quantum and within its range; on the grid every note moves by whole rows
// as far as the lowest and highest sounding notes allow. Only a drag that
// moved something records an undo step.
TEST(ArpPatternEditor, AShiftDragMovesEveryStepOfTheLaneTogether) {
  PatternEditor p;
  const Lanes l = p.Edited();
  const int n = *l.length;
  int pushes = 0;
  CorvalithTestAccess::undo(*p.plug).watchFills([&] { ++pushes; });
  const float h = p.ed->laneHeight(), laneY = p.ed->laneRect().MH();
  // Upwards by `up` lane heights, with every step seeded to `all` and step 1 to `one`.
  struct Case {
    const char* what;
    int lane;
    float up, all, one, wantAll, wantOne;
  };
  const Case kCases[] = {
      {"velocity to 0.01", VXArpPatternEditor::kVel, 0.253f, 0.5f, 0.9f, 0.75f, 1.0f},
      {"semitones", VXArpPatternEditor::kPitch, 0.5f, 0, 20, 12, 24},
      {"gate in fives", VXArpPatternEditor::kGate, 0.11f, 100, 190, 120, 200},
      {"chance downwards", VXArpPatternEditor::kChance, -0.5f, 100, 40, 50, 0},
      {"ratchet", VXArpPatternEditor::kRatchet, 0.5f, 1, 7, 5, 8},
      {"mod to 0.01", VXArpPatternEditor::kMod, 0.251f, 0.2f, 0.9f, 0.45f, 1.0f},
      {"delay downwards", VXArpPatternEditor::kDelay, -0.25f, 0, -40, -25, -50},
  };
  for (const Case& c : kCases) {
    const IRECT tab = p.ed->laneSelRect_(c.lane);
    p.Gesture(tab.MW(), tab.MH(), kLeft);
    for (int s = 0; s < n; ++s) p.ed->laneSet_(l, c.lane, s, s == 1 ? c.one : c.all);
    const int before = pushes;
    p.Gesture(p.ColumnX(4), laneY, kShiftLeft, {{p.ColumnX(9), laneY - c.up * h}});
    for (int s = 0; s < n; ++s)
      EXPECT_NEAR(p.ed->laneGet_(l, c.lane, s), s == 1 ? c.wantOne : c.wantAll, 1e-4) << c.what << " step " << s;
    EXPECT_EQ(pushes, before + 1) << c.what;
    p.Gesture(p.ColumnX(4), laneY, kShiftLeft); // a Shift-click alone moves nothing
    EXPECT_EQ(pushes, before + 1) << c.what;
  }

  const IRECT gr = p.ed->gridRect();
  const float row = gr.H() / 16, gridY = gr.MH();
  const auto seed = [&](bool sounding) {
    for (int s = 0; s < n; ++s) {
      l.on[s] = sounding && s < 4 ? 1 : 0;
      l.tie[s] = 0;
      l.degree[s] = s < 4 ? 2 + s : 7; // sounding notes 2..5, the silent ones at 7
    }
  };
  const struct {
    const char* what;
    bool sounding;
    float rows;
    int lowest, silent;
  } kGrid[] = {
      {"three rows up", true, 3, 5, 10},
      {"up to the top row", true, 30, 12, 17},
      {"down to the bottom row", true, -30, 0, 5},
      {"no note sounds", false, 3, 2, 7},
  };
  for (const auto& c : kGrid) {
    seed(c.sounding);
    const int before = pushes;
    p.Gesture(p.ColumnX(6), gridY, kShiftLeft, {{p.ColumnX(6), gridY - c.rows * row}});
    for (int s = 0; s < 4; ++s) EXPECT_EQ(l.degree[s], c.lowest + s) << c.what;
    EXPECT_EQ(l.degree[8], c.silent) << c.what;
    EXPECT_EQ(pushes, before + (c.sounding ? 1 : 0)) << c.what;
  }
  CorvalithTestAccess::undo(*p.plug).watchFills({});
}

// The wheel steps the length, the SHIFT transpose and the shown page only
// over their own boxes; a length drag is one undo step at its release; a
// double-click on the SHIFT value puts a transpose back to 0.
TEST(ArpPatternEditor, TheWheelALengthDragAndShiftResetActOnTheirBoxes) {
  PatternEditor p;
  int pushes = 0;
  CorvalithTestAccess::undo(*p.plug).watchFills([&] { ++pushes; });
  const Lanes l = p.Edited();
  auto& b = p.Pats().bank(p.ed->arp());
  int& shift = b.transpose[p.Pats().selected(p.ed->arp())];
  const IRECT len = p.ed->lenRect_(2), box = p.ed->shiftRect_(2);
  const float boxY = len.MH();
  const IMouseMod shiftKey(false, false, true);
  const struct {
    const char* what;
    float x, y, d;
    const IMouseMod* mod;
    int length, shift, pushes;
  } kWheels[] = {
      {"length up", len.MW(), boxY, 1, &kLeft, 17, 0, 1},
      {"length down", p.ed->lenRect_(1).MW(), boxY, -1, &kLeft, 16, 0, 1},
      {"a zero step", len.MW(), boxY, 0, &kLeft, 16, 0, 0},
      {"over the grid", len.MW(), p.ed->gridRect().MH(), 1, &kLeft, 16, 0, 0},
      {"over the lane", len.MW(), p.ed->laneRect().MH(), -1, &kLeft, 16, 0, 0},
      {"shift up", box.MW(), boxY, 1, &kLeft, 16, 1, 1},
      {"shift down an octave", p.ed->shiftRect_(4).MW(), boxY, -1, &shiftKey, 16, -11, 1},
  };
  for (const auto& w : kWheels) {
    const int before = pushes;
    p.ed->OnMouseWheel(w.x, w.y, *w.mod, w.d);
    EXPECT_EQ(*l.length, w.length) << w.what;
    EXPECT_EQ(shift, w.shift) << w.what;
    EXPECT_EQ(pushes, before + w.pushes) << w.what;
  }
  shift = 45;
  p.ed->OnMouseWheel(box.MW(), boxY, shiftKey, 1);
  EXPECT_EQ(shift, 48);
  int before = pushes;
  p.ed->OnMouseWheel(box.MW(), boxY, shiftKey, 1); // at the end of the range: no step
  EXPECT_EQ(pushes, before);

  // A double-click on the SHIFT value resets it once; on 0 it does nothing.
  p.ed->OnMouseDblClick(box.MW(), box.MH(), kLeft);
  EXPECT_EQ(shift, 0);
  EXPECT_EQ(pushes, before + 1);
  p.ed->OnMouseDblClick(box.MW(), box.MH(), kLeft);
  EXPECT_EQ(pushes, before + 1);

  // 6 px a step, upwards longer, one step at the release.
  before = pushes;
  p.ed->OnMouseDown(len.MW(), len.MH(), kLeft);
  p.ed->OnMouseDrag(len.MW(), len.MH() - 31, 0, -31, kLeft);
  EXPECT_EQ(*l.length, 21);
  EXPECT_EQ(pushes, before);
  p.ed->OnMouseUp(len.MW(), len.MH() - 31, kLeft);
  EXPECT_EQ(pushes, before + 1);

  // The page strip turns the shown page of a long pattern, with no undo step.
  p.ed->setLen_(100, false); // four pages, the last one shown
  before = pushes;
  p.ed->OnMouseWheel(p.ed->pageRect_(-1).MW(), boxY, kLeft, -1);
  p.ed->OnMouseWheel(p.ed->pageRect_(1).MW(), boxY, kLeft, -1);
  EXPECT_EQ(p.ed->page(p.ed->arp()), 1);
  p.ed->OnMouseWheel(p.ed->pageRect_(3).R + 1, boxY, kLeft, -1); // past the last button
  EXPECT_EQ(p.ed->page(p.ed->arp()), 1);
  EXPECT_EQ(pushes, before);
  CorvalithTestAccess::undo(*p.plug).watchFills({});
}

TEST(ArpPatternEditor, AGridPressTogglesTheStepAndADragPaintsNotes) {
  PatternEditor p;
  const Lanes l = p.Edited();
  const IRECT gr = p.ed->gridRect();
  const float rowH = gr.H() / 16;
  const float y3 = gr.B - 3.5f * rowH;
  l.degree[5] = 3;
  p.Gesture(p.ColumnX(5), y3, kLeft, {{p.ColumnX(6), y3}});
  EXPECT_EQ(l.on[5], 0);              // on at its row: turned off
  EXPECT_EQ(l.degree[6], 6);          // and the drag paints nothing
  p.Gesture(p.ColumnX(5), y3, kLeft, {{p.ColumnX(6), y3}, {p.ColumnX(7), y3}});
  EXPECT_EQ(l.on[5], 1);
  EXPECT_EQ(l.degree[6], 3);
  EXPECT_EQ(l.degree[7], 3);
  // The first column answers as any other.
  l.on[0] = 0;
  p.Gesture(p.ColumnX(0), y3, kLeft);
  EXPECT_EQ(l.on[0], 1);
  EXPECT_EQ(l.degree[0], 3);
}

TEST(ArpPatternEditor, MovingAPatternRenumbersTheBankInOneHandOver) {
  PatternEditor p;
  vxapp::ArpPatterns pats = p.Pats();
  auto& b = pats.bank(0);
  for (int k = 0; k < 16; ++k) *pats.lanes(0, k).length = 10 + k;
  b.chain[0] = 0;
  b.chain[1] = 1;
  b.chain[2] = 4;
  b.chainLen = 3;
  b.muteMask = 1 << 1;
  b.transpose[1] = 7;
  b.keySwitch[3] = 61;
  const int before = p.UndoCount();
  p.ed->movePattern_(1, 4);
  // No audio runs here, so the editor took the new bank over itself.
  EXPECT_EQ(p.plug->arpPatterns().bank(0).selPattern, 4);
  const int kOrder[16] = {0, 2, 3, 4, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(*pats.lanes(0, k).length, 10 + kOrder[k]) << k;
  EXPECT_EQ(b.chain[0], 0);
  EXPECT_EQ(b.chain[1], 4);
  EXPECT_EQ(b.chain[2], 3);
  EXPECT_EQ(b.chainLen, 3);
  EXPECT_EQ(b.muteMask, 1 << 4);
  EXPECT_EQ(b.transpose[4], 7);
  EXPECT_EQ(b.keySwitch[2], 61);
  EXPECT_EQ(b.moveNotice, 1 * 32 + 4);
  EXPECT_EQ(p.UndoCount(), before + 1);
}

TEST(ArpPatternEditor, BankClicksSelectChainAndFillSongs) {
  PatternEditor p;
  auto& b = p.Pats().bank(0);
  const auto box = [&](int i) { return p.ed->bankBox(i); };
  const int before = p.UndoCount();
  p.Gesture(box(0).MW(), box(0).MH(), kLeft); // the selected one, empty chain: nothing
  EXPECT_EQ(p.UndoCount(), before);
  p.Gesture(box(2).MW(), box(2).MH(), kCtrlLeft);
  p.Gesture(box(5).MW(), box(5).MH(), kCtrlLeft);
  EXPECT_EQ(b.chainLen, 2);
  EXPECT_EQ(b.chain[1], 5);
  EXPECT_EQ(b.selPattern, 5);
  p.Gesture(box(2).MW(), box(2).MH(), kCtrlLeft); // in the chain: removed
  EXPECT_EQ(b.chainLen, 1);
  EXPECT_EQ(b.chain[0], 5);
  p.Gesture(box(7).MW(), box(7).MH(), kLeft); // outside the chain: leaves it
  EXPECT_EQ(b.chainLen, 0);
  EXPECT_EQ(b.selPattern, 7);
  const IRECT song = p.ed->songBox(1);
  p.Gesture(song.MW(), song.MH(), kLeft);
  EXPECT_EQ(b.selSong, 1);
  for (int i = 0; i < 3; ++i) p.Gesture(box(3).MW(), box(3).MH(), kCtrlLeft);
  EXPECT_EQ(b.songs[1].len, 3);
  EXPECT_EQ(b.chainLen, 0);
  p.Gesture(song.MW(), song.MH(), kLeft);
  EXPECT_EQ(b.selSong, -1);
}

// A plain click or a chain edit carries the solo to the clicked pattern, a
// song entry leaves it; a full chain takes no 17th pattern but the click
// still selects it; a dragged pattern moves only once the pointer has gone
// 6 px and onto another box.
TEST(ArpPatternEditor, ClicksCarryTheSoloAndADragMovesOnlyPastItsThreshold) {
  PatternEditor p;
  vxapp::ArpPatterns pats = p.Pats();
  auto& b = pats.bank(0);
  const auto click = [&](int box, const IMouseMod& mod) { p.Gesture(p.ed->bankBox(box).MW(), p.ed->bankBox(box).MH(), mod); };
  b.solo = 0;
  click(5, kLeft);
  EXPECT_EQ(b.selPattern, 5);
  EXPECT_EQ(b.solo, 5);
  click(7, kCtrlLeft);
  EXPECT_EQ(b.chainLen, 1);
  EXPECT_EQ(b.solo, 7);
  p.ed->songClick_(0);
  click(9, kCtrlLeft);
  EXPECT_EQ(b.songs[0].len, 1);
  EXPECT_EQ(b.selPattern, 9);
  EXPECT_EQ(b.solo, 7);
  p.ed->songClick_(0);
  b.solo = -1;
  for (int i = 0; i < 16; ++i) b.chain[i] = i == 15 ? 3 : 0;
  b.chainLen = 16;
  click(4, kCtrlLeft);
  EXPECT_EQ(b.chainLen, 16);
  EXPECT_EQ(b.chain[15], 3);
  EXPECT_EQ(b.selPattern, 4);
  b.chainLen = 0;

  for (int k = 0; k < 16; ++k) *pats.lanes(0, k).length = 10 + k;
  const IRECT from = p.ed->bankBox(3), to = p.ed->bankBox(8);
  const struct {
    const char* what;
    float press, x;
    int lengthAt3, lengthAt8;
  } kDrags[] = {
      {"5 px onto the next box", from.R - 2, from.R + 3, 13, 18},
      {"onto its own box", from.L + 1, from.R - 1, 13, 18},
      {"onto pattern 9", from.MW(), to.MW(), 14, 13},
  };
  for (const auto& d : kDrags) {
    p.Gesture(d.press, from.MH(), kLeft, {{d.x, from.MH()}});
    EXPECT_EQ(*pats.lanes(0, 3).length, d.lengthAt3) << d.what;
    EXPECT_EQ(*pats.lanes(0, 8).length, d.lengthAt8) << d.what;
  }
}

// The clipboards belong to the process: a pattern copied in arp 1 pastes
// into arp 2 with its transpose and level ramps, and a copied empty song
// empties the song it is pasted into.
TEST(ArpPatternEditor, APatternCopiedInOneArpeggiatorPastesIntoTheOther) {
  PatternEditor p;
  vxapp::ArpPatterns pats = p.Pats();
  const IMouseMod right(false, true);
  const auto menuAt = [&](const IRECT& r) { p.ed->OnMouseDown(r.MW(), r.MH(), right); };
  auto& one = pats.bank(0);
  *pats.lanes(0, 3).length = 23;
  pats.lanes(0, 3).ratchet[2] = 4;
  one.transpose[3] = 5;
  one.laneRange[3][1].hiEnd = 77;
  menuAt(p.ed->bankBox(3));
  ASSERT_TRUE(p.Pick("Copy Pattern 4"));
  p.ed->setArp(1);
  menuAt(p.ed->bankBox(6));
  ASSERT_TRUE(p.Pick("Paste Pattern"));
  auto& two = pats.bank(1);
  EXPECT_EQ(*pats.lanes(1, 6).length, 23);
  EXPECT_EQ(pats.lanes(1, 6).ratchet[2], 4);
  EXPECT_EQ(two.transpose[6], 5);
  EXPECT_EQ(two.laneRange[6][1].hiEnd, 77);
  EXPECT_EQ(*pats.lanes(0, 3).length, 23); // the copy left its source alone

  two.songs[2].len = 0;
  two.songs[5].len = 3;
  menuAt(p.ed->songBox(2));
  ASSERT_TRUE(p.Pick("Copy Song 3"));
  menuAt(p.ed->songBox(5));
  ASSERT_TRUE(p.Pick("Paste Song"));
  EXPECT_EQ(two.songs[5].len, 0);
}

// "MIDI Learn" in a pattern or song menu arms the action that selects that
// box, of the arpeggiator being edited.
TEST(ArpPatternEditor, MidiLearnInAStripMenuArmsThatBoxOfItsArpeggiator) {
  PatternEditor p;
  const IMouseMod right(false, true);
  const int first = Corvalith::kArpActionFirst;
  const struct {
    int arp;
    bool song;
    int box, target;
  } kCases[] = {
      {0, false, 3, first + 16 + 3},
      {0, true, 5, first + 32 + 5},
      {1, false, 0, first + 64 + 16},
      {1, true, 7, first + 64 + 32 + 7},
  };
  for (const auto& c : kCases) {
    p.ed->setArp(c.arp);
    const IRECT r = c.song ? p.ed->songBox(c.box) : p.ed->bankBox(c.box);
    p.ed->OnMouseDown(r.MW(), r.MH(), right);
    ASSERT_TRUE(p.Pick("MIDI Learn")) << c.target;
    EXPECT_EQ(p.plug->learnArmedTarget.load(), c.target);
    p.plug->learnArmedTarget.store(-1);
  }
}

// Both strips share sixteen columns of (W - 64) / 16 from L + 61, each box
// inset 1.5 px: a press in the 3 px gap between two boxes hits neither,
// while a pattern drag takes the whole column under x, first to last.
TEST(ArpPatternEditor, StripBoxesShareSixteenColumnsWithGapsBetween) {
  PatternEditor p;
  const IRECT r = p.ed->GetRECT();
  const float w = (r.W() - 64) / 16;
  for (int k = 0; k < 16; ++k) {
    const IRECT b = p.ed->bankBox(k);
    EXPECT_FLOAT_EQ(b.L, r.L + 61 + static_cast<float>(k) * w + 1.5f) << k;
    EXPECT_FLOAT_EQ(b.R, r.L + 61 + static_cast<float>(k + 1) * w - 1.5f) << k;
    EXPECT_EQ(b.T, r.B - 50);
    EXPECT_EQ(b.B, r.B - 30);
    EXPECT_EQ(p.ed->bankBoxAt_(b.MW(), b.MH()), k);
    if (k < 8) {
      const IRECT s = p.ed->songBox(k);
      EXPECT_EQ(s.L, b.L);
      EXPECT_EQ(s.R, b.R);
      EXPECT_EQ(s.T, r.B - 24);
      EXPECT_EQ(s.B, r.B - 4);
      EXPECT_EQ(p.ed->songBoxAt_(s.MW(), s.MH()), k);
    }
  }
  const float gap = r.L + 61 + w; // between the first two boxes
  EXPECT_EQ(p.ed->bankBoxAt_(gap, p.ed->bankBox(0).MH()), -1);
  EXPECT_EQ(p.ed->songBoxAt_(gap, p.ed->songBox(0).MH()), -1);
  EXPECT_EQ(p.ed->bankBoxAtX_(gap + 0.1f), 1);
  EXPECT_EQ(p.ed->bankBoxAtX_(r.L), 0);
  EXPECT_EQ(p.ed->bankBoxAtX_(r.R), 15);
}

// The bank and song menus offer what applies to the pattern or song now.
TEST(ArpPatternEditor, BankAndSongMenusOfferWhatApplies) {
  PatternEditor p;
  auto& b = p.Pats().bank(0);
  const IMouseMod right(false, true);
  auto item = [&](const std::string& text) -> const IPopupMenu::Item* {
    for (int i = 0; i < p.ed->menu().NItems(); ++i)
      if (std::string(p.ed->menu().GetItem(i)->GetText()) == text) return p.ed->menu().GetItem(i);
    return nullptr;
  };
  auto startsWith = [&](const std::string& prefix) {
    for (int i = 0; i < p.ed->menu().NItems(); ++i)
      if (std::string(p.ed->menu().GetItem(i)->GetText()).rfind(prefix, 0) == 0) return true;
    return false;
  };
  const IRECT box = p.ed->bankBox(3);
  b.keySwitch[3] = 0; // none
  p.ed->OnMouseDown(box.MW(), box.MH(), right);
  EXPECT_NE(item("Assign Key Switch (play a key)"), nullptr);
  EXPECT_FALSE(startsWith("Key Switch: "));
  EXPECT_EQ(item("Clear Key Switch"), nullptr);
  p.ed->OnPopupMenuSelection(nullptr, -1);
  b.keySwitch[3] = 61; // note 60, stored + 1
  p.ed->OnMouseDown(box.MW(), box.MH(), right);
  ASSERT_NE(item("Key Switch: C4"), nullptr);
  EXPECT_FALSE(item("Key Switch: C4")->GetEnabled());
  EXPECT_NE(item("Clear Key Switch"), nullptr);
  EXPECT_EQ(item("Assign Key Switch (play a key)"), nullptr);
  p.ed->OnPopupMenuSelection(nullptr, -1);
  b.keySwitch[3] = 0;
  // "Chain to Song" needs a chain, one pattern being enough.
  const IRECT song = p.ed->songBox(1);
  for (int len : {0, 1}) {
    b.chainLen = len;
    b.chain[0] = 4;
    p.ed->OnMouseDown(song.MW(), song.MH(), right);
    ASSERT_NE(item("Chain to Song 2"), nullptr);
    EXPECT_EQ(item("Chain to Song 2")->GetEnabled(), len > 0) << len;
    p.ed->OnPopupMenuSelection(nullptr, -1);
  }
  // A pattern is in the chain only within its length, whatever lies past it.
  b.selSong = -1;
  for (int len : {0, 1}) {
    b.chainLen = len;
    b.chain[0] = 3;
    p.ed->OnMouseDown(box.MW(), box.MH(), right);
    EXPECT_EQ(item("Remove Pattern 4 from Chain") != nullptr, len == 1) << len;
    EXPECT_EQ(item("Add Pattern 4 to Chain (Ctrl+Click)") != nullptr, len == 0) << len;
    p.ed->OnPopupMenuSelection(nullptr, -1);
  }
  b.chainLen = 0;
}

TEST(ArpPatternEditor, LaneShapesWeighTheirSteps) {
  // Peak in the Middle on 16 steps: 1 at step 8, 0.125 at step 15.
  EXPECT_FLOAT_EQ(vxarpui::shapeWeight(vxarpui::kPeakMiddle, 8, 16, 16), 1.0f);
  EXPECT_FLOAT_EQ(vxarpui::shapeWeight(vxarpui::kPeakMiddle, 15, 16, 16), 0.125f);
  EXPECT_FLOAT_EQ(vxarpui::shapeWeight(vxarpui::kRampUp, 15, 16, 16), 1.0f);
  EXPECT_FLOAT_EQ(vxarpui::shapeWeight(vxarpui::kRampDown, 0, 16, 16), 1.0f);
  EXPECT_FLOAT_EQ(vxarpui::shapeWeight(vxarpui::kRampUp, 0, 1, 1), 1.0f);
  PatternEditor p;
  const Lanes l = p.Edited();
  for (int s = 0; s < 16; ++s) l.level[s] = 0.8f;
  p.ed->applyShape_(vxarpui::kRampUp); // a flat lane ramps over 0.4..1
  EXPECT_FLOAT_EQ(l.level[0], 0.4f);
  EXPECT_FLOAT_EQ(l.level[15], 1.0f);
  const IRECT mute = p.ed->laneSelRect_(VXArpPatternEditor::kMute);
  p.Gesture(mute.MW(), mute.MH(), kLeft);
  p.ed->applyShape_(vxarpui::kEveryNth + 2); // mutes steps 1, 3, 5 ... (1-based)
  for (int s = 0; s < 6; ++s) EXPECT_EQ(l.on[s], s % 2 == 0 ? 0 : 1) << s;
}

TEST(ArpPatternEditor, TheReportSaysWhatTheEditorShows) {
  PatternEditor p;
  const auto report = [&] {
    for (const std::string& l : testsupport::RunScript(*p.plug, p.dir.path(), "ARPREP\n"))
      if (l.rfind("ARPED", 0) == 0) return l;
    return std::string();
  };
  const auto item = [](const std::string& line, const std::string& tag) {
    const std::size_t at = line.find("\t" + tag + " ");
    if (at == std::string::npos) return std::string("absent");
    const std::size_t end = line.find('\t', at + 1);
    return line.substr(at + tag.size() + 2, end == std::string::npos ? std::string::npos : end - at - tag.size() - 2);
  };
  std::string line = report();
  EXPECT_EQ(line.rfind("ARPED lane=0 len=16 hidden=0 ui=1\tall ", 0), 0u) << line;
  EXPECT_EQ(item(line, "page"), "0 1 0 16");
  EXPECT_EQ(item(line, "semi"), "0 -");
  EXPECT_EQ(item(line, "bank"), "0 -1 - 0 0");
  EXPECT_EQ(item(line, "deg"), "0,1,2,3,4,5,6,7,0,1,2,3,4,5,6,7");
  EXPECT_NE(item(line, "gen"), "absent"); // the FX page's wide layout
  // The velocity tab's level ramp: untouched bounds, then a raised floor and a lowered right ceiling.
  EXPECT_EQ(item(line, "lev"), "0 0.000 0.000 1.000 1.000");
  for (const char* handle : {"levmaxL", "levmaxR", "levminL"}) EXPECT_NE(item(line, handle), "absent") << handle;
  {
    vxapp::ArpPatterns pats = p.Pats();
    auto& range = pats.bank(0).laneRange[pats.selected(0)][0];
    range.loStart = 51;
    range.hiEnd = 102;
  }
  line = report();
  EXPECT_EQ(item(line, "lev"), "0 0.200 0.000 1.000 0.600");
  // Each handle item is the rectangle the editor presses and draws for that bound and end.
  const float bounds[4] = {51 / 255.0f, 0.0f, 1.0f, 1 - 102 / 255.0f};
  const auto rect = [&](int pair, int side) {
    const IRECT r = p.ed->levHandle_(pair, side, bounds);
    char b[96];
    std::snprintf(b, sizeof b, "%.1f %.1f %.1f %.1f", r.L, r.T, r.R, r.B);
    return std::string(b);
  };
  EXPECT_EQ(item(line, "levmaxL"), rect(1, 0));
  EXPECT_EQ(item(line, "levmaxR"), rect(1, 1));
  EXPECT_EQ(item(line, "levminL"), rect(0, 0));
  EXPECT_NE(rect(0, 0), rect(1, 0));
  EXPECT_NE(rect(1, 0), rect(1, 1));
  const Lanes l = p.Edited();
  l.pitch[5] = 3;
  l.pitch[70] = -12;
  p.ed->setLen_(33, false);
  line = report();
  EXPECT_EQ(item(line, "semi"), "0 5:3,70:-12");
  EXPECT_EQ(item(line, "page"), "1 2 32 32");
  EXPECT_NE(item(line, "pg2"), "absent");
  EXPECT_EQ(item(line, "bank"), "0 -1 - 0 1");
  // Routes from the MOD lane's source count in the report and mark the drawn lane.
  const int source = 62;  // the first arpeggiator's first MOD lane
  p.plug->addExtraModSlot(source, 4, 0.5f);
  p.plug->addExtraModSlot(source, 7, 0.5f);
  line = report();
  EXPECT_EQ(item(line, "mod").rfind("0 0 62 2", 0), 0u) << item(line, "mod");
  p.ed->SetDirty(false);
  p.g->Draw();
  p.plug->clearExtraModSlots();
}

namespace {

std::string ArpReport(PatternEditor& p) {
  for (const std::string& l : testsupport::RunScript(*p.plug, p.dir.path(), "ARPREP\n"))
    if (l.rfind("ARPED", 0) == 0) return l;
  return std::string();
}

// The fields of a report item, "absent" when the line has none.
std::string ArpItem(const std::string& line, const std::string& tag) {
  const std::size_t at = line.find("\t" + tag + " ");
  if (at == std::string::npos) return "absent";
  const std::size_t from = at + tag.size() + 2, end = line.find('\t', from);
  return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string RectText(const IRECT& r) {
  char b[96];
  std::snprintf(b, sizeof b, "%.1f %.1f %.1f %.1f", r.L, r.T, r.R, r.B);
  return b;
}

} // namespace

// The strips a press goes to and the MOD lane tab are reported where the
// editor takes presses for them.
TEST(ArpPatternEditor, TheReportShowsTheStripsAndTheModTabWhereTheyArePressed) {
  PatternEditor p;
  const IRECT r = p.ed->GetRECT();
  const std::string line = ArpReport(p);
  EXPECT_EQ(ArpItem(line, "bankrow"), RectText(IRECT(r.L + 3, r.B - 50, r.R - 3, r.B - 29)));
  EXPECT_EQ(ArpItem(line, "songrow"), RectText(IRECT(r.L + 3, r.B - 24, r.R - 3, r.B - 3)));
  const IRECT mod = p.ed->laneSelRect_(VXArpPatternEditor::kMod);
  EXPECT_EQ(ArpItem(line, "modsel"), RectText(mod));
  // A press inside the reported MOD box selects the MOD tab and keeps the lane.
  p.Gesture(mod.MW(), mod.MH(), kLeft);
  EXPECT_EQ(p.ed->lane(), VXArpPatternEditor::kMod);
  EXPECT_EQ(ArpItem(ArpReport(p), "mod").substr(0, 4), "1 0 ");
}

// The two hashes of the report: the lanes item hashes every stored value of
// the edited pattern, the pattern hashes only what plays (length and the
// used steps, MOD lanes left out).
TEST(ArpPatternEditor, TheReportHashesThePatternsAsTheyPlay) {
  PatternEditor p;
  vxapp::ArpPatterns pats = p.Pats();
  const auto patHash = [&](int pattern) { return ArpItem(ArpReport(p), "pathash").substr(9 * pattern, 8); };
  std::string line = ArpReport(p);
  EXPECT_EQ(ArpItem(line, "lanes"), "10571599 0");
  for (int k = 0; k < 16; ++k) EXPECT_EQ(patHash(k), "3a73d65f") << k;
  const struct {
    const char* what;
    std::function<void(const Lanes&)> edit;
    bool played;
  } kEdits[] = {
      {"a MOD value", [](const Lanes& l) { l.mod[1][4] = 0.5f; }, false},
      {"a level past the length", [](const Lanes& l) { l.level[20] = 0.5f; }, false},
      {"an accent past the length", [](const Lanes& l) { l.accent[16] = 1; }, false},
      {"a level", [](const Lanes& l) { l.level[3] = 0.25f; }, true},
      {"a level a thousandth off", [](const Lanes& l) { l.level[15] = 0.999f; }, true},
      {"an accent", [](const Lanes& l) { l.accent[2] = 1; }, true},
      {"a tie", [](const Lanes& l) { l.tie[7] = 1; }, true},
      {"a delay", [](const Lanes& l) { l.delay[0] = -3; }, true},
      {"the length", [](const Lanes& l) { *l.length = 17; }, true},
  };
  for (const auto& c : kEdits) {
    pats.resetPattern(0, 0);
    c.edit(pats.lanes(0, 0));
    line = ArpReport(p);
    EXPECT_NE(ArpItem(line, "lanes").substr(0, 9), "10571599 ") << c.what;
    EXPECT_EQ(patHash(0) != "3a73d65f", c.played) << c.what;
    EXPECT_EQ(patHash(1), "3a73d65f") << c.what;
  }
  pats.resetPattern(0, 0);
  const Lanes l = pats.lanes(0, 0);
  l.pitch[5] = 3;
  l.pitch[70] = -12;
  l.accent[2] = 1;
  l.level[3] = 0.25f;
  l.mod[1][4] = 0.5f;
  EXPECT_EQ(ArpItem(ArpReport(p), "lanes"), "2388927488 0");
  EXPECT_EQ(patHash(0), "0527c126");
  *l.length = 0;
  EXPECT_EQ(patHash(0), "050c5d1f"); // no step is hashed
  pats.resetPattern(0, 0);
}

// While a note plays, the step the arpeggiator is on shows as a bright bar
// over its own column.
TEST(ArpPatternEditor, ThePlayingStepIsMarkedOverItsColumn) {
  PatternEditor p;
  p.plug->SetSampleRate(48000.0);
  p.plug->OnReset();
  testsupport::RunScript(*p.plug, p.dir.path(), "SET 43 1\nNOTEON 60 100\n");
  int step = -1;
  for (int i = 0; i < 4000 && step < 1; ++i) {
    testsupport::EditorAudioBlock(*p.plug);
    step = p.Pats().playStep(p.ed->arp());
  }
  ASSERT_GE(step, 1);
  const int n = *p.Edited().length;
  ASSERT_LT(step, n);
  p.ed->SetDirty(false);
  p.g->Draw();
  const IFrame f = p.g->GetFrame();
  const float scale = static_cast<float>(f.width) / static_cast<float>(p.g->Width());
  const IRECT gr = p.ed->gridRect();
  const auto top = [&](int s) {
    const float x = gr.L + (static_cast<float>(s) + 0.5f) * gr.W() / static_cast<float>(n);
    const int px = static_cast<int>(x * scale), py = static_cast<int>((gr.T + 1.0f) * scale);
    const std::uint32_t w = *reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(py) * f.stride + 4 * px);
    return static_cast<int>((w >> 16) & 0xFF) + static_cast<int>((w >> 8) & 0xFF) + static_cast<int>(w & 0xFF);
  };
  EXPECT_GT(top(step), 600) << "the bar over the playing step";
  EXPECT_LT(top(step - 1), 400);
  EXPECT_LT(top(step + 1 < n ? step + 1 : 0), 400);
}

TEST(ArpPatternEditor, TheModLaneNamesWhereItGoesAndHintsOnlyWhileItGoesNowhere) {
  PatternEditor p;
  ASSERT_TRUE(p.ed);
  const IRECT tab = p.ed->laneSelRect_(VXArpPatternEditor::kMod);
  p.Gesture(tab.MW(), tab.MH(), kLeft);
  const Lanes l = p.Edited();
  for (int s = 0; s < VXArpPatternEditor::kCap; ++s) l.mod[0][s] = 0.0f;
  // The texts the editor draws, with the pointer pressed on step 3 of the lane at a height (or none).
  const auto texts = [&](float press) {
    const IRECT la = p.ed->laneRect();
    const float x = p.ColumnX(2), y = la.B - 1 - press * (la.H() - 2);
    if (press >= 0) p.ed->OnMouseDown(x, y, kLeft);
    std::vector<ITextRecord> drawn;
    ++vxtheme::paletteSerial_; // drawn anew, not copied from a kept picture
    p.g->SetTextRecorder(&drawn);
    p.ed->SetDirty(false);
    p.g->Draw();
    p.g->SetTextRecorder(nullptr);
    if (press >= 0) p.ed->OnMouseUp(x, y, kLeft);
    std::vector<std::string> out;
    const IRECT box(p.ed->GetRECT().R - 153, la.T + 1, p.ed->GetRECT().R - 5, la.T + 13);
    for (const ITextRecord& t : drawn) {
      if (t.control != p.ed) continue;
      const bool boxed = t.text.rfind("Step ", 0) == 0 || t.text.rfind("->", 0) == 0;
      if (boxed) {
        EXPECT_EQ(t.bounds, box) << t.text << ": the info box at the lane's top right";
      }
      if (boxed || t.text.rfind("Draw values", 0) == 0) out.push_back(t.text);
    }
    return out;
  };
  const std::string hint = "Draw values here, then drag the dot onto a knob or right-click > Modulate";
  using Texts = std::vector<std::string>;
  EXPECT_EQ(texts(-1), Texts{hint});
  EXPECT_EQ(texts(0.0f), (Texts{"Step 3: 0%", hint})) << "a zero painted keeps the hint";
  EXPECT_EQ(texts(0.5f), Texts{"Step 3: 50%"}) << "a value painted ends it";
  l.mod[0][2] = 0.0f;
  const int source = 62 + 4 * p.ed->arp(); // the modulation source of the arpeggiator's first MOD lane
  p.plug->addExtraModSlot(static_cast<std::uint8_t>(source), 5, 0.5f);
  const std::string first = std::string("-> ") + VXModMatrixList::dstLongLabel(5);
  EXPECT_EQ(texts(-1), Texts{first});
  p.plug->addExtraModSlot(static_cast<std::uint8_t>(source), 9, 0.5f);
  EXPECT_EQ(texts(-1), Texts{first + " +"});
  EXPECT_EQ(texts(0.0f), Texts{"Step 3: 0%"});
}

TEST(ArpPatternEditor, AnAssignedKeySwitchTakesTheNextKeyAndThenSelectsItsPattern) {
  PatternEditor p;
  auto& b = p.Pats().bank(0);
  b.keySwitch[2] = 63; // key 62 belonged to pattern 3 before
  p.ed->bankClick_(5, false, false);
  b.keySwitchArm = 4;
  p.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 62, 100));
  EXPECT_FALSE(p.plug->keys().engineKeyDown(62)); // taken, never played
  p.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, 62, 0));
  EXPECT_EQ(b.keySwitch[4], 63);
  EXPECT_EQ(b.keySwitch[2], 0);
  EXPECT_EQ(b.keySwitchArm, -1);
  p.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, 62, 100));
  p.plug->OnIdle();
  EXPECT_EQ(b.selPattern, 4);
}

// The grid, strips and header tools are kept as pictures: a redraw with
// nothing changed draws none of them afresh, and after each edit the editor
// shows exactly what it draws with every picture made anew.
TEST(ArpPatternEditor, KeptPicturesFollowEveryEditAndARedrawOnlyCopiesThem) {
  PatternEditor p;
  ASSERT_TRUE(p.ed);
  const auto pixels = [&] {
    p.ed->SetDirty(false);
    p.g->Draw();
    const IFrame f = p.g->GetFrame();
    const float s = static_cast<float>(f.width) / static_cast<float>(p.g->Width());
    const IRECT r = p.ed->GetRECT();
    std::vector<std::uint32_t> out;
    for (int y = static_cast<int>(r.T * s); y < static_cast<int>(r.B * s); ++y)
      for (int x = static_cast<int>(r.L * s); x < static_cast<int>(r.R * s); ++x)
        out.push_back(*reinterpret_cast<const std::uint32_t*>(f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x));
    return out;
  };
  pixels();
  const std::uint64_t renders = p.g->CachedRenders();
  pixels();
  EXPECT_EQ(p.g->CachedRenders(), renders);

  const Lanes l = p.Edited();
  auto& b = p.Pats().bank(p.ed->arp());
  const auto tab = [&](int lane) {
    const IRECT r = p.ed->laneSelRect_(lane);
    p.Gesture(r.MW(), r.MH(), kLeft);
  };
  const struct {
    const char* what;
    std::function<void()> edit;
  } kEdits[] = {
      {"step off", [&] { l.on[3] = 0; }},
      {"degree", [&] { l.degree[4] = 6; }},
      {"velocity", [&] { l.level[5] = 0.25f; }},
      {"ratchet", [&] { l.ratchet[6] = 3; }},
      {"chord", [&] { l.chord[7] = 4; }},
      {"gate lane", [&] { tab(VXArpPatternEditor::kGate); }},
      {"gate", [&] { l.gate[9] = 150; }},
      {"length", [&] { p.ed->setLen_(40, false); }},
      {"mute", [&] { b.muteMask = 1 << 4; }},
      {"solo", [&] { b.solo = 2; }},
      {"key switch", [&] { b.keySwitch[6] = 61; }},
      {"chain", [&] { b.chainLen = 2, b.chain[0] = 3, b.chain[1] = 1; }},
      {"shift", [&] { b.transpose[b.selPattern] = 5; }},
      {"song", [&] { b.selSong = 1; }},
      {"song entries", [&] { b.songs[1].len = 2, b.songs[1].entries[0] = 2, b.songs[1].entries[1] = 9; }},
      {"mod lane", [&] { tab(VXArpPatternEditor::kMod); }},
      {"mod route", [&] { p.plug->addExtraModSlot(static_cast<std::uint8_t>(62 + 4 * p.ed->arp()), 5, 0.5f); }},
      {"second mod route", [&] { p.plug->addExtraModSlot(static_cast<std::uint8_t>(62 + 4 * p.ed->arp()), 9, 0.5f); }},
      {"mod values", [&] { l.mod[0][2] = 0.5f; }},
      {"selected pattern", [&] { p.Pats().select(p.ed->arp(), 5); }},
  };
  for (const auto& e : kEdits) {
    e.edit();
    const std::vector<std::uint32_t> kept = pixels();
    ++vxtheme::paletteSerial_; // every picture drawn anew
    const std::vector<std::uint32_t> fresh = pixels();
    ASSERT_EQ(kept.size(), fresh.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < fresh.size(); ++i) differ += kept[i] != fresh[i];
    EXPECT_EQ(differ, 0u) << e.what;
  }
}

TEST(ArpPatternEditor, MenuEditsLeaveTheArpeggiatorsRunningWhileTheirUndoStepIsBuilt) {
  PatternEditor p;
  Corvalith& plug = *p.plug;
  std::vector<double> l(64), r(64);
  iplug::sample* outs[2] = {l.data(), r.data()};
  iplug::IMidiMsg key;
  key.MakeNoteOnMsg(60, 100, 0);
  plug.ProcessMidiMsg(key);
  // A slow capture: audio blocks run while the step is built.
  int captures = 0;
  CorvalithTestAccess::undo(plug).watchFills([&] {
    ++captures;
    for (int b = 0; b < 3; ++b) plug.ProcessBlock(nullptr, outs, 64);
  });
  const IMouseMod right(false, true);
  const IRECT bank = p.ed->bankBox(2), song = p.ed->songBox(1);
  struct Case {
    const char* item;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"Clear Pattern 3", [&] { p.ed->OnMouseDown(bank.MW(), bank.MH(), right); }},
      {"Add Pattern 3 to Chain", [&] { p.ed->OnMouseDown(bank.MW(), bank.MH(), right); }},
      {"Clear Song 2", [&] { p.ed->OnMouseDown(song.MW(), song.MH(), right); }},
      {"All Steps On", [&] { p.ed->OnMouseDown(p.ColumnX(1), p.ed->gridRect().MH(), right); }},
  };
  p.Pats().bank(0).songs[1].len = 2;
  for (const Case& c : cases) {
    c.open();
    IPopupMenu& menu = p.ed->menu();
    int found = -1;
    for (int i = 0; i < menu.NItems() && found < 0; ++i)
      if (std::string(menu.GetItem(i)->GetText()).rfind(c.item, 0) == 0) found = i;
    ASSERT_GE(found, 0) << c.item;
    menu.SetChosenItemIdx(found);
    const std::uint32_t leftOut = CorvalithTestAccess::front(plug).arpSubBlocksLeftOut();
    const int before = captures;
    p.ed->OnPopupMenuSelection(&menu, -1);
    EXPECT_GT(captures, before) << c.item;
    EXPECT_EQ(CorvalithTestAccess::front(plug).arpSubBlocksLeftOut(), leftOut) << c.item;
  }
  CorvalithTestAccess::undo(plug).watchFills({});
}

// A pick from a step's menu changes its own lane at that step and nothing
// else; the pattern-wide items below the step's own still reach their lanes.
TEST(ArpPatternEditor, StepMenuPicksChangeOnlyTheirOwnLane) {
  PatternEditor p;
  constexpr int s = 1;
  const IMouseMod right(false, true);
  // The values the picks below move, at the step and for the whole pattern.
  auto values = [&] {
    const Lanes l = p.Edited();
    return std::vector<int>{l.ratchet[s], l.pitch[s], l.gate[s], l.chance[s], l.delay[s], l.chord[s], l.gate[s + 1],
                            *l.length};
  };
  enum { kRatchet, kPitch, kGate, kChance, kDelay, kChord, kNextGate, kLength };
  struct Case {
    const char* sub; // the submenu holding the item, or none
    const char* item;
    int field;
    int value;
  };
  const Case cases[] = {
      {"Ratchet", "Ratchet: 3", kRatchet, 3},     {"Pitch", "Pitch: +7 st", kPitch, 7},
      {"Gate", "Gate: 150%", kGate, 150},         {"Chance", "Chance: 25%", kChance, 25},
      {"Delay", "Delay: -20 ms", kDelay, -20},    {nullptr, "Length: 24 steps", kLength, 24},
      {nullptr, "Reset Gate Lane", kGate, 100},
  };
  for (const Case& c : cases) {
    const std::vector<int> before = values();
    p.ed->OnMouseDown(p.ColumnX(s), p.ed->gridRect().MH(), right);
    IPopupMenu* menu = &p.ed->menu();
    if (c.sub) {
      IPopupMenu* sub = nullptr;
      for (int i = 0; i < menu->NItems() && !sub; ++i)
        if (std::string(menu->GetItem(i)->GetText()) == c.sub) sub = menu->GetItem(i)->GetSubmenu();
      ASSERT_NE(sub, nullptr) << c.sub;
      menu = sub;
    }
    int found = -1;
    for (int i = 0; i < menu->NItems() && found < 0; ++i)
      if (std::string(menu->GetItem(i)->GetText()) == c.item) found = i;
    ASSERT_GE(found, 0) << c.item;
    menu->SetChosenItemIdx(found);
    p.ed->OnPopupMenuSelection(menu, -1);
    std::vector<int> want = before;
    want[static_cast<std::size_t>(c.field)] = c.value;
    EXPECT_EQ(values(), want) << c.item;
  }
}

// The step menu's switches and ticks read and write the step as it is now.
TEST(ArpPatternEditor, StepMenuTieAccentResetAndChordTicks) {
  PatternEditor p;
  constexpr int s = 2;
  const IMouseMod right(false, true);
  const Lanes l = p.Edited();
  auto open = [&] { p.ed->OnMouseDown(p.ColumnX(s), p.ed->gridRect().MH(), right); };
  // A tie on a rest switches the step on; untying leaves it on.
  l.on[s] = 0;
  l.tie[s] = 0;
  open();
  ASSERT_TRUE(p.Pick("Tie (hold previous step)"));
  EXPECT_EQ(l.tie[s], 1);
  EXPECT_EQ(l.on[s] & 1, 1);
  open();
  ASSERT_TRUE(p.Pick("Tie (hold previous step)"));
  EXPECT_EQ(l.tie[s], 0);
  EXPECT_EQ(l.on[s] & 1, 1);
  // Resetting the accent lane clears every accent.
  for (int k = 0; k < 128; ++k) l.accent[k] = 1;
  open();
  ASSERT_TRUE(p.Pick("Reset Accent Lane"));
  for (int k = 0; k < 128; ++k) ASSERT_EQ(l.accent[k], 0) << k;
  // The chord submenu ticks the step's chord alone, a stored value past the table as the last.
  struct Case {
    int stored;
    const char* ticked;
  };
  for (const Case& c : {Case{7, "Chord: Min 7"}, Case{0, "Chord: Follow Arp Chord"}, Case{25, "Chord: My Chord"}}) {
    l.chord[s] = c.stored;
    open();
    const IPopupMenu* chord = nullptr;
    for (int i = 0; i < p.ed->menu().NItems() && !chord; ++i)
      if (std::string(p.ed->menu().GetItem(i)->GetText()) == "Chord") chord = p.ed->menu().GetItem(i)->GetSubmenu();
    ASSERT_NE(chord, nullptr);
    std::vector<std::string> ticked;
    for (int i = 0; i < chord->NItems(); ++i)
      if (chord->GetItem(i)->GetChecked()) ticked.push_back(chord->GetItem(i)->GetText());
    EXPECT_EQ(ticked, std::vector<std::string>{c.ticked}) << c.stored;
    p.ed->OnPopupMenuSelection(nullptr, -1);
  }
}

// The song menu's picks: copying leaves the song as it is, the last pattern
// goes alone, and clearing empties it.
TEST(ArpPatternEditor, SongMenuRemovesTheLastPatternAndClears) {
  PatternEditor p;
  auto& song = p.Pats().bank(0).songs[1];
  song.len = 3;
  song.entries[0] = 4, song.entries[1] = 6, song.entries[2] = 2;
  const IRECT box = p.ed->songBox(1);
  const IMouseMod right(false, true);
  struct Case {
    const char* item;
    int len;
  };
  for (const Case& c : {Case{"Copy Song 2", 3}, Case{"Remove Last Pattern", 2}, Case{"Clear Song 2", 0}}) {
    p.ed->OnMouseDown(box.MW(), box.MH(), right);
    ASSERT_TRUE(p.Pick(c.item)) << c.item;
    EXPECT_EQ(song.len, c.len) << c.item;
    EXPECT_EQ(song.entries[0], 4) << c.item;
    EXPECT_EQ(song.entries[1], 6) << c.item;
  }
}

// A MOD menu closed without a pick (Escape, a click elsewhere) must not
// take the pick of the pattern or song menu opened after it.
TEST(ArpPatternEditor, APickAfterADismissedModMenuReachesItsOwnMenu) {
  PatternEditor p;
  auto& b = p.Pats().bank(0);
  b.songs[1].len = 3;
  const IMouseMod right(false, true);
  const IRECT chip = p.ed->modChipRect_(0), bank = p.ed->bankBox(2), song = p.ed->songBox(1);
  struct Case {
    const char* item;
    IRECT box;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"Mute Pattern 3", bank, [&] { return ((static_cast<std::uint32_t>(b.muteMask) >> 2) & 1u) != 0; }},
      {"Clear Song 2", song, [&] { return b.songs[1].len == 0; }},
  };
  for (const Case& c : cases) {
    p.ed->OnMouseDown(chip.MW(), chip.MH(), right);
    IPopupMenu& mod = p.ed->menu();
    bool modMenu = false;
    for (int i = 0; i < mod.NItems(); ++i) modMenu = modMenu || std::string(mod.GetItem(i)->GetText()) == "Reset Mod Lane";
    ASSERT_TRUE(modMenu) << c.item;
    p.ed->OnPopupMenuSelection(nullptr, -1);  // closed without a pick
    p.ed->OnMouseDown(c.box.MW(), c.box.MH(), right);
    ASSERT_TRUE(p.Pick(c.item)) << c.item;
    EXPECT_TRUE(c.done()) << c.item;
  }
}

// A pattern's menu saves it to a ".vxarp" file and loads it back: the load
// brings the pattern's length and steps back as one undo step, a cancelled
// prompt and a file that is no pattern change nothing.
TEST(ArpPatternEditor, ThePatternMenuSavesAndLoadsItsPatternFile) {
  PatternEditor p;
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  p.g->SetPromptProvider(prompts);
  p.ed->bankClick_(2, false, false);  // pattern 3 is the one edited
  const Lanes l = p.Edited();
  *l.length = 24;
  l.level[3] = 0.3f;
  const IRECT box = p.ed->bankBox(2);
  const auto pick = [&](const std::string& item) {
    p.ed->OnMouseDown(box.MW(), box.MH(), IMouseMod(false, true));
    ASSERT_TRUE(p.Pick(item)) << item;
  };
  const std::string file = p.dir.path() + "/three.vxarp";
  prompts->PushPath(file);
  pick("Save Pattern 3 to File...");
  EXPECT_EQ(prompts->LastRequest().kind, IPromptRequest::EKind::SaveFile);
  EXPECT_EQ(prompts->LastRequest().ext, "vxarp");
  ASSERT_TRUE(std::filesystem::exists(file));

  *l.length = 5;
  l.level[3] = 1.0f;
  const int before = p.UndoCount();
  prompts->PushCancel();
  pick("Load Pattern 3 from File...");
  EXPECT_EQ(*l.length, 5) << "a cancelled prompt loads nothing";
  prompts->PushPath(file);
  pick("Load Pattern 3 from File...");
  EXPECT_EQ(*l.length, 24);
  EXPECT_FLOAT_EQ(l.level[3], 0.3f);
  EXPECT_EQ(p.UndoCount(), before + 1);

  std::ofstream(p.dir.path() + "/bad.vxarp") << "not a pattern";
  *l.length = 7;
  prompts->PushPath(p.dir.path() + "/bad.vxarp");
  pick("Load Pattern 3 from File...");
  EXPECT_EQ(*l.length, 7);
  EXPECT_EQ(prompts->Pending(), 0u);
}

// The step menu offers what its place and lane allow: a press past the
// pattern's end starts with the lengths and its pattern items still act;
// "Octave" and its reset come only with fixed notes; CHORD has no shapes.
TEST(ArpPatternEditor, TheStepMenuOffersWhatItsPlaceAndLaneAllow) {
  PatternEditor p;
  const IMouseMod right(false, true);
  const Lanes l = p.Edited();
  const auto texts = [&](const IPopupMenu& m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.NItems(); ++i) out.push_back(m.GetItem(i)->GetText());
    return out;
  };
  const auto has = [](const std::vector<std::string>& items, const char* text) {
    return std::find(items.begin(), items.end(), text) != items.end();
  };
  const auto selectLane = [&](int lane) {
    const IRECT r = p.ed->laneSelRect_(lane);
    p.Gesture(r.MW(), r.MH(), kLeft);
    ASSERT_EQ(p.ed->lane(), lane);
  };
  struct Case {
    int lane;
    bool fixed;
    const char* title; // of the "Lane Shape" submenu, or none
  } const cases[] = {
      {VXArpPatternEditor::kVel, false, "Lane Shape (VEL)"},
      {VXArpPatternEditor::kPitch, false, "Lane Shape (PITCH)"},
      {VXArpPatternEditor::kPitch, true, "Lane Shape (OCT)"},
      {VXArpPatternEditor::kChord, true, nullptr},
  };
  for (const Case& c : cases) {
    testsupport::RunScript(*p.plug, p.dir.path(), std::string("SET 1505 ") + (c.fixed ? "1" : "0") + "\nWAIT 1\n");
    selectLane(c.lane);
    p.ed->OnMouseDown(p.ColumnX(1), p.ed->gridRect().MH(), right);
    const std::vector<std::string> items = texts(p.ed->menu());
    EXPECT_EQ(has(items, "Octave"), c.fixed) << c.lane;
    EXPECT_EQ(has(items, "Reset Octave Lane"), c.fixed) << c.lane;
    const IPopupMenu::Item* last = p.ed->menu().GetItem(p.ed->menu().NItems() - 1);
    if (c.title) {
      ASSERT_EQ(items.back(), "Lane Shape") << c.lane;
      ASSERT_NE(last->GetSubmenu(), nullptr);
      EXPECT_STREQ(last->GetSubmenu()->GetRootTitle(), c.title);
    } else {
      EXPECT_FALSE(has(items, "Lane Shape")) << c.lane;
      EXPECT_EQ(items.back(), "Reset Octave Lane");
    }
    p.ed->OnPopupMenuSelection(nullptr, -1);
  }
  // With fixed notes a step's octave is picked from its own submenu.
  p.ed->OnMouseDown(p.ColumnX(1), p.ed->gridRect().MH(), right);
  IPopupMenu* octave = nullptr;
  for (int i = 0; i < p.ed->menu().NItems() && !octave; ++i)
    if (std::string(p.ed->menu().GetItem(i)->GetText()) == "Octave") octave = p.ed->menu().GetItem(i)->GetSubmenu();
  ASSERT_NE(octave, nullptr);
  EXPECT_EQ(texts(*octave), (std::vector<std::string>{"Octave: +4", "Octave: +3", "Octave: +2", "Octave: +1", "Octave: 0",
                                                      "Octave: -1", "Octave: -2", "Octave: -3", "Octave: -4"}));
  octave->SetChosenItemIdx(7);
  p.ed->OnPopupMenuSelection(octave, -1);
  EXPECT_EQ(l.octave[1], -3);
  testsupport::RunScript(*p.plug, p.dir.path(), "SET 1505 0\nWAIT 1\n");
  selectLane(VXArpPatternEditor::kVel);
  // Length 40 on its second page: the columns past step 40 are no steps.
  *l.length = 40;
  p.Gesture(p.ed->pageRect_(1).MW(), p.ed->pageRect_(1).MH(), kLeft);
  ASSERT_EQ(p.ed->page(p.ed->arp()), 1);
  const auto openPast = [&] {
    p.ed->OnMouseDown(p.ColumnX(50), p.ed->gridRect().MH(), right);
    ASSERT_EQ(p.ed->menuStep(), -1);
    EXPECT_EQ(texts(p.ed->menu()).front(), "Length: 8 steps");
    EXPECT_FALSE(has(texts(p.ed->menu()), "Rest"));
  };
  l.gate[3] = 50;
  l.level[3] = 0.5f;
  openPast();
  ASSERT_TRUE(p.Pick("Clear Pattern"));
  EXPECT_EQ(*l.length, 40) << "clearing keeps the length";
  EXPECT_EQ(l.gate[3], 100);
  EXPECT_FLOAT_EQ(l.level[3], 1.0f);
  l.gate[3] = 50;
  openPast();
  ASSERT_TRUE(p.Pick("Reset Gate Lane"));
  EXPECT_EQ(l.gate[3], 100);
  openPast();
  ASSERT_TRUE(p.Pick("Reset Pattern (default)"));
  EXPECT_EQ(*l.length, 16);
}

// The pattern menu's transposes move every step of that pattern: in fixed
// notes by degree and octave within octaves -4..4, else by pitch within
// -24..24 semitones.
TEST(ArpPatternEditor, TransposingAPatternKeepsItsStepsInRange) {
  PatternEditor p;
  constexpr int kPattern = 3; // shown as pattern 4
  const Lanes l = p.Pats().lanes(p.ed->arp(), kPattern);
  const IRECT box = p.ed->bankBox(kPattern);
  const auto transpose = [&](const char* how) {
    p.ed->OnMouseDown(box.MW(), box.MH(), IMouseMod(false, true));
    ASSERT_TRUE(p.Pick(std::string("Transpose Pattern 4 ") + how)) << how;
  };
  testsupport::RunScript(*p.plug, p.dir.path(), "SET 1505 1\nWAIT 1\n");
  // Three steps as (degree, octave): the highest note, the lowest, one between.
  using Notes = std::vector<std::pair<int, int>>;
  const auto notes = [&] {
    Notes out;
    for (int s = 0; s < 3; ++s) out.emplace_back(l.degree[s], l.octave[s]);
    return out;
  };
  const Notes start{{11, 4}, {0, -4}, {11, 0}};
  for (int s = 0; s < 3; ++s) {
    l.degree[s] = start[static_cast<std::size_t>(s)].first;
    l.octave[s] = start[static_cast<std::size_t>(s)].second;
  }
  const std::pair<const char*, Notes> steps[] = {
      {"+1 Octave", {{11, 4}, {0, -3}, {11, 1}}},
      {"-1 Semitone", {{10, 4}, {11, -4}, {10, 1}}}, // down from degree 0: the octave below
      {"-1 Octave", {{10, 3}, {0, -4}, {10, 0}}},
  };
  for (const auto& [how, want] : steps) {
    transpose(how);
    EXPECT_EQ(notes(), want) << how;
  }
  testsupport::RunScript(*p.plug, p.dir.path(), "SET 1505 0\nWAIT 1\n");
  l.pitch[0] = 20;
  l.pitch[1] = -5;
  transpose("+1 Octave");
  EXPECT_EQ(l.pitch[0], 24);
  EXPECT_EQ(l.pitch[1], 7);
  transpose("-1 Semitone");
  EXPECT_EQ(l.pitch[0], 23);
}

// A level ramp's handles move the lower or the upper line of the lane in
// view: Shift moves the first-step end, Ctrl the last-step end, no modifier
// both, whichever handle of the pair was pressed. A drag records an undo
// step; "Reset Levels" makes the row neutral again.
TEST(ArpPatternEditor, LevelRampHandlesMoveTheirLineAndResetLevelsClearsTheRow) {
  using K = VXArpPatternEditor;
  PatternEditor p;
  ASSERT_TRUE(p.ed);
  const IRECT tab0 = p.ed->laneSelRect_(K::kVel);
  ASSERT_FALSE(tab0.Empty()) << "the FX page shows the header row";
  auto range = [&](int row) -> auto& {
    vxapp::ArpPatterns pats = p.Pats();
    return pats.bank(p.ed->arp()).laneRange[pats.selected(p.ed->arp())][row];
  };
  auto bytes = [&](int row) {
    const auto& r = range(row);
    return std::array<int, 4>{r.loStart, r.loEnd, r.hiStart, r.hiEnd};
  };
  struct Case {
    const char* what;
    int tab, modLane, row, pair, side;
    IMouseMod mod;
    float up;  // the drag in lane heights, upwards
    std::array<int, 4> start, want;
  };
  constexpr std::array<int, 4> kNeutral{0, 0, 0, 0};
  const Case cases[] = {
      {"lower, Shift, full height", K::kVel, 0, 0, 0, 0, kShiftLeft, 1.0f, kNeutral, {255, 0, 0, 0}},
      {"lower, Shift on the last-step handle", K::kVel, 0, 0, 0, 1, kShiftLeft, 0.4f, kNeutral, {102, 0, 0, 0}},
      {"lower, Ctrl", K::kChance, 0, 2, 0, 0, kCtrlLeft, 0.4f, kNeutral, {0, 102, 0, 0}},
      {"upper, both ends down", K::kGate, 0, 1, 1, 1, kLeft, -0.4f, kNeutral, {0, 0, 102, 102}},
      {"upper, pushed past the top", K::kGate, 0, 1, 1, 0, kLeft, 0.3f, kNeutral, {0, 0, 0, 0}},
      {"the upper handle over the lower takes the press", K::kVel, 0, 0, 1, 0, kShiftLeft, -0.4f, {255, 0, 0, 0},
       {255, 0, 102, 0}},
      {"pitch without fixed notes", K::kPitch, 0, 3, 0, 1, kLeft, 0.2f, kNeutral, {51, 51, 0, 0}},
      {"third MOD lane, upper, Shift", K::kMod, 2, 6, 1, 0, kShiftLeft, -0.2f, kNeutral, {0, 0, 51, 0}},
      {"delay, lower, Ctrl past the floor", K::kDelay, 0, 8, 0, 1, kCtrlLeft, -0.5f, kNeutral, {0, 0, 0, 0}},
  };
  const float span = p.ed->laneHeight() - 2;
  for (const Case& c : cases) {
    for (int row = 0; row < 9; ++row) range(row) = {0, 0, 0, 0};
    if (c.tab == K::kMod) {
      const IRECT chip = p.ed->modChipRect_(c.modLane);
      p.Gesture(chip.MW(), chip.MH(), kLeft);
    } else {
      const IRECT tab = p.ed->laneSelRect_(c.tab);
      p.Gesture(tab.MW(), tab.MH(), kLeft);
    }
    ASSERT_EQ(p.ed->lane(), c.tab) << c.what;
    range(c.row) = {static_cast<std::uint8_t>(c.start[0]), static_cast<std::uint8_t>(c.start[1]),
                    static_cast<std::uint8_t>(c.start[2]), static_cast<std::uint8_t>(c.start[3])};
    const float shown[4] = {c.start[0] / 255.0f, c.start[1] / 255.0f, 1 - c.start[2] / 255.0f, 1 - c.start[3] / 255.0f};
    const IRECT h = p.ed->levHandle_(c.pair, c.side, shown);
    const int undo = p.UndoCount();
    const Lanes l = p.Edited();
    const std::uint32_t steps = K::patternHash_(l);
    p.Gesture(h.MW(), h.MH(), c.mod, {{h.MW(), h.MH() - 0.5f * c.up * span}, {h.MW(), h.MH() - c.up * span}});
    EXPECT_EQ(bytes(c.row), c.want) << c.what;
    EXPECT_EQ(K::patternHash_(l), steps) << c.what << ": the steps stay as they were";
    // Ramp steps in quick succession share one undo step; the first is recorded.
    if (&c == &cases[0]) {
      EXPECT_EQ(p.UndoCount(), undo + 1) << c.what;
    }
  }

  // "Reset Levels" from a right press on a handle clears the row's four bytes.
  {
    const IRECT tab = p.ed->laneSelRect_(K::kGate);
    p.Gesture(tab.MW(), tab.MH(), kLeft);
    range(1) = {40, 80, 20, 60};
    const float shown[4] = {40 / 255.0f, 80 / 255.0f, 1 - 20 / 255.0f, 1 - 60 / 255.0f};
    const IRECT h = p.ed->levHandle_(1, 1, shown);
    p.ed->OnMouseDown(h.MW(), h.MH(), IMouseMod(false, true));
    ASSERT_EQ(p.ed->menu().NItems(), 1);
    ASSERT_TRUE(p.Pick("Reset Levels"));
    EXPECT_EQ(bytes(1), (std::array<int, 4>{0, 0, 0, 0}));
  }

  // Tabs without a ramp (MUTE, and PITCH with fixed notes): a press where a
  // handle would sit paints the lane and leaves every ramp alone.
  for (const auto& [tabId, fixedNotes] : {std::pair{int{K::kMute}, 0}, std::pair{int{K::kPitch}, 1}}) {
    testsupport::RunScript(*p.plug, p.dir.path(), "SET 1505 " + std::to_string(fixedNotes) + "\nWAIT 1\n");
    const IRECT tab = p.ed->laneSelRect_(tabId);
    p.Gesture(tab.MW(), tab.MH(), kLeft);
    for (int row = 0; row < 9; ++row) range(row) = {0, 0, 0, 0};
    const float neutral[4] = {0, 0, 1, 1};
    const IRECT h = p.ed->levHandle_(0, 0, neutral);
    const Lanes l = p.Edited();
    const std::uint32_t steps = K::patternHash_(l);
    p.Gesture(h.MW(), h.MH(), kShiftLeft, {{h.MW(), h.MH() - 0.8f * span}});
    for (int row = 0; row < 9; ++row) EXPECT_EQ(bytes(row), kNeutral) << "tab " << tabId << ", row " << row;
    EXPECT_NE(K::patternHash_(l), steps) << "tab " << tabId << ": the press went on to the lane";
  }
  testsupport::RunScript(*p.plug, p.dir.path(), "SET 1505 0\nWAIT 1\n");
}

// The MOD lane's menu: routes out of the lane's source, a step's value from
// a right press on that step, and the lane's reset.
TEST(ArpPatternEditor, TheModMenuSetsAStepRoutesTheLaneAndRemovesItsRoutes) {
  using K = VXArpPatternEditor;
  PatternEditor p;
  ASSERT_TRUE(p.ed);
  const IMouseMod right(false, true);
  const IRECT chip = p.ed->modChipRect_(1);
  p.Gesture(chip.MW(), chip.MH(), kLeft);
  ASSERT_EQ(p.ed->lane(), K::kMod);
  const int source = 62 + 4 * p.ed->arp() + 1;
  const Lanes l = p.Edited();
  for (int s = 0; s < K::kCap; ++s) l.mod[1][s] = 0.0f;
  l.mod[1][4] = 0.5f;
  const auto find = [](IPopupMenu& m, const std::string& text) -> const IPopupMenu::Item* {
    for (int i = 0; i < m.NItems(); ++i)
      if (text == m.GetItem(i)->GetText()) return m.GetItem(i);
    return nullptr;
  };
  const auto routes = [&](int src) {
    std::vector<int> out;
    for (int i = 0; i < p.plug->extraModSlotCount(); ++i)
      if (const auto r = p.plug->extraModSlot(i); r.source == src && r.dest != 0) out.push_back(r.dest);
    return out;
  };
  const auto pickIn = [&](IPopupMenu& sub, int idx) {
    sub.SetChosenItemIdx(idx);
    p.ed->OnPopupMenuSelection(&sub, -1);
  };

  // A right press on step 5 offers its value, with the step's own level ticked.
  const IRECT la = p.ed->laneRect();
  p.ed->OnMouseDown(p.ColumnX(4), la.MH(), right);
  const IPopupMenu::Item* value = find(p.ed->menu(), "Value");
  ASSERT_TRUE(value && value->GetSubmenu());
  IPopupMenu& values = *value->GetSubmenu();
  std::vector<std::string> ticked, offered;
  for (int i = 0; i < values.NItems(); ++i) {
    offered.push_back(values.GetItem(i)->GetText());
    if (values.GetItem(i)->GetChecked()) ticked.push_back(values.GetItem(i)->GetText());
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"Value: 100%", "Value: 75%", "Value: 50%", "Value: 25%", "Value: 0%"}));
  EXPECT_EQ(ticked, std::vector<std::string>{"Value: 50%"});
  EXPECT_EQ(find(p.ed->menu(), "Remove Routes (0)"), nullptr);
  const int undo = p.UndoCount();
  pickIn(values, 3);
  EXPECT_FLOAT_EQ(l.mod[1][4], 0.25f);
  EXPECT_EQ(p.UndoCount(), undo + 1);

  // "Modulate" adds a route from the lane's source at half depth.
  p.ed->OnMouseDown(chip.MW(), chip.MH(), right);
  EXPECT_EQ(find(p.ed->menu(), "Value"), nullptr) << "a chip's menu has no step";
  const IPopupMenu::Item* modulate = find(p.ed->menu(), "Modulate");
  ASSERT_TRUE(modulate && modulate->GetSubmenu());
  std::function<IPopupMenu*(IPopupMenu&, int&)> firstDest = [&](IPopupMenu& m, int& idx) -> IPopupMenu* {
    for (int i = 0; i < m.NItems(); ++i) {
      const IPopupMenu::Item* it = m.GetItem(i);
      if (it->GetSubmenu()) {
        if (IPopupMenu* in = firstDest(*it->GetSubmenu(), idx)) return in;
      } else if (it->GetTag() >= 1 && it->GetTag() <= 788 && it->GetEnabled()) {
        idx = i;
        return &m;
      }
    }
    return nullptr;
  };
  int idx = -1;
  IPopupMenu* dests = firstDest(*modulate->GetSubmenu(), idx);
  ASSERT_TRUE(dests);
  const int dest = dests->GetItem(idx)->GetTag();
  pickIn(*dests, idx);
  ASSERT_EQ(routes(source), std::vector<int>{dest});
  p.plug->addExtraModSlot(static_cast<std::uint8_t>(source), dest == 5 ? 9 : 5, 0.5f);
  p.plug->addExtraModSlot(static_cast<std::uint8_t>(source + 1), 5, 0.5f);  // the next lane's: stays

  // With two routes the chip's menu offers to remove both, and only those.
  p.ed->OnMouseDown(chip.MW(), chip.MH(), right);
  ASSERT_TRUE(p.Pick("Remove Routes (2)"));
  EXPECT_TRUE(routes(source).empty());
  EXPECT_EQ(routes(source + 1), std::vector<int>{5});

  // The dot dropped on a label without a parameter that lies over a knob
  // routes the lane to the knob, at half depth.
  constexpr int kCutoff = 22;
  const IRECT spot(40, 40, 100, 110);
  p.g->AttachControl(new VXGLKnob3DShader(spot, kCutoff, "Cut"));
  p.g->AttachControl(new ITextControl(spot, "over"));
  const IRECT dot = p.ed->modDotR_();
  p.ed->OnMouseDown(dot.MW(), dot.MH(), kLeft);
  EXPECT_TRUE(vxmoddrag::ModDragManager::forUI(p.g).active);
  EXPECT_EQ(vxmoddrag::ModDragManager::forUI(p.g).sourceId, source);
  p.ed->OnMouseDrag(spot.MW(), spot.MH(), 0, 0, kLeft);
  p.ed->OnMouseUp(spot.MW(), spot.MH(), kLeft);
  EXPECT_FALSE(vxmoddrag::ModDragManager::forUI(p.g).active);
  EXPECT_EQ(routes(source), std::vector<int>{vxmoddrag::paramToModDest(kCutoff)});
  EXPECT_FLOAT_EQ(p.plug->extraModSlot(p.plug->extraModSlotCount() - 1).depth, 0.5f);

  // "Reset Mod Lane" clears the lane.
  l.mod[1][100] = 0.7f;
  p.ed->OnMouseDown(chip.MW(), chip.MH(), right);
  ASSERT_TRUE(p.Pick("Reset Mod Lane"));
  EXPECT_EQ(l.mod[1][4], 0.0f);
  EXPECT_EQ(l.mod[1][100], 0.0f);
  p.plug->clearExtraModSlots();
}

// Route editing from every place that edits routes: the knob menu, the
// pickers, the route list, drag-to-modulate and the routing rail. Each
// gesture is one undo step, and the engine's matrix holds the editor's routes
// after the next block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/mod/ModMatrix.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/mod/ModMatrixList.h"
#include "ui/mod/ModMenu.h"
#include "ui/mod/ModParamMap.h"
#include "ui/mod/RoutingRail.h"
#include "ui/widgets/VXKnob.h"

using namespace iplug::igraphics;

namespace {

constexpr int kCutoff = 22;          // destination 2 "Filter 1 Cutoff"
constexpr std::uint16_t kCutoffDest = 2;
constexpr int kOsc1F2Bind = 330;     // "OSC1 F2 Bind"
constexpr int kLfo1Pol = 1093;       // "LFO1 Pol": 0 Bi, 1 Uni
const IRECT kListRect(20, 300, 820, 700);

struct Editor : testsupport::OpenEditor {
  Editor() {
    plug->SetSampleRate(48000.0);
    plug->OnReset();
  }
  Corvalith& P() { return *plug; }
  // Starts the next gesture on a fresh undo step, so quick edits in a test
  // do not merge into the previous gesture's step.
  int Mark() {
    P().captureUndoState("mark");
    return P().undoRing().count();
  }
  std::vector<Corvalith::ExtraSlot> Routes() {
    std::vector<Corvalith::ExtraSlot> r;
    for (int i = 0; i < P().extraModSlotCount(); ++i) r.push_back(P().extraModSlot(i));
    return r;
  }
  // The gesture after Mark() made exactly one step, undo brings back the
  // routes from before it and redo the ones after, and the engine plays
  // what the editor holds.
  void ExpectOneStep(int marked, const std::vector<Corvalith::ExtraSlot>& before, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(P().undoRing().count(), marked + 1);
    const auto after = Routes();
    ExpectEngineMatches();
    ASSERT_TRUE(P().doUndo());
    ExpectSame(Routes(), before);
    ASSERT_TRUE(P().doRedo());
    ExpectSame(Routes(), after);
    ExpectEngineMatches();
  }
  static void ExpectSame(const std::vector<Corvalith::ExtraSlot>& a, const std::vector<Corvalith::ExtraSlot>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].source, b[i].source) << i;
      EXPECT_EQ(a[i].dest, b[i].dest) << i;
      EXPECT_EQ(a[i].depth, b[i].depth) << i;
      EXPECT_EQ(a[i].bypass, b[i].bypass) << i;
      EXPECT_EQ(a[i].remap, b[i].remap) << i;
      EXPECT_EQ(a[i].polarity, b[i].polarity) << i;
      EXPECT_EQ(a[i].depthModSource, b[i].depthModSource) << i;
    }
  }
  void ExpectEngineMatches() {
    testsupport::EditorAudioBlock(P());
    const std::vector<vxnode::ModSlot> engine = P().dsp().matrix().slotsCopy();
    const auto routes = Routes();
    ASSERT_EQ(engine.size(), routes.size());
    for (std::size_t i = 0; i < routes.size(); ++i) {
      EXPECT_EQ(engine[i].source, routes[i].source) << i;
      EXPECT_EQ(engine[i].dest, routes[i].dest) << i;
      EXPECT_EQ(engine[i].depth, routes[i].depth) << i;
      EXPECT_EQ(engine[i].bypass, routes[i].bypass) << i;
      EXPECT_EQ(engine[i].remap, routes[i].remap == 255 ? -1 : routes[i].remap) << i;
      EXPECT_EQ(engine[i].depthModSource, routes[i].depthModSource) << i;
    }
  }
  VXModMatrixList* List() {
    auto* l = new VXModMatrixList(kListRect, plug.get());
    g->AttachControl(l);
    return l;
  }
  static void ChooseMod(IControl* knob, IPopupMenu* menu, int idx) {
    menu->SetChosenItemIdx(idx);
    vxmoddrag::onModulateMenuSelection(knob, menu);
  }
  static void Choose(IControl* c, IPopupMenu* menu, int idx) {
    menu->SetChosenItemIdx(idx);
    c->OnPopupMenuSelection(menu, 0);
  }
  static IPopupMenu* Sub(const IPopupMenu* m, const std::string& text) {
    for (int i = 0; i < m->NItems(); ++i)
      if (m->GetItem(i)->GetText() == text) return m->GetItem(i)->GetSubmenu();
    return nullptr;
  }
  static int Find(const IPopupMenu* m, int tag) {
    for (int i = 0; i < m->NItems(); ++i)
      if (m->GetItem(i)->GetTag() == tag) return i;
    return -1;
  }
  void SetParam(int p, double v) { P().GetParam(p)->Set(v); }
};

std::vector<std::string> TopTexts(const IPopupMenu& m) {
  std::vector<std::string> t;
  for (int i = 0; i < m.NItems(); ++i) t.push_back(m.GetItemText(i));
  return t;
}

void CollectTags(const IPopupMenu& m, std::multiset<int>& tags) {
  for (int i = 0; i < m.NItems(); ++i) {
    const IPopupMenu::Item* it = m.GetItem(i);
    if (it->GetSubmenu()) {
      CollectTags(*it->GetSubmenu(), tags);
    } else {
      tags.insert(it->GetTag());
      EXPECT_TRUE(it->GetEnabled());
      EXPECT_FALSE(it->GetChecked());
    }
  }
}

// A modulation lane's drag dot as the arpeggiator pattern editor holds one:
// a left press drags the lane's source.
class LaneDot : public IControl {
public:
  LaneDot(const IRECT& r, int arp, int lane) : IControl(r), arp_(arp), lane_(lane) {}
  void OnMouseDown(float x, float y, const IMouseMod& mod) override {
    if (mod.L) drag.begin(this, vxmoddrag::arpLaneSource(arp_, lane_), x, y);
  }
  void OnMouseDrag(float x, float y, float, float, const IMouseMod&) override { drag.follow(this, x, y); }
  void OnMouseUp(float x, float y, const IMouseMod&) override { drag.drop(this, vxmoddrag::routesForUI(GetUI()).add, x, y); }
  void Draw(IGraphics&) override {}
  vxmoddrag::SourceDrag drag;

private:
  int arp_, lane_;
};

// The shown control of the editor bound to a parameter.
IControl* ShownWithParam(IGraphics& g, int param) {
  for (int i = g.NControls() - 1; i >= 0; --i)
    if (IControl* c = g.GetControl(i); c->GetParamIdx() == param && !c->IsHiddenWithParents()) return c;
  return nullptr;
}

} // namespace

TEST(ModPickers, OfferEverySourceOnceAndEveryPickableDestinationByCategory) {
  IPopupMenu src("Source");
  src.AddItem("kept", 77);
  VXModMatrixList::buildPickerMenuInto(src, 0);
  EXPECT_EQ(src.GetItemText(0), std::string("kept"));
  EXPECT_EQ(src.GetItemText(1), std::string("Off"));
  std::multiset<int> tags;
  CollectTags(src, tags);
  EXPECT_EQ(tags.size(), 71u); // kept, Off and 69 sources
  for (int s = 0; s <= 69; ++s) EXPECT_EQ(tags.count(s), 1u) << s;

  IPopupMenu dst("Destination");
  VXModMatrixList::buildPickerMenuInto(dst, 1);
  EXPECT_EQ(TopTexts(dst), (std::vector<std::string>{"Off", "Global", "OSC 1", "OSC 2", "OSC 3", "Macros", "Filters", "FM Matrix",
                                                     "RM Matrix", "LFO", "Envelopes", "FX", "Granular", "Sampler", "Noise",
                                                     "Unison", "Spectral (All OSC)", "Audio In", "Arp", "Sacred", "Vintage",
                                                     "Random LFO"}));
  tags.clear();
  CollectTags(dst, tags);
  EXPECT_EQ(tags.size(), 749u); // Off and 747 ids, one of them twice
  EXPECT_EQ(tags.count(6), 2u); // "OSC 1 Unison Voices" under Global and OSC 1
  // Every other destination is offered exactly once: a category holding its
  // neighbour's id hides one destination and shows the other twice.
  for (int id : tags) {
    if (id != 6) {
      EXPECT_EQ(tags.count(id), 1u) << id;
    }
  }
  for (int hidden : {50, 53, 204, 283, 587, 598, 66, 116, 316}) EXPECT_EQ(tags.count(hidden), 0u) << hidden;
  // "FX Filter" sits in the FX group: prefixes match at the start only.
  EXPECT_NE(Editor::Sub(Editor::Sub(&dst, "FX"), "FX Filter"), nullptr);
  EXPECT_EQ(Editor::Sub(Editor::Sub(&dst, "Filters"), "FX Filter"), nullptr);
  EXPECT_EQ(Editor::Sub(Editor::Sub(&dst, "Filters"), "Filter 1")->GetItem(0)->GetTag(), kCutoffDest);
}

TEST(ModRouteEditing, EveryGestureIsOneUndoStepAndTheEngineFollows) {
  Editor e;
  auto* knob = new VXGLKnob3DShader(IRECT(900, 320, 960, 390), kCutoff, "Cut");
  e.g->AttachControl(knob);
  IPopupMenu* menu = nullptr;

  // Knob menu: LFO 1 onto the cutoff.
  int marked = e.Mark();
  auto before = e.Routes();
  vxmoddrag::openModulateMenu(knob, menu);
  Editor::ChooseMod(knob, Editor::Sub(menu, "LFO"), 0);
  ASSERT_EQ(e.P().extraModSlotCount(), 1);
  e.ExpectOneStep(marked, before, "menu add");

  // Route list: a route added by ADD ROUTE, then pointed by the pickers.
  VXModMatrixList* list = e.List();
  marked = e.Mark();
  before = e.Routes();
  list->OnMouseDown(kListRect.L + 20, kListRect.T + 10, IMouseMod(true));
  ASSERT_EQ(e.P().extraModSlotCount(), 2);
  e.ExpectOneStep(marked, before, "add route");
  const int binds = list->rowCount() - e.P().extraModSlotCount(); // "OSC1 Filt Bind" is on by default
  EXPECT_EQ(binds, 1);
  const IRECT row1 = list->rowRect(binds + 1);
  marked = e.Mark();
  before = e.Routes();
  const IRECT srcCell = VXModMatrixList::cellRect(row1, VXModMatrixList::kZoneSrc);
  list->OnMouseDown(srcCell.MW(), srcCell.MH(), IMouseMod(true));
  ASSERT_NE(list->pickerMenu(), nullptr);
  IPopupMenu* envs = Editor::Sub(list->pickerMenu(), "Envelope");
  Editor::Choose(list, envs, 1); // "Env 2"
  EXPECT_EQ(e.P().extraModSlot(1).source, 3);
  e.ExpectOneStep(marked, before, "source picker");
  marked = e.Mark();
  before = e.Routes();
  const IRECT dstCell = VXModMatrixList::cellRect(row1, VXModMatrixList::kZoneDst);
  list->OnMouseDown(dstCell.MW(), dstCell.MH(), IMouseMod(true));
  Editor::Choose(list, Editor::Sub(list->pickerMenu(), "Global"), 1); // "Amp (Volume)"
  EXPECT_EQ(e.P().extraModSlot(1).dest, 4);
  e.ExpectOneStep(marked, before, "destination picker");

  // A depth drag of many moves is one step.
  marked = e.Mark();
  before = e.Routes();
  const IRECT depth = VXModMatrixList::cellRect(row1, VXModMatrixList::kZoneDepth);
  list->OnMouseDown(depth.MW(), depth.MH(), IMouseMod(true));
  for (int i = 0; i < 20; ++i) list->OnMouseDrag(depth.MW() + i, depth.MH(), 2.0f, 0.0f, IMouseMod(true));
  list->OnMouseUp(depth.MW() + 20, depth.MH(), IMouseMod(true));
  EXPECT_NEAR(e.P().extraModSlot(1).depth, 40 * 0.0075f, 1e-5f);
  e.ExpectOneStep(marked, before, "depth drag");

  // Drag-to-modulate: the X handle of pad 1 dropped onto the cutoff knob.
  auto* handle = new vxmoddrag::VXModSource(IRECT(1000, 320, 1020, 340));
  handle->sourceId = 18;
  handle->label = "X";
  handle->onDrop = vxmoddrag::routesForUI(e.g).add;
  handle->shown = true;
  e.g->AttachControl(handle);
  marked = e.Mark();
  before = e.Routes();
  handle->OnMouseDown(1010, 330, IMouseMod(true));
  handle->OnMouseDrag(950, 350, -60, 20, IMouseMod(true));
  EXPECT_TRUE(vxmoddrag::ModDragManager::forUI(e.g).active);
  EXPECT_EQ(handle->drag.target, knob);
  handle->OnMouseUp(930, 355, IMouseMod(true));
  EXPECT_FALSE(vxmoddrag::ModDragManager::forUI(e.g).active);
  ASSERT_EQ(e.P().extraModSlotCount(), 3);
  EXPECT_EQ(e.P().extraModSlot(2).source, 18);
  EXPECT_EQ(e.P().extraModSlot(2).dest, kCutoffDest);
  e.ExpectOneStep(marked, before, "drop");

  // Routing rail: a depth drag and a delete from its menu.
  auto* rail = new VXRoutingRail(IRECT(1100, 300, 1300, 700), e.plug.get());
  e.g->AttachControl(rail);
  const int pins = rail->pinnedCount(); // "OSC1 Filt Bind" is on by default
  const IRECT railRow = rail->rowRect(pins + 2);
  marked = e.Mark();
  before = e.Routes();
  rail->OnMouseDown(railRow.MW(), railRow.T + 4, IMouseMod(true));
  for (int i = 1; i <= 10; ++i) rail->OnMouseDrag(railRow.MW(), railRow.T + 4 - 10.0f * i, 0, -10, IMouseMod(true));
  rail->OnMouseUp(railRow.MW(), railRow.T - 96, IMouseMod(true));
  EXPECT_NEAR(e.P().extraModSlot(2).depth, 1.0f, 1e-6f); // 0.5 + 100 px x 0.006, clamped
  e.ExpectOneStep(marked, before, "rail depth drag");
  marked = e.Mark();
  before = e.Routes();
  rail->OnMouseDown(railRow.MW(), railRow.MH(), IMouseMod(false, true));
  ASSERT_NE(rail->menu(), nullptr);
  Editor::Choose(rail, const_cast<IPopupMenu*>(rail->menu()), 0); // "Delete Route"
  EXPECT_EQ(e.P().extraModSlotCount(), 2);
  e.ExpectOneStep(marked, before, "rail delete");

  // The knob menu's "Remove All Modulation" and the list's CLEAR ALL.
  marked = e.Mark();
  before = e.Routes();
  vxmoddrag::openModulateMenu(knob, menu);
  Editor::ChooseMod(knob, menu, Editor::Find(menu, vxmoddrag::kTagRemoveAll));
  EXPECT_EQ(e.P().extraModSlotCount(), 1);
  e.ExpectOneStep(marked, before, "remove all");
  marked = e.Mark();
  before = e.Routes();
  const IRECT clear = VXModMatrixList::buttonRect(kListRect, 3);
  list->OnMouseDown(clear.MW(), clear.MH(), IMouseMod(true));
  EXPECT_EQ(e.P().extraModSlotCount(), 0);
  e.ExpectOneStep(marked, before, "clear all");
  delete menu;
}

TEST(ModMatrixList, CellsActOnlyWhereTheyMeanSomething) {
  Editor e;
  VXModMatrixList* list = e.List();
  e.P().addExtraModSlot(6, 1, 0.5f);   // Keytrack -> Pitch: bipolar inert, no stereo
  e.P().addExtraModSlot(1, 32, 0.5f);  // LFO 1 -> Filter 2 Cutoff
  e.P().setExtraModShaping(1, 1, 0.0f, 0);
  const int binds = list->rowCount() - 2;
  auto click = [&](int row, int zone, bool right = false) {
    const IRECT c = VXModMatrixList::cellRect(list->rowRect(binds + row), zone);
    list->OnMouseDown(c.MW(), c.MH(), IMouseMod(!right, right));
  };
  click(0, VXModMatrixList::kZoneBipolar);
  click(0, VXModMatrixList::kZoneStereo);
  EXPECT_EQ(e.P().extraModSlot(0).polarity, 0);
  EXPECT_EQ(e.P().extraModSlot(0).stereo, 0);
  click(1, VXModMatrixList::kZoneStereo);
  EXPECT_EQ(e.P().extraModSlot(1).stereo, 1);
  // With "LFO1 Pol" at Bi the switch is inert; at Uni it toggles.
  e.SetParam(kLfo1Pol, 0);
  click(1, VXModMatrixList::kZoneBipolar);
  EXPECT_EQ(e.P().extraModSlot(1).polarity, 1);
  e.SetParam(kLfo1Pol, 1);
  click(1, VXModMatrixList::kZoneBipolar);
  EXPECT_EQ(e.P().extraModSlot(1).polarity, 0);
  click(1, VXModMatrixList::kZoneBipolar);
  EXPECT_EQ(e.P().extraModSlot(1).polarity, 1) << "and back on";
  EXPECT_EQ(e.P().extraModSlot(1).stereo, 1) << "the stereo switch kept";
  // Picking a source that already swings both ways switches bipolar off.
  click(1, VXModMatrixList::kZoneSrc);
  Editor::Choose(list, Editor::Sub(list->pickerMenu(), "Performance"), 1); // Keytrack
  EXPECT_EQ(e.P().extraModSlot(1).source, 6);
  EXPECT_EQ(e.P().extraModSlot(1).polarity, 0);

  // Remap runs none, A .. P, none; a double click leaves none.
  for (int i = 0; i < 16; ++i) click(1, VXModMatrixList::kZoneRemap);
  EXPECT_EQ(e.P().extraModSlot(1).remap, 15);
  click(1, VXModMatrixList::kZoneRemap);
  EXPECT_EQ(e.P().extraModSlot(1).remap, 255);
  click(1, VXModMatrixList::kZoneRemap);
  const IRECT remap = VXModMatrixList::cellRect(list->rowRect(binds + 1), VXModMatrixList::kZoneRemap);
  list->OnMouseDblClick(remap.MW(), remap.MH(), IMouseMod(true));
  EXPECT_EQ(e.P().extraModSlot(1).remap, 255);

  // Depth: a drag that goes nowhere records nothing, one far out stops at -1,
  // and a double click returns to 0.
  const IRECT depth = VXModMatrixList::cellRect(list->rowRect(binds + 1), VXModMatrixList::kZoneDepth);
  int marked = e.Mark();
  list->OnMouseDown(depth.MW(), depth.MH(), IMouseMod(true));
  list->OnMouseDrag(depth.MW(), depth.MH(), 0.0f, 0.0f, IMouseMod(true));
  list->OnMouseUp(depth.MW(), depth.MH(), IMouseMod(true));
  EXPECT_EQ(e.P().undoRing().count(), marked);
  EXPECT_FALSE(e.P().undoSuppressed());
  list->OnMouseDown(depth.MW(), depth.MH(), IMouseMod(true));
  list->OnMouseDrag(depth.MW() - 900, depth.MH(), -900.0f, 0.0f, IMouseMod(true));
  list->OnMouseUp(depth.MW() - 900, depth.MH(), IMouseMod(true));
  EXPECT_FLOAT_EQ(e.P().extraModSlot(1).depth, -1.0f);
  list->OnMouseDblClick(depth.MW(), depth.MH(), IMouseMod(true));
  EXPECT_FLOAT_EQ(e.P().extraModSlot(1).depth, 0.0f);

  // The depth menu: an amount without a source takes LFO 1; a source keeps a
  // set amount or starts at 0.5; "None" clears both. Ticks within 12 %.
  click(1, VXModMatrixList::kZoneDepth, true);
  IPopupMenu& dm = list->depthMenu();
  Editor::Choose(list, &dm, Editor::Find(&dm, 2004)); // +50
  EXPECT_EQ(e.P().extraModSlot(1).depthModSource, 1);
  EXPECT_FLOAT_EQ(e.P().extraModSlot(1).depthModAmount, 0.5f);
  e.P().setExtraModDepth(1, 0, 0.0f);
  click(1, VXModMatrixList::kZoneDepth, true);
  Editor::Choose(list, &dm, Editor::Find(&dm, 1003)); // Env 2
  EXPECT_EQ(e.P().extraModSlot(1).depthModSource, 3);
  EXPECT_FLOAT_EQ(e.P().extraModSlot(1).depthModAmount, 0.5f);
  const std::pair<float, int> ticks[] = {{0.6f, 2004}, {0.375f, -1}, {-0.75f, -1}, {-1.0f, 2000}};
  for (const auto& [amount, ticked] : ticks) {
    e.P().setExtraModDepth(1, 3, amount);
    click(1, VXModMatrixList::kZoneDepth, true);
    for (int tag = 2000; tag <= 2006; ++tag)
      EXPECT_EQ(dm.GetItem(Editor::Find(&dm, tag))->GetChecked(), tag == ticked) << amount << " " << tag;
  }
  Editor::Choose(list, &dm, Editor::Find(&dm, 1000));
  EXPECT_EQ(e.P().extraModSlot(1).depthModSource, 0);
  EXPECT_EQ(e.P().extraModSlot(1).depthModAmount, 0.0f);

  // Deleting the bind row switches its parameter off and every row moves up.
  e.SetParam(kOsc1F2Bind, 1.0);
  ASSERT_EQ(list->rowCount(), binds + 3);
  EXPECT_EQ(list->readRow(binds).bindParam, kOsc1F2Bind);
  const IRECT del = VXModMatrixList::cellRect(list->rowRect(binds), VXModMatrixList::kZoneDelete);
  list->OnMouseDown(del.MW(), del.MH(), IMouseMod(true));
  EXPECT_LT(e.P().GetParam(kOsc1F2Bind)->Value(), 0.5);
  EXPECT_EQ(list->rowCount(), binds + 2);
  EXPECT_EQ(list->readRow(binds).src, 6);
}

TEST(ModMatrixList, ScrollsByWheelAndBarAndHitsOnlyRows) {
  Editor e;
  VXModMatrixList* list = e.List();
  e.P().SendParameterValueFromUI(327, 0.0); // no binds
  int zone = 0;
  EXPECT_EQ(list->hitRow(kListRect.MW(), kListRect.T + 100, zone), -1);
  list->OnMouseWheel(0, 0, IMouseMod(), -1.0f);
  EXPECT_EQ(list->scroll(), 0.0f);
  for (int i = 0; i < 30; ++i) e.P().addExtraModSlot(1, static_cast<std::uint16_t>(2 + i), 0.1f);
  // 30 rows of 36 px in 356 px: 724 px to scroll.
  list->OnMouseWheel(0, 0, IMouseMod(), -2.0f);
  EXPECT_EQ(list->scroll(), 144.0f);
  list->OnMouseWheel(0, 0, IMouseMod(), 1.0f);
  EXPECT_EQ(list->scroll(), 72.0f);
  list->OnMouseWheel(0, 0, IMouseMod(), 5.0f);
  EXPECT_EQ(list->scroll(), 0.0f);
  EXPECT_EQ(list->hitRow(kListRect.MW(), kListRect.T + 42 + 36 * 3 + 10, zone), 3);
  // A press on the track far from the thumb centres the thumb there.
  list->OnMouseDown(kListRect.R - 6, kListRect.B - 10, IMouseMod(true));
  list->OnMouseUp(kListRect.R - 6, kListRect.B - 10, IMouseMod(true));
  EXPECT_EQ(list->scroll(), 724.0f);
  // Routes removed elsewhere never leave it scrolled past its end.
  e.P().clearExtraModSlots();
  e.g->Draw();
  EXPECT_EQ(list->scroll(), 0.0f);
}

// The 2 px between the header and the first row belong to that row, as the
// gap under each row belongs to it: the pointer there lights row 0 (its
// background turns to the hover grey) but presses nothing.
TEST(ModMatrixList, TheStripAboveTheFirstRowIsPartOfIt) {
  Editor e;
  VXModMatrixList* list = e.List();
  e.P().addExtraModSlot(1, kCutoffDest, 0.5f);
  const float top = kListRect.T + VXModMatrixList::kRowsTop, x = kListRect.MW();
  const struct {
    float y;
    int row;
  } cases[] = {{top - 2.5f, -1}, {top - 2.0f, 0}, {top - 0.5f, 0}, {top + 35.5f, 0}, {top + 36.0f, 1}};
  for (const auto& c : cases) {
    int zone = 0;
    EXPECT_EQ(list->hitRow(x, c.y, zone), c.row) << c.y;
    EXPECT_EQ(zone, VXModMatrixList::kZoneNone) << c.y;
  }
  const IRECT row0 = list->rowRect(0);
  const auto pixel = [&] {
    list->SetDirty(false);
    return testsupport::FramePixel(*e.g, static_cast<int>(row0.L + 21.0f), static_cast<int>(row0.MH()));
  };
  const std::uint32_t idle = pixel();
  list->OnMouseOver(x, top - 1.0f, IMouseMod());
  EXPECT_NE(pixel(), idle);
  list->OnMouseOut();
  EXPECT_EQ(pixel(), idle);
  const auto before = e.Routes();
  list->OnMouseDown(x, top - 1.0f, IMouseMod(true));
  list->OnMouseUp(x, top - 1.0f, IMouseMod(true));
  Editor::ExpectSame(e.Routes(), before);
}

// One bind row for each bind pad that is on, oscillator by oscillator and
// F1, F2, F3 within one, each naming its pad's parameter.
TEST(ModMatrixList, BindRowsFollowTheNinePadsInOrder) {
  Editor e;
  VXModMatrixList* list = e.List();
  constexpr int kPads[3][3] = {{327, 330, 342}, {328, 331, 343}, {329, 332, 344}};
  const auto setAll = [&](double v) {
    for (const auto& osc : kPads)
      for (int p : osc) e.P().SendParameterValueFromUI(p, v);
  };
  setAll(0.0);
  ASSERT_EQ(list->rowCount(), 0);
  for (int osc = 0; osc < 3; ++osc)
    for (int f = 1; f <= 3; ++f) {
      const int p = kPads[osc][f - 1];
      e.P().SendParameterValueFromUI(p, 1.0);
      ASSERT_EQ(list->rowCount(), 1) << p;
      const VXModMatrixList::Row r = list->readRow(0);
      EXPECT_TRUE(r.isBind && !r.isExtra) << p;
      EXPECT_EQ(r.bindOsc, osc) << p;
      EXPECT_EQ(r.bindFilter, f) << p;
      EXPECT_EQ(r.bindParam, p) << p;
      e.P().SendParameterValueFromUI(p, 0.0);
    }
  setAll(1.0);
  ASSERT_EQ(list->rowCount(), 9);
  for (int row = 0; row < 9; ++row) EXPECT_EQ(list->readRow(row).bindParam, kPads[row / 3][row % 3]) << row;
}

// A header button lights while the pointer is over it, and only that one;
// leaving the list puts every button back.
TEST(ModMatrixList, HeaderButtonsLightOnlyUnderThePointer) {
  Editor e;
  VXModMatrixList* list = e.List();
  const auto faces = [&] {
    list->SetDirty(false);
    std::vector<std::uint32_t> out;
    for (int b = 0; b < 4; ++b) {
      const IRECT r = VXModMatrixList::buttonRect(kListRect, b);
      out.push_back(testsupport::FramePixel(*e.g, static_cast<int>(r.R - 4.0f), static_cast<int>(r.T + 4.0f)));
    }
    return out;
  };
  const std::vector<std::uint32_t> idle = faces();
  for (int b = 0; b < 4; ++b) {
    const IRECT r = VXModMatrixList::buttonRect(kListRect, b);
    list->OnMouseOver(r.R - 4.0f, r.T + 4.0f, IMouseMod());
    const std::vector<std::uint32_t> lit = faces();
    for (int other = 0; other < 4; ++other)
      EXPECT_EQ(lit[other] != idle[other], other == b) << b << " " << other;
    list->OnMouseOut();
    EXPECT_EQ(faces(), idle) << b;
  }
}

// The list's four header buttons: 124, 96, 96 and 96 px wide, 6 px apart.
// SAVE MATRIX writes the routes to the file the prompt gives, proposing
// "Matrix.vxmx"; LOAD MATRIX brings them back after CLEAR ALL; a cancelled
// prompt and a file that holds no matrix change nothing.
TEST(ModMatrixList, SaveAndLoadMatrixButtonsKeepTheRoutes) {
  Editor e;
  VXModMatrixList* list = e.List();
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  e.g->SetPromptProvider(prompts);
  const auto press = [&](int button) {
    const IRECT b = VXModMatrixList::buttonRect(kListRect, button);
    list->OnMouseDown(b.MW(), b.MH(), IMouseMod(true));
  };
  constexpr int kSave = 1, kLoad = 2, kClear = 3;
  e.P().addExtraModSlot(1, kCutoffDest, 0.5f);  // LFO1 -> Filter 1 Cutoff
  e.P().addExtraModSlot(5, 4, -0.25f);          // Velocity -> Amp (Volume)
  e.P().setExtraModBypass(1, 1);
  const auto saved = e.Routes();
  const std::string file = e.dir.path() + "/Routes.vxmx";

  prompts->PushPath(file);
  press(kSave);
  EXPECT_EQ(prompts->LastRequest().kind, IPromptRequest::EKind::SaveFile);
  EXPECT_EQ(prompts->LastRequest().name, "Matrix.vxmx");
  EXPECT_EQ(prompts->LastRequest().ext, "vxmx");
  ASSERT_TRUE(std::filesystem::exists(file));

  press(kClear);
  ASSERT_EQ(e.P().extraModSlotCount(), 0);
  prompts->PushCancel();
  press(kLoad);
  EXPECT_EQ(prompts->LastRequest().kind, IPromptRequest::EKind::OpenFile);
  EXPECT_EQ(e.P().extraModSlotCount(), 0) << "a cancelled prompt loads nothing";
  prompts->PushPath(file);
  press(kLoad);
  Editor::ExpectSame(e.Routes(), saved);
  e.ExpectEngineMatches();

  const std::string bad = e.dir.path() + "/bad.vxmx";
  std::ofstream(bad) << "not a matrix";
  prompts->PushPath(bad);
  press(kLoad);
  Editor::ExpectSame(e.Routes(), saved);
  EXPECT_EQ(prompts->Pending(), 0u);
}

TEST(ModMatrixListView, HeaderButtonEdges) {
  const IRECT b(100, 50, 700, 400);
  const float edges[4][2] = {{106, 230}, {236, 332}, {338, 434}, {440, 536}};
  for (int i = 0; i < 4; ++i) {
    const IRECT r = VXModMatrixList::buttonRect(b, i);
    EXPECT_FLOAT_EQ(r.L, edges[i][0]) << i;
    EXPECT_FLOAT_EQ(r.R, edges[i][1]) << i;
    EXPECT_FLOAT_EQ(r.T, 52.0f);
    EXPECT_FLOAT_EQ(r.B, 74.0f);
  }
}

TEST(ModRoutingRail, PinsBindsAndEditsRoutesFromItsMenus) {
  Editor e;
  auto* rail = new VXRoutingRail(IRECT(1100, 300, 1300, 700), e.plug.get());
  e.g->AttachControl(rail);
  e.P().SendParameterValueFromUI(327, 0.0);
  EXPECT_EQ(rail->pinnedCount(), 0);
  // "+" lights while the pointer is over it, not before and not after.
  const IRECT add = rail->addButton();
  const auto face = [&] {
    rail->SetDirty(false);
    return testsupport::FramePixel(*e.g, static_cast<int>(add.L + 3.0f), static_cast<int>(add.MH()));
  };
  const std::uint32_t idle = face();
  rail->OnMouseOver(add.MW(), add.MH(), IMouseMod());
  EXPECT_NE(face(), idle);
  rail->OnMouseOut();
  EXPECT_EQ(face(), idle);
  // "+" adds an empty route.
  rail->OnMouseDown(rail->addButton().MW(), rail->addButton().MH(), IMouseMod(true));
  ASSERT_EQ(e.P().extraModSlotCount(), 1);
  e.SetParam(kOsc1F2Bind, 1.0);
  ASSERT_EQ(rail->pinnedCount(), 1);
  const VXRoutingRail::Row pin = rail->rowAt(0);
  EXPECT_TRUE(pin.bind);
  EXPECT_EQ(pin.filter, 2);
  // A pinned row's chips and body do nothing.
  const IRECT pinRow = rail->rowRect(0);
  rail->OnMouseDown(rail->srcChip(pinRow).MW(), pinRow.MH(), IMouseMod(true));
  EXPECT_EQ(rail->menu(), nullptr);
  rail->OnMouseDown(pinRow.MW(), pinRow.MH(), IMouseMod(true));
  rail->OnMouseDrag(pinRow.MW(), pinRow.MH() - 50, 0, -50, IMouseMod(true));
  rail->OnMouseUp(pinRow.MW(), pinRow.MH() - 50, IMouseMod(true));
  EXPECT_EQ(e.P().extraModSlot(0).depth, 0.0f);
  // The destination chip picks a destination.
  const IRECT row = rail->rowRect(1);
  rail->OnMouseDown(rail->dstChip(row).MW(), row.MH(), IMouseMod(true));
  ASSERT_NE(rail->menu(), nullptr);
  Editor::Choose(rail, Editor::Sub(rail->menu(), "Global"), 0); // Pitch
  EXPECT_EQ(e.P().extraModSlot(0).dest, 1);
  // Stereo does nothing on Pitch; on Filter 1 Cutoff it toggles. The curve
  // reset shows only for a bent route.
  auto context = [&] { rail->OnMouseDown(row.MW(), row.MH(), IMouseMod(false, true)); };
  context();
  EXPECT_EQ(rail->menu()->NItems(), 3);
  Editor::Choose(rail, const_cast<IPopupMenu*>(rail->menu()), 2);
  EXPECT_EQ(e.P().extraModSlot(0).stereo, 0);
  e.P().setExtraModSlot(0, 1, kCutoffDest, 0.2f);
  e.P().setExtraModShaping(0, 0, -0.25f, 0);
  context();
  ASSERT_EQ(rail->menu()->NItems(), 4);
  EXPECT_EQ(rail->menu()->GetItemText(3), std::string("Curve: reset (now -0.25)"));
  Editor::Choose(rail, const_cast<IPopupMenu*>(rail->menu()), 2);
  EXPECT_EQ(e.P().extraModSlot(0).stereo, 1);
  context();
  Editor::Choose(rail, const_cast<IPopupMenu*>(rail->menu()), 3);
  EXPECT_EQ(e.P().extraModSlot(0).curve, 0.0f);
  EXPECT_EQ(e.P().extraModSlot(0).stereo, 1);
  // "Bipolar" turns a unipolar source's route bipolar and back.
  e.P().setExtraModSlot(0, 3, kCutoffDest, 0.2f); // envelope 2
  for (int want : {1, 0}) {
    context();
    ASSERT_EQ(rail->menu()->GetItemText(1), std::string("Bipolar"));
    Editor::Choose(rail, const_cast<IPopupMenu*>(rail->menu()), 1);
    EXPECT_EQ(e.P().extraModSlot(0).polarity, want);
  }
  // "Disable Bind" switches the pinned row's parameter off.
  rail->OnMouseDown(pinRow.MW(), pinRow.MH(), IMouseMod(false, true));
  Editor::Choose(rail, const_cast<IPopupMenu*>(rail->menu()), 0);
  EXPECT_LT(e.P().GetParam(kOsc1F2Bind)->Value(), 0.5);
  EXPECT_EQ(rail->pinnedCount(), 0);
}

TEST(ModRoutingRail, StillClicksVanishedRoutesAndTheScrollStop) {
  Editor e;
  auto* rail = new VXRoutingRail(IRECT(1100, 300, 1300, 700), e.plug.get());
  e.g->AttachControl(rail);
  const int pins = rail->pinnedCount(); // "OSC1 Filt Bind" is on by default
  e.P().addExtraModSlot(3, kCutoffDest, 0.5f); // envelope 2, unipolar
  e.P().setExtraModShaping(0, 1, 0.0f, 0);
  for (int i = 1; i < 11 - pins; ++i) e.P().addExtraModSlot(1, kCutoffDest, 0.1f);

  // Eleven rows in a list 365 high: the wheel stops with the last row in view,
  // and the thumb is the visible share of the rows, at the top or the bottom.
  // (Pictures first: the menus below stay drawn over the rail.)
  const IRECT list = rail->listArea();
  const float content = 46.0f * 11.0f;
  const auto pixel = [&](float y) {
    rail->SetDirty(false);
    return testsupport::FramePixel(*e.g, 1297, static_cast<int>(y));
  };
  const float thumb = list.H() * list.H() / content; // about 263
  const std::uint32_t thumbTop = pixel(list.T + thumb - 12), trackTop = pixel(list.T + thumb + 12);
  EXPECT_NE(thumbTop, trackTop);
  rail->OnMouseWheel(list.MW(), list.MH(), IMouseMod(), -100.0f);
  EXPECT_FLOAT_EQ(rail->scroll(), content - list.H());
  EXPECT_LE(rail->rowRect(10).B, list.B);
  EXPECT_EQ(rail->rowHit(list.MW(), list.B - 2), 10);
  EXPECT_EQ(pixel(list.B - thumb - 12), trackTop);
  EXPECT_EQ(pixel(list.B - thumb + 12), thumbTop);
  rail->OnMouseWheel(list.MW(), list.MH(), IMouseMod(), 100.0f);
  EXPECT_EQ(rail->scroll(), 0.0f);

  // A press and release on the row body without moving records no undo step.
  const IRECT row = rail->rowRect(pins);
  const int marked = e.Mark();
  rail->OnMouseDown(row.MW(), row.T + 4, IMouseMod(true));
  rail->OnMouseUp(row.MW(), row.T + 4, IMouseMod(true));
  EXPECT_EQ(e.P().undoRing().count(), marked);
  EXPECT_EQ(e.P().extraModSlot(0).depth, 0.5f);
  // Picking a source that is bipolar already turns the route's bipolar switch off.
  ASSERT_LT(e.P().GetParam(kLfo1Pol)->Value(), 0.5); // LFO 1 is bipolar
  rail->OnMouseDown(rail->srcChip(row).MW(), row.MH(), IMouseMod(true));
  ASSERT_NE(rail->menu(), nullptr);
  Editor::Choose(rail, Editor::Sub(rail->menu(), "LFO"), 0);
  EXPECT_EQ(e.P().extraModSlot(0).source, 1);
  EXPECT_EQ(e.P().extraModSlot(0).polarity, 0);
  // "Stereo" on a cutoff route turns the switch on and off again.
  for (int want : {1, 0}) {
    rail->OnMouseDown(row.MW(), row.MH(), IMouseMod(false, true));
    ASSERT_EQ(rail->menu()->GetItemText(2), std::string("Stereo"));
    Editor::Choose(rail, const_cast<IPopupMenu*>(rail->menu()), 2);
    EXPECT_EQ(e.P().extraModSlot(0).stereo, want);
  }
  // The last route deleted under a depth drag ends the drag: the next moves
  // change no route.
  rail->OnMouseWheel(list.MW(), list.MH(), IMouseMod(), -100.0f);
  const IRECT last = rail->rowRect(10);
  rail->OnMouseDown(last.MW(), last.T + 4, IMouseMod(true));
  e.P().removeExtraModSlot(10 - pins);
  const auto before = e.Routes();
  for (int i = 1; i <= 3; ++i) rail->OnMouseDrag(last.MW(), last.T + 4 - 20.0f * i, 0, -20, IMouseMod(true));
  rail->OnMouseUp(last.MW(), last.T - 56, IMouseMod(true));
  Editor::ExpectSame(e.Routes(), before);
}

TEST(ModDragToModulate, DropsRouteOnlyOnModulatableEnabledControls) {
  Editor e;
  auto* knob = new VXGLKnob3DShader(IRECT(900, 320, 960, 390), kCutoff, "Cut");
  auto* still = new VXGLKnob3DShader(IRECT(900, 420, 960, 490), 0, "Poly"); // not modulatable
  e.g->AttachControl(knob);
  e.g->AttachControl(still);
  auto* handle = new vxmoddrag::VXModSource(IRECT(1000, 320, 1020, 340));
  handle->sourceId = 18;
  handle->onDrop = vxmoddrag::routesForUI(e.g).add;
  handle->onRightClick = [&e](std::uint8_t s) { e.P().removeExtraModSlotsBySrc(s); };
  e.g->AttachControl(handle);
  auto drag = [&](float x, float y) {
    handle->OnMouseDown(1010, 330, IMouseMod(true));
    handle->OnMouseDrag(x, y, 0, 0, IMouseMod(true));
    handle->OnMouseUp(x, y, IMouseMod(true));
  };
  drag(930, 450);
  EXPECT_EQ(e.P().extraModSlotCount(), 0);
  knob->SetDisabled(true);
  drag(930, 350);
  EXPECT_EQ(e.P().extraModSlotCount(), 0);
  knob->SetDisabled(false);
  drag(930, 350);
  drag(930, 350);
  ASSERT_EQ(e.P().extraModSlotCount(), 1); // the same pair twice is one route
  e.P().setExtraModBypass(0, 1);
  drag(930, 350);
  EXPECT_EQ(e.P().extraModSlot(0).bypass, 0);
  e.P().addExtraModSlot(18, 99, 0.3f);
  e.P().addExtraModSlot(19, 99, 0.3f);
  handle->OnMouseDown(1010, 330, IMouseMod(false, true));
  ASSERT_EQ(e.P().extraModSlotCount(), 1);
  EXPECT_EQ(e.P().extraModSlot(0).source, 19);

  // A knob set up as a source drags from its caption once moved 6 px.
  auto* macro = new VXGLKnob3DShader(IRECT(1100, 320, 1160, 390), 46, "Macro 1");
  macro->dragSource = 12;
  e.g->AttachControl(macro);
  const IRECT cap = macro->CaptionRect();
  macro->OnMouseDown(cap.MW(), cap.MH(), IMouseMod(true));
  macro->OnMouseDrag(cap.MW() + 3, cap.MH(), 3, 0, IMouseMod(true));
  EXPECT_FALSE(vxmoddrag::ModDragManager::forUI(e.g).active);
  macro->OnMouseDrag(930, 350, 0, 0, IMouseMod(true));
  EXPECT_TRUE(vxmoddrag::ModDragManager::forUI(e.g).active);
  macro->OnMouseUp(930, 350, IMouseMod(true));
  EXPECT_FALSE(vxmoddrag::ModDragManager::forUI(e.g).active);
  ASSERT_EQ(e.P().extraModSlotCount(), 2);
  EXPECT_EQ(e.P().extraModSlot(1).source, 12);
  EXPECT_EQ(e.P().extraModSlot(1).dest, kCutoffDest);
  EXPECT_EQ(e.P().GetParam(46)->Value(), e.P().GetParam(46)->GetDefault());
}

TEST(ModDragToModulate, AHandleShowsItsHoverAtOnceOnAQuietEditor) {
  // Nothing else redraws the handle's area on a silent editor: its halo must
  // follow the pointer by itself, or it stays lit after the pointer has left.
  Editor e;
  auto* chip = dynamic_cast<vxmoddrag::VXModSource*>(e.g->GetControlWithTag(152)); // X-Morph A
  ASSERT_NE(chip, nullptr);
  ASSERT_FALSE(chip->IsHiddenWithParents());
  const IRECT r = chip->GetRECT();
  const float radius = 0.5f * std::min(r.W(), r.H()) - 2.0f;
  ASSERT_GE(radius, 3.0f);
  const float s = e.g->GetDrawScale();
  // Inside the halo ring, outside the handle's dark disc.
  const int hx = static_cast<int>((r.MW() + radius + 1.5f) * s), hy = static_cast<int>(r.MH() * s);
  for (int i = 0; i < 20 && e.g->Draw(); ++i) {
  }
  ASSERT_FALSE(e.g->IsDirty());
  const std::uint32_t idle = testsupport::FramePixel(*e.g, hx, hy);
  e.g->OnMouseOver(r.MW(), r.MH(), IMouseMod());
  ASSERT_TRUE(chip->hovered);
  EXPECT_NE(testsupport::FramePixel(*e.g, hx, hy), idle);
  e.g->OnMouseOut();
  ASSERT_FALSE(chip->hovered);
  EXPECT_EQ(testsupport::FramePixel(*e.g, hx, hy), idle);
}

TEST(ModDragToModulate, AnArpLaneDraggedOntoAKnobAddsItsSourceAsOneStep) {
  // Arpeggiator and lane as the pattern editor numbers them, and the source each drags.
  struct Case {
    int arp, lane;
    std::uint8_t source;
  };
  const Case cases[] = {{1, 1, 62}, {1, 4, 65}, {2, 1, 66}, {2, 3, 68}, {2, 6, 69}};
  for (const Case& c : cases) EXPECT_EQ(vxmoddrag::arpLaneSource(c.arp, c.lane), c.source) << c.arp << "/" << c.lane;

  Editor e;
  IControl* knob = ShownWithParam(*e.g, kCutoff);
  ASSERT_NE(knob, nullptr);
  auto* dot = new LaneDot(IRECT(1200, 870, 1216, 886), 2, 3);
  e.g->AttachControl(dot);
  const IRECT k = knob->GetRECT();
  const int marked = e.Mark();
  const auto before = e.Routes();
  std::string script = testsupport::ScriptLine("DOWN", 1208, 878);
  script += testsupport::ScriptLine("DRAG", 900, 600);
  script += testsupport::ScriptLine("DRAG", k.MW(), k.MH());
  testsupport::RunScript(*e.plug, e.dir.path(), script);
  const vxmoddrag::ModDragManager& m = vxmoddrag::ModDragManager::forUI(e.g);
  EXPECT_TRUE(m.active);
  EXPECT_EQ(m.sourceId, 68);
  EXPECT_EQ(m.startX, 1208.0f);
  EXPECT_NEAR(m.curX, k.MW(), 0.05f);
  EXPECT_NE(dot->drag.target, nullptr);
  testsupport::RunScript(*e.plug, e.dir.path(), testsupport::ScriptLine("UP", k.MW(), k.MH()));
  EXPECT_FALSE(vxmoddrag::ModDragManager::forUI(e.g).active);
  EXPECT_EQ(dot->drag.target, nullptr);
  ASSERT_EQ(e.P().extraModSlotCount(), 1);
  EXPECT_EQ(e.P().extraModSlot(0).source, 68);
  EXPECT_EQ(e.P().extraModSlot(0).dest, kCutoffDest);
  EXPECT_FLOAT_EQ(e.P().extraModSlot(0).depth, 0.5f);
  e.ExpectOneStep(marked, before, "lane drop");

  // Dropped again on the same knob it adds nothing; dropped on empty panel, nothing either.
  const std::string again = testsupport::ScriptLine("DOWN", 1208, 878) + testsupport::ScriptLine("DRAG", k.MW(), k.MH()) +
                            testsupport::ScriptLine("UP", k.MW(), k.MH()) + testsupport::ScriptLine("DOWN", 1208, 878) +
                            testsupport::ScriptLine("UP", 1300, 878);
  testsupport::RunScript(*e.plug, e.dir.path(), again);
  EXPECT_EQ(e.P().extraModSlotCount(), 1);
  EXPECT_FALSE(vxmoddrag::ModDragManager::forUI(e.g).active);
}

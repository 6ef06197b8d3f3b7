// The zone matrix and the zone inspector as a musician drags them: edits
// that reach the zones without the audio waiting or the editor spinning,
// one undo step per changed gesture, a delete that waits for a busy sampler
// on idle ticks, and the texts and labels they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/platform/UiClock.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/PlayingEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "support/SamplerDeskAccess.h"
#include "support/FramePixels.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/sampler/ZoneMatrix.h"
#include "ui/widgets/VXKeys.h"

namespace {

using Layer = vxnode::PolySamplerLayer;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;

struct ZoneEditor : testsupport::OpenEditor {
  VXSamplerZoneMatrix* matrix = nullptr;
  VXZoneInspector* inspector = nullptr;

  ZoneEditor() : OpenEditor(false) {
    vxprefs::setLastTab(1);
    Open();
    g->Draw();
    matrix = dynamic_cast<VXSamplerZoneMatrix*>(g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
    inspector = dynamic_cast<VXZoneInspector*>(g->GetControlWithTag(VXZoneInspector::kTag));
  }
  Layer& layer() { return plug->dsp().samplerLayer(); }
  void AddZone(int lo, int hi, const char* path = "") {
    Layer::WriteLock w(layer());
    Layer::ZoneArgs a;
    a.keyLo = lo;
    a.keyHi = hi;
    a.root = lo;
    const int z = layer().addZone(std::vector<float>(4800, 0.25f), {}, a);
    if (*path) layer().setZoneSourcePath(z, path);
  }
  // One zone on keys 40..50, selected, after a load: the undo entries then.
  int OneZoneSelected() {
    AddZone(40, 50);
    matrix->SetActiveZone(0);
    plug->resetUndoHistory("Sampler Load");
    return plug->undoRing().count();
  }
  Layer::Zone Zone(int i) {
    std::vector<Layer::Zone> zones;
    EXPECT_TRUE(layer().snapshotZones(zones));
    return zones.at(static_cast<std::size_t>(i));
  }
  // Two idle ticks: the first waits for a block, the second applies the edits.
  void Idle() {
    plug->OnIdle();
    plug->OnIdle();
  }
  // A vertical drag of dy pixels (up is negative) on an inspector cell.
  void DragCell(int cell, float dy, bool shift = false) {
    const IRECT c = inspector->Cell(cell);
    IMouseMod mod;
    mod.S = shift;
    const float x = c.MW(), y = c.MH();
    inspector->OnMouseDown(x, y, mod);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) inspector->OnMouseDrag(x, y + dy * i / steps, 0.0f, dy / steps, mod);
    inspector->OnMouseUp(x, y + dy, mod);
  }
};

// A kit of zones sharing one sample: keys 12..107 in layers of velocity and
// round-robin groups, each named after a file, overlapping and labelled.
void AddKit(Layer& layer, int zones) {
  Layer::WriteLock w(layer);
  std::vector<float> wave(2400, 0.25f);
  auto block = Layer::makeBlock(wave, wave, true);
  for (int z = 0; z < zones; ++z) {
    Layer::ZoneArgs a;
    const int key = 12 + (z * 7) % 96;
    a.root = key;
    a.keyLo = key;
    a.keyHi = std::min(127, key + z % 3);
    const int v = (z / 96) % 8;
    a.velLo = static_cast<float>(v * 16) / 127.0f;
    a.velHi = static_cast<float>(v * 16 + 16) / 127.0f;
    a.group = z % 4;
    const int i = layer.addZoneSharing(block, a);
    layer.setZoneSourcePath(i, ("/kits/big/Sample_" + std::to_string(z) + ".wav").c_str());
  }
}

// A zone chosen from elsewhere (the view, the pads, the inspector) is
// selected without the matrix telling the page again, which would pin the view.
TEST(ZoneInspector, AZoneChosenFromElsewhereIsSelectedQuietly) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix);
  ed.AddZone(40, 50);
  ed.AddZone(60, 70);
  int told = 0;
  ed.matrix->onSelect_ = [&](int) { ++told; };
  for (int zone : {1, 0, -1}) {
    ed.matrix->SetActiveZone(zone);
    EXPECT_EQ(ed.matrix->activeZone(), zone);
  }
  EXPECT_EQ(told, 0);
}

TEST(ZoneInspector, EachChangedDragIsOneUndoStepAndReachesTheZone) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.AddZone(40, 50);
  ed.AddZone(60, 70);
  ed.matrix->SetActiveZone(1);
  ed.plug->resetUndoHistory("Sampler Load");
  const int before = ed.plug->undoRing().count();
  struct Case {
    int cell;
    float dy;
    bool shift;
  };
  // Volume +10 dB (60 px up), Pan +0.3, Tune -40 ct with Shift (160 px down at a quarter).
  const Case cases[] = {{5, -60.0f, false}, {6, -30.0f, false}, {7, 160.0f, true}};
  int steps = 0;
  for (const Case& c : cases) {
    ed.DragCell(c.cell, c.dy, c.shift);
    ed.Idle();
    ++steps;
    EXPECT_EQ(ed.plug->undoRing().count(), before + steps) << "cell " << c.cell << " label " << ed.plug->undoRing().current()->label;
    // A later gesture is its own step, not merged into this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
  }
  const Layer::Zone z = ed.Zone(1);
  EXPECT_NEAR(20.0f * std::log10(z.gain), 10.0f, 0.01f);
  EXPECT_NEAR(z.pan, 0.3f, 1e-4f);
  EXPECT_NEAR(z.tuneCents, -40.0f, 1e-3f);
  EXPECT_EQ(ed.Zone(0).gain, 1.0f) << "the other zone is untouched";
  // A click that changes nothing records nothing.
  ed.DragCell(5, 0.0f);
  ed.Idle();
  EXPECT_EQ(ed.plug->undoRing().count(), before + steps);
}

TEST(ZoneInspector, DragRulesAtTheirLimits) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.AddZone(40, 50);
  ed.matrix->SetActiveZone(0);
  // Volume stops at +18 dB, the gain below 8.
  ed.DragCell(5, -200.0f);
  ed.Idle();
  EXPECT_NEAR(20.0f * std::log10(ed.Zone(0).gain), 18.0f, 0.01f);
  // Low Key dragged above the high key: the pair swaps (40 + 60/3 = 60 above 50).
  ed.DragCell(1, -60.0f);
  ed.Idle();
  EXPECT_EQ(ed.Zone(0).keyLo, 50);
  EXPECT_EQ(ed.Zone(0).keyHi, 60);
  // High Vel one step down from 127: 126, stored below 1.0.
  ed.DragCell(4, 1.0f);
  ed.Idle();
  EXPECT_EQ(ed.Zone(0).velHi, std::nextafter(1.0f, 0.0f));
  EXPECT_EQ(VXZoneInspector::valueText(4, ed.Zone(0)), "126");
  // Attack on a zone with a Global envelope writes all four fields.
  ed.DragCell(9, -40.0f);
  ed.Idle();
  EXPECT_GT(ed.Zone(0).attackMs, 0.0f);
  EXPECT_GT(ed.Zone(0).decayMs, 0.0f);
  EXPECT_GE(ed.Zone(0).sustain, 0.0f);
  EXPECT_GT(ed.Zone(0).releaseMs, 0.0f);
  // Filter: a still click steps Global to LP; 30 px up from Global is BP; 30 px down from Off is LP.
  ed.DragCell(15, 0.0f);
  ed.Idle();
  EXPECT_EQ(ed.Zone(0).filterType, 1);
  ed.DragCell(15, 3.0f); // a wobble under 6 px is a click: LP to HP
  ed.Idle();
  EXPECT_EQ(ed.Zone(0).filterType, 2);
  // A double-click on Decay sets the whole envelope back to Global.
  const IRECT dec = ed.inspector->Cell(10);
  ed.inspector->OnMouseDblClick(dec.MW(), dec.MH(), IMouseMod());
  ed.Idle();
  EXPECT_FALSE(VXZoneInspector::ownEnvelope(ed.Zone(0)));
  EXPECT_EQ(VXZoneInspector::valueText(9, ed.Zone(0)), "Global");
}

TEST(ZoneInspector, AGestureWhoseZonesAreReplacedWritesAndRecordsNothing) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  const int before = ed.OneZoneSelected();
  const IRECT c = ed.inspector->Cell(9);
  ed.inspector->OnMouseDown(c.MW(), c.MH(), IMouseMod());
  ed.AddZone(80, 90); // a loader replaced the list mid-gesture
  ed.inspector->OnMouseDrag(c.MW(), c.MH() - 40.0f, 0.0f, -40.0f, IMouseMod());
  ed.inspector->OnMouseUp(c.MW(), c.MH() - 40.0f, IMouseMod());
  ed.Idle();
  EXPECT_EQ(ed.plug->undoRing().count(), before);
  EXPECT_LT(ed.Zone(0).attackMs, 0.0f) << "the edit of a stale list is refused, not reported as done";
  EXPECT_EQ(ed.inspector->editCell, -1);
}

TEST(ZoneInspector, DeleteWaitsForABusySamplerWithoutTouchingItsFlag) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.AddZone(40, 50);
  ed.AddZone(60, 70);
  ed.matrix->SetActiveZone(0);
  vxapp::SamplerDesk& desk = ed.plug->sampler();
  Layer& layer = ed.layer();
  const int gen = layer.zoneGeneration.load();
  // The audio thread holds the busy flag: the delete waits for later idle
  // ticks (the editor thread does not sleep on it) and never clears it.
  layer.busy.store(1);
  EXPECT_EQ(desk.deleteZone(0, gen), 0);
  EXPECT_TRUE(desk.zoneDeletePending());
  EXPECT_EQ(layer.busy.load(), 1);
  desk.idleZoneEdits_();
  EXPECT_EQ(layer.busy.load(), 1);
  EXPECT_EQ(layer.zoneCount(), 2);
  layer.busy.store(0);
  desk.idleZoneEdits_();
  EXPECT_EQ(layer.zoneCount(), 1);
  EXPECT_EQ(ed.Zone(0).keyLo, 60);
  EXPECT_TRUE(desk.takeZoneDeleted());
  // A flag held through every retry: the zone stays and the refusal is said.
  const int gen2 = layer.zoneGeneration.load();
  layer.busy.store(1);
  EXPECT_EQ(desk.deleteZone(0, gen2), 0);
  for (int i = 0; i < 30; ++i) desk.idleZoneEdits_();
  EXPECT_EQ(layer.busy.load(), 1);
  layer.busy.store(0);
  EXPECT_EQ(layer.zoneCount(), 1);
  EXPECT_FALSE(desk.zoneDeletePending());
  EXPECT_EQ(desk.takeMessage(), vxapp::SamplerDesk::kZoneDeleteRefused);
  // The list changed since the request: refused at once.
  EXPECT_EQ(desk.deleteZone(0, gen2 - 1), -1);
}

// A still click on Choke opens its menu of groups; picking "Group 3" sets
// the zone's choke group and the group that cuts it alike, as one undo step,
// and the cell then reads the group.
TEST(ZoneInspector, TheChokeCellsMenuSetsTheGroupBothWays) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  const int before = ed.OneZoneSelected();
  const IRECT choke = ed.inspector->Cell(18);
  const auto log = testsupport::RunScript(*ed.plug, ed.dir.path(),
                                          testsupport::ScriptLine("CLICK", choke.MW(), choke.MH()) + "WAIT 2\nMENUCLICK Group 3\nWAIT 2\n");
  for (const std::string& line : log) EXPECT_EQ(line.find("YOK"), std::string::npos) << line;
  ed.Idle();
  EXPECT_EQ(ed.Zone(0).chokeGroup, 3);
  EXPECT_EQ(ed.Zone(0).offBy, 3);
  EXPECT_EQ(VXZoneInspector::valueText(18, ed.Zone(0)), "3");
  EXPECT_EQ(ed.plug->undoRing().count(), before + 1);
}
// Filter and Choke step on a click; a drag that runs on past their last
// value is still a drag: the release neither steps the filter round nor
// opens the group menu. A wobble below one group step stays a click.
TEST(ZoneInspector, ADragPastTheLastFilterOrChokeValueIsNoClick) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.AddZone(40, 50);
  Layer::Zone z = ed.Zone(0);
  z.filterType = 0; // Off, the end of the filter order
  z.chokeGroup = z.offBy = 16;
  ASSERT_TRUE(ed.layer().setZone(0, z));
  ed.matrix->SetActiveZone(0);
  ed.plug->resetUndoHistory("Sampler Load");
  const int before = ed.plug->undoRing().count();
  const auto menuOpen = [&] {
    const auto* pop = ed.g->GetPopupMenuControl();
    return pop && pop->GetState() != iplug::igraphics::IPopupMenuControl::kCollapsed;
  };
  ed.DragCell(15, -30.0f);
  ed.Idle();
  EXPECT_EQ(ed.Zone(0).filterType, 0) << "30 px up from Off stays Off";
  ed.DragCell(18, -40.0f);
  ed.Idle();
  EXPECT_EQ(ed.Zone(0).chokeGroup, 16);
  EXPECT_FALSE(menuOpen()) << "a drag up from group 16 is no click";
  EXPECT_EQ(ed.plug->undoRing().count(), before) << "nothing moved, nothing to undo";
  // 6 px reaches past the dead zone: down from Off is round(-0.5) = one step, BP.
  ed.DragCell(15, 6.0f);
  ed.Idle();
  EXPECT_EQ(ed.Zone(0).filterType, 3);
  ed.DragCell(18, -2.0f);
  EXPECT_TRUE(menuOpen()) << "a 2 px wobble is a click";
}


TEST(ZoneInspector, ValueTexts) {
  vxsview::Zone z;
  z.gain = 0.0f;
  z.pan = -0.5f;
  EXPECT_EQ(VXZoneInspector::valueText(5, z), "-80.0 dB");
  EXPECT_EQ(VXZoneInspector::valueText(6, z), "-50 %");
  EXPECT_EQ(VXZoneInspector::valueText(4, z), "127");
  z.releaseMs = 250.0f; // only the release set: an own envelope
  EXPECT_EQ(VXZoneInspector::valueText(9, z), "SFZ");
  EXPECT_EQ(VXZoneInspector::valueText(12, z), "250 ms");
  z.attackMs = 9.96f;
  EXPECT_EQ(VXZoneInspector::valueText(9, z), "10.0 ms");
  z.attackMs = 1000.0f;
  EXPECT_EQ(VXZoneInspector::valueText(9, z), "1.00 s");
  z.cutoffHz = 1500.0f;
  EXPECT_EQ(VXZoneInspector::valueText(16, z), "1.50 kHz");
  z.cutoffHz = 0.0f;
  EXPECT_EQ(VXZoneInspector::valueText(16, z), "Global");
  z.chokeGroup = 2;
  z.offBy = 5;
  bool hl = false;
  EXPECT_EQ(VXZoneInspector::valueText(18, z, &hl), "SFZ");
  EXPECT_TRUE(hl);
  z.groupId = 0;
  EXPECT_EQ(VXZoneInspector::valueText(8, z), "Off");
  z.groupId = 1;
  EXPECT_EQ(VXZoneInspector::valueText(8, z), "1");
  vxsview::Zone quiet; // only a sustain of 0 set: an own envelope too
  quiet.sustain = 0.0f;
  EXPECT_EQ(VXZoneInspector::valueText(9, quiet), "SFZ");
  EXPECT_EQ(VXZoneInspector::valueText(11, quiet), "0 %");
}

// A value exactly half-way between two shown steps reads as the step away
// from zero, the way the user counts, not the even one printf would pick.
TEST(ZoneInspector, HalfwayValuesRoundAwayFromZero) {
  struct Case {
    int cell;
    void (*set)(vxsview::Zone&);
    const char* shown;
  } const cases[] = {
      {6, [](vxsview::Zone& z) { z.pan = 0.125f; }, "+13 %"},
      {6, [](vxsview::Zone& z) { z.pan = -0.125f; }, "-13 %"},
      {9, [](vxsview::Zone& z) { z.attackMs = 2.25f; }, "2.3 ms"},
      {10, [](vxsview::Zone& z) { z.decayMs = 100.5f; }, "101 ms"},
      {11, [](vxsview::Zone& z) { z.sustain = 0.125f; }, "13 %"},
      {16, [](vxsview::Zone& z) { z.cutoffHz = 440.5f; }, "441 Hz"},
      {17, [](vxsview::Zone& z) { z.resonance = 0.125f; }, "13 %"},
  };
  for (const Case& c : cases) {
    vxsview::Zone z;
    c.set(z);
    EXPECT_EQ(VXZoneInspector::valueText(c.cell, z), c.shown) << "cell " << c.cell;
  }
}

// A fine drag one pixel down from 0 dB and from the centre leaves values a
// hair below zero; their cells read zero, with no minus sign.
TEST(ZoneInspector, AFineDragJustBelowZeroReadsZeroWithoutAMinus) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.OneZoneSelected();
  ed.DragCell(5, 1.0f, true);
  ed.DragCell(6, 1.0f, true);
  ed.Idle();
  const Layer::Zone z = ed.Zone(0);
  ASSERT_LT(z.gain, 1.0f);
  ASSERT_LT(z.pan, 0.0f);
  EXPECT_EQ(VXZoneInspector::valueText(5, z), "+0.0 dB");
  EXPECT_EQ(VXZoneInspector::valueText(6, z), "+0 %");
}

// A drag's step is drawn at once, before the engine takes its edit; once
// the edit reaches the zone the strip must look again and redraw, or it
// keeps the old text. The step changes its own cell's text alone. Among
// them steps too fine for a hash of values rounded to thousandths: a
// volume step low down and the top velocity step.
TEST(ZoneInspector, EachStepOfADragShowsOnceItReachesTheZone) {
  vxplatform::ManualUiClock clock;
  const struct Case {
    const char* what;
    int cell;
    void (*setup)(Layer::Zone&);
    float dy; // pixels, down is positive
  } cases[] = {
      {"Volume from -30 dB, 1 px up", 5, [](Layer::Zone& z) { z.gain = 0.0316228f; }, -1.0f},
      {"High Vel from 127, 1 px down", 4, [](Layer::Zone&) {}, 1.0f},
      {"Pan from the centre, 1 px up", 6, [](Layer::Zone&) {}, -1.0f},
      {"Decay of its own envelope, 4 px up", 10,
       [](Layer::Zone& z) { z.attackMs = z.decayMs = z.releaseMs = 20.0f, z.sustain = 0.5f; }, -4.0f},
      {"Cutoff beside a Reso of 0 %, 3 px up", 16,
       [](Layer::Zone& z) { z.filterType = 1, z.cutoffHz = 1000.0f, z.resonance = 0.0f; }, -3.0f},
  };
  for (const Case& c : cases) {
    ZoneEditor ed;
    ASSERT_TRUE(ed.matrix && ed.inspector);
    ed.AddZone(40, 50);
    {
      Layer::Zone z = *ed.layer().zoneAt(0);
      c.setup(z);
      ed.layer().setZone(0, z);
    }
    ed.matrix->SetActiveZone(0);
    for (int frame = 0; frame < 10 && ed.inspector->IsDirty(); ++frame) ed.g->Draw();
    ASSERT_FALSE(ed.inspector->IsDirty()) << c.what;
    std::vector<std::string> before;
    for (int i = 0; i < 19; ++i) before.push_back(VXZoneInspector::valueText(i, ed.Zone(0)));
    const IRECT cell = ed.inspector->Cell(c.cell);
    ed.inspector->OnMouseDown(cell.MW(), cell.MH(), IMouseMod());
    ed.inspector->OnMouseDrag(cell.MW(), cell.MH() + c.dy, 0.0f, c.dy, IMouseMod());
    ed.g->Draw();
    ed.Idle();
    for (int i = 0; i < 19; ++i) {
      const std::string now = VXZoneInspector::valueText(i, ed.Zone(0));
      if (i == c.cell)
        EXPECT_NE(now, before[static_cast<std::size_t>(i)]) << c.what;
      else
        EXPECT_EQ(now, before[static_cast<std::size_t>(i)]) << c.what << ", cell " << i;
    }
    EXPECT_TRUE(ed.inspector->IsDirty()) << c.what << ": still shows " << before[static_cast<std::size_t>(c.cell)];
    ed.inspector->OnMouseUp(cell.MW(), cell.MH() + c.dy, IMouseMod());
  }
}

// KEY/B looks able only for a shown zone of a loose sample: then it lights
// under the pointer and when pressed; otherwise it stays plain, and a press
// on it, able or not, edits no cell however the pointer moves after.
TEST(ZoneInspector, KeyBLooksAbleOnlyForALooseSampleAndAPressOnItEditsNoCell) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  {
    std::lock_guard<std::mutex> lock(vxtest::samplerBook(*ed.plug).nameMutex);
    vxtest::samplerBook(*ed.plug).sourceLeft.assign(4800, 0.25f);
  }
  ed.AddZone(40, 50);            // from the loose sample
  ed.AddZone(60, 70, "/k/a.wav"); // from a file of an instrument
  VXZoneInspector& in = *ed.inspector;
  const IRECT kb = in.KeyBButton();
  const auto fill = [&] {
    ed.g->SetAllControlsDirty();
    return testsupport::FramePixel(*ed.g, static_cast<int>(kb.L + 4.0f), static_cast<int>(kb.MH())) & 0xFFFFFFu;
  };
  // The caption's brightest red: 205 able, 96 not.
  const auto captionRed = [&] {
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    std::uint32_t top = 0;
    for (std::uint32_t px : testsupport::FrameArea(*ed.g, kb.GetPadded(-3.0f))) top = std::max(top, px >> 16 & 0xFFu);
    return static_cast<int>(top);
  };
  const std::uint32_t plain = 0x14161Au, lit = 0x22262Eu;
  const std::uint32_t pressed = testsupport::ColorWord(VXStyle::glPillOn) & 0xFFFFFFu;
  const struct Case {
    const char* what;
    int zone;
    bool able;
  } cases[] = {{"no zone", -1, false}, {"a zone of the loose sample", 0, true}, {"a zone of a file", 1, false}};
  for (const Case& c : cases) {
    ed.matrix->SetActiveZone(c.zone);
    in.OnMouseOut();
    EXPECT_EQ(fill(), plain) << c.what;
    if (c.able)
      EXPECT_GT(captionRed(), 180) << c.what;
    else
      EXPECT_LT(captionRed(), 120) << c.what;
    in.OnMouseOver(kb.MW(), kb.MH(), IMouseMod());
    EXPECT_EQ(fill(), c.able ? lit : plain) << c.what << ", under the pointer";
    // A still click on a cell first, as a musician's last gesture.
    const IRECT rr = in.Cell(8);
    in.OnMouseDown(rr.MW(), rr.MH(), IMouseMod());
    in.OnMouseUp(rr.MW(), rr.MH(), IMouseMod());
    const int undo = ed.plug->undoRing().count();
    const std::vector<Layer::Zone> zones{ed.Zone(0), ed.Zone(1)};
    in.OnMouseDown(kb.MW(), kb.MH(), IMouseMod());
    EXPECT_EQ(fill(), c.able ? pressed : plain) << c.what << ", pressed";
    // Dragged over the cells and let go beside the button: nothing changes.
    const IRECT low = in.Cell(1);
    for (float dy : {-10.0f, -30.0f}) in.OnMouseDrag(low.MW(), low.MH() + dy, 0.0f, dy, IMouseMod());
    in.OnMouseUp(low.MW(), low.MH() - 30.0f, IMouseMod());
    ed.Idle();
    ASSERT_EQ(ed.layer().zoneCount(), 2) << c.what;
    for (int z = 0; z < 2; ++z) {
      EXPECT_EQ(ed.Zone(z).keyLo, zones[static_cast<std::size_t>(z)].keyLo) << c.what;
      EXPECT_EQ(ed.Zone(z).rootKey, zones[static_cast<std::size_t>(z)].rootKey) << c.what;
    }
    EXPECT_EQ(ed.plug->undoRing().count(), undo) << c.what;
  }
}

// The strip draws its twenty cells only for a shown zone, the sound
// fields' labels (Attack to Choke) in their own tint.
TEST(ZoneInspector, CellsAndTheirLabelTintsShowOnlyForAShownZone) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.AddZone(40, 50);
  VXZoneInspector& in = *ed.inspector;
  const auto pixel = [&](int cell) {
    const IRECT c = in.Cell(cell);
    return testsupport::FramePixel(*ed.g, static_cast<int>(c.L + 2.5f), static_cast<int>(c.MH())) & 0xFFFFFFu;
  };
  // How far green stands above red in a cell's label (off the divider at
  // its edge): 86 in the sound fields' tint, 8 in the others'.
  const auto labelTint = [&](int cell) {
    const IRECT c = in.Cell(cell);
    int most = -255;
    for (std::uint32_t px : testsupport::FrameArea(*ed.g, IRECT(c.L + 3.0f, c.T + 2.0f, c.R - 3.0f, c.T + 11.0f)))
      most = std::max(most, static_cast<int>(px >> 8 & 0xFFu) - static_cast<int>(px >> 16 & 0xFFu));
    return most;
  };
  const std::uint32_t strip = 0x161922u, cell = 0x222632u;
  ed.matrix->SetActiveZone(-1);
  ed.g->SetAllControlsDirty();
  for (int i : {0, 19}) EXPECT_EQ(pixel(i), strip) << "no zone, cell " << i;
  ed.matrix->SetActiveZone(0);
  ed.g->SetAllControlsDirty();
  for (int i : {0, 9, 19}) EXPECT_EQ(pixel(i), cell) << "zone 0, cell " << i;
  for (int i : {0, 8}) EXPECT_LT(labelTint(i), 30) << "cell " << i;
  for (int i : {9, 18}) EXPECT_GT(labelTint(i), 50) << "cell " << i;
}

// A double-click sets a sound field back to Global (Choke to Off); the
// first drag of an own envelope fills its unset fields (0 or below) with
// 14 ms, 8 ms, 100 % and 12 ms and keeps the set ones.
TEST(ZoneInspector, DoubleClicksResetAndAFirstEnvelopeDragFillsTheUnsetFields) {
  const auto zoneWith = [](ZoneEditor& ed, void (*setup)(Layer::Zone&)) {
    ed.AddZone(40, 50);
    Layer::Zone z = *ed.layer().zoneAt(0);
    setup(z);
    ed.layer().setZone(0, z);
    ed.matrix->SetActiveZone(0);
  };
  const struct Reset {
    int cell;
    const char* before;
    const char* after;
  } resets[] = {{10, "20 ms", "Global"}, {15, "LP", "Global"}, {16, "1.00 kHz", "Global"},
                {17, "50 %", "Global"},    {18, "2", "Off"}};
  for (const Reset& r : resets) {
    ZoneEditor ed;
    ASSERT_TRUE(ed.matrix && ed.inspector);
    zoneWith(ed, [](Layer::Zone& z) {
      z.attackMs = z.decayMs = z.releaseMs = 20.0f, z.sustain = 0.5f;
      z.filterType = 1, z.cutoffHz = 1000.0f, z.resonance = 0.5f, z.chokeGroup = z.offBy = 2;
    });
    ASSERT_EQ(VXZoneInspector::valueText(r.cell, ed.Zone(0)), r.before);
    const IRECT c = ed.inspector->Cell(r.cell);
    ed.inspector->OnMouseDblClick(c.MW(), c.MH(), IMouseMod());
    ed.Idle();
    EXPECT_EQ(VXZoneInspector::valueText(r.cell, ed.Zone(0)), r.after) << "cell " << r.cell;
  }
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  zoneWith(ed, [](Layer::Zone& z) { z.attackMs = 20.0f, z.decayMs = z.releaseMs = 0.0f; });
  ASSERT_EQ(VXZoneInspector::valueText(12, ed.Zone(0)), "SFZ");
  ed.DragCell(11, -20.0f); // Sustain from 100 %, 20 px up: still 100 %
  ed.Idle();
  const std::vector<std::string> shown{VXZoneInspector::valueText(9, ed.Zone(0)), VXZoneInspector::valueText(10, ed.Zone(0)),
                                       VXZoneInspector::valueText(11, ed.Zone(0)), VXZoneInspector::valueText(12, ed.Zone(0))};
  EXPECT_EQ(shown, (std::vector<std::string>{"20 ms", "8.0 ms", "100 %", "12 ms"}));
}

// A loader holding the sampler keeps the strip's last picture however long
// it takes and whatever it changes; the first frame after it lets go shows
// the new zone list.
TEST(ZoneInspector, KeepsItsPictureWhileALoaderHoldsTheSampler) {
  vxplatform::ManualUiClock clock;
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.OneZoneSelected();
  for (int frame = 0; frame < 10 && ed.inspector->IsDirty(); ++frame) ed.g->Draw();
  ASSERT_FALSE(ed.inspector->IsDirty());
  {
    Layer::WriteLock loader(ed.layer());
    {
      Layer::Zone z = *ed.layer().zoneAt(0);
      z.gain = 0.25f;
      ed.layer().setZone(0, z);
    }
    ed.AddZone(60, 70);
    for (int frame = 0; frame < 100; ++frame) {
      clock.advanceMs(4);
      ASSERT_FALSE(ed.inspector->IsDirty()) << "frame " << frame;
    }
  }
  EXPECT_TRUE(ed.inspector->IsDirty());
}

// The matrix and the inspector look at the zones once per 120-ms poll, not
// on every frame: a change made elsewhere shows at the next poll, while a
// drag's edits show on the first frame after they reach the zones.
TEST(ZoneEditors, LookAtTheZonesAtThePollAndFollowADragAtOnce) {
  // Frames 4 ms apart on the editor's own clock, however slowly they come.
  vxplatform::ManualUiClock clock;
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.AddZone(40, 50, "/k/a.wav");
  ed.matrix->SetActiveZone(0);
  ed.g->Draw();
  constexpr int kFrameMs = 4;
  // The editor's milliseconds until `until` holds, -1 when it never does within span.
  const auto frames = [&](int spanMs, const std::function<bool()>& until) {
    for (int ms = 0; ms < spanMs; ms += kFrameMs) {
      if (until()) return ms;
      clock.advanceMs(kFrameMs);
    }
    return -1;
  };
  const long matrixLooks = ed.matrix->looks, inspectorLooks = ed.inspector->looks;
  int polled = 0;
  frames(360, [&] {
    ed.matrix->IsDirty();
    ed.inspector->IsDirty();
    ++polled;
    return false;
  });
  ASSERT_EQ(polled, 90);
  for (long looks : {ed.matrix->looks - matrixLooks, ed.inspector->looks - inspectorLooks}) {
    EXPECT_GE(looks, 2);
    EXPECT_LE(looks, 4) << "in " << polled << " frames";
  }
  // A zone added and the shown zone edited outside the editors (as a load or an undo would).
  ed.AddZone(80, 90);
  {
    Layer::WriteLock w(ed.layer());
    Layer::Zone z = *ed.layer().zoneAt(0);
    z.gain = 0.5f;
    ed.layer().setZone(0, z);
  }
  for (iplug::igraphics::IControl* c : {static_cast<iplug::igraphics::IControl*>(ed.matrix),
                                        static_cast<iplug::igraphics::IControl*>(ed.inspector)}) {
    const int ms = frames(400, [&] { return c->IsDirty(); });
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, 200);
  }
  // A new zone is a new zone list: select again.
  ed.matrix->SetActiveZone(0);
  ed.g->Draw();
  // Each step of a Volume drag shows on the frame after its edit is applied, whatever the poll says.
  const IRECT cell = ed.inspector->Cell(5);
  ed.inspector->OnMouseDown(cell.MW(), cell.MH(), IMouseMod());
  for (int step = 1; step <= 6; ++step) {
    ed.inspector->OnMouseDrag(cell.MW(), cell.MH() - 6.0f * static_cast<float>(step), 0.0f, -6.0f, IMouseMod());
    ed.g->Draw();
    ed.Idle();
    EXPECT_TRUE(ed.matrix->IsDirty()) << "step " << step;
    EXPECT_TRUE(ed.inspector->IsDirty()) << "step " << step;
    ed.g->Draw();
  }
  ed.inspector->OnMouseUp(cell.MW(), cell.MH() - 36.0f, IMouseMod());
  ed.Idle();
  EXPECT_NEAR(20.0f * std::log10(ed.Zone(0).gain), 20.0f * std::log10(0.5f) + 6.0f, 0.01f);
}

TEST(ZoneMatrix, EdgesMovesAndTheView) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix);
  VXSamplerZoneMatrix& m = *ed.matrix;
  m.SetTargetAndDrawRECTs(IRECT(0.0f, 0.0f, 960.0f, 140.0f)); // 10 px per key at zoom 1
  ed.AddZone(0, 8);
  ed.AddZone(40, 50);
  ed.plug->resetUndoHistory("Sampler Load");
  const int undoBefore = ed.plug->undoRing().count();
  const IRECT p = m.Plot();
  const float y = p.MH();
  // The high-key edge of zone 1 (x of key 51) within 5 px, dragged to key 59.
  m.OnMouseDown(m.keyX(51.0f) - 3.0f, y, IMouseMod());
  EXPECT_EQ(m.mode_, 2);
  m.OnMouseDrag(m.keyX(59.5f), y, 85.0f, 0.0f, IMouseMod());
  m.OnMouseUp(m.keyX(59.5f), y, IMouseMod());
  ed.Idle();
  EXPECT_EQ(ed.Zone(1).keyLo, 40);
  EXPECT_EQ(ed.Zone(1).keyHi, 59);
  EXPECT_EQ(ed.plug->undoRing().count(), undoBefore + 1);
  // Zone 0 (keys 0..8) lies below the view at zoom 1: no hit.
  std::vector<int> hits;
  m.hitsAt_(m.keyX(5.0f), y, hits);
  EXPECT_TRUE(hits.empty());
  // The body moved 3 keys down: the range and the root follow.
  m.OnMouseDown(m.keyX(45.5f), y, IMouseMod());
  EXPECT_EQ(m.mode_, 5);
  m.OnMouseDrag(m.keyX(42.5f), y, -30.0f, 0.0f, IMouseMod());
  m.OnMouseUp(m.keyX(42.5f), y, IMouseMod());
  ed.Idle();
  EXPECT_EQ(ed.Zone(1).keyLo, 37);
  EXPECT_EQ(ed.Zone(1).keyHi, 56);
  EXPECT_EQ(ed.Zone(1).rootKey, 37);
  // Wheel: 1.2 per notch about the pointer, stopping at 12.
  m.OnMouseWheel(p.MW(), y, IMouseMod(), 1.0f);
  EXPECT_NEAR(m.zoomX_, 1.2f, 1e-5f);
  for (int i = 0; i < 40; ++i) m.OnMouseWheel(p.MW(), y, IMouseMod(), 1.0f);
  EXPECT_EQ(m.zoomX_, 12.0f);
  IMouseMod shift;
  shift.S = true;
  const float off = m.keyOff_;
  m.OnMouseWheel(p.MW(), y, shift, 1.0f);
  EXPECT_NEAR(m.keyOff_ - off, 8.0f * 0.15f, 1e-4f);
  IMouseMod ctrl;
  ctrl.C = true;
  for (int i = 0; i < 40; ++i) m.OnMouseWheel(p.MW(), y, ctrl, 1.0f);
  EXPECT_EQ(m.zoomY_, 4.0f);
  // A double-click on empty space restores the whole view (keys 12..107).
  m.OnMouseDblClick(p.R - 1.0f, p.T + 1.0f, IMouseMod());
  EXPECT_EQ(m.zoomX_, 1.0f);
  EXPECT_EQ(m.zoomY_, 1.0f);
  EXPECT_EQ(m.keyOff_, 12.0f);
  EXPECT_EQ(m.xToKey(p.L), 12);
  EXPECT_EQ(m.xToKey(p.R - 0.01f), 107);
}

// A moved zone keeps its width at the keyboard's ends and its root moves by
// what the range moved: keys 10..20 (root 15) moved 15 keys down lie at
// 0..10 with root 5; moved far right they lie at 117..127 with root 122.
TEST(ZoneMatrix, AMovedZoneStopsAtTheKeyboardsEnds) {
  struct Case {
    float keys;
    int lo, hi, root;
  };
  const Case cases[] = {{-15.0f, 0, 10, 5}, {200.0f, 117, 127, 122}, {3.0f, 13, 23, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    ZoneEditor ed;
    ASSERT_TRUE(ed.matrix);
    VXSamplerZoneMatrix& m = *ed.matrix;
    m.SetTargetAndDrawRECTs(IRECT(0.0f, 0.0f, 960.0f, 140.0f)); // 10 px per key at zoom 1
    ed.AddZone(10, 20);
    {
      Layer::WriteLock w(ed.layer());
      Layer::Zone z = *ed.layer().zoneAt(0);
      z.rootKey = 15;
      ed.layer().setZone(0, z);
    }
    const float y = m.Plot().MH(), x = m.keyX(16.5f);
    m.OnMouseDown(x, y, IMouseMod());
    ASSERT_EQ(m.mode_, 5);
    m.OnMouseDrag(x + 10.0f * c.keys, y, 10.0f * c.keys, 0.0f, IMouseMod());
    m.OnMouseUp(x + 10.0f * c.keys, y, IMouseMod());
    ed.Idle();
    EXPECT_EQ(ed.Zone(0).keyLo, c.lo);
    EXPECT_EQ(ed.Zone(0).keyHi, c.hi);
    EXPECT_EQ(ed.Zone(0).rootKey, c.root);
  }
}

// An edge dragged past the other one swaps the two: keys 40..50 with its low
// edge dragged to key 55 spans 50..55, onto key 50 one key. Velocity steps
// 32..95: the top edge dragged below step 32 makes 32 the top step, to the
// very top it stores 1.0 and just below that it ends at step 126; the bottom
// edge dragged onto the top step leaves that one step. A drag that ends
// where it started records no undo step.
TEST(ZoneMatrix, DraggedEdgesSwapAndKeepTheVelocitySteps) {
  constexpr float kLo = 32.0f / 127.0f, kHi = 96.0f / 127.0f;
  enum Grab { kLowKey, kHighKey, kTop, kBottom, kBody };
  struct Case {
    const char* what;
    Grab grab;
    float toKey, toVel; // the pointer at the release: a key (centre) and a velocity
    int keyLo, keyHi;
    float velLo, velHi;
    int steps;
  };
  const float below1 = std::nextafter(1.0f, 0.0f);
  const Case cases[] = {
      {"low key past the high key", kLowKey, 55.5f, 0.5f, 50, 55, kLo, kHi, 1},
      {"low key onto the high key", kLowKey, 50.5f, 0.5f, 50, 50, kLo, kHi, 1},
      {"high key below the low key", kHighKey, 35.5f, 0.5f, 35, 40, kLo, kHi, 1},
      {"top below the bottom", kTop, 45.5f, 10.0f / 127.0f, 40, 50, 9.0f / 127.0f, 33.0f / 127.0f, 1},
      {"top to the very top", kTop, 45.5f, 1.01f, 40, 50, kLo, 1.0f, 1},
      {"top just below the top", kTop, 45.5f, 126.6f / 127.0f, 40, 50, kLo, below1, 1},
      {"bottom above the top", kBottom, 45.5f, 110.0f / 127.0f, 40, 50, 95.0f / 127.0f, 111.0f / 127.0f, 1},
      {"bottom onto the top step", kBottom, 45.5f, 95.0f / 127.0f, 40, 50, 95.0f / 127.0f, kHi, 1},
      {"body back where it started", kBody, 45.2f, 0.5f, 40, 50, kLo, kHi, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneEditor ed;
    ASSERT_TRUE(ed.matrix);
    VXSamplerZoneMatrix& m = *ed.matrix;
    m.SetTargetAndDrawRECTs(IRECT(0.0f, 0.0f, 960.0f, 140.0f)); // 10 px per key, 128 px of velocity
    ed.AddZone(40, 50);
    {
      Layer::WriteLock w(ed.layer());
      Layer::Zone z = *ed.layer().zoneAt(0);
      z.velLo = kLo;
      z.velHi = kHi;
      ed.layer().setZone(0, z);
    }
    ed.plug->GetParam(294)->Set(40.0); // "Samp Root" shows the one zone's root, as after a load
    ed.plug->resetUndoHistory("Sampler Load");
    const int undoBefore = ed.plug->undoRing().count();
    const float midX = m.keyX(45.7f), midY = m.velY(0.5f);
    const struct {
      float x, y;
      int mode;
    } grabs[] = {{m.keyX(40.0f) + 2.0f, midY, 1},
                 {m.keyX(51.0f) - 2.0f, midY, 2},
                 {midX, m.velY(kHi) + 2.0f, 4},
                 {midX, m.velY(kLo) - 2.0f, 3},
                 {midX, midY, 5}};
    const auto& at = grabs[c.grab];
    m.OnMouseDown(at.x, at.y, IMouseMod());
    ASSERT_EQ(m.mode_, at.mode);
    const bool keys = c.grab == kLowKey || c.grab == kHighKey || c.grab == kBody;
    const float toX = keys ? m.keyX(c.toKey) : at.x, toY = keys ? at.y : m.velY(c.toVel);
    m.OnMouseDrag(toX, toY, toX - at.x, toY - at.y, IMouseMod());
    m.OnMouseUp(toX, toY, IMouseMod());
    ed.Idle();
    const Layer::Zone z = ed.Zone(0);
    EXPECT_EQ(z.keyLo, c.keyLo);
    EXPECT_EQ(z.keyHi, c.keyHi);
    EXPECT_FLOAT_EQ(z.velLo, c.velLo);
    EXPECT_EQ(z.velHi, c.velHi) << z.velHi * 127.0f;
    EXPECT_EQ(ed.plug->undoRing().count(), undoBefore + c.steps);
  }
}

// The zone pressed is removed before the release (a load, a delete from
// elsewhere): the release cannot tell what changed and records one step.
TEST(ZoneMatrix, AReleaseAfterThePressedZoneWentRecordsOneStep) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix);
  VXSamplerZoneMatrix& m = *ed.matrix;
  m.SetTargetAndDrawRECTs(IRECT(0.0f, 0.0f, 960.0f, 140.0f));
  ed.AddZone(40, 50);
  ed.AddZone(60, 70);
  ed.plug->resetUndoHistory("Sampler Load");
  const int undoBefore = ed.plug->undoRing().count();
  const float x = m.keyX(65.5f), y = m.Plot().MH();
  m.OnMouseDown(x, y, IMouseMod());
  ASSERT_EQ(m.mode_, 5);
  {
    Layer::WriteLock w(ed.layer());
    ASSERT_TRUE(ed.layer().removeZone(1));
  }
  m.OnMouseUp(x, y, IMouseMod());
  ed.Idle();
  EXPECT_EQ(ed.plug->undoRing().count(), undoBefore + 1);
  EXPECT_EQ(ed.Zone(0).keyLo, 40);
}

TEST(ZoneMatrix, ClicksCycleThroughStackedZonesInHitOrder) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix);
  VXSamplerZoneMatrix& m = *ed.matrix;
  m.SetTargetAndDrawRECTs(IRECT(0.0f, 0.0f, 960.0f, 140.0f));
  ed.AddZone(40, 70);
  ed.AddZone(40, 70);
  ed.AddZone(40, 70);
  {
    Layer::WriteLock w(ed.layer());
    ed.layer().setZoneVelRange(1, 0.0f, 0.5f); // the narrowest velocity span
  }
  const float x = m.keyX(55.0f), y = m.velY(0.2f);
  std::vector<int> hits;
  m.hitsAt_(x, y, hits);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], 1) << "the narrowest velocity range first";
  EXPECT_EQ(hits[1], 2) << "then the zone added last";
  for (int want : {1, 2, 0, 1}) {
    m.OnMouseDown(x, y, IMouseMod());
    m.OnMouseUp(x, y, IMouseMod());
    EXPECT_EQ(m.activeZone_, want);
  }
}

// A kit of two articulations (long, staccato) on two key switches, with a
// long zone that sounds only while the mod wheel is up: what the matrix shows
// and hits at a point, the zone the sample view picks and the zones a note
// there starts agree, also when "Samp KeyExt" stands in another articulation
// for the selected one and when the controller condition holds.
TEST(ZoneMatrix, ShowsHitsAndPicksTheZonesANotePlays) {
  constexpr int kSamplerOn = 292, kKeyExt = 801, kArticulation = 809;
  constexpr int kLong = 0, kStacc = 1, kTrem = 3;
  testsupport::PlayingEditor ed;
  ed.plug->CloseWindow();
  vxprefs::setLastTab(1);
  ed.g = ed.plug->OpenWindow(nullptr);
  Layer& layer = ed.plug->dsp().samplerLayer();
  auto* matrix = dynamic_cast<VXSamplerZoneMatrix*>(ed.g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
  auto* view = dynamic_cast<VXSamplerDisplay*>(ed.g->GetControlWithTag(VXSamplerDisplay::kTag));
  ASSERT_TRUE(matrix && view);
  VXSamplerZoneMatrix& m = *matrix;
  m.SetTargetAndDrawRECTs(IRECT(0.0f, 0.0f, 960.0f, 140.0f));
  // Zone: keys, articulation, key switch, velocity floor, controller condition on CC 1.
  const struct {
    int lo, hi, art, keySwitch;
    float velLo;
    bool wheel;
  } kKit[] = {
      {62, 72, kLong, 24, 0.0f, false}, {48, 72, kStacc, 24, 0.0f, false}, {48, 72, kLong, 25, 0.0f, false},
      {48, 72, kLong, 24, 0.5f, true},
  };
  for (const auto& k : kKit) {
    Layer::WriteLock w(layer);
    Layer::ZoneArgs a;
    a.keyLo = k.lo;
    a.keyHi = k.hi;
    layer.addZone(std::vector<float>(48000, 0.25f), {}, a);
  }
  std::vector<Layer::Zone> zones;
  ASSERT_TRUE(layer.snapshotZones(zones));
  for (int i = 0; i < 4; ++i) {
    const auto& k = kKit[i];
    Layer::Zone z = zones[static_cast<std::size_t>(i)];
    z.artMask = static_cast<std::uint8_t>(1u << k.art);
    z.switchSlot = 0;
    z.swLoKey = 24;
    z.swHiKey = 25;
    z.swLast = k.keySwitch;
    z.velLo = k.velLo;
    z.groupId = i + 1; // one zone per round-robin group: a note starts every zone that passes
    if (k.wheel) {
      z.ccCondCount = 1;
      z.ccCondNum[0] = 1;
      z.ccCondLo[0] = 64;
      z.ccCondHi[0] = 127;
    }
    ASSERT_TRUE(layer.setZone(i, z));
  }
  const auto set = [&](int param, double v) {
    ed.plug->GetParam(param)->Set(v);
    ed.plug->OnParamChange(param);
  };
  const auto midi = [&](int status, int a, int b) {
    ed.render.midi(ed.render.position(), static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(a),
                   static_cast<std::uint8_t>(b));
    ed.render.skip(ed.render.hostBlock());
  };
  set(kSamplerOn, 1.0);
  const float x = m.keyX(64.5f), y = m.velY(0.75f);
  const struct {
    bool keyExt;
    int art, keySwitch, wheel;
    std::vector<int> shown, hits;
    int picked;
    std::vector<int> played;
  } kCases[] = {
      // Tremolo is missing: its fallback chain gives long.
      {true, kTrem, 24, 0, {0, 3}, {0, 3}, 0, {0}},
      {true, kTrem, 24, 100, {0, 3}, {3, 0}, 3, {0, 3}},
      {true, kStacc, 24, 0, {1}, {1}, 1, {1}},
      {true, kLong, 25, 0, {2}, {2}, 2, {2}},
      // Strict: tremolo has no zone, so nothing shows and nothing sounds.
      {false, kTrem, 24, 0, {}, {}, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "KeyExt " << c.keyExt << " articulation " << c.art << " switch "
                                    << c.keySwitch << " wheel " << c.wheel);
    set(kKeyExt, c.keyExt ? 1.0 : 0.0);
    set(kArticulation, c.art);
    midi(0xB0, 1, c.wheel);
    midi(0x90, c.keySwitch, 100);
    midi(0x80, c.keySwitch, 0);
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i) {
      m.SetActiveZone(i);
      if (!m.summary_().empty()) shown.push_back(i);
    }
    EXPECT_EQ(shown, c.shown) << "the matrix shows";
    std::vector<int> hits;
    m.hitsAt_(x, y, hits);
    EXPECT_EQ(hits, c.hits) << "the matrix's hits at key 64, velocity 0.75";
    ASSERT_TRUE(layer.snapshotZones(zones));
    EXPECT_EQ(view->representativeZone_(zones), c.picked) << "the sample view picks";
    midi(0x90, 64, 95);
    std::vector<int> played;
    for (int lane = 0; lane < Layer::kLanes; ++lane)
      if (const int z = layer.laneZone(lane); z >= 0) played.push_back(z);
    std::sort(played.begin(), played.end());
    EXPECT_EQ(played, c.played) << "a note on key 64 at velocity 95 starts";
    midi(0x80, 64, 0);
    layer.reset();
  }
}

TEST(ZoneMatrix, LabelsColoursAndTheSummary) {
  EXPECT_EQ(vxzones::zoneLabel("Samples/Piano_C4.wav", 3), "Piano_C4");
  EXPECT_EQ(vxzones::zoneLabel(".hidden", 3), ".hidden");
  EXPECT_EQ(vxzones::zoneLabel("", 7), "7");
  // A name of 2-byte characters is cut before the character that does not fit.
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "\xC3\xA9"; // e-acute
  const std::string cut = vxzones::zoneLabel("/k/" + wide + ".wav", 0);
  EXPECT_EQ(cut.size(), 46u);
  EXPECT_EQ(vxzones::cutUtf8("ab\xE2\x96\xB6", 4), "ab");
  EXPECT_EQ(vxzones::cutUtf8("abc", 3), "abc");
  int r = 0, g = 0, b = 0;
  vxzones::groupColour(0, r, g, b);
  EXPECT_EQ(r, 216);
  EXPECT_EQ(g, 97);
  EXPECT_EQ(b, 97);
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix);
  ed.AddZone(60, 64);
  {
    Layer::WriteLock w(ed.layer());
    Layer::Zone z = *ed.layer().zoneAt(0);
    z.gain = 0.0f;
    z.pan = -0.5f;
    ed.layer().setZone(0, z);
  }
  ed.matrix->SetActiveZone(0);
  EXPECT_EQ(ed.matrix->summary_(),
            "Z0   root C4   keys C4\xE2\x80\x93" "E4   vel 0\xE2\x80\x93" "127   tune +0ct   vol -80.0dB   pan -50%");
}

// A selected zone keeps its place among the zones: a zone after it in the
// list, stacked on it, covers its highlight as it covers any zone, so the
// stack shows the highlight under one more translucent fill. The same for a
// zone wide enough to span several of the picture's strips and one inside a
// single strip; and a neighbour's label that reaches into the selected
// zone stays drawn over it.
TEST(ZoneMatrix, ASelectedZoneStaysUnderTheZonesAfterIt) {
  struct Scene {
    int zones;
    int lo, hi;
    bool select;
    const char* neighbour; // a zone two keys further up, two keys wide, with this file, or none
    float scale = 1.0f;
  };
  // Pixels inside zone 0: one clear of its outline, its label, the grid
  // lines and the summary line, and a band across its right half.
  struct Seen {
    std::vector<int> pixel, row;
  };
  const auto look = [](const Scene& sc) {
    ZoneEditor ed;
    Seen out;
    EXPECT_TRUE(ed.matrix);
    if (!ed.matrix) return out;
    if (sc.scale != 1.0f) ed.g->Resize(1590, 906, sc.scale);
    for (int i = 0; i < sc.zones; ++i) ed.AddZone(sc.lo, sc.hi);
    if (sc.neighbour) ed.AddZone(sc.hi + 3, sc.hi + 4, sc.neighbour);
    ed.plug->OnIdle();
    if (sc.select) ed.matrix->SetActiveZone(0);
    ed.matrix->SetDirty(false);
    ed.g->Draw();
    const iplug::igraphics::IFrame f = ed.g->GetFrame();
    // Design units to the frame's pixels.
    const auto at = [&](int x, int y) {
      const auto px = static_cast<std::ptrdiff_t>(std::floor(static_cast<float>(x) * sc.scale));
      const auto py = static_cast<std::ptrdiff_t>(std::floor(static_cast<float>(y) * sc.scale));
      return f.pixels + py * f.stride + 4 * px;
    };
    const int x = static_cast<int>(ed.matrix->keyX(static_cast<float>(sc.lo))) + 5;
    // Below the summary line of the selected zone.
    const int top = static_cast<int>(ed.matrix->Plot().T) + 20;
    out.pixel.assign(at(x, top), at(x, top) + 3);
    const IRECT p = ed.matrix->Plot();
    const int mid = static_cast<int>(p.MH());
    const int from = static_cast<int>(ed.matrix->keyX(0.5f * static_cast<float>(sc.lo + sc.hi + 1)));
    const int to = static_cast<int>(ed.matrix->keyX(static_cast<float>(sc.hi + 1))) - 3;
    for (int y = mid - 6; y <= mid + 6; ++y)
      for (int xx = from; xx < to; ++xx) out.row.insert(out.row.end(), at(xx, y), at(xx, y) + 3);
    return out;
  };
  // A key whose one-key zone, with the outline's reach, lies in one strip.
  int narrow = -1;
  {
    ZoneEditor ed;
    ASSERT_TRUE(ed.matrix);
    const IRECT r = ed.matrix->GetRECT();
    const float strip = r.W() / static_cast<float>(VXSamplerZoneMatrix::kStrips);
    for (int k = 20; k < 100 && narrow < 0; ++k) {
      const float l = ed.matrix->keyX(static_cast<float>(k)) - 5.0f, rr = ed.matrix->keyX(static_cast<float>(k + 1)) + 5.0f;
      if (std::floor((l - r.L) / strip) == std::floor((rr - r.L) / strip)) narrow = k;
    }
  }
  ASSERT_GE(narrow, 0);
  int r = 0, g = 0, b = 0;
  vxzones::groupColour(0, r, g, b);
  const int hue[3] = {b, g, r}; // the frame's byte order
  struct Case {
    const char* what;
    int lo, hi;
    float scale;
  };
  for (const Case& k : {Case{"several strips", 40, 50, 1.0f}, Case{"one strip", narrow, narrow, 1.0f},
                        Case{"several strips at scale 1.5", 40, 50, 1.5f}}) {
    SCOPED_TRACE(k.what);
    const Seen plain = look({1, k.lo, k.hi, false, nullptr, k.scale}), alone = look({1, k.lo, k.hi, true, nullptr, k.scale});
    const Seen stacked = look({2, k.lo, k.hi, true, nullptr, k.scale});
    ASSERT_EQ(alone.pixel.size(), 3u);
    ASSERT_EQ(stacked.pixel.size(), 3u);
    int lit = 0;
    for (int c = 0; c < 3; ++c) lit += std::abs(alone.pixel[static_cast<std::size_t>(c)] - plain.pixel[static_cast<std::size_t>(c)]);
    EXPECT_GT(lit, 40) << "the selection shows";
    for (int c = 0; c < 3; ++c) {
      const double covered = alone.pixel[static_cast<std::size_t>(c)] +
                             (hue[c] - alone.pixel[static_cast<std::size_t>(c)]) * 110.0 / 255.0;
      EXPECT_NEAR(stacked.pixel[static_cast<std::size_t>(c)], covered, 3.0) << "channel " << c;
    }
  }
  // The neighbour's long name shrinks to its smallest size and still reaches
  // out of its zone, into the selected one.
  const char* kLong = "/k/A much longer name than the zone could ever hold.wav";
  const Seen named = look({1, 40, 50, true, kLong}), unnamed = look({1, 40, 50, true, "/k/n.wav"});
  ASSERT_EQ(named.row.size(), unnamed.row.size());
  int differ = 0;
  for (std::size_t i = 0; i < named.row.size(); ++i) differ += named.row[i] != unnamed.row[i] ? 1 : 0;
  EXPECT_GT(differ, 20) << "the neighbour's label over the selected zone";
}

// While the sampler is busy the matrix shows its progress bar, and the
// shimmer that sweeps it stays inside the bar's rounded ends: as it passes
// an end, the corners outside the bar keep the matrix's background.
TEST(ZoneMatrix, TheLoadShimmerStaysInsideTheBarsRoundedEnds) {
  vxplatform::ManualUiClock clock;
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix);
  const IRECT r = ed.matrix->GetRECT();
  const float bw = std::min(0.55f * r.W(), 280.0f), sw = 0.18f * bw;
  const float x0 = r.L + (r.W() - bw) / 2.0f, y0 = (r.T + r.B) / 2.0f - 6.0f;
  // The clock at a phase of the 1.5 s sweep: the band's left edge at x.
  const auto bandAt = [&](float x) {
    const double phase = (x - x0 + sw) / (bw + sw);
    const double now = std::fmod(vxplatform::uiNowMs(), 1500.0);
    clock.advanceMs(std::fmod(phase * 1500.0 - now + 3000.0, 1500.0));
  };
  // The corner pixels of the bar's box that lie outside its rounded ends.
  const int xl = static_cast<int>(std::floor(x0 + 1.5f)), xr = static_cast<int>(std::floor(x0 + bw - 1.5f));
  const int yt = static_cast<int>(std::floor(y0 + 1.5f)), yb = static_cast<int>(std::floor(y0 + 10.5f));
  const int xm = static_cast<int>(std::floor(x0 + 0.5f * bw)), ym = static_cast<int>(std::floor(y0 + 6.0f));
  // The four corners, then the bar's middle.
  const auto corners = [&] {
    ed.matrix->SetDirty(false);
    ed.g->Draw();
    const iplug::igraphics::IFrame f = ed.g->GetFrame();
    std::vector<int> out;
    const auto add = [&](int x, int y) {
      const std::uint8_t* px = f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x;
      out.insert(out.end(), px, px + 4);
    };
    for (int x : {xl, xr})
      for (int y : {yt, yb}) add(x, y);
    add(xm, ym);
    return out;
  };
  const auto middleLight = [](const std::vector<int>& px) { return px[16] + px[17] + px[18]; };
  Layer::WriteLock busy(ed.layer());
  bandAt(x0 - sw); // the band just before the bar: nothing of it shows
  const int dark = middleLight(corners());
  bandAt(x0 + 0.5f * (bw - sw)); // the band in the middle of the bar, far from its ends
  std::vector<int> plain = corners();
  EXPECT_GT(middleLight(plain) - dark, 60) << "the band lights the bar it crosses";
  plain.resize(16);
  for (const float left : {x0 - 0.5f * sw, x0 + bw - 0.5f * sw}) {
    bandAt(left);
    const std::vector<int> swept = corners();
    int worst = 0;
    ASSERT_EQ(swept.size(), plain.size() + 4);
    for (std::size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, std::abs(swept[i] - plain[i]));
    EXPECT_LE(worst, 2) << "the band centred on the bar's " << (left < x0 + 0.5f * bw ? "left" : "right") << " end";
  }
}

// The grid and the zones are one kept picture: hovering and selecting draw
// over it, while an edit that reached the zones, a new zone or a zoom draws
// it again, so the matrix never shows zones as they were.
TEST(ZoneMatrix, KeepsItsPictureUntilTheZonesOrTheViewChange) {
  ZoneEditor ed;
  ASSERT_TRUE(ed.matrix && ed.inspector);
  ed.AddZone(40, 50, "/k/a.wav");
  ed.AddZone(60, 70, "/k/b.wav");
  constexpr long kAll = VXSamplerZoneMatrix::kStrips;
  const auto redraw = [&] {
    ed.matrix->SetDirty(false);
    ed.g->Draw();
    return ed.matrix->stripDraws;
  };
  long drawn = redraw();
  EXPECT_EQ(redraw(), drawn) << "nothing changed";
  ed.matrix->SetActiveZone(1);
  const IRECT p = ed.matrix->Plot();
  ed.matrix->OnMouseOver(ed.matrix->keyX(45.0f), p.MH(), IMouseMod());
  EXPECT_EQ(redraw(), drawn) << "selection and hover draw over the picture";
  EXPECT_EQ(ed.matrix->hover_, 0);
  ed.DragCell(5, -60.0f); // Volume of zone 1
  ed.Idle();
  ASSERT_NEAR(20.0f * std::log10(ed.Zone(1).gain), 10.0f, 0.01f);
  EXPECT_EQ(redraw(), drawn) << "an edit the picture does not show";
  ed.DragCell(2, -30.0f); // High Key of zone 1
  ed.Idle();
  ASSERT_EQ(ed.Zone(1).keyHi, 80);
  drawn = redraw() - drawn;
  EXPECT_GT(drawn, 0) << "an edit that moved a zone";
  EXPECT_LT(drawn, kAll / 2) << "draws only the strips the zone was and is in";
  drawn = redraw();
  const int zonesBefore = ed.layer().zoneCount();
  ed.AddZone(96, 100);
  ASSERT_EQ(ed.layer().zoneCount(), zonesBefore + 1);
  EXPECT_GT(redraw(), drawn) << "a new zone";
  EXPECT_LT(redraw(), drawn + kAll / 2);
  drawn = redraw();
  ed.matrix->OnMouseWheel(p.MW(), p.MH(), IMouseMod(), 1.0f);
  EXPECT_EQ(redraw(), drawn + kAll) << "a zoom";
}

// Drawing only the strips where zones changed gives the very pixels of a
// whole redraw: a zone moved over others, one recoloured, one added, one
// removed, one renamed to a label wider than itself, and so many moved
// that every strip with zones draws again.
TEST(ZoneMatrix, StripsDrawnAgainMatchAWholeRedraw) {
  using Edit = std::function<void(Layer&)>;
  const auto zone = [](Layer& l, int i) {
    std::vector<Layer::Zone> zones;
    EXPECT_TRUE(l.snapshotZones(zones));
    return zones.at(static_cast<std::size_t>(i));
  };
  const auto kit = [](Layer& l) { AddKit(l, 300); };
  struct Case {
    const char* what;
    Edit edit;
    bool all;
  };
  const Case cases[] = {
      {"moved",
       [&](Layer& l) {
         Layer::Zone z = zone(l, 150);
         z.keyLo = 40;
         z.keyHi = 46;
         z.velHi = 0.9f;
         Layer::WriteLock w(l);
         l.setZone(150, z);
       },
       false},
      {"recoloured",
       [&](Layer& l) {
         Layer::Zone z = zone(l, 7);
         z.groupId = 2;
         Layer::WriteLock w(l);
         l.setZone(7, z);
       },
       false},
      {"added",
       [&](Layer& l) {
         Layer::WriteLock w(l);
         Layer::ZoneArgs a;
         a.keyLo = 50;
         a.keyHi = 58;
         a.root = 50;
         l.addZone(std::vector<float>(480, 0.1f), {}, a);
       },
       false},
      {"removed",
       [&](Layer& l) {
         Layer::WriteLock w(l);
         l.removeZone(120);
       },
       false},
      {"renamed",
       [&](Layer& l) {
         Layer::WriteLock w(l);
         l.setZoneSourcePath(5, "/kits/big/A much longer name than the zone.wav");
       },
       false},
      {"all moved",
       [&](Layer& l) {
         std::vector<Layer::Zone> zones;
         ASSERT_TRUE(l.snapshotZones(zones));
         Layer::WriteLock w(l);
         for (int i = 0; i < 300; ++i) {
           zones[static_cast<std::size_t>(i)].keyHi += 1;
           l.setZone(i, zones[static_cast<std::size_t>(i)]);
         }
       },
       true},
  };
  const auto pixels = [](testsupport::OpenEditor& ed, const IRECT& r) {
    ed.g->Draw();
    const iplug::igraphics::IFrame f = ed.g->GetFrame();
    std::vector<std::uint8_t> out;
    for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y) {
      const std::uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(y) * f.stride;
      out.insert(out.end(), row + 4 * static_cast<int>(r.L), row + 4 * static_cast<int>(r.R));
    }
    return out;
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> inPlace;
    IRECT area;
    {
      ZoneEditor ed;
      ASSERT_TRUE(ed.matrix);
      kit(ed.layer());
      ed.plug->OnIdle();
      ed.g->Draw();
      const long before = ed.matrix->stripDraws;
      c.edit(ed.layer());
      ed.plug->OnIdle();
      ed.matrix->SetDirty(false);
      // Inside the matrix: its edge pixels are shared with the panel around it.
      area = ed.matrix->GetRECT().GetPadded(-2.0f);
      inPlace = pixels(ed, area);
      const long drawn = ed.matrix->stripDraws - before;
      if (c.all)
        EXPECT_GE(drawn, VXSamplerZoneMatrix::kStrips - 2) << c.what << ": every strip a zone reaches";
      else
        EXPECT_TRUE(drawn > 0 && drawn < VXSamplerZoneMatrix::kStrips / 2) << c.what << ": " << drawn;
    }
    ZoneEditor fresh;
    kit(fresh.layer());
    c.edit(fresh.layer());
    fresh.plug->OnIdle();
    ASSERT_EQ(fresh.matrix->GetRECT().L, area.L - 2.0f);
    const std::vector<std::uint8_t> whole = pixels(fresh, area);
    std::size_t diff = 0, first = whole.size();
    for (std::size_t i = 0; i < whole.size() && i < inPlace.size(); ++i)
      if (whole[i] != inPlace[i]) {
        ++diff;
        if (first == whole.size()) first = i;
      }
    const int rowBytes = 4 * (static_cast<int>(area.R) - static_cast<int>(area.L));
    EXPECT_EQ(diff, 0u) << c.what << " first at x " << (first % rowBytes) / 4 << " y " << first / rowBytes << " area " << area.L << "," << area.T << "," << area.R << "," << area.B;
  }
}

// The footer keyboard shows the keys the zoomed-in matrix shows, and its
// own range again at the widest zoom or while the matrix is hidden.
TEST(ZoneMatrix, TheFooterKeyboardShowsTheMatrixsKeyWindow) {
  ZoneEditor ed;
  auto* keys = dynamic_cast<VXMiniKeys*>(ed.g->GetControlWithTag(VXSamplerZoneMatrix::kTagKeys));
  ASSERT_TRUE(keys && ed.matrix);
  keys->Hide(false);
  keys->SetKeyRange(36, 96);
  ed.g->Draw();
  EXPECT_EQ(keys->ShownLow(), 36) << "96 keys: the keyboard keeps its own range";
  EXPECT_EQ(keys->ShownHigh(), 96);
  const IRECT p = ed.matrix->Plot();
  struct Case {
    float wheel;
    bool shiftScroll;
  };
  // Zoomed to 2.07 (46.3 keys), then scrolled right by 0.15 of the span, then to 12 (8 keys).
  for (const Case& c : {Case{4.0f, false}, Case{1.0f, true}, Case{20.0f, false}}) {
    IMouseMod mod;
    mod.S = c.shiftScroll;
    ed.matrix->OnMouseWheel(p.MW(), p.MH(), mod, c.wheel);
    ed.g->Draw();
    const float first = ed.matrix->keyOff_, last = first + VXSamplerZoneMatrix::kSpanKeys / ed.matrix->zoomX_;
    ASSERT_LT(last - first, 95.5f);
    EXPECT_LE(keys->ShownLow(), static_cast<int>(std::floor(first)));
    EXPECT_GE(keys->ShownLow(), static_cast<int>(std::floor(first)) - 1);
    EXPECT_GE(keys->ShownHigh(), static_cast<int>(std::ceil(last)) - 1);
    EXPECT_LE(keys->ShownHigh(), static_cast<int>(std::ceil(last)));
    for (int end : {keys->ShownLow(), keys->ShownHigh()})
      for (int black : {1, 3, 6, 8, 10}) EXPECT_NE(end % 12, black) << "ends are white keys";
    EXPECT_FLOAT_EQ(keys->KeyRect(keys->ShownLow()).L, keys->GetRECT().L);
    EXPECT_EQ(keys->LowKey(), 36) << "the own range is kept";
  }
  EXPECT_EQ(keys->KeyAtXY(keys->GetRECT().L + 1.0f, keys->GetRECT().B - 2.0f), keys->ShownLow()) << "a click plays what is shown";
  ed.matrix->Hide(true);
  ed.g->Draw();
  EXPECT_EQ(keys->ShownLow(), 36) << "hidden matrix";
  EXPECT_EQ(keys->ShownHigh(), 96);
  ed.matrix->Hide(false);
  ed.matrix->OnMouseWheel(p.MW(), p.MH(), IMouseMod(), -40.0f);
  ed.g->Draw();
  EXPECT_EQ(keys->ShownLow(), 36) << "zoomed out again";
}

// The matrix over a kit of 1,000 zones in every theme, one zone selected
// (its summary line drawn), with the inspector's strip above it.
TEST(ZoneMatrix, AThousandZoneKitMatchesItsReferencePictures) {
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    testsupport::OpenEditor ed(false);
    vxprefs::setTheme(theme);
    vxprefs::setLastTab(1);
    ed.Open();
    AddKit(ed.plug->dsp().samplerLayer(), 1000);
    auto* m = dynamic_cast<VXSamplerZoneMatrix*>(ed.g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
    auto* in = dynamic_cast<VXZoneInspector*>(ed.g->GetControlWithTag(VXZoneInspector::kTag));
    ASSERT_TRUE(m && in);
    ed.g->Draw();
    m->SetActiveZone(500);
    ed.plug->OnIdle();
    ed.g->SetAllControlsDirty();
    ed.g->Draw();
    const IRECT area(in->GetRECT().L, in->GetRECT().T, m->GetRECT().R, m->GetRECT().B);
    ASSERT_GT(area.W(), 100.0f);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "zones1000_theme" + std::to_string(theme) + ".png");
  }
}

} // namespace

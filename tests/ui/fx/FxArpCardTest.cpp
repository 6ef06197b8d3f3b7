#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/fx/FxArpCard.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXTabStrip.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;
using testsupport::RunScript;

namespace {

constexpr int kFxTab = 2;
constexpr int kArpOsc1 = 883;

// An editor on the FX tab with OSC 1 routed into the arpeggiator.
struct ArpEditor : OpenEditor {
  explicit ArpEditor(int theme = -1) : OpenEditor(false) {
    if (theme >= 0) vxprefs::setTheme(theme);
    vxprefs::setLastTab(kFxTab);
    Open();
    Run("SET " + std::to_string(kArpOsc1) + " 1\nWAIT 3\n");
  }
  std::vector<std::string> Run(const std::string& s) { return RunScript(*plug, dir.path(), s); }
  VXFXRack& Rack() { return *vxlayout::fxRack(*g); }
  IControl* Tag(int t) { return g->GetControlWithTag(t); }
  IControl* Param(int p) { return vxfx::byParam(&Rack(), p); }
  IRECT Section() {
    const IControl* panel = Rack().GetChild(Rack().refs.cards[vxfx::kArpCard].panel);
    return panel->GetRECT();
  }
};

bool Shown(const IControl* c) { return c && !c->IsHidden(); }

bool Overlap(const IRECT& a, const IRECT& b) { return a.L < b.R && b.L < a.R && a.T < b.B && b.T < a.B; }
bool Inside(const IRECT& outer, const IRECT& r) {
  return r.L >= outer.L - 0.01f && r.R <= outer.R + 0.01f && r.T >= outer.T - 0.01f && r.B <= outer.B + 0.01f;
}

const vxfx::ArpPlace* PlaceOf(const std::vector<vxfx::ArpPlace>& places, int param, int tag) {
  for (const auto& p : places)
    if ((param >= 0 && p.param == param) || (tag >= 0 && p.tag == tag)) return &p;
  return nullptr;
}

void ExpectRect(const IRECT& r, float l, float t, float rr, float b, const char* what) {
  EXPECT_NEAR(r.L, l, 0.01) << what;
  EXPECT_NEAR(r.T, t, 0.01) << what;
  EXPECT_NEAR(r.R, rr, 0.01) << what;
  EXPECT_NEAR(r.B, b, 0.01) << what;
}

} // namespace

// ---- layout -------------------------------------------------------------------------------------------------

TEST(ArpSectionLayout, TheWorkedExamplePlacesItsControlsAndKeepsTheMovedKnobsInTheGrid) {
  const auto places = vxfx::arpSectionPlaces(IRECT(0, 0, 1200, 380));
  ExpectRect(PlaceOf(places, 44, -1)->rect, 694.75f, 26, 766.75f, 102, "Rate");
  ExpectRect(PlaceOf(places, 734, -1)->rect, 981.58f, 106, 1053.58f, 182, "Transpose");
  ExpectRect(PlaceOf(places, 43, -1)->rect, 681.28f, 186, 805.96f, 208, "Mode");
  ExpectRect(PlaceOf(places, -1, vxfx::kTagArpLatch[0])->rect, 1067.32f, 186, 1192, 208, "LATCH");
  ExpectRect(PlaceOf(places, -1, vxfx::kTagArpNoteSource)->rect, 938.64f, 241, 1063.32f, 265, "note source");
  ExpectRect(PlaceOf(places, -1, vxfx::kTagArpTransport)->rect, 681.28f, 272, 1192, 330, "transport");
  ExpectRect(PlaceOf(places, -1, vxfx::kTagArpEditor)->rect, 6, 2, 671.28f, 336, "pattern editor");
  ExpectRect(PlaceOf(places, -1, vxfx::kTagArpXMorph)->rect, 6, 340, 1194, 376, "X-Morph");
  ExpectRect(PlaceOf(places, -1, vxfx::kTagArpOnPill[0])->rect, 680, 2, 792, 24, "ON pill");
  // Start Delay would reach 1198.53, past the grid's right edge at 1194: it
  // stops there, and the MIDI column sits between the two moved knobs.
  ExpectRect(PlaceOf(places, -1, vxfx::kTagArpStartDelay[0])->rect, 1122, 106, 1194, 182, "Start Delay");
  ExpectRect(PlaceOf(places, -1, vxfx::kTagArpMidiOut)->rect, 1057.58f, 119, 1118, 141, "MIDI OUT");
}

TEST(ArpSectionLayout, NoTwoControlsOverlapAndAllStayInsideAtEverySectionWidth) {
  for (float w = 640; w <= 1900; w += 20) {
    const IRECT s(10, 100, 10 + w, 480);
    const auto places = vxfx::arpSectionPlaces(s);
    for (std::size_t i = 0; i < places.size(); ++i) {
      const IRECT& a = places[i].rect;
      if (a.W() <= 0) continue;
      EXPECT_TRUE(Inside(s, a)) << "width " << w << " place " << i;
      for (std::size_t j = i + 1; j < places.size(); ++j)
        EXPECT_FALSE(Overlap(a, places[j].rect)) << "width " << w << " places " << i << " and " << j;
    }
    // The moved knobs keep a usable MIDI column between them.
    EXPECT_GE(PlaceOf(places, -1, vxfx::kTagArpMidiOut)->rect.W(), 24.0f) << w;
  }
}

// ---- controls ---------------------------------------------------------------------------------------------

TEST(ArpSection, TheEngineTabShowsOneArpeggiatorsSetInTheSharedPlaces) {
  ArpEditor ed;
  IControl* rate1 = ed.Param(44);
  IControl* rate2 = ed.Tag(91);
  ASSERT_TRUE(rate1 && rate2);
  EXPECT_TRUE(Shown(rate1));
  EXPECT_FALSE(Shown(rate2));
  EXPECT_TRUE(Shown(ed.Tag(vxfx::kTagArpOnPill[0])));
  EXPECT_FALSE(Shown(ed.Tag(vxfx::kTagArpOnPill[1])));
  const IRECT slot = rate1->GetRECT();
  EXPECT_TRUE(ed.Section().Contains(slot));
  auto* editor = dynamic_cast<VXArpPatternEditor*>(ed.Tag(vxfx::kTagArpEditor));
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->arp(), 0);
  const IRECT tabs = ed.Tag(vxfx::kTagArpTabs)->GetRECT();
  ed.Run(testsupport::ScriptLine("CLICK", tabs.L + 0.75f * tabs.W(), tabs.MH()) + "WAIT 2\n");
  EXPECT_EQ(vxfx::arpEngineTab(ed.g), 1);
  EXPECT_FALSE(Shown(rate1));
  EXPECT_TRUE(Shown(rate2));
  EXPECT_EQ(rate2->GetRECT(), slot);
  EXPECT_EQ(editor->arp(), 1);
  // A relayout keeps the choice.
  vxlayout::applyFxRackRelayout(*ed.g);
  EXPECT_TRUE(Shown(rate2));
  EXPECT_FALSE(Shown(rate1));
}

// Every control of the shown arpeggiator takes the place its twin of the
// other one leaves, and the twin is parked out of sight: knobs, drop-downs,
// pills, faders and the note source of both engines, both ways.
TEST(ArpSection, EveryTwinPairTradesItsPlaceWithTheEngineTab) {
  ArpEditor ed;
  VXFXRack& rack = ed.Rack();
  // ARP 1 by parameter (knobs, then drop-downs) or by tag; ARP 2 by tag.
  const struct {
    int param1, tag1, tag2;
  } kPairs[] = {
      {44, -1, 91},   {45, -1, 92},   {221, -1, 93},  {222, -1, 94},  {224, -1, 95},  {225, -1, 96},
      {226, -1, 97},  {720, -1, 98},  {734, -1, 99},  {43, -1, 88},   {220, -1, 89},  {223, -1, 90},
      {1432, -1, 101}, {723, -1, 102}, {735, -1, 103}, {-1, 237, 238}, {-1, 83, 104},  {-1, 86, 105},
      {-1, 158, 159}, {-1, 160, 161}, {-1, 194, 195}, {-1, 222, 223},
  };
  const auto controls = [&](const auto& k) {
    return std::pair{k.param1 >= 0 ? ed.Param(k.param1) : ed.Tag(k.tag1), ed.Tag(k.tag2)};
  };
  const auto home = [&](const IControl* c) { return rack.homes[static_cast<std::size_t>(rack.IndexOf(c))]; };
  std::vector<IRECT> slots;
  for (const auto& k : kPairs) {
    const auto [one, two] = controls(k);
    ASSERT_TRUE(one && two) << k.param1 << " " << k.tag1 << " " << k.tag2;
    slots.push_back(home(one));
  }
  const IRECT tabs = ed.Tag(vxfx::kTagArpTabs)->GetRECT();
  for (int sel : {1, 0}) {
    ed.Run(testsupport::ScriptLine("CLICK", tabs.L + (sel ? 0.75f : 0.25f) * tabs.W(), tabs.MH()) + "WAIT 2\n");
    ASSERT_EQ(vxfx::arpEngineTab(ed.g), sel);
    for (std::size_t i = 0; i < std::size(kPairs); ++i) {
      const auto [one, two] = controls(kPairs[i]);
      const IControl* shown = sel ? two : one;
      const IControl* parked = sel ? one : two;
      SCOPED_TRACE("ARP " + std::to_string(sel + 1) + ", pair " + std::to_string(i));
      EXPECT_EQ(home(shown), slots[i]);
      EXPECT_EQ(home(parked), VXFXRack::kParkedRect);
      EXPECT_TRUE(parked->IsHidden());
    }
  }
}

// An engine tab carries its lit dot while its arpeggiator has a mode and is on.
TEST(ArpSection, AnEngineTabIsLitWhileItsArpeggiatorHasAModeAndIsOn) {
  ArpEditor ed;
  auto* tabs = dynamic_cast<VXTabStrip*>(ed.Tag(vxfx::kTagArpTabs));
  ASSERT_TRUE(tabs && tabs->activeProvider);
  const struct {
    int mode1, on1, mode2, on2, lit;
  } kCases[] = {{0, 1, 0, 1, 0}, {1, 1, 0, 1, 1}, {1, 0, 2, 1, 2}, {3, 1, 2, 1, 3}, {0, 1, 2, 0, 0}};
  for (const auto& c : kCases) {
    ed.Run("SET 43 " + std::to_string(c.mode1) + "\nSET 1417 " + std::to_string(c.on1) + "\nSET 1183 " +
           std::to_string(c.mode2) + "\nSET 1418 " + std::to_string(c.on2) + "\nWAIT 1\n");
    EXPECT_EQ(tabs->activeProvider(), c.lit) << c.mode1 << c.on1 << c.mode2 << c.on2;
  }
}

TEST(ArpSection, TheEuclidKnobsShowTheirValuesBoundedBySteps) {
  const struct {
    int value, steps, pulses, rotate;
  } kCases[] = {{12, 8, 8, 4}, {10, 8, 8, 2}, {5, 0, 1, 0}, {5, 1, 1, 0}, {3, 16, 3, 3}};
  for (const auto& c : kCases) {
    EXPECT_EQ(vxfx::euclidPulsesShown(c.value, c.steps), c.pulses) << c.value << "/" << c.steps;
    EXPECT_EQ(vxfx::euclidRotateShown(c.value, c.steps), c.rotate) << c.value << "/" << c.steps;
  }
  ArpEditor ed;
  ed.Run("SET 224 8\nSET 225 12\nSET 226 10\nWAIT 2\n");
  auto* pulses = dynamic_cast<VXGLKnob3DShader*>(ed.Param(225));
  auto* rotate = dynamic_cast<VXGLKnob3DShader*>(ed.Param(226));
  ASSERT_TRUE(pulses && rotate);
  EXPECT_EQ(pulses->DevValueText(), "8");
  EXPECT_EQ(rotate->DevValueText(), "2");
}

// The window's pixels inside r, at full size.
std::vector<std::uint8_t> FramePixels(IGraphics& g, const IRECT& r) {
  for (int i = 0; i < 3; ++i) g.Draw();
  const IFrame f = g.GetFrame();
  std::vector<std::uint8_t> out;
  for (int y = std::max(0, static_cast<int>(r.T)); y < std::min(f.height, static_cast<int>(r.B)); ++y)
    for (int x = std::max(0, static_cast<int>(r.L)); x < std::min(f.width, static_cast<int>(r.R)); ++x)
      for (int c = 0; c < 3; ++c) out.push_back(f.pixels[static_cast<std::ptrdiff_t>(y) * f.stride + 4 * x + c]);
  return out;
}

// The Pulses and Rotate texts follow Steps: turning Steps alone redraws them,
// so the window shows what a full redraw shows.
TEST(ArpSection, TheEuclidKnobTextsFollowAStepsChange) {
  ArpEditor ed;
  ed.Run("SET 224 8\nSET 225 12\nSET 226 6\nWAIT 2\n");
  const std::vector<std::uint8_t> before = FramePixels(*ed.g, ed.Param(225)->GetRECT());
  ed.Run("SET 224 4\nWAIT 2\n");
  for (const int param : {225, 226}) {
    ASSERT_TRUE(Shown(ed.Param(param))) << param;
    const IRECT area = ed.Param(param)->GetRECT();
    const std::vector<std::uint8_t> shown = FramePixels(*ed.g, area);
    ed.g->SetAllControlsDirty();
    const std::vector<std::uint8_t> full = FramePixels(*ed.g, area);
    // Pulses 12 read "8" and now "4": the full redraw differs from before.
    if (param == 225) {
      EXPECT_FALSE(before == full);
    }
    // Rotate 6 read "6" and now "2".
    EXPECT_TRUE(shown == full) << param;
  }
}

TEST(ArpSection, TheChordDropDownJoinsShapeAndLegacyChord) {
  ArpEditor ed;
  auto* chord = dynamic_cast<VXDropdownPilot*>(ed.Param(1432));
  ASSERT_TRUE(chord);
  ed.Run("SET 1432 0\nSET 722 2\nWAIT 2\n");
  EXPECT_EQ(chord->CurrentIndex(), 2); // "Fifth" from the legacy chord
  chord->Select(5);                   // "Minor"
  EXPECT_EQ(ed.plug->GetParam(1432)->Value(), 5.0);
  EXPECT_EQ(ed.plug->GetParam(722)->Value(), 0.0);
  chord->Select(0);
  EXPECT_EQ(chord->CurrentIndex(), 0);
}

TEST(ArpSection, TheNoteSourceDropDownDrivesThreeSwitches) {
  ArpEditor ed;
  auto* src = dynamic_cast<VXDropdownPilot*>(ed.Tag(vxfx::kTagArpNoteSource));
  ASSERT_TRUE(src);
  const struct {
    int item;
    double follow, fixed, key;
  } kItems[] = {{3, 1, 1, 1}, {1, 1, 0, 0}, {2, 1, 1, 0}, {0, 0, 0, 0}};
  for (const auto& c : kItems) {
    src->Select(c.item);
    EXPECT_EQ(ed.plug->GetParam(1178)->Value(), c.follow) << c.item;
    EXPECT_EQ(ed.plug->GetParam(1505)->Value(), c.fixed) << c.item;
    EXPECT_EQ(ed.plug->GetParam(1519)->Value(), c.key) << c.item;
    EXPECT_EQ(src->CurrentIndex(), c.item);
  }
  // Fixed notes on with Follow MIDI off (automation) reads as the fixed pattern.
  ed.Run("SET 1505 1\nSET 1178 0\nWAIT 2\n");
  EXPECT_EQ(src->CurrentIndex(), 2);
}

// The drop-downs show what their other parameters say when those change
// from elsewhere: a learned controller moves "Arp Chord", "Arp Fixed Notes"
// or "Arp Key Transpose" without touching the parameter a drop-down is bound
// to, and the frame drawn next must match a full redraw.
TEST(ArpSection, TheDropDownsRedrawWhenALearnedControllerMovesTheirOtherParameters) {
  ArpEditor ed;
  constexpr int kCC = 21;
  const struct {
    int param;
    std::uint8_t value;
    bool noteSource;  // else the chord drop-down
    int shown;
  } kCases[] = {
      {722, 32, false, 1},   // "Arp Chord" to Triad with the shape at Single: "Triad"
      {1505, 127, true, 2},  // "Arp Fixed Notes": "Fixed Note Pattern"
      {1519, 127, true, 3},  // then "Arp Key Transpose": "Fixed Pattern + Key"
  };
  auto* src = dynamic_cast<VXDropdownPilot*>(ed.Tag(vxfx::kTagArpNoteSource));
  auto* chord = dynamic_cast<VXDropdownPilot*>(ed.Param(1432));
  ASSERT_TRUE(src && chord);
  for (const auto& c : kCases) {
    VXDropdownPilot* drop = c.noteSource ? src : chord;
    const IRECT area = drop->GetRECT();
    ASSERT_TRUE(ed.g->GetBounds().Contains(area)) << c.param;
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    const int before = drop->CurrentIndex();
    ed.plug->learnTarget[kCC].store(c.param);
    ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0xB0, kCC, c.value));
    testsupport::EditorAudioBlock(*ed.plug);
    ed.plug->OnIdle();
    ASSERT_NE(drop->CurrentIndex(), before) << c.param;
    EXPECT_EQ(drop->CurrentIndex(), c.shown) << c.param;
    cairo_surface_t* drawn = testsupport::AreaPicture(*ed.g, area);
    ed.g->SetAllControlsDirty();
    cairo_surface_t* full = testsupport::AreaPicture(*ed.g, area);
    EXPECT_EQ(testsupport::DifferingShare(drawn, full), 0.0) << c.param;
    cairo_surface_destroy(drawn);
    cairo_surface_destroy(full);
  }
  ed.plug->learnTarget[kCC].store(-1);
  vxprefs::setMidiLearnMap("");
}

TEST(ArpSection, CaptureTakesTheHeldOrLastChordAndRefusesWithoutOne) {
  const auto keys = [](std::initializer_list<int> notes) {
    std::array<bool, 128> k{};
    for (int n : notes) k[static_cast<std::size_t>(n)] = true;
    return k;
  };
  int iv[3];
  const struct {
    std::array<bool, 128> held;
    bool ok;
    int a, b, c;
  } kCases[] = {{keys({60, 64, 67}), true, 4, 7, 0},
                {keys({60, 62, 64, 65, 67}), true, 2, 4, 5},
                {keys({48, 90}), false, 0, 0, 0},
                {keys({60}), false, 0, 0, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(vxfx::chordIntervals(c.held, iv), c.ok);
    EXPECT_EQ(iv[0], c.a);
    EXPECT_EQ(iv[1], c.b);
    EXPECT_EQ(iv[2], c.c);
  }
  ArpEditor ed;
  // No key held and no chord played yet: refused, nothing changes.
  EXPECT_FALSE(vxfx::captureMyChord(*ed.plug, nullptr, 1));
  EXPECT_EQ(ed.plug->GetParam(1433)->Value(), 0.0);
  for (int n : {60, 64, 67}) ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x90, n, 100));
  ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, 64, 0));
  ed.plug->ProcessMidiMsg(iplug::IMidiMsg(0, 0x80, 67, 0));
  ed.Run("SET 1195 3\nWAIT 1\n");
  // One key left: the last chord (the triad) is taken, for ARP 2 only.
  EXPECT_TRUE(vxfx::captureMyChord(*ed.plug, ed.g, 1));
  EXPECT_EQ(ed.plug->GetParam(vxfx::kMyChordNote2)->Value(), 4.0);
  EXPECT_EQ(ed.plug->GetParam(vxfx::kMyChordNote2 + 1)->Value(), 7.0);
  EXPECT_EQ(ed.plug->GetParam(vxfx::kMyChordNote2 + 2)->Value(), 0.0);
  EXPECT_EQ(ed.plug->GetParam(1433)->Value(), 18.0);
  EXPECT_EQ(ed.plug->GetParam(1195)->Value(), 0.0);
  EXPECT_EQ(ed.plug->GetParam(1432)->Value(), 0.0);
}

// Save and Load act on the pattern the shown arpeggiator edits: ARP 2's
// selected pattern goes to a file and comes back with one undo step, while
// ARP 1's pattern of the same number and ARP 2's other patterns keep theirs.
// A refused file or a cancelled prompt changes nothing and records no step,
// and every click leaves its button unlit.
TEST(ArpSection, SaveAndLoadActOnThePatternTheShownArpeggiatorEdits) {
  ArpEditor ed;
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  ed.g->SetPromptProvider(prompts);
  const IRECT tabs = ed.Tag(vxfx::kTagArpTabs)->GetRECT();
  ed.Run(testsupport::ScriptLine("CLICK", tabs.L + 0.75f * tabs.W(), tabs.MH()) + "WAIT 2\n");
  ASSERT_EQ(vxfx::arpEngineTab(ed.g), 1);
  vxapp::ArpPatterns pats = ed.plug->arpPatterns();
  pats.select(1, 3);
  const auto two = pats.lanes(1, 3), one = pats.lanes(0, 3), twoLive = pats.lanes(1, 0);
  *two.length = 24;
  two.level[5] = 0.3f;
  *one.length = 9;
  *twoLive.length = 11;
  const auto click = [&](int tag) {
    IControl* b = ed.Tag(tag);
    ASSERT_TRUE(Shown(b)) << tag;
    ed.Run(testsupport::ScriptLine("CLICK", b->GetRECT().MW(), b->GetRECT().MH()) + "WAIT 1\n");
    EXPECT_EQ(b->GetValue(), 0.0) << "button " << tag << " stays lit";
  };
  const std::string file = ed.dir.path() + "/two.vxarp";
  prompts->PushPath(file);
  click(vxfx::kTagArpSave);
  EXPECT_EQ(prompts->LastRequest().kind, IPromptRequest::EKind::SaveFile);
  EXPECT_EQ(prompts->LastRequest().ext, "vxarp");
  ASSERT_TRUE(std::filesystem::exists(file));

  *two.length = 5;
  two.level[5] = 1.0f;
  const int before = ed.plug->undoRing().count();
  std::ofstream(ed.dir.path() + "/bad.vxarp") << "not a pattern\n";
  prompts->PushPath(ed.dir.path() + "/bad.vxarp");
  click(vxfx::kTagArpLoad);
  prompts->PushCancel();
  click(vxfx::kTagArpLoad);
  EXPECT_EQ(*two.length, 5) << "a refused file or a cancel loads nothing";
  EXPECT_EQ(ed.plug->undoRing().count(), before);

  prompts->PushPath(file);
  click(vxfx::kTagArpLoad);
  EXPECT_EQ(prompts->LastRequest().kind, IPromptRequest::EKind::OpenFile);
  EXPECT_EQ(*two.length, 24);
  EXPECT_FLOAT_EQ(two.level[5], 0.3f);
  EXPECT_EQ(ed.plug->undoRing().count(), before + 1);
  EXPECT_EQ(*one.length, 9) << "ARP 1 is not the one shown";
  EXPECT_EQ(*twoLive.length, 11) << "only the edited pattern changes";
  EXPECT_EQ(pats.selected(1), 3);
  EXPECT_EQ(prompts->Pending(), 0u);
}

TEST(ArpSection, EveryThemeMatchesItsReferencePicture) {
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    ArpEditor ed(theme);
    for (int i = 0; i < 3; ++i) ed.g->Draw();
    testsupport::ExpectMatchesReference(*ed.g, ed.Section(), "fx", "arp_section_theme" + std::to_string(theme) + ".png");
  }
}

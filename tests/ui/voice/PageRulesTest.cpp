// The pages' show, hide and dim rules as tables of cases: parameters are set
// as an edit or a preset sets them, one idle tick runs the rules the way the
// running editor does, and every named control must be in the state given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/Corvalith.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/voice/PageRules.h"
#include "ui/voice/VoiceRules.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/voice/VoicePage.h"
#include "ui/editor/SimpleView.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXTabStrip.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;

namespace {

constexpr int kVoiceTab = 0;
constexpr int kFxTab = 2;

enum class Want { kLive, kDimmed, kHidden, kShown };
struct Expect {
  int param;
  Want want;
};
struct Route {
  int source, dest;
  float depth;
  int depthModSource = 0;
  float depthModAmount = 0.0f;
  bool bypass = false;
};
struct Case {
  const char* what;
  std::vector<std::pair<int, double>> set;
  std::vector<Expect> expect;
  std::vector<Route> routes = {};
  int oscSub = 0;
};

struct PageEditor : OpenEditor {
  explicit PageEditor(int tab) : OpenEditor(false) {
    vxprefs::setLastTab(tab);
    Open();
    g->Draw();
  }
  IContainerBase* Page(int tab) {
    return tab == kVoiceTab ? vxlayout::voicePage(*g) : static_cast<IContainerBase*>(vxlayout::fxRack(*g));
  }
  // Every parameter back to its default and no routes, then the case's values.
  void Apply(const Case& c) {
    for (int i = 0; i < plug->NParams(); ++i) plug->GetParam(i)->Set(plug->GetParam(i)->GetDefault());
    plug->clearExtraModSlots();
    for (const Route& r : c.routes) {
      const int i = plug->addExtraModSlot(static_cast<std::uint8_t>(r.source), static_cast<std::uint16_t>(r.dest), r.depth);
      if (r.depthModSource) plug->setExtraModDepth(i, static_cast<std::uint8_t>(r.depthModSource), r.depthModAmount);
      if (r.bypass) plug->setExtraModBypass(i, 1);
    }
    for (const auto& [p, v] : c.set) plug->GetParam(p)->Set(v);
    vxVoiceTabsFor(g).oscSub = c.oscSub;
    plug->OnIdle();
  }
};

IControl* FirstBound(IContainerBase* page, int param) {
  for (int i = 0; i < page->NChildren(); ++i)
    if (page->GetChild(i)->GetParamIdx(0) == param) return page->GetChild(i);
  return nullptr;
}

void Check(PageEditor& ed, int tab, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ed.Apply(c);
    IContainerBase* page = ed.Page(tab);
    ASSERT_TRUE(page);
    for (const Expect& e : c.expect) {
      IControl* ctl = FirstBound(page, e.param);
      ASSERT_TRUE(ctl) << c.what << ": no control for parameter " << e.param;
      switch (e.want) {
      case Want::kLive: EXPECT_FALSE(ctl->IsDisabled()) << c.what << ": " << e.param << " should be live"; break;
      case Want::kDimmed: EXPECT_TRUE(ctl->IsDisabled()) << c.what << ": " << e.param << " should be dimmed"; break;
      case Want::kHidden: EXPECT_TRUE(ctl->IsHidden()) << c.what << ": " << e.param << " should be hidden"; break;
      case Want::kShown: EXPECT_FALSE(ctl->IsHidden()) << c.what << ": " << e.param << " should be shown"; break;
      }
    }
  }
}

// Switches the editor's main pages as a click on their tabs does.
void SelectPageForTest(IGraphics& g, int page) {
  for (int i = 0; i < g.NControls(); ++i)
    if (auto* pages = dynamic_cast<IVTabbedPagesControl*>(g.GetControl(i)); pages && pages->GetTabSwitch()) {
      pages->GetTabSwitch()->SetValue(static_cast<double>(page) / (pages->NPages() - 1));
      pages->ShowSelectedPage();
      return;
    }
  ADD_FAILURE() << "no pages";
}

constexpr Want L = Want::kLive, D = Want::kDimmed, H = Want::kHidden, S = Want::kShown;

} // namespace

TEST(PageRules, VoicePageSyncPhaseLoopAndVoiceModeRows) {
  PageEditor ed(kVoiceTab);
  Check(ed, kVoiceTab,
        {
            {"free LFO rate", {{253, 0}}, {{28, L}}},
            {"synced LFO rate", {{253, 3}}, {{28, D}}},
            {"mono random LFO phase", {{198, 4}, {1097, 0.0}}, {{925, D}}},
            {"stereo random LFO phase", {{198, 4}, {1097, 0.5}}, {{925, L}}},
            {"sine LFO phase", {{198, 0}, {1097, 0.0}}, {{925, L}}},
            {"plain sample, no grains, retrig phase", {{1015, 1}, {27, 0.0}, {1084, 0}}, {{59, D}, {285, D}}},
            {"wavetable, retrig phase", {{1015, 0}, {27, 0.0}, {1084, 0}}, {{59, L}}},
            {"wavetable, free phase", {{1015, 0}, {27, 0.0}, {1084, 1}}, {{59, D}}},
            {"fully granular wavetable", {{1015, 2}, {27, 1.0}, {1084, 0}}, {{59, D}}},
            {"stack phase with every oscillator free", {{1084, 1}, {1085, 1}, {1086, 1}, {64, 2}}, {{318, D}}},
            {"stack phase with one oscillator retriggered", {{1084, 1}, {1085, 0}, {1086, 1}, {64, 2}}, {{318, L}}},
            {"multi-point envelope", {{419, 1}}, {{3, D}, {4, D}, {5, D}, {6, D}}},
            {"envelope stages", {{419, 0}}, {{3, L}, {6, L}}},
            {"mono round robin", {{236, 1}, {279, 4}}, {{279, D}, {1446, D}}},
            {"poly round robin", {{236, 0}, {279, 4}}, {{279, L}, {1446, L}}},
        });
}

TEST(PageRules, OscillatorDimsFollowSourceGrainsAndVoices) {
  PageEditor ed(kVoiceTab);
  Check(ed, kVoiceTab,
        {
            {"one wavetable voice", {{37, 1}, {1179, 0.0}}, {{383, D}, {389, D}, {787, D}, {1090, D}, {386, D}, {392, D}}, {}, 2},
            {"one voice in true stereo", {{37, 1}, {1179, 1.0}}, {{1090, L}, {383, D}}, {}, 2},
            {"three voices", {{37, 3}}, {{383, L}, {386, L}, {392, D}, {1090, L}}, {}, 2},
            {"four voices", {{37, 4}}, {{392, L}}, {}, 2},
            {"custom detune hides blend and power", {{37, 4}, {395, 7}}, {{386, H}, {392, H}, {383, S}, {389, S}}, {}, 2},
            {"fully granular keeps unison in view, dimmed", {{37, 4}, {395, 7}, {1015, 2}, {27, 1.0}},
             {{386, S}, {386, D}, {383, D}, {37, D}, {760, D}, {763, D}, {1063, D}}, {}, 2},
            {"every oscillator single-voiced", {{37, 1}, {64, 1}, {71, 1}}, {{318, D}, {381, D}}, {}, 2},
            {"a second oscillator stacks", {{37, 1}, {64, 2}, {71, 1}}, {{318, L}, {381, L}}, {}, 2},
            {"sample one-shot without grains", {{1015, 1}, {27, 0.0}, {1027, 1}},
             {{1027, S}, {1027, L}, {1018, S}, {1101, D}, {1114, L}, {1030, D}, {1039, D}}, {}, 3},
            {"granular sample at half mix", {{1015, 3}, {27, 0.5}}, {{1101, L}, {1114, L}, {1027, D}, {1030, L}}, {}, 3},
            {"wavetable hides the sample rows", {{1015, 2}, {27, 0.5}}, {{1027, H}, {1018, H}, {1101, H}, {1039, S}}, {}, 3},
            {"fully granular following wavetable", {{1015, 4}, {27, 1.0}}, {{760, D}, {1063, D}}, {}, 2},
            {"following wavetable at half mix", {{1015, 4}, {27, 0.5}}, {{760, L}, {1063, L}}, {}, 2},
        });
  ed.Apply({"fully granular", {{1015, 2}, {27, 1.0}}, {}});
  auto* strip = dynamic_cast<VXTabStrip*>(ed.g->GetControlWithTag(73));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->dimmedMask, 4);
  ed.Apply({"granular half", {{1015, 2}, {27, 0.5}}, {}});
  EXPECT_EQ(strip->dimmedMask, 0);
  // The MAIN page's loop-mode drop-down (tag 199) shows only with a sample
  // source and is live only where the loop mode plays (a plain sample).
  struct LoopCase {
    int source;
    double mix;
    bool shown, dimmed;
  };
  for (const LoopCase& c : {LoopCase{0, 0.0, false, false}, LoopCase{2, 0.5, false, false}, LoopCase{1, 0.0, true, false},
                            LoopCase{3, 0.5, true, true}}) {
    ed.Apply({"loop mode", {{1015, c.source}, {27, c.mix}}, {}});
    IControl* loop = ed.g->GetControlWithTag(199);
    ASSERT_TRUE(loop);
    EXPECT_EQ(!loop->IsHidden(), c.shown) << "source " << c.source;
    if (c.shown) {
      EXPECT_EQ(loop->IsDisabled(), c.dimmed) << "source " << c.source;
    }
  }
  // Each MAIN page's "Uni Mix" knob (tags 228-230) dims by its own oscillator's voices.
  ed.Apply({"one voice on OSC 1, four on OSC 2", {{37, 1}, {64, 4}, {71, 3}}, {}});
  for (const auto& [tag, dimmed] : {std::pair{228, true}, std::pair{229, false}, std::pair{230, false}}) {
    IControl* mix = ed.g->GetControlWithTag(tag);
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->IsDisabled(), dimmed) << "tag " << tag;
  }
}

// Filter 1's model decides which of its type, slope, morph, comb, vowel and
// phaser controls show, and which responses the type list offers: the ones
// the model's sound reads, so no control shows that does nothing.
TEST(PageRules, FilterModelsShowOnlyTheControlsTheirSoundReads) {
  constexpr int kModel = 177, kType = 24, kSlope = 311, kCombFb = 312, kSvfMorph = 471, kVowel = 314, kPhaserPol = 376;
  PageEditor ed(kVoiceTab);
  struct Row {
    const char* what;
    int model;
    bool type, slope, morph, comb, vowel, phaser;
    std::size_t typeItems;
    const char* firstSlope;
  };
  const Row rows[] = {
      {"SVF", 0, true, true, false, false, false, false, 6, "12dB"},
      {"Ladder", 1, true, true, false, false, false, false, 3, "12dB"},
      {"Comb", 2, false, false, false, true, false, false, 6, "12dB"},
      {"Formant", 3, false, false, false, false, true, false, 6, "12dB"},
      {"Diode", 4, false, false, false, false, false, false, 6, "12dB"},
      {"SVF2x", 5, true, false, false, false, false, false, 6, "12dB"},
      {"Smooth", 6, true, true, false, false, false, false, 4, "12dB"},
      {"Acid", 7, false, false, false, false, false, false, 6, "12dB"},
      {"Scream", 8, true, true, false, false, false, false, 4, "12dB"},
      {"Fib", 9, false, false, false, false, false, false, 6, "12dB"},
      {"Morph", 23, false, true, true, false, false, false, 6, "12dB"},
      {"Phaser", 24, false, true, false, false, false, true, 6, "2 Notch"},
      {"SVF after Phaser", 0, true, true, false, false, false, false, 6, "12dB"},
  };
  const auto want = [](bool shown) { return shown ? S : H; };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Check(ed, kVoiceTab,
          {{r.what,
            {{kModel, r.model}},
            {{kType, want(r.type)}, {kSlope, want(r.slope)}, {kSvfMorph, want(r.morph)}, {kCombFb, want(r.comb)},
             {kVowel, want(r.vowel)}, {kPhaserPol, want(r.phaser)}}}});
    auto* type = dynamic_cast<VXDropdownPilot*>(FirstBound(ed.Page(kVoiceTab), kType));
    auto* slope = dynamic_cast<VXDropdownPilot*>(FirstBound(ed.Page(kVoiceTab), kSlope));
    ASSERT_TRUE(type && slope);
    EXPECT_EQ(type->items.size(), r.typeItems);
    ASSERT_FALSE(slope->items.empty());
    EXPECT_STREQ(slope->items.front(), r.firstSlope);
  }
  // On the ladder's short list a pick still writes the response it names.
  ed.Apply({"ladder", {{kModel, 1}}, {}});
  auto* type = dynamic_cast<VXDropdownPilot*>(FirstBound(ed.Page(kVoiceTab), kType));
  ASSERT_TRUE(type);
  type->Select(2);
  EXPECT_EQ(ed.plug->GetParam(kType)->Value(), 2.0) << "BP";
  EXPECT_EQ(type->CurrentIndex(), 2);
}

TEST(PageRules, NoiseAndAudioInputRows) {
  PageEditor ed(kVoiceTab);
  Check(ed, kVoiceTab,
        {
            {"pink noise", {{288, 1}}, {{204, D}, {205, D}, {261, D}, {1272, D}, {262, L}, {289, L}, {290, L}, {291, L}}},
            {"sample noise, mode off", {{288, 11}, {1272, 0}}, {{204, D}, {262, D}, {289, D}, {290, D}, {291, D}, {1272, L}}},
            {"sample noise looping", {{288, 11}, {1272, 1}}, {{204, L}, {205, L}, {261, L}, {262, L}, {289, L}, {1272, L}}},
        });
  // The audio-input controls are laid out only while the panel shows.
  vxprefs::setShowAudioIn(true);
  const Route yinPitch{20, 1, 0.5f};
  Check(ed, kVoiceTab,
        {
            {"input off", {{258, 0}}, {{257, D}, {398, D}, {400, D}}},
            {"pitch tracking", {{258, 3}}, {{257, D}, {398, L}, {400, L}}},
            {"mix without tracker routes", {{258, 1}}, {{257, L}, {398, D}, {737, D}, {400, D}}},
            {"mix with a tracker route", {{258, 1}}, {{398, L}, {400, L}}, {yinPitch}},
            {"a bypassed tracker route", {{258, 1}}, {{398, D}}, {{22, 1, 0.5f, 0, 0.0f, true}}},
            {"depth 0 moved by the tracker", {{258, 1}}, {{398, L}}, {{5, 1, 0.0f, 20, 0.3f}}},
            {"hard tune", {{258, 5}}, {{398, L}, {400, D}}},
            {"LPC on its own carrier", {{258, 7}, {745, 2}}, {{398, L}, {400, L}}},
            {"LPC on another carrier", {{258, 7}, {745, 0}}, {{398, D}}},
            {"vocoder", {{258, 4}, {483, 0}}, {{257, L}, {398, L}, {737, L}, {400, L}}},
            {"vocoder reversed", {{258, 4}, {483, 1}}, {{257, L}, {398, D}, {737, D}, {400, D}}},
            {"vowels with a confidence route", {{258, 8}}, {{257, L}, {736, L}, {400, L}}, {{21, 1, 0.5f}}},
        });
}

// Each mode lays the six shared controls and then its own into the panel's
// slots in order; the controls of every other mode leave the page.
TEST(PageRules, EachAudioInputModeFillsThePanelSlotsInOrder) {
  PageEditor ed(kVoiceTab);
  vxprefs::setShowAudioIn(false);
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 1007 32\nMENUCLICK Show Audio In Panel\nWAIT 2\n");
  ASSERT_TRUE(vxprefs::showAudioIn());
  iplug::IParam* mode = ed.plug->GetParam(258);
  const std::vector<int> shared{257, 398, 399, 400, 736, 737};
  const std::vector<int> vocoder{407, 408, 409, 410, 483}, vowels{747, 748};
  struct Step {
    int mode;
    std::vector<int> own, parked;
  };
  for (const Step& s : {Step{4, vocoder, vowels}, Step{8, vowels, vocoder}, Step{0, {}, {744, 745, 746, 747, 748}}}) {
    mode->Set(s.mode);
    ed.plug->OnIdle();
    ed.g->Draw();
    IContainerBase* page = ed.Page(kVoiceTab);
    const VxSlotRects& slots = slotRectsFor(ed.g);
    std::vector<int> placed = shared;
    placed.insert(placed.end(), s.own.begin(), s.own.end());
    for (std::size_t i = 0; i < placed.size(); ++i) {
      IControl* c = FirstBound(page, placed[i]);
      ASSERT_TRUE(c) << placed[i];
      EXPECT_FALSE(c->IsHidden()) << "mode " << s.mode << ": " << placed[i];
      EXPECT_TRUE(c->GetRECT() == slots.slot[i]) << "mode " << s.mode << ": " << placed[i] << " in slot " << i;
      EXPECT_GT(c->GetRECT().W(), 1.0f) << "mode " << s.mode << ": slot " << i << " is laid out";
    }
    for (int p : s.parked) {
      IControl* c = FirstBound(page, p);
      ASSERT_TRUE(c) << p;
      EXPECT_TRUE(c->IsHidden() || c->GetRECT().R < 0.0f) << "mode " << s.mode << ": " << p << " stays off the page";
    }
  }
}

// A preset's mode arriving while another page shows opens the panel, and
// lays out that mode's controls, when the VOICE page shows again.
TEST(PageRules, PresetModesArrivingBehindAnotherPageShowOnReturn) {
  PageEditor ed(kVoiceTab);
  ASSERT_FALSE(vxprefs::showAudioIn());
  const auto behindFx = [&](int mode) {
    SelectPageForTest(*ed.g, kFxTab);
    ed.plug->OnIdle();
    ed.plug->GetParam(258)->Set(mode);
    ed.plug->OnIdle();
    SelectPageForTest(*ed.g, kVoiceTab);
    ed.plug->OnIdle();
    ed.g->Draw();
  };
  behindFx(4);
  IControl* level = FirstBound(ed.Page(kVoiceTab), 257);
  ASSERT_TRUE(level);
  EXPECT_FALSE(level->IsHidden());
  EXPECT_GE(level->GetRECT().L, 0.0f);
  EXPECT_GT(level->GetRECT().W(), 1.0f);
  IControl* vocMix = FirstBound(ed.Page(kVoiceTab), 407);
  ASSERT_TRUE(vocMix);
  EXPECT_TRUE(vocMix->GetRECT() == slotRectsFor(ed.g).slot[6]);
  // Another mode behind the other page, the panel open all along: its own
  // controls stand in the slots on return.
  behindFx(8);
  IControl* vowel = FirstBound(ed.Page(kVoiceTab), 747);
  ASSERT_TRUE(vowel);
  EXPECT_TRUE(vowel->GetRECT() == slotRectsFor(ed.g).slot[6]);
  EXPECT_LT(vocMix->GetRECT().R, 0.0f);
}

// The audio-input rows read the routes, which move no parameter: a route
// edit alone must reach them at the next tick, and so must the page coming
// into view after edits made while it was hidden.
TEST(PageRules, AudioInputRowsFollowRouteEditsAloneAtTheNextTick) {
  PageEditor ed(kVoiceTab);
  vxprefs::setShowAudioIn(true);
  ed.Apply({"mix without tracker routes", {{258, 1}}, {}});
  IContainerBase* page = ed.Page(kVoiceTab);
  ASSERT_TRUE(page);
  IControl* yin = FirstBound(page, 398);
  ASSERT_TRUE(yin);
  ASSERT_TRUE(yin->IsDisabled());
  Corvalith& plug = *ed.plug;
  const std::uint64_t params = plug.ParamChangeCount();
  int route = -1;
  struct Step {
    const char* what;
    std::function<void()> edit;
    bool dimmed;
  };
  const Step steps[] = {
      {"a tracker route added", [&] { route = plug.addExtraModSlot(20, 1, 0.5f); }, false},
      {"bypassed", [&] { plug.setExtraModBypass(route, 1); }, true},
      {"back on", [&] { plug.setExtraModBypass(route, 0); }, false},
      {"its depth to 0", [&] { plug.setExtraModSlot(route, 20, 1, 0.0f); }, true},
      {"removed after a depth back", [&] { plug.setExtraModSlot(route, 20, 1, 0.5f); plug.OnIdle(); plug.removeExtraModSlot(route); }, true},
  };
  for (const Step& s : steps) {
    s.edit();
    plug.OnIdle();
    EXPECT_EQ(yin->IsDisabled(), s.dimmed) << s.what;
  }
  // Edits while another page shows reach the page when it shows again.
  SelectPageForTest(*ed.g, kFxTab);
  plug.OnIdle();
  plug.addExtraModSlot(20, 1, 0.5f);
  plug.OnIdle();
  SelectPageForTest(*ed.g, kVoiceTab);
  plug.OnIdle();
  EXPECT_FALSE(yin->IsDisabled()) << "a route added while the page was hidden";
  EXPECT_EQ(plug.ParamChangeCount(), params) << "no step above may move a parameter";
}

TEST(PageRules, FxCardsDimWhatTheirModesDoNotUse) {
  PageEditor ed(kFxTab);
  Check(ed, kFxTab,
        {
            {"3-band up+down compressor", {{480, 1}, {453, 3}},
             {{179, D}, {180, D}, {181, D}, {182, D}, {349, D}, {573, L}, {1277, L}, {1275, L}, {1284, L}}},
            {"single-band upward compressor", {{480, 0}, {453, 2}}, {{587, D}, {1275, D}, {1276, D}, {1277, D}, {1284, L}}},
            {"single-band downward compressor", {{480, 0}, {453, 0}}, {{1284, D}, {587, L}, {179, L}}},
            {"M/S compressor", {{585, 1}}, {{586, D}}},
            {"phaser manual just short of one", {{704, 0.9999}}, {{108, D}, {701, L}, {446, L}}},
            {"phaser fully manual", {{704, 1.0}}, {{446, D}, {108, D}}},
            {"chorus ensemble", {{451, 2}}, {{101, D}, {102, D}}},
            {"free chorus", {{451, 0}, {263, 0}}, {{101, L}}},
            {"synced delay", {{191, 2}}, {{188, D}}},
            {"free tremolo", {{1400, 0}}, {{1399, L}}},
            {"synced tremolo", {{1400, 1}}, {{1399, D}}},
            {"delay right time free", {{266, 6}}, {{265, L}}},
            {"delay right time linked", {{266, 0}}, {{265, D}}},
            {"euclid rhythm", {{220, 1}}, {{224, L}, {225, L}, {226, L}}},
            {"rhythm other than euclid", {{220, 2}}, {{224, D}, {225, D}, {226, D}}},
            {"granular density negative", {{228, -0.1}}, {{718, D}}},
            {"granular density zero", {{228, 0.0}}, {{718, L}}},
        });
  auto* knob = dynamic_cast<VXGLKnob3DShader*>(FirstBound(ed.Page(kFxTab), 1275));
  ASSERT_TRUE(knob);
  ed.Apply({"multi", {{480, 1}}, {}});
  EXPECT_EQ(knob->caption, "Low Up Thr");
  ed.Apply({"single", {{480, 0}}, {}});
  EXPECT_EQ(knob->caption, "Up Thr");
}

// A drop-down that decides whether a control applies re-runs the rule as
// soon as the user picks from it, before any idle tick.
TEST(PageRules, AControllingDropDownRedimsAtOnce) {
  const struct {
    const char* what;
    int tab, controller;
    double value;
    int dependent;
    std::vector<std::pair<int, double>> before;
  } kCases[] = {
      {"delay sync", kFxTab, 191, 2, 188, {}},
      {"LFO 1 sync", kVoiceTab, 253, 3, 28, {}},
      {"voice mode", kVoiceTab, 236, 1, 279, {{279, 4}}},
  };
  for (const auto& c : kCases) {
    PageEditor ed(c.tab);
    ed.Apply({c.what, c.before, {}});
    IContainerBase* page = ed.Page(c.tab);
    ASSERT_TRUE(page) << c.what;
    auto* drop = dynamic_cast<VXDropdownPilot*>(FirstBound(page, c.controller));
    IControl* dependent = FirstBound(page, c.dependent);
    ASSERT_TRUE(drop && drop->afterChange && dependent) << c.what;
    EXPECT_FALSE(dependent->IsDisabled()) << c.what;
    ed.plug->GetParam(c.controller)->Set(c.value);
    drop->afterChange();
    EXPECT_TRUE(dependent->IsDisabled()) << c.what;
  }
}

// A pick from the chorus's ensemble list redims the card at once, and the
// chorus Rate, which a tempo sync also silences, never flashes live between
// the pick and the next idle tick.
TEST(PageRules, AChorusEnsemblePickDimsTheCardAtOnce) {
  const struct {
    const char* what;
    double ensemble, sync;
    std::vector<std::pair<int, Want>> want;
  } kCases[] = {
      {"Vintage II, free", 2, 0,
       {{101, D}, {102, D}, {195, D}, {196, D}, {443, D}, {263, D}, {442, L}, {708, L}, {709, L}, {710, L}, {711, L},
        {1127, L}, {1283, L}, {1123, L}}},
      {"Manual, synced to 1/4", 0, 3, {{101, D}, {102, L}, {195, L}, {196, L}, {443, L}, {263, L}}},
  };
  PageEditor ed(kFxTab);
  IContainerBase* page = ed.Page(kFxTab);
  ASSERT_TRUE(page);
  for (const auto& c : kCases) {
    // From the other end, so that every control in the table changes state.
    ed.Apply({c.what, {{451, c.ensemble == 0 ? 2.0 : 0.0}, {263, c.sync}}, {}});
    auto* drop = dynamic_cast<VXDropdownPilot*>(FirstBound(page, 451));
    ASSERT_TRUE(drop && drop->afterChange) << c.what;
    ed.plug->GetParam(451)->Set(c.ensemble);
    drop->afterChange();
    for (const auto& [param, want] : c.want) {
      IControl* control = FirstBound(page, param);
      ASSERT_TRUE(control) << c.what << " " << param;
      EXPECT_EQ(control->IsDisabled(), want == D) << c.what << ": parameter " << param;
    }
  }
}

// A value set away from the controls (automation, a learned controller)
// reaches the rules at the next idle tick, even when it is the only change.
TEST(PageRules, AValueChangedAloneIsPickedUpAtTheNextTick) {
  const struct {
    const char* what;
    std::vector<std::pair<int, double>> before;
    int param;
    double value;
    int control;
    Want was, now;
  } kCases[] = {
      {"LFO 4 stereo to 0 under S&H", {{201, 4}, {1100, 0.5}}, 1100, 0.0, 928, L, D},
      {"LFO 8 stereo to 0 under Rnd LP", {{1257, 8}, {1267, 0.5}}, 1267, 0.0, 1261, L, D},
      {"OSC 2 detune mode to Custom", {{64, 4}}, 396, 7, 387, S, H},
  };
  const auto is = [](IControl* c, Want w) {
    switch (w) {
    case Want::kLive: return !c->IsDisabled();
    case Want::kDimmed: return c->IsDisabled();
    case Want::kHidden: return c->IsHidden();
    case Want::kShown: return !c->IsHidden();
    }
    return false;
  };
  for (const auto& c : kCases) {
    PageEditor ed(kVoiceTab);
    vxVoiceTabsFor(ed.g).osc = 1;
    ed.Apply({c.what, c.before, {}, {}, 2});
    IControl* ctl = FirstBound(ed.Page(kVoiceTab), c.control);
    ASSERT_TRUE(ctl) << c.what;
    EXPECT_TRUE(is(ctl, c.was)) << c.what << ": before";
    ed.plug->GetParam(c.param)->Set(c.value);
    ed.plug->OnIdle();
    EXPECT_TRUE(is(ctl, c.now)) << c.what << ": after";
  }
}

TEST(PageRules, DelayMarksTimesLongerThanItsLine) {
  PageEditor ed(kFxTab);
  auto* sync = dynamic_cast<VXDropdownPilot*>(FirstBound(ed.Page(kFxTab), 191));
  auto* rmode = dynamic_cast<VXDropdownPilot*>(FirstBound(ed.Page(kFxTab), 266));
  auto* time = dynamic_cast<VXGLKnob3DShader*>(FirstBound(ed.Page(kFxTab), 188));
  auto* timeR = dynamic_cast<VXGLKnob3DShader*>(FirstBound(ed.Page(kFxTab), 265));
  ASSERT_TRUE(sync);
  ASSERT_TRUE(rmode);
  ASSERT_TRUE(time);
  ASSERT_TRUE(timeR);
  struct Row {
    const char* what;
    float bpm;
    double rate;
    std::vector<std::pair<int, double>> set;
    const char* syncPrefix;
    const char* timeCaption;
    const char* rPrefix;
    const char* timeRCaption = "Time R";
  };
  const Row rows[] = {
      {"4/1 at 60 BPM", 60.0f, 48000.0, {{191, 9}}, "CLIP ", "Time", ""},
      {"2/1 at 120 BPM", 120.0f, 48000.0, {{191, 8}}, "", "Time", ""},
      {"2000 ms at 192 kHz", 120.0f, 192000.0, {{191, 0}, {188, 2000.0}}, "", "Time", ""},
      {"2001 ms at 192 kHz", 120.0f, 192000.0, {{191, 0}, {188, 2001.0}}, "", "CLIP Time", ""},
      {"3/2 right of a synced 6 s", 40.0f, 48000.0, {{191, 4}, {188, 4000.0}, {266, 3}}, "", "Time", "CLIP "},
      {"linked right of a synced 6 s", 40.0f, 48000.0, {{191, 4}, {266, 0}}, "", "Time", ""},
      {"3/2 right of 4 s", 120.0f, 48000.0, {{191, 0}, {188, 4000.0}, {266, 3}}, "", "Time", ""},
      {"tempo 0 counts as 1 BPM", 0.0f, 48000.0, {{191, 1}}, "CLIP ", "Time", ""},
      // The right time's own knob counts only in "Free".
      {"free right 2001 ms at 192 kHz", 120.0f, 192000.0, {{265, 2001.0}, {266, 6}}, "", "Time", "", "CLIP Time R"},
      {"linked right 2001 ms at 192 kHz", 120.0f, 192000.0, {{265, 2001.0}, {266, 0}}, "", "Time", "", "Time R"},
      {"free right 2000 ms at 192 kHz", 120.0f, 192000.0, {{265, 2000.0}, {266, 6}}, "", "Time", "", "Time R"},
  };
  for (const Row& r : rows) {
    ed.Apply({r.what, r.set, {}});
    vxlayout::applyDelaySyncBudget(ed.g, r.bpm, r.rate);
    EXPECT_EQ(sync->prefixText, r.syncPrefix) << r.what;
    EXPECT_EQ(time->caption, r.timeCaption) << r.what;
    EXPECT_EQ(rmode->prefixText, r.rPrefix) << r.what;
    EXPECT_EQ(timeR->caption, r.timeRCaption) << r.what;
  }
}

// The marks follow values stored away from the editor (a preset, a learned
// controller) and a new sample rate at the next idle tick, and stand on the
// quiet ticks between.
TEST(PageRules, DelayMarksFollowStoredValuesAndTheRateAtTheNextTick) {
  PageEditor ed(kFxTab);
  auto* sync = dynamic_cast<VXDropdownPilot*>(FirstBound(ed.Page(kFxTab), 191));
  auto* time = dynamic_cast<VXGLKnob3DShader*>(FirstBound(ed.Page(kFxTab), 188));
  ASSERT_TRUE(sync);
  ASSERT_TRUE(time);
  struct Row {
    const char* what;
    std::vector<std::pair<int, double>> set;
    double rate;
    const char* syncPrefix;
    const char* timeCaption;
  };
  // The line holds 8 s at 48 kHz and 2 s at 192 kHz; 2/1 at 120 BPM is 4 s.
  const Row rows[] = {
      {"2001 ms at 48 kHz", {{191, 0}, {188, 2001.0}}, 48000.0, "", "Time"},
      {"the rate alone rises to 192 kHz", {}, 192000.0, "", "CLIP Time"},
      {"the time alone falls to 2000 ms", {{188, 2000.0}}, 192000.0, "", "Time"},
      {"synced 2/1 at 192 kHz", {{191, 8}}, 192000.0, "CLIP ", "Time"},
      {"the rate alone falls to 48 kHz", {}, 48000.0, "", "Time"},
  };
  for (const Row& r : rows) {
    for (const auto& [p, v] : r.set) ed.plug->GetParam(p)->Set(v);
    ed.plug->SetSampleRate(r.rate);
    for (int tick = 0; tick < 3; ++tick) {
      ed.plug->OnIdle();
      EXPECT_EQ(sync->prefixText, r.syncPrefix) << r.what << ", tick " << tick;
      EXPECT_EQ(time->caption, r.timeCaption) << r.what << ", tick " << tick;
    }
  }
}

TEST(PageRules, TheAudioInputPanelOpensByItselfOnlyForModesTheUserDidNotPick) {
  PageEditor ed(kVoiceTab);
  constexpr int kLevel = 257, kMode = 258, kOff = 0, kPitchTrack = 3, kVocoder = 4;
  iplug::IParam* mode = ed.plug->GetParam(kMode);
  const auto userPicks = [&](int m) {
    ed.plug->SendParamFromUIGestured(kMode, mode->ToNormalized(m));
    ed.plug->OnIdle();
  };
  const auto presetBrings = [&](int m) {
    mode->Set(m);
    ed.plug->OnIdle();
  };
  const auto shown = [&] { return audioInPanelShown_(ed.g, -1); };
  // The panel's level control stands on the page only while the panel is laid out.
  const auto levelOnPage = [&] {
    IControl* level = FirstBound(ed.Page(kVoiceTab), kLevel);
    return level && !level->IsHidden() && level->GetRECT().L >= 0.0f && level->GetRECT().W() > 1.0f;
  };
  ASSERT_FALSE(vxprefs::showAudioIn());
  ed.plug->GetParam(kLevel)->Set(0.0);
  userPicks(kVocoder);
  EXPECT_FALSE(shown()) << "the user's own pick";
  EXPECT_FALSE(levelOnPage());
  EXPECT_DOUBLE_EQ(ed.plug->GetParam(kLevel)->Value(), 1.0) << "a mode picked with the input at zero turns it up";
  // A preset that brings the very mode the user picked opens it all the same.
  const std::string picked = ed.dir.path() + "/vocoder.vxwp";
  testsupport::RunScript(*ed.plug, ed.dir.path(), "SAVEP " + picked + "\nWAIT 2\n");
  EXPECT_FALSE(shown()) << "idle ticks alone leave it shut";
  testsupport::RunScript(*ed.plug, ed.dir.path(), "LOAD " + picked + "\nWAIT 4\n");
  EXPECT_EQ(static_cast<int>(mode->Value()), kVocoder);
  EXPECT_TRUE(shown()) << "a loaded preset's mode, though unchanged";
  userPicks(kOff);
  presetBrings(kVocoder);
  EXPECT_TRUE(shown()) << "a preset's mode";
  ed.g->Draw();
  EXPECT_TRUE(levelOnPage());
  // Hidden from the menu, it stays shut for the next preset's mode...
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 1007 32\nMENUCLICK Show Audio In Panel\nWAIT 2\n");
  EXPECT_FALSE(shown());
  EXPECT_FALSE(vxprefs::showAudioIn());
  EXPECT_FALSE(levelOnPage());
  presetBrings(kPitchTrack);
  EXPECT_FALSE(shown()) << "hidden by the user";
  // ...until the mode goes Off; then a preset opens it again.
  presetBrings(kOff);
  presetBrings(kVocoder);
  EXPECT_TRUE(shown());
  // The menu hides it once more; picked while it is shut, the saved switch shows it for good.
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 1007 32\nMENUCLICK Show Audio In Panel\nWAIT 2\n");
  EXPECT_FALSE(shown());
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 1007 32\nMENUCLICK Show Audio In Panel\nWAIT 2\n");
  EXPECT_TRUE(vxprefs::showAudioIn());
  EXPECT_TRUE(levelOnPage());
}

TEST(PageRules, TheGranularBoxArrangesItselfForTheSource) {
  PageEditor ed(kVoiceTab);
  constexpr int kBoxFirst = 549;  // the first oscillator's granular box: source, loop, shape, then its knobs
  constexpr int kLoop = 1, kShape = 2, kRoot = 3, kLoopXf = 4, kSampleJitter = 5, kDens = 6, kSpread = 15, kMix = 16;
  IContainerBase* page = ed.Page(kVoiceTab);
  const auto rect = [&](int offset) { return page->GetChild(kBoxFirst + offset)->GetRECT(); };
  const auto parked = [&](int offset) { return rect(offset).L == -2000.0f && rect(offset).T == -2000.0f; };
  struct Row {
    const char* what;
    int source;
    int columnCells, perRow;
    std::vector<int> firstRow;
  };
  const Row rows[] = {
      {"granular sample", 3, 4, 7, {kMix, kRoot, kLoopXf, kSampleJitter, kDens}},
      {"granular wavetable", 2, 3, 6, {kMix, kDens}},
      {"granular wavetable following", 4, 3, 6, {kMix, kDens}},
  };
  for (const Row& r : rows) {
    ed.Apply({r.what, {{1015, r.source}}, {}, {}, kOscSubGranular});
    const VXVoiceTabs& t = vxVoiceTabsFor(ed.g);
    ASSERT_TRUE(t.granValid);
    // The column's cells split the box's height, the gaps between them included.
    const float h = (t.granBottom - t.granTop - (r.columnCells - 1) * t.granGap) / r.columnCells;
    EXPECT_FLOAT_EQ(rect(0).T, t.granTop) << r.what;
    EXPECT_NEAR(rect(0).H(), h, 1e-3) << r.what;
    EXPECT_FLOAT_EQ(rect(0).R, t.granSplit) << r.what;
    const int shapeCell = r.columnCells == 4 ? 2 : 1;
    EXPECT_NEAR(rect(kShape).T, t.granTop + shapeCell * (h + t.granGap), 1e-3) << r.what;
    EXPECT_EQ(parked(kLoop), r.columnCells == 3) << r.what;
    for (int offset : {kRoot, kLoopXf, kSampleJitter}) EXPECT_EQ(parked(offset), r.perRow == 6) << r.what << " " << offset;
    // The grid starts with the granular mix and runs left to right in equal cells.
    const float cw = (t.granR - t.granCol2L) / r.perRow;
    for (std::size_t i = 0; i < r.firstRow.size(); ++i) {
      EXPECT_NEAR(rect(r.firstRow[i]).MW(), t.granCol2L + (i + 0.5f) * cw, 1e-3) << r.what << " cell " << i;
      EXPECT_LE(rect(r.firstRow[i]).B, t.granRow1B + 1e-3f) << r.what;
    }
    // The last knob is in the second row, in the last cell of the list.
    const int last = (r.perRow == 7 ? 14 : 11) - 1 - r.perRow;
    EXPECT_GE(rect(kSpread).T, t.granRow2T - 1e-3f) << r.what;
    EXPECT_NEAR(rect(kSpread).MW(), t.granCol2L + (last + 0.5f) * cw, 1e-3) << r.what;
    EXPECT_LE(rect(kSpread).W(), 72.0f) << r.what;
  }
}

// The FX page is built when first shown, after the Simple view's knobs: the
// marks still go to the delay card, never to a Simple view knob rebound to
// another parameter; while the card is not built, a Simple view knob of the
// delay time carries the mark, and gives it back once the card is built.
TEST(PageRules, DelayMarksStayOnTheDelayCardAfterTheSimpleView) {
  PageEditor ed(kVoiceTab);
  auto* ov = dynamic_cast<VXSimpleOverlay*>(ed.g->GetControlWithTag(VXSimpleOverlay::kTag));
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(ed.g->GetControlWithTag(9));
  ASSERT_TRUE(ov && pages);
  // At 192 kHz the line holds 2 s.
  ed.plug->SetSampleRate(192000.0);
  const auto run = [&ed](const std::string& s) { testsupport::RunScript(*ed.plug, ed.dir.path(), s); };
  const auto set = [&ed](int p, double v) {
    ed.plug->GetParam(p)->Set(v);
    ed.plug->OnIdle();
  };
  // Bound while the time is already too long: the mark comes at the next
  // tick, not at the next parameter change.
  set(188, 3000.0);
  run("SIMPLEON\n");
  ov->relayout_({{"DELAY", {188}}});
  VXGLKnob3DShader* simple = ov->knobs[0];
  ASSERT_EQ(simple->GetParamIdx(), 188);
  ed.plug->OnIdle();
  EXPECT_EQ(simple->caption, "CLIP Time");
  set(188, 1000.0);
  EXPECT_EQ(simple->caption, "Time");
  // Marked when the card is built, the Simple view knob must not keep a mark
  // that nothing updates any more.
  set(188, 3000.0);
  run("SIMPLEOFF\n");
  pages->GetTabSwitch()->SetValue(static_cast<double>(kFxTab) / (pages->NPages() - 1));
  pages->ShowSelectedPage();
  auto* time = dynamic_cast<VXGLKnob3DShader*>(FirstBound(ed.Page(kFxTab), 188));
  ASSERT_TRUE(time && time != simple);
  set(188, 1000.0);
  EXPECT_EQ(time->caption, "Time");
  EXPECT_EQ(simple->caption, "Time");
  set(188, 3000.0);
  EXPECT_EQ(time->caption, "CLIP Time");
  run("SIMPLEON\n");
  ov->relayout_({{"AMP", {3, 6}}});
  const std::string own = simple->caption;
  set(6, 0.3);
  EXPECT_EQ(simple->caption, own);
  EXPECT_EQ(time->caption, "CLIP Time");
  // The right time too goes to the card's own knob, past a Simple view knob
  // bound to it ahead of the card.
  ov->relayout_({{"DELAY", {188, 265}}});
  ASSERT_EQ(ov->knobs[1]->GetParamIdx(), 265);
  auto* timeR = dynamic_cast<VXGLKnob3DShader*>(FirstBound(ed.Page(kFxTab), 265));
  ASSERT_TRUE(timeR);
  set(266, 6.0);
  set(265, 3000.0);
  EXPECT_EQ(timeR->caption, "CLIP Time R");
  EXPECT_FALSE(ov->knobs[1]->caption.starts_with("CLIP "));
}

// Picking "Scale Off" in the quantize drop-down greys the root drop-down as
// every dimmed control is greyed (drawn faint, no clicks); any other scale
// brings it back, and picking the scale already chosen changes nothing.
TEST(PageRules, ScaleOffGreysTheQuantizeRoot) {
  PageEditor ed(kVoiceTab);
  ed.Apply({"a scale", {{494, 1}}, {}});
  IContainerBase* page = ed.Page(kVoiceTab);
  auto* scale = dynamic_cast<VXDropdownPilot*>(FirstBound(page, 494));
  auto* root = dynamic_cast<VXDropdownPilot*>(FirstBound(page, 495));
  ASSERT_TRUE(scale && root);
  ASSERT_FALSE(root->IsHiddenWithParents());
  const IRECT box = root->GetRECT();
  // The root's contrast against what lies beneath it: its mean channel
  // difference from the same area drawn without it.
  const auto drawn = [&] {
    ed.g->Draw();
    return testsupport::FrameArea(*ed.g, box);
  };
  const auto contrast = [&](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
      for (int shift : {0, 8, 16}) sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
    return sum / (3.0 * static_cast<double>(a.size()));
  };
  const std::vector<std::uint32_t> live = drawn();
  root->Hide(true);
  const std::vector<std::uint32_t> beneath = drawn();
  root->Hide(false);
  const double liveContrast = contrast(live, beneath);
  ASSERT_GT(liveContrast, 5.0);
  struct Pick {
    const char* what;
    int row;
    bool greyed;
  };
  for (const Pick& p : {Pick{"Scale Off", 0, true}, Pick{"Scale Off again", 0, true}, Pick{"Major", 1, false},
                        Pick{"Major again", 1, false}, Pick{"Scale Off once more", 0, true}}) {
    scale->Select(p.row);
    EXPECT_EQ(root->IsDisabled(), p.greyed) << p.what;
    EXPECT_EQ(ed.g->GetMouseControl(box.MW(), box.MH(), false) == root, !p.greyed) << p.what << ": clicks reach the root";
    const double c = contrast(drawn(), beneath);
    if (p.greyed)
      EXPECT_LT(c, 0.4 * liveContrast) << p.what << ": the root stands out " << c << " against " << liveContrast << " live";
    else
      EXPECT_NEAR(c, liveContrast, 0.05 * liveContrast) << p.what;
  }
}

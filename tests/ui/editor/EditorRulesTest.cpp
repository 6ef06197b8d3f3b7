// The editor frame against its layout table, its page memory across
// rebuilds and closes, the header's PANIC, DRONE and update pill, and the
// main menu's marks.
#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <string>
#include <vector>

#include "app/EditorFace.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "prefs/Theme.h"
#include "prefs/VXPrefs.h"
#include "support/OfflineRender.h"
#include "support/SamplerDeskAccess.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/browsers/VXPresetSelector.h"
#include "ui/analysers/HeaderScopes.h"
#include "ui/analysers/LissajousPopup.h"
#include "ui/editor/EditorOverlays.h"
#include "ui/editor/EditorState.h"
#include "ui/editor/HeaderControls.h"
#include "ui/editor/QualityMeter.h"
#include "ui/editor/SimpleView.h"
#include "ui/mod/ModMenu.h"
#include "ui/fx/FxPage.h"
#include "ui/fx/FxRack.h"
#include "ui/mod/RoutingRail.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/voice/VoiceRules.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXKeys.h"
#include "ui/widgets/VXPanel.h"
#include "ui/widgets/VXWidgetBase.h"
#include "engine/runtime/WorkerPool.h"

using namespace iplug::igraphics;
using testsupport::EditorAudioBlock;

namespace {

constexpr int kTagPages = 9;
constexpr int kTagKeyboard = 6;
constexpr int kTagPitchWheel = 18;

template <class T>
std::function<bool(IControl*)> Is(int tag = -2) {
  return [tag](IControl* c) { return dynamic_cast<T*>(c) != nullptr && (tag == -2 || c->GetUI()->GetControlWithTag(tag) == c); };
}

struct Row {
  const char* what;
  std::function<bool(IControl*)> is;
  IRECT rect;
};

int SelectedPage(IGraphics& g) {
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(g.GetControlWithTag(kTagPages));
  IVTabSwitchControl* strip = pages ? pages->GetTabSwitch() : nullptr;
  return strip ? static_cast<int>(strip->GetValue() * (strip->NStates() - 1) + 0.5) : -1;
}

constexpr int kTagWavePopup = 7;

void Rebuild(Corvalith& plug) {
  vxprefs::setTheme((vxprefs::theme() + 1) % vxtheme::kNumThemes);
  for (int i = 0; i < 31; ++i) plug.OnIdle();
}

// The header's menu button (the undo and redo buttons share its class).
VXHeaderIconBtn* MainMenuButton(IGraphics& g) {
  VXHeaderIconBtn* found = nullptr;
  for (int i = 0; i < g.NControls(); ++i)
    if (auto* b = dynamic_cast<VXHeaderIconBtn*>(g.GetControl(i)); b && b->GetRECT().L == 994) found = b;
  return found;
}

} // namespace

TEST(EditorLayout, ControlsAttachInTheTableOrderAtTheirRectangles) {
  testsupport::OpenEditor e;
  auto labelled = [](const char* label) {
    return [label](IControl* c) {
      auto* b = dynamic_cast<IVButtonControl*>(c);
      return b && std::string(b->GetLabelStr()) == label;
    };
  };
  auto glow = [](const char* label) {
    return [label](IControl* c) {
      auto* b = dynamic_cast<VXMiniGlowBtn*>(c);
      return b && b->label == label;
    };
  };
  const Row rows[] = {
      {"figure", Is<VXCorvalith>(), IRECT(4, 4, 60, 60)},
      {"logo", Is<VXLogoControl>(), IRECT(86, 0, 516, 64)},
      {"<", labelled("<"), IRECT(681, 16, 705, 48)},
      {"preset name", Is<VXPresetSelector>(11), IRECT(709, 16, 894, 48)},
      {">", labelled(">"), IRECT(898, 16, 922, 48)},
      {"footer", Is<VXPanel>(234), IRECT(2, 840, 1588, 904)},
      {"pitch", Is<VXWheel>(18), IRECT(4, 842, 30, 902)},
      {"mod", Is<VXWheel>(19), IRECT(34, 842, 60, 902)},
      {"keys", Is<VXMiniKeys>(6), IRECT(70, 842, 1588, 902)},
      {"pads", Is<VXPadGrid>(168), IRECT(70, 842, 1588, 902)},
      {"octave down", Is<VXOctBtn>(235), IRECT()},
      {"octave up", Is<VXOctBtn>(236), IRECT()},
      {"vectoroscope", Is<VXVectoroscope>(), IRECT(275, 4, 331, 60)},
      {"undo", Is<VXHeaderIconBtn>(), IRECT(930, 19, 956, 45)},
      {"redo", Is<VXHeaderIconBtn>(), IRECT(962, 19, 988, 45)},
      {"update pill", Is<VXUpdatePill>(), IRECT(1030, 19, 1126, 45)},
      {"menu", Is<VXHeaderIconBtn>(), IRECT(994, 19, 1020, 45)},
      {"PANIC", glow("PANIC"), IRECT(1518, 9, 1580, 29)},
      {"DRONE", glow("DRONE"), IRECT(1518, 35, 1580, 55)},
      {"binaural", Is<VXBinauralLamp>(), IRECT(1450, 9, 1512, 29)},
      {"cores", Is<VXCoresBtn>(), IRECT(1450, 35, 1512, 55)},
      {"SIMPLE", Is<VXModeBtn>(232), IRECT(1382, 9, 1444, 29)},
      {"FULL", Is<VXModeBtn>(233), IRECT(1382, 35, 1444, 55)},
      {"quality", Is<VXQualityMeter>(), IRECT(1024, 4, 1118, 60)},
      {"scope", Is<VXScope>(1), IRECT(1122, 6, 1372, 58)},
      {"pages", Is<IVTabbedPagesControl>(9), IRECT(4, 0, 1588, 838)},
      {"simple view", Is<VXSimpleOverlay>(231), IRECT(4, 64, 1588, 838)},
      {"lissajous", Is<VXLissajousPopup>(16), IRECT(100, 104, 300, 330)},
      {"drag overlay", Is<vxmoddrag::VXModDragOverlay>(), IRECT(0, 0, 1590, 906)},
      {"preferences", Is<VXPreferences>(132), IRECT(0, 0, 1590, 906)},
      {"tooltips", Is<VXTooltipOverlay>(), IRECT(0, 0, 1590, 906)},
  };
  int at = 0;
  for (const Row& row : rows) {
    while (at < e.g->NControls() && !row.is(e.g->GetControl(at))) ++at;
    ASSERT_LT(at, e.g->NControls()) << row.what << " missing or out of order";
    EXPECT_EQ(e.g->GetControl(at)->GetRECT(), row.rect) << row.what;
    ++at;
  }
  // Hidden at start: the pads, the octave buttons, the update pill, the pop-up, the preferences.
  for (int tag : {168, 235, 236, 16, 132}) EXPECT_TRUE(e.g->GetControlWithTag(tag)->IsHidden()) << tag;
}

TEST(EditorLayout, TheLastPageComesBackAfterRebuildsCloseAndStart) {
  testsupport::OpenEditor e(false);
  // A saved page of 0 or 8 opens VOICE; 3 opens MATRIX.
  const std::pair<int, int> saved[] = {{0, 0}, {8, 0}, {3, 3}, {1, 1}};
  for (const auto& [tab, page] : saved) {
    vxprefs::setLastTab(tab);
    e.Open();
    EXPECT_EQ(SelectedPage(*e.g), page) << tab;
    e.Close();
  }
  vxprefs::setLastTab(0);
  e.Open();
  Corvalith& plug = *e.plug;
  const int undoEntries = plug.undoRing().count();
  // A rebuild on MATRIX with the preferences open comes back the same, and records no new first step.
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(e.g->GetControlWithTag(kTagPages));
  pages->GetTabSwitch()->SetValue(1.0);
  pages->ShowSelectedPage();
  dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132))->Toggle();
  // A held key sends its note-off before the controls go; a dragged pitch wheel springs back.
  auto* keys = dynamic_cast<VXMiniKeys*>(e.g->GetControlWithTag(kTagKeyboard));
  keys->OnMouseDown(keys->KeyRect(50).MW(), keys->KeyRect(50).B - 3, IMouseMod(true));
  auto* wheel = dynamic_cast<VXWheel*>(e.g->GetControlWithTag(kTagPitchWheel));
  wheel->dragging = true;
  wheel->value = 0.9f;
  wheel->Send();
  EditorAudioBlock(plug);
  ASSERT_TRUE(plug.keys().engineKeyDown(50));
  Rebuild(plug);
  EXPECT_EQ(SelectedPage(*e.g), 3);
  EXPECT_TRUE(dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132))->IsOpen());
  EXPECT_EQ(plug.undoRing().count(), undoEntries);
  EditorAudioBlock(plug);
  EXPECT_FALSE(plug.keys().engineKeyDown(50));
  EXPECT_FALSE(dynamic_cast<VXWheel*>(e.g->GetControlWithTag(kTagPitchWheel))->dragging);

  // Closing on FX stores 2, and the next editor opens there.
  pages = dynamic_cast<IVTabbedPagesControl*>(e.g->GetControlWithTag(kTagPages));
  pages->GetTabSwitch()->SetValue(2.0 / 3.0);
  pages->ShowSelectedPage();
  e.Close();
  EXPECT_EQ(vxprefs::lastTab(), 2);
  e.Open();
  EXPECT_EQ(SelectedPage(*e.g), 2);
}

// The draw-a-wave pop-up opens from the main menu's "Draw a Wave..." and at
// no build: not for OSC 1 on any wave, nor when a theme rebuilds the editor.
TEST(EditorLayout, TheDrawAWavePopUpOpensOnlyWhenAskedFor) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  const auto shown = [&plug] {
    IGraphics* g = plug.GetUI();
    const IControl* c = g ? g->GetControlWithTag(kTagWavePopup) : nullptr;
    return c && !c->IsHidden();
  };
  for (int wave : {13, 0, 22, 70}) {
    plug.GetParam(1)->Set(wave);
    plug.OnParamChange(1);
    Rebuild(plug);
    EXPECT_FALSE(shown()) << "rebuilt with wave " << wave;
  }
  // Opened over the first wave of the list ("Sine", 0)...
  testsupport::RunScript(plug, e.dir.path(), "SET 1 0\nWAIT 2\nCLICK 1007 32\nMENUHOVER Esoteric\nMENUCLICK Draw a Wave\u2026\nWAIT 2\n");
  EXPECT_TRUE(shown());
  // ...another wave for OSC 1 puts it away, as before.
  testsupport::RunScript(plug, e.dir.path(), "SET 1 3\nWAIT 4\n");
  EXPECT_FALSE(shown());
  // So does a preset that brings the same wave: the cycle the pop-up holds is
  // not the custom wave the preset loaded, and the editor was told about
  // "Waveform" again.
  const std::string preset = e.dir.path() + "/same_wave.vxwp";
  testsupport::RunScript(plug, e.dir.path(),
                         "SAVEP " + preset + "\nCLICK 1007 32\nMENUHOVER Esoteric\nMENUCLICK Draw a Wave\u2026\nWAIT 2\n");
  ASSERT_TRUE(shown());
  testsupport::RunScript(plug, e.dir.path(), "WAIT 4\n");
  EXPECT_TRUE(shown()) << "idle ticks alone leave it open";
  testsupport::RunScript(plug, e.dir.path(), "LOAD " + preset + "\nWAIT 4\n");
  EXPECT_EQ(plug.GetParam(1)->Value(), 3.0);
  EXPECT_FALSE(shown()) << "a preset load with the same wave closes it";
}

// What the editor keeps for an instrument (the keyboard's playable switch,
// held computer keys, read-out ticks) goes with it: a later instrument built
// at the same address starts afresh.
TEST(EditorLayout, AnInstrumentBuiltWhereAnotherWasStartsAfresh) {
  testsupport::OpenEditor e(false); // installs the editor's hooks
  void* place = ::operator new(sizeof(Corvalith), std::align_val_t{alignof(Corvalith)});
  auto* first = new (place) Corvalith(iplug::InstanceInfo{});
  vxui::stateFor(*first).keysPlayable = false;
  vxui::stateFor(*first).readoutTick = 5;
  first->~Corvalith();
  auto* second = new (place) Corvalith(iplug::InstanceInfo{});
  EXPECT_TRUE(vxui::stateFor(*second).keysPlayable);
  EXPECT_EQ(vxui::stateFor(*second).readoutTick, 0);
  second->~Corvalith();
  ::operator delete(place, std::align_val_t{alignof(Corvalith)});
}

TEST(HeaderButtons, PanicDroneAndAnInertUpdatePill) {
  testsupport::OpenEditor e(false);
  testsupport::OfflineRender render; // a prepared engine
  Corvalith& plug = render.plug();
  e.g = plug.OpenWindow(nullptr);
  // DRONE holds a note at the next block (57 when nothing was played) and releases it on the next press.
  e.g->OnMouseDown({IMouseInfo{1549, 45, 0, 0, IMouseMod(true)}});
  EditorAudioBlock(plug);
  EXPECT_EQ(plug.keys().droneHoldNote(), 57);
  e.g->OnMouseDown({IMouseInfo{1549, 45, 0, 0, IMouseMod(true)}});
  EditorAudioBlock(plug);
  EXPECT_EQ(plug.keys().droneHoldNote(), -1);
  // PANIC fades out and then silences a held key's voice.
  auto* keys = dynamic_cast<VXMiniKeys*>(e.g->GetControlWithTag(kTagKeyboard));
  keys->OnMouseDown(keys->KeyRect(60).MW(), keys->KeyRect(60).B - 3, IMouseMod(true));
  EditorAudioBlock(plug);
  const auto voices = [&plug] { return plug.dsp().scopeTap().soundingVoices(); };
  ASSERT_GT(voices(), 0);
  e.g->OnMouseDown({IMouseInfo{1549, 19, 0, 0, IMouseMod(true)}});
  for (int i = 0; i < 200 && voices() > 0; ++i) EditorAudioBlock(plug);
  EXPECT_EQ(voices(), 0);

  // The update pill never shows, never redraws, and a click there reaches the quality meter beneath.
  VXUpdatePill* pill = nullptr;
  for (int i = 0; i < e.g->NControls() && !pill; ++i) pill = dynamic_cast<VXUpdatePill*>(e.g->GetControl(i));
  ASSERT_NE(pill, nullptr);
  EXPECT_TRUE(pill->IsHidden());
  pill->SetDirty(false);
  EXPECT_FALSE(pill->IsDirty());
  e.g->OnMouseDown({IMouseInfo{1100, 30, 0, 0, IMouseMod(true)}});
  EXPECT_TRUE(pill->IsHidden());
  EXPECT_NE(e.g->GetPopupMenuControl()->GetState(), IPopupMenuControl::kCollapsed); // the meter's menu
  plug.CloseWindow();
  e.g = nullptr;
}

// The preset arrows answer a click the way the framework's buttons do: the
// button shows pressed with the click's splash until the animation ends.
// They carry no tip of their own and the parameter pass gives them none.
TEST(HeaderButtons, PresetArrowsSplashOnAClickAndHaveNoTip) {
  testsupport::OpenEditor e;
  e.g->Draw();
  for (const char* label : {"<", ">"}) {
    IVButtonControl* arrow = nullptr;
    for (int i = 0; i < e.g->NControls() && !arrow; ++i)
      if (auto* b = dynamic_cast<IVButtonControl*>(e.g->GetControl(i)); b && std::string(b->GetLabelStr()) == label)
        arrow = b;
    ASSERT_NE(arrow, nullptr) << label;
    EXPECT_STREQ(arrow->GetTooltip(), "") << label;
    const IRECT r = arrow->GetRECT();
    e.g->OnMouseDown({IMouseInfo{r.MW(), r.MH(), 0, 0, IMouseMod(true)}});
    e.g->OnMouseUp({IMouseInfo{r.MW(), r.MH(), 0, 0, IMouseMod(true)}});
    EXPECT_TRUE(arrow->IsAnimating()) << label;
    EXPECT_EQ(arrow->GetValue(), 1.0) << label;
    arrow->OnEndAnimation();
    EXPECT_EQ(arrow->GetValue(), 0.0) << label;
  }
}

TEST(MainMenu, MarksFollowTheStateAtOpening) {
  testsupport::OpenEditor e;
  VXHeaderIconBtn* menuBtn = MainMenuButton(*e.g);
  ASSERT_NE(menuBtn, nullptr);
  auto open = [&] {
    e.g->GetPopupMenuControl()->Dismiss();
    menuBtn->OnMouseDown(1007, 32, IMouseMod(true));
    IPopupMenu& m = menuBtn->Menu();
    for (int i = 0; i < m.NItems(); ++i)
      if (m.GetItem(i)->GetText() == "Theme") return m.GetItem(i)->GetSubmenu();
    return static_cast<IPopupMenu*>(nullptr);
  };
  auto item = [](IPopupMenu* m, const std::string& prefix) -> IPopupMenu::Item* {
    for (int i = 0; i < m->NItems(); ++i)
      if (m->GetItem(i)->GetText().rfind(prefix, 0) == 0) return m->GetItem(i);
    return nullptr;
  };
  IPopupMenu* theme = open();
  ASSERT_NE(theme, nullptr);
  EXPECT_TRUE(item(theme, "Dark")->GetChecked());
  EXPECT_FALSE(item(theme, "Remove Skin")->GetEnabled());
  EXPECT_FALSE(item(theme, "Default background")->GetEnabled());
  IPopupMenu* skins = item(theme, "Skins")->GetSubmenu();
  ASSERT_EQ(skins->NItems(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(skins->GetItem(i)->GetChecked());

  vxprefs::setTheme(2);
  vxprefs::setSkin(vxskin::factorySkins()[1].name, vxskin::factorySkins()[1].spec);
  vxprefs::setCustomBg(0x203040);
  theme = open();
  EXPECT_TRUE(item(theme, "Solar")->GetChecked());
  EXPECT_FALSE(item(theme, "Dark")->GetChecked());
  EXPECT_EQ(item(theme, "Remove Skin")->GetText(), std::string("Remove Skin (") + vxskin::factorySkins()[1].name + ")");
  EXPECT_TRUE(item(theme, "Remove Skin")->GetEnabled());
  EXPECT_TRUE(item(theme, "Default background")->GetEnabled());
  EXPECT_TRUE(item(theme, "Skins")->GetSubmenu()->GetItem(1)->GetChecked());
}

TEST(HeaderButtons, LampModeButtonsOctaveAndCores) {
  testsupport::OpenEditor e;
  auto find = [&e](auto* sample) {
    using T = std::remove_pointer_t<decltype(sample)>;
    for (int i = 0; i < e.g->NControls(); ++i)
      if (auto* c = dynamic_cast<T*>(e.g->GetControl(i))) return c;
    return static_cast<T*>(nullptr);
  };
  // The BINAURAL lamp lights above 0.049 Hz.
  VXBinauralLamp* lamp = find(static_cast<VXBinauralLamp*>(nullptr));
  for (const auto& [hz, on] : {std::pair{0.05, true}, std::pair{0.049, false}, std::pair{8.0, true}}) {
    e.plug->GetParam(VXBinauralLamp::kBinauralParam)->Set(hz);
    lamp->IsDirty();
    EXPECT_EQ(lamp->on, on) << hz;
  }
  // FULL is lit in the full view, SIMPLE in the simple one.
  auto* simple = dynamic_cast<VXModeBtn*>(e.g->GetControlWithTag(232));
  auto* full = dynamic_cast<VXModeBtn*>(e.g->GetControlWithTag(233));
  simple->IsDirty();
  full->IsDirty();
  EXPECT_FALSE(simple->active);
  EXPECT_TRUE(full->active);
  simple->OnMouseDown(1400, 19, IMouseMod(true));
  simple->IsDirty();
  full->IsDirty();
  EXPECT_TRUE(simple->active);
  EXPECT_FALSE(full->active);
  EXPECT_TRUE(vxprefs::simpleView());
  // The octave-up button moves the keyboard's range up by 12 keys.
  auto* keys = dynamic_cast<VXMiniKeys*>(e.g->GetControlWithTag(kTagKeyboard));
  const int lo = keys->LowKey(), hi = keys->HighKey();
  dynamic_cast<VXOctBtn*>(e.g->GetControlWithTag(236))->OnMouseDown(0, 0, IMouseMod(true));
  EXPECT_EQ(keys->LowKey(), lo + 12);
  EXPECT_EQ(keys->HighKey(), hi + 12);
  // MULTI-CORE: on with the automatic count, off again, saved for this computer.
  VXCoresBtn* cores = find(static_cast<VXCoresBtn*>(nullptr));
  const int before = vxpool::wanted();
  cores->OnMouseDown(1480, 45, IMouseMod(true));
  const int on = vxpool::wanted();
  EXPECT_EQ(on, before > 0 ? 0 : vxpool::autoWorkers());
  EXPECT_EQ(vxprefs::multicoreWorkers(), on);
  cores->OnMouseDown(1480, 45, IMouseMod(true));
  EXPECT_EQ(vxpool::wanted(), on > 0 ? 0 : vxpool::autoWorkers());
  vxpool::setWorkers(before);
}

TEST(KeyHandler, UndoRedoShortcutsAndTheComputerKeyboard) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  auto key = [&e](const char* text, int vk, bool shift, bool ctrl, bool alt, bool up = false) {
    const IKeyPress k(text, vk, shift, ctrl, alt);
    return up ? e.g->OnKeyUp(0, 0, k) : e.g->OnKeyDown(0, 0, k);
  };
  // At the first entry Ctrl+Z is taken and changes nothing.
  ASSERT_EQ(plug.undoRing().cursor(), 0);
  EXPECT_TRUE(key("z", 'Z', false, true, false));
  EXPECT_EQ(plug.undoRing().cursor(), 0);
  const double before = plug.GetParam(2)->Value();
  plug.SendParamFromUIGestured(2, 0.2);
  plug.SendParamFromUIGestured(34, 0.7);
  const int top = plug.undoRing().cursor();
  ASSERT_GE(top, 2);
  EXPECT_TRUE(key("z", 'Z', false, true, false));
  EXPECT_TRUE(key("z", 'Z', false, true, false));
  EXPECT_EQ(plug.undoRing().cursor(), top - 2);
  EXPECT_DOUBLE_EQ(plug.GetParam(2)->Value(), before);
  EXPECT_FALSE(key("z", 'Z', false, true, false, true)); // a release with Ctrl does nothing
  EXPECT_EQ(plug.undoRing().cursor(), top - 2);
  // Ctrl+Shift+Z and Ctrl+Y (with or without Shift) redo.
  EXPECT_TRUE(key("Z", 'Z', true, true, false));
  EXPECT_TRUE(key("y", 'Y', true, true, false));
  EXPECT_EQ(plug.undoRing().cursor(), top);
  EXPECT_FALSE(key("q", 'Q', false, true, false)); // other Ctrl keys go on to the host

  // The computer keyboard: A plays C4, Alt+S plays nothing, the release of A ends it even with Alt held.
  vxui::setQwertyOn(plug, true);
  EXPECT_TRUE(key("a", 'A', false, false, false));
  EXPECT_FALSE(key("s", 'S', false, false, true));
  EditorAudioBlock(plug);
  EXPECT_TRUE(plug.keys().engineKeyDown(60));
  EXPECT_FALSE(plug.keys().engineKeyDown(62));
  EXPECT_TRUE(key("a", 'A', false, false, true, true));
  EditorAudioBlock(plug);
  EXPECT_FALSE(plug.keys().engineKeyDown(60));
  // X moves an octave up; switching the input off releases what it holds.
  key("x", 'X', false, false, false);
  key("a", 'A', false, false, false);
  EditorAudioBlock(plug);
  EXPECT_TRUE(plug.keys().engineKeyDown(72));
  vxui::setQwertyOn(plug, false);
  EditorAudioBlock(plug);
  EXPECT_FALSE(plug.keys().engineKeyDown(72));
  EXPECT_FALSE(key("a", 'A', false, false, false));
}

// One loose sample over the keyboard, as a single-file load leaves it: what a live chop takes.
namespace {
void LooseSampleToChop(Corvalith& plug) {
  const std::vector<float> wave(4800, 0.25f);
  {
    std::lock_guard<std::mutex> lock(vxtest::samplerBook(plug).nameMutex);
    vxtest::samplerBook(plug).sourceLeft = wave;
    vxtest::samplerBook(plug).sourceRate = 48000.0;
  }
  {
    vxnode::PolySamplerLayer::WriteLock write(plug.dsp().samplerLayer());
    plug.dsp().samplerLayer().addZone(wave, wave, vxnode::PolySamplerLayer::ZoneArgs{});
  }
}
} // namespace

// A live chop takes plain keys as taps once the "Computer Keyboard" menu
// item has switched that input off, and none while it is on.
TEST(KeyHandler, LiveChopTapsFollowTheComputerKeyboardSwitch) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  LooseSampleToChop(plug);
  const auto press = [&e](const char* text, int vk) { return e.g->OnKeyDown(0, 0, IKeyPress(text, vk)); };
  // The menu item as the user picks it, and whether the menu shows it ticked.
  const auto flip = [&] {
    testsupport::RunScript(plug, e.dir.path(), "CLICK 1007 32\nMENUCLICK Computer Keyboard\nWAIT 2\n");
  };
  const auto ticked = [&] {
    const auto log = testsupport::RunScript(plug, e.dir.path(), "CLICK 1007 32\nMENUDUMP main\nMENUCLOSE\n");
    return std::any_of(log.begin(), log.end(), [](const std::string& l) {
      return l.rfind("  CK ", 0) == 0 && l.find("'Computer Keyboard'") != std::string::npos;
    });
  };
  vxui::setQwertyOn(plug, true);
  ASSERT_TRUE(plug.sampler().liveChopStart());
  EXPECT_TRUE(ticked());
  EXPECT_FALSE(press("q", 'Q')) << "the computer keyboard is on";
  EXPECT_EQ(plug.sampler().liveChopTapKey(), 0);
  flip();
  EXPECT_FALSE(ticked());
  EXPECT_TRUE(press("q", 'Q')) << "the computer keyboard is off";
  EXPECT_NE(plug.sampler().liveChopTapKey(), 0);
  plug.sampler().liveChopCancel();
  flip();
  EXPECT_TRUE(ticked());
  ASSERT_TRUE(plug.sampler().liveChopStart());
  EXPECT_FALSE(press("q", 'Q')) << "on again";
  EXPECT_EQ(plug.sampler().liveChopTapKey(), 0);
  plug.sampler().liveChopCancel();
}

// A live chop's tap key is a key of the keyboard, as the window reports it:
// a punctuation key and a function key tap, and Shift with the tap key's
// letter is still that key.
TEST(KeyHandler, LiveChopTapsWithAnyPlainKeyOfTheKeyboard) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  LooseSampleToChop(plug);
  vxui::setQwertyOn(plug, false);
  // A key press as the window delivers it: the key, then its text when it types one.
  const auto press = [&e](SDL_Keycode sym, Uint16 mod, const char* text) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.sym = sym;
    down.key.keysym.mod = mod;
    bool taken = e.g->ProcessSDLEvent(down);
    if (text) {
      SDL_Event typed{};
      typed.type = SDL_TEXTINPUT;
      std::strcpy(typed.text.text, text);
      taken = e.g->ProcessSDLEvent(typed);
    }
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.keysym.sym = sym;
    e.g->ProcessSDLEvent(up);
    return taken;
  };
  const struct {
    const char* what;
    SDL_Keycode sym;
    const char* text;
  } kKeys[] = {{"apostrophe", SDLK_QUOTE, "'"}, {"comma", SDLK_COMMA, ","}, {"F5", SDLK_F5, nullptr}, {"Q", SDLK_q, "q"}};
  for (const auto& k : kKeys) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(plug.sampler().liveChopStart());
    EXPECT_TRUE(press(k.sym, KMOD_NONE, k.text));
    EXPECT_NE(plug.sampler().liveChopTapKey(), 0);
    if (k.sym == SDLK_q) {
      EXPECT_TRUE(press(SDLK_q, KMOD_LSHIFT, "Q")) << "Shift+Q is the same key";
    }
    EXPECT_FALSE(press(SDLK_RIGHT, KMOD_NONE, nullptr)) << "an arrow never taps";
    plug.sampler().liveChopCancel();
  }
}

// A theme picked while a sample is auditioned: the browser that would stop
// the audition goes with the rebuild, so the rebuild stops it first.
TEST(EditorRebuild, StopsARunningAudition) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  std::vector<float> tone(48000 * 20);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * static_cast<float>(i % 100) / 100.0f;
  plug.previewPlayRegion(tone.data(), nullptr, static_cast<int>(tone.size()), 48000.0, 1.0f);
  EditorAudioBlock(plug);
  ASSERT_NE(plug.sampler().previewPlayingId(), 0u);
  Rebuild(plug);
  EditorAudioBlock(plug);
  EXPECT_EQ(plug.sampler().previewPlayingId(), 0u);
}

// A theme picked while a control waits for a MIDI controller: the rebuilt
// editor waits for none (its banner goes), and nothing the old controls
// started, a held undo or a text entry, is left on.
TEST(EditorRebuild, LeavesNoLearnWaitingAndNoUndoHeld) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  vxface::armLearn(plug, 34);
  vxface::setUndoSuppressed(plug, true);
  vxface::setTextFocus(plug, true);
  Rebuild(plug);
  EXPECT_EQ(vxface::learnArmedTarget(plug), -1);
  EXPECT_FALSE(vxface::undoSuppressed(plug));
  EXPECT_FALSE(plug.textFocus());
}

TEST(EditorRebuild, WaitsForAnOpenBrowserOrADragButNotForThePreferences) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  auto idle = [&plug] {
    for (int i = 0; i < 30; ++i) plug.OnIdle();
  };
  vxOverlayEnter(e.g, 64.0f); // the preset browser or the wavetable editor is open
  vxprefs::setTheme(5);
  idle();
  EXPECT_NE(vxui::stateFor(plug).editorThemeKey, 5 + 8 * -1 + 8);
  vxOverlayLeave(e.g, 64.0f);
  vxmoddrag::ModDragManager::forUI(e.g).active = true; // a drag-to-modulate is under way
  idle();
  EXPECT_NE(vxui::stateFor(plug).editorThemeKey, 5 + 8 * -1 + 8);
  vxmoddrag::ModDragManager::forUI(e.g).active = false;
  idle();
  EXPECT_EQ(vxui::stateFor(plug).editorThemeKey, 5 + 8 * -1 + 8);
  // With the preferences open over a browser the rebuild goes ahead and reopens them.
  vxOverlayEnter(e.g, 64.0f);
  dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132))->Toggle();
  vxprefs::setTheme(6);
  idle();
  EXPECT_EQ(vxui::stateFor(plug).editorThemeKey, 6 + 8 * -1 + 8);
  EXPECT_TRUE(dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132))->IsOpen());
  vxOverlayLeave(e.g, 64.0f);
  // After a resize only the selected page shows.
  auto* pages = dynamic_cast<IVTabbedPagesControl*>(e.g->GetControlWithTag(kTagPages));
  e.g->Resize(1590, 906, 1.2f);
  int shown = 0;
  for (int i = 0; i < pages->NPages(); ++i) shown += pages->GetPage(i)->IsHidden() ? 0 : 1;
  EXPECT_EQ(shown, 1);
}

TEST(MainMenu, ReferencePitchAndStandardTuning) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  VXHeaderIconBtn* menuBtn = MainMenuButton(*e.g);
  ASSERT_NE(menuBtn, nullptr);
  auto choose = [&](const std::string& text) {
    menuBtn->OnMouseDown(1007, 32, IMouseMod(true));
    IPopupMenu& m = menuBtn->Menu();
    for (int i = 0; i < m.NItems(); ++i)
      if (m.GetItem(i)->GetText() == text) {
        m.SetChosenItemIdx(i);
        menuBtn->OnPopupMenuSelection(&m, 0);
        e.g->GetPopupMenuControl()->Dismiss();
        return true;
      }
    return false;
  };
  auto idle = [&plug] {
    for (int i = 0; i < 4; ++i) plug.OnIdle();
  };
  constexpr int kMasterTune = 34;
  ASSERT_TRUE(choose("Reference A = 432 Hz"));
  idle();
  EXPECT_DOUBLE_EQ(plug.GetParam(316)->GetNormalized(), 0.5);
  EXPECT_NEAR(plug.GetParam(kMasterTune)->Value(), -31.766, 0.01);
  // Chosen again after the tune was moved by hand, it applies the reference again.
  plug.SendParamFromUIGestured(kMasterTune, plug.GetParam(kMasterTune)->ToNormalized(0.0));
  ASSERT_TRUE(choose("Reference A = 432 Hz"));
  idle();
  EXPECT_DOUBLE_EQ(plug.GetParam(316)->GetNormalized(), 0.5);
  EXPECT_NEAR(plug.GetParam(kMasterTune)->Value(), -31.766, 0.01);
  ASSERT_TRUE(choose("Reference A = 440 Hz"));
  idle();
  EXPECT_DOUBLE_EQ(plug.GetParam(316)->GetNormalized(), 0.0);
  EXPECT_NEAR(plug.GetParam(kMasterTune)->Value(), 0.0, 0.01);
  plug.GetParam(0)->Set(plug.GetParam(0)->GetMax());
  ASSERT_TRUE(choose("Reset to 12-TET (Standard)"));
  EXPECT_EQ(plug.GetParam(0)->Value(), 0.0);
}

// The main menu's file commands, each through its prompt: a tuning imported
// from "Esoteric" (its extension in any case; another loads nothing), the
// reference mode dropped with "Master Tune" kept and the import's undo step
// holding A=440; and the Theme menu's skin files: listed after the
// built-in skins, loaded by a pick, and Load / Save Skin through prompts.
// The view switches act on the open editor at once, from the main menu and
// from the preferences panel alike: the knob values go, the routing panel
// leaves the VOICE page and the FX page's rail is parked, and both return.
TEST(MainMenu, ViewSwitchesTakeEffectOnTheOpenEditor) {
  testsupport::OpenEditor e;
  VXHeaderIconBtn* menuBtn = MainMenuButton(*e.g);
  ASSERT_NE(menuBtn, nullptr);
  auto chooseInTheme = [&](const std::string& text) {
    e.g->GetPopupMenuControl()->Dismiss();
    menuBtn->OnMouseDown(1007, 32, IMouseMod(true));
    IPopupMenu& m = menuBtn->Menu();
    for (int i = 0; i < m.NItems(); ++i)
      if (IPopupMenu* theme = m.GetItem(i)->GetSubmenu(); theme && m.GetItem(i)->GetText() == "Theme")
        for (int j = 0; j < theme->NItems(); ++j)
          if (theme->GetItem(j)->GetText() == text) {
            theme->SetChosenItemIdx(j);
            menuBtn->OnPopupMenuSelection(theme, 0);
            e.g->GetPopupMenuControl()->Dismiss();
            return true;
          }
    return false;
  };
  auto rail = [](IContainerBase* page) -> IControl* {
    for (int i = 0; page && i < page->NChildren(); ++i)
      if (auto* r = dynamic_cast<VXRoutingRail*>(page->GetChild(i))) return r;
    return nullptr;
  };
  // The FX page is built when first shown; it is built here and stays hidden.
  ASSERT_NE(vxlayout::fxRack(*e.g), nullptr);
  vxlayout::fxRack(*e.g)->BuildIfNeeded();
  IControl* voiceRail = rail(vxlayout::voicePage(*e.g));
  IControl* fxRail = rail(vxlayout::fxRack(*e.g));
  ASSERT_TRUE(voiceRail && fxRail);
  auto prefs = dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132));
  ASSERT_NE(prefs, nullptr);
  auto flipInPanel = [&](int i) {
    prefs->Toggle();
    const IRECT r = prefs->SwitchRect(i);
    prefs->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
    prefs->Toggle();
  };
  struct Step {
    const char* what;
    std::function<void()> flip;
    bool values, railShown;
  };
  const Step steps[] = {
      {"menu hides the knob values", [&] { ASSERT_TRUE(chooseInTheme("Show values under knobs")); }, false, true},
      {"menu shows them again", [&] { ASSERT_TRUE(chooseInTheme("Show values under knobs")); }, true, true},
      {"menu hides the routing panel", [&] { ASSERT_TRUE(chooseInTheme("Show routing panel")); }, true, false},
      {"menu shows it again", [&] { ASSERT_TRUE(chooseInTheme("Show routing panel")); }, true, true},
      {"panel hides the knob values", [&] { flipInPanel(2); }, false, true},
      {"panel hides the routing panel", [&] { flipInPanel(3); }, false, false},
      {"panel shows both again", [&] { flipInPanel(2); flipInPanel(3); }, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.flip();
    EXPECT_EQ(!VXGLKnob3DShader::ValuesHidden, s.values);
    EXPECT_EQ(!vxprefs::hideKnobValues(), s.values);
    EXPECT_EQ(!voiceRail->IsHidden(), s.railShown);
    EXPECT_EQ(fxRail->GetRECT().L >= 0.0f, s.railShown);
    EXPECT_TRUE(fxRail->IsHidden()) << "the FX page's rail stays hidden with its page";
  }
  // The panel's tooltip switch is the menu's "Tooltips".
  const bool tips = vxui::stateFor(*e.plug).tooltipsShown;
  flipInPanel(0);
  EXPECT_EQ(vxui::stateFor(*e.plug).tooltipsShown, !tips);
  flipInPanel(0);
  EXPECT_EQ(vxui::stateFor(*e.plug).tooltipsShown, tips);
}

// Inverting the wheels from the menu or the preferences panel turns the very
// next wheel or bend message around, not the one after the preference poll,
// and the menu's check mark follows.
TEST(MainMenu, InvertingTheWheelsActsBeforeTheNextIdle) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  VXHeaderIconBtn* menuBtn = MainMenuButton(*e.g);
  ASSERT_NE(menuBtn, nullptr);
  constexpr const char* kItem = "Invert Mod Wheel / Pitch Bend";
  auto item = [&]() -> IPopupMenu::Item* {
    menuBtn->OnMouseDown(1007, 32, IMouseMod(true));
    IPopupMenu& m = menuBtn->Menu();
    for (int i = 0; i < m.NItems(); ++i)
      if (m.GetItem(i)->GetText() == std::string(kItem)) {
        m.SetChosenItemIdx(i);
        return m.GetItem(i);
      }
    return nullptr;
  };
  auto prefs = dynamic_cast<VXPreferences*>(e.g->GetControlWithTag(132));
  ASSERT_NE(prefs, nullptr);
  const std::pair<const char*, std::function<void()>> flips[] = {
      {"menu", [&] {
         ASSERT_NE(item(), nullptr);
         menuBtn->OnPopupMenuSelection(&menuBtn->Menu(), 0);
         e.g->GetPopupMenuControl()->Dismiss();
       }},
      {"panel", [&] {
         prefs->Toggle();
         const IRECT r = prefs->SwitchRect(VXPreferences::kInvertWheelsSwitch);
         prefs->OnMouseDown(r.MW(), r.MH(), IMouseMod(true));
         prefs->Toggle();
       }},
  };
  for (const auto& [what, flip] : flips) {
    SCOPED_TRACE(what);
    for (int twice = 0; twice < 2; ++twice) {
      const int on = plug.wheelsInverted() == 0 ? 1 : 0;
      flip();
      EXPECT_EQ(plug.wheelsInverted(), on);
      EXPECT_EQ(vxprefs::invertWheels(), on == 1);
      IPopupMenu::Item* shown = item();
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->GetChecked(), on == 1);
      e.g->GetPopupMenuControl()->Dismiss();
    }
  }
}

TEST(MainMenu, TuningImportAndSkinFilesGoThroughTheirPrompts) {
  testsupport::OpenEditor e;
  Corvalith& plug = *e.plug;
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  e.g->SetPromptProvider(prompts);
  VXHeaderIconBtn* menuBtn = MainMenuButton(*e.g);
  ASSERT_NE(menuBtn, nullptr);
  auto submenu = [&](const std::string& text) -> IPopupMenu* {
    e.g->GetPopupMenuControl()->Dismiss();
    menuBtn->OnMouseDown(1007, 32, IMouseMod(true));
    IPopupMenu& m = menuBtn->Menu();
    for (int i = 0; i < m.NItems(); ++i)
      if (m.GetItem(i)->GetText() == text) return m.GetItem(i)->GetSubmenu();
    return nullptr;
  };
  auto choose = [&](IPopupMenu* m, const std::string& text) {
    for (int i = 0; m && i < m->NItems(); ++i)
      if (m->GetItem(i)->GetText() == text) {
        m->SetChosenItemIdx(i);
        menuBtn->OnPopupMenuSelection(m, 0);
        e.g->GetPopupMenuControl()->Dismiss();
        return true;
      }
    return false;
  };
  auto idle = [&plug] {
    for (int i = 0; i < 4; ++i) plug.OnIdle();
  };
  constexpr int kKeySet = 0, kMasterTune = 34, kRefFreq = 316;

  // A tuning imported while A=432 is chosen.
  submenu("Theme");
  ASSERT_TRUE(choose(&menuBtn->Menu(), "Reference A = 432 Hz"));
  idle();
  ASSERT_NEAR(plug.GetParam(kMasterTune)->Value(), -31.766, 0.01);
  const std::string folder = vxprefs::dirGet_("tuning");
  std::filesystem::create_directories(folder);
  const std::string scale = folder + "/Five.SCL";
  std::ofstream(scale) << "! five\n!\nfive equal steps\n 5\n!\n240.0\n480.0\n720.0\n960.0\n2/1\n";
  std::ofstream(folder + "/notes.txt") << "not a tuning\n";
  struct Case {
    const char* file;
    bool loads;
  } kCases[] = {{"notes.txt", false}, {"Five.SCL", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    plug.GetParam(kKeySet)->Set(0);
    plug.OnParamChange(kKeySet);
    prompts->PushPath(folder + "/" + c.file);
    const int asked = prompts->Asked();
    ASSERT_TRUE(choose(submenu("Esoteric"), "Import SCL / TUN\u2026"));
    ASSERT_EQ(prompts->Asked(), asked + 1);
    EXPECT_EQ(prompts->LastRequest().ext, "scl tun");
    EXPECT_EQ(std::filesystem::path(prompts->LastRequest().folder), std::filesystem::path(folder));
    idle();
    EXPECT_EQ(plug.GetParam(kKeySet)->Value() == 5.0, c.loads);
    EXPECT_EQ(plug.GetParam(kRefFreq)->Value(), c.loads ? 0.0 : 1.0) << "the reference mode drops only with a loaded tuning";
    EXPECT_NEAR(plug.GetParam(kMasterTune)->Value(), -31.766, 0.01) << "the tune stays";
  }
  // Undone to the import's own step and back, A=432 does not come back.
  const int at = plug.undoRing().cursor();
  ASSERT_TRUE(plug.undoTo(at - 1));
  ASSERT_TRUE(plug.undoTo(at));
  EXPECT_EQ(plug.GetParam(kRefFreq)->Value(), 0.0);

  // Skin files in the skins folder, listed by name after the built-in ones.
  const std::string skins = vxprefs::skinsDir();
  std::filesystem::create_directories(skins);
  std::string error;
  vxskin::Spec spec = vxskin::parse(vxskin::factorySkins()[2].spec);
  ASSERT_TRUE(vxskin::saveFile(skins + "/Zebra.vxskin", "Zebra", spec, error)) << error;
  ASSERT_TRUE(vxskin::saveFile(skins + "/Amber.vxskin", "Amber", spec, error)) << error;
  std::ofstream(skins + "/readme.txt") << "not a skin\n";
  IPopupMenu* theme = submenu("Theme");
  ASSERT_NE(theme, nullptr);
  IPopupMenu* list = nullptr;
  for (int i = 0; i < theme->NItems(); ++i)
    if (theme->GetItem(i)->GetText() == "Skins") list = theme->GetItem(i)->GetSubmenu();
  ASSERT_NE(list, nullptr);
  const int builtIn = static_cast<int>(vxskin::factorySkins().size());
  ASSERT_EQ(list->NItems(), builtIn + 3);
  EXPECT_TRUE(list->GetItem(builtIn)->GetIsSeparator());
  EXPECT_EQ(list->GetItem(builtIn + 1)->GetText(), "Amber");
  EXPECT_EQ(list->GetItem(builtIn + 2)->GetText(), "Zebra");
  list->SetChosenItemIdx(builtIn + 2);
  menuBtn->OnPopupMenuSelection(list, 0);
  EXPECT_EQ(vxprefs::skinName(), "Zebra");
  theme = submenu("Theme");
  for (int i = 0; i < theme->NItems(); ++i)
    if (theme->GetItem(i)->GetText() == "Skins") list = theme->GetItem(i)->GetSubmenu();
  EXPECT_TRUE(list->GetItem(builtIn + 2)->GetChecked());
  EXPECT_FALSE(list->GetItem(builtIn + 1)->GetChecked());

  // Load Skin... and Save Skin... prompt in the skins folder.
  prompts->PushPath(skins + "/Amber.vxskin");
  ASSERT_TRUE(choose(submenu("Theme"), "Load Skin..."));
  EXPECT_EQ(prompts->LastRequest().kind, IPromptRequest::EKind::OpenFile);
  EXPECT_EQ(std::filesystem::path(prompts->LastRequest().folder), std::filesystem::path(skins));
  EXPECT_EQ(vxprefs::skinName(), "Amber");
  prompts->PushPath(skins + "/Copy.vxskin");
  ASSERT_TRUE(choose(submenu("Theme"), "Save Skin..."));
  EXPECT_EQ(prompts->LastRequest().kind, IPromptRequest::EKind::SaveFile);
  std::string name;
  vxskin::Spec saved;
  EXPECT_TRUE(vxskin::loadFile(skins + "/Copy.vxskin", name, saved, error)) << error;
  EXPECT_EQ(name, "Amber");
}

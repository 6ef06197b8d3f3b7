// The host's audio and MIDI settings dialog driven by a GUI script over the
// whole instrument's editor, with fake devices standing in for the sound
// card: a buffer size picked from the dialog's list restarts the stream with
// it and lands in the settings file; Cancel puts back what the dialog found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/host/HostFakes.h"
#include "framework/host/IPlugAPPHost.h"
#include "framework/host/SettingsDialog.h"
#include "prefs/VXPrefs.h"
#include "prefs/Theme.h"
#include "support/RefPicture.h"
#include "support/RunScript.h"
#include "support/TempDir.h"
#include "dev/GuiScriptCommands.h"
#include "ui/analysers/LissajousPopup.h"
#include "ui/editor/EditorInstall.h"
#include "ui/editor/EditorOverlays.h"

namespace {

using iplug::HostSettingsDialog;
using iplug::IPlugAPPHost;
using testsupport::ScriptLine;

struct HostWithEditor {
  testsupport::TempDir dir;
  testsupport::ScopedEnv home{"HOME", dir.path().c_str()};
  testsupport::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() + "/config").c_str()};
  testsupport::ScopedEnv docs{"XDG_DOCUMENTS_DIR", (dir.path() + "/docs").c_str()};
  hosttest::FakeAudioFactory audio;
  hosttest::FakeMidiFactory midi;
  IPlugAPPHost* host = nullptr;
  Corvalith* plug = nullptr;
  iplug::igraphics::IGraphics* g = nullptr;

  explicit HostWithEditor(bool noIO, std::vector<unsigned> rates = {}) {
    std::filesystem::create_directories(dir.path() + "/config");
    std::filesystem::create_directories(dir.path() + "/docs");
    vxprefs::reopenStore();
    vxui::installEditorHooks();
    audio.devices = {{"Card", 2, 2, true, true, std::move(rates)}};
    // The device calls back on a thread of its own, as a sound card does.
    audio.configure = [](hosttest::FakeAudioDevice& d) { d.threaded = true; };
    midi.inputs = {"Keys"};
    host = IPlugAPPHost::Create(&iplug::MakePlug, iplug::HostDevices{&audio, &midi});
    host->mNoIO = noIO;
    host->Init();
    host->TryToChangeAudio();
    plug = static_cast<Corvalith*>(host->GetPlug());
    g = plug->OpenWindow(nullptr);
  }
  ~HostWithEditor() {
    if (plug) plug->CloseWindow();
    IPlugAPPHost::sInstance.reset();
    vxprefs::reopenStore();
  }

  HostSettingsDialog* Dialog() {
    return dynamic_cast<HostSettingsDialog*>(g->GetControlWithTag(HostSettingsDialog::kTag));
  }
  // A script that opens the dialog's buffer list, picks a size and presses a button.
  std::string PickBuffer(const char* item, int button) {
    HostSettingsDialog* d = Dialog();
    const auto row = d->RowRect(HostSettingsDialog::kRowBuffer), b = d->ButtonRect(button);
    return ScriptLine("CLICK", row.MW(), row.MH()) + "MENUDUMP buffer\nMENUCLICK " + item + "\n" +
           ScriptLine("CLICK", b.MW(), b.MH());
  }
  std::string SettingsFile() const {
    std::ifstream in(host->GetSettingsPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(HostSettingsDialog, AScriptPicksABufferSizeTheStreamRestartsWithItAndCancelPutsItBack) {
  HostWithEditor h(false);
  ASSERT_NE(h.audio.last, nullptr);
  ASSERT_TRUE(h.host->IsAudioRunning());
  ASSERT_EQ(h.audio.last->opens.back().frames, 512u);
  ASSERT_TRUE(iplug::OpenHostSettingsDialog(h.g));
  ASSERT_NE(h.Dialog(), nullptr);
  EXPECT_TRUE(h.Dialog()->IsOpen());
  EXPECT_EQ(h.Dialog()->Shown(HostSettingsDialog::kRowOutput), "Card");
  EXPECT_EQ(h.Dialog()->Choices(HostSettingsDialog::kRowMidiIn), (std::vector<std::string>{"off", "Keys"}));

  // Apply, then OK: the stream was opened again with 256 frames and runs.
  const std::size_t opensBefore = h.audio.last->opens.size();
  std::vector<std::string> log = testsupport::RunScript(
      *h.plug, h.dir.path(), h.PickBuffer("256 frames", HostSettingsDialog::kApply) +
                                 [&] {
                                   const auto ok = h.Dialog()->ButtonRect(HostSettingsDialog::kOK);
                                   return ScriptLine("CLICK", ok.MW(), ok.MH());
                                 }());
  std::string all;
  for (const auto& l : log) all += l + "\n";
  EXPECT_NE(all.find("MENUCLICK '256 frames' ->"), std::string::npos) << all;
  EXPECT_GT(h.audio.last->opens.size(), opensBefore);
  EXPECT_EQ(h.audio.last->opens.back().frames, 256u);
  EXPECT_TRUE(h.host->IsAudioRunning());
  EXPECT_EQ(h.host->mActiveState.mBufferSize, 256u);
  EXPECT_NE(h.SettingsFile().find("buffer=256"), std::string::npos) << h.SettingsFile();
  EXPECT_FALSE(h.Dialog()->IsOpen());

  // 1024 applied, then Cancel: the dialog puts back the 256 it found on opening.
  ASSERT_TRUE(iplug::OpenHostSettingsDialog(h.g));
  log = testsupport::RunScript(*h.plug, h.dir.path(),
                               h.PickBuffer("1024 frames", HostSettingsDialog::kApply) +
                                   [&] {
                                     const auto c = h.Dialog()->ButtonRect(HostSettingsDialog::kCancel);
                                     return ScriptLine("CLICK", c.MW(), c.MH());
                                   }());
  EXPECT_EQ(h.audio.last->opens.back().frames, 256u);
  EXPECT_EQ(h.host->mState.mBufferSize, 256u);
  EXPECT_TRUE(h.host->IsAudioRunning());
  EXPECT_NE(h.SettingsFile().find("buffer=256"), std::string::npos);
  EXPECT_FALSE(h.Dialog()->IsOpen());
}

// The rate list is the card's own, with the rate in use kept while the card
// lacks it; a card that names no rates gets the usual list. A rate picked
// from it restarts the stream at that rate.
TEST(HostSettingsDialog, TheRateListIsTheDevicesOwnAndAPickedRateRestartsTheStream) {
  const std::vector<unsigned> cardRates = {96000, 48000, 22050};
  const std::vector<std::pair<std::vector<unsigned>, std::vector<std::string>>> cases = {
      {cardRates, {"22050 Hz", "44100 Hz", "48000 Hz", "96000 Hz"}},
      {{}, {"44100 Hz", "48000 Hz", "88200 Hz", "96000 Hz", "176400 Hz", "192000 Hz"}},
  };
  for (const auto& [rates, offered] : cases) {
    SCOPED_TRACE(rates.size());
    HostWithEditor h(false, rates);
    ASSERT_TRUE(iplug::OpenHostSettingsDialog(h.g));
    EXPECT_EQ(h.Dialog()->Choices(HostSettingsDialog::kRowRate), offered);
  }
  HostWithEditor h(false, cardRates);
  ASSERT_TRUE(iplug::OpenHostSettingsDialog(h.g));
  HostSettingsDialog* d = h.Dialog();
  const auto row = d->RowRect(HostSettingsDialog::kRowRate), ok = d->ButtonRect(HostSettingsDialog::kOK);
  testsupport::RunScript(*h.plug, h.dir.path(),
                         ScriptLine("CLICK", row.MW(), row.MH()) + "MENUCLICK 96000 Hz\n" +
                             ScriptLine("CLICK", ok.MW(), ok.MH()));
  EXPECT_EQ(h.audio.last->opens.back().sampleRate, 96000u);
  EXPECT_TRUE(h.host->IsAudioRunning());
  EXPECT_NE(h.SettingsFile().find("sr=96000"), std::string::npos) << h.SettingsFile();
}

// Without devices (--no-io) the dialog still saves what is picked, and opens
// no stream.
TEST(HostSettingsDialog, WithoutDevicesThePicksAreSavedAndNoStreamOpens) {
  HostWithEditor h(true);
  ASSERT_TRUE(iplug::OpenHostSettingsDialog(h.g));
  testsupport::RunScript(*h.plug, h.dir.path(), h.PickBuffer("128 frames", HostSettingsDialog::kOK));
  EXPECT_EQ(h.audio.creates, 0);
  EXPECT_FALSE(h.host->IsAudioRunning());
  EXPECT_EQ(h.host->mState.mBufferSize, 128u);
  EXPECT_NE(h.SettingsFile().find("buffer=128"), std::string::npos) << h.SettingsFile();
}

// The dialog in the editor's own look, in a dark and a light theme, its
// devices listed and OK lit as the button that Enter presses.
TEST(HostSettingsDialog, LooksAsItsReferencePicturesInADarkAndALightTheme) {
  for (int theme : {0, 2}) {
    SCOPED_TRACE(vxtheme::themeName(theme));
    HostWithEditor h(false);
    vxprefs::setTheme(theme);
    h.plug->CloseWindow();
    h.g = h.plug->OpenWindow(nullptr);
    ASSERT_TRUE(iplug::OpenHostSettingsDialog(h.g));
    testsupport::ExpectMatchesReference(*h.g, h.Dialog()->PanelRect(), "host",
                                        "settings_dialog_theme" + std::to_string(theme) + ".png");
  }
  vxprefs::setTheme(0);
}

// Each dialog open over the editor at the smallest, the design and the
// largest scale: none of its texts reaches out of the box it is drawn in.
TEST(HostSettingsDialog, EveryDialogsTextsStayInTheirBoxesAtEachScale) {
  constexpr int kPreferencesTag = 132, kLissajousTag = 16;
  HostWithEditor h(false);
  const int w = h.g->Width(), ht = h.g->Height();
  auto* prefs = dynamic_cast<VXPreferences*>(h.g->GetControlWithTag(kPreferencesTag));
  auto* lissajous = dynamic_cast<VXLissajousPopup*>(h.g->GetControlWithTag(kLissajousTag));
  ASSERT_TRUE(prefs && lissajous);
  const int closedTexts = vxdev::TextFitReport(*h.g).texts;
  ASSERT_TRUE(iplug::OpenHostSettingsDialog(h.g));
  prefs->Toggle();
  lissajous->Toggle();
  for (const float scale : {0.7f, 1.0f, 1.6f}) {
    h.g->Resize(w, ht, scale);
    ASSERT_TRUE(prefs->IsOpen() && h.Dialog()->IsOpen() && !lissajous->IsHidden());
    const vxdev::TextFit fit = vxdev::TextFitReport(*h.g);
    EXPECT_GT(fit.texts, closedTexts + 40) << "the dialogs drew no texts";
    int cuts = 0;
    for (const vxdev::TextFit::Cut& c : fit.cut)
      for (const char* dialog : {"HostSettingsDialog", "VXPreferences", "VXLissajousPopup"})
        if (c.control.find(dialog) != std::string::npos) {
          ++cuts;
          ADD_FAILURE() << "scale " << scale << ": '" << c.text << "' (" << dialog << ") reaches " << c.by
                        << " out of its box";
        }
    EXPECT_EQ(cuts, 0);
  }
}

} // namespace

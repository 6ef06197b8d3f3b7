// Where the editor's file prompts start and what they propose: each kind in
// its own folder under the documents folder with a name on Save, and in the
// folder it last answered in once it has.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "framework/graphics/IPromptControl.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/TestWav.h"
#include "app/Corvalith.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/voice/VoiceBuilder.h"

namespace {

using namespace iplug::igraphics;

// An open editor whose file prompts answer from a queue.
struct PromptStart : ::testing::Test {
  testsupport::OpenEditor e;
  std::shared_ptr<IQueuedPromptProvider> prompts = std::make_shared<IQueuedPromptProvider>();
  Corvalith& plug = *e.plug;
  IControl* any = e.g->GetControl(0);
  PromptStart() {
    IGraphics::ForgetPromptFolders();
    e.g->SetPromptProvider(prompts);
  }
};

TEST_F(PromptStart, EachPromptStartsInItsOwnFolderAndProposesANameOnSave) {
  const std::string preset = plug.presetName();
  const struct {
    const char* what;
    std::function<void()> open;
    const char* ext;
    const char* folderKey;
    IPromptRequest::EKind kind;
    std::string name;
    const char* title;
  } kCases[] = {
      {"voice ENV save", [&] { vxvoice::envPresetAction(plug, e.g, nullptr, true); }, "vxenv", "envShapes",
       IPromptRequest::EKind::SaveFile, preset + " ENV 1.vxenv", "Save Envelope Shape"},
      {"LFO save", [&] { vxvoice::lfoPresetAction(plug, e.g, nullptr, vxvoice::LfoAction::kSave); }, "vxlfo",
       "lfoShapes", IPromptRequest::EKind::SaveFile, preset + " LFO 1.vxlfo", "Save LFO Shape"},
      {"LFO load", [&] { vxvoice::lfoPresetAction(plug, e.g, nullptr, vxvoice::LfoAction::kLoad); }, "vxlfo",
       "lfoShapes", IPromptRequest::EKind::OpenFile, "", "Load LFO Shape"},
      {"sampler ENV save", [&] { vxsmp::envPresetAction(plug, 1, true); }, "vxenv", "envShapes",
       IPromptRequest::EKind::SaveFile, preset + " ENV 2.vxenv", "Save Envelope Shape"},
      // An empty sampler: the kit's own name, not the preset's.
      {"Save SFZ", [&] { vxsmp::saveSfzAction(plug, any); }, "sfz", "sampler", IPromptRequest::EKind::SaveFile,
       "Kit.sfz", "Save SFZ"},
      {"sampler IR", [&] { vxsmp::loadIrAction(plug, any); }, "wav", "samplerIRs", IPromptRequest::EKind::OpenFile, "",
       "Load Impulse Response"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    prompts->PushCancel();
    const int asked = prompts->Asked();
    c.open();
    ASSERT_EQ(prompts->Asked(), asked + 1);
    const IPromptRequest& r = prompts->LastRequest();
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.ext, c.ext);
    EXPECT_EQ(std::filesystem::path(r.folder), std::filesystem::path(vxprefs::dirGet_(c.folderKey)));
    EXPECT_EQ(r.folder.rfind(e.dir.path(), 0), 0u) << "under the documents folder: " << r.folder;
    EXPECT_EQ(r.name, c.name);
    // The panel says what it opens or saves.
    EXPECT_EQ(r.title, c.title);
    // The panel offers the instrument's folders too.
    bool presets = false;
    for (const IFilePlace& p : r.places) presets = presets || p.label == "Presets";
    EXPECT_TRUE(presets);
  }

  // A kit loaded from an instrument file or made of one sample is proposed
  // under that file's name.
  testsupport::writeWav(e.dir.path() + "/Soft Pad.wav", testsupport::sine(220.0, 48000.0, 4800, 0.5));
  std::ofstream(e.dir.path() + "/Grand Piano.sfz") << "<region> sample=Soft Pad.wav\n";
  for (const char* loaded : {"Grand Piano.sfz", "Soft Pad.wav"}) {
    SCOPED_TRACE(loaded);
    const std::string path = e.dir.path() + "/" + loaded;
    ASSERT_EQ(plug.sampler().loadInstrumentFile(path), 1) << plug.sampler().samplerLastError();
    prompts->PushCancel();
    vxsmp::saveSfzAction(plug, any);
    EXPECT_EQ(prompts->LastRequest().name, std::filesystem::path(path).stem().string() + ".sfz");
  }

  // Once a shape was loaded from elsewhere, shape prompts start there.
  const std::string elsewhere = e.dir.path() + "/Elsewhere";
  std::filesystem::create_directories(elsewhere);
  prompts->PushPath(elsewhere + "/missing.vxlfo");
  vxvoice::lfoPresetAction(plug, e.g, nullptr, vxvoice::LfoAction::kLoad);
  prompts->PushCancel();
  vxvoice::lfoPresetAction(plug, e.g, nullptr, vxvoice::LfoAction::kSave);
  EXPECT_EQ(prompts->LastRequest().folder, elsewhere);
  bool last = false;
  for (const IFilePlace& p : prompts->LastRequest().places) last = last || (p.label == "Last used" && p.path == elsewhere);
  EXPECT_TRUE(last);
  // Other kinds keep their own folder.
  prompts->PushCancel();
  vxvoice::envPresetAction(plug, e.g, nullptr, true);
  EXPECT_EQ(std::filesystem::path(prompts->LastRequest().folder), std::filesystem::path(vxprefs::dirGet_("envShapes")));

  // After a restart (the run's memory gone, the settings read again) shape
  // prompts still start where the last one answered.
  IGraphics::ForgetPromptFolders();
  vxprefs::reopenStore();
  prompts->PushCancel();
  vxvoice::lfoPresetAction(plug, e.g, nullptr, vxvoice::LfoAction::kSave);
  EXPECT_EQ(prompts->LastRequest().folder, elsewhere);
  // A cancel moves nothing.
  IGraphics::ForgetPromptFolders();
  vxprefs::reopenStore();
  prompts->PushCancel();
  vxvoice::lfoPresetAction(plug, e.g, nullptr, vxvoice::LfoAction::kLoad);
  EXPECT_EQ(prompts->LastRequest().folder, elsewhere);
  IGraphics::ForgetPromptFolders();
}

// A folder the preferences name wins over the default one: the prompts start
// in it (made when missing, without its trailing separators).
TEST_F(PromptStart, AFolderNamedInThePreferencesIsWherePromptsStart) {
  const std::string samples = e.dir.path() + "/My Samples", irs = e.dir.path() + "/Rooms";
  ASSERT_TRUE(vxprefs::store().Set("sampler", samples + "//"));
  ASSERT_TRUE(vxprefs::store().Set("samplerIRs", irs + "/\\"));
  const struct {
    const char* what;
    std::function<void()> open;
    const char* key;
    std::string folder;
  } kCases[] = {
      {"Save SFZ", [&] { vxsmp::saveSfzAction(plug, any); }, "sampler", samples},
      {"sampler IR", [&] { vxsmp::loadIrAction(plug, any); }, "samplerIRs", irs},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    prompts->PushCancel();
    c.open();
    EXPECT_EQ(prompts->LastRequest().folder, c.folder);
    EXPECT_TRUE(std::filesystem::is_directory(c.folder));
    EXPECT_EQ(vxprefs::dirGet_(c.key), c.folder);
  }
  // An empty setting is the default folder again.
  ASSERT_TRUE(vxprefs::store().Set("sampler", ""));
  EXPECT_EQ(vxprefs::dirGet_("sampler"), vxprefs::joinRoot("Sampler Library"));
  IGraphics::ForgetPromptFolders();
}

} // namespace

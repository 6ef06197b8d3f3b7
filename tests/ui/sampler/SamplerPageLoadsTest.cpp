// The SAMPLER page's loads and clears: which loader a file reaches, what a
// drop on a key adds, what CLEAR refuses, and the sub-tab a load leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Corvalith.h"
#include "tests/support/SamplerDeskAccess.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/Sf2Builder.h"
#include "support/TestWav.h"
#include "ui/browsers/VXSfzBrowser.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/sampler/SamplerWidgets.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "ui/sampler/ZoneMatrix.h"

using namespace iplug::igraphics;
using testsupport::OpenEditor;

namespace {

using Layer = vxnode::PolySamplerLayer;

// Waits for the page's loader threads, then runs one idle tick.
void Settle(Corvalith& plug) {
  for (int i = 0; i < 2000 && plug.loadersInFlight().load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(plug.loadersInFlight().load(), 0);
  plug.OnIdle();
}

std::string Wav(const std::string& dir, const char* name, int root = 60) {
  return testsupport::writeWav(dir + "/" + name, testsupport::sine(440.0, 48000.0, 4800, 0.5), {}, root);
}

// The small test SoundFont (three programs that play, one empty) at path.
std::string WriteSf2(const std::string& path) {
  const auto bytes = testsupport::typicalSf2().bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The page's INSTRUMENTS list after a full draw, holding what it shows now.
VXOrchestraPadGrid* InstrumentList(OpenEditor& ed) {
  ed.g->SetAllControlsDirty();
  ed.g->Draw();
  VXOrchestraPadGrid* list = nullptr;
  auto* page = dynamic_cast<IContainerBase*>(ed.g->GetControlWithTag(VXSmpPageTabs::kTag)->GetParent());
  for (int i = 0; page && i < page->NChildren() && !list; ++i) list = dynamic_cast<VXOrchestraPadGrid*>(page->GetChild(i));
  if (list) list->IsDirty();
  return list;
}

void AddZones(Corvalith& plug, int n) {
  Layer& layer = plug.dsp().samplerLayer();
  Layer::WriteLock write(layer);
  for (int z = 0; z < n; ++z) {
    Layer::ZoneArgs a;
    a.keyLo = a.keyHi = a.root = 40 + z;
    layer.addZone(std::vector<float>(100, 0.1f), {}, a);
  }
}

} // namespace

TEST(SamplerPageLoads, InstrumentFilesReachTheirLoaderByExtensionWhateverTheCase) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  // A SoundFont named in upper case.
  const std::string sf2 = WriteSf2(ed.dir.path() + "/KIT.SF2");
  ASSERT_TRUE(vxsmp::dropFile(plug, sf2, true, false));
  Settle(plug);
  EXPECT_GT(plug.dsp().samplerLayer().zoneCount(), 0);
  EXPECT_EQ(plug.sampler().samplerInstrumentPath(), sf2);
  // A name without a "." is read as SFZ text.
  Wav(ed.dir.path(), "a.wav");
  const std::string sfz = ed.dir.path() + "/plain";
  std::ofstream(sfz) << "<region> sample=a.wav lokey=10 hikey=20\n<region> sample=a.wav lokey=30 hikey=40\n";
  ASSERT_TRUE(vxsmp::dropFile(plug, sfz, true, false));
  Settle(plug);
  EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 2);
  EXPECT_EQ(vxtest::samplerBook(plug).pageTab, vxsmp::kTabPerform);
  // An audio file maps one sample and opens the editing sub-tab; the sampler is switched on.
  ASSERT_TRUE(vxsmp::dropFile(plug, Wav(ed.dir.path(), "b.wav"), false, false));
  Settle(plug);
  EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 1);
  EXPECT_EQ(vxtest::samplerBook(plug).pageTab, vxsmp::kTabEdit);
  EXPECT_GT(plug.GetParam(292)->Value(), 0.5);
  // The name label follows the loaded file.
  auto* label = dynamic_cast<iplug::igraphics::ITextControl*>(ed.g->GetControlWithTag(vxsmp::kTagNameLabel));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(std::string(label->GetStr()), "b");
  // A file that is no instrument raises the failure notice and keeps nothing of it.
  const std::string junk = ed.dir.path() + "/junk.sf2";
  std::ofstream(junk) << "not a soundfont";
  ASSERT_TRUE(vxsmp::dropFile(plug, junk, true, false));
  for (int i = 0; i < 2000 && plug.loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(vxtest::samplerBook(plug).loadFailed.load());
}

// With a scanned library the name label follows "Samp Section" and "Samp
// Articul" to the file they choose, not the file loaded last.
TEST(SamplerPageLoads, TheNameLabelNamesTheLibraryFileTheSectionAndArticulationChoose) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  const std::string root = ed.dir.path() + "/Library";
  auto instrument = [&](const std::string& sfz, const char* sample) {
    const std::string folder = root + "/" + sfz.substr(0, sfz.find('/'));
    std::filesystem::create_directories(folder);
    Wav(folder, sample);
    std::ofstream(root + "/" + sfz) << "<region> sample=" << sample << " lokey=0 hikey=127 pitch_keycenter=60\n";
  };
  instrument("Strings/1st-violins-sustain.sfz", "vs.wav");
  instrument("Strings/1st-violins-staccato.sfz", "vst.wav");
  instrument("Wind/oboe-sustain.sfz", "ob.wav");
  instrument("Brass/trumpet-sustain.sfz", "tr.wav");
  instrument("Perc/timpani-roll.sfz", "ti.wav");
  auto* label = dynamic_cast<ITextControl*>(ed.g->GetControlWithTag(vxsmp::kTagNameLabel));
  ASSERT_NE(label, nullptr);
  constexpr int kSection = 808, kArticulation = 809, kLong = 0, kStaccato = 1;
  auto choose = [&](int section, int articulation) {
    plug.GetParam(kSection)->Set(section);
    plug.OnParamChange(kSection);
    plug.GetParam(kArticulation)->Set(articulation);
    plug.OnParamChange(kArticulation);
    Settle(plug);
    return std::string(label->GetStr());
  };
  auto stem = [](const std::string& path) { return std::filesystem::path(path).stem().string(); };

  // Seating: the section is a seat of the section table; a seat loaded
  // already loads nothing, and the label still moves to it (the middle seat
  // first: the file loaded last is the highest seat's).
  ASSERT_GE(plug.scanOrchestraLibrary(root.c_str()), 2);
  {
    std::lock_guard<std::mutex> lock(vxtest::orchestra(plug).inventoryMutex);
    vxtest::orchestra(plug).instruments.clear();
  }
  plug.loadAllSectionsForArticulation(kLong, ~0u);
  std::vector<int> seats;
  vxapp::OrchestraBook& book = vxtest::orchestra(plug);
  book.sectionArticulation.store(kLong);
  for (int s = 0; s < vxnode::kOrchestraSections; ++s) {
    book.sectionLoaded[static_cast<std::size_t>(s)].store(!plug.getOrchestraPath(s, kLong).empty());
    if (!plug.getOrchestraPath(s, kLong).empty()) seats.push_back(s);
  }
  ASSERT_EQ(seats.size(), 3u) << "violins, oboe and trumpet hold seats";
  for (int s : {seats[1], seats[0], seats[2], seats[1]}) EXPECT_EQ(choose(s, kLong), stem(plug.getOrchestraPath(s, kLong)));
  EXPECT_EQ(choose(seats[0], kStaccato), "1st-violins-staccato");

  // Instrument mode: the section is an instrument of the list.
  plug.GetParam(1118)->Set(1.0); // "Samp DiskStream": every instrument loads
  ASSERT_GT(plug.scanOrchestraLibrary(root.c_str()), 0);
  std::vector<std::string> names;
  plug.sampler().getScannedInstrumentNames(names);
  auto indexOf = [&](const std::string& n) {
    const auto at = std::find(names.begin(), names.end(), n);
    EXPECT_NE(at, names.end()) << n;
    return static_cast<int>(at - names.begin());
  };
  ASSERT_EQ(plug.loadAllInstruments(~0u, -2), static_cast<int>(names.size()));
  EXPECT_EQ(choose(indexOf("trumpet"), kLong), "trumpet-sustain");
  EXPECT_EQ(choose(indexOf("1st-violins"), kStaccato), "1st-violins-staccato");
  EXPECT_EQ(choose(indexOf("1st-violins"), kLong), "1st-violins-sustain");
  // An articulation the instrument has no file for moves to one it has, and
  // the label follows it.
  EXPECT_EQ(choose(indexOf("timpani-roll"), kStaccato), "timpani-roll");
  EXPECT_NE(plug.GetParam(kArticulation)->Value(), kStaccato);
  // A single instrument file leaves the library: the label names that file.
  const std::string plain = ed.dir.path() + "/solo-cello.sfz";
  Wav(ed.dir.path(), "c.wav");
  std::ofstream(plain) << "<region> sample=c.wav lokey=0 hikey=127\n";
  ASSERT_TRUE(vxsmp::dropFile(plug, plain, true, false));
  Settle(plug);
  EXPECT_EQ(choose(0, kLong), "solo-cello");
}

// A folder dropped on the sample view maps its audio files by their note
// names, as the instrument browser's folder command does, and the browser
// shows how many the folder gave; a folder that gives nothing clears it.
TEST(SamplerPageLoads, AFolderDroppedOnTheSampleViewLoadsItsFiles) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  const std::string kit = ed.dir.path() + "/kit";
  std::filesystem::create_directories(kit);
  Wav(kit, "Piano_C4.wav");
  Wav(kit, "Piano_G4.wav", 67);
  auto* view = dynamic_cast<VXSamplerDisplay*>(ed.g->GetControlWithTag(VXSamplerDisplay::kTag));
  auto* browser = dynamic_cast<VXSfzBrowser*>(ed.g->GetControlWithTag(vxsmp::kTagSfzBrowser));
  ASSERT_NE(view, nullptr);
  ASSERT_NE(browser, nullptr);
  plug.OnIdle();
  EXPECT_EQ(browser->scanCount, 0) << "no count before any folder load";
  view->OnDrop(kit.c_str());
  Settle(plug);
  ASSERT_EQ(plug.dsp().samplerLayer().zoneCount(), 2);
  std::vector<int> roots;
  for (int i = 0; i < 2; ++i) roots.push_back(plug.dsp().samplerLayer().zoneAt(i)->rootKey);
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (std::vector<int>{60, 67}));
  EXPECT_EQ(browser->scanCount, 2) << "the browser's count of what the folder loaded";
  // The INSTRUMENTS list names the folder, as the name label does, not the
  // generated text the folder plays through.
  VXOrchestraPadGrid* list = InstrumentList(ed);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Names(), (std::vector<std::string>{"kit"}));
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "kit");

  const std::string empty = ed.dir.path() + "/empty";
  std::filesystem::create_directories(empty);
  std::ofstream(empty + "/notes.txt") << "no samples here";
  ASSERT_TRUE(vxsmp::loadFolder(plug, empty));
  Settle(plug);
  EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 2) << "a folder with nothing to load keeps the instrument";
  EXPECT_EQ(browser->scanCount, 0) << "and the browser's count goes";
}

// A loader (a sample, an instrument, an impulse response) that throws on its
// thread tells the musician on the sample view, once; one that returns
// says nothing.
TEST(SamplerPageLoads, ALoaderThatThrowsSaysTheFileCouldNotBeRead) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  auto* view = dynamic_cast<VXSamplerDisplay*>(ed.g->GetControlWithTag(21));
  ASSERT_NE(view, nullptr);
  const struct {
    bool throws;
    const char* says;
  } kCases[] = {{false, "(none)"}, {true, "Could not read that file - unsupported or corrupt"}};
  for (const auto& c : kCases) {
    const int before = view->hintCount;
    ASSERT_TRUE(plug.startLoader([throws = c.throws] {
      if (throws) throw std::runtime_error("the reader gave up");
    }));
    Settle(plug);
    EXPECT_EQ(view->hintCount == before ? std::string("(none)") : std::string(view->HintText()), c.says) << c.throws;
    plug.OnIdle();
    EXPECT_EQ(view->hintCount, before + (c.throws ? 1 : 0)) << "told once";
  }
}

TEST(SamplerPageLoads, TheSubTabFollowsTheFirstInstrumentAndThenStays) {
  const struct {
    int zones;
    int tab;
  } kCases[] = {{0, vxsmp::kTabEdit}, {1, vxsmp::kTabEdit}, {3, vxsmp::kTabPerform}};
  for (const auto& c : kCases) {
    OpenEditor ed(false);
    ed.plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
    AddZones(*ed.plug, c.zones);
    EXPECT_EQ(vxsmp::pageTabGet(*ed.plug), c.tab) << c.zones;
    AddZones(*ed.plug, 3);
    EXPECT_EQ(vxsmp::pageTabGet(*ed.plug), c.tab) << c.zones << ": the answer is kept";
  }
}

TEST(SamplerPageLoads, AFileDroppedOnAKeyAddsOneZoneUnlessARestoreCameBetween) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  AddZones(plug, 1);
  const std::string wav = Wav(ed.dir.path(), "hit.wav");
  ASSERT_TRUE(vxsmp::dropFileAtKey(plug, wav, 200));
  Settle(plug);
  Layer& layer = plug.dsp().samplerLayer();
  ASSERT_EQ(layer.zoneCount(), 2);
  const Layer::Zone z = *layer.zoneAt(1);
  EXPECT_EQ(z.keyLo, 127);
  EXPECT_EQ(z.keyHi, 127);
  EXPECT_EQ(z.rootKey, 127);
  EXPECT_EQ(z.groupId, layer.zoneAt(0)->groupId + 1);
  EXPECT_EQ(z.sourcePath, wav);
  EXPECT_EQ(z.kitFile, 1);
  EXPECT_EQ(z.noExtend, 1);
  // A restore that begins before the loader holds the sampler wins.
  {
    std::unique_lock<std::recursive_mutex> hold(vxtest::samplerBook(plug).loadMutex);
    ASSERT_TRUE(vxsmp::dropFileAtKey(plug, wav, 50));
    plug.loaders().advanceGeneration();
  }
  Settle(plug);
  EXPECT_EQ(layer.zoneCount(), 2);
  // A file that does not decode adds nothing and says nothing.
  const std::string bad = ed.dir.path() + "/bad.wav";
  std::ofstream(bad) << "RIFF";
  vxtest::samplerBook(plug).loadFailed.store(false);
  ASSERT_TRUE(vxsmp::dropFileAtKey(plug, bad, 50));
  for (int i = 0; i < 2000 && plug.loadersInFlight().load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(layer.zoneCount(), 2);
  EXPECT_FALSE(vxtest::samplerBook(plug).loadFailed.load());
}

// A file dropped on the zone matrix lands on the key under the pointer, at
// the left and right ends of the shown keys as in their middle.
TEST(SamplerPageLoads, AFileDroppedOnTheZoneMatrixLandsOnTheKeyUnderIt) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  auto* matrix = dynamic_cast<VXSamplerZoneMatrix*>(ed.g->GetControlWithTag(VXSamplerZoneMatrix::kTag));
  ASSERT_NE(matrix, nullptr);
  ed.g->SetAllControlsDirty();
  ed.g->Draw();
  const IRECT r = matrix->GetRECT();
  const std::string wav = Wav(ed.dir.path(), "hit.wav");
  const float kAt[] = {0.5f, 0.02f, 0.98f};
  Layer& layer = plug.dsp().samplerLayer();
  for (std::size_t i = 0; i < std::size(kAt); ++i) {
    const float x = r.L + kAt[i] * r.W();
    const int key = matrix->xToKey(x);
    SCOPED_TRACE(key);
    ASSERT_TRUE(matrix->dropFileAtX(x, r.MH(), wav.c_str()));
    Settle(plug);
    ASSERT_EQ(layer.zoneCount(), static_cast<int>(i) + 1);
    EXPECT_EQ(layer.zoneAt(static_cast<int>(i))->keyLo, key);
    EXPECT_EQ(layer.zoneAt(static_cast<int>(i))->rootKey, key);
  }
}

TEST(SamplerPageLoads, ClearRefusesWhileAnInstrumentLoadsButNotForAPreview) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  ASSERT_TRUE(vxsmp::dropFile(plug, Wav(ed.dir.path(), "c.wav"), false, false));
  Settle(plug);
  ASSERT_EQ(plug.dsp().samplerLayer().zoneCount(), 1);
  plug.sampler().setSlices(plug.sampler().sliceSource(), 48000.0, {{0, 100}, {100, 200}});
  // Another loader counted in: CLEAR, a browser load and a browser folder
  // are refused, change nothing (the slices stay, no undo label) and say why.
  plug.loadersInFlight().fetch_add(1);
  vxtest::samplerBook(plug).pendingUndoReset = nullptr;
  EXPECT_FALSE(vxsmp::clearSampler(plug));
  EXPECT_FALSE(vxsmp::dropFile(plug, Wav(ed.dir.path(), "d.wav"), false, true));
  EXPECT_FALSE(vxsmp::loadFolder(plug, ed.dir.path()));
  plug.loadersInFlight().fetch_sub(1);
  EXPECT_EQ(plug.sliceCount(), 2);
  EXPECT_EQ(vxtest::samplerBook(plug).pendingUndoReset, nullptr);
  EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 1);
  auto* view = dynamic_cast<VXSamplerDisplay*>(ed.g->GetControlWithTag(VXSamplerDisplay::kTag));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->HintText(), "Still loading - try again when the load finishes");
  // An audio preview does not hold CLEAR back.
  plug.loadersInFlight().fetch_add(1);
  plug.loaders().previewsInFlight().fetch_add(1);
  EXPECT_TRUE(vxsmp::clearSampler(plug));
  for (int i = 0; i < 2000 && plug.loadersInFlight().load() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  plug.loaders().previewsInFlight().fetch_sub(1);
  plug.loadersInFlight().fetch_sub(1);
  Settle(plug);
  EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 0);
  EXPECT_EQ(plug.sampler().samplerDisplayName(), "(no sample)");
  EXPECT_TRUE(plug.sampler().samplerSourcePath().empty());
}

// A sampler preset saved from the instrument browser and opened again
// brings back the sample and the sampler's settings; a file that is no
// preset changes nothing.
TEST(SamplerPageLoads, ASamplerPresetSavedFromTheBrowserComesBack) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  auto prompts = std::make_shared<iplug::igraphics::IQueuedPromptProvider>();
  ed.g->SetPromptProvider(prompts);
  auto* browser = dynamic_cast<VXSfzBrowser*>(ed.g->GetControlWithTag(vxsmp::kTagSfzBrowser));
  ASSERT_TRUE(browser && browser->onSavePreset && browser->onLoadPreset);
  EXPECT_EQ(browser->onSavePreset(), "No sample loaded — load WAV/SFZ first");
  EXPECT_EQ(prompts->Asked(), 0);

  ASSERT_TRUE(vxsmp::dropFile(plug, Wav(ed.dir.path(), "kick.wav"), false, false));
  Settle(plug);
  constexpr int kLevel = 293;
  plug.GetParam(kLevel)->Set(0.25);
  const std::string preset = ed.dir.path() + "/Kick A.vxp";
  prompts->PushCancel();
  EXPECT_EQ(browser->onSavePreset(), "Save canceled");
  EXPECT_EQ(prompts->LastRequest().start, Corvalith::getLibraryPresets() + "/kick.vxp");
  EXPECT_EQ(prompts->LastRequest().ext, "vxp");
  prompts->PushPath(preset);
  EXPECT_EQ(browser->onSavePreset(), "Saved: Kick A.vxp");

  // Something else plays now: the preset brings the sample and the level back.
  ASSERT_TRUE(vxsmp::clearSampler(plug));
  Settle(plug);
  plug.GetParam(kLevel)->Set(0.9);
  ASSERT_EQ(plug.dsp().samplerLayer().zoneCount(), 0);
  browser->onLoadPreset(preset);
  Settle(plug);
  Settle(plug);
  EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 1);
  EXPECT_DOUBLE_EQ(plug.GetParam(kLevel)->Value(), 0.25);
  EXPECT_EQ(plug.sampler().samplerSourcePath(), ed.dir.path() + "/kick.wav");

  // A file that is not a preset: refused, the sampler as it was.
  const std::string junk = ed.dir.path() + "/junk.vxp";
  std::ofstream(junk) << "not a preset";
  plug.GetParam(kLevel)->Set(0.5);
  EXPECT_FALSE(vxsmp::loadSamplerPreset(plug, junk));
  EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 1);
  EXPECT_DOUBLE_EQ(plug.GetParam(kLevel)->Value(), 0.5);
}

// Slicing would replace a keyboard of several zones: the page asks first,
// and a question left unanswered (no window to show it) keeps every zone
// and drops the waiting chop plan.
TEST(SamplerPageLoads, SlicingSeveralZonesAsksFirstAndNoAnswerKeepsThem) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  AddZones(plug, 5);
  plug.pendingChop().kind = vxnode::ChopPlan::kFixedLength;
  plug.pendingChop().lenSec = 0.5;
  vxsmp::sliceRequest(plug, ed.g, 0.6f, 35.0f);
  Settle(plug);
  EXPECT_EQ(plug.dsp().samplerLayer().zoneCount(), 5);
  EXPECT_EQ(plug.pendingChop().kind, vxnode::ChopPlan::kTransients) << "the plan waits no longer";
  EXPECT_EQ(plug.pendingChop().lenSec, 0.0);
}

// A loaded SoundFont's programs are listed where the instruments are, one
// "bank:program name" row each: a click plays one, the arrow keys step on.
TEST(SamplerPageLoads, ASoundFontsProgramsAreListedAndPickedWithAClickOrTheArrows) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  Corvalith& plug = *ed.plug;
  const std::string sf2 = WriteSf2(ed.dir.path() + "/kit.sf2");
  ASSERT_TRUE(vxsmp::dropFile(plug, sf2, true, false));
  Settle(plug);
  VXOrchestraPadGrid* list = InstrumentList(ed);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> expect;
  for (int i = 0; !plug.sf2PresetLabel(i).empty(); ++i) expect.push_back(plug.sf2PresetLabel(i));
  ASSERT_GE(expect.size(), 3u);
  EXPECT_TRUE(list->showsPrograms());
  EXPECT_EQ(list->Programs(), expect);
  EXPECT_NE(expect[0].find(':'), std::string::npos) << expect[0];
  EXPECT_EQ(list->selectedProgram, plug.sampler().selectedSf2Preset());
  ASSERT_FALSE(list->IsHidden()) << "the list shows on the page an instrument opens";

  const IRECT rows = list->ListRect();
  const float x = rows.MW();
  const auto clickRow = [&](int i) {
    const float y = rows.T + VXOrchestraPadGrid::kRowH * (static_cast<float>(i) + 0.5f);
    ed.g->OnMouseDown({IMouseInfo{x, y, 0.0f, 0.0f, IMouseMod(true)}});
    ed.g->OnMouseUp({IMouseInfo{x, y, 0.0f, 0.0f, IMouseMod(true)}});
  };
  const auto key = [&](int vk) {
    IKeyPress k;
    k.VK = vk;
    ed.g->OnMouseOver(x, rows.T + 4.0f, IMouseMod());
    EXPECT_TRUE(ed.g->OnKeyDown(x, rows.T + 4.0f, k));
  };
  const auto playing = [&] {
    Settle(plug);
    list->IsDirty();
    return plug.sampler().selectedSf2Preset();
  };
  clickRow(1);
  EXPECT_EQ(list->selectedProgram, 1) << "shown at the click";
  EXPECT_EQ(playing(), 1);
  EXPECT_EQ(list->selectedProgram, 1);
  key(kVK_DOWN);
  EXPECT_EQ(playing(), 2);
  key(kVK_DOWN);
  EXPECT_EQ(playing(), 2) << "the last program stays";
  key(kVK_UP);
  key(kVK_UP);
  EXPECT_EQ(playing(), 0);
  EXPECT_EQ(list->Programs(), expect) << "choosing a program keeps the list";
}

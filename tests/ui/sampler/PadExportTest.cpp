// The pad grid's ways out: free file names, exports as loader jobs read back
// bit for bit, drag-out files, slice pictures and the grid's report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RefPicture.h"
#include "support/TempDir.h"
#include "ui/sampler/VXPadGrid.h"
#include "ui/sampler/VXSamplerDisplay.h"
#include "framework/platform/UiClock.h"

using namespace iplug::igraphics;
namespace fs = std::filesystem;

namespace {

using Layer = vxnode::PolySamplerLayer;
constexpr int kTagPadGrid = 168;

// Values a 24-bit file holds exactly (below half scale, where the writer's
// scaling to 2^23 - 1 still rounds back to the same step).
std::vector<float> Exact(int n) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>((i * 7919) % 65536 - 32768) / 8388608.0f * 100.0f;
  return v;
}

struct PadEditor : testsupport::OpenEditor {
  std::shared_ptr<IQueuedPromptProvider> prompts = std::make_shared<IQueuedPromptProvider>();
  std::vector<float> source = Exact(30000);
  explicit PadEditor(int theme = -1) : OpenEditor(false) {
    if (theme >= 0) vxprefs::setTheme(theme);
    vxprefs::setLastTab(1); // the SAMPLER page, whose sample view shows the hints
    Open();
    g->SetPromptProvider(prompts);
    vxSetStripPads_(*g, true);
  }
  VXPadGrid& Grid() { return *dynamic_cast<VXPadGrid*>(g->GetControlWithTag(kTagPadGrid)); }
  // Three slices of the source on the first three pads.
  void SliceOnPads() {
    plug->sampler().setSlices(Layer::makeBlock(source, {}, false), 48000.0, {{0, 8000}, {8000, 19000}, {19000, 30000}});
    ASSERT_EQ(plug->mapSlicesToPads(), 3);
  }
  void Settle() {
    for (int i = 0; i < 5000 && plug->loadersInFlight().load() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(plug->loadersInFlight().load(), 0);
  }
};

} // namespace

TEST(PadExportNames, OnlyANameThatDoesNotExistIsFree) {
  testsupport::TempDir dir;
  const std::string d = dir.path();
  EXPECT_EQ(VXPadGrid::uniqueWav_(d, "kick"), d + "/kick.wav");
  std::ofstream(d + "/kick.wav") << "x";
  EXPECT_EQ(VXPadGrid::uniqueWav_(d, "kick"), d + "/kick_2.wav");
  std::ofstream(d + "/kick_2.wav") << "x";
  EXPECT_EQ(VXPadGrid::uniqueWav_(d, "kick"), d + "/kick_3.wav");
  // A folder whose entries cannot be judged gives no name and says why, so nothing is overwritten.
  std::ofstream(d + "/plain") << "x";
  std::string why;
  EXPECT_EQ(VXPadGrid::uniqueWav_(d + "/plain", "kick", &why), "");
  EXPECT_FALSE(why.empty());
  ASSERT_EQ(::symlink((d + "/loop").c_str(), (d + "/loop").c_str()), 0);
  why.clear();
  EXPECT_EQ(VXPadGrid::uniqueWav_(d + "/loop", "kick", &why), "");
  EXPECT_FALSE(why.empty());
  // Extensions fold ASCII case.
  const std::pair<const char*, const char*> kNames[] = {
      {"kick", "kick.wav"}, {"kick.WAV", "kick.WAV"}, {"x.Wav", "x.Wav"}, {"a.wav.txt", "a.wav.txt.wav"}};
  for (const auto& [in, out] : kNames) EXPECT_EQ(VXPadGrid::withWavExtension_(in), out);
}

TEST(PadExport, APadSavedAsWavReadsBackBitForBitFromALoaderJob) {
  PadEditor ed;
  ed.SliceOnPads();
  VXPadGrid& grid = ed.Grid();
  grid.openMenu_(1, 0.0f, 0.0f); // pad 2: the second slice
  ASSERT_GE(grid.idxExportPad, 0);
  ASSERT_GE(grid.idxExportAll, 0);
  ASSERT_GE(grid.idxSaveWt, 0);
  const std::string out = ed.dir.path() + "/Second.WAV";
  ed.prompts->PushPath(out);
  grid.exportPadDialog_();
  auto* view = dynamic_cast<VXSamplerDisplay*>(ed.g->GetControlWithTag(21));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->HintText(), "Saving the pad as a WAV file...");
  ed.Settle();
  std::vector<float> left, right;
  double rate = 0.0;
  ASSERT_TRUE(Corvalith::readWavToBuffers(out.c_str(), left, right, rate)) << "kept its own extension";
  ASSERT_EQ(left.size(), 11000u);
  EXPECT_EQ(rate, 48000.0);
  for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], ed.source[8000 + i]) << i;
  EXPECT_TRUE(ed.plug->sampler().takeMessage().empty()) << "success says nothing";

  // Every pad into a folder: the count and the folder in the message.
  const std::string folder = ed.dir.path() + "/all";
  fs::create_directories(folder);
  ed.prompts->PushPath(folder);
  grid.exportAllDialog_();
  ed.Settle();
  EXPECT_EQ(ed.plug->sampler().takeMessage(), "3 pads were saved as WAV files to:\n" + folder);
}

// The pad menu acts on the layer a hit at velocity 100 plays: of a pad with
// a soft layer below 100 and a loud one from 100 up it saves the loud one.
TEST(PadExport, ThePadMenuSavesTheLayerAHitAtVelocity100Plays) {
  PadEditor ed;
  VXPadGrid& grid = ed.Grid();
  const int key = grid.spec.keys[0];
  const std::vector<float> soft(4000, 0.125f), loud(4000, 0.25f);
  {
    Layer& layer = ed.plug->dsp().samplerLayer();
    Layer::WriteLock write(layer);
    Layer::ZoneArgs a;
    a.root = a.keyLo = a.keyHi = key;
    a.velHi = 100.0f / 127.0f;
    layer.addZone(soft, soft, a);
    a.velLo = a.velHi;
    a.velHi = 1.0f;
    layer.addZone(loud, loud, a);
  }
  grid.openMenu_(0, 0.0f, 0.0f);
  const std::string out = ed.dir.path() + "/pad.wav";
  ed.prompts->PushPath(out);
  grid.exportPadDialog_();
  ed.Settle();
  std::vector<float> left, right;
  double rate = 0.0;
  ASSERT_TRUE(Corvalith::readWavToBuffers(out.c_str(), left, right, rate));
  ASSERT_EQ(left.size(), loud.size());
  EXPECT_EQ(left.front(), 0.25f);
  EXPECT_EQ(left.back(), 0.25f);
}

TEST(PadExport, WithoutPadZonesNothingIsSavedAndTheMessageSaysSo) {
  PadEditor ed;
  const std::string folder = ed.dir.path();
  ed.prompts->PushPath(folder);
  ed.Grid().exportAllDialog_();
  ed.Settle();
  EXPECT_EQ(ed.plug->sampler().takeMessage(), "No sliced pads could be saved.");
  ed.Grid().menuPad = 0;
  ed.Grid().saveWtLib_();
  ed.Settle();
  EXPECT_EQ(ed.plug->sampler().takeMessage(), "The pad could not be saved to the wavetable library.");
}

// A copy onto an oscillator writes and decodes on a loader; the idle hub
// only puts the result in place, and a pad without a zone says so.
TEST(PadExport, CopiesRunAsLoaderJobsAndTheIdleHubPutsThemInPlace) {
  PadEditor ed;
  ed.SliceOnPads();
  VXPadGrid& grid = ed.Grid();
  constexpr int kSource[3] = {1015, 1016, 1017};
  constexpr double kSample = 1.0, kWavetable = 0.0, kCustomTable = 22.0;
  const int wave2 = Corvalith::kWaveParams[1];
  ASSERT_NE(ed.plug->GetParam(wave2)->Value(), kCustomTable);
  grid.openMenu_(1, 0.0f, 0.0f);
  grid.copyPad_(4); // "OSC 2 (Wavetable)"
  grid.copyPad_(0); // "OSC 1 (Sample)"
  auto* view = dynamic_cast<VXSamplerDisplay*>(ed.g->GetControlWithTag(21));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view->HintText(), "Copying the pad...");
  EXPECT_EQ(ed.plug->sampler().zoneCopiesRunning(), 2);
  EXPECT_NE(ed.plug->GetParam(wave2)->Value(), kCustomTable) << "nothing changes before the job is done";
  ed.Settle();
  ed.plug->OnIdle();
  EXPECT_EQ(ed.plug->sampler().zoneCopiesRunning(), 0);
  EXPECT_EQ(ed.plug->GetParam(wave2)->Value(), kCustomTable) << "oscillator 2 plays the pad as its table";
  EXPECT_EQ(ed.plug->GetParam(kSource[1])->Value(), kWavetable);
  ed.Settle(); // the oscillator's own sample load
  EXPECT_EQ(ed.plug->GetParam(kSource[0])->Value(), kSample);
  EXPECT_FALSE(ed.plug->oscContent().sampleName(0).empty());
  // The zones went while the menu was open: the copy says it could not be made.
  {
    Layer::WriteLock w(ed.plug->dsp().samplerLayer());
    ed.plug->dsp().samplerLayer().clearZones();
  }
  grid.copyPad_(6);
  EXPECT_EQ(ed.plug->sampler().takeMessage(), "This pad could not be copied.");
}

// Dragging a pad out saves it as the menu's save would: a loader job takes
// a free name and writes the file, three quick drags three files; the hint
// says what runs and then where the file went.
TEST(PadExport, DraggingAPadOutWritesAFreshFileEachTime) {
  // The hints stay up while the editor's clock stands, however long the saves take.
  vxplatform::ManualUiClock clock;
  PadEditor ed;
  ed.SliceOnPads();
  VXPadGrid& grid = ed.Grid();
  auto* view = dynamic_cast<VXSamplerDisplay*>(ed.g->GetControlWithTag(21));
  ASSERT_NE(view, nullptr);
  const IRECT pad = grid.padRect(0);
  for (int i = 0; i < 3; ++i) {
    grid.OnMouseDown(pad.MW(), pad.MH(), IMouseMod(true));
    grid.OnMouseDrag(pad.MW(), pad.T - 30.0f, 0.0f, -30.0f, IMouseMod(true));
    grid.OnMouseUp(pad.MW(), pad.T - 30.0f, IMouseMod(true));
  }
  EXPECT_STREQ(view->HintText(), "Saving the pad as a WAV file...");
  ed.Settle();
  ed.g->Draw(); // the grid takes the outcomes on its check
  EXPECT_TRUE(grid.padSaves.empty());
  const std::string stem = ed.plug->padExportStem();
  const std::string folder = Corvalith::padExportDir();
  std::vector<std::string> written;
  for (const char* suffix : {"_A01.wav", "_A01_2.wav", "_A01_3.wav"}) {
    EXPECT_TRUE(fs::exists(folder + "/" + stem + suffix)) << suffix;
    written.push_back(folder + "/" + stem + suffix);
  }
  EXPECT_FALSE(fs::exists(folder + "/" + stem + "_A01_4.wav"));
  EXPECT_NE(std::find(written.begin(), written.end(), grid.lastDragPath), written.end()) << grid.lastDragPath;
  const std::string said = "Saved " + fs::path(grid.lastDragPath).filename().string() + " in Exports/Pads (files cannot be dragged out here)";
  EXPECT_EQ(view->HintText(), said);
}

TEST(PadReport, TheReportListsPadsBanksSlicesAndThePress) {
  PadEditor ed;
  VXPadGrid& grid = ed.Grid();
  std::string rep = grid.DevReport();
  EXPECT_EQ(rep.rfind("PADS shown=1 count=16 mouse=-1\nPAD 1 36 ", 0), 0u) << rep;
  EXPECT_NE(rep.find("PADBANK bank=0 banks=8 w=30.0"), std::string::npos);
  EXPECT_NE(rep.find("PADVEL vel=0 byY=1 sel=-1\nPADDRAG path=-\n"), std::string::npos) << rep;
  EXPECT_EQ(rep.find("PADSLICE"), std::string::npos);
  ed.SliceOnPads();
  vxpads::Spec s = grid.spec;
  s.padCount = 32;
  grid.setSpec(s);
  rep = grid.DevReport();
  EXPECT_NE(rep.find("PAD 32 67 "), std::string::npos);
  EXPECT_NE(rep.find("banks=4"), std::string::npos);
  EXPECT_NE(rep.find("PADSLICE note=36 slice=0 cols=48\nPADSLICE note=37 slice=1 cols=48\nPADSLICE note=38 slice=2 cols=48\n"),
            std::string::npos)
      << rep;
  // A press selects the zone it plays in the zone matrix.
  const IRECT pad = grid.padRect(2);
  grid.OnMouseDown(pad.MW(), pad.MH(), IMouseMod(true));
  grid.OnMouseUp(pad.MW(), pad.MH(), IMouseMod(true));
  EXPECT_GE(grid.lastSelectedZone, 0);
  EXPECT_NE(grid.DevReport().find("PADVEL vel=100 byY=1 sel="), std::string::npos);
}

// The grid in every theme: 16 pads, three of them showing their slices, then 32 pads in two rows.
TEST(PadPictures, EachThemeMatchesItsReferencePicturesAt16And32Pads) {
  for (int theme = 0; theme < vxprefs::kNumThemes; ++theme) {
    PadEditor ed(theme);
    ed.SliceOnPads();
    VXPadGrid& grid = ed.Grid();
    ASSERT_FALSE(grid.IsHidden());
    const IRECT area = grid.GetRECT();
    ASSERT_GT(area.W(), 100.0f);
    const std::string t = std::to_string(theme);
    grid.SetDirty(false);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "pads16_theme" + t + ".png");
    vxpads::Spec s = grid.spec;
    s.padCount = 32;
    grid.setSpec(s);
    testsupport::ExpectMatchesReference(*ed.g, area, "sampler", "pads32_theme" + t + ".png");
  }
}

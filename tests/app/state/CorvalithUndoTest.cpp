// The instrument's undo history: the 64-entry ring, merging of edits, jumps,
// undo of the state outside the parameters, A/B compare and the oscillator copy.
#include "app/Corvalith.h"

#include "framework/plugin/IParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

std::unique_ptr<Corvalith> makePlug() { return std::make_unique<Corvalith>(iplug::InstanceInfo{}); }

// A parameter edit from the editor, as a control makes it.
void edit(Corvalith& plug, int idx, double normalized) {
  plug.SendParamFromUIGestured(idx, normalized);
}

TEST(CorvalithUndo, TheRingKeepsTheLast64StepsAndACaptureDropsTheRedoSteps) {
  auto plug = makePlug();
  for (int i = 0; i < 65; ++i) plug->captureUndoState(std::to_string(i).c_str());
  EXPECT_EQ(plug->undoRing().count(), 64);
  EXPECT_EQ(plug->undoRing().cursor(), 63);
  EXPECT_EQ(plug->undoRing().at(0)->label, "1");
  ASSERT_TRUE(plug->doUndo());
  ASSERT_TRUE(plug->doUndo());
  plug->captureUndoState("new");
  EXPECT_EQ(plug->undoRing().count(), plug->undoRing().cursor() + 1);
  EXPECT_FALSE(plug->doRedo());
}

TEST(CorvalithUndo, UndoRedoAndJumpsBringBackParameterValues) {
  auto plug = makePlug();
  plug->resetUndoHistory("Init");
  constexpr int kParam = 5;
  const double start = plug->GetParam(kParam)->Value();
  edit(*plug, kParam, 0.2);
  const double first = plug->GetParam(kParam)->Value();
  plug->captureUndoState("break");  // ends the merge window
  edit(*plug, kParam, 0.9);
  const double second = plug->GetParam(kParam)->Value();
  ASSERT_NE(first, second);
  ASSERT_EQ(plug->undoRing().count(), 4);

  ASSERT_TRUE(plug->undoTo(0));
  EXPECT_EQ(plug->GetParam(kParam)->Value(), start);
  EXPECT_FALSE(plug->undoTo(0)) << "a jump to the current position does nothing";
  ASSERT_TRUE(plug->doRedo());
  EXPECT_EQ(plug->GetParam(kParam)->Value(), first);
  ASSERT_TRUE(plug->undoTo(3));
  EXPECT_EQ(plug->GetParam(kParam)->Value(), second);
  EXPECT_FALSE(plug->doRedo());
}

TEST(CorvalithUndo, ParameterAndNonParameterEditsNeverMergeWithEachOther) {
  auto plug = makePlug();
  plug->resetUndoHistory("Init");
  plug->setMacroName(0, "x");
  plug->pushAuxUndo(true);
  edit(*plug, 5, 0.3);  // right after a non-parameter edit: a step of its own
  plug->pushAuxUndo(true);  // and the other way round
  plug->pushAuxUndo(true);  // merges with the one before
  EXPECT_EQ(plug->undoRing().count(), 4);
  plug->pushAuxUndo(false);
  EXPECT_EQ(plug->undoRing().count(), 5);
  EXPECT_EQ(plug->undoRing().current()->label, "Matrix / Editor");
}

// While the history is held (a loader or a gesture moving many values),
// edits apply but record no step of any kind; starting the history again
// still records its one entry and leaves the hold as it was.
TEST(CorvalithUndo, NothingRecordsAStepWhileTheHistoryIsHeld) {
  auto plug = makePlug();
  constexpr int kParam = 5;
  plug->resetUndoHistory("Init");
  const double start = plug->GetParam(kParam)->Value();
  plug->setUndoSuppressed(true);
  edit(*plug, kParam, 0.3);
  const double held = plug->GetParam(kParam)->Value();
  plug->setMacroName(0, "x");
  plug->pushAuxUndo(false);
  plug->pushAuxUndo(true);
  plug->captureUndoState("held");
  EXPECT_EQ(plug->undoRing().count(), 1);
  EXPECT_EQ(plug->undoRing().current()->label, "Init");
  EXPECT_EQ(plug->undoRing().current()->params[kParam], start) << "nor is the step there rewritten";

  plug->resetUndoHistory("Preset");
  EXPECT_EQ(plug->undoRing().count(), 1);
  EXPECT_EQ(plug->undoRing().current()->label, "Preset");
  EXPECT_TRUE(plug->undoSuppressed());

  plug->setUndoSuppressed(false);
  edit(*plug, kParam, 0.8);
  ASSERT_EQ(plug->undoRing().count(), 2);
  ASSERT_TRUE(plug->doUndo());
  EXPECT_EQ(plug->GetParam(kParam)->Value(), held) << "the fresh history's entry holds what the held edit left";
}

TEST(CorvalithUndo, UndoBringsBackRoutesCurvesShapesAndMacroNames) {
  auto plug = makePlug();
  plug->addExtraModSlot(3, 40, 0.5f);
  const Corvalith::RemapNode bent[3] = {{0.0f, 0.0f}, {0.3f, 0.8f}, {1.0f, 1.0f}};
  plug->setRemapNodes(2, bent, 3);
  const vxlfo::Node nodes[2] = {{0.0f, 1.0f, 0.0f, 0}, {1.0f, -1.0f, 0.0f, 1}};
  plug->setLfoNodes(4, nodes, 2);
  plug->setMacroName(2, "Before");
  plug->resetUndoHistory("Baseline");

  // Changes outside the parameters; the route edits, quick one after the
  // other, record one merged step holding all of them.
  plug->initRemapBankIdentity();
  plug->setLfoNodes(4, nullptr, 0);
  plug->setMacroName(2, "After");
  plug->dsp().extraRoutes().clear();
  plug->addExtraModSlot(9, 300, -1.0f);
  plug->addExtraModSlot(10, 301, 0.25f);
  ASSERT_EQ(plug->undoRing().count(), 2);

  ASSERT_TRUE(plug->doUndo());
  ASSERT_EQ(plug->dsp().extraRoutes().count(), 1);
  EXPECT_EQ(plug->dsp().extraRoutes().at(0).dest, 40);
  EXPECT_EQ(plug->modView().remapNodes(2).size(), 3u);
  EXPECT_EQ(plug->lfoNodesSnapshot(4).size(), 2u);
  EXPECT_EQ(plug->modView().macroName(2), "Before");
  EXPECT_EQ(plug->undoRing().count(), 2) << "an undo records no step of its own";
  EXPECT_EQ(plug->undoRing().cursor(), 0);

  ASSERT_TRUE(plug->doRedo());
  EXPECT_EQ(plug->dsp().extraRoutes().count(), 2);
  EXPECT_EQ(plug->modView().remapNodes(2).size(), 2u);
  EXPECT_TRUE(plug->lfoNodesSnapshot(4).empty());
  EXPECT_EQ(plug->modView().macroName(2), "After");
}

TEST(CorvalithUndo, ABSwitchKeepsValuesWhenTheOtherSlotIsEmptyAndAppliesItOtherwise) {
  auto plug = makePlug();
  constexpr int kParam = 5;
  iplug::IParam* p = plug->GetParam(kParam);
  p->SetNormalized(0.25);
  const double a = p->Value();
  plug->abSwitch();  // B was empty: both slots now hold A's values
  EXPECT_EQ(p->Value(), a);
  ASSERT_TRUE(plug->abSnapshots().valid[0] && plug->abSnapshots().valid[1]);
  EXPECT_EQ(plug->abSnapshots().values[0], plug->abSnapshots().values[1]);

  p->SetNormalized(0.75);  // edit B
  const double b = p->Value();
  const int steps = plug->undoRing().count();
  plug->abSwitch();  // back to A
  EXPECT_EQ(p->Value(), a);
  plug->abSwitch();  // and to B
  EXPECT_EQ(p->Value(), b);
  EXPECT_EQ(plug->undoRing().count(), steps) << "a switch records no undo step";
  plug->abCopyAtoB();
  EXPECT_EQ(plug->abSnapshots().values[1], plug->abSnapshots().values[0]);
}

TEST(CorvalithUndo, OscillatorCopyIsOneUndoStepWithRouteTwins) {
  auto plug = makePlug();
  // Oscillator level destinations 7, 8, 9 for oscillators 1, 2, 3.
  plug->addExtraModSlot(20, 7, 0.5f);   // into oscillator 1: gains a twin into oscillator 2
  plug->addExtraModSlot(21, 8, -0.5f);  // into oscillator 2: replaced by the copy
  plug->addExtraModSlot(22, 9, 0.1f);   // into oscillator 3: untouched
  plug->resetUndoHistory("Init");
  EXPECT_FALSE(plug->copyOscillator(1, 1));
  EXPECT_FALSE(plug->copyOscillator(0, 3));

  ASSERT_TRUE(plug->copyOscillator(0, 1));
  const auto& routes = plug->dsp().extraRoutes();
  ASSERT_EQ(routes.count(), 3);
  EXPECT_EQ(routes.at(0).dest, 7);
  EXPECT_EQ(routes.at(1).dest, 9);
  EXPECT_EQ(routes.at(2).dest, 8);
  EXPECT_EQ(routes.at(2).source, 20);
  EXPECT_EQ(plug->undoRing().count(), 2);
  EXPECT_EQ(plug->undoRing().current()->label, "Copy OSC 1 to OSC 2");

  ASSERT_TRUE(plug->doUndo());
  ASSERT_EQ(routes.count(), 3);
  EXPECT_EQ(routes.at(1).dest, 8);
  EXPECT_EQ(routes.at(1).source, 21);
}

// Undo and redo across an oscillator copy bring back what the oscillator
// played, not only its parameters.
TEST(CorvalithUndo, UndoAcrossAnOscillatorCopyBringsBackItsContent) {
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  std::vector<float> glass(2 * 512), reed(512);
  for (std::size_t i = 0; i < glass.size(); ++i) glass[i] = std::sin(0.05f * static_cast<float>(i));
  for (std::size_t i = 0; i < reed.size(); ++i) reed[i] = static_cast<float>(i) / 512.0f - 0.5f;
  plug.setCustomWT(0, glass.data(), 2);
  plug.setImportedWtName(0, "Glass");
  plug.setCustomWT(1, reed.data(), 1);
  plug.setImportedWtName(1, "Reed");
  auto wave = [&](int o) {
    r.render(64);
    plug.flushPendingPublishes_();
    std::vector<float> v;
    for (int f = 0; f < plug.displayFrameCount(o); ++f)
      for (int i = 0; i < 512; ++i) v.push_back(plug.getWTSample(o, f, i));
    return v;
  };
  ASSERT_EQ(wave(1), reed);
  plug.resetUndoHistory("Init");

  ASSERT_TRUE(plug.copyOscillator(0, 1));
  EXPECT_EQ(wave(1), glass);
  EXPECT_EQ(plug.oscContent().importedWtName(1), "Glass");
  ASSERT_TRUE(plug.doUndo());
  EXPECT_EQ(wave(1), reed);
  EXPECT_EQ(plug.oscContent().importedWtName(1), "Reed");
  EXPECT_EQ(wave(0), glass) << "the source oscillator keeps its own";
  ASSERT_TRUE(plug.doRedo());
  EXPECT_EQ(wave(1), glass);
  EXPECT_EQ(plug.oscContent().importedWtName(1), "Glass");
}

// Level in dBFS of the left channel over [from, to).
double levelDb(const testsupport::StereoBuffer& b, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += b.left[i] * b.left[i];
  return 10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

// Every whole-state change is heard through a fade: the sound fades out,
// stays silent while the change is applied and fades back in, so old and new
// sound never meet in a click.
TEST(CorvalithUndo, WholeStateChangesFadeOutHoldAndFadeBackIn) {
  struct Case {
    const char* name;
    std::function<void(Corvalith&)> prepare, change;
  };
  iplug::IByteChunk saved;
  const Case cases[] = {
      {"undo",
       [](Corvalith& p) {
         p.resetUndoHistory("Init");
         p.captureUndoState("before");
       },
       [](Corvalith& p) { p.doUndo(); }},
      {"A/B switch", [](Corvalith& p) { p.abSwitch(); }, [](Corvalith& p) { p.abSwitch(); }},
      {"oscillator copy", [](Corvalith&) {}, [](Corvalith& p) { p.copyOscillator(0, 1); }},
      {"state restore", [&](Corvalith& p) { p.SerializeState(saved); },
       [&](Corvalith& p) { p.UnserializeState(saved, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::OfflineRender r;
    c.prepare(r.plug());
    r.noteOn(0, 60);
    r.skip(9600);
    const double steady = levelDb(r.render(2400), 0, 2400);
    ASSERT_GT(steady, -40.0);
    c.change(r.plug());
    const auto after = r.render(9600);
    // 12 ms fade-out, then at least 35 ms of silence, then 90 ms back in.
    EXPECT_LT(levelDb(after, 624, 2200), steady - 80.0);
    EXPECT_GT(levelDb(after, 8000, 9600), steady - 6.0);
  }
}

// Undo steps carry the sampler's zone list: undo and redo bring back the
// zones each step saw. A step taken while a loader runs holds none, and the
// idle tick folds the loader's zones into it once the loader is done.
TEST(CorvalithUndo, StepsCarryTheSamplerZones) {
  using Layer = vxnode::PolySamplerLayer;
  auto plug = makePlug();
  Layer& layer = plug->dsp().samplerLayer();
  auto addZone = [&](int lo, int hi) {
    Layer::ZoneArgs a;
    a.keyLo = lo;
    a.keyHi = hi;
    layer.addZone(std::vector<float>(1000, 0.1f), {}, a);
  };
  auto tops = [&] {
    std::vector<int> v;
    for (const Layer::Zone& z : layer.cloneZones()) v.push_back(z.keyHi);
    return v;
  };
  addZone(0, 59);
  plug->resetUndoHistory("Init");
  addZone(60, 127);
  plug->captureUndoState("Second Zone");
  ASSERT_TRUE(plug->doUndo());
  EXPECT_EQ(tops(), std::vector<int>{59});
  ASSERT_TRUE(plug->doRedo());
  EXPECT_EQ(tops(), (std::vector<int>{59, 127}));

  plug->loadersInFlight().fetch_add(1);
  plug->captureUndoState("During A Load");
  EXPECT_FALSE(plug->undoRing().current()->zones);
  layer.removeZone(0);
  plug->OnIdle();
  EXPECT_FALSE(plug->undoRing().current()->zones) << "nothing is taken while the loader runs";
  plug->loadersInFlight().fetch_sub(1);
  plug->OnIdle();
  ASSERT_TRUE(plug->undoRing().current()->zones);
  ASSERT_TRUE(plug->doUndo());
  EXPECT_EQ(tops(), (std::vector<int>{59, 127}));
  ASSERT_TRUE(plug->doRedo());
  EXPECT_EQ(tops(), std::vector<int>{127}) << "the loader's result is the step's zones";
}

// An undo step with an instrument streamed from disk brings its zones back
// with their streams: a held note still plays the whole sample, not only the
// part of it held in memory (a third of a second), so one second in it sounds
// as loud as before the undo.
TEST(CorvalithUndo, AStreamedInstrumentPlaysWholeAfterAnUndo) {
  constexpr int kSamplerOn = 292, kDiskStream = 1118;
  testsupport::TempDir dir;
  testsupport::OfflineRender r{48000.0, 64};
  Corvalith& plug = r.plug();
  for (int p : {1337, 1338, 1339}) plug.GetParam(p)->Set(0.0); // oscillators off: the sampler alone
  plug.GetParam(kSamplerOn)->Set(1.0);
  plug.GetParam(kDiskStream)->Set(1.0);
  r.waitForStreamsEachBlock();
  r.render(64);
  testsupport::writeWav(dir.path() + "/long.wav", testsupport::sine(440.0, 48000.0, 96000, 0.3));
  std::ofstream(dir.path() + "/long.sfz") << "<global> ampeg_release=0.05\n<region> sample=long.wav key=60 pitch_keycenter=60\n";
  ASSERT_EQ(plug.loadSfz(dir.path() + "/long.sfz", true, true, false, -1, 255), 1);
  vxnode::PolySamplerLayer& layer = plug.dsp().samplerLayer();
  std::int64_t frames = 0;
  ASSERT_TRUE(layer.zoneIsStreamed(0, frames));
  const auto oneSecondIn = [&] {
    r.noteOn(r.position(), 60, 100);
    const testsupport::StereoBuffer held = r.render(52800);
    r.noteOff(r.position(), 60);
    r.skip(24000);
    return levelDb(held, 48000, 52800);
  };
  const double before = oneSecondIn();
  ASSERT_GT(before, -30.0);
  plug.resetUndoHistory("Init");
  edit(plug, 5, 0.3);
  ASSERT_TRUE(plug.doUndo());
  EXPECT_TRUE(layer.zoneIsStreamed(0, frames));
  EXPECT_NEAR(oneSecondIn(), before, 0.5);
  ASSERT_TRUE(plug.doRedo());
  EXPECT_NEAR(oneSecondIn(), before, 0.5) << "and after the redo";
}

// A preset file may have been renamed since it was saved: the name its load
// gives (the file's) is the name of the history's first step, so undoing an
// edit made after the load keeps the name the header shows.
TEST(CorvalithUndo, TheFirstStepAfterALoadHoldsTheNameTheLoadGave) {
  testsupport::TempDir dir;
  auto plug = makePlug();
  const std::string file = dir.path() + "/Renamed.vxwp";
  plug->setPresetName("Saved As");
  ASSERT_TRUE(plug->saveVxwpFile(file.c_str()));
  ASSERT_TRUE(plug->requestPresetLoad(Corvalith::kPresetKindFile, file.c_str(), "Renamed"));
  ASSERT_EQ(plug->presetName(), "Renamed");
  edit(*plug, 5, 0.3);
  ASSERT_EQ(plug->undoRing().count(), 2);
  ASSERT_TRUE(plug->doUndo());
  EXPECT_EQ(plug->presetName(), "Renamed");
  ASSERT_TRUE(plug->doRedo());
  EXPECT_EQ(plug->presetName(), "Renamed");
  // Only a history of one step takes the name: past the first edit, the
  // steps keep the names they were taken with.
  ASSERT_TRUE(plug->doUndo());
  plug->setPresetName("Elsewhere");
  plug->refreshUndoBaselineIdentity();
  ASSERT_TRUE(plug->doRedo());
  EXPECT_EQ(plug->presetName(), "Renamed");
}

} // namespace

// Program presets on the instrument: save and load round trips, every way a
// load can fail leaving the state exactly as it was, the older layouts, the
// request path with its parked requests, drops, audition and the init patch.
#include <gtest/gtest.h>

#include "framework/platform/UiClock.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/plugin/IParam.h"
#include "presets/ProgramPreset.h"
#include "presets/VXCrypt.h"
#include "presets/VXZ.h"
#include "state/StateChunk.h"
#include "prefs/VXPrefs.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace fs = std::filesystem;
using testsupport::OfflineRender;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kCutoff = 22, kRelease = 6, kWave = 1, kUnison = 37;

Bytes stateOf(Corvalith& plug) {
  iplug::IByteChunk c;
  EXPECT_TRUE(plug.SerializeState(c));
  return Bytes(c.GetData(), c.GetData() + c.Size());
}

void setParam(Corvalith& plug, int idx, double value) {
  plug.GetParam(idx)->Set(value);
  plug.OnParamChange(idx);
}

Bytes readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeAll(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct Fixture {
  testsupport::TempDir dir;
  OfflineRender render;
  Corvalith& plug = render.plug();
  Fixture() { plug.setQuietLoad(true); }
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  // A preset with a few values apart from the defaults, saved under `name`.
  std::string savedPreset(const std::string& name) {
    setParam(plug, kCutoff, 1234.0);
    setParam(plug, kRelease, 700.0);
    const std::string p = path(name);
    EXPECT_TRUE(plug.saveVxwpFile(p.c_str()));
    setParam(plug, kCutoff, 20000.0);
    setParam(plug, kRelease, 34.0);
    return p;
  }
};

} // namespace

TEST(ProgramPreset, SaveAndLoadRoundTripTheWholeState) {
  Fixture f;
  setParam(f.plug, kCutoff, 1234.0);
  setParam(f.plug, kUnison, 5.0);
  const std::string p = f.path("Glass.vxwp");
  ASSERT_TRUE(f.plug.saveVxwpFile(p.c_str()));
  // Taken after the save, which stamps the metadata the state carries.
  const Bytes atSave = stateOf(f.plug);
  EXPECT_EQ(f.plug.presetPath(), p);
  const Bytes file = readAll(p);
  EXPECT_TRUE(vxcrypt::isSealed(file.data(), file.size()));

  setParam(f.plug, kCutoff, 300.0);
  setParam(f.plug, kUnison, 1.0);
  ASSERT_TRUE(f.plug.loadVxwpFile(p.c_str())) << f.plug.lastLoadError();
  EXPECT_EQ(stateOf(f.plug), atSave);
  ASSERT_EQ(f.plug.undoRing().count(), 1);
  EXPECT_EQ(f.plug.undoRing().current()->label, "Preset: Glass");
}

TEST(ProgramPreset, SaveStampsTimesEngineAndCategory) {
  Fixture f;
  const std::string bassDir = vxprefs::presetsDir() + "/Bass";
  fs::create_directories(bassDir);
  const std::string first = bassDir + "/Sub.vxwp";
  ASSERT_TRUE(f.plug.saveVxwpFile(first.c_str()));
  vxmeta::PresetMeta m;
  ASSERT_TRUE(vxpreset::readClearMeta(first, m));
  EXPECT_EQ(m.category, "Bass");
  EXPECT_EQ(m.engine, "1.1.1");
  EXPECT_FALSE(m.created.empty());
  EXPECT_EQ(m.created, m.modified);

  // Saving again over the current preset keeps "created".
  vxmeta::PresetMeta older = f.plug.presetMeta();
  older.created = "2001-01-01T00:00:00Z";
  f.plug.setPresetMeta(older);
  ASSERT_TRUE(f.plug.saveVxwpFile(first.c_str()));
  ASSERT_TRUE(vxpreset::readClearMeta(first, m));
  EXPECT_EQ(m.created, "2001-01-01T00:00:00Z");
  // A new name starts a new "created"; a file directly in the folder gets no category.
  f.plug.setPresetMeta(vxmeta::PresetMeta{});
  const std::string top = vxprefs::presetsDir() + "/Top.vxwp";
  ASSERT_TRUE(f.plug.saveVxwpFileWithMeta(top.c_str(), vxmeta::PresetMeta{}));
  ASSERT_TRUE(vxpreset::readClearMeta(top, m));
  EXPECT_NE(m.created, "2001-01-01T00:00:00Z");
  EXPECT_TRUE(m.category.empty());

  // A save that cannot be written puts the metadata back and touches nothing.
  f.plug.setPresetMeta(older);
  vxmeta::PresetMeta wanted;
  wanted.author = "Someone";
  EXPECT_FALSE(f.plug.saveVxwpFileWithMeta((f.path("no/such/dir") + "/X.vxwp").c_str(), wanted));
  EXPECT_EQ(f.plug.presetMeta(), older);
}

TEST(ProgramPreset, FailedLoadsLeaveTheStateByteIdenticalAndSayWhy) {
  Fixture f;
  const std::string good = f.savedPreset("Good.vxwp");
  const Bytes file = readAll(good);
  Bytes packed;
  const Bytes chunk = stateOf(f.plug);
  ASSERT_TRUE(vxz::compress(chunk.data(), chunk.size(), packed));

  Bytes flippedTag = file;
  flippedTag.back() ^= 0x40;
  Bytes flippedMeta = file;
  flippedMeta[12] ^= 0x01;
  Bytes sealedGarbage;
  const Bytes garbage(40, 0x5A);
  const std::string older = f.path("Older.vxwp");
  ASSERT_TRUE(f.plug.savePresetFile(older.c_str(), "Older"));
  const Bytes legacy = readAll(older);
  ASSERT_TRUE(vxpreset::isLegacy(legacy.data(), legacy.size()));
  ASSERT_TRUE(vxcrypt::sealWithMeta(garbage.data(), garbage.size(), 4, nullptr, 0, sealedGarbage));
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty", {}, vxpreset::kMsgEmpty},
      {"truncated", Bytes(file.begin(), file.begin() + static_cast<long>(file.size() / 2)), vxpreset::kMsgCorrupted},
      {"cut inside the seal's header", Bytes(file.begin(), file.begin() + 9), vxpreset::kMsgCorrupted},
      {"wrong tag", flippedTag, vxpreset::kMsgCorrupted},
      {"edited metadata", flippedMeta, vxpreset::kMsgCorrupted},
      {"unsealed container", packed, vxpreset::kMsgRejected},
      {"sealed short chunk", sealedGarbage, vxpreset::kMsgRejected},
      // The older layout: cut inside its chunk, cut to its header, and a whole
      // file whose chunk is not a state.
      {"older layout truncated", Bytes(legacy.begin(), legacy.begin() + static_cast<long>(legacy.size() / 2)),
       vxpreset::kMsgRejected},
      {"older layout header only", Bytes(legacy.begin(), legacy.begin() + 6), vxpreset::kMsgRejected},
      {"older layout, no state", vxpreset::buildLegacy("Junk", garbage.data(), garbage.size()), vxpreset::kMsgRejected},
  };
  setParam(f.plug, kWave, 12.0);
  const Bytes before = stateOf(f.plug);
  for (const Case& c : cases) {
    const std::string p = f.path(std::string(c.name) + ".vxwp");
    writeAll(p, c.bytes);
    EXPECT_FALSE(f.plug.loadVxwpFile(p.c_str())) << c.name;
    EXPECT_EQ(f.plug.lastLoadError(), c.message) << c.name;
    EXPECT_EQ(stateOf(f.plug), before) << c.name;
  }
  EXPECT_FALSE(f.plug.loadVxwpFile(f.path("missing.vxwp").c_str()));
  EXPECT_EQ(f.plug.lastLoadError(), vxpreset::kMsgOpen);
}

TEST(ProgramPreset, OlderLayoutsLoad) {
  Fixture f;
  // The older layouts carry their metadata only inside the state.
  vxmeta::PresetMeta own;
  own.author = "Ann";
  own.tags = "warm, glass";
  own.desc = "kept inside the state";
  f.plug.setPresetMeta(own);
  setParam(f.plug, kCutoff, 777.0);
  const Bytes chunk = stateOf(f.plug);
  setParam(f.plug, kCutoff, 20000.0);
  Bytes sealedRaw;
  ASSERT_TRUE(vxcrypt::sealWithMeta(chunk.data(), chunk.size(), 2, nullptr, 0, sealedRaw));
  const Bytes legacy = vxpreset::buildLegacy("Old Name", chunk.data(), chunk.size());
  struct Case {
    const char* name;
    Bytes bytes;
  };
  for (const Case& c : {Case{"sealed raw chunk", sealedRaw}, Case{"unsealed raw chunk", chunk}, Case{"legacy VXPR", legacy}}) {
    setParam(f.plug, kCutoff, 20000.0);
    const std::string p = f.path("old.vxwp");
    writeAll(p, c.bytes);
    vxmeta::PresetMeta earlier;
    earlier.author = "Someone Else";
    earlier.tags = "bass";
    f.plug.setPresetMeta(earlier);
    ASSERT_TRUE(f.plug.loadVxwpFile(p.c_str())) << c.name << ": " << f.plug.lastLoadError();
    EXPECT_DOUBLE_EQ(f.plug.GetParam(kCutoff)->Value(), 777.0) << c.name;
    // Saved again (the save dialog offers the current author and tags), the
    // preset keeps its own.
    const std::string again = f.path("again.vxwp");
    ASSERT_TRUE(f.plug.saveVxwpFile(again.c_str())) << c.name;
    vxmeta::PresetMeta saved;
    ASSERT_TRUE(vxpreset::readClearMeta(again, saved)) << c.name;
    EXPECT_EQ(saved.author, own.author) << c.name;
    EXPECT_EQ(saved.tags, own.tags) << c.name;
    EXPECT_EQ(saved.desc, own.desc) << c.name;
  }
  // The legacy writer's output reads back with its name.
  const std::string p = f.path("legacy.vxwp");
  setParam(f.plug, kCutoff, 555.0);
  ASSERT_TRUE(f.plug.savePresetFile(p.c_str(), "Glass"));
  setParam(f.plug, kCutoff, 20000.0);
  std::string name;
  ASSERT_TRUE(f.plug.loadPresetFile(p.c_str(), &name));
  EXPECT_EQ(name, "Glass");
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kCutoff)->Value(), 555.0);
  // Truncated after the name: nothing loads, and the reason is given.
  const Bytes cut(legacy.begin(), legacy.begin() + 12 + 8);
  writeAll(p, cut);
  const Bytes before = stateOf(f.plug);
  f.plug.setQuietLoad(true);
  EXPECT_FALSE(f.plug.loadVxwpFile(p.c_str()));
  EXPECT_EQ(f.plug.lastLoadError(), vxpreset::kMsgRejected);
  EXPECT_EQ(stateOf(f.plug), before);
}

TEST(PresetRequests, ParkWhileLoadersRunAndOnlyTheLatestApplies) {
  Fixture f;
  const std::string a = f.savedPreset("A.vxwp");
  setParam(f.plug, kCutoff, 999.0);
  const std::string b = f.path("B.vxwp");
  ASSERT_TRUE(f.plug.saveVxwpFile(b.c_str()));
  setParam(f.plug, kCutoff, 20000.0);

  EXPECT_FALSE(f.plug.requestPresetLoad(0, a.c_str(), "A"));
  EXPECT_FALSE(f.plug.requestPresetLoad(1, "", "A"));
  f.plug.loadersInFlight().fetch_add(1);
  EXPECT_FALSE(f.plug.loadVxwpFile(a.c_str())) << "a direct load refuses while loaders run";
  EXPECT_TRUE(f.plug.requestPresetLoad(1, a.c_str(), "A"));
  EXPECT_TRUE(f.plug.requestPresetLoad(1, b.c_str(), "B"));
  f.plug.drainPendingPreset_();
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kCutoff)->Value(), 20000.0) << "nothing applies while a loader runs";
  f.plug.loadersInFlight().fetch_sub(1);
  f.plug.drainPendingPreset_();
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kCutoff)->Value(), 999.0);
  EXPECT_EQ(f.plug.presetName(), "B");
  EXPECT_EQ(f.plug.presetPath(), b);
  EXPECT_EQ(f.plug.pendingPresetKind(), 0);
}

TEST(PresetRequests, FailedPathsAreKeptUntilTheyLoadAndInitClearsThePath) {
  Fixture f;
  const std::string p = f.path("Flaky.vxwp");
  writeAll(p, Bytes(10, 1));
  ASSERT_TRUE(f.plug.requestPresetLoad(1, f.savedPreset("Ok.vxwp").c_str(), "Ok"));
  EXPECT_FALSE(f.plug.requestPresetLoad(1, p.c_str(), "Flaky"));
  EXPECT_EQ(f.plug.presetName(), "Ok") << "a failed load keeps the old name";
  EXPECT_EQ(f.plug.failedPresetPaths().count(p), 1u);
  ASSERT_TRUE(f.plug.saveVxwpFile(p.c_str()));
  ASSERT_TRUE(f.plug.requestPresetLoad(1, p.c_str(), "Flaky"));
  EXPECT_EQ(f.plug.failedPresetPaths().count(p), 0u);

  ASSERT_TRUE(f.plug.requestPresetLoad(3, nullptr, "Init"));
  EXPECT_EQ(f.plug.presetName(), "Init");
  EXPECT_TRUE(f.plug.presetPath().empty());
}

// "MIDI Out" is the user's routing to another instrument, not part of a
// sound: a preset saved with it off, and the init patch, leave it on.
TEST(PresetRequests, KeepTheUsersMidiOut) {
  constexpr int kMidiOut = 1521;
  Fixture f;
  setParam(f.plug, kMidiOut, 0.0);
  const std::string p = f.savedPreset("quiet.vxwp");
  setParam(f.plug, kMidiOut, 1.0);
  ASSERT_TRUE(f.plug.requestPresetLoad(1, p.c_str(), "quiet"));
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kCutoff)->Value(), 1234.0) << "the preset's sound loaded";
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kMidiOut)->Value(), 1.0);
  ASSERT_TRUE(f.plug.requestPresetLoad(3, nullptr, "Init"));
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kMidiOut)->Value(), 1.0);
  EXPECT_DOUBLE_EQ(f.plug.undoRing().current()->params[kMidiOut], 1.0) << "the new history starts with it";
}

// A musician who picked A = 432 Hz keeps it across preset loads and Init:
// the loaded sound plays at 432 Hz, not at the preset's 440 Hz, unless the
// preset brings its own tuning table. A tuning file dropped by hand ends the
// choice: "Ref Freq" reads 440 Hz, "Master Tune" keeps its value, undoing to
// the import does not bring 432 Hz back, and later loads stay at 440 Hz.
TEST(PresetRequests, KeepTheUsersA432Reference) {
  constexpr int kRefFreq = 316, kMasterTune = 34;
  Fixture f;
  constexpr int kDrift = 310;
  const auto noteHz = [&f](double expected) {
    setParam(f.plug, kDrift, 0.0); // a steady pitch to measure
    f.plug.OnIdle();
    f.render.noteOn(f.render.position(), 69, 100);
    const auto sound = f.render.render(4800 + 32768);
    f.render.noteOff(f.render.position(), 69);
    f.render.skip(24000);
    return testsupport::dominantFrequency(sound.left, f.render.sampleRate(), expected * 0.95, expected * 1.05, 4800, 32768);
  };
  const std::string plain = f.savedPreset("plain.vxwp");
  std::ofstream(f.path("five.scl")) << "! five.scl\nFive\n5\n!\n240.0\n480.0\n720.0\n960.0\n2/1\n";
  ASSERT_TRUE(f.plug.loadSCLFile(f.path("five.scl").c_str()));
  const std::string scaled = f.savedPreset("scaled.vxwp");
  ASSERT_TRUE(f.plug.requestPresetLoad(1, plain.c_str(), "plain"));
  const double at440 = noteHz(440.0);

  setParam(f.plug, kRefFreq, 1.0);
  const double tune432 = f.plug.GetParam(kMasterTune)->Value();
  ASSERT_NEAR(tune432, -31.8, 0.05);
  const double at432 = noteHz(432.0);
  EXPECT_NEAR(1200.0 * std::log2(at432 / at440), -31.8, 1.5);

  for (int kind : {1, 3}) {
    SCOPED_TRACE(kind == 1 ? "preset" : "Init");
    ASSERT_TRUE(f.plug.requestPresetLoad(kind, kind == 1 ? plain.c_str() : nullptr, kind == 1 ? "plain" : "Init"));
    EXPECT_DOUBLE_EQ(f.plug.GetParam(kRefFreq)->Value(), 1.0);
    EXPECT_DOUBLE_EQ(f.plug.GetParam(kMasterTune)->Value(), tune432);
    EXPECT_DOUBLE_EQ(f.plug.undoRing().current()->params[kRefFreq], 1.0) << "the new history starts with it";
    EXPECT_NEAR(1200.0 * std::log2(noteHz(432.0) / at432), 0.0, 1.5);
  }
  ASSERT_TRUE(f.plug.requestPresetLoad(1, scaled.c_str(), "scaled"));
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kRefFreq)->Value(), 0.0) << "the preset's own tuning table holds";

  ASSERT_TRUE(f.plug.requestPresetLoad(1, plain.c_str(), "plain"));
  ASSERT_DOUBLE_EQ(f.plug.GetParam(kRefFreq)->Value(), 1.0);
  std::ofstream(f.path("bad.tun")) << "not a tuning";
  EXPECT_TRUE(f.plug.handleDroppedPresetOrTuning(f.path("bad.tun").c_str()));
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kRefFreq)->Value(), 1.0) << "a refused file changes nothing";
  EXPECT_TRUE(f.plug.handleDroppedPresetOrTuning(f.path("five.scl").c_str()));
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kRefFreq)->Value(), 0.0);
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kMasterTune)->Value(), tune432);
  EXPECT_DOUBLE_EQ(f.plug.undoRing().current()->params[kRefFreq], 0.0);
  ASSERT_TRUE(f.plug.requestPresetLoad(1, plain.c_str(), "plain"));
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kRefFreq)->Value(), 0.0) << "the choice was given up for the tuning file";
}

TEST(PresetRequests, DroppedFilesByExtension) {
  Fixture f;
  const std::string p = f.savedPreset("Warm.VXWP");
  EXPECT_TRUE(f.plug.handleDroppedPresetOrTuning(p.c_str()));
  EXPECT_EQ(f.plug.presetName(), "Warm");
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kCutoff)->Value(), 1234.0);
  EXPECT_FALSE(f.plug.handleDroppedPresetOrTuning(f.path("a.wav").c_str()));
  EXPECT_FALSE(f.plug.handleDroppedPresetOrTuning(f.path("noext").c_str()));
  EXPECT_FALSE(f.plug.handleDroppedPresetOrTuning(""));
}

TEST(InitPatch, ResetsEveryParameterAndTheStoresBesideThem) {
  Fixture f;
  std::vector<vxstate::ParamLimits> limits;
  for (int i = 0; i < f.plug.NParams(); ++i) limits.push_back({f.plug.GetParam(i)->GetMin(), f.plug.GetParam(i)->GetMax()});
  vxstate::StateRecord fresh, blank;
  ASSERT_EQ(vxstate::readState(stateOf(f.plug), 0, limits, false, fresh).outcome, vxstate::ReadOutcome::Read);
  // A drawn cycle on every oscillator and LFO.
  const std::vector<float> drawn(512, 0.5f);
  for (int slot = 0; slot < Corvalith::kCustomWaveSlots; ++slot) f.plug.setCustomWave(slot, drawn.data(), 512);
  for (int i : {kCutoff, kRelease, kUnison, kWave}) setParam(f.plug, i, f.plug.GetParam(i)->GetMax());
  f.plug.addExtraModSlot(1, 3, 0.5f);
  f.plug.setMacroName(0, "Grit");
  vxmeta::PresetMeta m;
  m.author = "x";
  f.plug.setPresetMeta(m);
  const float ir[4] = {1.0f, 0.5f, 0.25f, 0.125f};
  auto& dsp = f.plug.dsp();
  ASSERT_TRUE(dsp.installReverbIR(dsp.newReverbIrRequest(), ir, nullptr, 4, 48000.0));
  ASSERT_TRUE(f.plug.requestPresetLoad(3, nullptr, "Init"));
  for (int i = 0; i < f.plug.NParams(); ++i) {
    const iplug::IParam* p = f.plug.GetParam(i);
    ASSERT_DOUBLE_EQ(p->Value(), p->Constrain(p->GetDefault())) << i << " " << p->GetName();
  }
  EXPECT_EQ(f.plug.extraModSlotCount(), 0);
  EXPECT_EQ(f.plug.modView().macroName(0), "");
  EXPECT_EQ(f.plug.presetMeta(), vxmeta::PresetMeta{});
  EXPECT_FALSE(f.plug.dsp().hasReverbIR());
  ASSERT_EQ(f.plug.undoRing().count(), 1);
  ASSERT_EQ(vxstate::readState(stateOf(f.plug), 0, limits, false, blank).outcome, vxstate::ReadOutcome::Read);
  for (int slot = 0; slot < Corvalith::kCustomWaveSlots; ++slot)
    EXPECT_EQ(blank.customWaves[static_cast<std::size_t>(slot)], fresh.customWaves[static_cast<std::size_t>(slot)])
        << "custom wave " << slot << " is as a new instance has it";
}

// The reset records no undo step of its own, whoever calls it: the caller
// restarts the history (or, writing the factory bank, keeps none).
TEST(InitPatch, TheResetRecordsNoUndoStep) {
  Fixture f;
  setParam(f.plug, kCutoff, 1234.0);
  f.plug.addExtraModSlot(1, 3, 0.5f);
  f.plug.setMacroName(0, "Grit");
  f.plug.resetUndoHistory("Start");
  ASSERT_EQ(f.plug.undoRing().count(), 1);
  f.plug.doInitPatch();
  EXPECT_EQ(f.plug.undoRing().count(), 1);
  EXPECT_DOUBLE_EQ(f.plug.GetParam(kCutoff)->Value(), f.plug.GetParam(kCutoff)->GetDefault());
  EXPECT_EQ(f.plug.extraModSlotCount(), 0);
}

// A state brought a sampler unison layout, muted articulations, a retained
// sample and a committed editor table, and the sampler holds an impulse
// response; Init forgets every one, so the next instrument loaded plays all
// its articulations and a save of the blank sound carries none of the old
// content.
TEST(InitPatch, ForgetsTheStoresAStateBrought) {
  Fixture f;
  std::vector<vxstate::ParamLimits> limits;
  for (int i = 0; i < f.plug.NParams(); ++i) limits.push_back({f.plug.GetParam(i)->GetMin(), f.plug.GetParam(i)->GetMax()});
  const auto recordOf = [&](vxstate::StateRecord& rec) {
    ASSERT_EQ(vxstate::readState(stateOf(f.plug), 0, limits, false, rec).outcome, vxstate::ReadOutcome::Read);
  };
  vxstate::StateRecord rec;
  recordOf(rec);
  rec.samplerUnison[3] = {0.25f, -0.5f, 0.75f};
  rec.articulationMasks = std::array<std::int32_t, 2>{5, 2};
  rec.retainedPath = "/samples/kept.wav";
  rec.retainedAudio = vxstate::Audio{std::vector<float>(100, 0.25f), {}, 48000.0};
  rec.editorTables[0] = {2, std::vector<float>(vxstate::kEditorTableFloats, 0.5f)};
  Bytes bytes;
  ASSERT_TRUE(vxstate::writeState(rec, bytes));
  iplug::IByteChunk c;
  c.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_GT(f.plug.UnserializeState(c, 0), 0);
  f.plug.OnRestoreState();
  ASSERT_EQ(f.plug.dsp().samplerLayer().slotIncludeMask, 5u);

  const float ir[4] = {1.0f, 0.5f, 0.25f, 0.125f};
  f.plug.dsp().samplerLayer().loadIr(ir, nullptr, 4, 48000.0);
  ASSERT_TRUE(f.plug.requestPresetLoad(3, nullptr, "Init"));
  EXPECT_EQ(f.plug.dsp().samplerLayer().slotIncludeMask, 0u);
  EXPECT_EQ(f.plug.dsp().samplerLayer().slotExcludeMask, 0u);
  vxstate::StateRecord blank;
  recordOf(blank);
  EXPECT_EQ(blank.samplerUnison, vxstate::StateRecord{}.samplerUnison) << "as a new instance has it";
  EXPECT_EQ(blank.articulationMasks, (std::array<std::int32_t, 2>{0, 0}));
  EXPECT_EQ(blank.retainedPath.value_or("?"), "");
  EXPECT_TRUE(blank.retainedAudio.value_or(vxstate::Audio{{1.0f}, {}, 1.0}).left.empty());
  for (const vxstate::EditorTable& t : blank.editorTables) EXPECT_EQ(t.kind, 0);
  EXPECT_FALSE(blank.samplerIr.has_value()) << "the sampler's impulse response belongs to the old sound";
}

// The unison editor's drawn layout belongs to the old sound: after Init the
// editor shows, and a save stores, the even spread a new instance has.
TEST(InitPatch, SpreadsEveryOscillatorsUnisonEvenlyAgain) {
  Fixture f;
  auto& tables = f.plug.dsp().unisonTables();
  for (int o = 0; o < 3; ++o) {
    tables.write(o, vxnode::UnisonTables::kCents, 2, 0.9f);
    tables.write(o, vxnode::UnisonTables::kLevel, 5, 0.1f);
  }
  ASSERT_TRUE(f.plug.requestPresetLoad(3, nullptr, "Init"));
  std::vector<vxstate::ParamLimits> limits;
  for (int i = 0; i < f.plug.NParams(); ++i) limits.push_back({f.plug.GetParam(i)->GetMin(), f.plug.GetParam(i)->GetMax()});
  vxstate::StateRecord blank;
  ASSERT_EQ(vxstate::readState(stateOf(f.plug), 0, limits, false, blank).outcome, vxstate::ReadOutcome::Read);
  for (int o = 0; o < 3; ++o) {
    const vxnode::UnisonTable& shown = f.plug.playView().unisonTable(o);
    for (int v = 0; v < 16; ++v) {
      const auto k = static_cast<std::size_t>(v);
      const float even = -1.0f + 2.0f * static_cast<float>(v) / 15.0f;
      const vxstate::UnisonVoice& saved = blank.oscUnison[static_cast<std::size_t>(o)][k];
      EXPECT_NEAR(saved.detune, even, 1e-6f) << "OSC " << o + 1 << " voice " << v;
      EXPECT_NEAR(saved.pan, even, 1e-6f) << "OSC " << o + 1 << " voice " << v;
      EXPECT_EQ(saved.gain, 1.0f) << "OSC " << o + 1 << " voice " << v;
      EXPECT_NEAR(shown.cents[k], even, 1e-6f) << "OSC " << o + 1 << " voice " << v;
      EXPECT_EQ(shown.level[k], 1.0f) << "OSC " << o + 1 << " voice " << v;
    }
  }
}

// The status line names the last note played; after Init no note of the
// blank sound has been played, so it names none.
TEST(InitPatch, ForgetsTheLastNoteTheStatusLineNames) {
  Fixture f;
  f.render.noteOn(f.render.position(), 69);
  f.render.skip(4800);
  f.render.noteOff(f.render.position(), 69);
  f.render.skip(4800);
  ASSERT_NEAR(f.plug.playView().lastNoteHz(), 440.0f, 0.01f);
  ASSERT_TRUE(f.plug.requestPresetLoad(3, nullptr, "Init"));
  f.render.skip(4800);
  EXPECT_EQ(f.plug.playView().lastNoteHz(), 0.0f);
}

// An UpDn arpeggio on its way down when Init is pressed: with the arpeggiator
// switched on again, the blank sound's first phrase climbs from the lowest
// key instead of playing it twice.
TEST(InitPatch, StartsTheArpeggiatorsUpward) {
  Fixture f;
  static constexpr int kArpMode = 43, kOsc1ToArp = 883;
  const auto onsets = [&f](std::size_t count) {
    std::vector<int> heard;
    std::array<bool, 128> was{};
    for (int b = 0; b < 15000 && heard.size() < count; ++b) {
      f.render.skip(64);
      const auto& voices = f.plug.dsp().voices();
      std::array<bool, 128> now{};
      for (int i = 0; i < voices.voiceCount(); ++i)
        if (voices.voice(i).active() && voices.voice(i).keyDown && voices.voice(i).note() >= 0)
          now[static_cast<std::size_t>(voices.voice(i).note() & 127)] = true;
      for (std::size_t k = 0; k < 128; ++k)
        if (now[k] && !was[k]) heard.push_back(static_cast<int>(k));
      was = now;
    }
    return heard;
  };
  const auto playUpDn = [&] {
    setParam(f.plug, kArpMode, 3.0);
    setParam(f.plug, kOsc1ToArp, 1.0);
    for (int key : {60, 64, 67}) f.render.noteOn(f.render.position(), key);
  };
  playUpDn();
  ASSERT_EQ(onsets(3), (std::vector<int>{60, 64, 67})) << "on its way down now";
  ASSERT_TRUE(f.plug.requestPresetLoad(3, nullptr, "Init"));
  f.render.skip(9600);
  playUpDn();
  EXPECT_EQ(onsets(4), (std::vector<int>{60, 64, 67, 64}));
}

// A musician with a sample on the SAMPLER page and a Scala scale loaded
// presses Init: the blank sound plays no sample when the sampler is switched
// on again, the page shows no sample and no zone, and no scale is in force.
TEST(InitPatch, LeavesNoSampleAndNoLoadedTuning) {
  Fixture f;
  ASSERT_EQ(f.plug.sampler().samplerDisplayName(), "") << "a new instance";
  static constexpr int kSamplerOn = 292, kOscOn[3] = {1337, 1338, 1339};
  testsupport::writeWav(f.path("tone.wav"), testsupport::sine(440.0, 48000.0, 96000, 0.5));
  std::ofstream(f.path("five.scl")) << "! five.scl\nFive\n5\n!\n240.0\n480.0\n720.0\n960.0\n2/1\n";
  ASSERT_TRUE(f.plug.loadSCLFile(f.path("five.scl").c_str()));
  // A scanned orchestral library, its seats named by the files.
  fs::create_directories(f.path("lib/Strings"));
  std::ofstream(f.path("lib/Strings/Violins_Sustain.sfz")) << "";
  ASSERT_GT(f.plug.scanOrchestraLibrary(f.path("lib").c_str()), 0);
  ASSERT_EQ(f.plug.sampler().orchestraPath(), f.path("lib"));
  ASSERT_TRUE(f.plug.loadSamplerFromWav(f.path("tone.wav"), false));
  while (f.plug.loadersInFlight().load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  f.plug.loaders().reapFinished();
  f.plug.OnIdle();
  ASSERT_GT(f.plug.sampler().zoneCount(), 0);
  // Only the sampler sounds; a note plays the tone before the init and nothing after it.
  auto samplerNotePeakDb = [&f] {
    setParam(f.plug, kSamplerOn, 1.0);
    for (int o : kOscOn) setParam(f.plug, o, 0.0);
    f.render.skip(4800);
    f.render.noteOn(f.render.position(), 69);
    const auto out = f.render.render(9600);
    f.render.noteOff(f.render.position(), 69);
    f.render.skip(48000);
    return 20.0 * std::log10(std::max(testsupport::peak(out.left), 1e-9));
  };
  EXPECT_GT(samplerNotePeakDb(), -20.0);
  ASSERT_TRUE(f.plug.tuning().current().active);
  ASSERT_TRUE(f.plug.requestPresetLoad(3, nullptr, "Init"));
  f.plug.OnIdle();
  EXPECT_EQ(f.plug.sampler().zoneCount(), 0);
  // The name label is as blank as on a new instance.
  EXPECT_EQ(f.plug.sampler().samplerDisplayName(), "");
  EXPECT_EQ(f.plug.sampler().orchestraPath(), "");
  EXPECT_EQ(f.plug.sampler().orchestraSectionCount(), 0);
  EXPECT_LT(samplerNotePeakDb(), -120.0);
  const vxstate::Tuning t = f.plug.tuning().current();
  EXPECT_FALSE(t.active);
  EXPECT_EQ(t.period, 12);
  EXPECT_DOUBLE_EQ(t.baseHz, 261.6255653005986);
  EXPECT_EQ(t.name[0], '\0');
}

TEST(PresetAudition, PlaysItsNoteAfterTheLoadSettles) {
  vxplatform::ManualUiClock clock;
  Fixture f;
  f.plug.requestPresetPreview(200, 50);
  f.plug.loadersInFlight().fetch_add(1);
  for (int ms = 0; ms < 120; ms += 10) {
    f.plug.servicePresetPreview_();
    clock.advanceMs(10);
  }
  EXPECT_FALSE(f.plug.previewSounding()) << "no note while a loader runs";
  // An audio preview still decoding (counted in both) holds nothing back.
  f.plug.loaders().previewsInFlight().fetch_add(1);
  f.plug.servicePresetPreview_();
  clock.advanceMs(62);
  f.plug.servicePresetPreview_();
  EXPECT_TRUE(f.plug.previewSounding()) << "an audio preview held the audition back";
  f.plug.stopPresetPreview();
  f.plug.requestPresetPreview(200, 50);
  f.plug.loaders().previewsInFlight().fetch_sub(1);
  f.plug.loadersInFlight().fetch_sub(1);
  f.plug.servicePresetPreview_();
  EXPECT_FALSE(f.plug.previewSounding()) << "60 ms of settling first";
  clock.advanceMs(58);
  f.plug.servicePresetPreview_();
  EXPECT_FALSE(f.plug.previewSounding()) << "not before the 60 ms";
  clock.advanceMs(4);
  f.plug.servicePresetPreview_();
  ASSERT_TRUE(f.plug.previewSounding());
  // The note travels the editor's MIDI path, which the host drains before each block.
  std::vector<float> heard;
  std::vector<double> l(64), r(64);
  for (int b = 0; b < 75; ++b) {
    iplug::sample* outs[2] = {l.data(), r.data()};
    f.plug.AppProcess(nullptr, outs, 64);
    heard.insert(heard.end(), l.begin(), l.end());
  }
  EXPECT_GT(testsupport::rms(heard, 2400), 1e-3) << "the audition note sounds";
  clock.advanceMs(98);
  f.plug.servicePresetPreview_();
  EXPECT_TRUE(f.plug.previewSounding()) << "held for 100 ms at least";
  clock.advanceMs(4);
  f.plug.servicePresetPreview_();
  EXPECT_FALSE(f.plug.previewSounding()) << "then released";
}

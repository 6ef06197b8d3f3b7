// Every public load path handed something that is not a readable file of its
// kind (a folder, a named pipe, /dev/zero, an empty or a missing file): the
// load is refused at once with a reason and the instrument is exactly as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "support/Measure.h"
#include "support/OfflineRender.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kSamplerOn = 292, kOsc1On = 1337, kOsc2On = 1338, kOsc3On = 1339;

Bytes save(const Corvalith& plug) {
  iplug::IByteChunk chunk;
  EXPECT_TRUE(plug.SerializeState(chunk));
  return Bytes(chunk.GetData(), chunk.GetData() + chunk.Size());
}

void waitForLoaders(Corvalith& plug) {
  while (plug.loadersInFlight().load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  plug.loaders().reapFinished();
}

struct LoadPath {
  const char* name;
  const char* extension;
  // Loads path: true when the load was taken, else its reason in why.
  std::function<bool(Corvalith&, const std::string&, std::string& why)> load;
};

using Why = std::string;
// A load that keeps its reason in one of the instrument's accessors.
template <class Load, class Reason>
auto through(Load load, Reason reason) {
  return [load, reason](Corvalith& p, const std::string& f, Why& why) {
    const bool ok = load(p, f);
    why = reason(p);
    return ok;
  };
}
const auto loadError = [](const Corvalith& p) { return p.lastLoadError(); };
const auto samplerError = [](const Corvalith& p) { return p.sampler().samplerLastError(); };
const auto tuningStatus = [](const Corvalith& p) { return p.tuning().status(); };
const auto oscError = [](const Corvalith& p) { return p.oscContent().lastLoadError(); };
bool sampler(Corvalith& p, const std::string& f) { return p.loadSamplerFromWav(f, false); }

const std::vector<LoadPath>& loadPaths() {
  static const std::vector<LoadPath> paths = {
      {"program preset", ".vxwp", through([](Corvalith& p, const std::string& f) { return p.loadVxwpFile(f.c_str()); }, loadError)},
      {"effects preset", ".vxfxp", [](Corvalith& p, const std::string& f, Why& w) { return p.loadFxPresetFile(f.c_str(), &w); }},
      {"matrix preset", ".vxmx", [](Corvalith& p, const std::string& f, Why& w) { return p.loadMatrixFile(f.c_str(), &w); }},
      {"envelope preset", ".vxenv", [](Corvalith& p, const std::string& f, Why& w) { return p.loadEnvPreset(0, f.c_str(), &w); }},
      {"LFO preset", ".vxlfo", [](Corvalith& p, const std::string& f, Why& w) { return p.loadLfoPreset(0, f.c_str(), &w); }},
      {"SFZ", ".sfz", through([](Corvalith& p, const std::string& f) { return p.loadSfz(f, true, false, false, 0, 1) > 0; }, samplerError)},
      {"SoundFont", ".sf2", through([](Corvalith& p, const std::string& f) { return p.loadSf2(f, true, 0, 1, 0) > 0; }, samplerError)},
      {"dspreset", ".dspreset", through([](Corvalith& p, const std::string& f) { return p.loadDspreset(f, true) > 0; }, samplerError)},
      {"EXS", ".exs", through([](Corvalith& p, const std::string& f) { return p.loadExs(f) > 0; }, samplerError)},
      {"sampler WAV", ".wav", through(sampler, samplerError)},
      {"sampler AIFF", ".aif", through(sampler, samplerError)},
      {"sampler FLAC", ".flac", through(sampler, samplerError)},
      {"sampler MP3", ".mp3", through(sampler, samplerError)},
      {"Scala", ".scl", through([](Corvalith& p, const std::string& f) { return p.loadSCLFile(f.c_str()); }, tuningStatus)},
      {"AnaMark", ".tun", through([](Corvalith& p, const std::string& f) { return p.loadTUNFile(f.c_str()); }, tuningStatus)},
      {"wavetable", ".wt", through([](Corvalith& p, const std::string& f) { return p.loadWtOntoOsc(0, f.c_str()); }, oscError)},
      {"oscillator sample", ".wav", through([](Corvalith& p, const std::string& f) { return p.loadOscWav(0, f.c_str(), true); }, oscError)},
  };
  return paths;
}

TEST(RefusedLoads, SpecialFilesAreRefusedWithAReasonAndChangeNothing) {
  testsupport::TempDir dir;
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.setQuietLoad(true);
  // A loaded kit, so that a refused sampler load has something to lose.
  testsupport::writeWav(dir.path() + "/tone.wav", testsupport::sine(440.0, 48000.0, 48000, 0.5));
  std::ofstream(dir.path() + "/kit.sfz") << "<region> sample=tone.wav pitch_keycenter=69\n";
  ASSERT_EQ(plug.loadSfz(dir.path() + "/kit.sfz", true, false, false, -1, 255), 1) << plug.sampler().samplerLastError();
  const Bytes before = save(plug);
  // Kits moved away from their samples: the files read, no sample does.
  std::ofstream(dir.path() + "/moved.sfz") << "<region> sample=gone.wav\n";
  std::ofstream(dir.path() + "/moved.dspreset") << "<group><sample path='gone.wav'/></group>";
  for (const char* moved : {"/moved.sfz", "/moved.dspreset"}) {
    SCOPED_TRACE(moved);
    EXPECT_EQ(plug.sampler().loadInstrumentFile(dir.path() + moved), 0);
    EXPECT_FALSE(plug.sampler().samplerLastError().empty());
    EXPECT_TRUE(save(plug) == before) << "the refused kit changed the state";
  }
  for (const LoadPath& lp : loadPaths()) {
    for (const testsupport::SpecialFile& f : testsupport::makeSpecialFiles(dir.path(), lp.extension)) {
      SCOPED_TRACE(std::string(lp.name) + " from " + f.kind);
      std::string why;
      EXPECT_FALSE(lp.load(plug, f.path, why));
      waitForLoaders(plug);
      // A folder or a special file is named as such; any other refusal says something.
      EXPECT_FALSE(why.empty());
      const std::string kind = f.kind;
      const char* named = kind == "a folder" ? "folder" : kind == "a named pipe" || kind == "/dev/zero" ? "regular file" : "";
      EXPECT_NE(why.find(named), std::string::npos) << why;
      EXPECT_TRUE(save(plug) == before) << "the refused load changed the state";
    }
  }
  // The kit still plays, heard alone.
  for (int p : {kOsc1On, kOsc2On, kOsc3On}) plug.GetParam(p)->Set(0.0);
  plug.GetParam(kSamplerOn)->Set(1.0);
  r.render(64);
  r.noteOn(r.position(), 69, 100);
  EXPECT_GT(testsupport::rms(r.render(4800).left), 0.01);
}

// A file or folder dropped on the SAMPLER page or clicked in its browser that
// cannot be read: the page keeps its layout, its slices and the history, and
// the reason the reader found is what the page shows.
TEST(RefusedLoads, ARefusedPageLoadKeepsTheLayoutAndTheHistoryAndSaysWhy) {
  testsupport::TempDir dir;
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.setQuietLoad(true);
  std::ifstream gm("/usr/share/sounds/sf2/FluidR3_GM.sf2", std::ios::binary);
  if (!gm) GTEST_SKIP() << "fluid-soundfont-gm is not installed";
  std::string head(200 * 1024, '\0');
  gm.read(head.data(), static_cast<std::streamsize>(head.size()));
  std::ofstream(dir.path() + "/cut.sf2", std::ios::binary) << head;
  std::ofstream(dir.path() + "/notes.wav") << "These are my notes, not a recording.\n";
  // A folder named like an instrument, and a folder with no note in its files' names.
  std::filesystem::create_directories(dir.path() + "/folder.sf2");
  std::filesystem::create_directories(dir.path() + "/texts");
  std::ofstream(dir.path() + "/texts/readme.txt") << "nothing to play\n";
  // A sample of eight hits, cut into slices.
  std::vector<float> hits(96000, 0.0f);
  for (int h = 0; h < 8; ++h)
    for (int i = 0; i < 2400; ++i) hits[static_cast<std::size_t>(h * 12000 + i)] = 0.8f * std::sin(0.06f * static_cast<float>(i));
  testsupport::writeWav(dir.path() + "/hits.wav", hits);
  ASSERT_TRUE(plug.loadSamplerFromWav(dir.path() + "/hits.wav", true));
  ASSERT_GE(plug.sampler().startSliceJob(0.5f, 20.0f), 0);
  waitForLoaders(plug);
  // The idle tick takes the slices in.
  for (int i = 0; i < 3; ++i) plug.OnIdle();
  const int slices = plug.sampler().sliceCount();
  ASSERT_GT(slices, 1);
  const struct {
    const char* file;
    int kind; // 0 a file as a sample, 1 a file as an instrument, 2 a folder
    const char* reason;
  } cases[] = {{"/cut.sf2", 1, "the SoundFont is cut short (204800 of "},
               {"/notes.wav", 0, "notes: not a WAV file"},
               {"/folder.sf2", 1, ""},
               {"/texts", 2, "no WAV, AIFF or FLAC file in the folder names a note"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    plug.sampler().setPageTab(0, false);
    plug.captureUndoState("Before");
    const int steps = plug.undoRing().count();
    const Bytes before = save(plug);
    const std::string path = dir.path() + c.file;
    ASSERT_TRUE(c.kind == 2 ? plug.sampler().dropFolder(path) : plug.sampler().dropFile(path, c.kind == 1, true));
    waitForLoaders(plug);
    for (int i = 0; i < 3; ++i) plug.OnIdle();
    EXPECT_EQ(plug.sampler().pageTab(), 0) << "the page stays in EDIT";
    EXPECT_EQ(plug.undoRing().count(), steps) << "the history stays";
    EXPECT_EQ(plug.undoRing().current()->label, "Before");
    EXPECT_EQ(plug.sampler().sliceCount(), slices) << "the slices stay";
    EXPECT_TRUE(save(plug) == before);
    const std::string why = plug.sampler().samplerLastError();
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
  }
  // A file that loads switches the page as before.
  testsupport::writeWav(dir.path() + "/tone.wav", testsupport::sine(440.0, 48000.0, 4800, 0.5));
  std::ofstream(dir.path() + "/kit.sfz") << "<region> sample=tone.wav key=60\n<region> sample=tone.wav key=62\n";
  ASSERT_TRUE(plug.sampler().dropFile(dir.path() + "/kit.sfz", true, true));
  waitForLoaders(plug);
  plug.OnIdle();
  EXPECT_EQ(plug.sampler().pageTab(), 1);
  EXPECT_EQ(plug.sampler().sliceCount(), 0) << "the slices of the sample it replaced go";
  ASSERT_NE(plug.undoRing().current(), nullptr);
  EXPECT_EQ(plug.undoRing().current()->label, "Sampler Load") << "and the history restarts at the load";
}

// Program presets cut short or with their body garbled, in both layouts: the
// load is refused, and the sound and the whole history stay as they were.
TEST(RefusedLoads, ARefusedPresetKeepsTheSoundAndTheHistory) {
  testsupport::TempDir dir;
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  plug.setQuietLoad(true);
  const std::string current = dir.path() + "/current.vxwp", legacy = dir.path() + "/legacy.vxwp";
  ASSERT_TRUE(plug.saveVxwpFile(current.c_str()));
  ASSERT_TRUE(plug.savePresetFile(legacy.c_str(), "Legacy"));
  const auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Two edits of the user's own, each a step of the history.
  for (const double v : {0.25, 0.75}) {
    plug.GetParam(kOsc2On)->Set(v > 0.5 ? 1.0 : 0.0);
    plug.OnParamChange(kOsc2On);
    plug.captureUndoState(v > 0.5 ? "Second" : "First");
  }
  const int steps = plug.undoRing().count();
  const Bytes before = save(plug);
  int n = 0;
  for (const std::string& whole : {bytesOf(current), bytesOf(legacy)})
    // Cut at a half, at nine tenths and by its last byte; 0: its last quarter garbled.
    for (const double cut : {0.5, 0.9, 0.999, 0.0}) {
      std::string bytes = whole.substr(0, static_cast<std::size_t>(static_cast<double>(whole.size()) * cut));
      if (cut == 0.0) {
        bytes = whole;
        for (std::size_t i = bytes.size() * 3 / 4; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
      }
      const std::string path = dir.path() + "/bad" + std::to_string(n++) + ".vxwp";
      std::ofstream(path, std::ios::binary) << bytes;
      SCOPED_TRACE(path);
      EXPECT_FALSE(plug.loadVxwpFile(path.c_str()));
      EXPECT_FALSE(plug.lastLoadError().empty());
      EXPECT_EQ(plug.undoRing().count(), steps) << "the history stays";
      ASSERT_NE(plug.undoRing().current(), nullptr);
      EXPECT_EQ(plug.undoRing().current()->label, "Second");
      EXPECT_TRUE(save(plug) == before) << "the refused preset changed the state";
    }
}

} // namespace

namespace {

// A save that cannot be written hands the save helper's reason to its caller.
TEST(RefusedLoads, SavesSayWhyTheyFailed) {
  testsupport::TempDir dir;
  testsupport::OfflineRender r;
  Corvalith& plug = r.plug();
  const std::string nowhere = dir.path() + "/missing-folder/file";
  const struct {
    const char* name;
    std::function<bool(std::string&)> save;
  } saves[] = {
      {"program preset", [&](std::string& w) { return plug.saveVxwpFile((nowhere + ".vxwp").c_str(), &w); }},
      {"program preset with its tags", [&](std::string& w) { return plug.saveVxwpFileWithMeta((nowhere + ".vxwp").c_str(), {}, &w); }},
      {"plain program preset", [&](std::string& w) { return plug.savePresetFile((nowhere + ".vxp").c_str(), "Name", &w); }},
      {"effects preset", [&](std::string& w) { return plug.saveFxPresetFile((nowhere + ".vxfxp").c_str(), {}, &w); }},
      {"matrix preset", [&](std::string& w) { return plug.saveMatrixFile((nowhere + ".vxmx").c_str(), &w); }},
      {"envelope preset", [&](std::string& w) { return plug.saveEnvPreset(0, (nowhere + ".vxenv").c_str(), &w); }},
      {"LFO preset", [&](std::string& w) { return plug.saveLfoPreset(0, (nowhere + ".vxlfo").c_str(), &w); }},
  };
  for (const auto& s : saves) {
    SCOPED_TRACE(s.name);
    std::string why;
    EXPECT_FALSE(s.save(why));
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
  }
}

} // namespace

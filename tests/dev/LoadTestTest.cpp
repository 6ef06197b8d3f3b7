// The load test through the script runner, against the real instrument with
// an audio thread rendering beside it as a device would: our factory
// presets, the Debian SoundFonts, small WAV and FLAC files made by sox, the
// part presets it seeds itself, and files that must be refused. Its log is
// read back line by line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/Corvalith.h"
#include "presets/PresetLibrary.h"
#include "support/OpenEditor.h"
#include "support/PlayingEditor.h"
#include "support/RunScript.h"

namespace {

using testsupport::Joined;
using testsupport::LinesStarting;

namespace fs = std::filesystem;

const char* const kTimGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* const kFluidGm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An editor, an audio thread and TEMP pointing at the test's own folder.
struct LoadTestRun {
  testsupport::PlayingEditor ed;
  testsupport::ScopedEnv temp{"TEMP", ed.dir.path().c_str()};
  std::string dir = ed.dir.path();

  std::string File(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The load test's own log.
  std::vector<std::string> Run(const std::string& list) { return RunPath(File("cases.txt", list)); }
  std::vector<std::string> RunPath(const std::string& listPath) {
    std::vector<std::string> runnerLog;
    {
      testsupport::AudioThread audio(*ed.plug);
      // A step per idle tick, some milliseconds apart as in the program.
      runnerLog = testsupport::RunScript(*ed.plug, dir, "LOADTEST " + listPath + "\n",
                                         [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    }
    EXPECT_NE(Joined(runnerLog).find("LOADTEST bitti"), std::string::npos) << Joined(runnerLog);
    return ReadLines(dir + "/vx_loadtest.txt");
  }
};

std::string Sox(const std::string& dir, const std::string& name, const std::string& args) {
  const std::string path = dir + "/" + name;
  const std::string cmd = "sox -n " + args + " '" + path + "' synth 0.4 sine 330 vol 0.5 >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

TEST(LoadTest, EveryKindOfCaseOnRealFilesWithItsSaveThenLoadRoundTrip) {
  if (!fs::exists(kTimGm) || !fs::exists(kFluidGm) || std::system("sox --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs fluid-soundfont-gm, timgm6mb-soundfont and sox";
  LoadTestRun t;
  const std::string bank = vxpresets::factoryBankDir();
  const std::string base = bank + "/Keys/Electric Tines.vxwp";
  const std::string lead = bank + "/Bass/Reese Drift.vxwp";
  ASSERT_TRUE(fs::exists(base) && fs::exists(lead));
  const std::string wav = Sox(t.dir, "tone.wav", "-r 44100 -c 2 -b 24");
  const std::string flac = Sox(t.dir, "tone.flac", "-r 48000 -c 1 -b 16");
  const std::string kit = t.File("KIT.SFZ", "<region> sample=tone.wav lokey=0 hikey=127 pitch_keycenter=60\n");
  const std::string scl = t.File("fifths.scl", "! fifths.scl\nfifths\n 2\n!\n 701.955\n 2/1\n");
  const std::string badScl = t.File("bad.scl", "not a scale\n");
  const std::string badPreset = t.File("bad.vxwp", std::string(300, 'x'));
  const std::string svg = t.File("bad.svg", "<svg></svg>");
  const std::string d = t.dir + "/";

  struct Case {
    std::string line;
    int ok, rt;
    std::string err; // a piece the text after "err=" holds ("" for none at all)
  };
  const std::vector<Case> cases = {
      {lead, 1, 1, ""},
      {"vxpreset|" + lead, 1, 1, ""},
      {badPreset, 0, -1, "Unable to load"},
      {"sf2|" + std::string(kTimGm), 1, 1, ""},
      {"sf2|" + std::string(kFluidGm), 1, 1, ""},
      {kit, 1, 1, ""},
      // Both with a right channel equal to the left (a mono file reads as two).
      {"sampler|" + wav, 1, 1, ""},
      {"sampler|" + flac, 1, 1, ""},
      {"noise|" + flac, 1, 1, ""},
      {"osc|" + wav, 1, 1, ""},
      {"conv0|" + wav, 1, 1, ""},
      {"wt|" + d + "missing.wt", 0, -1, ""},
      {"SEED vxmx|" + d + "m.vxmx", 1, 1, ""},
      {"vxmx|" + d + "m.vxmx", 1, 1, ""},
      {"SEED vxenv|" + d + "e.vxenv", 1, 1, ""},
      {"vxenv|" + d + "e.vxenv", 1, 1, ""},
      {"SEED vxlfo|" + d + "l.vxlfo", 1, 1, ""},
      {"vxlfo|" + d + "l.vxlfo", 1, 1, ""},
      {"SEED vxarp|" + d + "a.vxarp", 1, 1, ""},
      {"vxarp|" + d + "a.vxarp", 1, 1, ""},
      {"tuning|" + scl, 1, 1, "scl=1 failKind=0 base=261.626 badOffs=0"},
      {"tuning|" + badScl, 1, 1, "scl=0 failKind=1 base=261.626"},
      {"image|" + d + "missing.png", 0, -1, "dec=000 n=0/0/0 nonfinite=0/0/0 max=0/0/0"},
      {"svg|" + svg, 0, -1, "frame=0 nonfinite=0 max=0"},
      {"obj|" + d + "missing.obj", 0, -1, "obj=0 nonfinite=0/0 max=0/0"},
      {"abcdefghijkl|" + lead, 0, -1, "Unable to load: the file could not be opened"},
      {"|" + lead, 0, -1, "Unable to load: the file could not be opened"},
      {"SEED " + lead, 0, -1, "Unable to load: the file could not be opened"},
      {"SEED wt|x.wt", 0, -1, "SEED: bilinmeyen tur wt"},
      {"WT|x.wt", 0, -1, "bilinmeyen tur WT"},
  };
  std::string list = "BASE " + base + "\r\n";
  for (const Case& c : cases) list += c.line + "  \r\n\n";
  const std::vector<std::string> log = t.Run(list);
  const std::string all = Joined(log);

  ASSERT_GE(log.size(), 2u) << all;
  EXPECT_EQ(log[0], "BASE yuklendi " + base);
  // The state a factory preset leaves survives saving and loading bit for bit.
  const std::vector<std::string> measure = LinesStarting(log, "OLCER ");
  ASSERT_EQ(measure.size(), 1u) << all;
  EXPECT_EQ(measure[0].rfind("OLCER kaydet->yukle gidis-donus: BIT-AYNI | ikinci gidis-donus: AYNI (idempotent) | "
                             "bosaldi=1 boyut=",
                             0),
            0u)
      << measure[0];
  const std::vector<std::string> starts = LinesStarting(log, "START "), results = LinesStarting(log, "RES ");
  ASSERT_EQ(results.size(), cases.size()) << all;
  ASSERT_EQ(starts.size(), cases.size()) << all;
  int loaded = 0, same = 0, differ = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line);
    EXPECT_EQ(starts[i], "START " + c.line);
    const std::string& r = results[i];
    EXPECT_NE(r.find("RES ok=" + std::to_string(c.ok) + " "), std::string::npos) << r;
    EXPECT_NE(r.find(" settled=1 "), std::string::npos) << r;
    EXPECT_NE(r.find(" rt=" + std::to_string(c.rt) + " err="), std::string::npos) << r;
    const std::size_t errAt = r.find(" err=") + 5;
    const std::string err = r.substr(errAt, r.rfind(" | " + c.line) - errAt);
    EXPECT_EQ(r.substr(r.size() - c.line.size() - 3), " | " + c.line);
    if (c.err.empty()) EXPECT_EQ(err, "") << r;
    else EXPECT_NE(err.find(c.err), std::string::npos) << r;
    loaded += c.ok;
    same += c.rt == 1;
    differ += c.rt == 0;
  }
  // A preset load changes the state from the base; a refused one does not.
  EXPECT_NE(results[0].find(" changed=1 "), std::string::npos) << results[0];
  EXPECT_NE(results[2].find(" changed=0 "), std::string::npos) << results[2];
  const int n = static_cast<int>(cases.size());
  EXPECT_EQ(LinesStarting(log, "SONUC ").at(0),
            "SONUC vaka=" + std::to_string(n) + " yuklendi=" + std::to_string(loaded) +
                " reddedildi=" + std::to_string(n - loaded) +
                " reddedilip_durumu_degisen=0 bosalmayan=0 kaydet_yukle_bit_ayni=" + std::to_string(same) +
                " kaydet_yukle_farkli=" + std::to_string(differ));
  EXPECT_EQ(log.back(), "LOADTEST_DONE");
  // The three dumps: the state before any pass, after one and after two.
  for (const char* name : {"vx_rt0.bin", "vx_rt1.bin", "vx_rt2.bin"}) EXPECT_GT(fs::file_size(d + name), 1000u) << name;
  EXPECT_EQ(Bytes(d + "vx_rt0.bin"), Bytes(d + "vx_rt2.bin"));
}

TEST(LoadTest, TheListsShapesAsTheRunnerReadsThem) {
  const std::string preset = vxpresets::factoryBankDir() + "/Bass/Reese Drift.vxwp";
  struct Shape {
    const char* what;
    std::string list;
    std::vector<std::string> starts;
    std::string summary;
  };
  const std::vector<Shape> shapes = {
      {"a base alone", "BASE " + preset + "\n", {}, "SONUC vaka=0 yuklendi=0"},
      {"BASE and blanks is a case", "BASE   \r\n", {"START BASE"}, "SONUC vaka=1 yuklendi=0 reddedildi=1"},
      {"lower-case base is a case", "base " + preset + "\n", {"START base " + preset}, "SONUC vaka=1 yuklendi=0"},
      {"a later BASE is a case", preset + "\nBASE " + preset + "\n", {"START " + preset, "START BASE " + preset},
       "SONUC vaka=2 yuklendi=1 reddedildi=1"},
      {"an empty list", "\n \r\n", {}, "SONUC vaka=0 yuklendi=0 reddedildi=0"},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    LoadTestRun t;
    const std::vector<std::string> log = t.Run(s.list);
    EXPECT_EQ(LinesStarting(log, "START "), s.starts) << Joined(log);
    ASSERT_EQ(LinesStarting(log, "SONUC ").size(), 1u) << Joined(log);
    EXPECT_EQ(LinesStarting(log, "SONUC ")[0].rfind(s.summary, 0), 0u) << Joined(log);
    EXPECT_EQ(LinesStarting(log, "OLCER ").size(), 1u);
    EXPECT_EQ(log.back(), "LOADTEST_DONE");
  }
  // A list that cannot be read runs the start measurement and ends at once;
  // without TEMP the log is written in the current folder.
  LoadTestRun t;
  testsupport::ScopedEnv noTemp("TEMP", nullptr);
  const fs::path was = fs::current_path();
  fs::current_path(t.dir);
  t.RunPath(t.dir + "/no-such-list.txt");
  fs::current_path(was);
  const std::vector<std::string> log = ReadLines(t.dir + "/vx_loadtest.txt");
  ASSERT_EQ(log.size(), 3u) << Joined(log);
  EXPECT_EQ(log[0].rfind("OLCER ", 0), 0u);
  EXPECT_EQ(log[1], "SONUC vaka=0 yuklendi=0 reddedildi=0 reddedilip_durumu_degisen=0 bosalmayan=0 "
                    "kaydet_yukle_bit_ayni=0 kaydet_yukle_farkli=0");
  EXPECT_EQ(log[2], "LOADTEST_DONE");
}

// A loader that never ends: every wait gives up after its 400 steps, the
// program-preset loader refuses while it runs, and the case counts as
// rejected and not drained.
TEST(LoadTest, ALoaderThatNeverEndsGivesUpEveryWait) {
  const std::string preset = vxpresets::factoryBankDir() + "/Bass/Reese Drift.vxwp";
  LoadTestRun t;
  t.ed.plug->loadersInFlight().fetch_add(1);
  const std::vector<std::string> log = t.Run(preset + "\n");
  t.ed.plug->loadersInFlight().fetch_sub(1);
  const std::vector<std::string> measure = LinesStarting(log, "OLCER "), results = LinesStarting(log, "RES ");
  ASSERT_EQ(measure.size(), 1u) << Joined(log);
  EXPECT_NE(measure[0].find(" | bosaldi=0 boyut="), std::string::npos) << measure[0];
  ASSERT_EQ(results.size(), 1u) << Joined(log);
  EXPECT_EQ(results[0].rfind("RES ok=0 changed=0 settled=0 ", 0), 0u) << results[0];
  EXPECT_NE(results[0].find(" rt=-1 err="), std::string::npos) << results[0];
  EXPECT_EQ(LinesStarting(log, "SONUC ").at(0),
            "SONUC vaka=1 yuklendi=0 reddedildi=1 reddedilip_durumu_degisen=0 bosalmayan=1 "
            "kaydet_yukle_bit_ayni=0 kaydet_yukle_farkli=0");
  EXPECT_EQ(log.back(), "LOADTEST_DONE");
}

} // namespace

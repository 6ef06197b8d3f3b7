#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScriptCommands.h"
#include "dev/PdcProbe.h"
#include "support/OfflineRender.h"
#include "support/TempDir.h"

struct CorvalithTestAccess {
  static bool stepDevPdcProbe(Corvalith& c, const std::string& list) { return c.stepDevPdcProbe_(list); }
};

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class Probe : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  testsupport::OfflineRender render{48000.0, 256};
  std::string logPath = dir.path() + "/probe.txt";

  std::string Preset(const std::string& name) {
    const std::string path = dir.path() + "/" + name + ".vxwp";
    std::string why;
    EXPECT_TRUE(render.plug().saveVxwpFile(path.c_str(), &why)) << why;
    return path;
  }
  std::string List(const std::string& text) {
    const std::string path = dir.path() + "/list.txt";
    std::ofstream(path) << text;
    return path;
  }
  // Runs the probe to its end; the number of steps it took.
  int Run(vxdev::PdcProbe& probe, const std::string& list) {
    int steps = 0;
    while (steps < 100000 && probe.Step(render.plug(), list)) ++steps;
    return steps + 1;
  }
};

TEST_F(Probe, GoodPresetsHoldTheLawAndAreMeasuredAfter184320Frames) {
  const std::string a = Preset("a");
  // The compressor's look-ahead on OSC 1: a preset whose latency is not 0.
  Corvalith& plug = render.plug();
  for (const auto& [index, value] : std::vector<std::pair<int, double>>{
           {1355, 1}, {1342, 1}, {872, 1}, {17, 0.01}, {179, 0}, {438, 5}})
    plug.GetParam(index)->Set(value);
  const std::string b = Preset("b");
  plug.GetParam(1342)->Set(0);
  const std::string c = Preset("c");
  // Trailing blanks and a carriage return are not part of the path.
  const std::string list = List(a + "  \n\n" + b + "\r\n" + c + " \r \n");
  vxdev::PdcProbe probe(logPath, [] { return false; });
  const int steps = Run(probe, list);
  // The header, then per preset one loading step and 90 rendering steps of
  // 2,048 frames (184,320 frames from the load to the measurement), then the verdict.
  EXPECT_EQ(steps, 1 + 3 * (1 + 90) + 1);
  const std::vector<std::string> log = Lines(logPath);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].rfind("PDCPROBE 3 preset | SR 48000 | acilista bildirilen ", 0), 0u) << log[0];
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(log[static_cast<std::size_t>(i)].rfind("OK   | tahmin ", 0), 0u) << log[static_cast<std::size_t>(i)];
  EXPECT_NE(log[1].find("| " + a), std::string::npos) << log[1];
  EXPECT_NE(log[2].find("| " + b), std::string::npos) << log[2];
  EXPECT_EQ(log[2].find("tahmin 0 "), std::string::npos) << log[2];
  EXPECT_EQ(log[4], "PDC_SONUC: YASA TUTUYOR (3 / 3 tutuyor)");
  EXPECT_EQ(probe.holds(), 3);
}

TEST_F(Probe, AMissingPresetBreaksTheVerdict) {
  const std::string a = Preset("a");
  const std::string missing = dir.path() + "/nope.vxwp";
  vxdev::PdcProbe probe(logPath, [] { return false; });
  Run(probe, List(a + "\n" + missing + "\n"));
  const std::vector<std::string> log = Lines(logPath);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].rfind("OK  ", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "YUKLENEMEDI | " + missing);
  EXPECT_EQ(log[3], "PDC_SONUC: IHLAL (1 / 2 tutuyor)");
  // The load errors were captured, not shown, and the capture is lowered at the end.
  EXPECT_FALSE(render.plug().lastLoadError().empty());
}

// The look-ahead switched on after the load: the render path settles on a
// latency the load never predicted nor reported, and the law breaks.
TEST_F(Probe, ALatencyThatMovesAfterTheLoadBreaksTheLaw) {
  const std::string a = Preset("a");
  Corvalith& plug = render.plug();
  vxdev::PdcProbe probe(logPath, [] { return false; });
  const std::string list = List(a + "\n");
  ASSERT_TRUE(probe.Step(plug, list));
  ASSERT_TRUE(probe.Step(plug, list)); // loads a
  for (const auto& [index, value] : std::vector<std::pair<int, double>>{
           {1355, 1}, {1342, 1}, {872, 1}, {17, 0.01}, {179, 0}, {438, 5}}) {
    plug.GetParam(index)->Set(value);
    plug.OnParamChange(index);
  }
  Run(probe, list);
  const std::vector<std::string> log = Lines(logPath);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].rfind("FARK | tahmin 0 | yuklemede bildirilen 0 | oturmus (ses thread'i) ", 0), 0u) << log[1];
  EXPECT_EQ(log[1].find("oturmus (ses thread'i) 0 "), std::string::npos) << log[1];
  EXPECT_EQ(log[2], "PDC_SONUC: IHLAL (0 / 1 tutuyor)");
  EXPECT_EQ(probe.breaks(), 1);
}

// A loader still running holds the next load back for at most 599 steps;
// the measurement then counts its 90 steps from the load, not from the wait.
TEST_F(Probe, RunningLoadersHoldTheNextLoadBack) {
  const std::string a = Preset("a");
  Corvalith& plug = render.plug();
  struct Case {
    int releaseAfter; // steps after the header until the loader ends (-1: never)
    int steps;
    std::string line;
  };
  const std::vector<Case> cases = {
      {10, 1 + 10 + 1 + 90 + 1, "OK  "},
      // The 600th step loads anyway, and the load refuses while a loader runs.
      {-1, 1 + 599 + 1 + 1, "YUKLENEMEDI | " + a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.releaseAfter);
    vxdev::PdcProbe probe(logPath, [] { return false; });
    const std::string list = List(a + "\n");
    plug.loadersInFlight().fetch_add(1);
    int steps = 0;
    bool more = true;
    while (more && steps < 100000) {
      if (c.releaseAfter >= 0 && steps == 1 + c.releaseAfter) plug.loadersInFlight().fetch_sub(1);
      more = probe.Step(plug, list);
      ++steps;
    }
    if (c.releaseAfter < 0) plug.loadersInFlight().fetch_sub(1);
    EXPECT_EQ(steps, c.steps);
    const std::vector<std::string> log = Lines(logPath);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].rfind(c.line, 0), 0u) << log[1];
  }
  EXPECT_EQ(plug.loadersInFlight().load(), 0);
}

TEST_F(Probe, AnEmptyListHoldsWithNoPresets) {
  vxdev::PdcProbe probe(logPath, [] { return false; });
  EXPECT_EQ(Run(probe, dir.path() + "/no-list.txt"), 2);
  const std::vector<std::string> log = Lines(logPath);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("PDCPROBE 0 preset", 0), 0u);
  EXPECT_EQ(log[1], "PDC_SONUC: YASA TUTUYOR (0 / 0 tutuyor)");
}

// Without TEMP the default log is "vx_pdcprobe.txt" in the current folder.
TEST_F(Probe, WithoutTempTheLogIsInTheCurrentFolder) {
  testsupport::ScopedEnv noTemp("TEMP", nullptr);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    vxdev::PdcProbe probe({}, [] { return false; });
    Run(probe, dir.path() + "/no-list.txt");
  }
  std::filesystem::current_path(was);
  const std::vector<std::string> log = Lines(dir.path() + "/" + vxdev::PdcProbe::kLogName);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "PDC_SONUC: YASA TUTUYOR (0 / 0 tutuyor)");
}

TEST_F(Probe, ARunningDeviceRefusesTheProbeBeforeItRendersOrLoads) {
  const std::string a = Preset("a");
  vxdev::PdcProbe probe(logPath, [] { return true; });
  const std::string before = render.plug().presetName();
  EXPECT_FALSE(probe.Step(render.plug(), List(a + "\n")));
  EXPECT_FALSE(probe.Step(render.plug(), List(a + "\n")));
  const std::vector<std::string> log = Lines(logPath);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("PDCPROBE HATA", 0), 0u) << log[0];
  EXPECT_EQ(probe.holds() + probe.breaks(), 0);
}

// The instrument's own entry point steps the same probe once the developer
// layer is installed: an empty list ends with its verdict in TEMP's log.
TEST_F(Probe, TheInstrumentsEntryPointStepsTheProbeToItsEnd) {
  testsupport::ScopedEnv temp("TEMP", dir.path().c_str());
  vxdev::installDevStepHooks();
  int steps = 0;
  while (steps < 1000 && CorvalithTestAccess::stepDevPdcProbe(render.plug(), List(""))) ++steps;
  EXPECT_LT(steps, 1000);
  const std::vector<std::string> log = Lines(dir.path() + "/" + vxdev::PdcProbe::kLogName);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("PDCPROBE 0 preset", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "PDC_SONUC: YASA TUTUYOR (0 / 0 tutuyor)");
  EXPECT_TRUE(CorvalithTestAccess::stepDevPdcProbe(render.plug(), List(""))) << "a new run starts after the last one ended";
  while (CorvalithTestAccess::stepDevPdcProbe(render.plug(), List(""))) {
  }
}

} // namespace

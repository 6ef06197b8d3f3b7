// Runner commands against the real editor: SAVEP writes a program preset,
// SMPPAGE switches the SAMPLER page's tabs, CTLRECTS lists the SAMPLER page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/sampler/SamplerWidgets.h"

namespace {

namespace fs = std::filesystem;
using testsupport::OpenEditor;
using testsupport::RunScript;

bool Has(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

std::string Joined(const std::vector<std::string>& log) {
  std::string s;
  for (const std::string& l : log) s += l + "\n";
  return s;
}

TEST(RunnerCommands, SavepWritesAProgramPresetThatLoadsBackAndSaysHataOnFailure) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  plug.GetParam(2)->Set(4.25);
  const std::string path = ed.dir.path() + "/saved.vxwp";
  const std::string blocked = ed.dir.path() + "/no/such/folder/x.vxwp";
  const std::vector<std::string> log = RunScript(plug, ed.dir.path(), "SAVEP " + path + "\nSAVEP " + blocked + "\nSAVEP\n");
  EXPECT_TRUE(Has(log, "SAVEP ok " + path)) << Joined(log);
  EXPECT_TRUE(Has(log, "SAVEP HATA " + blocked)) << Joined(log);
  EXPECT_TRUE(Has(log, "SAVEP HATA ")) << Joined(log);
  ASSERT_TRUE(fs::exists(path));
  plug.GetParam(2)->Set(1.0);
  ASSERT_TRUE(plug.loadVxwpFile(path.c_str()));
  EXPECT_DOUBLE_EQ(plug.GetParam(2)->Value(), 4.25);
}

TEST(RunnerCommands, SmppageSwitchesTheSamplerTabsAndCtlrectsListsTheSamplerPage) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  auto* tabs = dynamic_cast<VXSmpPageTabs*>(ed.g->GetControlWithTag(VXSmpPageTabs::kTag));
  ASSERT_NE(tabs, nullptr);
  const std::vector<std::string> log = RunScript(*ed.plug, ed.dir.path(), "SMPPAGE 1\nCTLRECTS\n");
  EXPECT_EQ(tabs->Current(), 1);
  int rows = 0;
  bool sampleView = false;
  for (const std::string& l : log) {
    if (l.rfind("CR ", 0) != 0) continue;
    ++rows;
    sampleView = sampleView || l.find("VXSamplerDisplay") != std::string::npos;
    // Nothing of the VOICE page.
    EXPECT_EQ(l.find("VXWaveDisplay"), std::string::npos) << l;
  }
  EXPECT_TRUE(sampleView) << Joined(log);
  EXPECT_GT(rows, 5) << Joined(log);
  RunScript(*ed.plug, ed.dir.path(), "SMPPAGE 0\n");
  EXPECT_EQ(tabs->Current(), 0);
}

} // namespace

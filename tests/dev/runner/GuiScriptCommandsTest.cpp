// Runner commands against the real editor: SAVEP writes a program preset,
// SMPPAGE switches the SAMPLER page's tabs, CTLRECTS lists the SAMPLER page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/browsers/VXPresetBrowser.h"
#include "ui/sampler/SamplerWidgets.h"

namespace {

namespace fs = std::filesystem;
using testsupport::OpenEditor;
using testsupport::RunScript;
using testsupport::Joined;

bool Has(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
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

TEST(RunnerCommands, PresetBrowserAndSelectorReportsReachTheLog) {
  OpenEditor ed;
  auto* browser = dynamic_cast<VXPresetBrowser*>(ed.g->GetControlWithTag(VXPresetBrowser::kTag));
  ASSERT_NE(browser, nullptr);
  const fs::path bank = fs::path(browser->root_()) / "Night Bank";
  fs::create_directories(bank);
  ASSERT_TRUE(ed.plug->saveVxwpFile((bank / "Deep.vxwp").c_str()));
  const std::vector<std::string> log =
      RunScript(*ed.plug, ed.dir.path(), "OPENBROWSER\nBRBANKS\nBRBANK No Such Bank\nBRSEL\nPSELREP\nBRREP\n");
  std::vector<std::string> banks;
  for (const std::string& l : log)
    if (l.rfind("BRBANKS\t", 0) == 0) banks.push_back(l.substr(8));
  ASSERT_EQ(banks, std::vector<std::string>{"Night Bank"}) << Joined(log);
  const std::string first = "BRBANK " + banks.front();
  const std::vector<std::string> more = RunScript(*ed.plug, ed.dir.path(), first + "\nBRSEL\n");
  auto starting = [](const std::vector<std::string>& lines, const std::string& head) {
    for (const std::string& l : lines)
      if (l.rfind(head, 0) == 0) return l;
    return std::string("(none)");
  };
  EXPECT_EQ(starting(log, "BRBANK ").rfind("BRBANK 'No Such Bank' YOK n=", 0), 0u) << Joined(log);
  EXPECT_EQ(starting(more, "BRBANK ").rfind("BRBANK '" + banks.front() + "' ok n=", 0), 0u) << Joined(more);
  const std::string sel = starting(log, "BRSEL\t");
  EXPECT_NE(sel.find("\tframe=0\tms="), std::string::npos) << sel;
  EXPECT_EQ(starting(log, "PSEL ").rfind("PSEL name='", 0), 0u) << Joined(log);
  EXPECT_EQ(starting(log, "BR visible=").rfind("BR visible=1 ", 0), 0u) << Joined(log);
  EXPECT_NE(starting(log, "BRLOAD "), "(none)");
}

TEST(RunnerCommands, WavebrDumpWritesTheAuditionBufferOnlyWhileALibraryEntryIsAuditioned) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  const std::string path = ed.dir.path() + "/audition.raw";
  std::vector<std::string> log = RunScript(plug, ed.dir.path(), "WAVEBR dump " + path + "\n");
  EXPECT_TRUE(Has(log, "WAVEBR dump yok")) << Joined(log);
  EXPECT_FALSE(fs::exists(path));

  ASSERT_TRUE(plug.wavePreviewStart(0));
  log = RunScript(plug, ed.dir.path(), "WAVEBR dump " + path + "\nWAVEBR dump\n");
  const auto buffer = plug.sampler().previewBuffer();
  ASSERT_TRUE(buffer);
  char want[96];
  std::snprintf(want, sizeof want, "WAVEBR dump n=%d sr=%.0f shape=0 ok=1", static_cast<int>(buffer->left.size()), buffer->rate);
  EXPECT_TRUE(Has(log, want)) << Joined(log);
  EXPECT_TRUE(Has(log, "WAVEBR dump yok")) << "no path, no dump";
  std::ifstream in(path, std::ios::binary);
  std::vector<float> back(buffer->left.size());
  in.read(reinterpret_cast<char*>(back.data()), static_cast<std::streamsize>(back.size() * sizeof(float)));
  EXPECT_EQ(fs::file_size(path), buffer->left.size() * sizeof(float));
  EXPECT_EQ(back, buffer->left);
}

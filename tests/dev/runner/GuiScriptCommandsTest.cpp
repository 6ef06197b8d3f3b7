// Runner commands against the real editor: SAVEP writes a program preset,
// UNDO and REDO step through the history, SMPPAGE switches the SAMPLER
// page's tabs, CTLRECTS lists the SAMPLER page,
// QMREP and MXHINTREP tell what the quality meter and the matrix list drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
#include "ui/editor/SimpleView.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/editor/QualityMeter.h"
#include "ui/mod/ModMatrixList.h"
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

// UNDO takes the history one step back and REDO one forward, as the
// editor's own buttons do.
TEST(RunnerCommands, UndoStepsBackThroughTheHistoryAndRedoForward) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  for (const double v : {1.5, 3.0}) {
    plug.GetParam(2)->Set(v);
    plug.OnParamChange(2);
    plug.captureUndoState(v < 2.0 ? "First" : "Second");
  }
  RunScript(plug, ed.dir.path(), "UNDO\n");
  ASSERT_NE(plug.undoRing().current(), nullptr);
  EXPECT_EQ(plug.undoRing().current()->label, "First");
  EXPECT_DOUBLE_EQ(plug.GetParam(2)->Value(), 1.5);
  RunScript(plug, ed.dir.path(), "REDO\n");
  ASSERT_NE(plug.undoRing().current(), nullptr);
  EXPECT_EQ(plug.undoRing().current()->label, "Second");
  EXPECT_DOUBLE_EQ(plug.GetParam(2)->Value(), 3.0);
}

TEST(RunnerCommands, SmppageSwitchesTheSamplerTabsAndCtlrectsListsTheSamplerPage) {
  OpenEditor ed(false);
  vxprefs::setLastTab(1);
  ed.Open();
  auto* tabs = dynamic_cast<VXSmpPageTabs*>(ed.g->GetControlWithTag(VXSmpPageTabs::kTag));
  ASSERT_NE(tabs, nullptr);
  const std::vector<std::string> log = RunScript(*ed.plug, ed.dir.path(), "SMPPAGE 1\nCTLRECTS\nSMPPBREP\n");
  EXPECT_FALSE(Has(log, "SMPPB YOK")) << "the page's play controls report themselves";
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

// SIMPLEVIEWREP gives one line per card, knob, XY pad and graph the Simple
// view shows, numbering pads and graphs from 1.
TEST(RunnerCommands, SimpleviewrepListsWhatTheOverlayShows) {
  OpenEditor ed;
  auto* sv = dynamic_cast<VXSimpleOverlay*>(ed.g->GetControlWithTag(VXSimpleOverlay::kTag));
  ASSERT_NE(sv, nullptr);
  // A still clock: the overlay lays its cards out once and keeps them.
  sv->now = [] { return VXSimpleOverlay::Clock::time_point{}; };
  // Oscillator 1 on and heard: its card joins the amplifier's.
  ed.plug->GetParam(1337)->Set(1.0);
  ed.plug->GetParam(66)->Set(0.8);
  RunScript(*ed.plug, ed.dir.path(), "SIMPLEON\n");
  for (VXXYPad* pad : sv->pads) pad->Hide(false);
  const std::vector<std::string> log = RunScript(*ed.plug, ed.dir.path(), "SIMPLEVIEWREP\n");
  const auto starts = [&log](const std::string& head) {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
  };
  for (const char* head : {"SV card OSC 1 ", "SV card FILTER 1 ", "SV card AMP ", "SV knob 66 ", "SV knob 3 ", "SV knob 6 ",
                           "SV xy 1 ", "SV xy 2 ", "SV graph osc 1 ", "SV graph filter 1 ", "SV graph env 1 "})
    EXPECT_EQ(starts(head), 1) << head << "\n" << Joined(log);
  // Only the cards and graphs in use: the hidden ones of the pool give no line.
  EXPECT_EQ(starts("SV card "), 3) << Joined(log);
  EXPECT_EQ(starts("SV graph "), 3) << Joined(log);
  EXPECT_EQ(starts("SV bos"), 0) << Joined(log);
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

// QMREP logs what each quality meter drew last, and says so of one that has
// not drawn yet; the label and the voice limit follow the engine quality.
TEST(RunnerCommands, QmrepLogsWhatTheQualityMeterDrewLast) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  plug.GetParam(216)->Set(2.0); // 4x
  plug.GetParam(217)->Set(12.0);
  plug.GetParam(218)->SetNormalized(0.25);
  // A second meter that stays hidden never draws.
  auto* idle = new VXQualityMeter(iplug::igraphics::IRECT(0, 0, 94, 56), 216, 217, 218, 219, iplug::igraphics::COLOR_WHITE);
  ed.g->AttachControl(idle);
  idle->Hide(true);
  struct Case {
    int quality;
    const char* label;
    const char* voices;
  };
  const Case cases[] = {{vxprefs::kQualityHigh, "4x", "0/12v"}, {vxprefs::kQualityEco, "ECO 4x", "0/8v"}};
  const int quality = vxprefs::engineQualityLive.load();
  for (const Case& k : cases) {
    vxprefs::setEngineQuality(k.quality);
    const std::vector<std::string> log = RunScript(plug, ed.dir.path(), "QMREP\n");
    ASSERT_EQ(log.size(), 4u) << Joined(log);
    const std::string& drawn = log[1];
    EXPECT_EQ(drawn.rfind("QM 1024.0,4.0,1118.0,60.0 bars=3 auto=0 label='" + std::string(k.label) + "' voices='" +
                              k.voices + "' ",
                          0),
              0u)
        << drawn;
    EXPECT_NE(drawn.find(" dsp='DSP 0%' "), std::string::npos) << drawn;
    EXPECT_NE(drawn.find(" cpu='CPU 0%' drift=0.250"), std::string::npos) << drawn;
    EXPECT_EQ(log[2], "QM cizilmedi");
  }
  vxprefs::setEngineQuality(quality);
  ed.g->RemoveControl(idle);
  EXPECT_EQ(RunScript(plug, ed.dir.path(), "QMREP\n")[1].rfind("QM 1024.0,", 0), 0u);
}

// MXHINTREP gives the rectangle of the hint beside "AMOUNT" while the
// MATRIX page shows the list, an empty one when the column is too narrow
// for the hint, and YOK while the list is hidden.
TEST(RunnerCommands, MxhintrepGivesTheHintRectangleTheMatrixListDrew) {
  OpenEditor ed;
  Corvalith& plug = *ed.plug;
  std::vector<std::string> log = RunScript(plug, ed.dir.path(), "MXHINTREP\nMAINTAB 3\nWAIT 3\nMXHINTREP\n");
  ASSERT_EQ(log.size(), 5u) << Joined(log);
  EXPECT_EQ(log[1], "MXHINT YOK");
  // The MATRIX page is built when first shown.
  VXModMatrixList* list = nullptr;
  for (int i = 0; i < ed.g->NControls() && !list; ++i) list = dynamic_cast<VXModMatrixList*>(ed.g->GetControl(i));
  ASSERT_NE(list, nullptr);
  float l = 0, t = 0, r = 0, b = 0;
  ASSERT_EQ(std::sscanf(log[3].c_str(), "MXHINT drawn=1 %f,%f,%f,%f", &l, &t, &r, &b), 4) << log[3];
  const iplug::igraphics::IRECT box = list->GetRECT();
  const float base = std::max(180.0f, box.W() - 174.0f);
  EXPECT_NEAR(t, box.T + 26.0f, 0.06f);
  EXPECT_NEAR(b, box.T + 40.0f, 0.06f);
  EXPECT_NEAR(r, box.L + 138.0f + 2.0f * 0.37f * base + 0.26f * base, 0.06f);
  EXPECT_GT(l, box.L + 144.0f + 2.0f * 0.37f * base + 20.0f) << "after the measured AMOUNT title";
  EXPECT_LT(l, r);

  // A list 354 px wide leaves its AMOUNT column 40 px: no room for the hint.
  list->SetTargetAndDrawRECTs(iplug::igraphics::IRECT(box.L, box.T, box.L + 354.0f, box.B));
  list->SetDirty(false);
  log = RunScript(plug, ed.dir.path(), "MXHINTREP\n");
  ASSERT_EQ(log.size(), 3u) << Joined(log);
  EXPECT_EQ(log[1], "MXHINT drawn=0 0.0,0.0,0.0,0.0");
}

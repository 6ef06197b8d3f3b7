// A pattern edited in the editor through the script runner is heard: the
// muted steps fall silent at their sixteenths, the others keep sounding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/arp/ArpHost.h"
#include "engine/core/EngineParamIds.h"
#include "prefs/VXPrefs.h"
#include "support/OfflineRender.h"
#include "support/RunScript.h"
#include "support/TempDir.h"
#include "ui/arp/VXArpPatternEditor.h"
#include "ui/editor/EditorInstall.h"
#include "ui/fx/FxArpCard.h"

using namespace iplug::igraphics;

namespace {

constexpr double kRate = 48000.0;
constexpr int kStepFrames = 6000; // a sixteenth at 120 BPM
constexpr int kFxTab = 2;

} // namespace

TEST(ArpEditHeard, StepsMutedInTheEditorAreSilentAtTheirSixteenths) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv docs("XDG_DOCUMENTS_DIR", dir.path().c_str());
  vxprefs::reopenStore();
  vxui::installEditorHooks();
  vxprefs::setLastTab(kFxTab);
  testsupport::OfflineRender r(kRate, 64);
  Corvalith& plug = r.plug();
  const auto set = [&plug](int index, double value) {
    plug.GetParam(index)->Set(value);
    plug.OnParamChange(index);
  };
  set(vxnode::pid::kOsc1ToArp, 1);
  set(vxnode::kArpIds[0].modeId, 1);    // Up
  set(vxnode::kArpIds[0].rateId, 1);    // 1/16
  set(vxnode::kArpIds[0].restartId, 1); // restart with the key
  set(5, 100);                          // full sustain and a short release: a muted step is the only silence
  set(6, 2);
  IGraphics* g = plug.OpenWindow(nullptr);
  ASSERT_TRUE(g);
  testsupport::RunScript(plug, dir.path(), "WAIT 3\n");
  auto* ed = dynamic_cast<VXArpPatternEditor*>(g->GetControlWithTag(vxfx::kTagArpEditor));
  ASSERT_TRUE(ed);
  // The MUTE tab, then clicks on steps 2 and 5 (1-based) of its lane.
  const IRECT tab = ed->laneSelRect_(VXArpPatternEditor::kMute), lane = ed->laneRect();
  const auto column = [&](int step) { return lane.L + (static_cast<float>(step) + 0.5f) * lane.W() / 16.0f; };
  std::string script = testsupport::ScriptLine("CLICK", tab.MW(), tab.MH());
  for (int step : {1, 4}) script += testsupport::ScriptLine("CLICK", column(step), lane.MH());
  testsupport::RunScript(plug, dir.path(), script + "WAIT 2\n");
  const vxapp::ArpPatterns::Lanes l = plug.arpPatterns().edited(0);
  ASSERT_EQ(l.on[1], 0);
  ASSERT_EQ(l.on[4], 0);

  constexpr std::int64_t kPress = 4800;
  r.noteOn(kPress, 60);
  const testsupport::StereoBuffer out = r.render(kPress + 8 * kStepFrames);
  // Each sixteenth's first half: sound on the steps left on, silence on the muted ones.
  for (int step = 0; step < 8; ++step) {
    const std::int64_t from = kPress + step * kStepFrames;
    double energy = 0.0;
    for (std::int64_t i = from; i < from + kStepFrames / 2; ++i)
      energy += static_cast<double>(out.left[static_cast<std::size_t>(i)]) * out.left[static_cast<std::size_t>(i)];
    const double db = 10.0 * std::log10(energy / (kStepFrames / 2) + 1e-30);
    if (step == 1 || step == 4) EXPECT_LT(db, -60.0) << "muted step " << step;
    else EXPECT_GT(db, -30.0) << "step " << step;
  }
  // The notes start on the grid.
  for (std::size_t at : testsupport::onsets(out.left, kRate)) {
    const double steps = static_cast<double>(static_cast<std::int64_t>(at) - kPress) / kStepFrames;
    EXPECT_NEAR(steps, std::round(steps), 0.08) << at;
  }
  plug.CloseWindow();
  vxprefs::reopenStore();
}

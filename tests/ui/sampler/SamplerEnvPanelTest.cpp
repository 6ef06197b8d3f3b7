#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/Corvalith.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/OpenEditor.h"
#include "ui/mod/EnvEditor.h"
#include "ui/sampler/SamplerEnvPanel.h"
#include "ui/sampler/SamplerPage.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSwitches.h"

using namespace iplug::igraphics;

namespace {

constexpr int kSource = 260;

struct EnvPanelEditor : testsupport::OpenEditor {
  VXSamplerEnvPanel* panel = nullptr;
  EnvPanelEditor() : OpenEditor(false) {
    vxprefs::setLastTab(1);
    Open();
    panel = dynamic_cast<VXSamplerEnvPanel*>(g->GetControlWithTag(VXSamplerEnvPanel::kTag));
  }
  void Set(int param, double value) {
    plug->GetParam(param)->Set(value);
    plug->SendParameterValueFromDelegate(param, plug->GetParam(param)->GetNormalized(), true);
  }
};

bool Near(const IRECT& a, const IRECT& b) {
  return std::fabs(a.L - b.L) < 0.02f && std::fabs(a.T - b.T) < 0.02f && std::fabs(a.R - b.R) < 0.02f &&
         std::fabs(a.B - b.B) < 0.02f;
}

} // namespace

// At the default page size: the editor's strip, the knob grid and the right column.
TEST(SamplerEnvPanel, LaysItsChildrenOutAtTheDefaultSize) {
  EnvPanelEditor ed;
  ASSERT_NE(ed.panel, nullptr);
  IContainerBase* page = dynamic_cast<IContainerBase*>(ed.panel->GetParent());
  vxsmp::relayoutSamplerPage(page, IRECT(0, 0, 1590, 700));
  EXPECT_TRUE(Near(ed.panel->GetRECT(), IRECT(1154.16f, 16, 1578, 240.28f)));
  VXEnvEditor* editor = ed.panel->Editor(ed.panel->Selected());
  ASSERT_NE(editor, nullptr);
  EXPECT_NEAR(editor->GetRECT().H(), 64.28f, 0.02f);
  EXPECT_NEAR(ed.panel->Knob(0)->GetRECT().W(), 82.96f, 0.02f);
  EXPECT_NEAR(ed.panel->Knob(0)->GetRECT().T, 108.28f, 0.02f);
  EXPECT_NEAR(ed.panel->Knob(7)->GetRECT().T, 174.28f, 0.02f);
  EXPECT_NEAR(ed.panel->LoopSwitch()->GetRECT().L, 1490.0f, 0.02f);
  EXPECT_NEAR(ed.panel->Mode()->GetRECT().R, 1576.0f, 0.02f);
  // The right column: LOOP, RETRIG, SYNC and MODE 34 px apart, each inside the panel.
  const float B = ed.panel->GetRECT().B;
  const std::pair<IControl*, float> column[] = {{ed.panel->LoopSwitch(), B - 132.0f},
                                                {ed.panel->Retrig(), B - 98.0f},
                                                {ed.panel->Sync(), B - 64.0f},
                                                {ed.panel->Mode(), B - 30.0f}};
  for (const auto& [c, top] : column) {
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->GetRECT().T, top, 0.02f) << top - B;
    EXPECT_TRUE(ed.panel->GetRECT().Contains(c->GetRECT())) << top - B;
  }
  EXPECT_TRUE(Near(ed.panel->ButtonRect(VXSamplerEnvPanel::kShapes), IRECT(1442, 20, 1486, 34)));
}

// The source rebinds every child within one frame; "SFZ" shows ENV 1 with its own title;
// a multi-point envelope dims its stage knobs only.
TEST(SamplerEnvPanel, FollowsTheSamplersEnvelopeSource) {
  EnvPanelEditor ed;
  ASSERT_NE(ed.panel, nullptr);
  ed.Set(kSource, 0);
  ed.g->Draw();
  EXPECT_EQ(ed.panel->Selected(), 0);
  EXPECT_EQ(ed.panel->Title(), "ENV 1  \xC2\xB7  SFZ zones use their own envelope");
  ed.Set(kSource, 3);
  ed.g->Draw();
  EXPECT_EQ(ed.panel->Selected(), 2);
  EXPECT_EQ(ed.panel->Title(), "ENV 3");
  const VXSamplerEnvPanel::EnvParams& env3 = ed.panel->Params(2);
  const int knobParams[VXSamplerEnvPanel::kKnobs] = {env3.delay,   env3.attack,  env3.hold,     env3.decay,
                                                     env3.sustain, env3.release, env3.keyTrack, env3.loopAmount};
  for (int i = 0; i < VXSamplerEnvPanel::kKnobs; ++i) EXPECT_EQ(ed.panel->Knob(i)->GetParamIdx(), knobParams[i]) << i;
  EXPECT_EQ(ed.panel->LoopSwitch()->GetParamIdx(), env3.loop);
  EXPECT_EQ(ed.panel->Retrig()->GetParamIdx(), env3.retrigger);
  EXPECT_EQ(ed.panel->Sync()->GetParamIdx(), env3.sync);
  EXPECT_EQ(ed.panel->Mode()->GetParamIdx(), env3.mode);
  // The knob shows ENV 3's own value.
  ed.Set(env3.attack, 1234.0);
  ed.Set(kSource, 1);
  ed.g->Draw();
  ed.Set(kSource, 3);
  ed.g->Draw();
  EXPECT_NEAR(ed.panel->Knob(1)->GetValue(), ed.plug->GetParam(env3.attack)->GetNormalized(), 1e-9);
  for (int e = 0; e < VXSamplerEnvPanel::kEnvs; ++e)
    if (VXEnvEditor* editor = ed.panel->Editor(e)) {
      EXPECT_EQ(editor->IsHidden(), e != 2) << e;
    }
  // Multi-point: Delay..Release stop acting, KeyTrk and LpAmt stay.
  ed.Set(env3.mode, 1);
  ed.g->Draw();
  for (int i = 0; i < VXSamplerEnvPanel::kKnobs; ++i) EXPECT_EQ(ed.panel->Knob(i)->IsDisabled(), i < 6) << i;
  ed.Set(env3.mode, 0);
  ed.g->Draw();
  EXPECT_FALSE(ed.panel->Knob(0)->IsDisabled());
  // From ENV 1 to "SFZ": ENV 1 stays bound, only the title changes.
  ed.Set(kSource, 1);
  ed.g->Draw();
  VXGLKnob3DShader* attack = ed.panel->Knob(1);
  const int bound = attack->GetParamIdx();
  ed.Set(kSource, 0);
  ed.g->Draw();
  EXPECT_EQ(ed.panel->Selected(), 0);
  EXPECT_EQ(attack->GetParamIdx(), bound);
  EXPECT_NE(ed.panel->Title().find("SFZ"), std::string::npos);
  // A page hidden behind another tab hides every editor and knob of the panel.
  ed.panel->Hide(true);
  for (int e = 0; e < VXSamplerEnvPanel::kEnvs; ++e)
    if (VXEnvEditor* editor = ed.panel->Editor(e)) {
      EXPECT_TRUE(editor->IsHidden()) << e;
    }
  EXPECT_TRUE(attack->IsHidden());
}

// With the envelope synced, the five time knobs read the time the envelope
// takes at the tempo (120 BPM, 4/4 before anything played); sustain stays plain.
TEST(SamplerEnvPanel, TimeKnobsShowTheTimeTheirSyncGives) {
  EnvPanelEditor ed;
  ASSERT_NE(ed.panel, nullptr);
  ed.Set(kSource, 3);
  ed.g->Draw();
  const VXSamplerEnvPanel::EnvParams& env3 = ed.panel->Params(2);
  ed.Set(env3.attack, 500.0);
  ed.Set(env3.hold, 300.0);
  ed.Set(env3.sustain, 0.5);
  VXGLKnob3DShader* attack = ed.panel->Knob(1);
  VXGLKnob3DShader* hold = ed.panel->Knob(2);
  VXGLKnob3DShader* sustain = ed.panel->Knob(4);
  VXGLKnob3DShader* keyTrack = ed.panel->Knob(6);
  ed.Set(env3.keyTrack, 0.5);
  const std::string plainSustain = sustain->DevValueText(), plainKeyTrack = keyTrack->DevValueText();
  struct Case {
    int sync;
    const char *attack, *hold;
  } const cases[] = {{0, "0.500 s", "0.300 s"}, {9, "0.250 s", "0.150 s"}, {4, "1.00 s", "0.600 s"}, {1, "8.00 s", "4.80 s"}};
  for (const Case& c : cases) {
    ed.Set(env3.sync, c.sync);
    EXPECT_EQ(attack->DevValueText(), c.attack) << c.sync;
    EXPECT_EQ(hold->DevValueText(), c.hold) << c.sync;
    EXPECT_EQ(sustain->DevValueText(), plainSustain) << c.sync;
    EXPECT_EQ(keyTrack->DevValueText(), plainKeyTrack) << c.sync;
  }
  // A new division redraws the knob although its own value did not move.
  ed.Set(env3.sync, 0);
  ed.g->Draw();
  attack->SetClean();
  ed.Set(env3.sync, 9);
  attack->SetClean();
  EXPECT_TRUE(attack->IsDirty());
  ed.g->Draw();
  EXPECT_EQ(attack->ValueText(), "0.250 s");
  EXPECT_FALSE(attack->IsDirty());
  // Rebound to an unsynced envelope, the same knob reads plain time again.
  ed.Set(kSource, 2);
  ed.g->Draw();
  ed.Set(ed.panel->Params(1).attack, 500.0);
  EXPECT_EQ(attack->DevValueText(), "0.500 s");
}

// Save and Load through the panel's buttons: a cancelled prompt writes and
// records nothing, a save that cannot be written leaves no file, a load is
// one undo step (two within 500 ms merge into one) and a file that is no
// preset changes nothing.
// Every source, told to the editor or stored without a word, is followed at the
// next frame: ENV 6 as much as the others.
TEST(SamplerEnvPanel, EachSourceBindsItsOwnEnvelope) {
  EnvPanelEditor ed;
  ASSERT_NE(ed.panel, nullptr);
  struct Step {
    int source;
    bool quiet;
  };
  const Step steps[] = {{6, false}, {2, true}, {0, false}, {5, true}, {1, false},
                        {0, true},  {1, true}, {6, true},  {4, false}, {0, false}};
  for (const Step& s : steps) {
    if (s.quiet)
      ed.plug->GetParam(kSource)->Set(s.source);
    else
      ed.Set(kSource, s.source);
    ed.g->Draw();
    const int env = s.source == 0 ? 0 : s.source - 1;
    EXPECT_EQ(ed.panel->Selected(), env) << s.source;
    if (s.source > 0)
      EXPECT_EQ(ed.panel->Title(), "ENV " + std::to_string(s.source));
    else
      EXPECT_NE(ed.panel->Title().find("SFZ"), std::string::npos) << "ENV 1 under the zones' own title";
    const VXSamplerEnvPanel::EnvParams& p = ed.panel->Params(env);
    EXPECT_EQ(ed.panel->Knob(0)->GetParamIdx(), p.delay) << s.source;
    EXPECT_EQ(ed.panel->Knob(7)->GetParamIdx(), p.loopAmount) << s.source;
    EXPECT_EQ(ed.panel->Mode()->GetParamIdx(), p.mode) << s.source;
    for (int e = 0; e < VXSamplerEnvPanel::kEnvs; ++e)
      if (VXEnvEditor* editor = ed.panel->Editor(e)) {
        EXPECT_EQ(editor->IsHidden(), e != env) << s.source << " " << e;
      }
  }
}

TEST(SamplerEnvPanel, SavesAndLoadsEnvelopePresets) {
  EnvPanelEditor ed;
  ASSERT_NE(ed.panel, nullptr);
  auto prompts = std::make_shared<IQueuedPromptProvider>();
  ed.g->SetPromptProvider(prompts);
  ed.Set(kSource, 2);
  ed.g->Draw();
  ASSERT_EQ(ed.panel->Selected(), 1);
  const int attack = ed.panel->Params(1).attack;
  IMouseMod left;
  left.L = true;
  const auto press = [&](int button) {
    const IRECT b = ed.panel->ButtonRect(button);
    ed.panel->OnMouseDown(b.MW(), b.MH(), left);
    ed.panel->OnMouseUp(b.MW(), b.MH(), left);
  };
  const std::string dir = ed.dir.path(), file = dir + "/slow.vxenv";
  ed.plug->resetUndoHistory("Sampler Load");
  const int steps = ed.plug->undoRing().count();
  prompts->PushCancel();
  press(VXSamplerEnvPanel::kSave);
  EXPECT_EQ(prompts->Asked(), 1);
  EXPECT_EQ(prompts->LastRequest().ext, "vxenv");
  EXPECT_FALSE(std::filesystem::exists(file)) << "a cancelled save writes nothing";
  // A folder that is a plain file: no save, as root too.
  std::ofstream(dir + "/plain") << "x";
  prompts->PushPath(dir + "/plain/slow.vxenv");
  press(VXSamplerEnvPanel::kSave);
  EXPECT_FALSE(std::filesystem::exists(dir + "/plain/slow.vxenv"));
  ed.Set(attack, 2000.0);
  prompts->PushPath(file);
  press(VXSamplerEnvPanel::kSave);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(ed.plug->undoRing().count(), steps) << "saving is no edit";
  ed.Set(attack, 5.0);
  prompts->PushPath(file);
  press(VXSamplerEnvPanel::kLoad);
  EXPECT_NEAR(ed.plug->GetParam(attack)->Value(), 2000.0, 1e-6) << "ENV 2's attack back from the file";
  EXPECT_EQ(ed.plug->undoRing().count(), steps + 1);
  prompts->PushPath(file);
  press(VXSamplerEnvPanel::kLoad);
  EXPECT_EQ(ed.plug->undoRing().count(), steps + 1) << "a second load within 500 ms joins the first";
  std::ofstream(dir + "/bad.vxenv") << "not an envelope";
  ed.Set(attack, 7.0);
  prompts->PushPath(dir + "/bad.vxenv");
  press(VXSamplerEnvPanel::kLoad);
  EXPECT_NEAR(ed.plug->GetParam(attack)->Value(), 7.0, 1e-6);
  prompts->PushCancel();
  press(VXSamplerEnvPanel::kLoad);
  EXPECT_NEAR(ed.plug->GetParam(attack)->Value(), 7.0, 1e-6);
  EXPECT_EQ(prompts->Pending(), 0u);
}

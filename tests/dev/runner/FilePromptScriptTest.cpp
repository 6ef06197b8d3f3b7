// The editor's own file prompt (the one used when no desktop dialog tool is
// installed) driven by GUI scripts: the main menu's "Load Preset" opens it,
// a nested script presses OK or Cancel as the prompt's own event loop would
// deliver the press, and the release and later clicks of the outer script
// reach no control that the prompt has already removed. OK loads the file
// in the field; Cancel loads nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/Corvalith.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPromptControl.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"

namespace {

using namespace iplug::igraphics;
using testsupport::ScriptLine;

// Runs the prompt the way the in-window prompt's loop does, with a GUI script
// standing in for the user: the field is set, then the script presses a button.
class ScriptedPrompt : public IPromptProvider {
public:
  ScriptedPrompt(Corvalith& plug, std::string dir, std::string field, bool ok)
      : mPlug(plug), mDir(std::move(dir)), mField(std::move(field)), mOk(ok) {}

  IPromptAnswer Run(IGraphics&, IPromptControl& control, const IPromptRequest&) override {
    ++asked;
    control.SetField(mField);
    const IRECT b = mOk ? control.OkRect() : control.CancelRect();
    // Only the press: the prompt ends on it, and its release comes after.
    const std::string script = mDir + "/inner.txt", log = mDir + "/inner.log";
    std::ofstream(script) << ScriptLine("DOWN", b.MW(), b.MH());
    vxdev::GuiScriptRunner runner([](int) {});
    for (int i = 0; i < 1000 && !control.Finished() && runner.Step(mPlug, script + "," + log); ++i) {
    }
    finished = control.Finished();
    return control.Answer();
  }

  int asked = 0;
  bool finished = false;

private:
  Corvalith& mPlug;
  std::string mDir, mField;
  bool mOk;
};

TEST(FilePromptScript, OKAndCancelEndThePromptAndItsReleaseReachesNothingGone) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    testsupport::OpenEditor e;
    const std::string preset = e.dir.path() + "/Prompted.vxwp";
    ASSERT_TRUE(e.plug->savePresetFile(preset.c_str(), "Prompted"));
    e.plug->setPresetName("Before");
    auto prompt = std::make_shared<ScriptedPrompt>(*e.plug, e.dir.path(), preset, ok);
    e.g->SetPromptProvider(prompt);

    // The main menu's button and "Load Preset"; then a release and a move
    // where the prompt's button was, and a short wait for the load.
    IPromptRequest req;
    const IPromptControl shape(e.g->GetBounds(), req);
    const IRECT at = ok ? shape.OkRect() : shape.CancelRect();
    const std::string script = ScriptLine("CLICK", 1007.0f, 32.0f) + "MENUCLICK Load Preset\n" +
                               ScriptLine("UP", at.MW(), at.MH()) + ScriptLine("MOVE", at.MW() + 2.0f, at.MH()) +
                               "WAIT 200\n";
    const std::vector<std::string> log = testsupport::RunScript(*e.plug, e.dir.path(), script);
    std::string all;
    for (const auto& l : log) all += l + "\n";
    EXPECT_EQ(prompt->asked, 1) << all;
    EXPECT_TRUE(prompt->finished);
    EXPECT_EQ(e.g->GetPromptControl(), nullptr);
    EXPECT_EQ(e.g->ModalDepth(), 0);
    EXPECT_EQ(e.plug->presetName(), ok ? "Prompted" : "Before") << all;
  }
}

} // namespace

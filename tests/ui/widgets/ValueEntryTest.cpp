// A value typed into a knob: a double-click on its read-out opens a field,
// Enter sets the typed value with its unit, Escape and words that name no
// value leave it, and typed letters never play the computer keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"
#include "support/OpenEditor.h"
#include "support/RunScript.h"
#include "ui/editor/EditorState.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXValueEntry.h"

using namespace iplug::igraphics;

namespace {

constexpr int kAttack = 3;
constexpr int kCutoff = 22;

std::string At(float x, float y) { return std::to_string(x) + " " + std::to_string(y); }

} // namespace

TEST(ValueEntry, ATypedValueWithItsUnitSetsTheKnobAndOtherKeysLeaveIt) {
  testsupport::OpenEditor ed;
  ed.g->Draw();
  const auto run = [&](const std::string& s) { return testsupport::RunScript(*ed.plug, ed.dir.path(), s); };
  const auto valueOf = [&](int p) { return ed.plug->GetParam(p)->Value(); };
  const struct {
    int param;
    const char* typed;
    const char* key;
    double want;  // negative: the value stays as it was
    const char* shows = nullptr;  // the knob's read-out afterwards, where it matters
  } kCases[] = {
      {kAttack, "250 ms", "enter", 250.0},
      {kAttack, "1.5 s", "enter", 1500.0},
      {kAttack, "18 ms", "enter", 18.0, "0.018 s"},
      {kCutoff, "2500", "enter", 2500.0},
      {kCutoff, "2.5 kHz", "enter", -1.0},  // the cutoff shows no unit: a unit it does not show is refused
      {kCutoff, "800", "esc", -1.0},
      {kCutoff, "loud", "enter", -1.0},
      {kCutoff, "1800", nullptr, -1.0},  // a click away from the field closes it and keeps the value
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.typed) + " + " + (c.key ? c.key : "a click away"));
    auto* knob = dynamic_cast<VXGLKnob3DShader*>(vxdev::GuiScriptRunner::ControlByParam(*ed.g, c.param));
    ASSERT_NE(knob, nullptr);
    const double before = valueOf(c.param);
    const IRECT v = knob->ValueRect();
    run("DBL " + At(v.MW(), v.MH()) + "\nWAIT 1\n");
    auto* entry = dynamic_cast<VXValueEntry*>(ed.g->GetControlWithTag(VXValueEntry::kTag));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(valueOf(c.param), before) << "the double-click on the read-out does not reset";
    EXPECT_TRUE(entry->allSelected());
    EXPECT_TRUE(ed.plug->textFocus());
    run(std::string("TYPE ") + c.typed + "\n" + (c.key ? std::string("KEY ") + c.key : "CLICK " + At(v.MW(), v.B + 40.0f)) +
        "\nWAIT 2\n");
    EXPECT_EQ(ed.g->GetControlWithTag(VXValueEntry::kTag), nullptr);
    EXPECT_FALSE(ed.plug->textFocus());
    if (c.want < 0.0)
      EXPECT_EQ(valueOf(c.param), before);
    else
      EXPECT_NEAR(valueOf(c.param), c.want, 1e-6 * c.want + 0.51);
    if (c.shows) {
      std::string shown;
      ed.plug->GetParam(c.param)->GetDisplay(shown);
      EXPECT_EQ(shown, c.shows);
    }
  }
  // A double-click on the knob itself still resets it.
  auto* knob = dynamic_cast<VXGLKnob3DShader*>(vxdev::GuiScriptRunner::ControlByParam(*ed.g, kAttack));
  ASSERT_NE(knob, nullptr);
  float cx = 0, cy = 0, r = 0;
  knob->BodyCircle(cx, cy, r);
  run("DBL " + At(cx, cy) + "\nWAIT 1\n");
  EXPECT_DOUBLE_EQ(valueOf(kAttack), ed.plug->GetParam(kAttack)->GetDefault());
  EXPECT_EQ(ed.g->GetControlWithTag(VXValueEntry::kTag), nullptr);
}

TEST(ValueEntry, LettersTypedIntoTheFieldPlayNoNotes) {
  testsupport::OpenEditor ed;
  ed.g->Draw();
  vxui::setQwertyOn(*ed.plug, true);
  auto* knob = dynamic_cast<VXGLKnob3DShader*>(vxdev::GuiScriptRunner::ControlByParam(*ed.g, kAttack));
  ASSERT_NE(knob, nullptr);
  const IRECT v = knob->ValueRect();
  const int octave = vxui::stateFor(*ed.plug).qwertyOctave;
  testsupport::RunScript(*ed.plug, ed.dir.path(), "DBL " + At(v.MW(), v.MH()) + "\nWAIT 1\nTYPE xxxa\nWAIT 1\n");
  EXPECT_EQ(vxui::stateFor(*ed.plug).qwertyOctave, octave);
  testsupport::EditorAudioBlock(*ed.plug);
  for (int n = 0; n < 128; ++n) EXPECT_FALSE(ed.plug->keys().engineKeyDown(n)) << n;
  auto* entry = dynamic_cast<VXValueEntry*>(ed.g->GetControlWithTag(VXValueEntry::kTag));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), "xxxa");
  // A click elsewhere closes the field and changes nothing.
  const double before = ed.plug->GetParam(kAttack)->Value();
  testsupport::RunScript(*ed.plug, ed.dir.path(), "CLICK 5 5\nWAIT 1\n");
  EXPECT_EQ(ed.g->GetControlWithTag(VXValueEntry::kTag), nullptr);
  EXPECT_EQ(ed.plug->GetParam(kAttack)->Value(), before);
  // The closed field keeps no key focus: the window's keys are the keyboard's again.
  EXPECT_EQ(ed.g->GetKeyFocus(), nullptr);
  vxui::setQwertyOn(*ed.plug, false);
}

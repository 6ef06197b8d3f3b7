#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/Corvalith.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/platform/UiClock.h"
#include "framework/plugin/IMidiMsg.h"
#include "framework/plugin/IParam.h"
#include "prefs/VXPrefs.h"
#include "support/FramePixels.h"
#include "support/OpenEditor.h"
#include "ui/analysers/HeaderScopes.h"
#include "ui/editor/EditorInstall.h"
#include "ui/editor/EditorState.h"
#include "ui/editor/HeaderControls.h"
#include "ui/editor/SkinEditor.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"

using namespace iplug::igraphics;

namespace {

constexpr int kVolume = 2;

struct Session : testsupport::OpenEditor {
  Session() : OpenEditor(false) {}
  std::vector<std::string> Run(const std::string& text) {
    const std::string script = dir.path() + "/s.txt", log = dir.path() + "/s.log";
    std::ofstream(script) << text;
    vxdev::GuiScriptRunner runner([](int) {});
    for (int i = 0; i < 3000 && runner.Step(*plug, script + "," + log); ++i) {
      plug->OnIdle();
      if (plug->GetUI()) plug->GetUI()->Draw();
    }
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  template <class T>
  T* Find() {
    for (int i = 0; i < g->NControls(); ++i)
      if (auto* c = dynamic_cast<T*>(g->GetControl(i)); c && !g->IsRemoved(c)) return c;
    return nullptr;
  }
};

bool Has(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

bool HasPrefix(const std::vector<std::string>& log, const std::string& prefix) {
  for (const auto& l : log)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

} // namespace

TEST(UndoHistory, StepsButtonsAndHistoryMenu) {
  Session s;
  s.Open();
  ASSERT_EQ(s.plug->undoRing().count(), 1); // "Initial State"
  for (int i = 1; i <= 20; ++i) {
    s.plug->SendParamFromUIGestured(kVolume, 0.02 * i);
    s.plug->SendParamFromUIGestured(34, 0.5 + 0.01 * i); // another parameter: a new step each time
  }
  const int top = s.plug->undoRing().cursor();
  ASSERT_GE(top, 20);
  const double last = s.plug->GetParam(kVolume)->Value();
  auto log = s.Run("UNDO\nUNDO\n");
  EXPECT_EQ(s.plug->undoRing().cursor(), top - 2);
  EXPECT_NE(s.plug->GetParam(kVolume)->Value(), last);
  log = s.Run("REDO\nREDO\nREDO\n");
  EXPECT_EQ(s.plug->undoRing().cursor(), top);
  EXPECT_DOUBLE_EQ(s.plug->GetParam(kVolume)->Value(), last);

  std::vector<VXHeaderIconBtn*> buttons; // undo, redo, menu in attach order
  for (int i = 0; i < s.g->NControls(); ++i)
    if (auto* b = dynamic_cast<VXHeaderIconBtn*>(s.g->GetControl(i))) buttons.push_back(b);
  ASSERT_EQ(buttons.size(), 3u);
  VXHeaderIconBtn* undo = buttons[0];
  VXHeaderIconBtn* redo = buttons[1];
  undo->BuildHistoryMenu_();
  ASSERT_EQ(undo->Menu().NItems(), VXHeaderIconBtn::kHistoryItems);
  EXPECT_EQ(undo->HistoryTargets().front(), top - 1);
  EXPECT_NE(undo->Menu().GetItem(0)->GetText().find("Undo 1"), std::string::npos);
  redo->BuildHistoryMenu_();
  EXPECT_EQ(redo->Menu().NItems(), 0); // at the newest entry nothing is ahead
  // Choosing a history item jumps there; the current position changes nothing.
  undo->BuildHistoryMenu_();
  undo->Menu().SetChosenItemIdx(4);
  undo->OnPopupMenuSelection(&undo->Menu(), 4);
  EXPECT_EQ(s.plug->undoRing().cursor(), top - 5);
  redo->BuildHistoryMenu_();
  EXPECT_EQ(redo->Menu().NItems(), 5);
  EXPECT_FALSE(s.plug->undoTo(top - 5));

  // Each undo row names the edit it takes back, the first the newest; an
  // entry captured without a label still reads as a word, not a dangling dash.
  s.plug->captureUndoState("Turn the cutoff");
  s.plug->captureUndoState("");
  undo->BuildHistoryMenu_();
  ASSERT_GE(undo->Menu().NItems(), 2);
  EXPECT_EQ(undo->Menu().GetItem(0)->GetText(), "Undo 1  \u2014  edit");
  EXPECT_EQ(undo->Menu().GetItem(1)->GetText(), "Undo 2  \u2014  Turn the cutoff");
  undo->Menu().SetChosenItemIdx(0);
  undo->OnPopupMenuSelection(&undo->Menu(), 0);
  redo->BuildHistoryMenu_();
  ASSERT_EQ(redo->Menu().NItems(), 1);
  EXPECT_EQ(redo->Menu().GetItem(0)->GetText(), "Redo 1  \u2014  edit");

  // A label as long as a file path is cut: the row holds at most 96 bytes and
  // never a broken character.
  std::string longLabel;
  for (int i = 0; i < 40; ++i) longLabel += "x\u00e9";
  s.plug->captureUndoState(longLabel.c_str());
  undo->BuildHistoryMenu_();
  ASSERT_GE(undo->Menu().NItems(), 1);
  const std::string row = undo->Menu().GetItem(0)->GetText();
  const std::string head = "Undo 1  \u2014  ";
  EXPECT_LE(row.size(), VXHeaderIconBtn::kHistoryTextMax);
  EXPECT_GE(row.size(), VXHeaderIconBtn::kHistoryTextMax - 2);
  ASSERT_EQ(row.rfind(head, 0), 0u);
  EXPECT_EQ(longLabel.rfind(row.substr(head.size()), 0), 0u);
  // 96 bytes would end inside an accented letter: the cut falls before it.
  EXPECT_EQ(row.back(), 'x');
  s.plug->captureUndoState(std::string(200, 'a').c_str());
  undo->BuildHistoryMenu_();
  ASSERT_GE(undo->Menu().NItems(), 1);
  EXPECT_EQ(undo->Menu().GetItem(0)->GetText().size(), 96u) << "a plain label fills the row to 96 bytes";
}

// Held long enough, the undo arrow opens its history while still held; the
// release then takes no step. A short click still takes one.
TEST(UndoHistory, HoldingTheArrowOpensTheListBeforeTheRelease) {
  Session s;
  s.Open();
  for (int i = 1; i <= 3; ++i) {
    s.plug->SendParamFromUIGestured(kVolume, 0.1 * i);
    s.plug->SendParamFromUIGestured(34, 0.5 + 0.1 * i);
  }
  VXHeaderIconBtn* undo = s.Find<VXHeaderIconBtn>();
  ASSERT_NE(undo, nullptr);
  vxplatform::ManualUiClock clock;
  const IRECT r = undo->GetRECT();
  const IMouseMod left(true);
  const int top = s.plug->undoRing().cursor();
  IPopupMenuControl* pop = s.g->GetPopupMenuControl();
  ASSERT_NE(pop, nullptr);

  s.g->OnMouseDown({IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
  clock.advanceMs(VXHeaderIconBtn::kHistoryHoldMs - 50.0);
  s.Run("WAIT 2\n");
  EXPECT_EQ(pop->GetState(), IPopupMenuControl::kCollapsed) << "not held long enough yet";
  clock.advanceMs(100.0);
  s.Run("WAIT 2\n");
  EXPECT_NE(pop->GetState(), IPopupMenuControl::kCollapsed) << "the history opens while the button is held";
  EXPECT_EQ(undo->Menu().NItems(), top);
  s.g->OnMouseUp({IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
  EXPECT_EQ(s.plug->undoRing().cursor(), top);
  pop->Dismiss();
  s.Run("WAIT 2\n");

  s.g->OnMouseDown({IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
  clock.advanceMs(120.0);
  s.g->OnMouseUp({IMouseInfo{r.MW(), r.MH(), 0, 0, left}});
  EXPECT_EQ(s.plug->undoRing().cursor(), top - 1);
}

TEST(SkinEditor, SwitchReportsAndRecolours) {
  Session s;
  s.Open();
  auto log = s.Run("SKINREP 5 5\nSKINMODE 1\nWAIT 100\nSKINREP 2 300\n");
  EXPECT_TRUE(Has(log, "SKINREP kaplama YOK"));
  auto* ed = dynamic_cast<VXSkinEditor*>(s.g->GetControlWithTag(167));
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(Has(log, "SKIN part='Background' groups=background,panel class='-'"));
  EXPECT_TRUE(HasPrefix(log, "SKINBAR\ttab0 "));
  EXPECT_TRUE(Has(log, "SKINNOW name='' skin=''"));
  EXPECT_TRUE(Has(log, "SKINPICK mode=0 key=- read=- menu=0"));
  // A fresh editor reports zero rectangles until it draws its bar.
  VXSkinEditor fresh(IRECT(0, 0, 1590, 906));
  EXPECT_NE(fresh.DevReport(0, 0).find("\ttab0 0.0 0.0 0.0 0.0"), std::string::npos);
  // The part under a point: the PANIC button.
  EXPECT_EQ(ed->DevReport(1540, 18).rfind("SKIN part='Button' groups=button,frame,text class='", 0), 0u)
      << ed->DevReport(1540, 18);
  // The page frames span most of the editor: a point between the VOICE
  // page's panels is the background, as a point of the editor's margin is.
  for (const auto& [x, y] : {std::pair{2.0f, 300.0f}, std::pair{990.0f, 300.0f}})
    EXPECT_EQ(ed->DevReport(x, y).rfind("SKIN part='Background' groups=background,panel class='-'", 0), 0u)
        << x << "," << y << ": " << ed->DevReport(x, y);
  // A control of under 4 square pixels there is a speck, no part; one of 4 is a part.
  const struct {
    float w, h;
    const char* report;
  } kSpecks[] = {{2.0f, 1.5f, "SKIN part='Background' groups=background,panel class='-'"},
                 {2.0f, 2.0f, "SKIN part='Control' groups=panel class='N5iplug9igraphics13IPanelControlE'"}};
  for (const auto& c : kSpecks) {
    auto* speck = new IPanelControl(IRECT(989.5f, 299.5f, 989.5f + c.w, 299.5f + c.h));
    s.g->AttachControl(speck);
    EXPECT_EQ(ed->DevReport(990, 300).rfind(c.report, 0), 0u) << c.w * c.h << ": " << ed->DevReport(990, 300);
    s.g->RemoveControl(speck);
  }
  // Recolouring a group saves the skin; the theme watch rebuilds with the skin editor still open.
  VXSkinEditor::setGroupColor("accent", IColor(255, 0x12, 0x34, 0x56));
  EXPECT_EQ(vxprefs::skin(), "accent=123456");
  EXPECT_EQ(vxprefs::skinName(), "Custom");
  log = s.Run("WAIT 700\n");
  EXPECT_NE(s.g->GetControlWithTag(167), nullptr);
  EXPECT_EQ(vxui::stateFor(*s.plug).editorSkinText, "accent=123456");
  // A long part name stays between the tabs and the buttons: the gaps beside it keep the bar's fill.
  auto* rebuilt = dynamic_cast<VXSkinEditor*>(s.g->GetControlWithTag(167));
  ASSERT_NE(rebuilt, nullptr);
  rebuilt->pickedGroup = "Quality meter";
  rebuilt->SetDirty(false);
  const IRECT& save = rebuilt->buttonRects[0];
  const IRECT& matrixTab = rebuilt->tabRects[3];
  const int y = static_cast<int>(save.MH());
  const std::uint32_t fill = testsupport::FramePixel(*s.g, static_cast<int>(save.L) - 3, static_cast<int>(save.T) - 2);
  for (int x = static_cast<int>(matrixTab.R) + 1; x < static_cast<int>(matrixTab.R) + 5; ++x)
    EXPECT_EQ(testsupport::FramePixel(*s.g, x, y), fill) << x;
  for (int x = static_cast<int>(save.L) - 5; x < static_cast<int>(save.L) - 1; ++x)
    EXPECT_EQ(testsupport::FramePixel(*s.g, x, y), fill) << x;
  log = s.Run("SKINMODE 0\nWAIT 100\n");
  EXPECT_EQ(s.g->GetControlWithTag(167), nullptr);
}

TEST(EditorScale, RestoredBetweenTheLimitsAndSavedOnChange) {
  Session s;
  struct Case {
    int pct;
    float scale;
  };
  for (const Case& c : {Case{120, 1.2f}, Case{70, 0.7f}, Case{160, 1.6f}, Case{50, 1.0f}, Case{0, 1.0f}}) {
    vxprefs::setGuiScalePct(c.pct);
    s.Open();
    EXPECT_FLOAT_EQ(s.g->GetDrawScale(), c.scale) << c.pct;
    s.Close();
  }
  vxprefs::setGuiScalePct(0);
  s.Open();
  s.g->Resize(s.g->Width(), s.g->Height(), 0.85f);
  // Stored once the scale has held for 25 ticks, not while it still moves.
  for (int i = 0; i < 25; ++i) s.plug->OnIdle();
  EXPECT_EQ(vxprefs::guiScalePct(), 0);
  s.plug->OnIdle();
  EXPECT_EQ(vxprefs::guiScalePct(), 85);
  // Another start (a fresh store reading the file) comes back at 0.85.
  s.Close();
  vxprefs::reopenStore();
  s.Open();
  EXPECT_FLOAT_EQ(s.g->GetDrawScale(), 0.85f);
}

TEST(HeaderScope, TheIdleTickSendsTheNewestOutputFrames) {
  Session s;
  s.Open();
  auto* scope = dynamic_cast<VXScope*>(s.g->GetControlWithTag(1));
  ASSERT_NE(scope, nullptr);
  scope->engineLive = [] { return true; };
  vxnode::DspCoreRuntime* dsp = &s.plug->dsp();
  ASSERT_NE(dsp, nullptr);
  std::vector<double> l(512), r(512);
  for (int i = 0; i < 512; ++i) {
    l[static_cast<std::size_t>(i)] = i;
    r[static_cast<std::size_t>(i)] = -0.25;
  }
  dsp->scopeTap().write(l.data(), r.data(), 512);
  s.plug->OnIdle();
  EXPECT_FLOAT_EQ(scope->waveL[0], 256.0f);
  EXPECT_FLOAT_EQ(scope->waveL[255], 511.0f);
  EXPECT_FLOAT_EQ(scope->waveR[7], -0.25f);
  EXPECT_TRUE(scope->animating);
}

TEST(ScriptReports, KnobTextDropdownPickAndDrawCounters) {
  Session s;
  s.Open();
  auto* k = new VXGLKnob3DShader(IRECT(100, 100, 160, 170), kVolume, "Volume");
  s.g->AttachControl(k);
  k->SetValueFromDelegate(s.plug->GetParam(kVolume)->GetNormalized());
  s.g->AttachControl(new VXTriggerDropdown(IRECT(300, 200, 400, 222), 921, 1005, 1110));
  // Drawing the header's scopes counts nothing: the counters read 0.
  s.g->SetAllControlsDirty();
  s.g->Draw();
  auto log = s.Run("VSCOPEREP\nKTEXT 2\nKTEXT 1224\nCLICK 350 211\nDDPICK Envelope\nDDPICK Free\n");
  EXPECT_TRUE(Has(log, "VSCOPE lissajous=0 scope=0"));
  EXPECT_TRUE(HasPrefix(log, "KTEXT 2 '" + k->ValueText() + "' shown="));
  EXPECT_TRUE(Has(log, "KTEXT 1224 YOK"));
  EXPECT_TRUE(HasPrefix(log, "DDPICK 'Envelope' -> "));
  EXPECT_TRUE(Has(log, "DDPICK 'Free' YOK")); // the list closed after the pick
  EXPECT_DOUBLE_EQ(s.plug->GetParam(1005)->Value(), 1.0);
}

// KVREP counts the visible bound knobs, those showing their value text and,
// of these, the ones in semitones; with value texts hidden a knob shows its
// text while it is dragged.
TEST(ScriptReports, KnobValueReportFollowsHiddenValuesAndDrags) {
  Session s;
  s.Open();
  auto* k = new VXGLKnob3DShader(IRECT(100, 100, 160, 170), 62, "Semi"); // "OSC2 Semi", in "st"
  s.g->AttachControl(k);
  float cx = 0.0f, cy = 0.0f, radius = 0.0f;
  k->BodyCircle(cx, cy, radius);
  const bool was = VXGLKnob3DShader::ValuesHidden;
  const auto shown = s.Run("KVREP\n");
  VXGLKnob3DShader::ValuesHidden = true;
  char drag[96];
  std::snprintf(drag, sizeof drag, "KVREP\nDOWN %.0f %.0f\nKVREP\nUP %.0f %.0f\nKVREP\n", cx, cy, cx, cy);
  const auto hidden = s.Run(drag);
  VXGLKnob3DShader::ValuesHidden = was;
  std::vector<std::string> lines;
  for (const auto* log : {&shown, &hidden})
    for (const std::string& l : *log)
      if (l.rfind("KVREP ", 0) == 0) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u);
  int n = 0, on = 0, st = 0;
  ASSERT_EQ(std::sscanf(lines[0].c_str(), "KVREP n=%d shown=%d st=%d", &n, &on, &st), 3) << lines[0];
  EXPECT_GT(n, 1);
  EXPECT_EQ(on, n);
  EXPECT_GE(st, 1);
  const std::string m = "KVREP n=" + std::to_string(n);
  EXPECT_EQ(lines[1], m + " shown=0 st=0");
  EXPECT_EQ(lines[2], m + " shown=1 st=1"); // the dragged knob shows its value
  EXPECT_EQ(lines[3], m + " shown=0 st=0");
}

TEST(HeaderScope, ANotePlayedThroughTheEngineReachesTheScopeAndVectoroscope) {
  Session s;
  s.Open();
  s.plug->SetSampleRate(48000.0);
  s.plug->SetBlockSize(64);
  s.plug->OnReset();
  auto* scope = dynamic_cast<VXScope*>(s.g->GetControlWithTag(1));
  auto* vec = s.Find<VXVectoroscope>();
  ASSERT_NE(scope, nullptr);
  ASSERT_NE(vec, nullptr);
  s.plug->SendMidiMsgFromUI(iplug::IMidiMsg(0, 0x90, 57, 100));
  constexpr int kFrames = 64;
  std::vector<iplug::sample> a(kFrames), b(kFrames), c(kFrames), d(kFrames);
  iplug::sample* in[2] = {a.data(), b.data()};
  iplug::sample* out[2] = {c.data(), d.data()};
  for (int tick = 0; tick < 12; ++tick) {
    for (int i = 0; i < 16; ++i) s.plug->AppProcess(in, out, kFrames);
    s.plug->OnIdle();
    s.g->Draw();
  }
  if (const char* png = std::getenv("CORVALITH_EDITOR_PNG")) s.g->WritePNG(png);
  EXPECT_GT(scope->levelL, 0.0f);
  EXPECT_FALSE(vec->traceHidden);
  EXPECT_GT(*std::max_element(scope->specFast.begin(), scope->specFast.end()), 0.3f);
}

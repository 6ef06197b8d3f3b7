/*
 * Drives the GUI script runner against a plugin editor and checks the log, mouse, key and MIDI
 * traffic that scripts produce. A layout hook puts recording controls into the window, so the hook
 * and any extra layout must be in place before the window opens. Run writes the script to a
 * temporary directory, steps the runner under a hand-moved clock and reads the log back. Timing is
 * counted in Step calls: one loads the script, sixty let the editor settle, then commands run with
 * their own waits between them. Tests that need other timing or a fresh runner call Step
 * themselves or build a local runner on the same plugin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IMidiMsg.h"
#include "support/TempDir.h"

using namespace iplug::igraphics;
using vxdev::GuiScriptRunner;

namespace {

// A control that records the mouse calls it gets.
class Rec : public IControl {
public:
  // The log is held by reference, so several controls can write into one list and the order of
  // calls across them is kept.
  Rec(const IRECT& r, std::vector<std::string>& log, int param = kNoParameter) : IControl(r, param), mLog(log) {}
  void OnMouseDown(float x, float y, const IMouseMod& m) override {
    mLog.push_back(Word_("down", x, y, m));
  }
  void OnMouseUp(float x, float y, const IMouseMod& m) override { mLog.push_back(Word_("up", x, y, m)); }
  void OnMouseDblClick(float x, float y, const IMouseMod& m) override { mLog.push_back(Word_("dbl", x, y, m)); }
  void OnMouseWheel(float x, float y, const IMouseMod& m, float d) override {
    // std::to_string gives six decimals, and the first four characters are kept: 2.5 becomes
    // "2.50" while -1 becomes "-1.0", because the sign takes one place.
    mLog.push_back(Word_("wheel", x, y, m) + " " + std::to_string(d).substr(0, 4));
  }
  void OnDrop(const char* path) override { mLog.push_back(std::string("drop ") + path); }
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod&) override {
    char b[64];
    // dX and dY are logged next to the position, so a test can tell a drag made in steps from a
    // single jump to the same end point.
    std::snprintf(b, sizeof b, "drag %.0f,%.0f d%.0f,%.0f", x, y, dX, dY);
    mLog.push_back(b);
  }

private:
  static std::string Word_(const char* w, float x, float y, const IMouseMod& m) {
    char b[64];
    // Coordinates are rounded to whole numbers and modifiers come out in the fixed order L, R, S,
    // C, A. A script token "CS" on a left click is therefore logged as "LSC".
    std::snprintf(b, sizeof b, "%s %.0f,%.0f %s%s%s%s%s", w, x, y, m.L ? "L" : "", m.R ? "R" : "", m.S ? "S" : "",
                  m.C ? "C" : "", m.A ? "A" : "");
    return b;
  }
  std::vector<std::string>& mLog;
};

// Owns the plugin, the runner and the lists they report into. The runner's callbacks capture this
// fixture, so clock, quit count and MIDI can be read directly by a test.
class Runner : public ::testing::Test {
protected:
  void SetUp() override {
    // The hook must be installed before Open, since the controls are attached when the editor is
    // laid out. The graphics context owns the controls passed to AttachControl, so they are not
    // deleted here.
    vxhooks::installLayoutHook([this](Corvalith&, IGraphics& g) {
      g.AttachControl(new Rec(IRECT(10, 10, 110, 60), mouse), 1);
      g.AttachControl(new Rec(IRECT(200, 10, 240, 50), mouse, 5), 2);
      // Shares parameter 5 with the control tagged 2 but is hidden. This lets tests show that
      // lookups by parameter pick the visible control and that a click by tag on a hidden one is
      // refused.
      auto* hidden = g.AttachControl(new Rec(IRECT(300, 10, 340, 50), mouse, 5), 3);
      hidden->Hide(true);
      // Runs last, so a test's own controls are added after the three standard ones. It is read
      // when the window opens, so it has to be set before Open or Run.
      if (layout) layout(g);
    });
  }
  // The hook captures this fixture, so it is removed before the fixture goes away; otherwise a
  // later editor would call into a destroyed object.
  void TearDown() override { vxhooks::installLayoutHook(nullptr); }

  IGraphics& Open() {
    g = plug->OpenWindow(nullptr);
    // Records key presses but not releases, as text, a bar, the virtual key code and modifier
    // letters: Shift+Tab has no text and gives "|9S". Returning true reports the key as handled.
    g->SetKeyHandlerFunc([this](const IKeyPress& k, bool up) {
      if (!up) keys.push_back(k.Text() + "|" + std::to_string(k.VK) + (k.S ? "S" : "") + (k.C ? "C" : "") + (k.A ? "A" : ""));
      return true;
    });
    return *g;
  }

  std::string Script(const std::string& text) {
    const std::string path = dir.path() + "/script.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // runner opens the file.
    std::ofstream(path) << text;
    return path;
  }

  // Runs until the runner ends (or maxSteps); the log lines.
  std::vector<std::string> Run(const std::string& text, int maxSteps = 5000) {
    // A test may open the window earlier to prepare state or add commands; opening it again here
    // would replace that editor.
    if (!g) Open();
    const std::string arg = Script(text) + "," + LogPath();
    // The clock moves one millisecond after a step that asks to go on, so step counts and elapsed
    // milliseconds agree. maxSteps stops a script that never ends, and also lets a test halt
    // partway through one.
    for (steps = 0; steps < maxSteps && runner.Step(*plug, arg); ++steps) ++clock;
    return ReadLog();
  }

  std::string LogPath() const { return dir.path() + "/run.log"; }
  // Reads the whole file afresh on each call, so it can be used between steps to see what has been
  // logged so far.
  std::vector<std::string> ReadLog() const {
    std::ifstream in(LogPath());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  testsupport::TempDir dir;
  std::unique_ptr<Corvalith> plug = std::make_unique<Corvalith>(iplug::InstanceInfo{});
  IGraphics* g = nullptr;
  std::function<void(IGraphics&)> layout;
  std::vector<std::string> mouse, keys;
  std::vector<iplug::IMidiMsg> midi;
  int quits = 0;
  int steps = 0;
  // Time in milliseconds as the runner sees it. It moves only when a test or Run advances it,
  // which makes waits and time-outs exact and independent of the machine's speed.
  std::int64_t clock = 1000;
  GuiScriptRunner runner{[this](int) { ++quits; }};
  // Exists for its initializer, which connects the clock and MIDI sink before the test body runs.
  // Members are initialized in declaration order, so this must stay below runner.
  const bool ready_ = [this] {
    runner.SetClock([this] { return clock; });
    runner.SetMidiSink([this](const iplug::IMidiMsg& m) { midi.push_back(m); });
    return true;
  }();
};

} // namespace

TEST_F(Runner, LoadsOnceSettlesSixtyStepsThenRunsOneLinePerWait) {
  Open();
  // Mixes an indented comment, a blank line, a leading tab, trailing spaces and a CRLF ending. Two
  // commands must remain, and the second must be logged as a trimmed "NOTE second".
  const std::string arg = Script("NOTE first\n  # an indented comment\n\n\tNOTE second   \r\n") + "," + LogPath();
  // Without an editor nothing loads.
  plug->CloseWindow();
  // Step still returns true without an editor, meaning "call again", so a caller may start
  // stepping before the window exists.
  EXPECT_TRUE(runner.Step(*plug, arg));
  EXPECT_FALSE(runner.Started());
  Open();
  EXPECT_TRUE(runner.Step(*plug, arg)); // the loading call
  EXPECT_EQ(ReadLog(), std::vector<std::string>{"GUISCRIPT " + dir.path() + "/script.txt satir=2"});
  for (int i = 1; i <= 60; ++i) runner.Step(*plug, arg);
  EXPECT_EQ(ReadLog().size(), 1u);
  runner.Step(*plug, arg); // call 61
  EXPECT_EQ(ReadLog().back(), "NOTE first");
  runner.Step(*plug, arg);
  runner.Step(*plug, arg);
  EXPECT_EQ(ReadLog().size(), 2u);
  // The default wait puts commands three calls apart: the first runs at call 61 after loading, the
  // next at call 64, and the end is reached at call 67.
  runner.Step(*plug, arg); // call 64
  EXPECT_EQ(ReadLog().back(), "NOTE second");
  runner.Step(*plug, arg);
  runner.Step(*plug, arg);
  EXPECT_FALSE(runner.Step(*plug, arg));
  EXPECT_EQ(ReadLog().back(), "GUISCRIPT_DONE");
  EXPECT_EQ(quits, 1);
  // After the end: nothing more is logged, but it still ends and asks to quit.
  EXPECT_FALSE(runner.Step(*plug, arg));
  EXPECT_EQ(quits, 2);
  EXPECT_EQ(ReadLog().size(), 4u);
}

TEST_F(Runner, AMissingScriptLogsNoLinesAndEnds) {
  Open();
  const std::string arg = dir.path() + "/none.txt," + LogPath();
  int n = 0;
  while (runner.Step(*plug, arg)) ++n;
  // The loading call and sixty settling calls return true, which makes 61. With no lines to run,
  // the next call writes the closing line and returns false.
  EXPECT_EQ(n, 61);
  EXPECT_EQ(ReadLog(), (std::vector<std::string>{"GUISCRIPT " + dir.path() + "/none.txt satir=0", "GUISCRIPT_DONE"}));
}

TEST(RunnerParsing, NumbersTokensAndModifiers) {
  struct NumCase {
    const char* t;
    double num;
    int integer;
  };
  // Parsing takes the longest numeric prefix and gives 0 when there is none. Num reads an exponent
  // but Int stops at it, so "-3e2x" is -300 for one and -3 for the other; "0x10" yields 0 because
  // hexadecimal is not read.
  for (const NumCase& c : {NumCase{"12.5abc", 12.5, 12}, NumCase{"abc", 0, 0}, NumCase{"-3e2x", -300, -3},
                           NumCase{"0x10", 0, 0}, NumCase{".5", 0.5, 0}, NumCase{"7.", 7, 7}, NumCase{"1e", 1, 1},
                           NumCase{"+4", 4, 4}}) {
    EXPECT_DOUBLE_EQ(GuiScriptRunner::Num(c.t), c.num) << c.t;
    EXPECT_EQ(GuiScriptRunner::Int(c.t), c.integer) << c.t;
  }
  EXPECT_EQ(vxdev::SplitTokens("  a \t b  c "), (std::vector<std::string>{"a", "b", "c"}));
  struct ModCase {
    const char* token;
    bool right, L, R, S, C, A;
  };
  // Modifier letters are case sensitive, so "cs" sets nothing, and unknown characters are ignored.
  // The right button comes either from an R in the token or from the flag, and in both cases it
  // replaces the left button.
  for (const ModCase& c : {ModCase{"", false, true, false, false, false, false},
                           ModCase{"cs", false, true, false, false, false, false},
                           ModCase{"CS", false, true, false, true, true, false},
                           ModCase{"#", false, true, false, false, false, false},
                           ModCase{"RA", false, false, true, false, false, true},
                           ModCase{"", true, false, true, false, false, false}}) {
    const IMouseMod m = GuiScriptRunner::ModFromToken(c.token, c.right);
    EXPECT_EQ(std::vector<bool>({m.L, m.R, m.S, m.C, m.A}), std::vector<bool>({c.L, c.R, c.S, c.C, c.A})) << c.token;
  }
}

// Splitting at the last comma lets the script path contain commas; the log path therefore cannot.
TEST_F(Runner, TheArgumentSplitsAtTheLastComma) {
  Open();
  const std::string a = dir.path() + "/a,b.txt";
  std::ofstream(a) << "NOTE x\n";
  const std::string log = dir.path() + "/c.log";
  while (runner.Step(*plug, a + "," + log)) {
  }
  std::ifstream in(log);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "GUISCRIPT " + a + " satir=1");
}

// A wheel turns at its own point but leaves the last position alone:
// DRAGTO goes on from where the drag ended. DROP hands on the text after the
// third space, spaces and all; without one it drops nothing.
TEST_F(Runner, MouseCommandsCarryPositionsDeltasAndModifiers) {
  const auto log = Run(
      "click 20 20 CS\n"
      "CLICK 30 30 # x\n"
      "RCLICK 40 40\n"
      "DBL 50 20\n"
      "DOWN 60 30\n"
      "DRAG 70 35\n"
      "WHEEL 100 30 2.5 S\n"
      "DRAGTO 90 45 2\n"
      "UP 90 45\n"
      "CLICKT 2\n"
      "CLICKT 9999\n"
      "CLICKT 3\n"
      "CLICKP 5\n"
      "CLICKP 77 extra\n"
      "DRAGP 5 16 2\n"
      "WHEEL 20 20 -1\n"
      "DROP 20 20 /tmp/a b.wav\n"
      "DROP 20 20\n"
      "MAINTAB\n"
      "FROB 1 2\n");
  // DRAGTO splits the way from 70,35 to 90,45 into two moves of 10,5. Tag 2 and parameter 5 both
  // resolve to the centre of the rectangle 200,10 to 240,50, which is 220,30. DRAGP spreads its 16
  // over two moves of 8, from y 30 to 38 and 46, then releases there. DBL sends a full click
  // before the double click and its release.
  EXPECT_EQ(mouse, (std::vector<std::string>{
                       "down 20,20 LSC", "up 20,20 LSC", "down 30,30 L", "up 30,30 L", "down 40,40 R", "up 40,40 R",
                       "down 50,20 L", "up 50,20 L", "dbl 50,20 L", "up 50,20 L", "down 60,30 L", "drag 70,35 d10,5",
                       "wheel 100,30 LS 2.50", "drag 80,40 d10,5", "drag 90,45 d10,5", "up 90,45 L", "down 220,30 L", "up 220,30 L",
                       "down 220,30 L", "up 220,30 L", "down 220,30 L", "drag 220,38 d0,8", "drag 220,46 d0,8",
                       "up 220,46 L", "wheel 20,20 L -1.0", "drop /tmp/a b.wav"}));
  // Failed lookups echo the argument text and send no mouse call, and an unknown command is logged
  // without stopping the script. Ordinary clicks and drags by position write nothing to the log.
  const std::vector<std::string> want = {"CLICKT 2 -> 220,30", "CLICKT 9999 YOK", "CLICKT 3 YOK", "CLICKP 5 -> 220,30",
                                         "CLICKP 77 extra YOK", "DRAGP 5 -> 220,30", "BILINMEYEN KOMUT: MAINTAB",
                                         "BILINMEYEN KOMUT: FROB 1 2", "GUISCRIPT_DONE"};
  ASSERT_GE(log.size(), want.size() + 1);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), want);
}

TEST_F(Runner, KeysTextMidiAndTiming) {
  const auto log = Run(
      "KEY ctrl+z\n"
      "KEY shift+tab\n"
      "KEY 5\n"
      "KEY Ctrl+Shift+Enter\n"
      "TYPE h\xC3\xA9llo\n"
      "NOTEON 60 0\n"
      "NOTEON 61\n"
      "NOTEOFF 200\n"
      "CC 7 127\n"
      "CC 7 64 20\n"
      "CC 7 63.9\n"
      "AT 100 +1\n"
      "AT0\n"
      "AT 50 +60:90 -61 x +\n"
      "AT 0\n"
      "WMKEY 1\n"
      "WAIT 0.5\n"
      "NOTE end\n");
  // A plain character carries its text with key code 0, while named keys such as Enter carry a
  // code and no text. The two-byte UTF-8 letter in the TYPE line arrives as one key press, not as
  // two.
  EXPECT_EQ(keys, (std::vector<std::string>{"z|90C", "|9S", "5|0", "|13SC", "h|0", "\xC3\xA9|0", "l|0", "l|0", "o|0"}));
  struct M {
    int status, d1, d2;
  };
  std::vector<M> got;
  for (const auto& m : midi) got.push_back({m.mStatus, m.mData1, m.mData2});
  // Values are clamped and truncated: velocity 0 becomes 1, so the message cannot be read as a
  // note off; note 200 becomes 127; channel 20 ends as the sixteenth, status 0xBF; 63.9 becomes
  // 63. A missing velocity means 100. In the AT line "+60:90" and "-61" send notes, while "x" and
  // a bare "+" are skipped.
  const std::vector<M> want = {{0x90, 60, 1}, {0x90, 61, 100}, {0x80, 127, 0}, {0xB0, 7, 127}, {0xBF, 7, 64},
                               {0xB0, 7, 63}, {0x90, 1, 100},  {0x90, 60, 90}, {0x80, 61, 0}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].status, want[i].status) << i;
    EXPECT_EQ(got[i].d1, want[i].d1) << i;
    EXPECT_EQ(got[i].d2, want[i].d2) << i;
  }
  // AT waits for its time: the origin is set 50 steps (one clock tick each) before the notes go.
  std::int64_t at0 = 0, at = 0, after = 0;
  for (const std::string& l : log) {
    if (l.rfind("AT0 ms=", 0) == 0) at0 = std::stoll(l.substr(7));
    if (l.rfind("AT 50 ms=", 0) == 0) at = std::stoll(l.substr(9));
    if (l.rfind("AT 0 ms=", 0) == 0) after = std::stoll(l.substr(8));
  }
  EXPECT_EQ(at - at0, 50);
  EXPECT_EQ(after - at, 1) << "a line whose time has come lets the next run at the next step";
  // Before any AT0 the origin is 0: the line runs at once.
  EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("AT 100 ms=", 0) == 0; }),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "WMKEY YOK (yalniz Windows)"), log.end());
}

TEST_F(Runner, RectangleReportsAndTheDirtySpy) {
  layout = [](IGraphics& g) {
    // Thirty panels are more than the 25 detail lines the report prints, so the test can tell the
    // total from the printed list.
    for (int i = 0; i < 30; ++i) g.AttachControl(new IPanelControl(IRECT(400.0f + i, 400, 401.0f + i + 5, 420)));
  };
  Open();
  // Up to the spy: the loading call, 60 settling calls and four commands 3 calls apart.
  const auto log =
      Run("TAGREP 1 99999 3\nPRECTS 5 6\nDIRTYREP\nDIRTYSPY\nRELAYOUT\nDIRTYREP\nCTLRECTS\nMENUDUMP x\nMENUCLOSE\n", 71);
  // The header plus four commands. These ran at calls 62, 65, 68 and 71, so stopping after 71
  // calls leaves the spy just started and RELAYOUT still to come.
  ASSERT_EQ(log.size(), 5u);
  // The last number of an entry is the hidden flag, 1 for tag 3. PRECTS, in contrast, reports the
  // visible control when two share a parameter, and "-" when there is none.
  EXPECT_EQ(log[1], "TAGREP 1=10.0,10.0,110.0,60.0,0 99999=YOK 3=300.0,10.0,340.0,50.0,1");
  EXPECT_EQ(log[2], "PRECTS 5=200.0,10.0,240.0,50.0 6=-");
  // No spy yet: nothing counted, over a time of at least a millisecond.
  EXPECT_EQ(log[3].rfind("DIRTYREP sure=1.0", 0), 0u) << log[3];
  EXPECT_NE(log[3].find(" s kontrol=0"), std::string::npos);
  EXPECT_EQ(log[4], "DIRTYSPY basladi");
  // Frames are drawn between the runner's steps in the program; here by hand.
  g->Draw();
  g->SetAllControlsDirty();
  g->Draw();
  // Script and log paths were taken at the loading call, so an empty argument is enough to
  // continue the same run.
  while (runner.Step(*plug, "")) {
    ++clock;
    g->Draw();
  }
  const auto all = ReadLog();
  // The prefix picks out the second report: its time counts from the start of the spy, just a few
  // clock ticks earlier, while the first one reads 1.0.
  auto rep = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.rfind("DIRTYREP sure=0.0", 0) == 0; });
  ASSERT_NE(rep, all.end());
  // The thirty panels and the two visible recorders make 32; the hidden recorder is not counted.
  EXPECT_NE(rep->find("kontrol=32"), std::string::npos) << *rep;
  int lines = 0;
  for (auto it = rep + 1; it != all.end() && it->rfind("  DIRTY ", 0) == 0; ++it) ++lines;
  EXPECT_EQ(lines, 25);
  EXPECT_NE(std::find(all.begin(), all.end(), "CTLRECTS sayfa YOK"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "MENUDUMP x durum=-1 hucre=0 disarida=0"), all.end());
}

// SIG and CMP tell an untouched state from a changed one and name the
// changed parameters; XS and XCMP list the dimmed controls that appeared
// or went; PLIST and PV print parameters.
TEST_F(Runner, StateSignaturesAndDimmedSetsCompare) {
  IControl* dimmable = nullptr;
  // The pointer is filled in when the window opens. DIMTEST captures the variable by reference, so
  // it finds the control when the command runs.
  layout = [&dimmable](IGraphics& g) { dimmable = g.AttachControl(new IControl(IRECT(400, 10, 440, 50), 7), 9); };
  Open();
  runner.AddCommand("DIMTEST", [&dimmable](GuiScriptRunner::Ctx&) {
    dimmable->SetDisabled(true);
    return 1;
  });
  const auto log = Run(
      "SIG a\n"
      "CMP a a\n"
      "SET 2 3.5\n"
      "SET 17 0.25\n"
      "SIG b\n"
      "CMP a b\n"
      "CMP a nothing\n"
      "XS none\n"
      "XCMP none none\n"
      "PV 2 -1 x 99999 17 2x\n"
      "DIMTEST\n"
      "XS one\n"
      "XCMP none one\n"
      "XCMP one none\n"
      "PLIST\n");
  auto line = [&log](const std::string& prefix) {
    const auto it = std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    return it == log.end() ? std::string() : *it;
  };
  EXPECT_NE(line("SIG a full="), "");
  EXPECT_NE(line("CMP a a full=EQ prm=EQ(0) aux=EQ zones=EQ(0/0) undo="), "");
  const std::string ab = line("CMP a b ");
  EXPECT_NE(ab.find("full=NE prm=NE(2)"), std::string::npos) << ab;
  // Changed parameters are listed as index:name, joined by commas in index order, here 2 and then
  // 17.
  EXPECT_NE(ab.find(" 2:" + std::string(plug->GetParam(2)->GetName()) + ",17:"), std::string::npos) << ab;
  EXPECT_EQ(line("CMP a nothing"), "CMP a nothing YOK");
  EXPECT_EQ(line("XS none"), "XS none n=0 :");
  EXPECT_EQ(line("XCMP none none"), "XCMP none none EQ");
  // Negative, non-numeric and out-of-range entries are dropped without a message, while "2x" is
  // read as 2 and so prints parameter 2 again.
  EXPECT_EQ(line("PV"), "PV 2=3.5 17=0.25 2=3.5");
  // Dimmed controls are listed by parameter index, 7 here, not by their tag, which is 9. XCMP then
  // marks it +7 or -7 depending on which set is named first.
  EXPECT_EQ(line("XS one"), "XS one n=1 : 7");
  EXPECT_EQ(line("XCMP none one"), "XCMP none one NE +7");
  EXPECT_EQ(line("XCMP one none"), "XCMP one none NE -7");
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("P ", 0) == 0; }),
            plug->NParams());
}

// CMP counts every changed parameter but names only the first twelve, in
// index order, right after the undo positions; SIG and XS without a name
// use "?".
TEST_F(Runner, StateCompareCountsEveryChangeAndNamesTheFirstTwelve) {
  Open();
  std::vector<int> changed;
  runner.AddCommand("MOVE13", [&changed](GuiScriptRunner::Ctx& c) {
    // Parameters set straight, so nothing else follows them.
    for (int i = 0; i < c.plug.NParams() && changed.size() < 13; ++i) {
      iplug::IParam* p = c.plug.GetParam(i);
      // A parameter without a range could not be changed, so counting it would make the expected
      // total wrong.
      if (p->GetMax() <= p->GetMin()) continue;
      // Jumping to the opposite end of the range guarantees a new value whatever the current one
      // is.
      p->Set(p->Value() == p->GetMax() ? p->GetMin() : p->GetMax());
      changed.push_back(i);
    }
    return 1;
  });
  // A signature without a name is kept under "?".
  const auto log = Run("SIG a\nMOVE13\nSIG\nCMP a ?\nXS\n");
  // Thirteen is one more than the number of names CMP prints; with fewer changes the cut-off would
  // not be exercised.
  ASSERT_EQ(changed.size(), 13u);
  EXPECT_NE(std::find(log.begin(), log.end(), "XS ? n=0 :"), log.end()) << ::testing::PrintToString(log);
  const auto it = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("CMP a ? ", 0) == 0; });
  ASSERT_NE(it, log.end()) << ::testing::PrintToString(log);
  std::string list;
  for (std::size_t k = 0; k < 12; ++k)
    list += (k ? "," : "") + std::to_string(changed[k]) + ":" + plug->GetParam(changed[k])->GetName();
  EXPECT_NE(it->find(" prm=NE(13) "), std::string::npos) << *it;
  const std::string tail = "->" + std::to_string(plug->undoRing().cursor()) + "/" + std::to_string(plug->undoRing().count()) + " " + list;
  ASSERT_GE(it->size(), tail.size());
  // Comparing the very end of the line proves that nothing, such as a thirteenth name, follows the
  // twelfth.
  EXPECT_EQ(it->substr(it->size() - tail.size()), tail);
}

// Each state command holds the script for its own number of steps before
// the next line: one for WTHAS, six for the state round trip, two otherwise.
TEST_F(Runner, StateCommandsWaitTheirOwnSteps) {
  Open();
  const auto stepsOf = [this](const std::string& line) {
    const std::string arg = Script(line + "\n") + "," + LogPath();
    // A new runner per line keeps one measurement from affecting the next, and its quit callback
    // does nothing so the fixture's count stays untouched.
    GuiScriptRunner local{[](int) {}};
    local.SetClock([this] { return clock; });
    int n = 1;
    while (n < 1000 && local.Step(*plug, arg)) ++n;
    return n;
  };
  const int base = stepsOf("NOTE x");
  const std::pair<const char*, int> waits[] = {{"SIG a", 2}, {"CMP a a", 2}, {"XS a", 2},    {"XCMP a a", 2},
                                               {"PV 1", 2},  {"SMPPCM", 2},  {"WTHAS a", 1}, {"WTRT", 6}};
  // Loading, settling and ending cost the same in both runs, so the difference is purely the
  // command's wait against the default used by NOTE. With commands three calls apart, WTRT takes
  // three calls more and WTHAS two fewer.
  for (const auto& [line, wait] : waits) EXPECT_EQ(stepsOf(line) - base, wait - GuiScriptRunner::kDefaultWait) << line;
}

// OSCCOPY waits for background loads through the runner's own steps (the
// editor keeps ticking) and, after 20 s, says so and goes on.
TEST_F(Runner, OscCopyWaitsThroughTheRunnersStepsAndLogsATimeOut) {
  Open();
  // Each step is worth 100 ms here, so the 20 s time-out takes about 200 steps, well inside the
  // 2000 limit. A new runner starts the log over, which the size checks after each run depend on.
  const auto runTo = [this](const std::string& text, const std::function<void(int)>& perStep) {
    const std::string arg = Script(text) + "," + LogPath();
    GuiScriptRunner local{[](int) {}};
    local.SetClock([this] { return clock; });
    for (int i = 0; i < 2000 && local.Step(*plug, arg); ++i) {
      clock += 100;
      perStep(i);
    }
    return ReadLog();
  };
  std::atomic<int>& loads = plug->loadersInFlight();
  // Raising the counter by hand stands for a background load that does not finish during the first
  // script.
  loads.fetch_add(1);
  std::int64_t loggedAt = 0;
  const std::int64_t start = clock;
  std::vector<std::string> log = runTo("OSCCOPY 1:2\n", [&](int) {
    if (!loggedAt && ReadLog().size() > 1) loggedAt = clock;
  });
  ASSERT_EQ(log.size(), 4u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[1], "OSCCOPY zaman asimi: 20000 ms sonra yukleme suruyor");
  // The copy refuses while the load runs.
  EXPECT_EQ(log[2].rfind("OSCCOPY 1:2 kopya=0 geri=0 ileri=0", 0), 0u) << log[2];
  // Sixty settling steps of 100 ms pass before the command starts to wait, so the message cannot
  // appear before 6000 + 20000 ms.
  EXPECT_GE(loggedAt - start, 20000 + 60 * 100);

  // A load that ends while the command waits: the copy is made, then undone and redone.
  plug->captureUndoState("Initial State");
  log = runTo("OSCCOPY 1:2:ur\n", [&](int i) {
    // The command first runs at step 61, so the load ends about 1.9 s into the wait, far from the
    // time-out. The counter is back to its earlier value for the scripts that follow.
    if (i == 80) loads.fetch_sub(1);
  });
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[1], "OSCCOPY 1:2:ur kopya=1 geri=1 ileri=1 imlec=1/2");
  log = runTo("OSCCOPY 0:2\nOSCCOPY 2:2\nOSCCOPY x\n", [](int) {});
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  // A source of 0 and a copy onto itself are both refused with a normal result line, whereas text
  // that is not a pair is reported as unknown.
  EXPECT_EQ(log[1].rfind("OSCCOPY 0:2 kopya=0 geri=0 ileri=0", 0), 0u) << log[1];
  EXPECT_EQ(log[2].rfind("OSCCOPY 2:2 kopya=0", 0), 0u) << log[2];
  EXPECT_EQ(log[3], "OSCCOPY bilinmeyen 'x'");
}

TEST_F(Runner, CommandsWithoutTheirEditorBrowserOrSecondNameSaySo) {
  const std::vector<std::string> log = Run("WTED 1\nWTOP layinfo\nWTCHK x 2\nWTPA\nOPENBROWSER\nSIG a\nCMP a\nXS a\nXCMP a\n");
  // Entry 0 is the loading line, so the five refusals are entries 1 to 5. The script goes on after
  // each of them.
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 6),
            (std::vector<std::string>{"WTED: editor yok", "WTOP: editor yok", "WTCHK: editor yok", "WTPA: editor yok",
                                      "OPENBROWSER: tarayici yok"}));
  // A comparison short of its second name is still the command, with that name missing.
  EXPECT_EQ(std::count(log.begin(), log.end(), "CMP a  YOK"), 1) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count(log.begin(), log.end(), "XCMP a  YOK"), 1) << ::testing::PrintToString(log);
}

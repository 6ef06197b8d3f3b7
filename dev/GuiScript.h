#pragma once
// The developer GUI script runner: it drives the editor from a plain-text
// script, one command per UI tick, through the graphics context's own input
// entry points, and writes what it did and saw into a log. Nothing in the
// program starts it; a developer test program installs it and calls the
// instrument's script stepper every tick.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/graphics/IGraphicsStructs.h"

class Corvalith;

namespace iplug {
struct IMidiMsg;
}

namespace iplug::igraphics {
class IGraphics;
class IControl;
} // namespace iplug::igraphics

namespace vxdev {

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

class GuiScriptRunner {
public:
  // Steps the editor gets to settle after the script is loaded.
  static constexpr int kSettleSteps = 60;
  static constexpr int kDefaultWait = 2;
  static constexpr const char* kDefaultLogName = "vx_guiscript.txt";

  // What a command sees: the runner, the instrument, its editor, the tokens
  // (token 0 upper-cased) and the rest of the line. It returns its wait.
  struct Ctx {
    GuiScriptRunner& runner;
    Corvalith& plug;
    IGraphics& g;
    const std::vector<std::string>& tok;
    const std::string& rest;
    const std::string& line;
  };
  using Command = std::function<int(Ctx&)>;
  using QuitFunc = std::function<void(int exitCode)>;
  using ClockFunc = std::function<std::int64_t()>;
  using MidiSink = std::function<void(const iplug::IMidiMsg& msg)>;

  // The quit function defaults to asking the host to quit.
  explicit GuiScriptRunner(QuitFunc quit = nullptr);
  ~GuiScriptRunner();
  GuiScriptRunner(const GuiScriptRunner&) = delete;
  GuiScriptRunner& operator=(const GuiScriptRunner&) = delete;

  // One call per UI tick; true while it wants to be called again.
  bool Step(Corvalith& plug, const std::string& arg);

  // Commands by word; later editor parts add theirs. A minimum token count
  // below which the line matches nothing may be given.
  void AddCommand(const std::string& word, Command cmd, int minTokens = 0);
  // Functions run once the script is loaded, switching developer switches
  // off so that the script runs against the shipping behaviour.
  static void AddDevSwitchReset(std::function<void()> f);

  // Runs one script line now and returns its wait; with `captured`, the
  // lines it logs go there instead of into the log.
  int RunLine(Corvalith& plug, IGraphics& g, const std::string& line, std::vector<std::string>* captured = nullptr);

  // ---- helpers for commands --------------------------------------------------
  // Appends one line to the log (nothing without a log).
  void Log(const std::string& line);
  void Logf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  std::int64_t Now() const { return mClock ? mClock() : SteadyMs_(); }
  void SetClock(ClockFunc f) { mClock = std::move(f); }
  // MIDI from the editor: to the instrument's UI-to-engine queue, or to the sink when one is set.
  void SendMidi(Corvalith& plug, const iplug::IMidiMsg& msg);
  void SetMidiSink(MidiSink f) { mMidiSink = std::move(f); }
  // Mouse events with deltas from the last injected position.
  void MouseDown(IGraphics& g, float x, float y, const IMouseMod& mod);
  void MouseUp(IGraphics& g, float x, float y, const IMouseMod& mod);
  void MouseDrag(IGraphics& g, float x, float y, const IMouseMod& mod);
  void Click(IGraphics& g, float x, float y, const IMouseMod& mod);
  // Modifier record from a token (R forced for right-button commands).
  static IMouseMod ModFromToken(const std::string& token, bool right);
  // Longest leading decimal number of a token (0 when none).
  static double Num(const std::string& token);
  // Leading decimal integer of a token (0 when none).
  static int Int(const std::string& token);
  // Token i as a number or integer, 0 when the line has no such token.
  static double NumAt(const std::vector<std::string>& tok, std::size_t i) { return i < tok.size() ? Num(tok[i]) : 0.0; }
  static int IntAt(const std::vector<std::string>& tok, std::size_t i) { return i < tok.size() ? Int(tok[i]) : 0; }
  // Control lookups of the runner.
  static IControl* ControlByParam(IGraphics& g, int paramIdx);
  static IControl* ControlByLabel(IGraphics& g, const std::string& label);
  // The class name as the run-time type information spells it.
  static std::string ClassName(const IControl& c);

  // State the commands share.
  float lastX = 0.0f, lastY = 0.0f;
  std::int64_t atOrigin = 0;
  std::map<std::string, std::vector<std::int32_t>> dimSnaps;
  std::unordered_map<IControl*, std::int32_t>* dirtyCounts = nullptr;
  std::int64_t dirtyStart = 0;
  std::unordered_map<IControl*, std::int32_t> sCnt;
  std::uint64_t next = 0;
  const std::vector<std::string>& Lines() const { return mLines; }
  bool Started() const { return mStarted; }

private:
  struct Entry {
    Command cmd;
    int minTokens = 0;
  };
  static std::int64_t SteadyMs_();
  // The mouse record for a move to (x, y); the position becomes the last one.
  iplug::igraphics::IMouseInfo MoveTo_(float x, float y, const IMouseMod& mod);
  void Load_(Corvalith& plug, const std::string& arg);
  void End_();
  void AddBuiltins_();

  bool mStarted = false;
  std::FILE* mLog = nullptr;
  std::vector<std::string>* mCapture = nullptr;
  std::vector<std::string> mLines;
  int mWait = 0;
  std::map<std::string, Entry> mCommands;
  QuitFunc mQuit;
  ClockFunc mClock;
  MidiSink mMidiSink;
};

// Splits a script line into tokens at spaces and tabs.
std::vector<std::string> SplitTokens(const std::string& line);

// The process-wide runner behind the instrument's script stepper.
GuiScriptRunner& processRunner();
// Installs the runner as the instrument's script stepper. Only developer
// test programs call this.
void installGuiScriptHook();

} // namespace vxdev

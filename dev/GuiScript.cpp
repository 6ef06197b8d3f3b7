/*
 * Plays a text script against the open editor, one command at a time. The installed hook calls
 * Step repeatedly: the first call that finds an editor loads the script and opens the log, and
 * later calls either count down a wait or run the next line through RunLine. RunLine looks up the
 * line's first word among the registered commands, whose return value is the number of steps to
 * wait. Commands act through the runner's helpers for mouse, MIDI, control lookup and logging, and
 * so share its last pointer position and log target. After the last line the log is closed and the
 * quit function called.
 */
#include "dev/GuiScript.h"

#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "dev/GuiScriptCommands.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"
#include "framework/host/AppMain.h"
#include "framework/plugin/IMidiMsg.h"

namespace vxdev {

namespace {

// A function-local static, so a reset can be registered during the static initialisation of
// another source file, whatever the order.
std::vector<std::function<void()>>& devSwitchResets() {
  static std::vector<std::function<void()>> resets;
  return resets;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::vector<std::string> SplitTokens(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Without a quit function, the end of a script posts the host's quit command.
GuiScriptRunner::GuiScriptRunner(QuitFunc quit) : mQuit(std::move(quit)) {
  if (!mQuit) mQuit = [](int) { iplug::PostHostCommand(iplug::kCommandQuit); };
  AddBuiltins_();
}

GuiScriptRunner::~GuiScriptRunner() {
  if (mLog) std::fclose(mLog);
}

void GuiScriptRunner::AddBuiltins_() {
  addInputCommands(*this);
  addMenuCommands(*this);
  addStateCommands(*this);
  addReportCommands(*this);
  addWidgetCommands(*this);
  addBrowserCommands(*this);
  addSamplerCommands(*this);
  addWtEditorCommands(*this);
  addArpCommands(*this);
  addDevOpCommands(*this);
  addEditCommands(*this);
  addEngineCommands(*this);
}

// The word must be given in upper case, because RunLine raises the typed word before the lookup.
// Adding a word again replaces its earlier command. minTokens counts the word itself: 3 means the
// word and two arguments.
void GuiScriptRunner::AddCommand(const std::string& word, Command cmd, int minTokens) {
  mCommands[word] = Entry{std::move(cmd), minTokens};
}

void GuiScriptRunner::AddDevSwitchReset(std::function<void()> f) { devSwitchResets().push_back(std::move(f)); }

std::int64_t GuiScriptRunner::SteadyMs_() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A sink, when set, takes the message in place of the plug-in.
void GuiScriptRunner::SendMidi(Corvalith& plug, const iplug::IMidiMsg& msg) {
  if (mMidiSink)
    mMidiSink(msg);
  else
    plug.SendMidiMsgFromUI(msg);
}

void GuiScriptRunner::Log(const std::string& line) {
  // Captured lines go to the capturing caller alone and do not reach the log file.
  if (mCapture) {
    mCapture->push_back(line);
    return;
  }
  if (!mLog) return;
  std::fputs(line.c_str(), mLog);
  std::fputc('\n', mLog);
  // Flushed line by line, so the log is complete up to the last command even if the process dies.
  std::fflush(mLog);
}

// Text beyond 1023 characters is cut off.
void GuiScriptRunner::Logf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Log(buf);
}

void GuiScriptRunner::Load_(Corvalith& /*plug*/, const std::string& arg) {
  mStarted = true;
  std::string script = arg, logPath;
  // The last comma splits the argument, so the script path may hold commas but the log path may
  // not: "a,b.txt,out.log" runs "a,b.txt" and logs to "out.log".
  const std::size_t comma = arg.rfind(',');
  if (comma != std::string::npos) {
    script = arg.substr(0, comma);
    logPath = arg.substr(comma + 1);
  } else {
    const char* temp = std::getenv("TEMP");
    logPath = std::string(temp && *temp ? temp : ".") + "/" + kDefaultLogName;
  }
  mLog = std::fopen(logPath.c_str(), "w");
  // A script that cannot be opened yields no lines; the run then still settles and ends normally.
  std::ifstream in(script);
  std::string line;
  while (in && std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    std::size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    if (start >= line.size() || line[start] == '#') continue;
    mLines.push_back(line.substr(start));
  }
  Log("GUISCRIPT " + script + " satir=" + std::to_string(mLines.size()));
  // Switches that outlive a script go back to their defaults before the first command; a reset
  // registered after this point is not run.
  iplug::igraphics::IPopupMenuControl::sDevLegacyNorthClamp = false;
  for (const auto& reset : devSwitchResets()) reset();
  mWait = kSettleSteps;
}

void GuiScriptRunner::End_() {
  Log("GUISCRIPT_DONE");
  if (mLog) std::fclose(mLog);
  // Cleared so that the destructor does not close the file a second time.
  mLog = nullptr;
  mQuit(0);
}

bool GuiScriptRunner::Step(Corvalith& plug, const std::string& arg) {
  IGraphics* g = plug.GetUI();
  // While no editor is open the script stands still: neither a line nor a waiting step is used up.
  if (!g) return true;
  if (!mStarted) {
    Load_(plug, arg);
    return true;
  }
  // A wait of 3 lets three calls pass, and the fourth runs the next line.
  if (mWait > 0) {
    --mWait;
    return true;
  }
  if (next >= mLines.size()) {
    End_();
    return false;
  }
  const std::string line = mLines[static_cast<std::size_t>(next)];
  // Advanced before the command runs, so a command that sets next itself is not overridden.
  ++next;
  mWait = RunLine(plug, *g, line);
  return true;
}

int GuiScriptRunner::RunLine(Corvalith& plug, IGraphics& g, const std::string& line, std::vector<std::string>* captured) {
  std::vector<std::string> tok = SplitTokens(line);
  if (tok.empty()) return 0;
  for (char& c : tok[0])
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::size_t sp = line.find(' ');
  const std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
  std::vector<std::string>* const outer = mCapture;
  // A nested call without its own capture keeps writing to the outer one, which is restored
  // afterwards.
  mCapture = captured ? captured : outer;
  int wait = kDefaultWait;
  auto it = mCommands.find(tok[0]);
  // An unknown word and too few arguments get the same log line and the default wait.
  if (it == mCommands.end() || static_cast<int>(tok.size()) < it->second.minTokens) {
    Log("BILINMEYEN KOMUT: " + line);
  } else {
    Ctx ctx{*this, plug, g, tok, rest, line};
    wait = it->second.cmd(ctx);
  }
  mCapture = outer;
  return wait;
}

// ---- helpers -----------------------------------------------------------------------------

double GuiScriptRunner::Num(const std::string& t) {
  // The longest prefix of the form [+-]digits[.digits][e[+-]digits].
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t digitsStart = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  bool any = i > digitsStart;
  if (i < t.size() && t[i] == '.') {
    std::size_t j = i + 1;
    while (j < t.size() && IsDigit(t[j])) ++j;
    if (j > i + 1 || any) {
      any = any || j > i + 1;
      i = j;
    }
  }
  if (!any) return 0.0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    const std::size_t expDigits = j;
    while (j < t.size() && IsDigit(t[j])) ++j;
    if (j > expDigits) i = j;
  }
  return std::strtod(t.substr(0, i).c_str(), nullptr);
}

// Reads leading digits only, so "3.9" gives 3, no digits give 0, and "5000000000" is clamped to
// 2147483647.
int GuiScriptRunner::Int(const std::string& t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t start = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  if (i == start) return 0;
  const long long v = std::strtoll(t.substr(0, i).c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Letters are found anywhere in the token and in upper case only. Exactly one button is set: "SC"
// is a left press with S and C, "SR" a right one with S.
IMouseMod GuiScriptRunner::ModFromToken(const std::string& token, bool right) {
  IMouseMod m;
  m.R = right || token.find('R') != std::string::npos;
  m.L = !m.R;
  m.S = token.find('S') != std::string::npos;
  m.C = token.find('C') != std::string::npos;
  m.A = token.find('A') != std::string::npos;
  return m;
}

// Every mouse event must pass through here, since the deltas are taken from the previous position:
// from (10, 10) to (30, 15) gives 20 and 5.
iplug::igraphics::IMouseInfo GuiScriptRunner::MoveTo_(float x, float y, const IMouseMod& mod) {
  const iplug::igraphics::IMouseInfo info{x, y, x - lastX, y - lastY, mod};
  lastX = x;
  lastY = y;
  return info;
}

void GuiScriptRunner::MouseDown(IGraphics& g, float x, float y, const IMouseMod& mod) {
  g.OnMouseDown({MoveTo_(x, y, mod)});
}

void GuiScriptRunner::MouseUp(IGraphics& g, float x, float y, const IMouseMod& mod) {
  g.OnMouseUp({MoveTo_(x, y, mod)});
}

void GuiScriptRunner::MouseDrag(IGraphics& g, float x, float y, const IMouseMod& mod) {
  g.OnMouseDrag({MoveTo_(x, y, mod)});
}

void GuiScriptRunner::Click(IGraphics& g, float x, float y, const IMouseMod& mod) {
  MouseDown(g, x, y, mod);
  MouseUp(g, x, y, mod);
}

// Returns the first usable match in control order, or null. Controls that are removed, hidden,
// disabled or no more than 2 units wide or high are passed over.
IControl* GuiScriptRunner::ControlByParam(IGraphics& g, int paramIdx) {
  for (int i = 0; i < g.NControls(); ++i) {
    IControl* c = g.GetControl(i);
    if (!c || g.IsRemoved(c) || c->IsHidden() || c->IsDisabled()) continue;
    if (c->GetParamIdx(0) != paramIdx) continue;
    if (c->GetRECT().W() > 2.0f && c->GetRECT().H() > 2.0f) return c;
  }
  return nullptr;
}

IControl* GuiScriptRunner::ControlByLabel(IGraphics& g, const std::string& label) {
  for (int i = 0; i < g.NControls(); ++i) {
    IControl* c = g.GetControl(i);
    if (!c || g.IsRemoved(c) || c->IsHidden() || c->IsDisabled()) continue;
    if (!(c->GetRECT().W() > 2.0f && c->GetRECT().H() > 2.0f)) continue;
    // Only controls with a vector base carry a label to compare; the match is exact.
    const auto* v = dynamic_cast<const iplug::igraphics::IVectorBase*>(c);
    if (v && label == v->GetLabelStr()) return c;
  }
  return nullptr;
}

// Gives the dynamic type's name, whose spelling depends on the compiler.
std::string GuiScriptRunner::ClassName(const IControl& c) { return typeid(c).name(); }

void LogLines(GuiScriptRunner& run, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) run.Log(line);
}

GuiScriptRunner& processRunner() {
  static GuiScriptRunner runner;
  return runner;
}

void installGuiScriptHook() {
  vxhooks::installScriptHook([](Corvalith& plug, const std::string& arg) { return processRunner().Step(plug, arg); });
  installDevStepHooks();
}

} // namespace vxdev

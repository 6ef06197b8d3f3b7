#pragma once
// Runs a GUI script to its end against an instrument with its editor open:
// an idle tick and a draw per step, and an optional hook between steps (the
// audio side, say). Returns the script's log lines.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"

namespace testsupport {

// One script line of a pointer command at a position, with optional modifier keys.
inline std::string ScriptLine(const char* cmd, float x, float y, const char* mod = "") {
  char buf[96];
  std::snprintf(buf, sizeof(buf), "%s %.1f %.1f %s\n", cmd, x, y, mod);
  return buf;
}

// A script's log as one text, a line each, for failure messages.
inline std::string Joined(const std::vector<std::string>& log) {
  std::string s;
  for (const std::string& l : log) s += l + "\n";
  return s;
}

// The log lines that start with a word, in order.
inline std::vector<std::string> LinesStarting(const std::vector<std::string>& log, const std::string& word) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.rfind(word, 0) == 0) out.push_back(l);
  return out;
}

inline std::vector<std::string> RunScript(Corvalith& plug, const std::string& dir, const std::string& text,
                                          const std::function<void()>& perStep = nullptr) {
  constexpr int kMaxSteps = 3000;
  const std::string script = dir + "/s.txt", log = dir + "/s.log";
  std::ofstream(script) << text;
  vxdev::GuiScriptRunner runner([](int) {});
  for (int i = 0; i < kMaxSteps && runner.Step(plug, script + "," + log); ++i) {
    plug.OnIdle();
    if (perStep) perStep();
    if (plug.GetUI()) plug.GetUI()->Draw();
  }
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

} // namespace testsupport

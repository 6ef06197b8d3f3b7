#pragma once
// Runs a GUI script to its end against an instrument with its editor open:
// an idle tick and a draw per step, and an optional hook between steps (the
// audio side, say). Returns the script's log lines.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/Corvalith.h"
#include "dev/GuiScript.h"
#include "framework/graphics/IGraphics.h"

namespace testsupport {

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

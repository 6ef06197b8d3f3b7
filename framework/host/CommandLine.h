#pragma once
// The program's two command-line switches.
#include <string>
#include <vector>

namespace iplug {

inline constexpr const char* kUsage = "Usage: corvalith [--no-io] [--screenshot PATH]";

struct CommandLine {
  std::string screenshotPath;  // empty: no screenshot mode
  bool noIO = false;
  // Switches the program does not know, in their order: named on standard
  // error and otherwise ignored, so a launcher that passes its own switches
  // still starts the program.
  std::vector<std::string> unknown;
};

// "--screenshot PATH" takes the next argument as the path (a trailing
// "--screenshot" is ignored); "--no-io" turns devices off; every other
// argument is ignored (those starting with '-' are listed in unknown).
CommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace iplug

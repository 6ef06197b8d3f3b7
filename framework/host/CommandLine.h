#pragma once
// The program's two command-line switches.
#include <string>

namespace iplug {

inline constexpr const char* kUsage = "Usage: corvalith [--no-io] [--screenshot PATH]";

struct CommandLine {
  std::string screenshotPath;  // empty: no screenshot mode
  bool noIO = false;
  std::string error;           // set for a switch the program does not know
};

// "--screenshot PATH" takes the next argument as the path (a trailing
// "--screenshot" is ignored); "--no-io" turns devices off; any other argument
// starting with '-' is refused (error names it), and plain words are ignored.
CommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace iplug

#pragma once
// The program's two command-line switches.
#include <string>

namespace iplug {

struct CommandLine {
  std::string screenshotPath;  // empty: no screenshot mode
  bool noIO = false;
};

// "--screenshot PATH" takes the next argument as the path (a trailing
// "--screenshot" is ignored); "--no-io" turns devices off; anything else is ignored.
CommandLine ParseCommandLine(int argc, const char* const* argv);

} // namespace iplug

/*
 * Walks the arguments once, starting after the program's name, and sorts them into a CommandLine;
 * when "--screenshot PATH" is given twice, the later path wins.
 */
#include "framework/host/CommandLine.h"

#include <cstring>

namespace iplug {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) continue;
    if (std::strcmp(arg, "--screenshot") == 0) {
      if (i + 1 < argc && argv[i + 1]) cl.screenshotPath = argv[++i];
    } else if (std::strcmp(arg, "--no-io") == 0) {
      cl.noIO = true;
    } else if (arg[0] == '-') {
      cl.unknown.emplace_back(arg);
    }
  }
  return cl;
}

} // namespace iplug

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/host/CommandLine.h"

using namespace iplug;

TEST(CommandLine, SwitchesInEitherOrderTheIgnoredFormsAndUnknownSwitches) {
  struct Case {
    std::vector<const char*> args;
    std::string path;
    bool noIO;
    std::vector<std::string> unknown = {};
  };
  const Case cases[] = {
      {{"prog"}, "", false},
      {{"prog", "--screenshot", "out.png", "--no-io"}, "out.png", true},
      {{"prog", "--no-io", "--screenshot", "out.png"}, "out.png", true},
      {{"prog", "--screenshot", "out.png"}, "out.png", false},
      {{"prog", "--screenshot"}, "", false},            // last argument: ignored
      {{"prog", "--no-io", "--screenshot"}, "", true},
      {{"prog", "--screenshot", ""}, "", false},        // empty path: no screenshot mode
      {{"prog", "--screenshot", "--no-io"}, "--no-io", false},  // the next argument is the path
      {{"prog", "plain", "--no-io"}, "", true},          // a word that is no switch: ignored
      // Unknown switches are named and otherwise ignored: the program starts.
      {{"prog", "--unknown", "-x", "--no-io"}, "", true, {"--unknown", "-x"}},
      {{"prog", "--screenshot", "-x"}, "-x", false},      // a path may start with '-'
      {{"prog", "--no-io", "-", "--screenshot", "a.png"}, "a.png", true, {"-"}},
  };
  for (const Case& c : cases) {
    const CommandLine cl = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(cl.screenshotPath, c.path) << c.args.size();
    EXPECT_EQ(cl.noIO, c.noIO) << c.args.size();
    EXPECT_EQ(cl.unknown, c.unknown) << c.args.size();
  }
}


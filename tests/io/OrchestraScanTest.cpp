// The orchestra library's walk and its instruments: how deep the walk goes
// and which file holds an instrument's long articulation.
#include "io/OrchestraScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(OrchestraScan, TheWalkGoesThreeFoldersDeepAndNoFurther) {
  testsupport::TempDir dir;
  const fs::path lib = fs::path(dir.path()) / "Library";
  fs::path at = lib;
  std::vector<std::string> made;
  for (int depth = 0; depth <= 4; ++depth) {
    fs::create_directories(at);
    const std::string name = "Level" + std::to_string(depth) + ".sfz";
    std::ofstream(at / name) << "<region> sample=a.wav\n";
    made.push_back(name);
    at /= "Sub" + std::to_string(depth);
  }
  std::vector<std::string> found;
  ASSERT_TRUE(vxio::walkOrchestraLibrary(lib, [] { return false; },
                                         [&](const fs::path& f) { found.push_back(f.filename().string()); }));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"Level0.sfz", "Level1.sfz", "Level2.sfz", "Level3.sfz"}));
}

// A sustain file is the instrument's long articulation whichever comes first.
TEST(OrchestraScan, ASustainFileHoldsTheLongArticulation) {
  for (const bool sustainFirst : {false, true}) {
    vxio::OrchestraInstrumentList list;
    const fs::path plain = "/lib/Strings/Violin.sfz", sustain = "/lib/Strings/Violin Sustain.sfz";
    if (sustainFirst) list.add(sustain);
    list.add(plain);
    if (!sustainFirst) list.add(sustain);
    ASSERT_EQ(list.instruments().size(), 1u) << sustainFirst;
    EXPECT_EQ(list.instruments()[0].paths[0], sustain.string()) << sustainFirst;
  }
}

} // namespace

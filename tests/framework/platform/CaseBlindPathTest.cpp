// Names written on a file system that ignores case, found on ours: exact
// matches first, then folder by folder a match ignoring ASCII case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/platform/CaseBlindPath.h"
#include "support/TempDir.h"

namespace {

TEST(CaseBlindPath, FindsTheFileTheNameMeantFolderByFolder) {
  testsupport::TempDir dir;
  const std::string d = dir.path();
  std::filesystem::create_directories(d + "/Regions/sub");
  for (const char* f : {"/Regions/sub/Kick.wav", "/snare.wav", "/Snare.WAV", "/tom.wav"}) std::ofstream(d + f) << "x";
  const struct {
    const char* asked;
    const char* found; // "" when nothing matches
  } cases[] = {
      {"/tom.wav", "/tom.wav"},
      {"/TOM.wav", "/tom.wav"},
      {"/regions/SUB/kick.WAV", "/Regions/sub/Kick.wav"},
      {"/Snare.WAV", "/Snare.WAV"},  // an exact match wins over another case
      {"/SNARE.wav", "/Snare.WAV"},  // the first in sorted order otherwise
      {"/regions/../TOM.WAV", "/Regions/../tom.wav"},
      {"/regions/hat.wav", ""},
      {"/nowhere/tom.wav", ""},
  };
  for (const auto& c : cases) {
    const std::string expect = *c.found ? d + c.found : "";
    EXPECT_EQ(vxfile::findIgnoringCase(d + c.asked), expect) << c.asked;
  }
  EXPECT_EQ(vxfile::findIgnoringCase(""), "");
  std::ofstream(d + "/\xC3\x84.wav") << "x";
  EXPECT_EQ(vxfile::findIgnoringCase(d + "/\xC3\xA4.wav"), "") << "ASCII letters only";
}

} // namespace

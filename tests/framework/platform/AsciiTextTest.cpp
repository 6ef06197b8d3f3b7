// Only ASCII letters fold: UTF-8 bytes pass unchanged, and an extension comes
// from the last path component only.
#include <gtest/gtest.h>

#include <string>

#include "framework/platform/AsciiText.h"

TEST(AsciiText, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(vxascii::lowered("Kick_01.WAV"), "kick_01.wav");
  // The T between the two-byte characters still folds, so bytes outside ASCII are passed over
  // without ending the work.
  EXPECT_EQ(vxascii::lowered("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89") << "UTF-8 bytes stay";
  EXPECT_EQ(vxascii::lowered("@[`{"), "@[`{") << "the neighbours of A-Z and a-z stay";
  EXPECT_TRUE(vxascii::equalsIgnoreCase("Dark Pads", "dARK pADS"));
  EXPECT_FALSE(vxascii::equalsIgnoreCase("Pad", "Pads"));
  EXPECT_FALSE(vxascii::equalsIgnoreCase("\xC3\xA9", "\xC3\x89")) << "no folding beyond ASCII";
  // By plain byte value "B" sorts before "a", so this holds only if case is folded before
  // comparing.
  EXPECT_LT(vxascii::compareIgnoreCase("apple", "Banana"), 0);
  EXPECT_EQ(vxascii::compareIgnoreCase("ABC", "abc"), 0);
  EXPECT_LT(vxascii::compareIgnoreCase("ab", "ABC"), 0) << "a prefix sorts first";
  EXPECT_TRUE(vxascii::startsWithIgnoreCase("BaseFreq = 440", "basefreq"));
  EXPECT_FALSE(vxascii::startsWithIgnoreCase("Base", "basefreq"));
}

TEST(AsciiText, ExtensionsComeFromTheLastComponent) {
  const struct {
    const char* path;
    const char* ext;
  } cases[] = {{"a/b/Kick.WAV", ".wav"}, {"Pad.Sf2", ".sf2"}, {"noext", ""}, {"samples.old/kick", ""},
               {"dir.x\\kick", ""},      {"a.tar.GZ", ".gz"}, {"trailing.", "."}};
  for (const auto& c : cases) EXPECT_EQ(vxascii::lowerExtension(c.path), c.ext) << c.path;
}

// The user's own styles file: what is saved reads back whole (tabs inside a
// style name or a preset's key, a "no style" assignment), a file written
// with Windows line ends reads the same, and lines it does not understand
// are passed over.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "presets/UserStyles.h"
#include "support/TempDir.h"

namespace {

using vxuserstyles::Store;

TEST(UserStyles, WhatIsSavedReadsBackWholeAndOddLinesArePassedOver) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/" + vxuserstyles::kFileName;
  Store saved;
  saved.load(path);  // missing: empty, and the place to save
  EXPECT_TRUE(saved.styles.empty());
  ASSERT_TRUE(saved.add("Dark"));
  ASSERT_TRUE(saved.add("Wide\tPads"));
  EXPECT_FALSE(saved.add("dark")) << "a style is one whatever its letter case";
  ASSERT_TRUE(saved.add("Old"));
  ASSERT_TRUE(saved.rename("Old", "Glassy"));
  saved.setAssign("Bass/Sub One.vxwp", "Dark", false);
  saved.setAssign("Keys/Tab\there.vxwp", "Glassy", false);
  saved.setAssign("Pads/None.vxwp", "", false);
  ASSERT_TRUE(saved.save());

  Store back;
  back.load(path);
  EXPECT_EQ(back.styles, saved.styles);
  EXPECT_EQ(back.renames, saved.renames);
  EXPECT_EQ(back.assigns, saved.assigns);
  EXPECT_EQ(back.resolve("old"), "Glassy") << "a preset naming the old style finds the new one";

  // The same file with Windows line ends and lines of no known kind.
  std::ifstream in(path);
  std::string text, line;
  while (std::getline(in, line)) text += line + "\r\n";
  text = "# a comment\r\nX\tnothing\r\nS\r\nR\tonly one\r\n" + text + "A\t\t\r\n";
  in.close();
  Store crlf;
  crlf.parse(text);
  EXPECT_EQ(crlf.styles, saved.styles);
  EXPECT_EQ(crlf.renames, saved.renames);
  EXPECT_EQ(crlf.assigns, saved.assigns);
}

} // namespace

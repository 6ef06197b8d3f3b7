#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/platform/SortedDir.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

std::vector<std::string> sortedNames(std::vector<std::string> names) {
  TempDir dir;
  for (const std::string& n : names) std::ofstream(fs::path(dir.path()) / n) << "x";
  std::error_code ec;
  vxfs::SortedDirIter it(dir.path(), ec);
  EXPECT_FALSE(ec);
  std::vector<std::string> out;
  for (const auto& e : it.entries) out.push_back(e.path().filename().string());
  return out;
}

// Each walked entry as its path below the root and its depth.
std::vector<std::string> walk(const fs::path& root, const std::string& skipName = {}) {
  std::vector<std::string> out;
  std::error_code ec;
  vxfs::SortedRecursiveDirIter it(root, ec);
  constexpr int kMaxSteps = 100;  // a walk that loops fails here instead of hanging
  for (int step = 0; !it.ended() && step < kMaxSteps; ++step) {
    const fs::path rel = it.current().path().lexically_relative(root);
    out.push_back(rel.string() + "@" + std::to_string(it.depth()));
    if (rel.filename() == skipName) it.skip = true;
    it.increment(ec);
    EXPECT_FALSE(ec) << rel;
  }
  EXPECT_TRUE(it.ended());
  return out;
}

} // namespace

TEST(SortedDir, NamesSortByUpperCasedUnitsThenBytes) {
  struct Case {
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {{"b", "A", "a", "B"}, {"A", "a", "B", "b"}},
      {{"file10", "file2", "File1"}, {"File1", "file10", "file2"}},
      {{"_x", "Zed", "[y"}, {"Zed", "[y", "_x"}},
      // The ends of the folded range: z and a read as Z and A.
      {{"_x", "zed", "@b", "ab"}, {"@b", "ab", "zed", "_x"}},
      // é after z and next to É, which comes first.
      {{"\xC3\xA9.wav", "z.wav", "\xC3\x89.wav"}, {"z.wav", "\xC3\x89.wav", "\xC3\xA9.wav"}},
      // A lone 0x80 reads as U+FFFD: after a supplementary character (surrogates).
      {{"\x80x", "\xF0\x9F\x8E\xB5", "\xEE\x80\x80"}, {"\xF0\x9F\x8E\xB5", "\xEE\x80\x80", "\x80x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sortedNames(c.in), c.out) << c.in[0];
}

TEST(SortedDir, ComparisonAndDecodingRules) {
  EXPECT_EQ(vxfs::ntfsCompareNames("abc", "ABC"), 0);
  EXPECT_EQ(vxfs::ntfsCompareNames("ab", "abc"), -1);
  EXPECT_EQ(vxfs::ntfsCompareNames("\xC3\xBF", "\xC5\xB8"), 0);  // ÿ folds to Ÿ (U+0178)
  EXPECT_NE(vxfs::ntfsCompareNames("\xC2\xB5", "\xCE\x9C"), 0);  // the micro sign has no fold
  EXPECT_EQ(vxfs::utf16Of("\xE2\x82"), std::u16string(u"\uFFFD\uFFFD"));  // cut-off sequence
  EXPECT_EQ(vxfs::utf16Of("\xF0\x9F\x8E\xB5"), std::u16string(u"\xD83C\xDFB5"));
  // The table: 973 rows sorted by lower unit, and its telling rows.
  for (std::size_t i = 1; i < vxfs::kNtfsUpcasePairCount; ++i)
    ASSERT_LT(vxfs::kNtfsUpcasePairs[i - 1].first, vxfs::kNtfsUpcasePairs[i].first) << i;
  EXPECT_EQ(vxfs::kNtfsUpcasePairs[vxfs::kNtfsUpcasePairCount - 1], (std::pair<std::uint16_t, std::uint16_t>{0xFF5A, 0xFF3A}));
  EXPECT_EQ(vxfs::ntfsCompareNames("\xE1\xBE\x80", "\xE1\xBE\x88"), 0);  // U+1F80 -> U+1F88
  EXPECT_EQ(vxfs::ntfsCompareNames("\xE2\x93\x90", "\xE2\x92\xB6"), 0);  // U+24D0 -> U+24B6
}

TEST(SortedDir, RecursiveWalkIsPreOrderSkipsOnRequestAndNeverEntersALink) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "b" / "inner");
  fs::create_directories(root / "A");
  fs::create_directories(root / "empty");
  std::ofstream(root / "b" / "z.wav") << "x";
  std::ofstream(root / "b" / "inner" / "deep.wav") << "x";
  std::ofstream(root / "A" / "one.wav") << "x";
  fs::create_directory_symlink(root, root / "b" / "loop");  // a cycle through a link
  EXPECT_EQ(walk(root), (std::vector<std::string>{"A@1", "A/one.wav@2", "b@1", "b/inner@2", "b/inner/deep.wav@3",
                                                  "b/loop@2", "b/z.wav@2", "empty@1"}));
  EXPECT_EQ(walk(root, "b"), (std::vector<std::string>{"A@1", "A/one.wav@2", "b@1", "empty@1"}));
}

TEST(SortedDir, FoldersThatCannotBeOpened) {
  TempDir dir;
  std::error_code ec;
  vxfs::SortedDirIter missing(fs::path(dir.path()) / "none", ec);
  EXPECT_TRUE(ec);
  EXPECT_TRUE(missing.entries.empty());
  vxfs::SortedRecursiveDirIter empty(dir.path(), ec);
  EXPECT_FALSE(ec);
  EXPECT_TRUE(empty.ended());
  empty.increment(ec);  // an ended walk stays ended
  EXPECT_TRUE(empty.ended());
}

// A folder gone between its listing and the walk's step into it ends the
// walk with the error, never skipping on as if it were empty.
TEST(SortedDir, AFolderThatVanishesBeforeItIsEnteredEndsTheWalkWithTheError) {
  TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "a");
  std::ofstream(root / "b.wav") << "x";
  std::error_code ec;
  vxfs::SortedRecursiveDirIter it(root, ec);
  ASSERT_FALSE(ec);
  ASSERT_FALSE(it.ended());
  ASSERT_EQ(it.current().path().filename(), "a");
  fs::remove(root / "a");
  it.increment(ec);
  EXPECT_TRUE(ec);
  EXPECT_TRUE(it.ended());
}

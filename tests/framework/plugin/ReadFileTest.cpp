// Opening files to read: regular files only, at once, with the reason for a
// refusal; whole-file reads and lines stop at their caps as bytes arrive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/plugin/ReadFile.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"

using iplug::ReadStatus;

namespace {

TEST(ReadFile, RefusesEverythingButARegularFileAtOnce) {
  testsupport::TempDir dir;
  const std::string plain = dir.path() + "/plain.txt";
  std::ofstream(plain, std::ios::binary) << "hello";
  ReadStatus st = ReadStatus::kFailed;
  ASSERT_TRUE(iplug::OpenFileForReading(plain, &st));
  EXPECT_EQ(st, ReadStatus::kOk);

  // Pairs the result of opening with that of reading whole, since they can differ: an empty file
  // opens normally but has nothing to read. The rows must be in the order makeSpecialFiles
  // returns, which the loop checks by kind.
  const struct {
    const char* kind;
    ReadStatus open, whole;
  } expected[] = {{"a folder", ReadStatus::kFolder, ReadStatus::kFolder},
                  {"a named pipe", ReadStatus::kSpecial, ReadStatus::kSpecial},
                  {"/dev/zero", ReadStatus::kSpecial, ReadStatus::kSpecial},
                  {"an empty file", ReadStatus::kOk, ReadStatus::kEmpty},
                  {"a missing file", ReadStatus::kMissing, ReadStatus::kMissing}};
  const auto files = testsupport::makeSpecialFiles(dir.path(), ".txt");
  ASSERT_EQ(files.size(), std::size(expected));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].kind);
    ASSERT_STREQ(files[i].kind, expected[i].kind);
    // Reset for each file so that a status left from the one before cannot pass for a new refusal.
    st = ReadStatus::kOk;
    EXPECT_EQ(static_cast<bool>(iplug::OpenFileForReading(files[i].path, &st)), expected[i].open == ReadStatus::kOk);
    EXPECT_EQ(st, expected[i].open);
    std::string text;
    EXPECT_EQ(iplug::ReadWholeFile(files[i].path, 1 << 20, text), expected[i].whole);
    EXPECT_TRUE(text.empty());
    if (expected[i].open != ReadStatus::kOk) {
      EXPECT_STRNE(iplug::ReadStatusReason(st), "");
    }
  }

  // An unreadable file says so (root reads it regardless).
  if (::geteuid() != 0) {
    ::chmod(plain.c_str(), 0);
    EXPECT_FALSE(iplug::OpenFileForReading(plain, &st));
    EXPECT_EQ(st, ReadStatus::kDenied);
  }
}

TEST(ReadFile, WholeFileReadsKeepToTheirCap) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/ten.bin";
  std::ofstream(path, std::ios::binary) << "0123456789";
  std::string text;
  // The cap is inclusive: ten bytes are too many for 9 but fit in 10. A refused read hands over no
  // part of the file.
  EXPECT_EQ(iplug::ReadWholeFile(path, 9, text), ReadStatus::kTooLarge);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(iplug::ReadWholeFile(path, 10, text), ReadStatus::kOk);
  EXPECT_EQ(text, "0123456789");
  // The same function also fills a byte vector.
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(iplug::ReadWholeFile(path, 100, bytes), ReadStatus::kOk);
  EXPECT_EQ(bytes.size(), 10u);
}

TEST(ReadFile, BoundedLinesStopAtTheCap) {
  std::istringstream in("ab\n\ncdef\nlast");
  std::string line;
  // Starts as true so that the check after the loop proves the calls cleared it.
  bool tooLong = true;
  std::vector<std::string> lines;
  while (iplug::GetBoundedLine(in, line, 4, tooLong)) lines.push_back(line);
  EXPECT_FALSE(tooLong);
  // "cdef" has exactly the 4 bytes allowed, the empty line counts as a line, and the last one
  // needs no line feed.
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "", "cdef", "last"}));

  // Endless bytes without a line feed: refused after the cap, not read on.
  const iplug::ReadFilePtr zero(std::fopen("/dev/zero", "rb"));
  ASSERT_TRUE(zero);
  // The buffer works on the file that zero owns, so zero is declared first and closes it after the
  // buffer is gone.
  iplug::FileStreamBuf buf(zero.get());
  std::istream endless(&buf);
  EXPECT_FALSE(iplug::GetBoundedLine(endless, line, 1000, tooLong));
  EXPECT_TRUE(tooLong);
  // The bytes up to the cap stay in the line even though the call reports failure.
  EXPECT_EQ(line.size(), 1000u);
}

} // namespace

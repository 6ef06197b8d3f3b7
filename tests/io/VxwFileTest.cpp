/*
 * Saves, reads and refuses single-cycle wave files: 512 floats stored as 2,048 little-endian
 * bytes. Ramp makes a cycle in the accepted range, and saveVxwFile or WriteRaw puts bytes in a
 * temporary folder of the test's own. readVxwFile then reads them into a cycle filled beforehand
 * with a marker value, so a sample the reader touched or skipped shows. A refusal must leave that
 * cycle alone and give a reason.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "io/VxwFile.h"
#include "support/TempDir.h"

namespace {

using vxvxw::Cycle;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The sine is scaled to stay within 1.25 either way, so every sample passes the reader's range
// check, which turns away 2.0 and -1.6 below.
Cycle Ramp() {
  Cycle c{};
  for (int i = 0; i < vxvxw::kCycleSamples; ++i) c[static_cast<std::size_t>(i)] = std::sin(0.37f * static_cast<float>(i)) * 1.25f;
  return c;
}

TEST(VxwFile, SaveThenLoadIsBitExactAndLittleEndian) {
  testsupport::TempDir dir;
  Cycle c = Ramp();
  // Negative zero equals zero under ==, and a denormal is lost if flushed, so these two samples
  // need the memcmp at the end.
  c[7] = -0.0f;
  c[8] = std::numeric_limits<float>::denorm_min();
  c[9] = 1.5f;
  const std::string path = dir.path() + "/w.vxw";
  std::string why;
  ASSERT_TRUE(vxvxw::saveVxwFile(path, c, why)) << why;
  const std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 2048u);
  // Sample 9 (1.5f = 0x3FC00000) sits at bytes 36..39, lowest first.
  EXPECT_EQ(static_cast<unsigned char>(bytes[36]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(bytes[39]), 0x3F);
  Cycle back{};
  back.fill(9.0f);
  int n = 0;
  ASSERT_TRUE(vxvxw::readVxwFile(path, back, n, why)) << why;
  EXPECT_EQ(n, 512);
  EXPECT_EQ(std::memcmp(back.data(), c.data(), sizeof c), 0);
}

TEST(VxwFile, AShortFileReplacesOnlyItsWholeFloats) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/short.vxw";
  // 1,000 bytes: 250 floats; 1,003 bytes: still 250 (the tail is not a whole float).
  for (std::size_t size : {std::size_t{1000}, std::size_t{1003}}) {
    // 1,003 bytes are 250 x 4 + 3: the three left over must not become sample 250, which keeps its
    // 0.25.
    std::string bytes = vxvxw::vxwBytes(Ramp()).substr(0, std::min<std::size_t>(size, 2048));
    bytes.resize(size, '\x01');
    WriteRaw(path, bytes);
    Cycle c{};
    c.fill(0.25f);
    int n = 0;
    std::string why;
    ASSERT_TRUE(vxvxw::readVxwFile(path, c, n, why)) << why;
    EXPECT_EQ(n, 250);
    const Cycle ramp = Ramp();
    for (int i = 0; i < 512; ++i)
      ASSERT_EQ(c[static_cast<std::size_t>(i)], i < 250 ? ramp[static_cast<std::size_t>(i)] : 0.25f) << i;
  }
  // A longer file: only its first 2,048 bytes count, the rest may hold anything.
  std::string longer = vxvxw::vxwBytes(Ramp()) + std::string(100, '\xFF');
  // Four 0xFF bytes read as a float are a NaN, so a range check that ran past sample 511 would
  // refuse this file.
  WriteRaw(path, longer);
  Cycle c{};
  int n = 0;
  std::string why;
  ASSERT_TRUE(vxvxw::readVxwFile(path, c, n, why)) << why;
  EXPECT_EQ(n, 512);
}

TEST(VxwFile, RefusedFilesChangeNothing) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/bad.vxw";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float value;
    int at;
  } cases[] = {{"2.0", 2.0f, 100},   {"-1.6", -1.6f, 0},  {"NaN", nan, 511},
               {"-NaN", -nan, 3},   {"+inf", inf, 250},  {"-inf", -inf, 1}};
  // The NaN sits in the last sample, 511: a reader that stored values while checking them would
  // already have overwritten the 511 before it. The count starts at -1 to show that a refusal sets
  // it to 0.
  for (const Case& k : cases) {
    Cycle file = Ramp();
    file[static_cast<std::size_t>(k.at)] = k.value;
    WriteRaw(path, vxvxw::vxwBytes(file));
    Cycle c{};
    c.fill(0.5f);
    int n = -1;
    std::string why;
    EXPECT_FALSE(vxvxw::readVxwFile(path, c, n, why)) << k.what;
    EXPECT_EQ(n, 0) << k.what;
    EXPECT_FALSE(why.empty()) << k.what;
    for (float v : c) ASSERT_EQ(v, 0.5f) << k.what;
  }
  // No whole float, a missing file and a folder refuse too.
  WriteRaw(path, "abc");
  ::mkdir((dir.path() + "/folder.vxw").c_str(), 0700);
  for (const std::string& p : {path, dir.path() + "/missing.vxw", dir.path() + "/folder.vxw"}) {
    Cycle c{};
    c.fill(0.5f);
    int n = -1;
    std::string why;
    EXPECT_FALSE(vxvxw::readVxwFile(p, c, n, why)) << p;
    EXPECT_FALSE(why.empty()) << p;
    for (float v : c) ASSERT_EQ(v, 0.5f) << p;
  }
}

TEST(VxwFile, TargetPathGetsTheExtensionUnlessItHasIt) {
  const struct {
    const char* chosen;
    const char* target;
  } cases[] = {{"wave", "wave.vxw"},       {"/a/b/wave.VXW", "/a/b/wave.VXW"}, {"x.Vxw", "x.Vxw"},
               {"vxw", "vxw.vxw"},         {".vxw", ".vxw"},                 {"wave.vxwp", "wave.vxwp.vxw"},
               {"", ".vxw"}};
  // The suffix matches in any case but needs its dot, so "vxw" gains one and ".vxw" stays.
  for (const auto& k : cases) EXPECT_EQ(vxvxw::vxwTargetPath(k.chosen), k.target) << k.chosen;
}

TEST(VxwFile, ASaveOverAFolderFailsAndLeavesNoTemporary) {
  testsupport::TempDir dir;
  const std::string blocked = dir.path() + "/sub.vxw";
  ::mkdir(blocked.c_str(), 0700);
  std::string why;
  EXPECT_FALSE(vxvxw::saveVxwFile(blocked, Ramp(), why));
  EXPECT_FALSE(why.empty());
  // The one entry expected is the blocking folder itself; a second would be a temporary file left
  // behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

} // namespace

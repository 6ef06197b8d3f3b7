/*
 * Checks where screenshots go and how they are written: the folder taken from the environment, the
 * file name built from a time, and the PNG on disk. ScopedEnv objects set the variables, and their
 * scopes decide which ones each check sees.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/host/Screenshot.h"
#include "support/TempDir.h"

using namespace iplug;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::readAll;

TEST(Screenshot, TempFolderOrderAndSeparator) {
  {
    ScopedEnv t("TMPDIR", "/var/tmp");
    EXPECT_EQ(TempFolder(), "/var/tmp/");
  }
  {
    ScopedEnv t("TMPDIR", "/var/tmp/");
    EXPECT_EQ(TempFolder(), "/var/tmp/");
  }
  // Stays in force to the end of the test, so that TEMP and then the /tmp/ fallback are reached.
  ScopedEnv t("TMPDIR", nullptr);
  {
    ScopedEnv temp("TEMP", "/scratch");
    EXPECT_EQ(TempFolder(), "/scratch/");
  }
  ScopedEnv temp("TEMP", nullptr);
  EXPECT_EQ(TempFolder(), "/tmp/");
}

TEST(Screenshot, MenuPathIsProductStampAndExtension) {
  ScopedEnv tz("TZ", "UTC");
  // Makes the C library take up the new TZ before the stamp is formatted.
  tzset();
  const std::string p = MenuScreenshotPath("/tmp/", "Corvalith", 1797465600);  // 2026-12-17 00:00:00 UTC
  EXPECT_EQ(p, "/tmp/Corvalith_screenshot_20261217_000000.png");
}

TEST(Screenshot, PngIsWrittenWholeAndNoTemporaryIsLeft) {
  TempDir dir;
  const int w = 5, h = 3, stride = w * 4;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(stride) * h, 0xFF);
  const std::string path = dir.path() + "/shot.png";
  std::ofstream(path) << "old";
  std::string error;
  ASSERT_TRUE(WritePngAtomically(px.data(), w, h, stride, path, error)) << error;
  const std::string data = readAll(path);
  // Guards the reads at 19 and 23, the low bytes of the four-byte width at 16 and height at 20.
  ASSERT_GT(data.size(), 24u);
  EXPECT_EQ(data.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<unsigned char>(data[19]), w);  // IHDR width, big-endian
  EXPECT_EQ(static_cast<unsigned char>(data[23]), h);
  std::size_t entries = 0;
  // Adds one per regular file, so a leftover beside shot.png would give 2.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, stride, dir.path() + "/missing/shot.png", error));
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, stride, "", error));
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, 4, path, error));  // stride too short
}


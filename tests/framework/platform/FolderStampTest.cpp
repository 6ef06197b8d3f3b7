#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "framework/platform/FolderStamp.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

// Only a stamp old enough that no change can share its tick lets a watcher
// skip a listing; a fresh, future or unreadable one never does.
TEST(FolderStamp, OnlyASettledStampReadAlikeHidesNothing) {
  testsupport::TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    std::chrono::seconds offset;
    bool settled;
  } cases[] = {{std::chrono::hours(-1), true}, {-vxfs::kStampGrain - std::chrono::seconds(1), true},
               {std::chrono::seconds(0), false}, {std::chrono::hours(1), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset.count());
    fs::last_write_time(dir.path(), now + c.offset);
    const vxfs::FolderStamp a = vxfs::readFolderStamp(dir.path());
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.settled, c.settled);
    EXPECT_EQ(vxfs::readFolderStamp(dir.path()).sameAs(a), c.settled);
  }
  // A change that moved the time is seen however old both times are.
  fs::last_write_time(dir.path(), now - std::chrono::hours(2));
  const vxfs::FolderStamp before = vxfs::readFolderStamp(dir.path());
  fs::last_write_time(dir.path(), now - std::chrono::hours(1));
  EXPECT_FALSE(vxfs::readFolderStamp(dir.path()).sameAs(before));
  const vxfs::FolderStamp gone = vxfs::readFolderStamp(fs::path(dir.path()) / "missing");
  EXPECT_FALSE(gone.ok);
  EXPECT_FALSE(gone.sameAs(gone));
}

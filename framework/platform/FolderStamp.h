#pragma once
// A folder's modification time as a watcher compares it. File systems stamp
// with a coarse clock (a scheduler tick, two seconds on FAT), so a second
// change within the tick of the first leaves the time as it was: a stamp that
// recent is not settled yet, and a watcher looks again until it is.
#include <chrono>
#include <filesystem>

namespace vxfs {

struct FolderStamp {
  std::filesystem::file_time_type time{};
  bool ok = false;
  bool settled = false;
  // No change can be hidden behind an equal stamp: both were read, alike, and
  // the earlier one was already settled.
  bool sameAs(const FolderStamp& earlier) const { return ok && earlier.ok && earlier.settled && time == earlier.time; }
};

inline constexpr std::chrono::seconds kStampGrain{2};

FolderStamp readFolderStamp(const std::filesystem::path& folder);

} // namespace vxfs

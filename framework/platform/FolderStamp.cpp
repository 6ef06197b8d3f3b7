/*
 * Takes one reading of a folder's modification time, counting it settled once at least two seconds
 * old, never if future-dated.
 */
#include "framework/platform/FolderStamp.h"

#include <system_error>

namespace vxfs {

FolderStamp readFolderStamp(const std::filesystem::path& folder) {
  FolderStamp s;
  std::error_code ec;
  s.time = std::filesystem::last_write_time(folder, ec);
  if (ec) return s;
  s.ok = true;
  const auto age = std::filesystem::file_time_type::clock::now() - s.time;
  s.settled = age >= kStampGrain;
  return s;
}

} // namespace vxfs

#pragma once
// A folder where every save fails while this lives: read-only for a user;
// for root, whom permissions do not stop, the save helper's writes fail as
// on a full disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "framework/plugin/SaveFile.h"

namespace testsupport {

class UnwritableFolder {
public:
  explicit UnwritableFolder(std::string folder) : folder_(std::move(folder)), root_(::geteuid() == 0) {
    if (root_) iplug::SaveFileTestAccess::SetWriteError(ENOSPC);
    else ::chmod(folder_.c_str(), 0500);
  }
  ~UnwritableFolder() {
    if (root_) iplug::SaveFileTestAccess::SetWriteError(0);
    else ::chmod(folder_.c_str(), 0700);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;

private:
  std::string folder_;
  bool root_;
};

} // namespace testsupport

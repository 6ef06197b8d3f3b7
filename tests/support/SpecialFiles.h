#pragma once
// Things that stand where a reader expects a file: a folder, a named pipe with
// no writer, a link to /dev/zero (endless bytes) and an empty file, each under
// a name with the extension the reader looks for.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <system_error>
#include <vector>
#include <filesystem>

namespace testsupport {

struct SpecialFile {
  const char* kind;
  std::string path;
};

inline std::vector<SpecialFile> makeSpecialFiles(const std::string& folder, const std::string& extension) {
  std::vector<SpecialFile> out;
  std::error_code ec;
  const std::string stem = folder + "/special-";
  std::filesystem::create_directory(stem + "folder" + extension, ec);
  out.push_back({"a folder", stem + "folder" + extension});
  if (::mkfifo((stem + "pipe" + extension).c_str(), 0600) == 0) out.push_back({"a named pipe", stem + "pipe" + extension});
  std::filesystem::create_symlink("/dev/zero", stem + "zero" + extension, ec);
  if (!ec) out.push_back({"/dev/zero", stem + "zero" + extension});
  std::ofstream(stem + "empty" + extension, std::ios::binary).flush();
  out.push_back({"an empty file", stem + "empty" + extension});
  out.push_back({"a missing file", stem + "missing" + extension});
  return out;
}

} // namespace testsupport

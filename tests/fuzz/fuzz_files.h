#pragma once
// Fuzz targets whose reader takes a path: the input written to a file of the
// target's own in a private temporary folder, as a user's file would be.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzfiles {

// A private folder for this process, made once.
inline const std::string& folder() {
  static const std::string dir = [] {
    std::string tmpl = "/tmp/corvalith-fuzz-XXXXXX";
    return std::string(mkdtemp(tmpl.data()) ? tmpl.c_str() : "/tmp");
  }();
  return dir;
}

// Writes bytes to name in the folder and gives its path.
inline std::string put(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = folder() + "/" + name;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

} // namespace fuzzfiles

namespace fuzzfiles {

// Home, settings and documents inside the private folder, before the
// instrument first reads its preferences.
inline void isolateHome() {
  static const bool done = [] {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR", "TMPDIR"})
      setenv(v, folder().c_str(), 1);
    return true;
  }();
  static_cast<void>(done);
}

} // namespace fuzzfiles

#pragma once
// A private temporary folder for one test, removed with its contents, and a
// scoped change of one environment variable. Every test program already runs
// with its own HOME, XDG and temporary folders (TestEnvironment.cpp); a
// TempDir lives inside that temporary folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

class TempDir {
public:
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // In another folder: a socket's path must stay under 108 bytes however
  // long the temporary folder's is.
  explicit TempDir(const std::filesystem::path& under) {
    std::string tmpl = (under / "corvalith-XXXXXX").string();
    if (mkdtemp(tmpl.data())) mPath = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return mPath; }

private:
  std::string mPath;
};

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : mName(name) {
    if (const char* old = std::getenv(name)) {
      mHad = true;
      mOld = old;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (mHad)
      setenv(mName.c_str(), mOld.c_str(), 1);
    else
      unsetenv(mName.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string mName, mOld;
  bool mHad = false;
};

// The whole content of a file, empty when it cannot be read.
inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folders this test program was given in place of the user's own.
struct TestFolders {
  std::string root, home, config, data, cache, documents, temp;
};
const TestFolders& testFolders();

} // namespace testsupport

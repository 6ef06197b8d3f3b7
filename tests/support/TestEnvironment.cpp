// Every test program runs with its own HOME, XDG folders, documents folder and
// TMPDIR, made before anything else in the program starts and removed when it
// ends, so no test can touch the user's real files.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace testsupport {
namespace {

constexpr int kOpenFoldersForWalk = 16;

// Made on first use: the set-up below runs before ordinary static objects exist.
TestFolders& folders() {
  static TestFolders f;
  return f;
}
pid_t gOwner = 0;

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

void RemoveFolders() {
  const TestFolders& f = folders();
  // A forked child that exits must not take its parent's folders with it.
  if (f.root.empty() || ::getpid() != gOwner) return;
  ::nftw(f.root.c_str(), RemoveOne, kOpenFoldersForWalk, FTW_DEPTH | FTW_PHYS);
}

void MakeFolder(std::string& out, const std::string& path, const char* variable) {
  ::mkdir(path.c_str(), 0700);
  out = path;
  if (variable) ::setenv(variable, path.c_str(), 1);
}

// Runs before any other static initialiser of the program that might read the
// environment.
[[gnu::constructor(101)]] void SetUpFolders() {
  std::string base = "/tmp";
  if (const char* t = std::getenv("TMPDIR"); t && *t == '/') base = t;
  std::string root = base + "/corvalith-test-XXXXXX";
  if (!::mkdtemp(root.data())) {
    root = "/tmp/corvalith-test-XXXXXX";
    if (!::mkdtemp(root.data())) {
      std::fprintf(stderr, "Cannot make a temporary home for the tests; stopping.\n");
      std::_Exit(EXIT_FAILURE);
    }
  }
  TestFolders& f = folders();
  f.root = root;
  gOwner = ::getpid();
  MakeFolder(f.home, root + "/home", "HOME");
  MakeFolder(f.config, root + "/config", "XDG_CONFIG_HOME");
  MakeFolder(f.data, root + "/data", "XDG_DATA_HOME");
  MakeFolder(f.cache, root + "/cache", "XDG_CACHE_HOME");
  MakeFolder(f.documents, root + "/documents", "XDG_DOCUMENTS_DIR");
  MakeFolder(f.temp, root + "/tmp", "TMPDIR");
  ::setenv("TEMP", f.temp.c_str(), 1);
  std::atexit(RemoveFolders);
}

} // namespace

const TestFolders& testFolders() { return folders(); }

} // namespace testsupport

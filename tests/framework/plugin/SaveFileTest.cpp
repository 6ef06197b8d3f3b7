#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/plugin/SaveFile.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using iplug::SaveFileAtomically;
using iplug::SaveFileTestAccess;
using testsupport::readAll;
using testsupport::TempDir;

namespace {

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Names in the folder other than the ones a test made itself.
int CountTemporaries(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp.") != std::string::npos) ++n;
  return n;
}

struct FixedSuffixes {
  FixedSuffixes() {
    next = 0;
    SaveFileTestAccess::SetSuffixSource([] { return std::string(next++ == 0 ? "planted" : "fresh") ; });
  }
  ~FixedSuffixes() { SaveFileTestAccess::SetSuffixSource(nullptr); }
  static inline int next = 0;
};

} // namespace

TEST(SaveFile, ReplacesTheTargetWholeAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path target = fs::path(dir.path()) / "settings.ini";
  std::string error;
  ASSERT_TRUE(SaveFileAtomically(target, "first", error)) << error;
  ASSERT_TRUE(SaveFileAtomically(target, "second, longer", error)) << error;
  EXPECT_EQ(readAll(target), "second, longer");
  ASSERT_TRUE(SaveFileAtomically(target, "", error)) << error;
  EXPECT_EQ(readAll(target), "");
  EXPECT_EQ(CountTemporaries(dir.path()), 0);
}

// Both modes replace the target whole through a temporary; only the flushed
// one waits for the disk (the file, then its folder).
TEST(SaveFile, OnlyAFlushedSaveWaitsForTheDisk) {
  TempDir dir;
  const fs::path target = fs::path(dir.path()) / "copy.vxwp";
  std::string error;
  struct Case {
    iplug::SaveDurability durability;
    long flushes;
  };
  for (const Case c : {Case{iplug::SaveDurability::kFlushed, 2}, Case{iplug::SaveDurability::kRewrittenIfLost, 0}}) {
    const long before = SaveFileTestAccess::Flushes();
    const std::string text = c.flushes ? "flushed" : "left to the system";
    ASSERT_TRUE(SaveFileAtomically(target, text, error, c.durability)) << error;
    EXPECT_EQ(SaveFileTestAccess::Flushes() - before, c.flushes);
    EXPECT_EQ(readAll(target), text);
    EXPECT_EQ(CountTemporaries(dir.path()), 0);
  }
  const long before = SaveFileTestAccess::Flushes();
  ASSERT_TRUE(SaveFileAtomically(target, "default", error)) << error;
  EXPECT_EQ(SaveFileTestAccess::Flushes() - before, 2) << "a save is flushed unless it asks not to be";
}

TEST(SaveFile, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const fs::path target = fs::path(dir.path()) / "private.ini";
  WriteFile(target, "old");
  ::chmod(target.c_str(), 0600);
  std::string error;
  ASSERT_TRUE(SaveFileAtomically(target, "new", error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each failure keeps the old content, leaves no temporary and says why.
TEST(SaveFile, FailuresKeepTheOldFileAndSayWhy) {
  struct Case {
    const char* name;
    // Prepares the folder and returns the path to save to.
    fs::path (*setUp)(const fs::path& folder);
    bool needsNonRoot;
  };
  const Case cases[] = {
      {"missing folder", [](const fs::path& f) { return f / "no" / "such" / "file"; }, false},
      {"a folder in the target's place",
       [](const fs::path& f) {
         fs::create_directories(f / "target" / "inside");
         return f / "target";
       },
       false},
      {"empty name", [](const fs::path&) { return fs::path(); }, false},
      {"read-only folder",
       [](const fs::path& f) {
         WriteFile(f / "target", "old");
         ::chmod(f.c_str(), 0500);
         return f / "target";
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needsNonRoot && ::geteuid() == 0) continue;  // root writes anywhere
    TempDir dir;
    const fs::path folder = dir.path();
    const fs::path target = c.setUp(folder);
    const bool hadFile = fs::is_regular_file(target);
    std::string error;
    EXPECT_FALSE(SaveFileAtomically(target, "new", error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    if (hadFile) {
      EXPECT_EQ(readAll(target), "old") << c.name;
    }
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(CountTemporaries(folder), 0) << c.name;
  }
}

TEST(SaveFile, AFailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  TempDir dir;
  const fs::path target = fs::path(dir.path()) / "big.bin";
  WriteFile(target, "old");
  // A file size limit makes the write itself fail part-way.
  constexpr rlim_t kLimit = 1024;
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool ok = SaveFileAtomically(target, std::string(kLimit * 4, 'x'), error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("write"), std::string::npos) << error;
  EXPECT_EQ(readAll(target), "old");
  EXPECT_EQ(CountTemporaries(dir.path()), 0);
}

TEST(SaveFile, ALinkAtTheTemporaryNameIsNotFollowed) {
  TempDir dir;
  const fs::path folder = dir.path();
  const fs::path target = folder / "settings.ini";
  const fs::path victim = folder / "victim";
  WriteFile(victim, "untouched");
  fs::create_symlink(victim, folder / "settings.ini.tmp.planted");
  FixedSuffixes names;
  std::string error;
  ASSERT_TRUE(SaveFileAtomically(target, "new", error)) << error;
  EXPECT_EQ(readAll(target), "new");
  EXPECT_EQ(readAll(victim), "untouched");
  EXPECT_TRUE(fs::is_symlink(folder / "settings.ini.tmp.planted"));
  EXPECT_FALSE(fs::exists(folder / "settings.ini.tmp.fresh"));
}

namespace {

// Temporaries a killed save left behind are removed by the next save into
// their folder once a day old; younger ones, links, folders and names of
// another shape stay.
TEST(SaveFile, StaleTemporariesGoWithTheNextSaveBesideThem) {
  TempDir dir;
  const fs::path d = dir.path();
  const auto age = [](const fs::path& p, int hours) {
    const timespec when[2] = {{::time(nullptr) - hours * 3600, 0}, {::time(nullptr) - hours * 3600, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), when, AT_SYMLINK_NOFOLLOW);
  };
  struct Entry {
    const char* name;
    int hours;
    bool kept;
  } entries[] = {{"Lead.vxwp.tmp.aB3dE6gH", 30, false}, {"prefs.ini.tmp.ZZZZZZZZ", 25, false},
                 {"Pad.vxwp.tmp.k2k2k2k2", 2, true},    {"notes.tmp.short", 30, true},
                 {"Bass.vxwp.tmp.abcdefghi", 30, true}, {"Keys.vxwp.tmp.abc-efgh", 30, true}};
  for (const Entry& e : entries) {
    WriteFile(d / e.name, "left over");
    age(d / e.name, e.hours);
  }
  fs::create_directory(d / "Kit.sfz.tmp.abcdefgh");
  age(d / "Kit.sfz.tmp.abcdefgh", 30);
  fs::create_symlink(d / "Pad.vxwp.tmp.k2k2k2k2", d / "Link.vxwp.tmp.LLLLLLLL");
  age(d / "Link.vxwp.tmp.LLLLLLLL", 30);

  std::string error;
  ASSERT_TRUE(SaveFileAtomically((d / "Other.vxwp").string(), "new", error)) << error;
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(d / e.name), e.kept) << e.name;
  EXPECT_TRUE(fs::is_directory(d / "Kit.sfz.tmp.abcdefgh"));
  EXPECT_TRUE(fs::is_symlink(d / "Link.vxwp.tmp.LLLLLLLL"));
}

} // namespace

// At a start, what killed saves left behind goes: every temporary of the
// saves' own name shape written before the start, in the folder and its
// subfolders to the depth given, whatever its age; never one a save of a
// running instance holds locked, one written since the start, a link, a
// folder, another name, or one deeper down.
TEST(SaveFile, AStartRemovesTheTemporariesKilledSavesLeftButNoneASaveHolds) {
  TempDir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "Presets/Factory Bass/deeper");
  fs::create_directories(d / "Sessions");
  const double start = static_cast<double>(::time(nullptr));
  const auto at = [](const fs::path& p, double when) {
    const timespec t{static_cast<time_t>(when), 0};
    const timespec both[2] = {t, t};
    ::utimensat(AT_FDCWD, p.c_str(), both, AT_SYMLINK_NOFOLLOW);
  };
  struct Entry {
    const char* name;
    double secondsBeforeStart;
    bool kept;
  } entries[] = {{"preferences.cfg.tmp.aB3dE6gH", 1, false},
                 {"Presets/Lead.vxwp.tmp.ZZZZZZZZ", 120, false},
                 {"Presets/Factory Bass/Sub.vxwp.tmp.k2k2k2k2", 1, false},
                 {"Sessions/vx_42.lock.tmp.abcdefgh", 1, false},
                 {"Presets/Factory Bass/Sub.vxwp.tmp.later000", -1, true},
                 {"Presets/Factory Bass/deeper/Pad.wav.tmp.abcdefgh", 1, true},
                 {"Presets/notes.tmp.short", 1, true},
                 {"Presets/Keys.vxwp.tmp.abc-efgh", 1, true},
                 {"Presets/Held.vxwp.tmp.HHHHHHHH", 1, true}};
  for (const Entry& e : entries) {
    WriteFile(d / e.name, "left over");
    at(d / e.name, start - e.secondsBeforeStart);
  }
  fs::create_directory(d / "Kit.sfz.tmp.abcdefgh");
  at(d / "Kit.sfz.tmp.abcdefgh", start - 1);
  fs::create_symlink(d / "Presets/Keys.vxwp.tmp.abc-efgh", d / "Link.vxwp.tmp.LLLLLLLL");
  at(d / "Link.vxwp.tmp.LLLLLLLL", start - 1);
  // A save of another instance still writing holds its temporary locked.
  const int held = ::open((d / "Presets/Held.vxwp.tmp.HHHHHHHH").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(iplug::RemoveLeftTemporaries(d.string(), 2, start), 4);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(d / e.name), e.kept) << e.name;
  EXPECT_TRUE(fs::is_directory(d / "Kit.sfz.tmp.abcdefgh"));
  EXPECT_TRUE(fs::is_symlink(d / "Link.vxwp.tmp.LLLLLLLL"));
  ::close(held);
  EXPECT_EQ(iplug::RemoveLeftTemporaries(d.string(), 2, start), 1) << "once its save let go of it";
  EXPECT_EQ(iplug::RemoveLeftTemporaries((d / "missing").string(), 2, start), 0);
}

// A save holds its own temporary locked until the rename: a start of
// another instance clearing temporaries while the save writes (taking even
// the newest) passes over it, and the save lands.
TEST(SaveFile, ASaveHoldsItsTemporaryAgainstAStartClearingTheFolder) {
  TempDir dir;
  static std::string folder;
  static int removed = 0, hooked = 0;
  folder = dir.path();
  removed = hooked = 0;
  SaveFileTestAccess::SetWriteHook([](const std::string& tmp) {
    ++hooked;
    EXPECT_TRUE(fs::is_regular_file(tmp));
    removed += iplug::RemoveLeftTemporaries(folder, 0, 1e18);
  });
  std::string error;
  const bool saved = SaveFileAtomically(folder + "/Big.wav", "data", error);
  SaveFileTestAccess::SetWriteHook(nullptr);
  EXPECT_TRUE(saved) << error;
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(readAll(folder + "/Big.wav"), "data");
  EXPECT_EQ(CountTemporaries(folder), 0);
}

// Every temporary is named NAME.tmp. and eight letters or digits, the name a
// start recognises as a save's own when it clears what killed saves left.
TEST(SaveFile, TemporariesAreNamedWithEightLettersOrDigits) {
  TempDir dir;
  static std::vector<std::string> names;
  names.clear();
  SaveFileTestAccess::SetWriteHook([](const std::string& tmp) { names.push_back(tmp); });
  const std::string target = dir.path() + "/Preset.vxwp";
  std::string error;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(SaveFileAtomically(target, "x", error)) << error;
  SaveFileTestAccess::SetWriteHook(nullptr);
  ASSERT_EQ(names.size(), 64u);
  for (const std::string& tmp : names) {
    ASSERT_EQ(tmp.rfind(target + ".tmp.", 0), 0u) << tmp;
    const std::string suffix = tmp.substr(target.size() + 5);
    EXPECT_EQ(suffix.size(), 8u) << tmp;
    for (const char c : suffix) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << static_cast<int>(c);
  }
}

// The instrument browser's file side: the listing order and what it lists,
// listings on the worker (only the newest handed back), the stepped search
// with its budget and its 500-row cap, and the favourites file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/SpecialFiles.h"
#include "support/TempDir.h"
#include "ui/browsers/FavoritesFile.h"
#include "ui/browsers/SfzBrowserModel.h"

namespace {

namespace fs = std::filesystem;
using vxsfzbr::Entry;

void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

std::vector<std::string> Names(const std::vector<Entry>& rows) {
  std::vector<std::string> out;
  for (const Entry& e : rows) out.push_back(e.name);
  return out;
}

TEST(SfzListing, FoldersThenFilesInByteOrderAndOnlyWhatLoads) {
  testsupport::TempDir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "b");
  fs::create_directories(d / "A");
  fs::create_directories(d / ".cache");
  for (const char* f : {"a.sfz", "B.WAV", "notes.txt", ".x.wav", "Piano.SFZ", "loop.aiff", "loop.flac", "loop.ogg",
                        "kit.sfz.bak", "Kit.vxp", "x.dspreset"})
    Touch(d / f);
  fs::create_directory_symlink(d / "A", d / "linked");
  const std::vector<Entry> rows = vxsfzbr::listFolder(d.string());
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"A", "b", "linked", "B.WAV", "Kit.vxp", "Piano.SFZ", "a.sfz",
                                                   "loop.aiff", "loop.flac", "x.dspreset"}));
  EXPECT_TRUE(rows[2].dir);
  EXPECT_TRUE(rows[4].preset);
  EXPECT_TRUE(rows[5].instrument);
  EXPECT_FALSE(rows[7].instrument || rows[7].preset || rows[7].dir);
  EXPECT_TRUE(vxsfzbr::listFolder((d / "missing").string()).empty());
}

TEST(SfzListing, TheWorkerHandsBackOnlyTheNewestListing) {
  std::mutex gate;
  std::unique_lock<std::mutex> hold(gate);
  int calls = 0;
  vxsfzbr::FolderLister lister([&](const std::string& path) {
    std::lock_guard<std::mutex> wait(gate);
    ++calls;
    Entry e;
    e.name = path;
    return std::vector<Entry>{e};
  });
  lister.request("/first");
  lister.request("/second");
  std::string path;
  std::vector<Entry> rows;
  EXPECT_FALSE(lister.take(path, rows));
  EXPECT_TRUE(lister.pending());
  hold.unlock();
  ASSERT_TRUE(lister.waitIdle(10000));
  ASSERT_TRUE(lister.take(path, rows));
  EXPECT_EQ(path, "/second");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "/second");
  EXPECT_FALSE(lister.take(path, rows));
  EXPECT_LE(calls, 2);
}

std::vector<Entry> RunSearch(vxsfzbr::SearchWalk& walk, const std::string& root, const std::string& query) {
  std::vector<Entry> rows;
  if (!walk.start(root, vxsfzbr::needleOf(query))) return rows;
  for (int i = 0; i < 10000 && !walk.done(); ++i) walk.step(rows);
  return rows;
}

TEST(SfzSearch, FindsNamesInAnyCaseSkipsHiddenAndUnlistedAndGivesTheFolderBelowTheRoot) {
  testsupport::TempDir dir;
  const fs::path d = dir.path();
  Touch(d / "Grand Piano.sfz");
  Touch(d / "A" / "B" / "piano soft.wav");
  Touch(d / "Pianos" / "inside.wav");
  Touch(d / "piano.txt");
  Touch(d / ".store" / "piano.sfz");
  Touch(d / "far" / "Pianette" / "deep piano.sf2");
  fs::create_directory_symlink(d / "far", d / "piano link");
  vxsfzbr::SearchWalk walk;
  const std::vector<Entry> rows = RunSearch(walk, d.string(), "  PIANO ");
  EXPECT_EQ(Names(rows),
            (std::vector<std::string>{"piano link", "Pianos", "deep piano.sf2", "Grand Piano.sfz", "piano soft.wav"}));
  EXPECT_TRUE(walk.done());
  EXPECT_FALSE(walk.capped());
  for (const Entry& e : rows) {
    if (e.name == "Grand Piano.sfz") {
      EXPECT_EQ(e.sub, "");
    } else if (e.name == "piano soft.wav") {
      EXPECT_EQ(e.sub, "A/B");
    } else if (e.name == "deep piano.sf2") {
      EXPECT_EQ(e.sub, "far/Pianette");
    }
  }
  // The link is listed, but nothing is found twice through it.
  EXPECT_EQ(RunSearch(walk, d.string(), "piano").size(), rows.size());
  EXPECT_TRUE(RunSearch(walk, (d / "none").string(), "piano").empty());
  EXPECT_TRUE(walk.done());
}

TEST(SfzSearch, StopsAt500RowsSortedAndKeepsEachStepWithinItsBudget) {
  testsupport::TempDir dir;
  const fs::path d = dir.path();
  for (int i = 0; i < 600; ++i) Touch(d / ("S" + std::to_string(i % 7)) / ("pad " + std::to_string(599 - i) + ".sfz"));
  vxsfzbr::SearchWalk walk;
  const std::vector<Entry> rows = RunSearch(walk, d.string(), "pad");
  EXPECT_EQ(rows.size(), 500u);
  EXPECT_TRUE(walk.capped());
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                             [](const Entry& a, const Entry& b) { return a.name < b.name; }));
  // A clock that moves 5 ms at every reading: a step ends after its 4th entry.
  std::int64_t now = 0;
  vxsfzbr::SearchWalk slow([&now] { return now += 5000000; });
  std::vector<Entry> found;
  ASSERT_TRUE(slow.start(d.string(), "pad"));
  slow.step(found);
  EXPECT_EQ(slow.visited(), 3);
  // A still clock: a step visits its whole budget of 2,500 entries.
  vxsfzbr::SearchWalk still([] { return std::int64_t{0}; });
  found.clear();
  ASSERT_TRUE(still.start(d.string(), "zzz"));
  still.step(found);
  EXPECT_EQ(still.visited(), 607);
  EXPECT_TRUE(still.done());
}

// A search walks past what stands in its way: folders that vanish while it
// runs (the system's process folders do), one it may not open, links that
// lead nowhere, round in a loop or back to the root, a named pipe and a link
// to an endless device. It ends by itself, having visited every entry, and
// finds the folder and the instruments that exist.
TEST(SfzSearch, WalksPastFoldersThatVanishOrCannotBeOpenedAndEnds) {
  testsupport::TempDir dir;
  const fs::path d = dir.path();
  Touch(d / "Strings" / "violin.sfz");
  Touch(d / "Keys" / "violin keys.sf2");
  fs::create_directories(d / "Locked");
  Touch(d / "Locked" / "inside.wav");
  fs::permissions(d / "Locked", fs::perms::none);
  fs::create_directory_symlink(d / "nowhere", d / "violin dangling");
  fs::create_directory_symlink(d / "loop b", d / "loop a");
  fs::create_directory_symlink(d / "loop a", d / "loop b");
  fs::create_directory_symlink(d, d / "violin up");
  const std::vector<testsupport::SpecialFile> special = testsupport::makeSpecialFiles(d.string(), ".wav");
  constexpr int kGone = 40;
  for (int i = 0; i < kGone; ++i) fs::create_directories(d / ("gone " + std::to_string(i)));
  vxsfzbr::SearchWalk walk([] { return std::int64_t{0}; });
  ASSERT_TRUE(walk.start(d.string(), "violin"));
  // The walk has read the root's entries; these folders go before it reaches them.
  for (int i = 0; i < kGone; ++i) fs::remove(d / ("gone " + std::to_string(i)));
  std::vector<Entry> rows;
  for (int i = 0; i < 100 && !walk.done(); ++i) walk.step(rows);
  fs::permissions(d / "Locked", fs::perms::owner_all);
  ASSERT_TRUE(walk.done()) << "the search ends by itself";
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"violin up", "violin keys.sf2", "violin.sfz"}));
  // The root's seven entries, its special files (the missing one is not
  // there) and the vanished folders, the two files below them and, where the
  // locked folder could be read (as root), the file inside it.
  const int atRoot = 7 + static_cast<int>(special.size()) - 1 + kGone;
  EXPECT_GE(walk.visited(), atRoot + 2);
  EXPECT_LE(walk.visited(), atRoot + 3);
}

TEST(Favourites, LinesAreTrimmedAtTheEndDeduplicatedAndToggledAtTheEnd) {
  EXPECT_EQ(vxfav::parseList("a\r\n a \n\na\n"), (std::vector<std::string>{"a", " a"}));
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/Sampler Favorites.txt";
  std::vector<std::string> list;
  ASSERT_TRUE(vxfav::toggle(path, "/x/one.sfz", list));
  ASSERT_TRUE(vxfav::toggle(path, "/x/two", list));
  ASSERT_TRUE(vxfav::toggle(path, "/x/one.sfz", list));
  ASSERT_TRUE(vxfav::toggle(path, "/x/one.sfz", list));
  EXPECT_EQ(vxfav::readList(path), (std::vector<std::string>{"/x/two", "/x/one.sfz"}));
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text, "/x/two\n/x/one.sfz\n");
  // Past the cap nothing more is read; an empty path reads and writes nothing.
  std::ofstream(path, std::ios::trunc) << "first\n" << std::string(vxfav::kMaxFileBytes, 'y') << "\nlast\n";
  const std::vector<std::string> capped = vxfav::readList(path);
  ASSERT_FALSE(capped.empty());
  EXPECT_EQ(capped.front(), "first");
  EXPECT_EQ(std::count(capped.begin(), capped.end(), std::string("last")), 0);
  // A file of exactly the cap is read whole, its last line included.
  std::ofstream(path, std::ios::trunc) << "first\n" << std::string(vxfav::kMaxFileBytes - 12, 'y') << "\nlast\n";
  ASSERT_EQ(fs::file_size(path), vxfav::kMaxFileBytes);
  const std::vector<std::string> whole = vxfav::readList(path);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(whole.back(), "last");
  EXPECT_FALSE(vxfav::writeList("", {"a"}));
  EXPECT_TRUE(vxfav::readList("").empty());
}

} // namespace

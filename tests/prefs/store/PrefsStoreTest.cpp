/*
 * Tests the preference store against real files in temporary folders, then the typed settings that
 * sit on top of it. The store tests change values through one Store and read them back through a
 * second one or from the raw bytes of preferences.cfg, so a value held just in memory cannot pass
 * for a saved one. The settings tests work on a store shared by the whole process, whose folder
 * follows the environment. They therefore set the variables first and call reopenStore() after,
 * and call it again to stand for another start of the program.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "prefs/PrefsStore.h"
#include "prefs/VXPrefs.h"
#include "support/TempDir.h"
#include "support/UnwritableFolder.h"

using vxprefs::Store;

namespace {

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so a
// Store opened next sees the full text.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted to be comparable with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace

TEST(PrefsStore, TwoInstancesChangingDifferentKeysKeepBothChanges) {
  testsupport::TempDir dir;
  // Both are opened on the empty folder before either saves, so neither has the other's key in
  // memory.
  Store a(dir.path()), b(dir.path());
  ASSERT_TRUE(a.SetInt("theme", 2));
  // b never saw the theme; its save must not take it away.
  ASSERT_TRUE(b.SetBool("largeLabels", true));
  // This save comes after b's. If it wrote out a's own memory alone, largeLabels would be gone
  // from the file.
  ASSERT_TRUE(a.SetInt("lastTab", 3));
  Store c(dir.path());
  EXPECT_EQ(c.GetInt("theme", 0), 2);
  EXPECT_TRUE(c.GetBool("largeLabels", false));
  EXPECT_EQ(c.GetInt("lastTab", 0), 3);
  // A save brings in what the others saved.
  EXPECT_TRUE(a.GetBool("largeLabels", false));
  // lastTab was saved after b's last save, so this value has to come from the file and not from
  // what b holds.
  EXPECT_EQ(b.ReadFromDisk("lastTab"), "3");
  EXPECT_EQ(ReadAll(dir.path() + "/preferences.cfg").rfind("Corvalith preferences 1\n", 0), 0u);
  // Saves leave no temporaries behind.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{".prefs.lock", "preferences.cfg"}));
}

TEST(PrefsStore, ProcessesSavingAtOnceLoseNothing) {
  testsupport::TempDir dir;
  constexpr int kKeys = 40;
  // Forked before any Store exists, so each process opens its own and they meet only through the
  // files in the folder.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  {
    Store s(dir.path());
    for (int i = 0; i < kKeys; ++i) s.SetInt(std::string(who) + std::to_string(i), i);
  }
  // _exit() skips destructors and exit handlers: the child must not report test results a second
  // time, nor run the destructor of the folder object while the parent still needs the folder.
  if (child == 0) ::_exit(0);
  int status = 0;
  // The file is checked after the child has ended. A save that failed in either process shows
  // below as -1, a value no key is given.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  Store check(dir.path());
  for (const char* w : {"child", "parent"})
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(check.GetInt(std::string(w) + std::to_string(i), -1), i) << w << i;
}

// One key holding a list that several stores add to at once (the shared
// MIDI-learn map): merged under the file lock, every entry is kept.
TEST(PrefsStore, StoresMergingOneKeyAtOnceKeepEveryEntry) {
  testsupport::TempDir dir;
  constexpr int kEntries = 40;
  const auto learn = [&](const char* who) {
    Store s(dir.path());
    for (int i = 0; i < kEntries; ++i)
      ASSERT_TRUE(s.Merge("map", [&](const std::string& stored) {
        // The callback gets the stored list and returns the whole new one, so the list grows from
        // "a0" to "a0;b0" whichever thread comes next. Appending to a copy read earlier would drop
        // entries the other thread added since.
        return stored + (stored.empty() ? "" : ";") + who + std::to_string(i);
      }));
  };
  std::thread a(learn, "a"), b(learn, "b");
  a.join();
  b.join();
  const std::string map = Store(dir.path()).Get("map");
  // The list and the entry are both wrapped in separators, so "a1" is not found inside "a10". The
  // order of the entries is left open, as it depends on the threads.
  for (const char* w : {"a", "b"})
    for (int i = 0; i < kEntries; ++i)
      EXPECT_NE((";" + map + ";").find(";" + std::string(w) + std::to_string(i) + ";"), std::string::npos) << w << i;
}

TEST(PrefsStore, WhatCanBeReadIsKeptAndWhatCannotIsNeverOverwritten) {
  const std::string header = "Corvalith preferences 1\n";
  // Slightly more than 1 MiB, with a valid header and a readable theme. The file is still refused
  // as a whole, so theme reads as 0.
  const std::string big = header + "theme=4\n" + "pad=" + std::string(1 << 20, 'x') + "\n";
  struct Case {
    std::string text;
    int theme;            // read before the save
    bool saves;           // the save of another key may replace the file
    std::string after;    // the file after that save (when it saves)
  };
  // An empty file counts as new and gets a header, while any other first line than the known one
  // blocks saving, a higher number included. A save writes plain line feeds, even where the file
  // had "\r\n". The text with a zero byte inside is given with its length, because it would
  // otherwise end at that byte.
  const Case cases[] = {
      {"", 0, true, header + "lastTab=3\n"},
      {header + "theme=4", 4, true, header + "theme=4\nlastTab=3\n"},  // no final line feed
      {header + "theme=4\r\n; theme=5\n# theme=6\n", 4, true, header + "theme=4\n; theme=5\n# theme=6\nlastTab=3\n"},
      {header + "theme=1\ntheme=4\n", 4, true, header + "theme=1\ntheme=4\nlastTab=3\n"},  // the last line is read
      {"Corvalith preferences 2\ntheme=4\n", 0, false, ""},
      {"garbage\ntheme=4\n", 0, false, ""},
      {std::string("Corvalith pref\0erences 1\ntheme=4\n", 34), 0, false, ""},
      {"junk", 0, false, ""},
      {big, 0, false, ""},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so that a failure on the large case does not print a megabyte.
    const std::string label = c.text.substr(0, 40);
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/preferences.cfg";
    WriteAll(path, c.text);
    Store s(dir.path());
    EXPECT_EQ(s.GetInt("theme", 0), c.theme) << label;
    EXPECT_EQ(s.SetInt("lastTab", 3), c.saves) << label;
    // A refused save still changes the value for the running program; it is lost at the next
    // start.
    EXPECT_EQ(s.GetInt("lastTab", 0), 3) << label;  // kept in memory either way
    if (c.saves) {
      EXPECT_EQ(ReadAll(path), c.after) << label;
      EXPECT_EQ(s.LastError(), "") << label;
    } else {
      EXPECT_EQ(ReadAll(path), c.text) << label;
      EXPECT_NE(s.LastError().find("left as it is"), std::string::npos) << label;
    }
  }
}

TEST(PrefsStore, AKeyWrittenTwiceTakesTheNewValueOnce) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/preferences.cfg";
  WriteAll(path, "Corvalith preferences 1\ntheme=1\nlastTab=2\ntheme=4\n");
  Store s(dir.path());
  EXPECT_EQ(s.GetInt("theme", 0), 4);
  ASSERT_TRUE(s.SetInt("theme", 5));
  // The new value takes the place of the first line and the later one goes. Had "theme=4" stayed,
  // it would win at the next read, since the last line counts.
  EXPECT_EQ(ReadAll(path), "Corvalith preferences 1\ntheme=5\nlastTab=2\n");
  EXPECT_EQ(Store(dir.path()).GetInt("theme", 0), 5);
  // Blanks and line-end returns around keys and values are not part of them.
  WriteAll(path, "Corvalith preferences 1\r\n theme = 3 \t\r\n\tskinName\t=\tIce \r\n");
  // A new store, because s read the file before it was replaced from outside.
  const Store spaced(dir.path());
  EXPECT_EQ(spaced.GetInt("theme", 0), 3);
  EXPECT_EQ(spaced.Get("skinName", "none"), "Ice");
  // A switch turned on, then off, reads back off.
  ASSERT_TRUE(s.SetBool("largeLabels", true));
  ASSERT_TRUE(s.SetBool("largeLabels", false));
  // The fallback is true, so false can come only from the stored value and not from a missing key.
  EXPECT_FALSE(Store(dir.path()).GetBool("largeLabels", true));
}

TEST(PrefsStore, CommentsUnknownKeysAndOrderSurviveAndEqualValuesWriteNothing) {
  testsupport::TempDir dir;
  const std::string path = dir.path() + "/preferences.cfg";
  WriteAll(path, "Corvalith preferences 1\n# mine\n; old=1\nfutureKey=abc\ntheme=1\n\nlastTab=2\n");
  Store s(dir.path());
  EXPECT_EQ(s.GetInt("theme", 0), 1);
  EXPECT_EQ(s.Get("; old", "none"), "none");  // both comment marks hide a line
  struct stat before {};
  ::stat(path.c_str(), &before);
  EXPECT_TRUE(s.SetInt("theme", 1));
  struct stat same {};
  ::stat(path.c_str(), &same);
  // A save puts a new file in place of the old one, which gives it another inode; the same inode
  // shows that setting an equal value left the file alone.
  EXPECT_EQ(before.st_ino, same.st_ino); // not rewritten
  EXPECT_TRUE(s.SetInt("theme", 5));
  // The line feed is dropped from the value, as "bad" would otherwise become a line of its own.
  // The "=" inside the value stays, because the key ends at the first one.
  EXPECT_TRUE(s.Set("skin", "accent=FF0000;\nbad"));
  EXPECT_TRUE(s.Erase("lastTab"));
  EXPECT_EQ(ReadAll(path), "Corvalith preferences 1\n# mine\n; old=1\nfutureKey=abc\ntheme=5\n\nskin=accent=FF0000;bad\n");
}

// A store whose folder sits under a regular file cannot save, for every
// user, root included.
TEST(PrefsStore, AStoreUnderARegularFileKeepsTheValueAndSaysWhy) {
  testsupport::TempDir dir;
  const std::string file = dir.path() + "/plain";
  WriteAll(file, "mine");
  // The path leads through a regular file, so the folder cannot be made whatever rights the user
  // has. That is why this case needs no change of permissions.
  Store s(file + "/Corvalith");
  EXPECT_FALSE(s.SetInt("theme", 3));
  EXPECT_FALSE(s.LastError().empty());
  EXPECT_EQ(s.GetInt("theme", 0), 3);
  EXPECT_EQ(ReadAll(file), "mine");
  // No documents folder at all: nothing can be saved, and it says so.
  Store none("");
  EXPECT_FALSE(none.SetInt("theme", 3));
  EXPECT_EQ(none.LastError(), "no documents folder");
  EXPECT_EQ(none.GetInt("theme", 0), 3);
  EXPECT_FALSE(none.Merge("recent", [](const std::string& stored) { return stored + "x"; }));
}

TEST(PrefsStore, AFailedSaveKeepsTheValueAndSaysWhy) {
  testsupport::TempDir dir;
  const std::string folder = dir.path() + "/ro";
  std::filesystem::create_directories(folder);
  WriteAll(folder + "/preferences.cfg", "Corvalith preferences 1\ntheme=1\n");
  {
    // Lives for this block alone and is declared before the store, so the store is destroyed while
    // the folder is still unwritable.
    const testsupport::UnwritableFolder unwritable(folder);
    Store s(folder);
    EXPECT_FALSE(s.SetInt("theme", 3));
    EXPECT_FALSE(s.LastError().empty());
    EXPECT_EQ(s.GetInt("theme", 0), 3);
  }
  // The old content is still whole, so the failed save did not empty or shorten the file first.
  EXPECT_EQ(ReadAll(folder + "/preferences.cfg"), "Corvalith preferences 1\ntheme=1\n");
}

TEST(Prefs, TheDocumentsRootFollowsItsVariableElseTheHomeDocuments) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv home("HOME", dir.path().c_str());
  {
    testsupport::ScopedEnv docs("XDG_DOCUMENTS_DIR", (dir.path() + "/docs").c_str());
    EXPECT_EQ(vxprefs::docsRoot(), dir.path() + "/docs/Corvalith");
  }
  // A null pointer stands for an unset variable. Unset and empty must both lead to Documents under
  // HOME.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    testsupport::ScopedEnv docs("XDG_DOCUMENTS_DIR", unset);
    EXPECT_EQ(vxprefs::docsRoot(), dir.path() + "/Documents/Corvalith") << (unset ? "empty" : "unset");
  }
}

// At a first start every switch has its default; each one set the other
// way is read so after another start.
TEST(Prefs, SwitchesStartAtTheirDefaultsAndKeepWhatWasSet) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv docs("XDG_DOCUMENTS_DIR", dir.path().c_str());
  struct Switch {
    const char* name;
    bool (*get)();
    void (*set)(bool);
    bool initially;
  };
  const Switch switches[] = {
      {"largeLabels", vxprefs::largeLabels, vxprefs::setLargeLabels, false},
      {"hideKnobValues", vxprefs::hideKnobValues, vxprefs::setHideKnobValues, false},
      {"simpleView", vxprefs::simpleView, vxprefs::setSimpleView, false},
      {"hideRoutingRail", vxprefs::hideRoutingRail, vxprefs::setHideRoutingRail, false},
      {"showChakra", vxprefs::showChakra, vxprefs::setShowChakra, false},
      {"showAudioIn", vxprefs::showAudioIn, vxprefs::setShowAudioIn, false},
      {"invertWheels", vxprefs::invertWheels, vxprefs::setInvertWheels, false},
      {"tooltipsOn", vxprefs::tooltipsOn, vxprefs::setTooltipsOn, true},
      {"hideKeyboard", vxprefs::hideKeyboard, vxprefs::setHideKeyboard, false},
      {"qwertyOn", vxprefs::qwertyOn, vxprefs::setQwertyOn, true},
      {"presetPreview", vxprefs::presetPreview, vxprefs::setPresetPreview, true},
  };
  // Called after the variable is set, so the shared store leaves whatever folder an earlier test
  // used and starts from the empty one.
  vxprefs::reopenStore();
  for (const Switch& sw : switches) EXPECT_EQ(sw.get(), sw.initially) << sw.name;
  for (const Switch& sw : switches) sw.set(!sw.initially);
  // Drops the values held in memory, so the next loop reads what the setters saved.
  vxprefs::reopenStore();
  for (const Switch& sw : switches) EXPECT_EQ(sw.get(), !sw.initially) << sw.name;
  vxprefs::reopenStore();
}

TEST(Prefs, ValuesAreClampedAndFoldersMadeUnderTheDocumentsRoot) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv docs("XDG_DOCUMENTS_DIR", dir.path().c_str());
  vxprefs::reopenStore();
  EXPECT_EQ(vxprefs::theme(), 0);
  vxprefs::setTheme(9);
  // Themes are clamped to the highest, 6, whereas a tab outside the range is ignored below and the
  // last valid one stays.
  EXPECT_EQ(vxprefs::theme(), 6);
  // One above 0xFFFFFF, the largest 24-bit colour. It is not clamped but reads back as -1, no
  // custom colour.
  vxprefs::setCustomBg(0x1000000);
  EXPECT_EQ(vxprefs::customBg(), -1);
  vxprefs::setCustomBg(0x102030);
  EXPECT_EQ(vxprefs::customBg(), 0x102030);
  vxprefs::setLastTab(3);
  vxprefs::setLastTab(8); // ignored
  vxprefs::setLastTab(-1);
  EXPECT_EQ(vxprefs::lastTab(), 3);
  vxprefs::setLastTab(0);  // the first page is remembered as any other
  EXPECT_EQ(vxprefs::lastTab(), 0);
  vxprefs::setLastTab(3);
  vxprefs::setSkin("Ice", "accent=8FD8FF");
  EXPECT_EQ(vxprefs::skinName(), "Ice");
  vxprefs::setSkin("", "");
  EXPECT_EQ(vxprefs::skin(), "");
  vxprefs::setEngineQuality(7);
  EXPECT_EQ(vxprefs::engineQuality(), vxprefs::kQualityHigh);
  // The setter also updates this live copy, and with the clamped value rather than the 7 it was
  // given.
  EXPECT_EQ(vxprefs::engineQualityLive.load(), vxprefs::kQualityHigh);
  vxprefs::setMidiLearnMap("1:2");
  EXPECT_EQ(vxprefs::midiLearnMapFromDisk(), "1:2");
  for (int i = 0; i < vxprefs::kNumFolders; ++i) {
    const std::string p = vxprefs::dirGet_(vxprefs::folderKey(i));
    EXPECT_EQ(p, dir.path() + "/Corvalith/" + vxprefs::folderName(i));
    // Asking for the path is enough to create the folder; no other call here makes it.
    EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
  }
  EXPECT_EQ(vxprefs::dirGet_("nothing"), "");
  // A folder named in the preferences loses its trailing separators while
  // longer than 3 characters; a root stays whole. Nothing is made here.
  const struct {
    // "/ab//" has five characters and loses one separator, then at four loses another, and stops
    // at "/ab". "/a/" is already at three and keeps its own. A backslash counts as a separator
    // too.
    const char *stored, *path;
  } kNamed[] = {{"/ab//", "/ab"}, {"/ab\\/", "/ab"}, {"/a/", "/a/"}, {"/", "/"}};
  for (const auto& c : kNamed) {
    ASSERT_TRUE(vxprefs::store().Set("exports", c.stored));
    EXPECT_EQ(vxprefs::folderPath("exports"), c.path) << c.stored;
  }
  // An empty entry counts as none, so the path returns to the default folder.
  vxprefs::store().Set("exports", "");
  EXPECT_EQ(vxprefs::folderPath("exports"), dir.path() + "/Corvalith/Exports");
  // One below and one above the valid indexes; both give empty strings, not null, so callers can
  // use the result directly.
  for (const int outside : {-1, vxprefs::kNumFolders}) {
    EXPECT_STREQ(vxprefs::folderName(outside), "") << outside;
    EXPECT_STREQ(vxprefs::folderKey(outside), "") << outside;
  }
  // Another start reads what this one saved.
  vxprefs::reopenStore();
  EXPECT_EQ(vxprefs::theme(), 6);
  EXPECT_EQ(vxprefs::customBg(), 0x102030);
}

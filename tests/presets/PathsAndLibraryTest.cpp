/*
 * Checks how preset and sample paths are turned into categories, keys, portable names and safe
 * file names, and how the library is scanned and the factory bank installed. The path helpers are
 * mostly tested on plain strings, while the scan and install tests work on real files in a
 * temporary folder. The install tests call installFactoryBank again after changing the copies. Its
 * return value counts the files written, so it shows both what was repaired and what was left
 * alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/plugin/SaveFile.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetPaths.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

TEST(PresetPaths, CategoryIsTheFirstFolderBelowTheRoot) {
  struct Case {
    const char* folder;
    const char* root;
    const char* expected;
  };
  // Doubled or trailing separators do not count as folders. The root must match up to a separator,
  // so "/p/PresetsX" is not below "/p/Presets"; the root itself and paths outside it give an empty
  // category.
  for (const Case& c : {Case{"/p/Presets/Bass/Sub", "/p/Presets", "Bass"}, Case{"/p/Presets/Bass", "/p/Presets/", "Bass"},
                        Case{"/p/Presets", "/p/Presets", ""}, Case{"/p/Presets//", "/p/Presets", ""},
                        Case{"/p/PresetsX/Bass", "/p/Presets", ""}, Case{"/q/Bass", "/p/Presets", ""}})
    EXPECT_EQ(vxpresetcat::firstComponent(c.folder, c.root), c.expected) << c.folder << " under " << c.root;
}

TEST(PresetPaths, StyleKeysAndLookups) {
  // The key is the path below the root, in lower case and with forward slashes. A file outside the
  // root keeps its whole path, treated the same way.
  EXPECT_EQ(vxuserstyles::keyFor("C:\\Presets\\", "C:\\Presets\\Pads\\Soft.vxwp"), "pads/soft.vxwp");
  EXPECT_EQ(vxuserstyles::keyFor("/a/Presets", "/b/Other/X.vxwp"), "/b/other/x.vxwp");
  EXPECT_TRUE(vxuserstyles::hasStyle({"warm pads"}, "Warm Pads"));
  EXPECT_TRUE(vxuserstyles::hasStyle({"WARM PADS"}, "Warm Pads"));
  EXPECT_FALSE(vxuserstyles::hasStyle({"W\xC3\x84RM"}, "W\xC3\xA4rm")) << "only ASCII letters fold";
}

TEST(PresetPaths, PortableSamplePaths) {
  EXPECT_EQ(vxfactory::toPortable("/Users/x/Music/SAMPLER LIBRARY/Keys/Grand/C4.wav"),
            "<SamplerLibrary>\\Keys\\Grand\\C4.wav");
  // The library folder has to match as a whole name, though in any case, so "Sampler Library Old"
  // is left alone. The folder after it matters too: "Drums" below leaves the path unchanged, while
  // "keys" and "strings" are accepted.
  EXPECT_EQ(vxfactory::toPortable("/m/Sampler Library Old/keys/a.wav"), "/m/Sampler Library Old/keys/a.wav");
  EXPECT_EQ(vxfactory::toPortable("/m/Sampler Library/Drums/a.wav"), "/m/Sampler Library/Drums/a.wav");
  // With two matches in one path the last one counts, and all before it is cut away.
  EXPECT_EQ(vxfactory::toPortable("/m/Sampler Library/keys/x/Sampler Library/strings/v.wav"),
            "<SamplerLibrary>\\strings\\v.wav");

  testsupport::TempDir dir;
  fs::create_directories(dir.path() + "/second/keys");
  std::ofstream(dir.path() + "/second/keys/a.wav") << "x";
  const std::string token = "<SamplerLibrary>\\keys\\a.wav";
  // Roots are tried in order and the first one that has the file is used, here the second.
  EXPECT_EQ(vxfactory::fromPortable(token, {dir.path() + "/first", dir.path() + "/second"}), dir.path() + "/second/keys/a.wav");
  EXPECT_EQ(vxfactory::fromPortable("<SamplerLibrary>\\keys\\b.wav", {dir.path() + "/first", dir.path() + "/second"}),
            dir.path() + "/first/keys/b.wav") << "missing everywhere: the preferred root, where it shows as missing";
  // The token is recognised only with a backslash after it, so this stays as it is although the
  // file exists. With nothing but empty roots the token comes back unchanged as well.
  EXPECT_EQ(vxfactory::fromPortable("<SamplerLibrary>/keys/a.wav", {dir.path() + "/second"}), "<SamplerLibrary>/keys/a.wav");
  EXPECT_EQ(vxfactory::fromPortable(token, {"", ""}), token);
}

TEST(PresetPaths, SafeFileNamesCannotLeaveTheirFolder) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Separators and other forbidden characters become underscores before dots and spaces are
  // trimmed from the ends: "../../etc/passwd" turns into ".._.._etc_passwd" and then loses its two
  // leading dots. A name of dots alone ends up empty, which callers have to handle. UTF-8 bytes
  // pass through.
  for (const Case& c : {Case{"Warm Pad", "Warm Pad"}, Case{"../../etc/passwd", "_.._etc_passwd"}, Case{"..", ""},
                        Case{"a/b\\c", "a_b_c"}, Case{"bell\x07" "tone", "bell_tone"}, Case{" .hidden. ", "hidden"},
                        Case{"K\xC3\xB6rper", "K\xC3\xB6rper"}, Case{"what?<>|:*\"", "what_______"}})
    EXPECT_EQ(vxpresets::safeFileName(c.in), c.out) << c.in;
}

TEST(PresetLibrary, ScanListsProgramPresetsByCategoryThenName) {
  testsupport::TempDir dir;
  const std::string root = dir.path() + "/Presets";
  for (const char* rel : {"Keys/Pad 2.vxwp", "Keys/pad.VXWP", "bass/Sub/Deep.vxwp", "Loose.vxwp", "Keys/notes.txt",
                          "Keys/Old.vxwp.bak"}) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel) << "x";
  }
  const auto entries = vxpresets::scanLibrary(root);
  std::vector<std::string> seen;
  for (const auto& e : entries) seen.push_back(e.category + "|" + e.name);
  // Init comes first and has no file. Sorting ignores case, otherwise "Keys" would come before
  // "bass". Deep is listed under its first folder, not under Sub, and a file directly in the root
  // gets the category User. The extension matches in any case, but it must be the last one.
  EXPECT_EQ(seen, (std::vector<std::string>{"|Init", "bass|Deep", "Keys|pad", "Keys|Pad 2", "User|Loose"}));
  EXPECT_TRUE(entries[0].path.empty());
  EXPECT_EQ(vxpresets::scanLibrary(dir.path() + "/missing").size(), 1u);
}

TEST(PresetLibrary, FactoryInstallCopiesMissingFilesIntoFactoryBanks) {
  testsupport::TempDir dir;
  const std::string factory = dir.path() + "/factory", root = dir.path() + "/Presets";
  fs::create_directories(factory + "/Bass");
  fs::create_directories(root + "/Factory Bass");
  // Each stream is a temporary that closes at the end of its statement, so the bytes are in the
  // file before the install reads it.
  std::ofstream(factory + "/Bass/Sub.vxwp") << "new";
  std::ofstream(factory + "/Bass/Mine.vxwp") << "new";
  std::ofstream(root + "/Factory Bass/Mine.vxwp") << "kept";
  std::ofstream(factory + "/Bass/ .vxwp") << "nameless"; // no safe name: skipped, not written as ".vxwp"
  // Of three factory files only Sub is written: Mine exists already and the third has no usable
  // name.
  EXPECT_EQ(vxpresets::installFactoryBank(factory, root), 1);
  EXPECT_FALSE(fs::exists(root + "/Factory Bass/.vxwp"));
  std::ifstream kept(root + "/Factory Bass/Mine.vxwp");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept") << "an existing file is never overwritten";
  EXPECT_TRUE(fs::exists(root + "/Factory Bass/Sub.vxwp"));
  EXPECT_EQ(vxpresets::installFactoryBank(factory, root), 0);
}

// The copies are not flushed one by one (a first start draws sooner); a copy a
// power cut left empty is written again at the next start, while a user's
// file, a folder of that name and a full copy stay.
TEST(PresetLibrary, FactoryInstallFlushesNothingAndWritesAnEmptyCopyAgain) {
  testsupport::TempDir dir;
  const std::string factory = dir.path() + "/factory", root = dir.path() + "/Presets";
  fs::create_directories(factory + "/Bass");
  for (const char* name : {"Sub", "Lost", "Mine", "Odd"}) std::ofstream(factory + "/Bass/" + name + ".vxwp") << "new";
  // Only the difference counts, so flushes made before this point do not disturb the check.
  const long before = iplug::SaveFileTestAccess::Flushes();
  EXPECT_EQ(vxpresets::installFactoryBank(factory, root), 4);
  EXPECT_EQ(iplug::SaveFileTestAccess::Flushes(), before);
  std::ofstream(root + "/Factory Bass/Lost.vxwp", std::ios::trunc).close();
  std::ofstream(root + "/Factory Bass/Mine.vxwp", std::ios::trunc) << "mine";
  fs::remove(root + "/Factory Bass/Odd.vxwp");
  fs::create_directories(root + "/Factory Bass/Odd.vxwp");
  // Only Lost, the empty copy, is written again. Mine differs from the factory file but has
  // content, and Odd is a folder in the place of a file.
  EXPECT_EQ(vxpresets::installFactoryBank(factory, root), 1);
  auto text = [&](const char* name) {
    std::ifstream in(root + "/Factory Bass/" + name + ".vxwp");
    std::string t;
    in >> t;
    return t;
  };
  EXPECT_EQ(text("Lost"), "new");
  EXPECT_EQ(text("Mine"), "mine");
  EXPECT_EQ(text("Sub"), "new");
  EXPECT_TRUE(fs::is_directory(root + "/Factory Bass/Odd.vxwp"));
}

// A copy a power cut cut short (not empty) is written again at the next
// start, known by the preset reader refusing it; a user's own preset saved
// over a copy, of another size but whole, stays.
TEST(PresetLibrary, FactoryInstallWritesACopyCutShortAgainAndKeepsAWholeOne) {
  testsupport::TempDir dir;
  const std::string factory = dir.path() + "/factory", root = dir.path() + "/Presets";
  fs::create_directories(factory + "/Arp");
  // Real shipped presets are needed here, because the install tells a cut copy from a whole one by
  // reading it as a preset.
  const std::string bank = vxpresets::factoryBankDir() + "/Arp/";
  fs::copy_file(bank + "Bouncing Square.vxwp", factory + "/Arp/Cut.vxwp");
  fs::copy_file(bank + "Euclid Pulse.vxwp", factory + "/Arp/Mine.vxwp");
  ASSERT_EQ(vxpresets::installFactoryBank(factory, root), 2);
  const std::string cut = root + "/Factory Arp/Cut.vxwp", mine = root + "/Factory Arp/Mine.vxwp";
  const std::string whole = testsupport::readAll(cut), other = testsupport::readAll(bank + "Octave Stabs.vxwp");
  ASSERT_GT(whole.size(), 64u);
  // Mine must differ in size from its factory file; with equal sizes the case of a whole preset of
  // another size would not be tested.
  ASSERT_NE(other.size(), testsupport::readAll(mine).size());
  // Half the file, all but the last byte, and only the first nine bytes. Both files are written
  // anew in each round, since the install has repaired the cut one by then, and the count of 1 is
  // that repair.
  for (const std::size_t keep : {whole.size() / 2, whole.size() - 1, std::size_t{9}}) {
    SCOPED_TRACE(keep);
    std::ofstream(cut, std::ios::binary | std::ios::trunc) << whole.substr(0, keep);
    std::ofstream(mine, std::ios::binary | std::ios::trunc) << other;
    EXPECT_EQ(vxpresets::installFactoryBank(factory, root), 1);
    EXPECT_EQ(testsupport::readAll(cut), whole);
    EXPECT_EQ(testsupport::readAll(mine), other) << "a whole preset of the user's stays";
  }
}

// The preset browser's rows on a library of 200 preset files written here:
// search ranking, the bank, favourite and style filters, column order and the
// style list; then the style rules and the text routines on their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "presets/PresetMetaJob.h"
#include "presets/PresetPaths.h"
#include "presets/ProgramPreset.h"
#include "presets/UserStyles.h"
#include "support/TempDir.h"
#include "ui/browsers/VXPresetBrowser.h"

using Row = VXPresetBrowser::PresetEntry;
namespace fs = std::filesystem;

namespace {

// kNamed fills these by position, so a new or moved field shifts the meaning of its rows.
struct Spec {
  std::string bank, name, author, category, tags, desc, modified;
};

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves this function but not the
// caller, so a lost file shows up in the row count at the end of SetUp.
void WritePreset(const std::string& root, const Spec& s) {
  vxmeta::PresetMeta meta;
  meta.author = s.author;
  meta.category = s.category;
  meta.tags = s.tags;
  meta.desc = s.desc;
  // Both dates are the same, so a spec with an empty modified field writes a preset with no date
  // at all.
  meta.created = s.modified;
  meta.modified = s.modified;
  const std::uint8_t chunk[4] = {1, 2, 3, 4};
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(vxpreset::buildProgramFile(chunk, sizeof(chunk), meta, file));
  fs::create_directories(fs::path(root) / s.bank);
  // Fixture files: written plainly, without the save helper's flush per file.
  std::ofstream((fs::path(root) / s.bank / (s.name + ".vxwp")).string(), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// The named rows the cases below look for; 180 plain ones fill the library to 200.
const std::vector<Spec> kNamed = {
    {"Factory Pad", "Warm Pad", "Ann", "Pad", "", "", "2024-05-01T10:00:00Z"},
    {"Factory Pad", "Warm Pad Deluxe", "Ann", "Pad", "", "", "2024-06-01T10:00:00Z"},
    {"User", "Pad Warm", "Bob", "", "", "", ""},
    {"User", "Tag Row A", "Bob", "", "dark, warm", "", ""},
    {"User", "Tag Row B", "Bob", "", "arm", "", ""},
    {"User", "Tag Row C", "Bob", "", "dark,arm", "", ""},
    {"User", "Desc Row", "Bob", "", "", "a warm evening", ""},
    {"User", "Warm Thing", "Bob", "", "", "very airy", ""},
    {"Factory Afro", "Drum Circle", "Cid", "Drum", "", "", "2023-01-01T00:00:00Z"},
    {"Factory Afro", "Kora Line", "Cid", "", "", "", "2023-02-01T00:00:00Z"},
    {"Factory Bass", "Sub One", "", "", "", "", "2022-01-01T00:00:00Z"},
    {"Factory Bass", "Sub Two", "", "Lead", "", "", "2022-01-02T00:00:00Z"},
    {"Mine", "Folk Tune", "Dee", "", "Ethnic, lead ,Orchestral", "", ""},
    {"Mine", "zed", "Dee", "kick", "", "", ""},
    {"Mine", "Alpha", "Dee", "kick", "", "", ""},
    {"Mine", "ALPHA", "Dee", "kick", "", "", ""},
    {"Mine", "Long Category", "Dee", "PadPadPadPadPadPadPadPadPad", "", "", ""},
    {"Mine", "Own Style", "Dee", "Texture", "", "", ""},
    {"Mine", "No Info Yet", "Dee", "Pluck", "", "", ""},
    {"Mine", "Seq Tag", "Dee", "", "seq, pads", "", ""},
};

// The test framework builds a new fixture for each test, so each one writes and scans its own
// library and may change the browser freely.
class PresetRows : public ::testing::Test {
protected:
  // Declared before the browser and therefore destroyed after it.
  testsupport::TempDir dir;
  std::unique_ptr<VXPresetBrowser> b;

  void SetUp() override {
    const std::string root = dir.path() + "/Presets";
    for (const Spec& s : kNamed) WritePreset(root, s);
    // Paired by i % 4, 45 files each: Factory Keys with Keys, User with no category, Mine with
    // Bell, Factory Lead with lead in lower case.
    static const char* const kBanks[] = {"Factory Keys", "User", "Mine", "Factory Lead"};
    static const char* const kStyles[] = {"Keys", "", "Bell", "lead"};
    for (int i = 0; i < 180; ++i) {
      char name[32], date[32];
      // Three digits, so that name order is also number order.
      std::snprintf(name, sizeof(name), "Plain %03d", i);
      // The day stays within 1 to 28 and is valid in any month. For example, i = 13 gives
      // 2021-02-14.
      std::snprintf(date, sizeof(date), "2021-%02d-%02dT00:00:00Z", 1 + i % 12, 1 + i % 28);
      // Each fifth file has no author and each third no date, which supplies the empty keys for
      // the column sorts. Plain 000 lacks both.
      WritePreset(root, {kBanks[i % 4], name, i % 5 == 0 ? "" : "Eve", kStyles[i % 4], "", "", i % 3 == 0 ? "" : date});
    }
    // The cache and the style store are reached through global functions and outlive a fixture.
    // Both are set up afresh before the browser reads anything.
    vxpresets::metaCache().clear();
    vxuserstyles::loadStoreFrom(root);
    b = std::make_unique<VXPresetBrowser>(iplug::igraphics::IRECT(0, 64, 1590, 906));
    b->setRoot(root);
    b->RebuildList();
    // The metadata arrives through a job that this loop pumps until metaJob is empty. The count
    // bounds the wait, so a job that never ends fails the assertion below instead of hanging the
    // test.
    for (int i = 0; i < 2000 && b->metaJob; ++i) {
      b->pumpJob_(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(b->metaJob);
    // 20 named files, 180 plain ones and the init row.
    ASSERT_EQ(b->allRows.size(), 201u);
  }
  // Styles and assignments made by one test would otherwise be seen by the next.
  void TearDown() override { vxuserstyles::store() = vxuserstyles::Store{}; }

  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const Row& r : b->displayed) n.push_back(r.name);
    return n;
  }
  // Searches allRows and not displayed, so a row is found whatever the filter hides. The match is
  // exact, which keeps Alpha and ALPHA apart. The reference points into allRows and holds until
  // that list changes; an unknown name gives an empty row.
  const Row& Named(const std::string& name) const {
    for (const Row& r : b->allRows)
      if (r.name == name) return r;
    static Row none;
    return none;
  }
  // The banks are looked up by name, so the tests do not depend on their order. A missing bank
  // gives -100.
  int BankIndex(const std::string& name) const {
    for (std::size_t i = 0; i < b->bankNames.size(); ++i)
      if (b->bankNames[i] == name) return static_cast<int>(i);
    return -100;
  }
  // Two marker values: 99999 says the row did not match, 12345 that it matched but the rank was
  // never written.
  int Rank(const std::string& name, const std::vector<std::string>& words) const {
    int rank = 12345;
    return VXPresetBrowser::searchRank_(Named(name), words, rank) ? rank : 99999;
  }
};

} // namespace

TEST_F(PresetRows, SearchRanksNameMatchesFirstAndFindsMetadataOnlyAtWordStarts) {
  // Lower is better. The whole name scores -2000, a name beginning with the phrase -1000, and all
  // words somewhere in the name 0. Matches in tags or through the bank's genre give 1001, in the
  // description 2002. Warm Thing has one word in its name and one in its description and still
  // ranks 2002.
  struct Case {
    std::vector<std::string> words;
    const char* row;
    int rank; // 99999: no match
  } cases[] = {
      {{"warm", "pad"}, "Warm Pad", -2000},
      {{"warm", "pad"}, "Warm Pad Deluxe", -1000},
      {{"warm", "pad"}, "Pad Warm", 0},
      {{"warm"}, "Tag Row A", 1001},
      {{"warm"}, "Desc Row", 2002},
      {{"warm", "airy"}, "Warm Thing", 2002},
      {{"arm"}, "Warm Pad", 0},  // anywhere in the name
      {{"arm"}, "Tag Row A", 99999},
      {{"arm"}, "Tag Row B", 1001},
      {{"arm"}, "Tag Row C", 1001},
      {{"world"}, "Kora Line", 1001},
      {{"afro"}, "Drum Circle", 1001},
  };
  for (const Case& c : cases) EXPECT_EQ(Rank(c.row, c.words), c.rank) << c.row << " / " << c.words[0];

  b->searchText = "warm pad";
  b->ApplyFilter();
  ASSERT_GE(b->displayed.size(), 3u);
  EXPECT_EQ(Names()[0], "Warm Pad");
  EXPECT_EQ(Names()[1], "Warm Pad Deluxe");
  EXPECT_EQ(Names()[2], "Pad Warm");

  // Level order after the name matches, and the init row never matches a word.
  b->searchText = "warm";
  b->ApplyFilter();
  // Four names contain the word; the tag match and then the description match follow them, which
  // fixes the last two places.
  const std::vector<std::string> warm = Names();
  EXPECT_EQ(warm.back(), "Desc Row");
  EXPECT_EQ(warm[warm.size() - 2], "Tag Row A");
  EXPECT_EQ(std::count(warm.begin(), warm.end(), "Init"), 0);

  // Only spaces: no words, every row, the init row first.
  b->searchText = "   ";
  b->ApplyFilter();
  EXPECT_EQ(b->displayed.size(), 201u);
  EXPECT_EQ(Names()[0], "Init");

  // Genre words reach every row of a world bank.
  for (const char* q : {"world", "afro"}) {
    b->searchText = q;
    b->ApplyFilter();
    // Folk Tune is absent although its Ethnic tag gives it the style World: the search looks at
    // the words of the row and its bank's genre, not at styles derived from tags.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Drum Circle", "Kora Line"})) << q;
  }
}

TEST_F(PresetRows, BankFavouriteAndStyleFiltersKeepOrHideTheInitRow) {
  b->bankSel = BankIndex("Factory Bass");
  b->ApplyFilter();
  // The init row belongs to no folder bank, so it is gone here.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sub One", "Sub Two"}));

  b->bankSel = VXPresetBrowser::kBankFavorites;
  // Favourites are held by path, and the init row by its own key. It is shown here because that
  // key is in the set.
  b->favorites = {VXPresetBrowser::kInitKey, Named("zed").path, Named("Alpha").path};
  b->sortAscending = false;
  b->ApplyFilter();
  // Descending order puts zed before Alpha but leaves the init row on top.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Init", "zed", "Alpha"}));

  // A style selection hides the init row; the bank's genre and the tags derive styles too.
  b->bankSel = VXPresetBrowser::kBankAll;
  b->sortAscending = true;
  b->selectedStyles = {"Bass"};
  b->ApplyFilter();
  // Sub One has no category and Sub Two has Lead; both count as Bass through their bank, Factory
  // Bass.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sub One", "Sub Two"}));
  b->selectedStyles = {"World"};
  b->ApplyFilter();
  // Two rows come from the bank Factory Afro, and Folk Tune from its Ethnic tag.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Drum Circle", "Folk Tune", "Kora Line"}));

  // The style list holds every style in the library whatever the filter shows.
  b->bankSel = BankIndex("Factory Bass");
  // World is still selected, and neither row of Factory Bass has that style, so the filter shows
  // nothing while the list stays full.
  b->ApplyFilter();
  for (const char* s : {"Bass", "Bell", "Drum", "Keys", "Lead", "Pad", "Pluck", "Texture", "Kick", "World"})
    EXPECT_NE(std::find(b->styleList.begin(), b->styleList.end(), s), b->styleList.end()) << s;
  EXPECT_TRUE(std::is_sorted(b->styleList.begin(), b->styleList.end(), VXPresetBrowser::ciLess_));
}

TEST_F(PresetRows, ColumnsSortWithEmptyKeysLastAndTiesByName) {
  // DATE either way: rows without a date last, the init row first.
  for (const bool asc : {false, true}) {
    b->sortColumn = VXPresetBrowser::kSortDate;
    b->sortAscending = asc;
    b->ApplyFilter();
    EXPECT_EQ(b->displayed.front().kind, 1);
    // Plain 001, 085 and 169 share the oldest date, 2021-02-02, because the pattern of months and
    // days repeats every 84 files. The name decides between them. January never occurs: its
    // numbers divide by 3 and have no date.
    EXPECT_EQ(b->displayed[1].name, asc ? "Plain 001" : "Warm Pad Deluxe");
    EXPECT_TRUE(b->displayed.back().modified.empty());
  }
  // Equal keys by name ascending, even descending; names differing only in case keep their scan order.
  b->sortColumn = VXPresetBrowser::kSortAuthor;
  b->sortAscending = false;
  b->ApplyFilter();
  std::vector<std::string> dee;
  for (const Row& r : b->displayed)
    if (r.author == "Dee") dee.push_back(r.name);
  // Stops the test before the iterators below step past the first two rows.
  ASSERT_EQ(dee.size(), 8u);
  // Compared as a set: the two names tie without case, and the order in which a folder is scanned
  // is not fixed.
  EXPECT_EQ(std::set<std::string>(dee.begin(), dee.begin() + 2), (std::set<std::string>{"Alpha", "ALPHA"}));
  EXPECT_EQ(std::vector<std::string>(dee.begin() + 2, dee.end()),
            (std::vector<std::string>{"Folk Tune", "Long Category", "No Info Yet", "Own Style", "Seq Tag", "zed"}));
  // Rows without an author stay at the end in descending order too.
  EXPECT_TRUE(b->displayed.back().author.empty());

  // infoIdx_: the hovered row, else the selected one, else none.
  b->selectedKey = Named("zed").path;
  // The selected row is another one, so the result 3 shows that hovering wins.
  b->hoverRow = 3;
  EXPECT_EQ(b->infoIdx_(), 3);
  b->hoverRow = -1;
  EXPECT_EQ(b->displayed[static_cast<std::size_t>(b->infoIdx_())].name, "zed");
  b->selectedKey = "/nowhere";
  EXPECT_EQ(b->infoIdx_(), -1);
}

TEST_F(PresetRows, StylesComeFromAssignmentsCategoriesBanksAndTags) {
  // The file says kick; the style comes back in its listed spelling.
  EXPECT_EQ(VXPresetBrowser::styleOf_(Named("zed")), "Kick");
  EXPECT_EQ(VXPresetBrowser::styleOf_(Named("Long Category")), "");   // 27 bytes
  // The bank's genre does not count as the row's own style. It works in the style filter alone,
  // where Sub One is found under Bass.
  EXPECT_EQ(VXPresetBrowser::styleOf_(Named("Sub One")), "");         // "Factory Bass" is no style name
  EXPECT_EQ(VXPresetBrowser::canonStyle_("PAD"), "Pad");
  std::vector<std::string> extra;
  VXPresetBrowser::extraStyles_(Named("Folk Tune"), extra, false);
  // The tags "Ethnic, lead ,Orchestral" are split at commas, trimmed and put into their listed
  // spelling. Ethnic turns into World, and the order of the tags is kept.
  EXPECT_EQ(extra, (std::vector<std::string>{"World", "Lead", "Orchestral"}));
  // The vector still holds three styles from the call before, so this also shows that old contents
  // are cleared.
  VXPresetBrowser::extraStyles_(Named("Folk Tune"), extra, true);
  EXPECT_TRUE(extra.empty());
  VXPresetBrowser::extraStyles_(Named("Seq Tag"), extra, false);
  // The tag pads is not taken for Pad.
  EXPECT_EQ(extra, (std::vector<std::string>{"Seq"}));

  // A user assignment replaces everything; "No Style" is an empty one; removing a style drops its assignments.
  vxuserstyles::Store& us = vxuserstyles::store();
  ASSERT_TRUE(us.add("Dusty"));
  const std::string key = vxuserstyles::keyFor(VXPresetBrowser::usRoot_(), Named("Sub Two").path);
  // Assigned in lower case, reported below in the spelling the style was added with.
  us.setAssign(key, "dusty", false);
  EXPECT_EQ(VXPresetBrowser::styleOf_(Named("Sub Two")), "Dusty");
  b->selectedStyles = {"Bass"};
  b->ApplyFilter();
  // The assignment also removes the genre of the bank, so Sub Two is no longer found under Bass.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Sub One"}));
  // Bass would sort before Dusty, so user styles stand ahead of the others.
  EXPECT_EQ(b->styleList.front(), "Dusty");
  ASSERT_TRUE(us.rename("Dusty", "Rusty"));
  // The assignment follows the new name, and the old name, in any case, now leads to it as well.
  EXPECT_EQ(VXPresetBrowser::styleOf_(Named("Sub Two")), "Rusty");
  EXPECT_EQ(VXPresetBrowser::canonStyle_("dusty"), "Rusty");
  us.setAssign(key, "", false);
  EXPECT_EQ(VXPresetBrowser::styleOf_(Named("Sub Two")), "");
  // Assigned once more because the step before left an empty style, which removing Rusty would not
  // touch.
  us.setAssign(key, "Rusty", false);
  ASSERT_TRUE(us.remove("rusty"));
  // With the assignment gone the file's own category counts again.
  EXPECT_EQ(VXPresetBrowser::styleOf_(Named("Sub Two")), "Lead");

  // Audition notes and lengths by style.
  EXPECT_EQ(VXPresetBrowser::previewNote_(Named("zed")), 36);
  EXPECT_EQ(VXPresetBrowser::previewHoldMs_(Named("zed")), 1500);
  EXPECT_EQ(VXPresetBrowser::previewNote_(Named("Warm Pad")), 60);
  EXPECT_EQ(VXPresetBrowser::previewHoldMs_(Named("Warm Pad")), 2500);
  // Pad is only part of this preset's name. It has no such style and gets the shorter length.
  EXPECT_EQ(VXPresetBrowser::previewHoldMs_(Named("Pad Warm")), 1500);
}

TEST(PresetBrowserText, TypingPastingAndBackspaceKeepWholeCharacters) {
  using K = iplug::igraphics::IKeyPress;
  std::string s = "ab\xC3\xA9";  // ends in e-acute
  // The character is two bytes long, and both have to go; removing one would leave broken UTF-8.
  VXPresetBrowser::popUtf8_(s);
  EXPECT_EQ(s, "ab");

  std::string name(63, 'x');
  // The limit counts the whole text: 63 bytes and this one make 64, and the next key is refused.
  EXPECT_TRUE(VXPresetBrowser::appendKey_(name, K("y", 0), 64));
  EXPECT_FALSE(VXPresetBrowser::appendKey_(name, K("z", 0), 64));
  EXPECT_FALSE(VXPresetBrowser::appendKey_(s, K("v", 'V', false, true), 64));  // Control without Alt
  EXPECT_FALSE(VXPresetBrowser::appendKey_(s, K("\t", 9), 64));

  // In a single line field a line break, "\r\n" included, becomes one space. With multiline set it
  // becomes "\n".
  struct Case {
    std::string start, paste;
    bool multiline;
    std::string want;
  } cases[] = {
      {"", std::string(100, 'a'), false, std::string(64, 'a')},
      {"", "one\ntwo\r\nthree", false, "one two three"},
      {"", "one\ntwo\r\n", true, "one\ntwo\n"},
      {std::string(62, 'a'), "\xC3\xA9\xC3\xA9", false, std::string(62, 'a')},  // a full character at the limit goes too
      {std::string(63, 'a'), "\xC3\xA9", false, std::string(63, 'a')},          // half a character goes
  };
  for (const Case& c : cases) {
    std::string t = c.start;
    // The limit covers the text already there plus the paste, in bytes and not in characters.
    VXPresetBrowser::appendPrintable_(t, c.paste, 64, c.multiline);
    EXPECT_EQ(t, c.want) << c.paste;
  }
}

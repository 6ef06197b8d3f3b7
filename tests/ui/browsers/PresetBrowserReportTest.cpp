// The developer reports of the preset browser and the header selector: the
// lines of a browser that never scanned, the row hash, the dialog and row
// lines, a bank chosen by its exact name, the selected row, the icon square.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ui/browsers/VXPresetBrowser.h"
#include "ui/browsers/VXPresetSelector.h"

namespace {

using iplug::igraphics::IRECT;
using Entry = VXPresetBrowser::PresetEntry;

// A newline at the end of the text adds no empty last element, so lines.back() is the last line
// written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Gives the first line that begins with head. A missing line comes back as "(none)", which a
// failed comparison then prints.
std::string Starting(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& l : lines)
    if (l.rfind(head, 0) == 0) return l;
  return "(none)";
}

// Name and bank stay out of RowHash, while the fixed author and tags go into it. The kind is left
// at its default.
Entry Row(const std::string& name, const std::string& path, const std::string& bank) {
  Entry e;
  e.name = name;
  e.path = path;
  e.bank = bank;
  e.author = "me";
  e.tags = "Bass";
  return e;
}

// The row hash, written out again from its definition.
std::uint64_t RowHash(const std::vector<Entry>& rows) {
  // A list without preset rows hashes to this start value, the same digits the never scanned
  // browser reports.
  std::uint64_t h = 0x14650fb0739d0383ull;
  for (const Entry& r : rows) {
    // The init row carries kind 1 and adds nothing to the hash.
    if (r.kind != 0) continue;
    // The order of the fields is part of the hash: swapping two of them gives another value for
    // the same rows.
    for (const std::string& t : {r.path, r.author, r.category, r.tags, r.desc, r.created, r.modified}) {
      // Unsigned, since a signed char of 0x80 or above would widen with its high bits set and
      // change the xor.
      for (unsigned char ch : t) h = (h ^ ch) * 0x100000001b3ull;
      // Closes the field, so that "ab" then "c" hashes differently from "a" then "bc", and an
      // empty field counts too.
      h = (h ^ 0x1Fu) * 0x100000001b3ull;
    }
  }
  return h;
}

TEST(PresetBrowserReport, ANeverScannedBrowserReportsNothingShownAndTheStartHash) {
  VXPresetBrowser b(IRECT(0, 0, 1200, 800));
  const std::vector<std::string> lines = Lines(b.DevReport());
  // The checks below index the lines directly, so a shorter report has to stop the test here.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "BR visible=0 preview=1 n=0 sel='' aud=''");
  EXPECT_EQ(lines[1], "BRCAT sel=-1 scr=0 max=0 n=0 trk 0.0 0.0 0.0 0.0");
  EXPECT_EQ(lines[2].rfind("BRBTN preview ", 0), 0u);
  EXPECT_EQ(lines[3], "BRSEARCH active=0 rect 0.0 0.0 0.0 0.0 q=''");
  EXPECT_EQ(lines[4].rfind("BRBTN newstyle ", 0), 0u);
  EXPECT_EQ(Starting(lines, "BRDLG"), "(none)") << "no dialog lines while the save dialog is closed";
  const std::string load = Starting(lines, "BRLOAD");
  EXPECT_EQ(load.rfind("BRLOAD active=0 done=0 total=0 peeks=", 0), 0u) << load;
  // Compared from " all=" on, which leaves the number after peeks= open.
  EXPECT_EQ(load.substr(load.find(" all=")), " all=0 meta=0 hash=14650fb0739d0383");
  EXPECT_EQ(lines.back(), load) << "no rows drawn, no BRROW lines";
}

TEST(PresetBrowserReport, RowsChipsAndTheSaveDialogAsTheLastDrawLeftThem) {
  VXPresetBrowser b(IRECT(0, 0, 1200, 800));
  Entry init;
  init.kind = 1;
  init.name = "Init";
  b.allRows = {init, Row("Deep", "/p/Deep.vxwp", "Bass"), Row("Glass", "/p/Glass.vxwp", "Keys")};
  // Set before the copies into displayed are made. It is the one flagged row, hence meta=1, and
  // all=2 leaves the init row out.
  b.allRows[1].hasMeta = true;
  b.displayed = {b.allRows[0], b.allRows[1]};
  // The chip with the empty style is the one reported as *All.
  b.styleRects = {{IRECT(1, 2, 3, 4), ""}, {IRECT(5, 6, 7, 8), "Bass"}};
  // The third value of a record is an index into displayed: 1 is Deep, and 5 lies past the two
  // shown rows. The report prints the first and the last rectangle of a record.
  b.rowRects = {{IRECT(10, 20, 300, 40), IRECT(12, 22, 20, 38), 1, IRECT(22, 22, 30, 38)},
                {IRECT(10, 40, 300, 60), IRECT(), 5, IRECT()}};
  b.saveDlg.open = true;
  b.saveDlg.style = "Bass";
  b.saveDlg.styleDrop = IRECT(100, 200, 300, 220);
  b.saveDlg.openList = 1;
  b.saveDlg.listItems = {{IRECT(100, 220, 300, 240), "Lead"}};
  const std::vector<std::string> lines = Lines(b.DevReport());
  EXPECT_EQ(Starting(lines, "BRSTYLE "), "BRSTYLE *All\t1.0 2.0 3.0 4.0\t0");
  EXPECT_EQ(Starting(lines, "BRDLG "), "BRDLG style 100.0 200.0 300.0 220.0\tcur Bass\tlist 1");
  EXPECT_EQ(Starting(lines, "BRDLGITEM"), "BRDLGITEM Lead\t100.0 220.0 300.0 240.0");
  char hash[17];
  // Padded to 16 digits, which with the terminator fills the 17 bytes. The cast makes the argument
  // fit %llx wherever uint64_t is another type.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(RowHash(b.allRows)));
  const std::string load = Starting(lines, "BRLOAD");
  EXPECT_EQ(load.substr(load.find(" all=")), std::string(" all=2 meta=1 hash=") + hash);
  // Shows that the rows did reach the hash, which equal values on both sides alone would not.
  EXPECT_NE(std::string(hash), "14650fb0739d0383");
  // The record of row 5 no longer names a shown row: no line for it.
  EXPECT_EQ(Starting(lines, "BRROW"), "BRROW 1\tDeep\t" + VXPresetBrowser::styleOf_(b.displayed[1]) +
                                          "\t10.0 20.0 300.0 40.0\t22.0 22.0 30.0 38.0\t/p/Deep.vxwp");
  // A line for the second record would follow this one and be the last.
  EXPECT_EQ(lines.back().rfind("BRROW 1\t", 0), 0u);
}

TEST(PresetBrowserReport, BanksAreChosenByExactNameAndTheSelectionIsNamed) {
  VXPresetBrowser b(IRECT(0, 0, 1200, 800));
  Entry init;
  init.kind = 1;
  init.name = "Init";
  b.allRows = {init, Row("Deep", "/p/Deep.vxwp", "E")};
  b.displayed = b.allRows;
  b.bankNames = {"A", "B", "C", "D", "E"};
  b.selectedKey = VXPresetBrowser::kInitKey;
  // The init row has a name, but the two fields after it are empty.
  EXPECT_EQ(b.DevSelected(), "Init\t\t");
  // Case counts here, and a failed choice leaves bankSel where it was.
  EXPECT_FALSE(b.DevSelectBank("e"));
  EXPECT_EQ(b.bankSel, VXPresetBrowser::kBankAll);
  b.listScroll = 3;
  ASSERT_TRUE(b.DevSelectBank("E"));
  EXPECT_EQ(b.bankSel, 4);
  // E has index 4 and moves the bank list to 1. Choosing C, index 2, afterwards brings it back to
  // 0.
  EXPECT_EQ(b.bankScroll, 1);
  EXPECT_EQ(b.listScroll, 0);
  ASSERT_TRUE(b.DevSelectBank("C"));
  EXPECT_EQ(b.bankScroll, 0);
  // The selection filtered out of the shown rows names nothing.
  b.displayed.clear();
  // selectedKey is still set. The name is looked for among the displayed rows.
  EXPECT_EQ(b.DevSelected(), "");
  VXPresetBrowser empty(IRECT(0, 0, 10, 10));
  EXPECT_FALSE(empty.DevSelectBank(""));
}

TEST(PresetSelectorReport, TheIconSquareFollowsTheHeight) {
  const iplug::igraphics::IText text;
  VXPresetSelector tall(IRECT(100, 10, 300, 40), text);
  // Height 30 less 3 above and below gives a side of 24: 103 to 127 across, 13 to 37 down.
  EXPECT_EQ(tall.DevReport(), "PSEL name='Init' icon=1 rect 100.0 10.0 300.0 40.0 icon 103.0 13.0 127.0 37.0");
  VXPresetSelector low(IRECT(100, 10, 300, 20), text);
  // At height 10 the same margins would leave 4, but the side stays at 10 and fills the height.
  // The left edge keeps its inset of 3.
  EXPECT_EQ(low.DevReport(), "PSEL name='Init' icon=1 rect 100.0 10.0 300.0 20.0 icon 103.0 10.0 113.0 20.0");
}

} // namespace

/*
 * Checks arp pattern text at two levels: single step lines through formatLine and parseLine, then
 * whole files through SavePatternFile and LoadPatternFile. The file tests share a fixture that
 * gives a temporary folder and a fresh TestParams, writes handmade files and loads them into one
 * arp's pattern. Where a load must change nothing or copy a pattern whole, snapshots taken with
 * arpPatSave are compared byte for byte.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/ArpPatternFile.h"
#include "engine/core/TestParams.h"
#include "support/TempDir.h"

namespace {

using vxarpfile::Step;
using vxnode::TestParams;

// Counts the fields separated by whitespace, for checks on how far a line extends rather than on
// its text.
int fields(const std::string& line) {
  std::istringstream in(line);
  std::string f;
  int n = 0;
  while (in >> f) ++n;
  return n;
}

TEST(ArpPatternFile, StepLinesLeaveOutTrailingDefaultsInGroups) {
  Step plain;
  plain.degree = 3;
  EXPECT_EQ(vxarpfile::formatLine(plain), "1 3 1 0 1");
  Step chance;
  chance.chance = 50;
  // Fields are positional, so a value that differs from its default brings along those before it:
  // chance is the eighth field, and pitch 0 and gate 100 are written to reach it.
  EXPECT_EQ(vxarpfile::formatLine(chance), "1 0 1 0 1 0 100 50");
  Step accent;
  accent.accent = 1;
  EXPECT_EQ(fields(vxarpfile::formatLine(accent)), 14);
  Step delay;
  delay.delay = -3;
  EXPECT_EQ(fields(vxarpfile::formatLine(delay)), 16);
  Step level;
  level.level = 0.123456789f;
  EXPECT_EQ(vxarpfile::formatLine(level), "1 0 0.123457 0 1");
  // A decimal-comma locale still writes a point.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    level.level = 0.3f;
    EXPECT_EQ(vxarpfile::formatLine(level), "1 0 0.3 0 1");
    // The locale belongs to the whole process, so it is put back before other tests run. Where
    // de_DE is not installed, setlocale returns null and this check is passed over.
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST(ArpPatternFile, ParsingClampsFieldsAndStopsAtTheFirstAbsentOne) {
  struct Case {
    const char* line;
    bool ok;
    Step expect;
  };
  // Starts from a default Step, so a case names only the fields its line changes.
  auto step = [](auto&& set) {
    Step s;
    set(s);
    return s;
  };
  // A comma works as decimal point, and parsing stops at "x" with pitch 7 kept. In the third line
  // tie 3 becomes 1, ratchet 9 becomes 8, pitch 30 becomes 24, gate 5 becomes 10, chance 150
  // becomes 100 and chord 25 becomes 0. Fewer than five fields or an infinite level refuse the
  // line.
  const Case cases[] = {
      {"1 20 0,75 0 0", true, step([](Step& s) { s.degree = 20; s.level = 0.75f; s.ratchet = 1; })},
      {"1 0 1 0 1 7 x", true, step([](Step& s) { s.pitch = 7; })},
      {"2 0 1 3 9 30 5 150 25", true, step([](Step& s) { s.tie = 1; s.ratchet = 8; s.pitch = 24; s.gate = 10; s.chance = 100; s.chord = 0; })},
      {"1 0 1 0 1 0 100 100 -1 1.7 0 0 0 0 9 -80", true, step([](Step& s) { s.mod[0] = 1.0f; s.octave = 4; s.delay = -50; })},
      {"1 0 inf 0 1", false, Step{}},
      {"1 0 1 0", false, Step{}},
      {"", false, Step{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Step s;
    ASSERT_EQ(vxarpfile::parseLine(c.line, s), c.ok);
    if (!c.ok) continue;
    // Steps are compared as text, which takes in the written fields at once and levels to the
    // printed precision.
    EXPECT_EQ(vxarpfile::formatLine(s), vxarpfile::formatLine(c.expect));
  }
}

class PatternFiles : public testing::Test {
protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string steps(int n) {
    std::string s;
    // Ratchet 2 differs from the default 1, so a test can tell a loaded step from a defaulted one.
    for (int i = 0; i < n; ++i) s += "1 " + std::to_string(i % 16) + " 0.5 0 2\n";
    return s;
  }
  testsupport::TempDir dir;
  std::unique_ptr<TestParams> tp = std::make_unique<TestParams>();
};

TEST_F(PatternFiles, RoundTripThroughTheSaveHelper) {
  auto src = std::make_unique<TestParams>();
  const auto l = src->arpLanesAt(1, 5);
  *l.length = 24;
  l.pitch[3] = -7;
  l.mod[2][100] = 0.25f;
  l.delay[127] = 12;
  l.accent[0] = 1;
  l.level[9] = 0.3f;
  std::string why;
  const std::string path = dir.path() + "/p.vxarp";
  ASSERT_TRUE(vxarpfile::SavePatternFile(path, *src, 1, 5, why)) << why;
  // A freshly reset pattern writes 128 five-field lines.
  const std::string plain = vxarpfile::patternText(*tp, 0, 0);
  // The 28 characters are 14 of header, the ten of the first step line and the start of the
  // second, whose default degree is already 1.
  EXPECT_EQ(plain.substr(0, 28), "VXARP1\nlen=16\n1 0 1 0 1\n1 1 ");
  ASSERT_TRUE(vxarpfile::LoadPatternFile(path, *tp, 0, 2, why)) << why;
  auto a = std::make_unique<TestParams::ArpPatSnap>(), b = std::make_unique<TestParams::ArpPatSnap>();
  src->arpPatSave(1, 5, *a);
  tp->arpPatSave(0, 2, *b);
  // The whole snapshot is compared, so a lane not touched above would also show a stray change.
  EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof *a), 0);
  // A negative pattern means the arp's selected one.
  tp->arpBank[0].selPattern = 7;
  ASSERT_TRUE(vxarpfile::LoadPatternFile(path, *tp, 0, -1, why));
  // selPattern counts from 1, so 7 selects slots[6].
  EXPECT_EQ(tp->arpBank[0].slots[6].length, 24);
}

TEST_F(PatternFiles, BadFilesAreRefusedWithThePatternUnchanged) {
  const std::string good = "VXARP1\nlen=4\n" + steps(10);
  struct Case {
    const char* name;
    std::string text;
  };
  // The step count is what fails in several cases: ten good lines against a length of 12 are not
  // rescued by five more after a blank line, and a four-field line leaves three of eight.
  const Case cases[] = {
      {"wrong magic", "VXARP2\nlen=4\n" + steps(10)},
      {"magic with a suffix", "VXARP1x\nlen=4\n" + steps(10)},
      {"no length", "VXARP1\nlength=4\n" + steps(10)},
      {"fewer lines than the length", "VXARP1\nlen=16\n" + steps(10)},
      {"a blank line ends the steps", "VXARP1\nlen=12\n" + steps(10) + "\n" + steps(5)},
      {"a four-field line ends the steps", "VXARP1\nlen=8\n" + steps(3) + "1 0 1 0\n" + steps(8)},
      {"huge length", "VXARP1\nlen=99999999999999999999\n" + steps(100)},
      {"empty", ""},
  };
  auto before = std::make_unique<TestParams::ArpPatSnap>(), after = std::make_unique<TestParams::ArpPatSnap>();
  tp->arpPatSave(0, 0, *before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(vxarpfile::LoadPatternFile(write("bad.vxarp", c.text), *tp, 0, 0, why));
    EXPECT_FALSE(why.empty());
    tp->arpPatSave(0, 0, *after);
    EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof *before), 0);
  }
  // Every prefix of a good file either loads whole or changes nothing.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // A fresh target for each prefix keeps one successful load from showing up in the next
    // comparison.
    auto t = std::make_unique<TestParams>();
    std::string why;
    const bool ok = vxarpfile::LoadPatternFile(write("prefix.vxarp", good.substr(0, n)), *t, 0, 0, why);
    t->arpPatSave(0, 0, *after);
    // A cut file may still load: length 4 needs only four step lines, so a cut after the fourth is
    // no error.
    if (!ok) {
      EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof *before), 0) << n;
    }
  }
  std::string why;
  EXPECT_FALSE(vxarpfile::LoadPatternFile(dir.path() + "/missing.vxarp", *tp, 0, 0, why));
}

TEST_F(PatternFiles, LengthsAreClampedAndStepsPastTheFileDefault) {
  std::string why;
  // The length may follow the magic on the same line. The file has ten steps for length 4: step 9
  // still takes ratchet 2 from it, while step 10 falls back to ratchet 1 and its default degree 2.
  ASSERT_TRUE(vxarpfile::LoadPatternFile(write("a.vxarp", "VXARP1 len=4\n" + steps(10)), *tp, 0, 0, why)) << why;
  EXPECT_EQ(tp->arpLive[0].length, 4);
  EXPECT_EQ(tp->arpLive[0].ratchet[9], 2);
  EXPECT_EQ(tp->arpLive[0].ratchet[10], 1);
  EXPECT_EQ(tp->arpLive[0].degree[10], 2);
  ASSERT_TRUE(vxarpfile::LoadPatternFile(write("b.vxarp", "VXARP1\nlen=0\n" + steps(1)), *tp, 0, 0, why));
  EXPECT_EQ(tp->arpLive[0].length, 1);
  ASSERT_TRUE(vxarpfile::LoadPatternFile(write("c.vxarp", "VXARP1\nlen=500\n" + steps(128)), *tp, 0, 0, why));
  EXPECT_EQ(tp->arpLive[0].length, 128);
  ASSERT_TRUE(vxarpfile::LoadPatternFile(write("d.vxarp", "VXARP1\nlen=2\n1 20 1 0 1\n1 0 1 0 1\n"), *tp, 0, 0, why));
  // Loading limits degree 20 to 15, although parseLine on its own keeps 20.
  EXPECT_EQ(tp->arpLive[0].degree[0], 15);
}

TEST_F(PatternFiles, SavingIntoAFolderThatCannotBeWrittenFailsAndLeavesNothing) {
  // A regular file as the parent fails for every user, root included; a
  // read-only folder only for others.
  const std::string file = dir.path() + "/plain";
  ASSERT_TRUE(std::ofstream(file) << "mine");
  std::vector<std::string> parents = {file};
  if (::geteuid() != 0) {
    parents.push_back(dir.path() + "/ro");
    ::mkdir(parents.back().c_str(), 0555);
  }
  for (const std::string& parent : parents) {
    SCOPED_TRACE(parent);
    std::string why;
    EXPECT_FALSE(vxarpfile::SavePatternFile(parent + "/p.vxarp", *tp, 0, 0, why));
    EXPECT_FALSE(why.empty());
  }
  std::ifstream in(file);
  // The file standing in for a folder must keep its content after the failed save.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
}

} // namespace

// The tuning readers on real file texts, on malformed ones and on damaged
// ones, and the per-note tables built from what they read.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "support/TempDir.h"
#include "tuning/TuningFiles.h"

namespace {

using namespace vxtuning;

std::string scala(const std::string& pitches, const std::string& count = "", const std::string& desc = "test") {
  int lines = 0;
  // Without a count given, it is the number of newlines in the pitches, comment lines included, so
  // the last pitch needs its newline too.
  for (char c : pitches) lines += c == '\n';
  return "! test.scl\n!\n" + desc + "\n " + (count.empty() ? std::to_string(lines) : count) + "\n!\n" + pitches;
}

TEST(ScalaReader, ReadsCentsRatiosAndIntegers) {
  // A period in the token makes it cents, none makes it a ratio: "2" is 2/1, or 1200 cents, while
  // "+100." is 100 cents. 3/2 gives 1200 * log2(1.5) = 701.955. Text after the token is ignored.
  struct Case {
    const char* token;
    double cents;
  } cases[] = {{"3/2", 701.955}, {"2", 1200.0}, {"2/1", 1200.0}, {"-50.0", -50.0}, {"+100.", 100.0},
               {".5", 0.5},      {"5/4 ! major third", 386.314}, {"  7/4   extra words", 968.826}};
  for (const Case& c : cases) {
    ScalaScale s;
    std::string why;
    // The 2/1 behind each token serves as the period, which has to be positive; that lets -50.0
    // stand as an inner degree.
    ASSERT_TRUE(parseScala(scala(std::string(c.token) + "\n2/1\n"), s, why)) << c.token << ": " << why;
    ASSERT_EQ(s.degrees.size(), 2u);
    EXPECT_NEAR(s.degrees[0], c.cents, 0.0005) << c.token;
  }
}

TEST(ScalaReader, RefusesMalformedPitchesCountsAndPeriodsWithAReason) {
  // A valid 2/1 follows each of these, so the refusal comes from the token itself. "1e3" has no
  // period and so is no cents value, and a ratio of zero or below has no logarithm.
  const char* badPitches[] = {"3/-2", "1e3", "1,5", ".", "3/", "0", "0/1", "-3/2", "1.2.3", "-"};
  for (const char* p : badPitches) {
    ScalaScale s;
    // A marker that shows whether a refused parse wrote to the scale.
    s.description = "kept";
    std::string why;
    EXPECT_FALSE(parseScala(scala(std::string(p) + "\n2/1\n"), s, why)) << p;
    EXPECT_FALSE(why.empty()) << p;
    EXPECT_EQ(s.description, "kept") << "a refused file fills nothing";
  }
  // Words behind the number need a "!" before them: "12 notes" is refused here, "2 ! two notes" is
  // read below.
  const char* badCounts[] = {"12 notes", "0", "1201", "! 12", "x"};
  for (const char* c : badCounts) {
    ScalaScale s;
    std::string why;
    EXPECT_FALSE(parseScala(scala("100.0\n2/1\n", c), s, why)) << c;
  }
  {
    ScalaScale s;
    std::string why;
    EXPECT_FALSE(parseScala(scala("100.0\n2/1\n", "twelve"), s, why));
    // The blank inside the quotes is the one scala() puts before the count.
    EXPECT_EQ(why, "bad degree count line ' twelve'") << "the line is quoted from its start";
  }
  ScalaScale s;
  std::string why;
  EXPECT_TRUE(parseScala(scala("100.0\n2/1\n", "2 ! two notes"), s, why)) << why;
  // The count is its value, however many leading zeros it is written with.
  ASSERT_TRUE(parseScala(scala("100.0\n2/1\n", "0000002"), s, why)) << why;
  EXPECT_EQ(s.degrees.size(), 2u);
  // The reason gives the value without its leading zeros, 1201 for 00001201.
  EXPECT_FALSE(parseScala(scala("100.0\n2/1\n", "00001201"), s, why));
  EXPECT_EQ(why, "degree count 1201 is outside 1..1200");
  // 24 digits are more than 64 bits hold, yet the reason still names the number in full.
  EXPECT_FALSE(parseScala(scala("100.0\n2/1\n", "123456789012345678901234"), s, why));
  EXPECT_EQ(why, "degree count 123456789012345678901234 is outside 1..1200") << "a long count neither wraps nor throws";
  // The last degree is the period by which the scale repeats, so zero or a negative value is
  // refused there.
  EXPECT_FALSE(parseScala(scala("100.0\n0.0\n"), s, why));
  EXPECT_FALSE(parseScala(scala("100.0\n-1200.0\n"), s, why));
  EXPECT_FALSE(parseScala("", s, why));
  EXPECT_FALSE(parseScala("! only comments\n", s, why));
}

// Bad files, each refused with the line it fails on and why.
TEST(ScalaReader, BadFilesAreRefusedWithTheLineAndTheReason) {
  std::string sixteen, eleven;
  // Sixteen steps of 75 cents end on 1200; the eleven below end on 1100. The pitches themselves
  // are valid, so just the count can fail.
  for (int i = 1; i <= 16; ++i) sixteen += std::to_string(i * 75) + ".0\n";
  for (int i = 1; i <= 11; ++i) eleven += std::to_string(i * 100) + ".0\n";
  const struct {
    std::string text, reason;
  } files[] = {
      {scala(sixteen, "17"), "line 4: the count is 17 but 16 pitch lines follow"},
      {scala(eleven, "12"), "line 4: the count is 12 but 11 pitch lines follow"},
      {scala("100.0\n  ! a comment is no pitch\n", "2"), "line 4: the count is 2 but 1 pitch lines follow"},
      {scala("100.0\n1.5e\n"), "line 7: '1.5e' is not a cents value"},
      {scala("100.0\n1.5e2x\n"), "line 7: '1.5e2x' is not a cents value"},
      {scala("3/-2\n2/1\n"), "line 6: '3/-2' is not a ratio"},
      // Cents past what a double holds: out of range, never an endless pitch.
      {scala("100.0\n1.0e999\n"), "line 7: pitch '1.0e999' is out of range"},
  };
  for (const auto& f : files) {
    ScalaScale s;
    s.description = "kept";
    std::string why;
    EXPECT_FALSE(parseScala(f.text, s, why)) << f.reason;
    EXPECT_EQ(why, f.reason);
    EXPECT_EQ(s.description, "kept") << "a refused file fills nothing";
  }
  // Cents written with an exponent read as the tuning library reads them.
  ScalaScale s;
  std::string why;
  // The period makes these cents, and the exponent then applies: 1.5e2 is 150. The same notation
  // without a period, "1e3", is refused above.
  ASSERT_TRUE(parseScala(scala("1.5e2\n1.2E+3\n"), s, why)) << why;
  EXPECT_EQ(s.degrees, (std::vector<double>{150.0, 1200.0}));
}

TEST(ScalaReader, CountsPitchLinesAndCutsTheDescription) {
  ScalaScale s;
  std::string why;
  // Count 5 with seven: the first five.
  ASSERT_TRUE(parseScala(scala("100.0\n200.0\n300.0\n400.0\n1100.0\n1200.0\n1300.0\n", "5"), s, why)) << why;
  EXPECT_EQ(s.degrees.size(), 5u);
  // The fifth pitch becomes the period; 1200.0 and 1300.0 are left unread.
  EXPECT_EQ(s.degrees.back(), 1100.0);
  // A line holding only a comment is not a pitch.
  ASSERT_TRUE(parseScala(scala("100.0\n  ! only a comment\n2/1\n", "2"), s, why)) << why;
  EXPECT_EQ(s.degrees, (std::vector<double>{100.0, 1200.0}));
  // The description keeps 63 of its 80 characters; the carriage return lies beyond the cut.
  ASSERT_TRUE(parseScala(scala("2/1\n", "", std::string(80, 'd') + "\r"), s, why)) << why;
  EXPECT_EQ(s.description, std::string(63, 'd'));
  // The byte order mark has to go before the first line is judged, or "! bom" would not start with
  // "!" and would pass for the description.
  ASSERT_TRUE(parseScala("\xEF\xBB\xBF! bom\nname\n1\n2/1\n", s, why)) << why;
  EXPECT_EQ(s.description, "name");
}

TEST(AnaMarkReader, ReadsNotesBaseAndTheExactSection) {
  AnaMarkTuning t;
  std::string why;
  // Key names ignore case, and blanks around "=" are optional. Cents are stored relative to 6000,
  // so note 69 = 6900 becomes 900.
  ASSERT_TRUE(parseAnaMark("; comment\n[Tuning]\nnote 69 = 6900\nNote 60=6000.0\nnote 61 = 6150\n", t, why)) << why;
  EXPECT_EQ(t.cents[69], 900.0);
  EXPECT_EQ(t.cents[60], 0.0);
  EXPECT_EQ(t.cents[61], 150.0);
  // A note the file doesn't name keeps its equal-tempered place, (62 - 60) * 100.
  EXPECT_EQ(t.cents[62], 200.0);
  EXPECT_NEAR(t.baseHz, kMiddleCHz, 1e-9);
  EXPECT_FALSE(t.exact);

  // Note 60 stands in both sections, and the exact one wins: 100, not 6050, is what gets stored.
  ASSERT_TRUE(parseAnaMark("[Tuning]\nnote 60=6050\n[Exact Tuning]\nBaseFreq = 440\nnote.60=100\nNOTE 61 = +6120\n"
                           "note 128 = 100\nnote -1 = 100\nnote 127 = 12750\nnote 0 = 50\nnote 000000062 = 6300\n"
                           "note 0000000063 = 100\nnote 99999999999999999999 = 100\nnote 00000000000000000000128 = 100\n",
                           t, why));
  EXPECT_TRUE(t.exact);
  EXPECT_EQ(t.cents[60], 100.0 - 6000.0);
  EXPECT_EQ(t.cents[61], 120.0);
  EXPECT_EQ(t.cents[127], 6750.0) << "the last note";
  EXPECT_EQ(t.cents[0], 50.0 - 6000.0) << "the first note";
  EXPECT_EQ(t.cents[62], 300.0) << "a note of nine digits";
  EXPECT_EQ(t.cents[63], 100.0 - 6000.0) << "a note of ten digits, leading zeros and all";
  // One line from [Tuning] and six from [Exact Tuning]; note 60 counts in both.
  EXPECT_EQ(t.noteLines, 7) << "notes 128 and -1 are no notes";
  // BaseFreq belongs to 0 cents and baseHz to 6000 cents, five octaves higher: 440 * 32 = 14080.
  EXPECT_EQ(t.baseHz, 14080.0);
  // An unusable base frequency doesn't refuse the file; the default base takes its place.
  for (const char* base : {"basefreq = 0.01", "basefreq = 20000", "basefreq = nan"}) {
    ASSERT_TRUE(parseAnaMark(std::string("[Tuning]\n") + base + "\nnote 60=6000\n", t, why));
    EXPECT_NEAR(t.baseHz, kMiddleCHz, 1e-9) << base;
  }
}

TEST(AnaMarkReader, RefusesFilesWithoutNotesOrWithNonFiniteCents) {
  // Notes count only inside a tuning section and from 0 to 127, so a file whose sole note is 128
  // or -1 has none. 1e400 overflows a double and is refused like inf.
  const char* bad[] = {"", "[Tuning]\n", "note 60 = 6000\n", "[Other]\nnote 60=6000\n", "[Tuning]\nnote 60 = inf\n",
                       "[Tuning]\nnote 60 = 1e400\n", "[Tuning]\nnote 128 = 6000\n", "[Tuning]\nnote -1 = 6000\n"};
  for (const char* text : bad) {
    AnaMarkTuning t;
    // No count of lines can be negative, so -7 surviving shows the struct was left alone.
    t.noteLines = -7;
    std::string why;
    EXPECT_FALSE(parseAnaMark(text, t, why)) << text;
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(t.noteLines, -7) << "a refused file fills nothing";
  }
}

// Every prefix and every single flipped byte of real files either reads or
// is refused with a reason; the sanitizers watch for the rest.
TEST(TuningReaders, DamagedFilesReadOrAreRefused) {
  const std::string scl = scala("! pitches\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
  const std::string tun = "[Tuning]\nbasefreq=8.17579891564371\nnote 0=0\nnote 60=6000\nnote 69=6884.36\n";
  // Both readers get each text, so each also meets the other's format.
  const auto check = [](const std::string& text) {
    ScalaScale s;
    AnaMarkTuning t;
    std::string why;
    if (!parseScala(text, s, why)) EXPECT_FALSE(why.empty());
    else {
      EXPECT_GE(s.degrees.size(), 1u);
      EXPECT_GT(s.degrees.back(), 0.0);
    }
    // Cleared so that a reason left by the Scala reader can't pass for one from the AnaMark
    // reader.
    why.clear();
    if (!parseAnaMark(text, t, why)) EXPECT_FALSE(why.empty());
    else for (double c : t.cents) EXPECT_TRUE(std::isfinite(c));
  };
  for (const std::string& file : {scl, tun}) {
    // Runs from the empty text to the whole file, both included.
    for (std::size_t n = 0; n <= file.size(); ++n) check(file.substr(0, n));
    for (std::size_t i = 0; i < file.size(); ++i)
      for (unsigned char bit : {0x01, 0x20, 0x80}) {
        // Each flip starts from a fresh copy, so one byte at a time is damaged. 0x20 changes a
        // letter's case, and 0x80 takes a character out of ASCII.
        std::string f = file;
        f[i] = static_cast<char>(static_cast<unsigned char>(f[i]) ^ bit);
        check(f);
      }
  }
}

TEST(TuningTables, EqualStepsPublishNoDeviationAndScalesRepeatByTheirPeriod) {
  // Index 0 is the root and index 12 the period, hence 13 entries for 12 degrees.
  double twelve[13] = {0.0};
  for (int d = 1; d <= 12; ++d) twelve[d] = 100.0 * d;
  for (float v : deviationFromEqual(expandScale(twelve, 12), kMiddleCHz)) EXPECT_EQ(v, 0.0f);

  // Five degrees: degree 0 on notes 60, 65, 55; note 59 is degree 4 a period down.
  const double five[6] = {0.0, 240.0, 480.0, 720.0, 960.0, 1200.0};
  const auto notes = expandScale(five, 5);
  EXPECT_EQ(notes[60], 0.0);
  EXPECT_EQ(notes[65], 1200.0);
  EXPECT_EQ(notes[55], -1200.0);
  // 59 is one below 60: period -1, degree 4, so -1200 + 960 = -240.
  EXPECT_EQ(notes[59], -240.0);
  // A base an octave up shifts every note by 1200 cents, clamped to 12000.
  const auto up = deviationFromEqual(notes, 2.0 * kMiddleCHz);
  EXPECT_NEAR(up[60], 1200.0f, 1e-3);
  std::array<double, kNotes> far{};
  far.fill(20000.0);
  EXPECT_EQ(deviationFromEqual(far, kMiddleCHz)[60], 12000.0f);
  far[3] = NAN;
  // A note without a usable pitch gets no deviation, so NaN doesn't reach the table.
  EXPECT_EQ(deviationFromEqual(far, kMiddleCHz)[3], 0.0f);
  // A base that is no frequency leaves middle C where it is.
  for (double base : {0.5, 0.0, -440.0, static_cast<double>(NAN), static_cast<double>(INFINITY)})
    EXPECT_EQ(deviationFromEqual(expandScale(twelve, 12), base)[60], 0.0f) << base;
}

// A tuning file is read whole, up to 1 MiB; a larger one, or none, is
// refused with the reason.
TEST(TuningReaders, FilesAreReadWholeUpToAMebibyte) {
  testsupport::TempDir dir;
  const std::string small = dir.path() + "/small.tun", large = dir.path() + "/large.tun";
  // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
  // file is read.
  std::ofstream(small) << "[Tuning]\nnote 60=6000\n";
  std::ofstream(large) << std::string(kMaxFileBytes + 1, ';');
  std::string bytes, why;
  ASSERT_TRUE(readTuningFile(small, bytes, why)) << why;
  EXPECT_EQ(bytes, "[Tuning]\nnote 60=6000\n");
  bytes = "kept";
  EXPECT_FALSE(readTuningFile(large, bytes, why));
  EXPECT_EQ(why, "the file is larger than any tuning file (1 MiB)");
  EXPECT_EQ(bytes, "kept");
  EXPECT_FALSE(readTuningFile(dir.path() + "/none.tun", bytes, why));
  EXPECT_EQ(why, "cannot open the file");
  // The same file, one byte shorter, sits exactly on the limit, which is still allowed.
  std::ofstream(large, std::ios::trunc) << std::string(kMaxFileBytes, ';');
  EXPECT_TRUE(readTuningFile(large, bytes, why)) << "exactly 1 MiB";
}

} // namespace

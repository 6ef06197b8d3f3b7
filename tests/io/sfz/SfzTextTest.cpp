// The SFZ text reader (includes, defines, caps on what they expand to) and
// the line tokenizer.
#include "io/sfz/SfzText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

// Gives each test its own temporary directory: put() writes a file under it and read() runs the
// reader on one by the same relative name. The files have to be written before the read that
// reaches them, includes among them.
struct SfzFiles {
  testsupport::TempDir dir;
  std::string put(const std::string& name, const std::string& text) {
    const std::string p = dir.path() + "/" + name;
    // Names such as "sub/part.sfz" need their folder first, because opening an output stream does
    // not create directories and the stream's state is not checked here.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // Binary mode keeps "\r", tabs and the byte order mark exactly as the test spells them. The
    // unnamed stream closes at the end of this statement, so the text is on disk before read()
    // opens it.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::vector<std::string> read(const std::string& name, std::string* error = nullptr,
                                const vxsfz::TextLimits& limits = {}) {
    std::vector<std::string> lines;
    std::string why;
    const bool ok = vxsfz::readSfzLines(dir.path() + "/" + name, lines, why, limits);
    // Success empties the caller's string, so one that is reused over several reads cannot keep
    // the reason of an earlier failure.
    if (error) *error = ok ? "" : why;
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST(SfzText, IncludesExpandInPlaceOnceEachAndNeverInsideThemselves) {
  SfzFiles f;
  f.put("sub/part.sfz", "<region> sample=a.wav\n");
  f.put("self.sfz", "one\n#include \"self.sfz\"\ntwo\n");
  f.put("loop_a.sfz", "a\n#include \"loop_b.sfz\"\n");
  f.put("loop_b.sfz", "b\n#include \"loop_a.sfz\"\n");
  f.put("main.sfz",
        "\xEF\xBB\xBFstart\n  #include \"sub\\part.sfz\"\n#include \"sub/part.sfz\"\n#include \"missing.sfz\"\n"
        "#include no quotes\n#include \"self.sfz\"\n#include \"loop_a.sfz\"\nend\n");
  // The byte order mark, the indent and the backslash path make no difference, and part.sfz
  // expands both times it is named. The include that cannot be found adds nothing, while the one
  // without quotes stays as an ordinary line. "one" and "two" show that self.sfz goes on after its
  // own include is dropped, and "a", "b" that the loop ends when loop_a.sfz comes round again.
  EXPECT_EQ(f.read("main.sfz"), (Lines{"start", "<region> sample=a.wav", "<region> sample=a.wav", "#include no quotes",
                                       "one", "two", "a", "b", "end"}));
}

TEST(SfzText, IncludesDeeperThan32LevelsAreNotRead) {
  SfzFiles f;
  // Writes l0.sfz to l33.sfz, each including the next. l33.sfz exists, so a last line of "level32"
  // proves that depth stopped the reading and not an absent file.
  for (int i = 0; i < 34; ++i)
    f.put("l" + std::to_string(i) + ".sfz", "level" + std::to_string(i) + "\n#include \"l" + std::to_string(i + 1) + ".sfz\"\n");
  const Lines lines = f.read("l0.sfz");
  ASSERT_EQ(lines.size(), 33u) << "the instrument file and 32 levels below it";
  EXPECT_EQ(lines.back(), "level32");
}

TEST(SfzText, DefinesReplaceLongestNamesFirstFromTheirLineOn) {
  SfzFiles f;
  f.put("defs.sfz", "#define $INNER 7\n");
  f.put("main.sfz",
        "before $KEY\n#define $KEY 60\n#define $KEYS 72\n#define $EMPTY\n#define no dollar\n"
        "lokey=$KEY hikey=$KEYS x=$EMPTY|\n#include \"defs.sfz\"\ntranspose=$INNER\n"
        "#define $OUTERS $INNER$INNER\nv=$OUTERS\n#define $SELF a$SELF\nself=$SELF\n"
        "#define $VOL -6 // softer\n#define $PAN\t10\t// tabbed\r\nvolume=$VOL| pan=$PAN|\n");
  // $KEY stays in the first line because its define comes later. With the shorter name replaced
  // first, hikey would read "60S" instead of 72. The bar after $EMPTY and $VOL makes a stray space
  // visible. $INNER works after the include that defines it, and $SELF is replaced once, not again
  // inside its own result.
  EXPECT_EQ(f.read("main.sfz"), (Lines{"before $KEY", "lokey=60 hikey=72 x=|", "transpose=7", "v=77", "self=a$SELF",
                                       "volume=-6| pan=10|"}))
      << "a comment after a value is no part of it";
}

TEST(SfzText, ExpansionBeyondTheCapsFailsTheLoadWithAReason) {
  SfzFiles f;
  // Each macro doubles the next, shorter one: 2^40 copies of one character.
  auto name = [](int level) { return "$" + std::string(static_cast<std::size_t>(50 - level), 'm'); };
  std::string bomb;
  // name(0) has 50 letters and name(40) has 10, so every value consists of two shorter names that
  // are still to be expanded.
  for (int i = 0; i < 40; ++i) bomb += "#define " + name(i) + " " + name(i + 1) + name(i + 1) + "\n";
  bomb += "#define " + name(40) + " x\nsample=" + name(0) + "\n";
  f.put("bomb.sfz", bomb);
  std::string error;
  f.read("bomb.sfz", &error);
  // Any reason will do here, since the test does not fix which cap is reached first.
  EXPECT_FALSE(error.empty());
  // Includes that include a file ten times, ten levels deep.
  for (int i = 0; i < 10; ++i) {
    std::string t;
    for (int k = 0; k < 10; ++k) t += "#include \"f" + std::to_string(i + 1) + ".sfz\"\n";
    f.put("f" + std::to_string(i) + ".sfz", t);
  }
  f.put("f10.sfz", "<region> sample=a.wav\n");
  vxsfz::TextLimits small;
  small.maxLines = 100000;
  f.read("f0.sfz", &error, small);
  EXPECT_EQ(error, "the instrument expands to too many lines");
  // The region line has 21 characters, so 1000 bytes are used up within 48 lines, long before the
  // raised line cap.
  small.maxBytes = 1000;
  small.maxLines = 1'000'000;
  f.read("f0.sfz", &error, small);
  EXPECT_EQ(error, "the instrument expands to too much text");
  // An instrument file that cannot be opened is an error, whereas an include that cannot be found
  // is just skipped.
  f.read("nothing.sfz", &error);
  EXPECT_EQ(error, "the instrument file cannot be opened");
}

// A line may expand to exactly its limit; one byte more fails the load.
TEST(SfzText, AMacroMayFillALineToItsLimitAndNoFurther) {
  SfzFiles f;
  vxsfz::TextLimits limits;
  limits.maxLineBytes = 40;
  // "k=" is 2 bytes, three macros make 30 and the tail 8, which is exactly 40. The tail in
  // over.sfz has 9, giving 41.
  f.put("fits.sfz", "#define $m 0123456789\nk=$m$m$m12345678\n");
  f.put("over.sfz", "#define $m 0123456789\nk=$m$m$m123456789\n");
  std::string error;
  const Lines fits = f.read("fits.sfz", &error, limits);
  EXPECT_EQ(error, "");
  ASSERT_FALSE(fits.empty());
  EXPECT_EQ(fits.back(), "k=01234567890123456789012345678912345678");
  f.read("over.sfz", &error, limits);
  EXPECT_EQ(error, "a macro expands a line beyond its limit");
}

TEST(SfzText, ReadsAnInstrumentHeldInMemory) {
  SfzFiles f;
  f.put("inc/more.sfz", "<region> sample=b.wav\n");
  std::vector<std::string> lines;
  std::string error;
  // The text has no file of its own, so its include is looked up in the directory passed along.
  // The last line also counts without a newline at its end.
  ASSERT_TRUE(vxsfz::readSfzMemory("<region> sample=a.wav\n#include \"inc/more.sfz\"", f.dir.path(), lines, error));
  EXPECT_EQ(lines, (Lines{"<region> sample=a.wav", "<region> sample=b.wav"}));
}

TEST(SfzText, LinesCutIntoHeadersAndOpcodePairs) {
  // Writes a header as <name> and an opcode as key|value. The bar shows where the cut fell, which
  // "=" could not do for a value that contains one.
  auto cut = [](const std::string& line) {
    std::vector<std::string> out;
    vxsfz::tokenizeLine(line, [&](const vxsfz::Token& t) {
      out.push_back(t.isHeader ? "<" + std::string(t.key) + ">" : std::string(t.key) + "|" + std::string(t.value));
    });
    return out;
  };
  // A value may hold spaces: it runs on until the next word followed by "=", here lokey, or until
  // the comment.
  EXPECT_EQ(cut("<region> sample=My Piano C4.wav lokey=60 // a comment"),
            (Lines{"<region>", "sample|My Piano C4.wav", "lokey|60"}));
  EXPECT_EQ(cut("<group>  < region > key = 60"), (Lines{"<group>", "<region>", "key|60"}));
  // Only the first "=" splits a pair, and a header ends the value before it even without a space.
  EXPECT_EQ(cut("sample=a=b.wav volume=-3<region>pan=10"), (Lines{"sample|a=b.wav", "volume|-3", "<region>", "pan|10"}));
  // An unclosed header drops the whole line, including the sample opcode behind it.
  EXPECT_EQ(cut("<region unclosed sample=x.wav"), Lines{});
  EXPECT_EQ(cut("just words"), Lines{});
  EXPECT_EQ(cut("  \t\r"), Lines{});
}

TEST(SfzText, PathsNormaliseWithoutTheFileSystem) {
  EXPECT_EQ(vxsfz::normalizePath("/lib/kit/../drums//./kick.wav"), "/lib/drums/kick.wav");
  EXPECT_EQ(vxsfz::normalizePath("a\\b\\..\\c.wav"), "a/c.wav");
  // A leading ".." has no folder to cancel and stays in a relative path. At the root, as in the
  // next check, it is dropped.
  EXPECT_EQ(vxsfz::normalizePath("../x.wav"), "../x.wav");
  EXPECT_EQ(vxsfz::normalizePath("/../x.wav"), "/x.wav");
}

} // namespace

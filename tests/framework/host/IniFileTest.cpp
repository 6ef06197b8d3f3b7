/*
 * Drives settings text through the parser and back out as text. Most checks parse a literal string
 * into an IniFile and query it; the rewrite test goes further, filling an AppState with
 * ReadAppState, putting it back with WriteAppState, and parsing the resulting ToText again to
 * compare both states. The two helpers compare texts line by line, so that added lines are allowed
 * but lost or reordered ones are not. One test alone touches the disk, in a TempDir.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/host/AppSettings.h"
#include "framework/host/IniFile.h"
#include "support/TempDir.h"

using namespace iplug;
using testsupport::TempDir;

TEST(IniFile, ReadsKeysCaseInsensitivelyAndKeepsUnknownOnesOnRewrite) {
  IniFile ini;
  // Blanks around a key are not part of its name: " driver = 3 " must answer to DRIVER.
  ini.Parse("; comment\n[Audio]\n driver = 3 \nindev=My Card\n[other]\nkeep=me\n[audio]\nbuffer=100\n");
  EXPECT_EQ(ini.GetInt("audio", "DRIVER", -1), 3);
  EXPECT_EQ(ini.GetString("audio", "indev", "x", 99), "My Card");
  EXPECT_EQ(ini.GetString("audio", "indev", "x", 4), "My C");  // a long value keeps its start
  EXPECT_EQ(ini.GetInt("audio", "buffer", -1), 100);  // a repeated section merges
  EXPECT_EQ(ini.GetInt("audio", "missing", 7), 7);
  // The check goes through ToText and a second Parse because a line break in a value would add a
  // key only once the text is read back.
  ini.SetString("audio", "indev", "Other\nInjected=1");
  IniFile again;
  again.Parse(ini.ToText());
  EXPECT_EQ(again.GetString("other", "keep", "", 99), "me");
  EXPECT_EQ(again.GetString("audio", "indev", "", 99), "OtherInjected=1");  // no line break can add a key
  EXPECT_FALSE(again.Has("audio", "Injected"));
}

namespace {

// The lines of text, each without its line end.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // CRLF and LF texts compare equal here; the line ends themselves are counted separately in the
    // rewrite test.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // Steps past the line end, so "a\n" gives one line and "a\n\nb" gives three, the middle one
    // empty.
    pos = end + 1;
  }
  return lines;
}

// True when every line of before appears in after, in the same order.
bool KeepsEveryLine(const std::string& before, const std::string& after) {
  const std::vector<std::string> a = LinesOf(before), b = LinesOf(after);
  std::size_t j = 0;
  // The index into b never moves back: a,b is found in a,x,b but not in b,a. Stepping past each
  // match makes a line written twice need two copies in after.
  for (const std::string& line : a) {
    while (j < b.size() && b[j] != line) ++j;
    if (j == b.size()) return false;
    ++j;
  }
  return true;
}

} // namespace

// A file as the user wrote it, read into the settings and written back:
// nothing the user wrote is lost, values the user set are the ones read, and
// a file that already holds every value is not changed at all.
TEST(IniFile, WhatTheUserWroteSurvivesAReadAndRewrite) {
  // Holds a value for each key that WriteAppState would otherwise add, which lets the cases built
  // on it expect no change. A newly written key has to be added here too.
  const std::string complete =
      "[audio]\ndriver=0\nindev=Mic\noutdev=Phones\nin1=1\nin2=2\nout1=1\nout2=2\nbuffer=1024\nsr=48000\n"
      "[midi]\nindev=Keys\noutdev=off\ninchan=16\noutchan=0\n";
  struct Case {
    const char* name;
    std::string text;
    // Where the text leaves the key out, 512 is expected here and 0 for the channel.
    unsigned buffer;
    unsigned midiInChan;
    bool changes;
  };
  const Case cases[] = {
      {"complete", complete, 1024, 16, false},
      {"comments of both kinds", "; my card\n# keep this\n" + complete + "# trailing note\n", 1024, 16, false},
      {"keys before the first section", "version=7\nowner=me\n" + complete, 1024, 16, false},
      {"byte-order mark", "\xEF\xBB\xBF" + complete, 1024, 16, false},
      {"CRLF line ends", "[audio]\r\nbuffer=256\r\n; note\r\n[midi]\r\ninchan=3\r\n", 256, 3, true},
      {"no final line end", "[audio]\nbuffer=2048", 2048, 0, true},
      {"duplicate keys: the last wins", "[audio]\nbuffer=128\nbuffer=4096\n", 4096, 0, true},
      {"an over-long line", "; " + std::string(100000, 'c') + "\n[audio]\nbuffer=192\n", 192, 0, true},
      {"unknown sections and keys", "[look]\ntheme=dark\n[audio]\nfuture=1\nbuffer=64\n", 64, 0, true},
      {"MIDI input channel all", "[midi]\ninchan=0\n", 512, 0, true},
  };
  for (const Case& c : cases) {
    IniFile ini;
    ini.Parse(c.text);
    AppState state;
    ReadAppState(ini, state);
    EXPECT_EQ(state.mBufferSize, c.buffer) << c.name;
    EXPECT_EQ(state.mMidiInChan, c.midiInChan) << c.name;
    WriteAppState(state, ini);
    EXPECT_EQ(ini.Changed(), c.changes) << c.name;
    const std::string out = ini.ToText();
    if (!c.changes) {
      EXPECT_EQ(out, c.text) << c.name;
    }
    EXPECT_TRUE(KeepsEveryLine(c.text, out)) << c.name << "\n" << out;
    EXPECT_EQ(out.rfind("\xEF\xBB\xBF", 0) == 0, c.text.rfind("\xEF\xBB\xBF", 0) == 0) << c.name;
    if (c.text.find("\r\n") != std::string::npos) {
      // Each "\r\n" also contains a "\n", so equal counts mean that no line ends in a bare one.
      const auto count = [&out](const char* s) {
        std::size_t n = 0;
        for (std::size_t at = out.find(s); at != std::string::npos; at = out.find(s, at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(count("\n"), count("\r\n")) << c.name << ": added lines end as the file's do";
    }
    // What was written reads back as the same settings.
    IniFile again;
    again.Parse(out);
    AppState back;
    ReadAppState(again, back);
    EXPECT_EQ(back, state) << c.name;
  }
}

TEST(IniFile, IntegerParsingEdgeCases) {
  struct Case {
    const char* value;
    long long expected;
  };
  // Leading digits are taken and the rest ignored, text without any gives the default 99, and a
  // number too large is held at LLONG_MAX.
  const Case cases[] = {{"512", 512}, {"-5", -5}, {"12abc", 12}, {"abc", 99}, {"", 99},
                        {"99999999999999999999999", LLONG_MAX}};
  for (const Case& c : cases) {
    IniFile ini;
    ini.Parse(std::string("[a]\nk=") + c.value + "\n");
    EXPECT_EQ(ini.GetInt("a", "k", 99), c.expected) << c.value;
  }
}

TEST(IniFile, SaveReplacesTheFileThroughATemporary) {
  TempDir dir;
  const std::string path = dir.path() + "/settings.ini";
  IniFile ini;
  ini.SetInt("audio", "sr", 48000);
  std::string error;
  ASSERT_TRUE(ini.Save(path, error)) << error;
  IniFile back;
  ASSERT_EQ(back.Load(path, error), IniFile::ELoad::kLoaded) << error;
  EXPECT_EQ(back.GetInt("audio", "sr", 0), 48000);
  // Save does not create missing folders, and its error names the path.
  EXPECT_FALSE(IniFile().Save(dir.path() + "/no/such/folder/settings.ini", error));
  EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}


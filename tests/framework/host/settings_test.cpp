/*
 * Drives the settings code from text to record and back: IniFile parses, ReadAppState fills an
 * AppState with defaults and range checks, WriteAppState stores it again, and ToText or Save puts
 * it out. The rounding and range helpers, the settings folder, the command line and the screenshot
 * paths and PNG writer are tested on their own. Tests that touch the environment or the disk hold
 * a ScopedEnv or TempDir, which must stay in scope for as long as the calls depend on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "framework/host/AppSettings.h"
#include "framework/host/CommandLine.h"
#include "framework/host/IniFile.h"
#include "framework/host/Screenshot.h"
#include "support/TempDir.h"

using namespace iplug;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// A file that can't be opened gives an empty string, so a caller checks the size before it
// indexes.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(IniFile, ReadsKeysCaseInsensitivelyAndKeepsUnknownOnesOnRewrite) {
  IniFile ini;
  // The section appears as [Audio] and [audio], and driver has spaces around its name and value,
  // so the lookups below pass only if case and outer spaces are ignored.
  ini.Parse("; comment\n[Audio]\n driver = 3 \nindev=My Card\n[other]\nkeep=me\n[audio]\nbuffer=100\n");
  EXPECT_EQ(ini.GetInt("audio", "DRIVER", -1), 3);
  EXPECT_EQ(ini.GetString("audio", "indev", "x", 99), "My Card");
  EXPECT_EQ(ini.GetInt("audio", "buffer", -1), 100);  // a repeated section merges
  EXPECT_EQ(ini.GetInt("audio", "missing", 7), 7);
  // Written as it stands, the line break would end the indev line and start a new entry. Only
  // parsing the output again shows whether that happened, hence the second IniFile.
  ini.SetString("audio", "indev", "Other\nInjected=1");
  IniFile again;
  again.Parse(ini.ToText());
  EXPECT_EQ(again.GetString("other", "keep", "", 99), "me");
  EXPECT_EQ(again.GetString("audio", "indev", "", 99), "OtherInjected=1");  // no line break can add a key
  EXPECT_FALSE(again.Has("audio", "Injected"));
}

// The lines of text, each without its line end.
std::vector<std::string> LinesOf(const std::string& text) {
  // A final line end adds no empty line, but blank lines inside the text count: "a\n\nb\n" gives
  // "a", "" and "b".
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line may lack a line end; it then runs to the end of the text, and pos becomes size
    // + 1, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // Dropping the carriage return makes CRLF and LF lines compare equal, so the kind of line end
    // needs a check of its own.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// True when every line of before appears in after, in the same order.
bool KeepsEveryLine(const std::string& before, const std::string& after) {
  // One forward pass over both lists: lines added in between are skipped, so {x, y} is kept by {x,
  // new, y} but not by {y, x}.
  const std::vector<std::string> a = LinesOf(before), b = LinesOf(after);
  std::size_t j = 0;
  for (const std::string& line : a) {
    while (j < b.size() && b[j] != line) ++j;
    if (j == b.size()) return false;
    // Steps past the match so that a repeated line needs a partner of its own: two equal lines in
    // before need two in after.
    ++j;
  }
  return true;
}

// A file as the user wrote it, read into the settings and written back:
// nothing the user wrote is lost, values the user set are the ones read, and
// a file that already holds every value is not changed at all.
TEST(IniFile, WhatTheUserWroteSurvivesAReadAndRewrite) {
  // Holds every key that WriteAppState stores, which is why the rows built on it expect no change.
  // A key added to the settings has to be added here too.
  const std::string complete =
      "[audio]\ndriver=0\nindev=Mic\noutdev=Phones\nin1=1\nin2=2\nout1=1\nout2=2\nbuffer=1024\nsr=48000\n"
      "[midi]\nindev=Keys\noutdev=off\ninchan=16\noutchan=0\n";
  struct Case {
    const char* name;
    std::string text;
    unsigned buffer;
    unsigned midiInChan;
    // True where the text lacks some of the keys, so that writing the state has to add them.
    bool changes;
  };
  // A row that leaves out a key expects its default: 512 for buffer and 0 for the MIDI input
  // channel.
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
    // The state goes back just as it was read, so any change comes from the rewrite itself, such
    // as a missing key being added.
    WriteAppState(state, ini);
    EXPECT_EQ(ini.Changed(), c.changes) << c.name;
    const std::string out = ini.ToText();
    // Byte for byte, so comments, key order, line ends and a byte-order mark must all come
    // through.
    if (!c.changes) {
      EXPECT_EQ(out, c.text) << c.name;
    }
    EXPECT_TRUE(KeepsEveryLine(c.text, out)) << c.name << "\n" << out;
    // rfind with position 0 tests for a prefix. Comparing both results catches a mark that was
    // lost as well as one that was added.
    EXPECT_EQ(out.rfind("\xEF\xBB\xBF", 0) == 0, c.text.rfind("\xEF\xBB\xBF", 0) == 0) << c.name;
    if (c.text.find("\r\n") != std::string::npos) {
      // The two counts agree only if each \n has a \r before it; one key added with a bare \n
      // would make the first count larger.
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
  // Leading digits count and the rest is dropped, text with no digits gives the caller's default
  // of 99, and a number too large stops at LLONG_MAX instead of wrapping.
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
  // Save does not create missing folders: it returns false and names the path in the error text.
  EXPECT_FALSE(IniFile().Save(dir.path() + "/no/such/folder/settings.ini", error));
  EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}

TEST(AppSettings, BufferSizeIsLimitedAndRoundedUpToBlocks) {
  struct Case {
    long long in;
    unsigned out;
  };
  // The result is a multiple of 64 from 64 to 8192, so 65 gives 128 and 8193 comes back down to
  // 8192. The input must stay 64 bits wide until it is limited: 4294967295 cut to a signed 32-bit
  // value would be -1 and give 64.
  const Case cases[] = {{0, 64},       {1, 64},        {63, 64},          {64, 64},           {65, 128},
                        {100, 128},    {512, 512},     {8191, 8192},      {8192, 8192},       {8193, 8192},
                        {-1, 64},      {4294967295LL, 8192}, {LLONG_MAX, 8192}, {LLONG_MIN, 64}};
  for (const Case& c : cases) EXPECT_EQ(RoundBufferSize(c.in), c.out) << c.in;
}

TEST(AppSettings, DeviceFramesRoundUpToBlocksWithoutWrapping) {
  struct Case {
    unsigned in;
    unsigned out;
  };
  // Unlike RoundBufferSize, this keeps 0 and has no 8192 limit: 10000 is 156.25 blocks, so 157 *
  // 64 = 10048. Near the top, adding 63 first would wrap to a tiny number; the answer is the
  // largest multiple of 64 that fits, UINT_MAX - 63.
  const Case cases[] = {{0, 0}, {1, 64}, {100, 128}, {128, 128}, {10000, 10048}, {UINT_MAX, UINT_MAX - 63}};
  for (const Case& c : cases) EXPECT_EQ(RoundUpToBlock(c.in), c.out) << c.in;
}

TEST(AppSettings, SampleRateOutsideTheRangeFallsBackToTheDefault) {
  struct Case {
    long long in;
    unsigned out;
  };
  // Both ends, 8000 and 384000, are allowed. A value outside gives 44100 and not the nearest end,
  // so 384001 does not become 384000.
  const Case cases[] = {{44100, 44100}, {48000, 48000}, {8000, 8000}, {384000, 384000}, {7999, 44100},
                        {384001, 44100}, {0, 44100},     {-48000, 44100}, {LLONG_MAX, 44100}};
  for (const Case& c : cases) EXPECT_EQ(CheckSampleRate(c.in), c.out) << c.in;
}

TEST(AppSettings, MissingKeysGiveTheDefaultsAndChosenNamesFollowTheFile) {
  AppState s;
  // An empty IniFile is not the same as an untouched AppState: reading it sets the MIDI names to
  // "no input" and "no output" and fills in the chosen names.
  ReadAppState(IniFile(), s);
  EXPECT_EQ(s.mAudioDriverType, 0u);
  EXPECT_EQ(s.mAudioInDev, "Built-in Input");
  EXPECT_EQ(s.mAudioOutDev, "Built-in Output");
  EXPECT_EQ(s.mBufferSize, 512u);
  EXPECT_EQ(s.mAudioSR, 44100u);
  EXPECT_EQ(s.mMidiInDev, "no input");
  EXPECT_EQ(s.mMidiOutDev, "no output");
  EXPECT_EQ(s.mAudioInChanL, 1u);
  EXPECT_EQ(s.mAudioOutChanR, 2u);
  EXPECT_EQ(s.mChosenAudioOutDev, "Built-in Output");
  EXPECT_EQ(s.mChosenMidiInDev, "no input");
  // A fresh record (no file at all) has both MIDI ports off and no chosen names.
  const AppState fresh;
  EXPECT_EQ(fresh.mMidiInDev, "off");
  EXPECT_TRUE(fresh.mChosenAudioInDev.empty());
}

TEST(AppSettings, ReadAppliesTheChecksAndCutsLongNames) {
  IniFile ini;
  // Each value tests one rule: 100 rounds up to 128, 1000000 is out of range and gives 44100, the
  // 150-character name is cut, and channel -3 becomes 0. Channel 5 is valid and stays.
  ini.Parse("[audio]\nbuffer=100\nsr=1000000\nindev=" + std::string(150, 'n') + "\nout1=-3\n[midi]\ninchan=5\n");
  AppState s;
  ReadAppState(ini, s);
  EXPECT_EQ(s.mBufferSize, 128u);
  EXPECT_EQ(s.mAudioSR, 44100u);
  EXPECT_EQ(s.mAudioInDev.size(), kMaxDeviceNameLength);
  EXPECT_EQ(s.mAudioOutChanL, 0u);
  EXPECT_EQ(s.mMidiInChan, 5u);
}

// A chosen name is written only while the name in use is a placeholder such as "Built-in Input" or
// "off". That way a device that is absent for one session is not forgotten.
TEST(AppSettings, WriteRoundTripsAndPrefersChosenNamesOverPlaceholders) {
  AppState s;
  s.mAudioInDev = "Built-in Input";  // a temporary fallback
  s.mChosenAudioInDev = "USB Interface";
  s.mAudioOutDev = "Speakers";
  s.mChosenAudioOutDev = "Headphones";  // not a placeholder in use: the one in use is written
  s.mMidiInDev = "off";
  s.mChosenMidiInDev = "Keyboard";
  // No chosen name is set here, so the placeholder itself is written.
  s.mMidiOutDev = "no output";
  s.mBufferSize = 256;
  s.mAudioSR = 96000;
  s.mMidiOutChan = 10;
  IniFile ini;
  WriteAppState(s, ini);
  AppState back;
  ReadAppState(ini, back);
  EXPECT_EQ(back.mAudioInDev, "USB Interface");
  EXPECT_EQ(back.mAudioOutDev, "Speakers");
  EXPECT_EQ(back.mMidiInDev, "Keyboard");
  EXPECT_EQ(back.mMidiOutDev, "no output");
  EXPECT_EQ(back.mBufferSize, 256u);
  EXPECT_EQ(back.mAudioSR, 96000u);
  EXPECT_EQ(back.mMidiOutChan, 10u);
}

TEST(AppSettings, SettingsFolderFollowsXdgThenHome) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(SettingsFolder("Corvalith"), "/cfg/Corvalith/");
  }
  // Declared outside the inner block because both remaining cases fall back to HOME.
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/path");  // not absolute: ignored
    EXPECT_EQ(SettingsFolder("Corvalith"), "/home/u/.config/Corvalith/");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(SettingsFolder("Corvalith"), "/home/u/.config/Corvalith/");
}

TEST(AppSettings, FolderIsCreatedPrivateAndHonoursTheUmask) {
  TempDir dir;
  // The umask belongs to the whole process. It is put back before the first ASSERT, which could
  // leave the test early and pass the changed mask on to later tests.
  const mode_t old = umask(077);
  const std::string folder = dir.path() + "/a/b/Corvalith/";
  EXPECT_TRUE(CreateFolderPrivate(folder));
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Folders made on the way to the last one must be private as well.
  ASSERT_EQ(stat((dir.path() + "/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(CreateFolderPrivate(folder));  // existing: fine
  std::ofstream(dir.path() + "/file") << "x";
  // A regular file stands where a folder is needed, so creation has to fail.
  EXPECT_FALSE(CreateFolderPrivate(dir.path() + "/file/sub/"));
}

TEST(CommandLine, SwitchesInEitherOrderTheIgnoredFormsAndUnknownSwitches) {
  struct Case {
    std::vector<const char*> args;
    std::string path;
    bool noIO;
    // The default lets a row leave out the error and so expect none.
    std::string error = {};
  };
  // An unknown switch does not stop the parsing: --no-io after it still counts, and the error
  // names the first unknown one, "--unknown" and not "-x".
  const Case cases[] = {
      {{"prog"}, "", false},
      {{"prog", "--screenshot", "out.png", "--no-io"}, "out.png", true},
      {{"prog", "--no-io", "--screenshot", "out.png"}, "out.png", true},
      {{"prog", "--screenshot", "out.png"}, "out.png", false},
      {{"prog", "--screenshot"}, "", false},            // last argument: ignored
      {{"prog", "--no-io", "--screenshot"}, "", true},
      {{"prog", "--screenshot", ""}, "", false},        // empty path: no screenshot mode
      {{"prog", "--screenshot", "--no-io"}, "--no-io", false},  // the next argument is the path
      {{"prog", "plain", "--no-io"}, "", true},          // a word that is no switch: ignored
      {{"prog", "--unknown", "-x", "--no-io"}, "", true, "Unknown option \"--unknown\"."},
      {{"prog", "--screenshot", "-x"}, "-x", false},      // a path may start with '-'
      {{"prog", "--no-io", "-"}, "", true, "Unknown option \"-\"."},
  };
  for (const Case& c : cases) {
    // The vector has no null pointer at its end, so the parser must go by the count, which
    // includes the program name.
    const CommandLine cl = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(cl.screenshotPath, c.path) << c.args.size();
    EXPECT_EQ(cl.noIO, c.noIO) << c.args.size();
    EXPECT_EQ(cl.error, c.error) << c.args.size();
  }
}

TEST(Screenshot, TempFolderOrderAndSeparator) {
  {
    ScopedEnv t("TMPDIR", "/var/tmp");
    EXPECT_EQ(TempFolder(), "/var/tmp/");
  }
  {
    ScopedEnv t("TMPDIR", "/var/tmp/");
    EXPECT_EQ(TempFolder(), "/var/tmp/");
  }
  // TMPDIR comes before TEMP, so it stays unset for the rest of the test; otherwise TEMP would not
  // be looked at.
  ScopedEnv t("TMPDIR", nullptr);
  {
    ScopedEnv temp("TEMP", "/scratch");
    EXPECT_EQ(TempFolder(), "/scratch/");
  }
  ScopedEnv temp("TEMP", nullptr);
  EXPECT_EQ(TempFolder(), "/tmp/");
}

TEST(Screenshot, MenuPathIsProductStampAndExtension) {
  ScopedEnv tz("TZ", "UTC");
  // The stamp is in local time. Without the fixed zone and this call to apply it, the expected
  // name would depend on the machine.
  tzset();
  const std::string p = MenuScreenshotPath("/tmp/", "Corvalith", 1797465600);  // 2026-12-17 00:00:00 UTC
  EXPECT_EQ(p, "/tmp/Corvalith_screenshot_20261217_000000.png");
}

TEST(Screenshot, PngIsWrittenWholeAndNoTemporaryIsLeft) {
  TempDir dir;
  // Four bytes a pixel: 5 * 4 = 20 bytes a row, 60 in all.
  const int w = 5, h = 3, stride = w * 4;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(stride) * h, 0xFF);
  const std::string path = dir.path() + "/shot.png";
  // An older file is already there, so the write must also replace one.
  std::ofstream(path) << "old";
  std::string error;
  ASSERT_TRUE(WritePngAtomically(px.data(), w, h, stride, path, error)) << error;
  const std::string data = ReadAll(path);
  // The size is read from bytes 16 to 23, after the 8-byte signature and the length and type of
  // the first chunk. Sizes below 256 show in the last byte of each number, at 19 and 23.
  ASSERT_GT(data.size(), 24u);
  EXPECT_EQ(data.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<unsigned char>(data[19]), w);  // IHDR width, big-endian
  EXPECT_EQ(static_cast<unsigned char>(data[23]), h);
  // A temporary left behind would make this 2.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, stride, dir.path() + "/missing/shot.png", error));
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, stride, "", error));
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, 4, path, error));  // stride too short
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "framework/host/AppSettings.h"
#include "framework/host/CommandLine.h"
#include "framework/host/IniFile.h"
#include "framework/host/Screenshot.h"
#include "support/TempDir.h"

using namespace iplug;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(IniFile, ReadsKeysCaseInsensitivelyAndKeepsUnknownOnesOnRewrite) {
  IniFile ini;
  ini.Parse("; comment\n[Audio]\n driver = 3 \nindev=My Card\n[other]\nkeep=me\n[audio]\nbuffer=100\n");
  EXPECT_EQ(ini.GetInt("audio", "DRIVER", -1), 3);
  EXPECT_EQ(ini.GetString("audio", "indev", "x", 99), "My Card");
  EXPECT_EQ(ini.GetInt("audio", "buffer", -1), 100);  // a repeated section merges
  EXPECT_EQ(ini.GetInt("audio", "missing", 7), 7);
  ini.SetString("audio", "indev", "Other\nInjected=1");
  IniFile again;
  again.Parse(ini.ToText());
  EXPECT_EQ(again.GetString("other", "keep", "", 99), "me");
  EXPECT_EQ(again.GetString("audio", "indev", "", 99), "OtherInjected=1");  // no line break can add a key
  EXPECT_FALSE(again.Has("audio", "Injected"));
}

TEST(IniFile, IntegerParsingEdgeCases) {
  struct Case {
    const char* value;
    long long expected;
  };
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
  ASSERT_TRUE(back.Load(path));
  EXPECT_EQ(back.GetInt("audio", "sr", 0), 48000);
  EXPECT_FALSE(IniFile().Save(dir.path() + "/no/such/folder/settings.ini", error));
  EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}

TEST(AppSettings, BufferSizeIsLimitedAndRoundedUpToBlocks) {
  struct Case {
    long long in;
    unsigned out;
  };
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
  const Case cases[] = {{0, 0}, {1, 64}, {100, 128}, {128, 128}, {10000, 10048}, {UINT_MAX, UINT_MAX - 63}};
  for (const Case& c : cases) EXPECT_EQ(RoundUpToBlock(c.in), c.out) << c.in;
}

TEST(AppSettings, SampleRateOutsideTheRangeFallsBackToTheDefault) {
  struct Case {
    long long in;
    unsigned out;
  };
  const Case cases[] = {{44100, 44100}, {48000, 48000}, {8000, 8000}, {384000, 384000}, {7999, 44100},
                        {384001, 44100}, {0, 44100},     {-48000, 44100}, {LLONG_MAX, 44100}};
  for (const Case& c : cases) EXPECT_EQ(CheckSampleRate(c.in), c.out) << c.in;
}

TEST(AppSettings, MissingKeysGiveTheDefaultsAndChosenNamesFollowTheFile) {
  AppState s;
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
  ini.Parse("[audio]\nbuffer=100\nsr=1000000\nindev=" + std::string(150, 'n') + "\nout1=-3\n[midi]\ninchan=5\n");
  AppState s;
  ReadAppState(ini, s);
  EXPECT_EQ(s.mBufferSize, 128u);
  EXPECT_EQ(s.mAudioSR, 44100u);
  EXPECT_EQ(s.mAudioInDev.size(), kMaxDeviceNameLength);
  EXPECT_EQ(s.mAudioOutChanL, 0u);
  EXPECT_EQ(s.mMidiInChan, 5u);
}

TEST(AppSettings, WriteRoundTripsAndPrefersChosenNamesOverPlaceholders) {
  AppState s;
  s.mAudioInDev = "Built-in Input";  // a temporary fallback
  s.mChosenAudioInDev = "USB Interface";
  s.mAudioOutDev = "Speakers";
  s.mChosenAudioOutDev = "Headphones";  // not a placeholder in use: the one in use is written
  s.mMidiInDev = "off";
  s.mChosenMidiInDev = "Keyboard";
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
  const mode_t old = umask(077);
  const std::string folder = dir.path() + "/a/b/Corvalith/";
  EXPECT_TRUE(CreateFolderPrivate(folder));
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir.path() + "/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(CreateFolderPrivate(folder));  // existing: fine
  std::ofstream(dir.path() + "/file") << "x";
  EXPECT_FALSE(CreateFolderPrivate(dir.path() + "/file/sub/"));
}

TEST(CommandLine, SwitchesInEitherOrderTheIgnoredFormsAndUnknownSwitches) {
  struct Case {
    std::vector<const char*> args;
    std::string path;
    bool noIO;
    std::string error = {};
  };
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
  tzset();
  const std::string p = MenuScreenshotPath("/tmp/", "Corvalith", 1797465600);  // 2026-12-17 00:00:00 UTC
  EXPECT_EQ(p, "/tmp/Corvalith_screenshot_20261217_000000.png");
}

TEST(Screenshot, PngIsWrittenWholeAndNoTemporaryIsLeft) {
  TempDir dir;
  const int w = 5, h = 3, stride = w * 4;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(stride) * h, 0xFF);
  const std::string path = dir.path() + "/shot.png";
  std::ofstream(path) << "old";
  std::string error;
  ASSERT_TRUE(WritePngAtomically(px.data(), w, h, stride, path, error)) << error;
  const std::string data = ReadAll(path);
  ASSERT_GT(data.size(), 24u);
  EXPECT_EQ(data.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<unsigned char>(data[19]), w);  // IHDR width, big-endian
  EXPECT_EQ(static_cast<unsigned char>(data[23]), h);
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, stride, dir.path() + "/missing/shot.png", error));
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, stride, "", error));
  EXPECT_FALSE(WritePngAtomically(px.data(), w, h, 4, path, error));  // stride too short
}

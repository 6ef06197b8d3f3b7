/*
 * Checks how stored settings become usable ones. The rounding and range functions are tested alone
 * with tables of limits, then an AppState is read from and written to an IniFile in memory, and
 * last come the path and creation of the settings folder. The folder tests change the environment
 * and the umask, which belong to the whole process, so each change has to end with its scope or be
 * put back by hand.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <string>

#include "framework/host/AppSettings.h"
#include "framework/host/IniFile.h"
#include "support/TempDir.h"

using namespace iplug;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(AppSettings, BufferSizeIsLimitedAndRoundedUpToBlocks) {
  struct Case {
    long long in;
    unsigned out;
  };
  // 65 goes up to 128, but 8193 stays at 8192 because the limit wins over rounding up. The huge
  // values need the full 64-bit comparison: LLONG_MAX cut to 32 bits would read as -1 and give 64.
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
  // Unlike RoundBufferSize, 0 stays 0 and there is no upper limit of 8192. Adding 63 to UINT_MAX
  // would wrap to 62 and round to 0, so the largest multiple of 64 is expected instead.
  const Case cases[] = {{0, 0}, {1, 64}, {100, 128}, {128, 128}, {10000, 10048}, {UINT_MAX, UINT_MAX - 63}};
  for (const Case& c : cases) EXPECT_EQ(RoundUpToBlock(c.in), c.out) << c.in;
}

TEST(AppSettings, SampleRateOutsideTheRangeFallsBackToTheDefault) {
  struct Case {
    long long in;
    unsigned out;
  };
  // Both ends, 8000 and 384000, are accepted. One step outside gives 44100, not the nearer end.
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
  // The buffer of 100 is rounded to 128, the rate is above 384000 and falls back, and the negative
  // channel becomes 0. The MIDI channel is in range and passes unchanged.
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
  // "off" counts as a placeholder, so the chosen "Keyboard" was written. The MIDI output has no
  // chosen name, so its "no output" is written as it stands.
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
  // Put back before the first ASSERT, which would leave the test early and let 077 act on later
  // tests.
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The folders made on the way get the same private mode as the last one.
  ASSERT_EQ(stat((dir.path() + "/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(CreateFolderPrivate(folder));  // existing: fine
  std::ofstream(dir.path() + "/file") << "x";
  EXPECT_FALSE(CreateFolderPrivate(dir.path() + "/file/sub/"));
}


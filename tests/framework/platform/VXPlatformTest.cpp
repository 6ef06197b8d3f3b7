#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <pthread.h>
#include <string>
#include <vector>

#include "framework/platform/VXPlatform.h"
#include "support/TempDir.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(VXPlatform, FoldersFollowTheEnvironmentAndAnEmptyHomeFallsBack) {
  {
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(vxmac::homeDir(), "/home/someone");
    EXPECT_EQ(vxmac::cachesDir(), "/home/someone/.cache");
    EXPECT_EQ(vxmac::documentsDir(), "/home/someone/Documents");
  }
  {
    ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");  // only an absolute XDG folder counts
    ScopedEnv home("HOME", "/h");
    EXPECT_EQ(vxmac::cachesDir(), "/h/.cache");
  }
  {
    ScopedEnv home("HOME", "");
    EXPECT_FALSE(vxmac::homeDir().empty());  // the account record's home
  }
  {
    ScopedEnv tmp("TMPDIR", "/var/tmp/");
    EXPECT_EQ(vxmac::tempDir(), "/var/tmp");
  }
}

TEST(VXPlatform, SystemValues) {
  EXPECT_EQ(vxmac::availPhysBytesFrom("MemTotal: 100 kB\nMemAvailable:    2048 kB\n"), 2048u * 1024u);
  EXPECT_EQ(vxmac::availPhysBytesFrom("MemTotal: 100 kB\n"), 0u);
  EXPECT_EQ(vxmac::availPhysBytesFrom("MemAvailable: lots\n"), 0u);
  EXPECT_GT(vxmac::availPhysBytes(), 0u);
  struct Case {
    double seconds;
    int ms;
  };
  for (Case c : {Case{0.25, 250}, Case{0.05, 500}, Case{5.0, 500}, Case{NAN, 500}, Case{0.4004, 400}})
    EXPECT_EQ(vxmac::doubleClickTimeFromSeconds(c.seconds), c.ms) << c.seconds;
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
  EXPECT_EQ(vxmac::doubleClickTimeMs(), 500);
  std::filesystem::create_directories(dir.path() + "/gtk-3.0");
  std::ofstream(dir.path() + "/gtk-3.0/settings.ini") << "[Settings]\ngtk-double-click-time = 320\n";
  EXPECT_EQ(vxmac::doubleClickTimeMs(), 320);
  EXPECT_EQ(vxmac::macRomanToUtf8("caf\x8E"), "caf\xC3\xA9");
  EXPECT_EQ(vxmac::macRomanToUtf8(""), "");
  EXPECT_FALSE(vxmac::moduleBinaryDir().empty());
  vxmac::setThreadBackgroundQos();  // never fails loudly
}

TEST(VXPlatform, Processes) {
  EXPECT_EQ(vxmac::processId(), static_cast<int>(::getpid()));
  EXPECT_TRUE(vxmac::processAlive(vxmac::processId()));
  EXPECT_TRUE(vxmac::processAlive(1));  // another user's process still counts
  EXPECT_FALSE(vxmac::processAlive(0));
  EXPECT_FALSE(vxmac::processAlive(-5));
  const double start = vxmac::processStartUnix(vxmac::processId());
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_LE(start, now + 1.0);
  EXPECT_GT(start, now - 3600.0);
  EXPECT_EQ(vxmac::processStartUnix(0x7FFFFFF0), 0.0);
}

TEST(VXPlatform, ScreenFitTakesTheWindowBordersOffTheUsableArea) {
  int vw = 0, vh = 0, aw = 0, ah = 0;
  ASSERT_TRUE(vxmac::screenFit(1000, 600, 1000, 630, 1440, 875, vw, vh, aw, ah));
  EXPECT_EQ(ah, 845);
  EXPECT_EQ(aw, 1440);
  ASSERT_TRUE(vxmac::screenFit(1000, 600, 1500, 600, 1440, 875, vw, vh, aw, ah));
  EXPECT_EQ(aw, 1040);  // at most 400 counts as border
  EXPECT_FALSE(vxmac::screenFit(0, 600, 0, 600, 1440, 875, vw, vh, aw, ah));
  EXPECT_FALSE(vxmac::viewScreenFit(nullptr, vw, vh, aw, ah));
  EXPECT_FALSE(vxmac::viewWorkArea(nullptr, aw, ah)) << "no window, no work area";
}

TEST(VXPlatform, ClipboardRefusesInvalidTextAndPathsStopAtZero) {
  EXPECT_FALSE(vxmac::setClipboardText("bad \xC3"));
  EXPECT_FALSE(vxmac::isValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_FALSE(vxmac::isValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_TRUE(vxmac::isValidUtf8("caf\xC3\xA9 \xF0\x9F\x8E\xB5"));
  EXPECT_EQ(vxfile::u8ToPath(static_cast<const char*>(nullptr)), std::filesystem::path());
  EXPECT_EQ(vxfile::u8ToPath(std::string("a/b\0c", 5)), std::filesystem::path("a/b"));
  vxmac::revealInFinder("");  // nothing happens
}

// The desktop's opener is started with the path as its one argument; a path
// that starts with '-' goes as "./-..." so that it cannot read as an option.
TEST(VXPlatform, TheDesktopOpenerGetsThePathAndADashCannotReadAsAnOption) {
  TempDir dir;
  const std::string opener = dir.path() + "/xdg-open", said = dir.path() + "/said";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << said << ".part\"\n/bin/mv \"" << said
                        << ".part\" \"" << said << "\"\n";
  ::chmod(opener.c_str(), 0755);
  ScopedEnv path("PATH", dir.path().c_str());
  EXPECT_FALSE(vxmac::openWithDesktop(""));
  ASSERT_TRUE(vxmac::openWithDesktop("-odd name.wav"));
  // The opener runs on its own; wait for what it wrote (bounded, never timed).
  for (int i = 0; i < 2000 && !std::filesystem::exists(said); ++i) ::usleep(5000);
  std::ifstream in(said);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "./-odd name.wav|");
  ScopedEnv nowhere("PATH", (dir.path() + "/none").c_str());
  EXPECT_FALSE(vxmac::openWithDesktop("/a.wav"));
}

namespace {

// The lines a fake desktop program appended to its log, once there are at
// least `count` (bounded wait: the programs run on their own, never timed).
std::vector<std::string> loggedLines(const std::string& log, std::size_t count) {
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) {
    lines.clear();
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    ::usleep(5000);
  }
  return lines;
}

} // namespace

// An existing item is shown selected by the desktop's file manager; where
// that call fails its folder opens instead, and a missing item opens the
// folder it would be in.
TEST(VXPlatform, RevealShowsTheItemInTheFileManagerOrOpensItsFolder) {
  TempDir dir;
  // One folder per case, so that a folder opened for the wrong case shows.
  const std::string shown = dir.path() + "/shown", unanswered = dir.path() + "/unanswered", gone = dir.path() + "/gone";
  const std::string name = "/a, b\xC3\xA9.wav";
  for (const std::string& folder : {shown, unanswered}) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + name) << "x";
  }
  const std::string bus = dir.path() + "/bus.log", opened = dir.path() + "/opened.log", code = dir.path() + "/code";
  const auto fake = [&](const char* program, const std::string& log, const std::string& exit) {
    const std::string path = dir.path() + "/" + program;
    // The exit status is read before the call is logged: the test moves on
    // once it sees the log line.
    std::ofstream(path) << "#!/bin/sh\nstatus=" << exit << "\n(IFS='|'; printf '%s\\n' \"$*\") >> \"" << log
                        << "\"\nexit $status\n";
    ::chmod(path.c_str(), 0755);
  };
  fake("dbus-send", bus, "$(/bin/cat \"" + code + "\")");
  fake("xdg-open", opened, "0");
  ScopedEnv path("PATH", dir.path().c_str());

  std::ofstream(code) << "0";
  vxmac::revealInFinder(shown + name);  // the file manager answers: nothing else opens
  ASSERT_EQ(loggedLines(bus, 1).size(), 1u);
  std::ofstream(code) << "1";
  vxmac::revealInFinder(unanswered + name);  // no file manager answers: the folder opens
  ASSERT_EQ(loggedLines(opened, 1).size(), 1u);
  vxmac::revealInFinder(gone + "/gone.wav");
  const std::vector<std::string> calls = loggedLines(bus, 2), opens = loggedLines(opened, 2);

  const std::string want = "--session|--print-reply|--dest=org.freedesktop.FileManager1|--type=method_call|"
                           "/org/freedesktop/FileManager1|org.freedesktop.FileManager1.ShowItems|array:string:file://";
  ASSERT_EQ(calls.size(), 2u) << "a missing item asks no file manager";
  const char* const folders[2] = {"/shown", "/unanswered"};
  for (int i = 0; i < 2; ++i) {
    const std::string& call = calls[static_cast<std::size_t>(i)];
    EXPECT_EQ(call.rfind(want, 0), 0u) << call;
    // A comma would split the array argument: the name goes percent-encoded.
    const std::string tail = std::string(folders[i]) + "/a%2C%20b%C3%A9.wav|string:";
    EXPECT_EQ(call.substr(call.size() - std::min(call.size(), tail.size())), tail) << call;
  }
  EXPECT_EQ(opens, (std::vector<std::string>{unanswered, gone}));
}

// A window off the usable area comes back inside it, far edges first; a
// hidden one's work area leaves room for the title bar it will get.
TEST(VXPlatform, WindowsKeepToTheUsableArea) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
  SDL_Window* w = SDL_CreateWindow("t", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr);
  struct Case {
    int x, y, wantX, wantY;
  };
  const Case cases[] = {
      {usable.x + 5000, usable.y + 5000, usable.x + usable.w - 200, usable.y + usable.h - 100},
      {usable.x - 500, usable.y - 500, usable.x, usable.y},
      {usable.x + 10, usable.y + 20, usable.x + 10, usable.y + 20},
  };
  for (const Case& c : cases) {
    SDL_SetWindowPosition(w, c.x, c.y);
    vxmac::keepViewOnScreen(w);
    int x = 0, y = 0;
    SDL_GetWindowPosition(w, &x, &y);
    EXPECT_EQ(x, c.wantX) << c.x;
    EXPECT_EQ(y, c.wantY) << c.y;
  }
  vxmac::keepViewOnScreen(nullptr);
  // A window not shown yet has no measured title bar: a usual one is taken off.
  int aw = 0, ah = 0, vw = 0, vh = 0, fullW = 0, fullH = 0;
  ASSERT_TRUE(vxmac::viewScreenFit(w, vw, vh, fullW, fullH));
  ASSERT_TRUE(vxmac::viewWorkArea(w, aw, ah));
  EXPECT_EQ(aw, fullW);
  EXPECT_EQ(ah, fullH - 40);
  SDL_DestroyWindow(w);
  SDL_Quit();
}

// Whether the system granted real-time scheduling or not, the answer says
// which (on a thread of its own, so the test's thread keeps its policy).
TEST(VXPlatform, TheRealtimeRequestSaysWhetherItTookEffect) {
  bool granted = false;
  int policy = -1;
  std::thread t([&] {
    granted = vxmac::setThreadRealtime(10);
    sched_param p{};
    pthread_getschedparam(pthread_self(), &policy, &p);
  });
  t.join();
  EXPECT_EQ(granted, policy == SCHED_FIFO) << "policy " << policy;
}

/*
 * Runs the application and its window helpers without a real screen, around a fake plug-in whose
 * editor is made on demand. Two tests go through RunApplication in screenshot mode and then look
 * at the exit code and the files left; the others open an editor themselves and call the
 * screenshot and resize helpers on it. Where settings could be written, XDG_CONFIG_HOME points
 * into a TempDir declared first, so the variable is restored before the folder goes.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "framework/graphics/IGraphics.h"
#include "framework/host/AppMain.h"
#include "HostFakes.h"
#include "TempDir.h"

using namespace iplug;
using namespace hosttest;

namespace {

// The fake instrument with an editor of its configured size.
class EditorPlug : public FakePlug {
public:
  explicit EditorPlug(const InstanceInfo& info) : FakePlug(info) {
    // The size is read when the function runs, not here. It captures this, so it must not be
    // called after the plug-in is gone.
    mMakeGraphicsFunc = [this] { return igraphics::MakeGraphics(*this, GetDesignWidth(), GetDesignHeight()); };
  }
};

IPlugAPP* MakeEditorPlug(const InstanceInfo& info) { return new EditorPlug(info); }

// As on a machine with no X or Wayland server.
struct NoDisplay {
  // A null value unsets the variable until the object goes. The driver is cleared as well, since a
  // forced one such as "dummy" needs no display server.
  ScopedEnv display{"DISPLAY", nullptr};
  ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
  ScopedEnv driver{"SDL_VIDEODRIVER", nullptr};
};

// Gives {0, 0} for a file that is missing, shorter than 24 bytes or not a PNG.
std::pair<int, int> PngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
  // PNG numbers are big-endian: the bytes 0, 0, 0, 200 give 200.
  const auto be = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
  return {be(16), be(20)};
}

} // namespace

TEST(MainWindow, ScreenshotModeWithoutDisplaySavesTheEditorAndQuits) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
  NoDisplay noDisplay;
  const std::string path = dir.path() + "/shot.png";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(RunApplication(&MakeEditorPlug, path, false), 0);
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  // The picture is taken when a timer fires, so an earlier return would mean the timer was
  // bypassed. There is no upper bound, as a slow machine may take longer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(kScreenshotTimerMs));
  EXPECT_EQ(PngSize(path), std::make_pair(200, 100));
  EXPECT_EQ(IPlugAPPHost::sInstance, nullptr);  // the host is gone after the window
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Corvalith/settings.ini"));
}

TEST(MainWindow, ScreenshotFailureIsSilentAndStillQuits) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
  NoDisplay noDisplay;
  EXPECT_EQ(RunApplication(&MakeEditorPlug, dir.path() + "/no/such/folder/shot.png", false), 0);
  // The missing folder must not be created just to hold the picture.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/no"));
}

TEST(MainWindow, SaveWindowScreenshotNeedsAViewAndAPath) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
  EditorPlug plug{InstanceInfo{}};
  EXPECT_FALSE(SaveWindowScreenshot(nullptr, dir.path() + "/a.png"));
  igraphics::IGraphics* g = plug.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(SaveWindowScreenshot(g, ""));
  EXPECT_TRUE(SaveWindowScreenshot(g, dir.path() + "/a.png"));
  EXPECT_EQ(PngSize(dir.path() + "/a.png"), std::make_pair(200, 100));
  plug.CloseWindow();
}

TEST(MainWindow, ClientAreaSnapsToTheEditorSize) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("t", 0, 0, 300, 300, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  ASSERT_NE(w, nullptr);
  EditorPlug plug{InstanceInfo{}};
  // A width of 0 makes the size unusable, so the window has to stay at 300 by 300.
  plug.SetEditorSize(0, 100);
  vxSnapClientToEditor(w, &plug);  // no usable editor size: nothing happens
  int cw = 0, ch = 0;
  SDL_GetWindowSize(w, &cw, &ch);
  EXPECT_EQ(std::make_pair(cw, ch), std::make_pair(300, 300));
  plug.OpenWindow(nullptr);
  vxSnapClientToEditor(w, &plug);
  SDL_GetWindowSize(w, &cw, &ch);
  EXPECT_EQ(std::make_pair(cw, ch), std::make_pair(200, 100));
  // Has no check after it: the call only has to return when there is no plug-in.
  vxSnapClientToEditor(w, nullptr);
  plug.CloseWindow();
  SDL_DestroyWindow(w);
  SDL_Quit();
}

/*
 * Runs the application's window code with a fake instrument and judges it from outside, by exit
 * status, error output, window sizes and the PNG files it leaves. Tests that call RunApplication
 * pass it a factory function and get no pointer to the instrument, so the scripted one leaves its
 * findings in static members that are read after the run. That script acts from idle ticks: it
 * asks for a change in one tick and looks at the outcome in a later one. Temporary folders set
 * through environment variables receive the settings and screenshots.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "framework/graphics/IGraphics.h"
#include "framework/host/AppMain.h"
#include "HostFakes.h"
#include "support/TempDir.h"

using namespace iplug;
using namespace hosttest;
using namespace testsupport;

namespace {

// The fake instrument with an editor of its configured size.
class EditorPlug : public FakePlug {
public:
  explicit EditorPlug(const InstanceInfo& info) : FakePlug(info) {
    // The design size is read when the function is called, not here. The captured this ties the
    // function to this object's lifetime.
    mMakeGraphicsFunc = [this] { return igraphics::MakeGraphics(*this, GetDesignWidth(), GetDesignHeight()); };
  }
};

IPlugAPP* MakeEditorPlug(const InstanceInfo& info) { return new EditorPlug(info); }

// Only queues a key press, with no release. SDL copies the event, so the local may go out of
// scope; the shortcut acts once the event loop takes it from the queue.
void PushKey(SDL_Keycode key, Uint16 mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// Drives the running main window from its idle ticks: resizes it, saves a
// screenshot with the shortcut, then quits with the shortcut.
class ScriptedPlug : public EditorPlug {
public:
  // The script starts over with each window, a second run of the test too.
  explicit ScriptedPlug(const InstanceInfo& info) : EditorPlug(info) {
    sLast = this;
    ticks = snappedW = snappedH = 0;
    drawsInPlace = false;
    resizes.clear();
  }
  void OnIdle() override {
    SDL_Window* w = GetUI() ? static_cast<SDL_Window*>(GetUI()->GetWindow()) : nullptr;
    // The counter moves on even when there is no window, so the quit key is still sent in the
    // third tick and the run cannot hang on a missing editor.
    switch (ticks++) {
      case 0:
        if (w) SDL_SetWindowSize(w, 500, 400);
        break;
      case 1:
        if (w) SDL_GetWindowSize(w, &snappedW, &snappedH);
        PushKey(SDLK_s, KMOD_LCTRL | KMOD_LSHIFT);
        break;
      case 2:
        drawsInPlace = GetUI() && GetUI()->FrameTarget() != nullptr;
        PushKey(SDLK_q, KMOD_LCTRL);
        break;
      default: break;
    }
  }
  // Keeps every size in order, because the clamped size need not be the last one reported.
  void OnParentWindowResize(int width, int height) override { resizes.emplace_back(width, height); }
  static inline ScriptedPlug* sLast = nullptr;
  static inline int ticks = 0, snappedW = 0, snappedH = 0;
  static inline bool drawsInPlace = false;
  static inline std::vector<std::pair<int, int>> resizes;
};

IPlugAPP* MakeScriptedPlug(const InstanceInfo& info) { return new ScriptedPlug(info); }

// As on a machine with no X or Wayland server.
struct NoDisplay {
  ScopedEnv display{"DISPLAY", nullptr};
  ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
  // SDL picks its video driver from this variable, so a value such as "dummy" left in the
  // environment would give it working video without a display.
  ScopedEnv driver{"SDL_VIDEODRIVER", nullptr};
};

// Reads the size from the PNG header alone: width at byte 16, height at byte 20, both big-endian.
// Bytes 00 00 00 C8 give 200. A missing file, one shorter than 24 bytes or one without the PNG
// letters gives 0 x 0.
std::pair<int, int> PngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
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
  // Only a lower bound, so a slow machine cannot fail it.
  EXPECT_GE(elapsed, std::chrono::milliseconds(kScreenshotTimerMs));
  EXPECT_EQ(PngSize(path), std::make_pair(200, 100));
  EXPECT_EQ(IPlugAPPHost::sInstance, nullptr);  // the host is gone after the window
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/Corvalith/settings.ini"));
}

TEST(MainWindow, ScreenshotFailureSaysWhyAndQuitsWithFailure) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
  NoDisplay noDisplay;
  testing::internal::CaptureStderr();
  const int status = RunApplication(&MakeEditorPlug, dir.path() + "/no/such/folder/shot.png", false);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(status, 0);
  EXPECT_NE(said.find("Cannot save the screenshot"), std::string::npos) << said;
  EXPECT_NE(said.find("no/such/folder/shot.png"), std::string::npos) << said;
  // A failed save must not create the missing folders on its way.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/no"));
}

TEST(MainWindow, SaveWindowScreenshotNeedsAViewAndAPath) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
  EditorPlug plug{InstanceInfo{}};
  std::string error;
  EXPECT_FALSE(SaveWindowScreenshot(nullptr, dir.path() + "/a.png", error));
  EXPECT_FALSE(error.empty());
  igraphics::IGraphics* g = plug.OpenWindow(nullptr);
  ASSERT_NE(g, nullptr);
  // The view is valid here, so the empty path alone must cause the refusal.
  EXPECT_FALSE(SaveWindowScreenshot(g, "", error));
  EXPECT_TRUE(SaveWindowScreenshot(g, dir.path() + "/a.png", error));
  EXPECT_EQ(PngSize(dir.path() + "/a.png"), std::make_pair(200, 100));
  plug.CloseWindow();
}

TEST(MainWindow, ClientAreaSnapsToTheEditorSize) {
  // Must come before SDL_Init, which reads the driver name.
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* w = SDL_CreateWindow("t", 0, 0, 300, 300, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
  ASSERT_NE(w, nullptr);
  EditorPlug plug{InstanceInfo{}};
  // A zero width alone makes the size unusable, though the height is valid.
  plug.SetEditorSize(0, 100);
  vxSnapClientToEditor(w, &plug);  // no usable editor size: nothing happens
  int cw = 0, ch = 0;
  SDL_GetWindowSize(w, &cw, &ch);
  EXPECT_EQ(std::make_pair(cw, ch), std::make_pair(300, 300));
  plug.OpenWindow(nullptr);
  vxSnapClientToEditor(w, &plug);
  SDL_GetWindowSize(w, &cw, &ch);
  EXPECT_EQ(std::make_pair(cw, ch), std::make_pair(200, 100));
  // Passing no instrument only has to return without crashing; no size is checked afterwards.
  vxSnapClientToEditor(w, nullptr);
  plug.CloseWindow();
  SDL_DestroyWindow(w);
  SDL_Quit();
}

TEST(MainWindow, ShortcutsAndSizingInARunningWindow) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
  // The screenshot code has to add the separator itself. Without it the file would land beside
  // this folder and the search below would find nothing.
  ScopedEnv tmp("TMPDIR", dir.path().c_str());  // no trailing separator
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  EXPECT_EQ(RunApplication(&MakeScriptedPlug, "", true), 0);
  EXPECT_EQ(ScriptedPlug::ticks, 3);  // the quit shortcut ended the loop
  // The user's size, held to the editor's maximum (400 x 200), reaches the
  // editor; then the window snaps back to the editor's size.
  EXPECT_NE(std::find(ScriptedPlug::resizes.begin(), ScriptedPlug::resizes.end(), std::make_pair(400, 200)),
            ScriptedPlug::resizes.end());
  EXPECT_EQ(std::make_pair(ScriptedPlug::snappedW, ScriptedPlug::snappedH), std::make_pair(200, 100));
  // The window's buffer has the editor's bytes and size: the editor draws into it, no copy between.
  EXPECT_TRUE(ScriptedPlug::drawsInPlace);
  std::vector<std::string> shots;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("Corvalith_screenshot_", 0) == 0) shots.push_back(e.path().string());
  // Stops the test here if the count is wrong, since shots[0] is read next.
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(std::filesystem::path(shots[0]).filename().string().size(), std::string("Corvalith_screenshot_").size() + 15 + 4);
  // The picture has the snapped size, not the requested 500 x 400 or the clamped 400 x 200.
  EXPECT_EQ(PngSize(shots[0]), std::make_pair(200, 100));
}

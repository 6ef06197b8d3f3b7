#pragma once
// The application around the host: the main window on SDL2 (or none when
// there is no display), its commands and shortcuts, the idle timer and the
// unattended screenshot mode.
#include <functional>
#include <string>

#include "framework/host/IPlugAPPHost.h"

struct SDL_Window;

namespace iplug {

namespace igraphics {
class IGraphics;
}

// Command ids: one vocabulary for shortcuts, menus and the window.
enum EHostCommand : int {
  kCommandAbout = 40005,
  kCommandPreferences = 40006,
  kCommandQuit = 40007,
  kCommandHelp = 40008,
  kCommandLiveEdit = 40025,
  kCommandShowDrawnArea = 40026,
  kCommandShowFPS = 40027,
  kCommandShowControlBounds = 40028,
  kCommandSaveScreenshot = 40029,
  // Private message of the main window: tell the user the audio device stopped.
  kMessageAudioDeviceError = 0x8001,
};

constexpr int kScreenshotTimerMs = 500;
constexpr int kIdleTimerMs = 20;

// Runs the program: creates the host (and with it the instrument), starts
// devices unless noIO or screenshot mode, opens the main window and runs the
// event loop until the window is destroyed. Returns the exit status.
// afterVideo runs once the display is open (or found missing), before the
// instrument is made: work started there on another thread does not hold
// the dynamic loader's lock while the display's libraries load.
int RunApplication(PlugFactory factory, const std::string& screenshotPath, bool noIO,
                   const std::function<void()>& afterVideo = {});

// Queues a command for the main window (UI thread: menus drawn by the editor).
void PostHostCommand(int command);

// Writes the editor's current frame to path as PNG; false with the reason in
// error on a missing view or path, or when writing fails.
bool SaveWindowScreenshot(igraphics::IGraphics* view, const std::string& path, std::string& error);

// Makes the window's client area equal to the instrument's editor size.
void vxSnapClientToEditor(SDL_Window* window, IPlugAPP* plug);

} // namespace iplug

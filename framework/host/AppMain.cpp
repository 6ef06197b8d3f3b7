#include "framework/host/AppMain.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <signal.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "framework/graphics/IGraphics.h"
#include "framework/graphics/MessageBoxPlace.h"
#include "framework/host/Screenshot.h"
#include "framework/host/SettingsDialog.h"
#include "framework/host/XConnection.h"
#include "framework/platform/VXPlatform.h"


namespace iplug {
namespace {

using Clock = std::chrono::steady_clock;

// Size of the main window before the editor is attached.
constexpr int kInitialWindowSize = 300;
// SDL user events carry host commands in their code.
Uint32 gCommandEventType = static_cast<Uint32>(-1);
std::atomic<bool> gQuitSignal{false};
// The main window while it exists (none without a display).
SDL_Window* gHWND = nullptr;

void OnQuitSignal(int) { gQuitSignal.store(true); }

// A logout, a service manager or Ctrl+C in the terminal ends the program as
// Ctrl+Q does. The handlers are ours, with or without a display: SDL's own
// would only post a quit event that nothing reads until the start-up is done,
// and it leaves SIGHUP alone. SIGINT and SIGHUP stay ignored when the program
// was started with them ignored (in the background of a script, under nohup).
void InstallQuitSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sig != SIGTERM && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

// Copies w x h pixels of the editor's frame (premultiplied ARGB, as Cairo
// keeps it) into a window buffer of the given format.
void CopyPixels(int w, int h, const std::uint8_t* from, int fromPitch, Uint32 format, std::uint8_t* to, int toPitch) {
  if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
    // The same bytes; the window ignores the alpha byte.
    for (int y = 0; y < h; ++y)
      std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toPitch, from + static_cast<std::ptrdiff_t>(y) * fromPitch,
                  static_cast<std::size_t>(w) * 4);
    return;
  }
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, from, fromPitch, format, to, toPitch);
}

// Whether the editor can draw straight into a window buffer: the frame's
// size, and the frame's bytes (the window ignores the alpha byte of RGB888).
bool DrawableInPlace(const SDL_Surface* s, const igraphics::IFrame& f) {
  const Uint32 format = s->format->format;
  return (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) && !SDL_MUSTLOCK(s) && s->pixels &&
         s->w == f.width && s->h == f.height;
}

bool HasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    if (const char* v = std::getenv(var); v && *v) return true;
  return false;
}

// Centred on the work area, the screen less the desktop's panels: centred on
// the whole screen, a window as tall as the work area would have its bottom
// under a bottom panel. Its frame is not known before it is shown; the
// editor keeps the framed window on the work area once it is.
void CentreInWorkArea(SDL_Window* window) {
  int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0) display = 0;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return;
  }
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_SetWindowPosition(window, usable.x + std::max(0, (usable.w - w) / 2), usable.y + std::max(0, (usable.h - h) / 2));
}

// Opens a file with the desktop's default viewer: an argument vector, never a shell.
void OpenDocument(const std::string& path) {
  if (!vxmac::openWithDesktop(path)) std::fprintf(stderr, "Cannot start xdg-open to open \"%s\".\n", path.c_str());
}

class MainWindow {
public:
  MainWindow(bool hasVideo, const std::string& productName) : mHasVideo(hasVideo), mProductName(productName) {}

  IPlugAPPHost* Host() { return IPlugAPPHost::sInstance.get(); }
  IPlugAPP* Plug() { return Host() ? Host()->GetPlug() : nullptr; }
  igraphics::IGraphics* Graphics() { return Plug() ? Plug()->GetUI() : nullptr; }
  bool InScreenshotMode() { return Host() && !Host()->mScreenshotPath.empty(); }

  // No message box is opened once a quit signal came: it would hold the quit.
  void ShowMessage(const std::string& text, const std::string& caption) {
    if (!mHasVideo || InScreenshotMode() || gQuitSignal.load()) return;
    const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, static_cast<SDL_Window*>(igraphics::MessageBoxParent(gHWND)),
                                     caption.c_str(), text.c_str(), SDL_arraysize(ok), ok, nullptr};
    RunBox(data);
  }

  // The box with the window kept answering and drawn meanwhile.
  int RunBox(const SDL_MessageBoxData& data) {
    return igraphics::RunMessageBox(&data, [this](bool exposed) { Present(exposed); });
  }

  bool AskYesNo(const std::string& text, const std::string& caption) {
    if (!mHasVideo || InScreenshotMode() || gQuitSignal.load()) return false;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, static_cast<SDL_Window*>(igraphics::MessageBoxParent(gHWND)),
                                     caption.c_str(), text.c_str(),
                                     SDL_arraysize(buttons), buttons, nullptr};
    return RunBox(data) == 1;
  }

  // The main window; without video the editor is attached to no window.
  bool Create() {
    if (mHasVideo) {
      gHWND = SDL_CreateWindow(mProductName.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 kInitialWindowSize, kInitialWindowSize, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
      if (!gHWND || !SDL_GetWindowSurface(gHWND)) {
        std::fprintf(stderr, "Cannot open the main window (%s); running without one.\n", SDL_GetError());
        DestroySdlWindow();
        mHasVideo = false;
      }
    }
    FindXDisplay();
    OnInit();
    return true;
  }

  void OnInit() {
    IPlugAPP* plug = Plug();
    if (!plug) return;
    plug->OpenWindow(gHWND);
    if (igraphics::IGraphics* g = Graphics()) {
      g->SetWindow(gHWND);
      // A modal prompt keeps the window drawn from its own event loop.
      g->SetPresentFunction([this] { Present(true); });
    }
    if (gHWND) {
      SDL_SetWindowMinimumSize(gHWND, plug->GetMinWidth(), plug->GetMinHeight());
      SDL_SetWindowMaximumSize(gHWND, plug->GetMaxWidth(), plug->GetMaxHeight());
      if (plug->GetEditorWidth() > 0 && plug->GetEditorHeight() > 0)
        SDL_SetWindowSize(gHWND, plug->GetEditorWidth(), plug->GetEditorHeight());
      CentreInWorkArea(gHWND);
      SDL_ShowWindow(gHWND);
      Present(true);
    }
    if (InScreenshotMode()) mScreenshotDue = Clock::now() + std::chrono::milliseconds(kScreenshotTimerMs);
  }

  void OnScreenshotTimer() {
    mScreenshotDue.reset();
    std::string error;
    if (!SaveWindowScreenshot(Graphics(), Host()->mScreenshotPath, error)) {
      std::fprintf(stderr, "Cannot save the screenshot: %s.\n", error.c_str());
      mExitStatus = EXIT_FAILURE;
    }
    Destroy();
  }

  void OnSize() {
    IPlugAPP* plug = Plug();
    if (!plug || !gHWND) return;
    const Uint32 flags = SDL_GetWindowFlags(gHWND);
    if (flags & SDL_WINDOW_MINIMIZED) return;
    if (plug->GetHostResizeEnabled()) {
      int w = 0, h = 0;
      SDL_GetWindowSize(gHWND, &w, &h);
      plug->OnParentWindowResize(w, h);
    }
    if (!(flags & SDL_WINDOW_MAXIMIZED)) vxSnapClientToEditor(gHWND, plug);
    Present(true);
  }

  void OnCommand(int command) {
    IPlugAPP* plug = Plug();
    if (!plug) return;
    switch (command) {
      case kCommandAbout: plug->OnHostRequestingAboutBox(); break;
      case kCommandPreferences: OpenHostSettingsDialog(Graphics()); break;
      case kCommandQuit: Destroy(); break;
      case kCommandHelp:
        if (!plug->OnHostRequestingProductHelp()) ShowMessage("See the manual", mProductName);
        break;
      case kCommandSaveScreenshot: SaveScreenshotCommand(); break;
      case kMessageAudioDeviceError: ShowAudioDeviceError(); break;
      default: break;  // the debug commands do nothing here
    }
  }

  void SaveScreenshotCommand() {
    const std::string path = MenuScreenshotPath(TempFolder(), mProductName, std::time(nullptr));
    if (std::string error; !SaveWindowScreenshot(Graphics(), path, error)) {
      std::fprintf(stderr, "Cannot save the screenshot: %s.\n", error.c_str());
      ShowMessage("Failed to save screenshot", "Error");
      return;
    }
    std::fprintf(stderr, "Screenshot saved to %s\n", path.c_str());
    if (AskYesNo("Screenshot saved to:\n" + path + "\n\nOpen it?", "Screenshot Saved")) OpenDocument(path);
  }

  void ShowAudioDeviceError() {
    std::string text;
    if (!Host() || !Host()->ConsumeAudioError(text)) text = "The audio stream was closed by the driver.";
    ShowMessage("The audio device stopped working.\n\n" + text +
                    "\n\nThis usually means the device was disconnected or its driver was reset. Open Preferences "
                    "to pick a device and restart audio.",
                "Audio Device Error");
  }

  void OnKey(const SDL_KeyboardEvent& key) {
    const Uint16 mod = key.keysym.mod;
    if (!(mod & KMOD_CTRL)) return;
    const SDL_Keycode sym = key.keysym.sym;
    if (sym == SDLK_s && (mod & KMOD_SHIFT))
      OnCommand(kCommandSaveScreenshot);
    else if (sym == SDLK_q)
      OnCommand(kCommandQuit);
    else if (sym == SDLK_COMMA)
      OnCommand(kCommandPreferences);
  }

  // Detaches the editor, deletes the host (audio fades out and closes, MIDI
  // closes, the instrument is destroyed) and ends the loop.
  // What the program returns: failure when --screenshot could not save.
  int ExitStatus() const { return mExitStatus; }

  void Destroy() {
    if (mDestroyed) return;
    mDestroyed = true;
    if (IPlugAPP* plug = Plug()) plug->CloseWindow();
    IPlugAPPHost::sInstance.reset();
    DestroySdlWindow();
  }

  void DestroySdlWindow() {
    mXDisplay = nullptr;
    // The window's buffer goes with it.
    if (igraphics::IGraphics* g = Graphics()) g->DropFrameTarget(true);
    if (gHWND) SDL_DestroyWindow(gHWND);
    gHWND = nullptr;
    mShownW = mShownH = 0;
    mShownSurface = nullptr;
  }

  // Shows the editor's frame, copying it only when it changed. The editor
  // draws on the CPU, so its frame goes straight into the window's own pixel
  // buffer (memory shared with the X server where it offers it): no GPU
  // context, which would load the whole OpenGL driver into the process and
  // keep it resident. Where that buffer has the frame's size and layout the
  // editor draws in it directly, and the frame is held once, not twice.
  void Present(bool force) {
    igraphics::IGraphics* g = Graphics();
    if (!g || !gHWND) return;
    // SDL makes the buffer anew once the window's size changed, freeing the
    // old one in SDL_GetWindowSurface: the editor lets go of it before.
    if (g->FrameTarget()) {
      int w = 0, h = 0;
      SDL_GetWindowSize(gHWND, &w, &h);
      if (w != mShownSurfaceW || h != mShownSurfaceH) g->DropFrameTarget(true);
    }
    // The first frame goes straight into the window's buffer when that has
    // the frame's size already: drawn in a buffer of its own first, it would
    // fault in a whole frame of fresh pages and then be copied across.
    if (!g->FrameTarget() && g->FrameSerial() == 0) TargetWindowBuffer(*g);
    g->Draw();
    igraphics::IFrame f = g->GetFrame();
    if (!f.pixels || f.width <= 0 || f.height <= 0) return;
    if (!force && f.serial == mShownSerial && f.width == mShownW && f.height == mShownH) return;
    if (f.width != mShownW || f.height != mShownH) {
      mShownW = f.width;
      mShownH = f.height;
      // The editor chose a new size: the window follows.
      if (!(SDL_GetWindowFlags(gHWND) & SDL_WINDOW_MAXIMIZED)) vxSnapClientToEditor(gHWND, Plug());
    }
    // Made anew by SDL after the window changed size.
    SDL_Surface* s = SDL_GetWindowSurface(gHWND);
    // A buffer the editor drew into carries our mark; one without it is new,
    // and the one the editor held is gone (the window went to another size
    // and back): the frame is drawn again whole.
    if (g->FrameTarget() && (!s || s->userdata != &mFrameMark)) {
      g->DropFrameTarget(false);
      g->Draw();
      f = g->GetFrame();
      force = true;
    }
    if (!s) return;
    bool direct = g->FrameTarget() != nullptr;
    if (!direct && DrawableInPlace(s, f) && g->SetFrameTarget(static_cast<unsigned char*>(s->pixels), s->pitch)) {
      s->userdata = &mFrameMark;
      f = g->GetFrame();
      direct = force = true;
    }
    // After exactly one frame on the same buffer only what it drew is copied:
    // a knob turned sends a knob, not the window.
    const bool same = s == mShownSurface && s->w == mShownSurfaceW && s->h == mShownSurfaceH;
    if (!force && same && f.serial == mShownSerial + 1) {
      const int w = std::min(f.changedW, s->w - f.changedX), h = std::min(f.changedH, s->h - f.changedY);
      if (w > 0 && h > 0) {
        if (!direct) {
          const std::uint8_t* from = f.pixels + static_cast<std::ptrdiff_t>(f.changedY) * f.stride + 4 * f.changedX;
          auto* to = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(f.changedY) * s->pitch +
                     s->format->BytesPerPixel * f.changedX;
          CopyPixels(w, h, from, f.stride, s->format->format, to, s->pitch);
        }
        const SDL_Rect r = {f.changedX, f.changedY, w, h};
        SDL_UpdateWindowSurfaceRects(gHWND, &r, 1);
      }
    } else {
      if (!direct) {
        const int w = std::min(f.width, s->w), h = std::min(f.height, s->h);
        if (w < s->w || h < s->h) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        CopyPixels(w, h, f.pixels, f.stride, s->format->format, static_cast<std::uint8_t*>(s->pixels), s->pitch);
      }
      SDL_UpdateWindowSurface(gHWND);
    }
    mShownSurface = s;
    mShownSurfaceW = s->w;
    mShownSurfaceH = s->h;
    mShownSerial = f.serial;
    mXTouched = true;
  }

  void TargetWindowBuffer(igraphics::IGraphics& g) {
    SDL_Surface* s = SDL_GetWindowSurface(gHWND);
    igraphics::IFrame size;
    size.width = g.WindowWidth();
    size.height = g.WindowHeight();
    if (s && DrawableInPlace(s, size) && g.SetFrameTarget(static_cast<unsigned char*>(s->pixels), s->pitch))
      s->userdata = &mFrameMark;
  }

  void OnIdle() {
    IPlugAPP* plug = Plug();
    if (!plug) return;
    plug->OnIdle();
    if (Host()) {
      Host()->FlushMidiOutput();
      if (Host()->TakeDriverStop()) PostHostCommand(kMessageAudioDeviceError);
    }
    Present(false);
  }

  // The main window's procedure: one event of the window or the application.
  void MainDlgProc(const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
      Destroy();
    } else if (e.type == gCommandEventType) {
      OnCommand(e.user.code);
    } else if (e.type == SDL_KEYDOWN) {
      // The editor's own keys come before the host's shortcuts.
      igraphics::IGraphics* g = Graphics();
      if (!g || !g->ProcessSDLEvent(e)) OnKey(e.key);
    } else if (e.type == SDL_WINDOWEVENT) {
      if (igraphics::IGraphics* g = Graphics()) g->ProcessSDLEvent(e);
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: Destroy(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: OnSize(); break;
        case SDL_WINDOWEVENT_EXPOSED: Present(true); break;
        default: break;
      }
    } else if (igraphics::IGraphics* g = Graphics()) {
      // Mouse, wheel, text and drops go to the editor.
      if (g->ProcessSDLEvent(e)) Present(false);
    }
  }

  void Run() {
    // One clock read after each wait and one after each tick: the tick's own
    // time counts against the next wait, so ticks stay 20 ms apart.
    Clock::time_point now = Clock::now();
    Clock::time_point nextIdle = now + std::chrono::milliseconds(kIdleTimerMs);
    while (!mDestroyed) {
      if (gQuitSignal.load()) {
        Destroy();
        break;
      }
      Clock::time_point wake = nextIdle;
      if (mScreenshotDue && *mScreenshotDue < wake) wake = *mScreenshotDue;
      // Rounded up: a wait cut down to 0 ms while the tick is still ahead would
      // poll the X server over and over for the last fraction of a millisecond.
      const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
      if (mHasVideo && mXDisplay) {
        WaitOnX(static_cast<int>(std::max<std::int64_t>(waitMs, 0)), now);
      } else if (mHasVideo) {
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, waitMs > 0 ? static_cast<int>(waitMs) : 0)) {
          MainDlgProc(e);
          while (!mDestroyed && SDL_PollEvent(&e)) MainDlgProc(e);
        }
      } else if (waitMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      }
      if (mDestroyed) break;
      now = Clock::now();
      if (mScreenshotDue && now >= *mScreenshotDue) {
        OnScreenshotTimer();
        break;
      }
      if (now >= nextIdle) {
        OnIdle();
        nextIdle = now + std::chrono::milliseconds(kIdleTimerMs);
        now = Clock::now();
      }
    }
  }

private:
  // Under X: SDL's own wait reads the X socket about a dozen times a tick
  // even when nothing comes. Here the socket is polled once, and SDL is asked
  // only when its queue or Xlib's holds events or the socket has data. What
  // SDL defers by time (a focus change 200 ms after its events, the screen
  // saver held off every 30 s) also needs asking without new data: every
  // kPumpEveryMs for kPumpFollowMs after events came, otherwise every
  // kQuietPumpEveryMs. A pump reads the socket half a dozen times.
  // Now is the time the wait was computed from.
  void WaitOnX(int waitMs, Clock::time_point now) {
    SDL_Event e;
    const bool following = now - mLastEvents < std::chrono::milliseconds(kPumpFollowMs);
    const bool due = now - mLastPump >= std::chrono::milliseconds(following ? kPumpEveryMs : kQuietPumpEveryMs);
    bool events = SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0 || XQueuedEvents(mXDisplay);
    if (!events && !due) {
      if (waitMs <= 0) return;
      const bool flush = mXTouched || now - mLastFlush >= std::chrono::milliseconds(kPumpEveryMs);
      events = XWaitReadable(mXDisplay, waitMs, flush);
      if (flush) mLastFlush = now;
      mXTouched = false;
      if (!events) return;
    }
    mLastPump = mLastFlush = Clock::now();
    mXTouched = true;
    while (!mDestroyed && SDL_PollEvent(&e)) {
      events = true;
      MainDlgProc(e);
    }
    if (events) mLastEvents = mLastPump;
  }

  // The X connection of the window (null under any other video driver).
  void FindXDisplay() { mXDisplay = gHWND ? XConnectionOf(gHWND) : nullptr; }

  static constexpr int kPumpEveryMs = 100;
  static constexpr int kPumpFollowMs = 1000;
  static constexpr int kQuietPumpEveryMs = 5000;
  void* mXDisplay = nullptr;
  // Something may have written to the X connection or read from it since
  // the last wait flushed it: events pumped, a frame shown. A quiet wake
  // after a flushed one only waits on the socket (the flush reads it once
  // more, a system call and Xlib's locks); a flush every kPumpEveryMs sends
  // whatever else wrote.
  bool mXTouched = true;
  Clock::time_point mLastPump{};
  Clock::time_point mLastFlush{};
  Clock::time_point mLastEvents{};
  bool mHasVideo;
  std::string mProductName;
  // The size of the frame last shown (0 before the first).
  int mShownW = 0;
  int mShownH = 0;
  // The window buffer it went into, and that buffer's size then.
  const SDL_Surface* mShownSurface = nullptr;
  int mShownSurfaceW = 0;
  int mShownSurfaceH = 0;
  // The tag (its address) on a window buffer the editor draws into.
  char mFrameMark = 0;
  std::uint64_t mShownSerial = 0;
  bool mDestroyed = false;
  std::optional<Clock::time_point> mScreenshotDue;
  int mExitStatus = EXIT_SUCCESS;
};

} // namespace

void PostHostCommand(int command) {
  if (gCommandEventType == static_cast<Uint32>(-1)) return;
  SDL_Event e{};
  e.type = gCommandEventType;
  e.user.code = command;
  SDL_PushEvent(&e);
}

bool SaveWindowScreenshot(igraphics::IGraphics* view, const std::string& path, std::string& error) {
  if (!view) {
    error = "The editor is not open";
    return false;
  }
  view->Draw();
  const igraphics::IFrame f = view->GetFrame();
  return WritePngAtomically(f.pixels, f.width, f.height, f.stride, path, error);
}

void vxSnapClientToEditor(SDL_Window* window, IPlugAPP* plug) {
  if (!window || !plug) return;
  const int w = plug->GetEditorWidth();
  const int h = plug->GetEditorHeight();
  if (w <= 0 || h <= 0) return;
  int cw = 0, ch = 0;
  SDL_GetWindowSize(window, &cw, &ch);
  if (cw == w && ch == h) return;
  // SDL sizes the client area directly; position and stacking stay as they are.
  SDL_SetWindowSize(window, w, h);
}

int RunApplication(PlugFactory factory, const std::string& screenshotPath, bool noIO,
                   const std::function<void()>& afterVideo) {
  bool hasVideo = false;
  InstallQuitSignals();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's pixel buffer stays in plain memory: SDL would otherwise put
  // a GPU texture behind it (see Present).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (HasDisplay()) {
    hasVideo = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!hasVideo) std::fprintf(stderr, "No display (%s); the editor is drawn off-screen only.\n", SDL_GetError());
    // After SDL's own handler, which would end the program on any X error.
    if (const char* driver = hasVideo ? SDL_GetCurrentVideoDriver() : nullptr; driver && std::strcmp(driver, "x11") == 0)
      InstallXErrorLog();
  }
  if (hasVideo) gCommandEventType = SDL_RegisterEvents(1);
  if (afterVideo) afterVideo();

  // Load: the host and the instrument, settings, MIDI, parameters, audio.
  IPlugAPPHost* host = IPlugAPPHost::Create(factory);
  if (!screenshotPath.empty()) {
    host->mScreenshotPath = screenshotPath;
    host->mNoIO = true;
  } else {
    host->mNoIO = noIO;
  }
  MainWindow window(hasVideo, host->GetPlug()->GetProductName());
  host->SetMessageFunc([&window](const std::string& text, const std::string& caption) {
    window.ShowMessage(text, caption);
  });
  host->Init();

  // Loaded: the main window with its first frame, then the audio device
  // (opening a sound server's streams takes about 0.1 s, which the user
  // would otherwise wait for in front of an empty screen), then the loop
  // until the window is destroyed.
  window.Create();
  host->TryToChangeAudio();
  window.Run();
  window.Destroy();
  if (hasVideo) SDL_Quit();
  return window.ExitStatus();
}

} // namespace iplug

#pragma once
// The editor's drawing surface. The editor is laid out in design units and
// drawn at one scale into an off-screen ARGB image; the host's window only
// shows that image, so tests and screenshots need no display.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/plugin/IGEditorDelegate.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace iplug::igraphics {

// One finished frame: premultiplied ARGB32 pixels in native byte order
// (0xAARRGGBB words), rows of stride bytes.
struct IFrame {
  const std::uint8_t* pixels = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  std::uint64_t serial = 0; // grows by one with every frame drawn
};

// Buttons of a message box, and the answer (the id of the button pressed).
enum EMsgBoxType : int { kMB_OK = 0, kMB_OKCANCEL = 1, kMB_YESNOCANCEL = 3, kMB_YESNO = 4 };
enum EMsgBoxResult : int { kNoResult = 0, kOK = 1, kCANCEL = 2, kYES = 6, kNO = 7 };
using IMsgBoxCompletionHandlerFunc = std::function<void(EMsgBoxResult)>;

// An 8-bit-per-channel colour.
struct IColor {
  int A = 255, R = 0, G = 0, B = 0;
};

class IGraphics : public IEditorSurface {
public:
  static constexpr float kDefaultMinScale = 0.1f;
  static constexpr float kDefaultMaxScale = 10.0f;
  static constexpr float kScaleEpsilon = 1e-4f;
  static constexpr int kDefaultFPS = 60;

  IGraphics(IGEditorDelegate& dlg, int width, int height, int fps = kDefaultFPS,
            float scale = 1.0f);
  ~IGraphics() override;
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  IGraphics* AsGraphics() override { return this; }
  void OnParamValueFromDelegate(int paramIdx, double normalizedValue) override;

  IGEditorDelegate* GetDelegate() { return &mDelegate; }

  // Design size (layout units) and the draw scale.
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  float GetDrawScale() const { return mDrawScale; }
  // Pixels per point of the host window; 1 on this platform.
  float GetPlatformWindowScale() const { return 1.0f; }
  int FPS() const { return mFPS; }
  // Window (pixel) size: design size times draw scale, rounded.
  int WindowWidth() const;
  int WindowHeight() const;

  // Asks the delegate to constrain (width, height), clamps the scale to the
  // scale constraints and, when anything changed, remakes the frame at the
  // new size and tells the delegate the new window size.
  void Resize(int width, int height, float scale, bool needsPlatformResize = true);
  void SetScaleConstraints(float lo, float hi);
  float GetMinScale() const { return mMinScale; }
  float GetMaxScale() const { return mMaxScale; }

  void SetAllControlsDirty() { mDirty = true; }
  bool IsDirty() const { return mDirty; }
  // Draws the editor into the frame when something is dirty. Returns true
  // when a new frame was drawn.
  bool Draw();
  // The current frame (drawn first when it never was).
  IFrame GetFrame();
  std::uint64_t FrameSerial() const { return mSerial; }
  // Saves the current frame as PNG through the save helper.
  bool WritePNG(const std::string& path);

  void EnableTooltips(bool enable) { mTooltips = enable; }
  bool TooltipsEnabled() const { return mTooltips; }
  void SetBackgroundColor(const IColor& c);
  // The host's window (an SDL_Window), null while the editor has none.
  void* GetWindow() const { return mWindow; }
  void SetWindow(void* window) override { mWindow = window; }

  // A modal message box over the editor's window; the answer is known when
  // the call returns and is also handed to the completion handler. Without a
  // window nothing is shown and the answer is kNoResult, so an editor drawn
  // off-screen never waits for a click.
  EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                               IMsgBoxCompletionHandlerFunc completionHandler = nullptr);

private:
  void MakeSurface_();
  // The image exists and cairo could make it.
  bool SurfaceReady_() const;
  void DrawBackground_(cairo_t* cr);

  IGEditorDelegate& mDelegate;
  int mWidth;
  int mHeight;
  int mFPS;
  float mDrawScale;
  float mMinScale = kDefaultMinScale;
  float mMaxScale = kDefaultMaxScale;
  bool mDirty = true;
  bool mTooltips = true;
  IColor mBackground{255, 24, 26, 32};
  std::uint64_t mSerial = 0;
  void* mWindow = nullptr;
  cairo_surface_t* mSurface = nullptr;
};

// The factory the plug-in installs: a graphics object for the delegate.
std::unique_ptr<IEditorSurface> MakeGraphics(IGEditorDelegate& dlg, int width, int height,
                                             int fps = IGraphics::kDefaultFPS, float scale = 1.0f);

} // namespace iplug::igraphics

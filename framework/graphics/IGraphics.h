#pragma once
// The editor's drawing surface and control list. The editor is laid out in
// design units and drawn at one scale into an off-screen ARGB image; the
// host's window only shows that image, so tests and screenshots need no
// display. Input arrives through the entry points below, from the SDL window
// (ProcessSDLEvent) or from anything that drives the editor the same way.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/graphics/IBitmap.h"
#include "framework/graphics/ICachedImage.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphicsStructs.h"
#include "framework/graphics/IPopupMenu.h"
#include "framework/plugin/IGEditorDelegate.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;
union SDL_Event;

namespace iplug::igraphics {

class IPopupMenuControl;
class ICornerResizerControl;
class IPromptControl;
class IPromptProvider;
struct IPromptRequest;
struct IFilePlace;

// One finished frame: premultiplied ARGB32 pixels in native byte order
// (0xAARRGGBB words), rows of stride bytes.
struct IFrame {
  const std::uint8_t* pixels = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  std::uint64_t serial = 0; // grows by one with every frame drawn
  // The pixels the newest frame drew anew (x, y, width, height): the rest
  // is as the frame before left it.
  int changedX = 0, changedY = 0, changedW = 0, changedH = 0;
};

// One text drawn in a frame: the control that drew it (null for the
// framework's own overlays), the string, the box of its advance and the
// font's ascent and descent where it was placed, and the box it was given.
struct ITextRecord {
  const IControl* control = nullptr;
  std::string text;
  IRECT box;
  IRECT bounds;
};

// Buttons of a message box, and the answer (the id of the button pressed).
enum EMsgBoxType : int { kMB_OK = 0, kMB_OKCANCEL = 1, kMB_YESNOCANCEL = 3, kMB_YESNO = 4 };
enum EMsgBoxResult : int { kNoResult = 0, kOK = 1, kCANCEL = 2, kYES = 6, kNO = 7 };
using IMsgBoxCompletionHandlerFunc = std::function<void(EMsgBoxResult)>;

enum class EFileAction { Open, Save };
enum class EUIResizerMode { Scale, Size };

// Text enlargement of the large-label rule: while the flag is on and the
// counter is 0, texts of 11.5 units or less are measured and drawn larger.
extern bool gVxLargeUiText;
extern int gVxLargeUiTextOff;

class IGraphics : public IEditorSurface {
public:
  static constexpr float kDefaultMinScale = 0.1f;
  static constexpr float kDefaultMaxScale = 10.0f;
  static constexpr float kScaleEpsilon = 1e-4f;
  static constexpr int kDefaultFPS = 60;
  // The large-label rule: texts this size or smaller grow by up to this factor.
  static constexpr float kLargeLabelMaxSize = 11.5f;
  static constexpr float kLargeLabelFactor = 1.15f;
  // Below scale 1 those texts grow by up to 1 / scale, at most by this.
  static constexpr float kSmallScaleMaxGrowth = 1.15f;
  // Controls bound to one parameter that a dispatch copies without allocating.
  static constexpr int kMaxControlsPerParam = 32;
  // A quiet frame asks the controls that poll while hidden at least once in
  // this many frames (and at once after a parameter changed).
  static constexpr int kHiddenPollFrames = 5;
  // A quiet frame asks the controls that poll on change at least once in
  // this many frames (and at once after the change stamp moved): what they
  // read beyond the stamp (a finished load, a preference) shows within 200 ms.
  static constexpr int kWatchPollFrames = 10;
  // Wheel notches with the pointer held within this slack of the last belong
  // to one gesture, however far apart in time: only a move of the pointer
  // ends it.
  static constexpr float kWheelLatchSlack = 3.0f;

  using IKeyHandlerFunc = std::function<bool(const IKeyPress& key, bool isUp)>;
  using IDirtyHookFunc = std::function<void(IControl*)>;
  using IControlFunction = std::function<void(IControl&)>;

  IGraphics(IGEditorDelegate& dlg, int width, int height, int fps = kDefaultFPS, float scale = 1.0f);
  ~IGraphics() override;
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  IGraphics* AsGraphics() override { return this; }
  void OnParamValueFromDelegate(int paramIdx, double normalizedValue) override;

  IGEditorDelegate* GetDelegate() { return &mDelegate; }

  // ---- size and scale -----------------------------------------------------
  // Design size (layout units) and the draw scale.
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  IRECT GetBounds() const { return IRECT(0.0f, 0.0f, static_cast<float>(mWidth), static_cast<float>(mHeight)); }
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
  void SetLayoutOnResize(bool on) { mLayoutOnResize = on; }

  // ---- the control list -----------------------------------------------------
  // Appends the control; attach order is draw and resize order, hits walk it
  // backwards. OnInit and OnAttached run inside this call and may attach
  // more controls. Returns the control.
  IControl* AttachControl(IControl* control, int tag = kNoTag, const char* group = "");
  // Marks the control (and its children) for removal: it stops drawing and
  // taking input at once and is deleted after the current event.
  void RemoveControl(IControl* control);
  void RemoveControlWithTag(int tag);
  void RemoveAllControls();
  // Moves the control in the list to just before `beneath` (to the end when
  // that is null or not attached), so that it draws over everything attached
  // before that one, controls attached later included, and takes their hits.
  // Inside an event the move waits for the event's end, as removals do.
  void RaiseControl(IControl* control, const IControl* beneath = nullptr);
  // Draws the attached control after every other one, those attached later
  // (a page built when first shown) included; the popup menu, the prompt and
  // the corner resizer still draw over it. Its place in the list, and so its
  // hits, stay. Null: none.
  void SetTopLayer(IControl* control) { mTopLayer = control; }
  // Controls in list order, including those marked for removal (check
  // IsRemoved); null for an index out of range.
  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControl(int idx) const;
  int GetControlIdx(const IControl* control) const;
  bool IsRemoved(const IControl* control) const;
  IControl* GetControlWithTag(int tag) const;
  // The tag the control was attached with (kNoTag for none).
  int GetControlTag(const IControl* control) const;
  // Changes whenever a control is attached, marked for removal or deleted,
  // in any editor of the process, so a value found by walking the control
  // list holds while the serial it was found at is current.
  std::uint64_t ControlsSerial() const { return mControlsSerial; }
  // Changes whenever a control of this editor is bound to another parameter
  // (a rebound control changes no list, so ControlsSerial does not see it).
  std::uint64_t BindingsSerial() const { return mBindingsSerial; }
  // Every live control bound to the parameter, in list order.
  void ForControlWithParam(int paramIdx, const IControlFunction& f);
  void ForAllControls(const IControlFunction& f);
  void ForControlInGroup(const char* group, const IControlFunction& f);
  void HideControl(int paramIdx, bool hide);
  void DisableControl(int paramIdx, bool disable);

  // ---- state kept per window -------------------------------------------------
  // One object the code above the framework ties to this window. It goes
  // with the window, after the controls, so a closed window leaves none of
  // its state behind. Reached through a const window too: it is not part of
  // what the window draws.
  struct IWindowState {
    virtual ~IWindowState() = default;
  };
  IWindowState* GetWindowState() const { return mWindowState.get(); }
  void SetWindowState(std::unique_ptr<IWindowState> state) const { mWindowState = std::move(state); }

  // ---- redraw ---------------------------------------------------------------
  void SetAllControlsDirty();
  void SetAllControlsClean();
  // An area that must be drawn again (a control moved, hid or went away).
  void SetRectDirty(const IRECT& r);
  // Polls every visible control; true when something needs drawing.
  bool IsDirty();
  // Draws the editor into the frame when something is dirty. Returns true
  // when a new frame was drawn.
  bool Draw();
  // The current frame (drawn first when it never was).
  IFrame GetFrame();
  // Draws from now on into pixels the caller owns (a window's own buffer):
  // WindowWidth() x WindowHeight() ARGB32 rows `stride` bytes apart. The
  // frame drawn so far is copied in, so nothing is drawn again (nothing is
  // copied while the next draw redraws the whole frame). False (and
  // nothing changed) for another size or a stride Cairo cannot draw with.
  bool SetFrameTarget(unsigned char* pixels, int stride);
  // The caller's pixels, or null while the frame is in a buffer of its own.
  const unsigned char* FrameTarget() const { return mTarget; }
  // Back to a buffer of its own before the caller's pixels go away: with
  // `keep` the frame is copied out of them, else (they are gone already) it
  // is drawn again whole.
  void DropFrameTarget(bool keep);
  std::uint64_t FrameSerial() const { return mSerial; }
  // Saves the current frame as PNG through the save helper.
  bool WritePNG(const std::string& path);
  // Called with each control found dirty while the regions to redraw are collected.
  void SetDirtyHook(IDirtyHookFunc f) { mDirtyHook = std::move(f); }
  // The count that moves whenever what the controls that poll on change show
  // may have changed outside them (IControl::SetPollsOnChange); without
  // one, the delegate's parameter change count.
  void SetChangeStamp(std::function<std::uint64_t()> stamp);
  void SetBackgroundColor(const IColor& c);
  // OnGUIIdle of every control that wants the tick; the host calls it once per idle tick.
  void OnGUIIdle();
  // The host's presenter: shows the current frame in the window (used while
  // a modal prompt runs its own event loop).
  void SetPresentFunction(std::function<void()> f) { mPresentFunc = std::move(f); }
  void Present() {
    if (mPresentFunc) mPresentFunc();
  }

  // ---- input entry points (design units) --------------------------------------
  void OnMouseDown(const std::vector<IMouseInfo>& points);
  void OnMouseUp(const std::vector<IMouseInfo>& points);
  void OnMouseDrag(const std::vector<IMouseInfo>& points);
  // True when a control took the double click.
  bool OnMouseDblClick(float x, float y, const IMouseMod& mod);
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float delta);
  // True when the pointer is over a control.
  bool OnMouseOver(float x, float y, const IMouseMod& mod);
  void OnMouseOut();
  // The focused control first, then the control under the point, then the
  // key handler. True when something took the key.
  bool OnKeyDown(float x, float y, const IKeyPress& key);
  bool OnKeyUp(float x, float y, const IKeyPress& key);
  void OnDrop(const char* str, float x, float y);
  void OnDropMultiple(const std::vector<const char*>& paths, float x, float y);
  // Translates one SDL event (mouse, wheel, keys, text, drops) into the entry
  // points above. True when the editor took it.
  bool ProcessSDLEvent(const SDL_Event& e);

  // The control under the point that takes mouse input (topmost first), or null.
  IControl* GetMouseControl(float x, float y, bool mouseOver = false) const;
  IControl* GetCapturedControl() const { return mCapture; }
  void ReleaseMouseCapture() { mCapture = nullptr; }
  IControl* GetMouseOverControl() const { return mMouseOver; }
  // True while the pointer rests where the window found it (the position the
  // desktop reports when the window opens under it), before any move.
  bool PointerRestsWhereFound() const { return mPointerFoundResting; }
  // Counts the presses of any button (a double click's second one too): a
  // control that shows something while the pointer rests can tell a click came.
  std::uint64_t PressSerial() const { return mPressSerial; }
  // Where the pointer was last seen over the editor; false before it was.
  bool GetMouseOverPoint(float& x, float& y) const {
    x = mMouseOverX;
    y = mMouseOverY;
    return mMouseOverKnown;
  }
  void SetKeyHandlerFunc(IKeyHandlerFunc f) { mKeyHandler = std::move(f); }
  // The control that takes keys before anything else (a text field).
  void SetKeyFocus(IControl* control) { mKeyFocus = control; }
  IControl* GetKeyFocus() const { return mKeyFocus; }
  // "A text entry is open": set by the program's own fields while they have the keyboard.
  void SetTextEntryOpen(bool open);
  bool TextEntryOpen() const { return mTextEntryOpen; }

  // ---- the rest of a double-click that closed a pop-up ------------------------------
  // A pop-up menu, list or overlay calls this when it closes. Closed by a
  // press (or its release), the second press of that double-click, within
  // the double-click interval of the first, goes to no control: the control
  // that lay beneath does not take it as a double-click of its own (a knob
  // there would reset to its default). Closed by a key or a load, nothing
  // is held back.
  void NoteOverlayClosed();
  // The double-click interval in milliseconds: the desktop's unless set.
  int DoubleClickMs() const;
  void SetDoubleClickMs(int ms) { mDoubleClickMs = ms; }

  // ---- pop-up menus, overlays of the framework -----------------------------------------
  void AttachPopupMenuControl(const IText& text = IText(14.0f), const IRECT& bounds = IRECT());
  IPopupMenuControl* GetPopupMenuControl() const { return mPopupControl.get(); }
  // Opens the menu below the anchor (above when it does not fit); the choice
  // arrives in control.OnPopupMenuSelection.
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& anchor, int valIdx = 0);
  void CreatePopupMenu(IControl& control, IPopupMenu& menu, float x, float y, int valIdx = 0);
  void AttachCornerResizer(EUIResizerMode mode = EUIResizerMode::Scale, bool layoutOnResize = false,
                           const IColor& color = IColor(40, 100, 120, 180),
                           const IColor& mouseOverColor = IColor(80, 120, 160, 220),
                           const IColor& dragColor = IColor(120, 140, 180, 255), float size = 16.0f);
  ICornerResizerControl* GetCornerResizer() const { return mCornerResizer.get(); }
  void EnableTooltips(bool enable);
  bool TooltipsEnabled() const { return mTooltips; }
  void EnableMouseOver(bool enable) { mHandleMouseOver = enable; }
  bool MouseOverEnabled() const { return mHandleMouseOver; }

  // ---- dialogs and desktop services -----------------------------------------------
  // A modal message box over the editor's window; the answer is known when
  // the call returns and is also handed to the completion handler. Without a
  // window nothing is shown and the answer is kNoResult, so an editor drawn
  // off-screen never waits for a click.
  EMsgBoxResult ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                               IMsgBoxCompletionHandlerFunc completionHandler = nullptr);
  // Synchronous file, folder and colour prompts. The answer is empty (false
  // for the colour) when the prompt was cancelled or nothing can show it.
  // fileName carries a suggested name in and the chosen path out.
  // The title says what is opened or saved ("Load Impulse Response"); none
  // gives the plain "Open file" or "Save file".
  void PromptForFile(std::string& fileName, std::string& path, EFileAction action = EFileAction::Open,
                     const char* ext = "", const char* title = nullptr);
  bool PromptForDirectory(std::string& dir);
  bool PromptForColor(IColor& color, const char* title = "");
  // The folders the file panel offers beside home and documents (label, path).
  void SetFilePlaces(std::vector<std::pair<std::string, std::string>> places) { mFilePlaces = std::move(places); }
  // The folder in which a prompt for these extensions last answered, for as
  // long as the program runs; empty when none has.
  static std::string LastPromptFolder(const std::string& ext);
  static void ForgetPromptFolders();
  // Where the last folders are kept between runs (the program's settings):
  // read for a kind the run has not answered yet, written with each answer.
  using PromptFolderRead = std::string (*)(const std::string& kind);
  using PromptFolderWrite = void (*)(const std::string& kind, const std::string& folder);
  static void SetPromptFolderMemory(PromptFolderRead read, PromptFolderWrite write);
  // Who answers the prompts; null restores the default (the window's dialog).
  void SetPromptProvider(std::shared_ptr<IPromptProvider> provider) { mPromptProvider = std::move(provider); }
  // The in-window prompt shown while a prompt is open (null otherwise).
  IPromptControl* GetPromptControl() const { return mPromptControl.get(); }
  int ModalDepth() const { return mModalDepth; }
  bool OpenURL(const char* url);
  // Dragging files out of the editor has no equivalent here: always false.
  bool InitiateExternalFileDragDrop(const char* path, const IRECT& iconBounds);
  bool SetTextInClipboard(const char* text);
  bool GetTextFromClipboard(std::string& text);
  void SetMouseCursor(ECursor cursor);
  ECursor GetMouseCursor() const { return mCursor; }
  void HideMouseCursor(bool hide);
  bool MouseCursorHidden() const { return mCursorHidden; }
  // The host's window (an SDL_Window), null while the editor has none.
  void* GetWindow() const { return mWindow; }
  void SetWindow(void* window) override { mWindow = window; }

  // ---- drawing (valid inside Draw; design units) ----------------------------------------
  void FillRect(const IColor& c, const IRECT& r, const IBlend* blend = nullptr);
  void FillRect(const IPattern& p, const IRECT& r, const IBlend* blend = nullptr);
  void DrawRect(const IColor& c, const IRECT& r, const IBlend* blend = nullptr, float thickness = 1.0f);
  void FillRoundRect(const IColor& c, const IRECT& r, float cr, const IBlend* blend = nullptr);
  void FillRoundRect(const IPattern& p, const IRECT& r, float cr, const IBlend* blend = nullptr);
  void FillRoundRect(const IColor& c, const IRECT& r, float tl, float tr, float br, float bl,
                     const IBlend* blend = nullptr);
  void DrawRoundRect(const IColor& c, const IRECT& r, float cr, const IBlend* blend = nullptr,
                     float thickness = 1.0f);
  void FillEllipse(const IColor& c, const IRECT& r, const IBlend* blend = nullptr);
  void DrawEllipse(const IColor& c, const IRECT& r, const IBlend* blend = nullptr, float thickness = 1.0f);
  void FillCircle(const IColor& c, float cx, float cy, float radius, const IBlend* blend = nullptr);
  void FillCircle(const IPattern& p, float cx, float cy, float radius, const IBlend* blend = nullptr);
  void DrawCircle(const IColor& c, float cx, float cy, float radius, const IBlend* blend = nullptr,
                  float thickness = 1.0f);
  void DrawLine(const IColor& c, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                float thickness = 1.0f);
  void FillTriangle(const IColor& c, float x1, float y1, float x2, float y2, float x3, float y3,
                    const IBlend* blend = nullptr);
  // Arc around (cx, cy); angles in degrees, 0 at the top, clockwise.
  void DrawArc(const IColor& c, float cx, float cy, float radius, float a1, float a2, const IBlend* blend = nullptr,
               float thickness = 1.0f);
  // Paths.
  void PathClear();
  void PathMoveTo(float x, float y);
  void PathLineTo(float x, float y);
  void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2);
  void PathQuadraticBezierTo(float cx, float cy, float x2, float y2);
  void PathArc(float cx, float cy, float r, float a1, float a2);
  void PathRect(const IRECT& r);
  void PathRoundRect(const IRECT& r, float cr);
  void PathEllipse(const IRECT& r);
  void PathClose();
  void PathFill(const IPattern& p, const IBlend* blend = nullptr, bool preserve = false);
  void PathStroke(const IPattern& p, float thickness, const IStrokeOptions& options = IStrokeOptions(),
                  const IBlend* blend = nullptr, bool preserve = false);
  // Transforms and clips, undone by the matching pop.
  void PathTransformSave();
  void PathTransformRestore();
  void PathTransformTranslate(float x, float y);
  void PathTransformScale(float s);
  void PathTransformRotate(float degrees);
  void PushClip(const IRECT& r, float cornerRadius = 0.0f);
  void PopClip();
  // Layers: everything drawn between the two calls is composited at once with the opacity.
  void StartLayer();
  void EndLayer(float opacity = 1.0f);
  // Bitmaps.
  void DrawBitmap(const IBitmap& bitmap, const IRECT& dest, const IBlend* blend = nullptr);
  // Scaled to fill dest.
  void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& dest, const IBlend* blend = nullptr);
  // Text.
  bool LoadFont(const char* fontID, const char* fileName);
  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
  // Width of the text in design units; bounds becomes the text's box placed
  // in bounds as DrawText would place it.
  float MeasureText(const IText& text, const char* str, IRECT& bounds) const;
  // Width of the text at its own size, as drawn in a box wide enough for it.
  // A box left by an earlier measure would fit the text to that width.
  float MeasureTextWidth(const IText& text, const char* str) const {
    IRECT box;
    return MeasureText(text, str, box);
  }
  // The text size after the large-label rule for this text in this box.
  float EffectiveTextSize(const IText& text, const char* str, const IRECT& bounds) const;
  // While set, every text drawn is appended to the list (the layout checks read it).
  void SetTextRecorder(std::vector<ITextRecord>* out) { mTextRecorder = out; }
  // The drawing context of the current frame (null outside Draw).
  cairo_t* GetDrawContext() const { return mCR; }
  // Kept pictures. BeginCached answers false when the picture kept for the key
  // at this area (design units under the current transform) still holds; it
  // has then been composited and nothing needs drawing. Otherwise it answers
  // true, and everything drawn until EndCached goes into the picture, which
  // EndCached then composites. Drawing outside the area is cut off.
  bool BeginCached(ICachedImage& cache, const IRECT& area, std::uint64_t key);
  // Draws part of a kept picture again: answers false, doing nothing, when no
  // picture is kept for this area and transform (the caller then draws it
  // whole through BeginCached). Otherwise the part, rounded out to whole
  // pixels, is cleared, the picture takes the new key, and everything drawn
  // until EndCached lands in the picture cut to the part; the rest of the
  // picture stays as it was. Drawing calls that look at the clip (rounded
  // rectangles) may take shortcuts there, so a picture drawn in parts should
  // keep to plain rectangles, lines and text to stay true to a whole drawing.
  bool BeginCachedPart(ICachedImage& cache, const IRECT& area, const IRECT& part, std::uint64_t key);
  void EndCached(ICachedImage& cache);
  // Pictures drawn into kept images so far (for tests and benchmarks).
  std::uint64_t CachedRenders() const { return mCachedRenders; }

private:
  struct Entry {
    std::unique_ptr<IControl> control;
    int tag = kNoTag;
    bool removed = false;
    // Its class answers IsDirty itself: asked every frame (IControl::PollsDirty).
    bool polls = true;
  };
  // Counts nested dispatches so that removals wait for the outermost to end.
  class DispatchScope_ {
  public:
    explicit DispatchScope_(IGraphics& g) : mG(g) { ++mG.mDispatchDepth; }
    ~DispatchScope_() {
      if (--mG.mDispatchDepth == 0) {
        mG.PurgeRemoved_();
        mG.ApplyRaises_();
      }
    }
    DispatchScope_(const DispatchScope_&) = delete;
    DispatchScope_& operator=(const DispatchScope_&) = delete;

  private:
    IGraphics& mG;
  };

  void MakeSurface_();
  bool SurfaceReady_() const;
  void DrawBackground_(cairo_t* cr);
  void DrawControl_(IControl& c);
  void PurgeRemoved_();
  void ApplyRaises_();
  void MarkRemoved_(IControl* control);
  void ForgetPointersTo_(IControl* control);
  // The framework's own overlays, topmost first, that may take the input.
  IControl* ModalOverlay_() const;
  void MouseDown_(const IMouseInfo& info);
  void OnPopupMenuClosed_(IControl* caller, IPopupMenu* chosen, int valIdx);
  void RunPrompt_(const IPromptRequest& request, std::string& text);
  std::vector<IFilePlace> FilePlaces_(const std::string& last) const;
  static void RememberPromptFolder_(const std::string& kind, const std::string& folder);
  static inline PromptFolderRead sPromptFolderRead = nullptr;
  static inline PromptFolderWrite sPromptFolderWrite = nullptr;
  void SetPattern_(const IPattern& p, const IBlend* blend);
  void SetColor_(const IColor& c, const IBlend* blend);
  // Drawing goes into the kept picture through its own context until EndCached.
  void StartRecording_(ICachedImage& cache, cairo_t* recorder, std::uint64_t key);
  void ApplyTooltipOnHover_(IControl* over);
  void LeaveMouseOver_();
  IControl* LatchedWheelTarget_(float x, float y) const;
  // True (once) for a double-click whose first press closed a pop-up.
  bool SwallowsRestOfDoubleClick_();
  friend class IControl;
  friend class IPopupMenuControl;
  friend class IPromptControl;

  IGEditorDelegate& mDelegate;
  // Before the controls, so destroyed after them.
  mutable std::unique_ptr<IWindowState> mWindowState;
  int mWidth;
  int mHeight;
  int mFPS;
  float mDrawScale;
  float mMinScale = kDefaultMinScale;
  float mMaxScale = kDefaultMaxScale;
  bool mLayoutOnResize = false;
  bool mTooltips = true;
  bool mHandleMouseOver = true;
  bool mTextEntryOpen = false;
  bool mCursorHidden = false;
  bool mAllDirty = true;
  ECursor mCursor = ECursor::ARROW;
  IColor mBackground{255, 24, 26, 32};
  std::uint64_t mSerial = 0;
  // The device pixels the newest frame drew (x0, y0, x1, y1).
  int mChanged[4] = {0, 0, 0, 0};
  std::uint64_t mCachedRenders = 0;
  void* mWindow = nullptr;
  cairo_surface_t* mSurface = nullptr;
  unsigned char* mTarget = nullptr; // the caller's pixels mSurface draws into, if any
  cairo_t* mCR = nullptr;
  std::vector<Entry> mControls;
  std::uint64_t mControlsSerial = 0;
  void ControlsChanged_();
  std::vector<ITextRecord>* mTextRecorder = nullptr;
  const IControl* mDrawing = nullptr;
  // The clip of the control being drawn (empty: none), for the text records.
  IRECT mDrawClip;
  // For each parameter the indices of the controls bound to it, made again
  // when the list or a binding changed since (mParamIndexSerial 0: stale).
  std::vector<std::vector<int>> mParamIndex;
  std::uint64_t mParamIndexSerial = 0;
  std::uint64_t mBindingsSerial = 0;
  void InvalidateParamIndex_() {
    mParamIndexSerial = 0;
    ++mBindingsSerial;
  }
  // A control of one of the lists below: its address beside its index, so
  // that a walk in which no control went away needs not read the list.
  struct Poller_ {
    IControl* control;
    int idx;
  };
  // The controls that want the idle tick, made again when the list or a
  // control's wish changed since (mIdleListSerial 0: stale).
  std::vector<Poller_> mIdleList;
  std::uint64_t mIdleListSerial = 0;
  void InvalidateIdleList_() { mIdleListSerial = 0; }
  // The controls that poll and show (those that poll on change apart), and
  // those that poll while hidden, for the quiet frames: made again when the
  // list, a hide or a parent changed since (0: stale).
  std::vector<Poller_> mPollList;
  std::vector<Poller_> mWatchPollList;
  std::vector<Poller_> mHiddenPollList;
  std::uint64_t mPollListSerial = 0;
  const std::vector<Poller_>& PollList_();
  // False when the control went away since the poll list was made.
  bool PollerLive_(const Poller_& p) const {
    return mControlsSerial == mPollListSerial || !mControls[static_cast<std::size_t>(p.idx)].removed;
  }
  void InvalidatePollList_() { mPollListSerial = 0; }
  // Whether this quiet frame asks the pollers that poll on change; with
  // take, the frame counts as one that asked them.
  bool WatchPollDue_(bool take);
  std::function<std::uint64_t()> mChangeStamp;
  bool mWatchPollDue = true;
  bool mWatchHeld = false;
  int mWatchPollWait = 0;
  std::uint64_t mWatchStamp = 0;
  // The hidden pollers are asked by the first quiet frame after the lists
  // were made, after a parameter changed, and otherwise every
  // kHiddenPollFrames frames: what they keep going serves other controls.
  bool HiddenPollDue_();
  bool mHiddenPollDue = true;
  int mHiddenPollWait = 0;
  std::uint64_t mHiddenPollChanges = 0;
  // For each control (by address: the pointer asked about may be gone) its
  // index in the list, made again when the list changed since (0: stale).
  mutable std::unordered_map<const IControl*, int> mIdxOf;
  mutable std::uint64_t mIdxOfSerial = 0;
  // For each tag the index of the latest control attached with it, made
  // again when the list changed since (0: stale).
  mutable std::unordered_map<int, int> mTagIndex;
  mutable std::uint64_t mTagIndexSerial = 0;
  // A control was marked dirty, or one animates: the next frame asks every
  // control; otherwise only those that poll.
  bool mMarked = true;
  void NoteMarked_() { mMarked = true; }
  const std::vector<int>* ControlsOfParam_(int paramIdx);
  int mDispatchDepth = 0;
  bool mPurgeWanted = false;
  // Moves asked for during an event: (control, the one it goes before).
  std::vector<std::pair<IControl*, const IControl*>> mRaises;
  IRECT mInvalid;
  IControl* mCapture = nullptr;
  IControl* mMouseOver = nullptr;
  float mMouseOverX = 0.0f, mMouseOverY = 0.0f;
  bool mMouseOverKnown = false;
  bool mPointerFoundResting = false;
  IControl* mKeyFocus = nullptr;
  IControl* mWheelTarget = nullptr;
  // While a press or its release is handled: when that press came (steady
  // clock, ms). The press that last closed a pop-up (-1: none), and the
  // double-click interval (-1: the desktop's, read when first needed).
  bool mInPress = false;
  std::int64_t mPressMs = -1;
  std::uint64_t mPressSerial = 0;
  std::int64_t mClosedPressMs = -1;
  mutable int mDoubleClickMs = -1;
  float mWheelX = 0.0f, mWheelY = 0.0f;
  IKeyHandlerFunc mKeyHandler;
  IDirtyHookFunc mDirtyHook;
  std::function<void()> mPresentFunc;
  std::unique_ptr<IPopupMenuControl> mPopupControl;
  std::unique_ptr<ICornerResizerControl> mCornerResizer;
  IControl* mTopLayer = nullptr;
  std::unique_ptr<IPromptControl> mPromptControl;
  std::shared_ptr<IPromptProvider> mPromptProvider;
  std::vector<std::pair<std::string, std::string>> mFilePlaces;
  int mModalDepth = 0;
  // SDL input state: the last pointer position (design units), the pressed
  // buttons, the files of a drop in progress and a key press waiting for its text.
  float mSdlX = 0.0f, mSdlY = 0.0f;
  bool mSdlDown = false;
  std::uint16_t mSdlMods = 0;
  std::vector<std::string> mDropped;
  IKeyPress mPendingKey;
  bool mKeyPending = false;
};

// The factory the plug-in installs: a graphics object for the delegate.
std::unique_ptr<IEditorSurface> MakeGraphics(IGEditorDelegate& dlg, int width, int height,
                                             int fps = IGraphics::kDefaultFPS, float scale = 1.0f);

} // namespace iplug::igraphics

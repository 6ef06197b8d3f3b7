#pragma once
// The base of every editor control. A control belongs to the editor of one
// plug-in instance and reaches that instance through its editor delegate.
// It owns a draw rectangle and a (usually equal) target rectangle for hits,
// one or more value slots that may be bound to parameters, and the flags the
// editor's control list reads: hidden, disabled, ignore mouse and so on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/graphics/IGraphicsStructs.h"
#include "framework/plugin/IGEditorDelegate.h"

namespace iplug {
class IParam;
}

namespace iplug::igraphics {

class IGraphics;
class IPopupMenu;

class IControl {
  // What every quiet frame reads of a control, right after its table pointer
  // so that asking a polling control touches one cache line of the base.
  bool mDirty = true;
  bool mAnimating = false;

protected:
  bool mHide = false;

public:
  // Blend weight of a disabled control.
  static constexpr float kDisabledBlend = 0.25f;
  static constexpr int kDefaultAnimationMs = 200;

  explicit IControl(const IRECT& bounds = IRECT(), int paramIdx = kNoParameter, IActionFunction action = nullptr);
  IControl(const IRECT& bounds, const std::vector<int>& params, IActionFunction action = nullptr);
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // Set when the control is attached to an editor; null before that.
  void SetDelegate(IGEditorDelegate& dlg) { mDelegate = &dlg; }
  IGEditorDelegate* GetDelegate() { return mDelegate; }
  const IGEditorDelegate* GetDelegate() const { return mDelegate; }
  IGraphics* GetUI() { return mGraphics; }
  const IGraphics* GetUI() const { return mGraphics; }

  // Drawing.
  virtual void Draw(IGraphics& /*g*/) {}
  // True while Draw paints every pixel of the control's rectangle without
  // transparency: what lies beneath it then need not be drawn.
  virtual bool IsOpaque() const { return false; }
  // Polled on every visible control each frame; a hidden control is never dirty.
  virtual bool IsDirty();
  // Marks the control for redraw; with triggerAction the bound parameters are
  // sent from the UI and the action function runs.
  virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
  void SetClean() { mDirty = false; }
  // True when the control's class answers IsDirty with code of its own, which
  // the editor then asks every frame; the others are dirty only through the
  // calls of this base, which tell the editor at once.
  bool PollsDirty() const;
  // A polling control is asked only while it and its parents show, unless
  // it keeps work of its own going while hidden (a shape it hands to the
  // engine, a job it pumps): such a control says so once.
  void SetPollsWhileHidden(bool polls);
  bool PollsWhileHidden() const { return mPollsWhileHidden; }
  // A polling control whose IsDirty can turn true only after the editor's
  // change stamp moved (IGraphics::SetChangeStamp), through its own marks or
  // under the mouse: a quiet frame asks it only then, and at least once in
  // IGraphics::kWatchPollFrames frames.
  void SetPollsOnChange(bool on);
  bool PollsOnChange() const { return mPollsOnChange; }

  // Input. Positions are design units.
  virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
  virtual void OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
  virtual void OnMouseDrag(float /*x*/, float /*y*/, float /*dX*/, float /*dY*/, const IMouseMod& /*mod*/) {}
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  virtual void OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& /*mod*/, float /*d*/) {}
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOut();
  // True when the key was taken.
  virtual bool OnKeyDown(float /*x*/, float /*y*/, const IKeyPress& /*key*/) { return false; }
  virtual bool OnKeyUp(float /*x*/, float /*y*/, const IKeyPress& /*key*/) { return false; }
  virtual void OnDrop(const char* /*str*/) {}
  // Several files dropped at once; by default the first goes to OnDrop.
  virtual void OnDropMultiple(const std::vector<const char*>& paths);
  virtual void OnTouchCancelled(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {}
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }

  // Life cycle: OnInit then OnAttached run inside IGraphics::AttachControl,
  // after the parent is set; OnResize after every placement.
  virtual void OnInit() {}
  virtual void OnAttached() {}
  virtual void OnResize() {}
  virtual void OnRescale() {}
  // Called once per idle tick, only for a control that asked for it with
  // SetWantsIdle (most controls need no tick: the idle walk then costs nothing).
  virtual void OnGUIIdle() {}
  void SetWantsIdle(bool wants);
  bool WantsIdle() const { return mWantsIdle; }
  virtual void OnMsgFromDelegate(int /*msgTag*/, int /*dataSize*/, const void* /*data*/) {}
  // The chosen (sub)menu with its chosen item, or null when the menu was dismissed.
  virtual void OnPopupMenuSelection(IPopupMenu* /*selectedMenu*/, int /*valIdx*/) {}
  virtual void OnEndAnimation();

  // Values.
  int NVals() const { return static_cast<int>(mVals.size()); }
  double GetValue(int valIdx = 0) const;
  virtual void SetValue(double value, int valIdx = 0);
  // A parameter changed outside the control: take the value and redraw,
  // without sending anything back.
  virtual void SetValueFromDelegate(double value, int valIdx = 0);
  // A value the user chose: take it, send it and run the action.
  virtual void SetValueFromUserInput(double value, int valIdx = 0);
  virtual void SetValueToDefault(int valIdx = kNoValIdx);
  int GetParamIdx(int valIdx = 0) const;
  void SetParamIdx(int paramIdx, int valIdx = 0);
  // The value slot bound to paramIdx, or kNoValIdx.
  int LinkedToParam(int paramIdx) const;
  const IParam* GetParam(int valIdx = 0) const;

  // Geometry. Placing the control clears its mouse-over and calls OnResize.
  const IRECT& GetRECT() const { return mRECT; }
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  void SetRECT(const IRECT& r);
  void SetTargetRECT(const IRECT& r) { mTargetRECT = r; }
  void SetTargetAndDrawRECTs(const IRECT& r);
  // Where the control may draw and take the mouse, when only part of it is
  // in view (a card scrolled under a header); empty for its whole rectangle.
  void SetClipRECT(const IRECT& r) { mClipRECT = r; }
  const IRECT& GetClipRECT() const { return mClipRECT; }
  // The part of the rectangle that shows.
  IRECT GetVisibleRECT() const { return mClipRECT.Empty() ? mRECT : mRECT.Intersect(mClipRECT); }
  // What a redraw of the dirty control must repaint: its rectangle, or less
  // for a control that takes the mouse over more than it paints.
  virtual IRECT GetDirtyRECT() const { return mRECT; }

  // Flags.
  virtual void Hide(bool hide);
  bool IsHidden() const { return mHide; }
  virtual void SetDisabled(bool disable);
  bool IsDisabled() const { return mDisabled; }
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  void SetMouseOverWhenDisabled(bool allow) { mMouseOverWhenDisabled = allow; }
  bool GetMouseOverWhenDisabled() const { return mMouseOverWhenDisabled; }
  void SetMouseEventsWhenDisabled(bool allow) { mMouseEventsWhenDisabled = allow; }
  bool GetMouseEventsWhenDisabled() const { return mMouseEventsWhenDisabled; }
  void SetDblAsSingleClick(bool single) { mDblAsSingleClick = single; }
  bool GetMouseDblAsSingleClick() const { return mDblAsSingleClick; }
  bool GetMouseIsOver() const { return mMouseIsOver; }
  void SetWantsRightClick(bool wants) { mWantsRightClick = wants; }
  bool GetWantsRightClick() const { return mWantsRightClick; }
  const IBlend& GetBlend() const { return mBlend; }
  void SetBlend(const IBlend& b) { mBlend = b; }

  int GetTag() const { return mTag; }
  const std::string& GetGroup() const { return mGroup; }
  void SetTooltip(const char* text) { mTooltip = text ? text : ""; }
  const char* GetTooltip() const { return mTooltip.c_str(); }

  IControl* GetParent() const { return mParent; }
  void SetParent(IControl* parent);
  // Hidden itself or through any parent.
  bool IsHiddenWithParents() const;

  // Action run by SetDirty(true) and by clicks of button controls.
  void SetActionFunction(IActionFunction f) { mActionFunc = std::move(f); }
  IActionFunction GetActionFunction() const { return mActionFunc; }
  void SetAnimationEndActionFunction(IActionFunction f) { mAnimationEndActionFunc = std::move(f); }

  // A short animation: the function runs on every frame while it lasts.
  using IAnimationFunction = std::function<void(IControl*)>;
  void SetAnimation(IAnimationFunction f, int durationMs = kDefaultAnimationMs);
  bool IsAnimating() const { return mAnimating; }
  // 0 at the start of the animation, 1 at its end.
  double GetAnimationProgress() const;

  // Last click position (for the splash animation).
  float LastClickX() const { return mLastClickX; }
  float LastClickY() const { return mLastClickY; }

protected:
  friend class IGraphics;
  void SetGraphics_(IGraphics* g) { mGraphics = g; }
  void SetTag_(int tag, const std::string& group) {
    mTag = tag;
    mGroup = group;
  }
  // The area this control covered needs a redraw (it moved or hid).
  void InvalidateArea_();

  struct ValSlot {
    int paramIdx = kNoParameter;
    double value = 0.0;
  };

  IRECT mRECT;
  IRECT mTargetRECT;
  IRECT mClipRECT;
  std::vector<ValSlot> mVals;
  IActionFunction mActionFunc;
  IActionFunction mAnimationEndActionFunc;
  IAnimationFunction mAnimationFunc;
  std::chrono::steady_clock::time_point mAnimationStart;
  int mAnimationDurationMs = kDefaultAnimationMs;
  IBlend mBlend;
  std::string mTooltip;
  std::string mGroup;
  int mTag = kNoTag;
  bool mDisabled = false;
  bool mIgnoreMouse = false;
  bool mMouseOverWhenDisabled = false;
  bool mMouseEventsWhenDisabled = false;
  bool mDblAsSingleClick = false;
  bool mMouseIsOver = false;
  bool mWantsRightClick = false;
  bool mWantsIdle = false;
  bool mPollsWhileHidden = false;
  bool mPollsOnChange = false;
  float mLastClickX = 0.0f;
  float mLastClickY = 0.0f;

private:
  // Every write of the dirty flag goes here, so the editor learns of it.
  void MarkDirty_();
  IGEditorDelegate* mDelegate = nullptr;
  IGraphics* mGraphics = nullptr;
  IControl* mParent = nullptr;
};

// Lets a polling control skip the parts of its redraw signature that are made
// of parameter values alone while no value has changed: every value goes
// through IParam::Set, which counts the change on the delegate.
class IParamWatch {
public:
  // True on the first ask and whenever a value may have changed since the
  // last ask that answered true; the count is read before the caller reads
  // the values, so a change racing with it is seen at the next ask.
  bool Changed(const IControl& control) {
    const IGEditorDelegate* d = control.GetDelegate();
    const std::uint64_t n = d ? d->ParamChangeCount() : 0;
    if (mKnown && d == mDelegate && n == mCount) return false;
    mKnown = true;
    mDelegate = d;
    mCount = n;
    return true;
  }
  // The next ask answers true.
  void Forget() { mKnown = false; }

private:
  const IGEditorDelegate* mDelegate = nullptr;
  std::uint64_t mCount = 0;
  bool mKnown = false;
};

// The framework's click actions.
void DefaultClickActionFunc(IControl* caller);
// Runs the click action after a short splash drawn by vector controls.
void SplashClickActionFunc(IControl* caller);

} // namespace iplug::igraphics

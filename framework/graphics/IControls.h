#pragma once
// The framework's control family: the vector style, slider and button bases,
// text and panels, containers, tab pages with the tabbed pages control and
// its tab strip, and the corner resizer.
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"

namespace iplug::igraphics {

// Colour roles of the vector controls.
enum EVColor { kBG, kFG, kPR, kFR, kHL, kSH, kX1, kX2, kX3, kNumVColors };

struct IVColorSpec {
  std::array<IColor, kNumVColors> mColors{
      COLOR_TRANSPARENT,       // background
      IColor(255, 200, 200, 200), // foreground
      IColor(255, 70, 70, 70),    // pressed
      IColor(255, 70, 70, 70),    // frame
      IColor(30, 255, 255, 255),  // highlight
      IColor(60, 0, 0, 0),        // shadow
      IColor(255, 255, 0, 0),     // extra 1
      IColor(255, 0, 255, 0),     // extra 2
      IColor(255, 0, 0, 255)};    // extra 3
  const IColor& GetColor(EVColor c) const { return mColors[static_cast<std::size_t>(c)]; }
  void SetColor(EVColor c, const IColor& col) { mColors[static_cast<std::size_t>(c)] = col; }
};

enum class EVShape { Rectangle, Ellipse, Triangle, EndsRounded, AllRounded };

// The look of a vector control.
struct IVStyle {
  bool showLabel = true;
  bool showValue = true;
  IVColorSpec colorSpec;
  IText labelText{14.0f, COLOR_BLACK, kDefaultFontID, EAlign::Center, EVAlign::Top};
  IText valueText{14.0f, COLOR_BLACK, kDefaultFontID, EAlign::Center, EVAlign::Bottom};
  bool hideCursor = true;
  bool drawFrame = true;
  bool drawShadows = true;
  bool emboss = false;
  float roundness = 0.0f;
  float frameThickness = 1.0f;
  float shadowOffset = 3.0f;
  float widgetFrac = 1.0f;
  float angle = 0.0f;

  IVStyle WithColor(EVColor c, const IColor& col) const {
    IVStyle s = *this;
    s.colorSpec.SetColor(c, col);
    return s;
  }
  IVStyle WithRoundness(float r) const {
    IVStyle s = *this;
    s.roundness = r;
    return s;
  }
  IVStyle WithDrawShadows(bool on) const {
    IVStyle s = *this;
    s.drawShadows = on;
    return s;
  }
  IVStyle WithLabelText(const IText& t) const {
    IVStyle s = *this;
    s.labelText = t;
    return s;
  }
  IVStyle WithValueText(const IText& t) const {
    IVStyle s = *this;
    s.valueText = t;
    return s;
  }
  IVStyle WithFrameThickness(float f) const {
    IVStyle s = *this;
    s.frameThickness = f;
    return s;
  }
};

inline const IVStyle DEFAULT_STYLE{};
inline constexpr IColor DEFAULT_BGCOLOR = COLOR_TRANSPARENT;
inline constexpr IColor DEFAULT_TEXTENTRY_BGCOLOR = COLOR_WHITE;
inline constexpr IColor DEFAULT_TEXTENTRY_FGCOLOR = COLOR_BLACK;

// Label, value text and style shared by the vector controls.
class IVectorBase {
public:
  explicit IVectorBase(const IVStyle& style, bool labelInWidget = false, bool valueInWidget = false)
      : mStyle(style), mLabelInWidget(labelInWidget), mValueInWidget(valueInWidget) {}
  virtual ~IVectorBase() = default;

  void SetStyle(const IVStyle& style) { mStyle = style; }
  const IVStyle& GetStyle() const { return mStyle; }
  void SetLabelStr(const char* s) { mLabelStr = s ? s : ""; }
  const char* GetLabelStr() const { return mLabelStr.c_str(); }
  void SetValueStr(const char* s) { mValueStr = s ? s : ""; }
  const char* GetValueStr() const { return mValueStr.c_str(); }
  const IColor& GetColor(EVColor c) const { return mStyle.colorSpec.GetColor(c); }

protected:
  // Splits the control's area into label, widget and value parts.
  void MakeRects_(const IRECT& parent);
  void DrawPressableShape_(IGraphics& g, EVShape shape, const IRECT& r, bool pressed, bool mouseOver,
                           bool disabled);
  void DrawLabel_(IGraphics& g);
  void DrawValue_(IGraphics& g, bool mouseOver);
  // The click splash of SplashClickActionFunc, while the control animates.
  void DrawSplash_(IGraphics& g, const IControl& c, const IRECT& clip);

  IVStyle mStyle;
  std::string mLabelStr;
  std::string mValueStr;
  bool mLabelInWidget;
  bool mValueInWidget;
  IRECT mLabelBounds;
  IRECT mWidgetBounds;
  IRECT mValueBounds;
};

// A slider: jumps to the click on the track (unless stepped), then drags
// relatively; the whole track is the whole range at gearing 1, ten times
// finer with Shift or Control; the wheel moves 0.01 (0.001 fine) or one step.
class ISliderControlBase : public IControl {
public:
  static constexpr double kDefaultGearing = 1.0;
  static constexpr double kFineFactor = 0.1;
  static constexpr double kWheelStep = 0.01;
  static constexpr double kWheelStepFine = 0.001;

  ISliderControlBase(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction action = nullptr,
                     EDirection dir = EDirection::Vertical, double gearing = kDefaultGearing, float handleSize = 0.0f);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void OnResize() override { mTrackBounds = mRECT; }
  bool IsDragging() const { return mMouseDown; }
  EDirection GetDirection() const { return mDirection; }
  void SetGearing(double g) { mGearing = g > 0.0 ? g : kDefaultGearing; }

protected:
  // Rounds a normalised value to the parameter's steps when it is stepped.
  double Snap_(double value) const;
  double ValueAtPoint_(float x, float y) const;

  EDirection mDirection;
  double mGearing;
  float mHandleSize;
  IRECT mTrackBounds;
  // The unsnapped value a drag moves, so that small steps add up.
  double mDragValue = 0.0;
  bool mMouseDown = false;
  bool mHideCursorOnDrag = true;
};

// A button: a press sets the value to 1, runs the action and, when the
// action started no animation, falls back to 0.
class IButtonControlBase : public IControl {
public:
  explicit IButtonControlBase(const IRECT& bounds, IActionFunction action = SplashClickActionFunc)
      : IControl(bounds, kNoParameter, std::move(action)) {
    mDblAsSingleClick = true;
  }
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnEndAnimation() override;
};

class IVButtonControl : public IButtonControlBase, public IVectorBase {
public:
  IVButtonControl(const IRECT& bounds, IActionFunction action = SplashClickActionFunc, const char* label = "",
                  const IVStyle& style = DEFAULT_STYLE, bool labelInButton = true, bool valueInButton = true,
                  EVShape shape = EVShape::Rectangle);
  void Draw(IGraphics& g) override;
  void OnResize() override { MakeRects_(mRECT); }

protected:
  EVShape mShape;
};

// Text in a box; it never sizes itself to the text.
class ITextControl : public IControl {
public:
  ITextControl(const IRECT& bounds, const char* str = "", const IText& text = IText(),
               const IColor& bgColor = DEFAULT_BGCOLOR, bool setBoundsBasedOnStr = false);
  void Draw(IGraphics& g) override;
  virtual void SetStr(const char* str);
  const char* GetStr() const { return mStr.c_str(); }
  void SetText(const IText& text) {
    mText = text;
    SetDirty(false);
  }
  const IText& GetText() const { return mText; }
  void SetBGColor(const IColor& c) {
    mBGColor = c;
    SetDirty(false);
  }

protected:
  std::string mStr;
  IText mText;
  IColor mBGColor;
};

// A filled rectangle (transparent by default); it takes no clicks.
class IPanelControl : public IControl {
public:
  explicit IPanelControl(const IRECT& bounds, const IPattern& pattern = IPattern(COLOR_TRANSPARENT),
                         bool drawFrame = false);
  void Draw(IGraphics& g) override;
  void SetPattern(const IPattern& p) {
    mPattern = p;
    SetDirty(false);
  }

protected:
  IPattern mPattern;
  bool mDrawFrame;
};

// A control that holds an ordered list of child controls. The children live
// in the editor's control list (drawn after the container) with the
// container as their parent; removing the container removes them.
class IContainerBase : public IControl {
public:
  using AttachFunc = std::function<void(IContainerBase* container, const IRECT& bounds)>;
  using ResizeFunc = std::function<void(IContainerBase* container, const IRECT& bounds)>;

  IContainerBase(const IRECT& bounds, AttachFunc attachFunc = nullptr, ResizeFunc resizeFunc = nullptr);

  // Attaches the child now when the container is attached, else when it is.
  IControl* AddChildControl(IControl* child, int tag = kNoTag, const char* group = "");
  void RemoveChildControl(IControl* child);
  void RemoveAllChildren();
  int NChildren() const { return static_cast<int>(mChildren.size()); }
  IControl* GetChild(int idx) const {
    return idx >= 0 && idx < NChildren() ? mChildren[static_cast<std::size_t>(idx)] : nullptr;
  }
  void ForAllChildrenFunc(const std::function<void(int, IControl*)>& f);

  void OnAttached() override;
  // Runs the resize function, only while there is at least one child.
  void OnResize() override;
  // The children first, in list order, then the container itself.
  void Hide(bool hide) override;
  void SetDisabled(bool disable) override;
  void SetAttachFunc(AttachFunc f) { mAttachFunc = std::move(f); }
  void SetResizeFunc(ResizeFunc f) { mResizeFunc = std::move(f); }

  // The editor forgets a child it removed on its own.
  void ForgetChild_(IControl* child);

protected:
  struct Pending {
    IControl* control;
    int tag;
    std::string group;
  };
  std::vector<IControl*> mChildren;
  std::vector<Pending> mPending;
  AttachFunc mAttachFunc;
  ResizeFunc mResizeFunc;
};

class IVTabPage;
using IVTabPageBuildFunc = std::function<void(IVTabPage* page, const IRECT& bounds)>;

// One page of a tabbed pages control. Its build function runs once, when
// the page is first shown (at once when it is the selected page at attach).
class IVTabPage : public IContainerBase, public IVectorBase {
public:
  IVTabPage(IVTabPageBuildFunc buildFunc = nullptr, ResizeFunc resizeFunc = nullptr,
            const IVStyle& style = DEFAULT_STYLE, float padding = 0.0f);

  void OnAttached() override;
  void Draw(IGraphics& g) override;
  void SetBuildDeferred(bool deferred) { mBuildDeferred = deferred; }
  bool IsBuildDeferred() const { return mBuildDeferred; }
  bool IsBuilt() const { return mBuilt; }
  // Builds the page when it was not built yet.
  void BuildIfNeeded();
  float GetPadding() const { return mPadding; }

protected:
  IVTabPageBuildFunc mBuildFunc;
  float mPadding;
  bool mBuildDeferred = false;
  bool mBuilt = false;
};

// A row (or column) of n segments; the value is the segment index / (n - 1).
class IVTabSwitchControl : public IControl, public IVectorBase {
public:
  IVTabSwitchControl(const IRECT& bounds, IActionFunction action, const std::vector<std::string>& options,
                     const char* label = "", const IVStyle& style = DEFAULT_STYLE, EVShape shape = EVShape::Rectangle,
                     EDirection direction = EDirection::Horizontal);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override { MakeRects_(mRECT); }
  int NStates() const { return static_cast<int>(mOptions.size()); }
  int GetSelectedIdx() const;
  void SetSelectedIdx(int idx);
  const std::string& GetOption(int idx) const { return mOptions[static_cast<std::size_t>(idx)]; }
  IRECT GetSegment(int idx) const;

protected:
  std::vector<std::string> mOptions;
  EVShape mShape;
  EDirection mDirection;
  int mMouseOverIdx = -1;
};

// Pages behind a tab strip. The strip is the first child, then the pages in
// order. With the fixed rectangles switched on, the strip and the pages sit
// at those rectangles whatever the control's own rectangle.
class IVTabbedPagesControl : public IContainerBase, public IVectorBase {
public:
  using PageMap = std::vector<std::pair<std::string, IVTabPage*>>;

  IVTabbedPagesControl(const IRECT& bounds, const PageMap& pages, const char* label = "",
                       const IVStyle& style = DEFAULT_STYLE, float tabBarSize = 20.0f, float tabBarFrac = 1.0f,
                       EAlign tabsAlign = EAlign::Near);

  void OnAttached() override;
  void OnResize() override;
  void Hide(bool hide) override;
  void Draw(IGraphics&) override {}
  void SetFixedRects(const IRECT& strip, const IRECT& pages, bool on = true);
  // Builds the selected page if needed, shows it and hides the others.
  void ShowSelectedPage();
  int NPages() const { return static_cast<int>(mPages.size()); }
  IVTabPage* GetPage(int idx) const {
    return idx >= 0 && idx < NPages() ? mPages[static_cast<std::size_t>(idx)].second : nullptr;
  }
  IVTabSwitchControl* GetTabSwitch() const { return mTabSwitch; }
  IRECT GetTabStripRect() const;
  IRECT GetPageRect() const;

protected:
  PageMap mPages;
  IVTabSwitchControl* mTabSwitch = nullptr;
  float mTabBarSize;
  float mTabBarFrac;
  EAlign mTabsAlign;
  bool mFixedRects = false;
  IRECT mFixedStrip;
  IRECT mFixedPages;
};

// The corner resizer, kept apart from the control list: dragging it scales
// the editor (or resizes it in size mode).
class ICornerResizerControl : public IControl {
public:
  ICornerResizerControl(const IRECT& windowBounds, float size, const IColor& color, const IColor& mouseOverColor,
                        const IColor& dragColor);
  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnRescale() override;
  void SetMode(EUIResizerMode mode) { mMode = mode; }
  bool IsDragging() const { return mDragging; }

private:
  float mSize;
  IColor mColor, mMouseOverColor, mDragColor;
  EUIResizerMode mMode = EUIResizerMode::Scale;
  bool mDragging = false;
  float mDragScale = 1.0f;
};

} // namespace iplug::igraphics

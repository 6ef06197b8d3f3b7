/*
 * Implements stock editor controls: slider mouse handling, buttons, text, panels, containers,
 * tabbed pages and a corner resizer, with shared drawing for the styled ones. Input handlers store
 * a value with SetValue, then call SetDirty(true) to send it and run the action, or
 * SetDirty(false) for a redraw alone. Containers list their children but hand them to IGraphics,
 * whose single ordered list decides what is drawn over what; children added before the container
 * has an editor wait in mPending. In tabbed pages a click on the tab switch runs its action, which
 * calls ShowSelectedPage, and a page's controls are created only when it is first selected.
 */
#include "framework/graphics/IControls.h"

#include <algorithm>
#include <cmath>

#include "framework/plugin/IParam.h"

namespace iplug::igraphics {

namespace {

// Label and value bands of a vector control, from the text sizes.
constexpr float kLabelPad = 2.0f;
// Splash circle radius as a share of the widget's larger side.
constexpr float kSplashRadiusFrac = 0.6f;
// Alpha at the start of the splash; DrawSplash_ fades it linearly to 0 as the circle grows.
constexpr int kSplashAlpha = 90;

} // namespace

// ---- vector base ----------------------------------------------------------------

void IVectorBase::MakeRects_(const IRECT& parent) {
  // The widget starts with the whole parent and gives up a band for each text placed outside it.
  // With a label size of 14 the label band is 14 + 2 = 16 units high and the widget begins 16
  // units lower.
  mWidgetBounds = parent;
  mLabelBounds = IRECT();
  mValueBounds = IRECT();
  if (mStyle.showLabel && !mLabelStr.empty() && !mLabelInWidget) {
    const float h = mStyle.labelText.mSize + kLabelPad;
    mLabelBounds = parent.GetFromTop(h);
    mWidgetBounds = mWidgetBounds.GetReducedFromTop(h);
  } else {
    // Without a band of its own the label is laid out over the whole parent, which is how a label
    // inside the widget gets its place.
    mLabelBounds = parent;
  }
  if (mStyle.showValue && !mValueInWidget) {
    const float h = mStyle.valueText.mSize + kLabelPad;
    mValueBounds = parent.GetFromBottom(h);
    // The value band is set even while the value text is empty, but the widget shrinks only for a
    // text that exists. A value string that turns from empty to filled therefore needs another
    // MakeRects_ call before the widget makes room for it.
    if (!mValueStr.empty()) mWidgetBounds = mWidgetBounds.GetReducedFromBottom(h);
  } else {
    mValueBounds = parent;
  }
}

void IVectorBase::DrawPressableShape_(IGraphics& g, EVShape shape, const IRECT& r, bool pressed, bool mouseOver,
                                      bool /*disabled*/) {
  // Roundness is a share of the largest radius the rectangle allows: 0.5 on a 40 by 20 rectangle
  // gives 0.5 * 0.5 * 20 = 5.
  const float cr = mStyle.roundness * 0.5f * std::min(r.W(), r.H());
  const IColor& fill = pressed ? GetColor(kPR) : GetColor(kFG);
  // Drawn before the fill so that the shape covers the shadow except where the offset lets it
  // show; a pressed shape drops the shadow and looks pushed in.
  if (mStyle.drawShadows && !pressed)
    g.FillRoundRect(GetColor(kSH), r.GetTranslated(mStyle.shadowOffset, mStyle.shadowOffset), cr);
  switch (shape) {
    case EVShape::Ellipse: g.FillEllipse(fill, r); break;
    case EVShape::Triangle: g.FillTriangle(fill, r.L, r.B, r.MW(), r.T, r.R, r.B); break;
    case EVShape::EndsRounded:
    case EVShape::AllRounded: g.FillRoundRect(fill, r, 0.5f * std::min(r.W(), r.H())); break;
    case EVShape::Rectangle: g.FillRoundRect(fill, r, cr); break;
  }
  if (mouseOver) g.FillRoundRect(GetColor(kHL), r, cr);
  // The stroke is centred on its outline, so the outline moves in by half the thickness to keep
  // the frame inside r.
  if (mStyle.drawFrame && mStyle.frameThickness > 0.0f)
    g.DrawRoundRect(GetColor(kFR), r.GetPadded(-0.5f * mStyle.frameThickness), cr, nullptr, mStyle.frameThickness);
}

void IVectorBase::DrawLabel_(IGraphics& g) {
  if (mStyle.showLabel && !mLabelStr.empty()) g.DrawText(mStyle.labelText, mLabelStr.c_str(), mLabelBounds);
}

void IVectorBase::DrawValue_(IGraphics& g, bool /*mouseOver*/) {
  if (mStyle.showValue && !mValueStr.empty()) g.DrawText(mStyle.valueText, mValueStr.c_str(), mValueBounds);
}

// Draws one frame of the click splash around the last click position; outside an animation it
// draws nothing. Halfway through, on a 100 by 40 clip, the radius is 0.6 * 100 * 0.5 = 30 and the
// alpha 90 * 0.5 = 45.
void IVectorBase::DrawSplash_(IGraphics& g, const IControl& c, const IRECT& clip) {
  if (!c.IsAnimating()) return;
  // The clamp keeps the radius and the alpha from going negative, whatever progress is reported.
  const float p = static_cast<float>(std::clamp(c.GetAnimationProgress(), 0.0, 1.0));
  const float radius = kSplashRadiusFrac * std::max(clip.W(), clip.H()) * p;
  // The circle can reach beyond the widget, above all after a click near an edge, so it is cut to
  // the clip. The push and the pop must stay paired.
  g.PushClip(clip);
  g.FillCircle(GetColor(kHL).WithAlpha(static_cast<int>(kSplashAlpha * (1.0f - p))), c.LastClickX(), c.LastClickY(),
               radius);
  g.PopClip();
}

// ---- slider base --------------------------------------------------------------------

ISliderControlBase::ISliderControlBase(const IRECT& bounds, int paramIdx, IActionFunction action, EDirection dir,
                                       double gearing, float handleSize)
    : IControl(bounds, paramIdx, std::move(action)),
      mDirection(dir),
      mGearing(gearing > 0.0 ? gearing : kDefaultGearing),
      mHandleSize(handleSize),
      mTrackBounds(bounds) {}

// Brings a normalized value into 0 to 1 and, for a stepped parameter, onto its nearest step.
// Rounding happens in real units counted from the minimum, because steps need not be evenly spaced
// once normalized. With a linear range of 0 to 10 and a step of 2, 0.47 becomes 4.7, then 4, then
// 0.4.
double ISliderControlBase::Snap_(double value) const {
  value = std::clamp(value, 0.0, 1.0);
  const IParam* p = GetParam();
  if (!p || !p->GetStepped() || !(p->GetStep() > 0.0)) return value;
  const double real = p->FromNormalized(value);
  const double snapped = p->GetMin() + std::round((real - p->GetMin()) / p->GetStep()) * p->GetStep();
  // The inner clamp matters when the range is not a whole number of steps: with 0 to 10 and a step
  // of 4, the value 10 rounds to 12 and is brought back to 10.
  return std::clamp(p->ToNormalized(std::clamp(snapped, p->GetMin(), p->GetMax())), 0.0, 1.0);
}

// Maps a point to a value along the track: 0 at the bottom or left, 1 at the top or right. Points
// off the track give values outside 0 to 1, so the caller passes the result through Snap_. A track
// without length gives 0 instead of a division by zero.
double ISliderControlBase::ValueAtPoint_(float x, float y) const {
  const IRECT& t = mTrackBounds;
  if (mDirection == EDirection::Vertical) return t.H() > 0.0f ? (t.B - y) / t.H() : 0.0;
  return t.W() > 0.0f ? (x - t.L) / t.W() : 0.0;
}

void ISliderControlBase::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  mMouseDown = true;
  const int p = GetParamIdx();
  // The gesture opens before the first value is sent, so the host sees the jump below as part of
  // it; OnMouseUp closes it.
  if (p >= 0 && GetDelegate()) GetDelegate()->BeginInformHostOfParamChangeFromUI(p);
  const IParam* param = GetParam();
  // A stepped parameter does not jump to the pointer on a press; it moves only once the drag adds
  // up to another step.
  if (!param || !param->GetStepped()) {
    SetValue(Snap_(ValueAtPoint_(x, y)));
    SetDirty(true);
  }
  // The drag starts from the value as stored after the press, so the first movement continues from
  // there without a jump.
  mDragValue = GetValue();
  if (mHideCursorOnDrag && GetUI()) GetUI()->HideMouseCursor(true);
}

void ISliderControlBase::OnMouseUp(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {
  // Only a release that follows a press on this slider ends the gesture, which keeps the begin and
  // end calls to the host paired.
  if (!mMouseDown) return;
  mMouseDown = false;
  if (GetUI()) GetUI()->HideMouseCursor(false);
  const int p = GetParamIdx();
  if (p >= 0 && GetDelegate()) GetDelegate()->EndInformHostOfParamChangeFromUI(p);
  SetDirty(false);
}

// Turns pointer movement into a relative change. The vertical divisor T - B is negative, so an
// upward move, with negative dY, raises the value: dY of -20 on a 200 high track gives 0.1, and a
// gearing of 4 reduces that to 0.025.
void ISliderControlBase::OnMouseDrag(float /*x*/, float /*y*/, float dX, float dY, const IMouseMod& mod) {
  const IRECT& t = mTrackBounds;
  double delta = 0.0;
  if (mDirection == EDirection::Vertical)
    delta = t.H() > 0.0f ? static_cast<double>(dY) / static_cast<double>(t.T - t.B) : 0.0;
  else
    delta = t.W() > 0.0f ? static_cast<double>(dX) / static_cast<double>(t.R - t.L) : 0.0;
  // The constructor replaces a gearing that is not positive with the default, so this never
  // divides by zero.
  delta /= mGearing;
  if (mod.S || mod.C) delta *= kFineFactor;
  // mDragValue keeps the unsnapped position, and only the value handed to SetValue is snapped.
  // Otherwise small moves would be rounded away: with steps 0.25 apart, starting at 0.5 and moving
  // 0.05 at a time, the third move reaches 0.65 and snaps to 0.75, while restarting from the
  // snapped value would stay at 0.5.
  mDragValue = std::clamp(mDragValue + delta, 0.0, 1.0);
  SetValue(Snap_(mDragValue));
  SetDirty(true);
}

void ISliderControlBase::OnMouseWheel(float /*x*/, float /*y*/, const IMouseMod& mod, float d) {
  const IParam* p = GetParam();
  double v = GetValue();
  // A stepped parameter moves one whole step per wheel event, however large d is, because a small
  // normalized change would be rounded back by Snap_. The step is added in real units and clamped
  // to the range before it is normalized again.
  if (p && p->GetStepped() && p->GetStep() > 0.0) {
    const double real = p->FromNormalized(v) + (d > 0.0f ? p->GetStep() : -p->GetStep());
    v = p->ToNormalized(std::clamp(real, p->GetMin(), p->GetMax()));
  } else {
    v += static_cast<double>(d) * ((mod.S || mod.C) ? kWheelStepFine : kWheelStep);
  }
  SetValue(Snap_(v));
  SetDirty(true);
}

// ---- buttons ----------------------------------------------------------------------------

void IButtonControlBase::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  // The value is 1 while the action runs inside SetDirty(true). If the action started an
  // animation, the button stays pressed until OnEndAnimation; otherwise it goes back to 0 at once.
  // That second SetDirty passes false so that one click does not run the action twice.
  SetValue(1.0);
  SetDirty(true);
  if (!IsAnimating()) {
    SetValue(0.0);
    SetDirty(false);
  }
}

void IButtonControlBase::OnEndAnimation() {
  // Releases a button that OnMouseDown left pressed for the length of its animation.
  SetValue(0.0);
  IControl::OnEndAnimation();
}

IVButtonControl::IVButtonControl(const IRECT& bounds, IActionFunction action, const char* label,
                                 const IVStyle& style, bool labelInButton, bool valueInButton, EVShape shape)
    : IButtonControlBase(bounds, std::move(action)), IVectorBase(style, labelInButton, valueInButton), mShape(shape) {
  // The label has to be set before MakeRects_, which reserves a label band only for a label that
  // is not empty.
  SetLabelStr(label);
  MakeRects_(mRECT);
}

void IVButtonControl::Draw(IGraphics& g) {
  g.FillRect(GetColor(kBG), mRECT);
  DrawPressableShape_(g, mShape, mWidgetBounds, GetValue() > 0.5, mMouseIsOver, IsDisabled());
  // The splash lies over the shape but under the texts, which stay readable while it spreads.
  DrawSplash_(g, *this, mWidgetBounds);
  DrawLabel_(g);
  DrawValue_(g, mMouseIsOver);
}

// ---- text and panels ------------------------------------------------------------------------

ITextControl::ITextControl(const IRECT& bounds, const char* str, const IText& text, const IColor& bgColor,
                           bool /*setBoundsBasedOnStr*/)
    : IControl(bounds), mStr(str ? str : ""), mText(text), mBGColor(bgColor) {
  mIgnoreMouse = true;
}

void ITextControl::Draw(IGraphics& g) {
  if (mBGColor.A > 0) g.FillRect(mBGColor, mRECT);
  if (!mStr.empty()) g.DrawText(mText, mStr.c_str(), mRECT);
}

// Null counts as an empty string. Setting the same text again returns early, so a caller may
// repeat it often without causing redraws.
void ITextControl::SetStr(const char* str) {
  const std::string s = str ? str : "";
  if (s == mStr) return;
  mStr = s;
  SetDirty(false);
}

IPanelControl::IPanelControl(const IRECT& bounds, const IPattern& pattern, bool drawFrame)
    : IControl(bounds), mPattern(pattern), mDrawFrame(drawFrame) {
  mIgnoreMouse = true;
}

void IPanelControl::Draw(IGraphics& g) {
  g.FillRect(mPattern, mRECT);
  if (mDrawFrame) g.DrawRect(COLOR_DARK_GRAY, mRECT);
}

// ---- containers --------------------------------------------------------------------------------

IContainerBase::IContainerBase(const IRECT& bounds, AttachFunc attachFunc, ResizeFunc resizeFunc)
    : IControl(bounds), mAttachFunc(std::move(attachFunc)), mResizeFunc(std::move(resizeFunc)) {
  mIgnoreMouse = true;
}

// Adds a child and returns it, or null for a null child. The parent is set before AttachControl,
// because OnInit and OnAttached run inside that call and may ask for it. While the container has
// no editor the child waits in mPending with its tag and group until the container is attached.
IControl* IContainerBase::AddChildControl(IControl* child, int tag, const char* group) {
  if (!child) return nullptr;
  child->SetParent(this);
  mChildren.push_back(child);
  if (GetUI())
    GetUI()->AttachControl(child, tag, group);
  else
    mPending.push_back({child, tag, group ? group : ""});
  return child;
}

void IContainerBase::RemoveChildControl(IControl* child) {
  // The container drops its pointer first, so mChildren no longer names the control while the
  // editor removes it.
  ForgetChild_(child);
  if (GetUI()) GetUI()->RemoveControl(child);
}

void IContainerBase::RemoveAllChildren() {
  std::vector<IControl*> children;
  // The list is emptied before the loop, so a change to mChildren during a removal cannot disturb
  // the iteration.
  children.swap(mChildren);
  for (IControl* c : children)
    if (GetUI()) GetUI()->RemoveControl(c);
}

void IContainerBase::ForgetChild_(IControl* child) {
  mChildren.erase(std::remove(mChildren.begin(), mChildren.end(), child), mChildren.end());
}

void IContainerBase::ForAllChildrenFunc(const std::function<void(int, IControl*)>& f) {
  // Index loop: the function may add children.
  for (int i = 0; i < NChildren(); ++i) f(i, GetChild(i));
}

void IContainerBase::OnAttached() {
  // The attach function runs before the queue is emptied, so children it adds that still land in
  // mPending are attached just below.
  if (mAttachFunc) mAttachFunc(this, mRECT);
  std::vector<Pending> pending;
  // Attaching a child can run code that adds more, so the loop walks a local copy that cannot grow
  // under it.
  pending.swap(mPending);
  for (Pending& p : pending) GetUI()->AttachControl(p.control, p.tag, p.group.c_str());
}

void IContainerBase::OnResize() {
  // Placement can come before any child exists; skipping the function then lets it fetch its
  // children by index without checking for them.
  if (mResizeFunc && NChildren() > 0) mResizeFunc(this, mRECT);
}

// Passes the state to each direct child, replacing whatever the child had: showing a container
// also shows a child that was hidden on its own. A container that keeps some children hidden must
// hide them again afterwards, as IVTabbedPagesControl::Hide does.
void IContainerBase::Hide(bool hide) {
  for (int i = 0; i < NChildren(); ++i) GetChild(i)->Hide(hide);
  IControl::Hide(hide);
}

// As with Hide, the children's own state is overwritten, so enabling the container also enables a
// child that was disabled separately.
void IContainerBase::SetDisabled(bool disable) {
  for (int i = 0; i < NChildren(); ++i) GetChild(i)->SetDisabled(disable);
  IControl::SetDisabled(disable);
}

// ---- tab pages ------------------------------------------------------------------------------------

IVTabPage::IVTabPage(IVTabPageBuildFunc buildFunc, ResizeFunc resizeFunc, const IVStyle& style, float padding)
    : IContainerBase(IRECT(), nullptr, std::move(resizeFunc)),
      IVectorBase(style),
      mBuildFunc(std::move(buildFunc)),
      mPadding(padding) {}

void IVTabPage::OnAttached() {
  // A deferred page is attached empty, and ShowSelectedPage builds it when its tab is first
  // chosen.
  if (mBuildDeferred) return;
  BuildIfNeeded();
}

namespace {

// A control counts as its own descendant, so a search that skips descendants also skips the
// ancestor itself.
bool DescendsFrom(const IControl* c, const IControl* ancestor) {
  for (const IControl* p = c; p; p = p->GetParent())
    if (p == ancestor) return true;
  return false;
}

// The first control after the pages' own that was attached after them (the
// editor's overlays), or null when the pages are the last.
const IControl* FirstAfterPages(IGraphics& g, const IControl* pages) {
  const int from = g.GetControlIdx(pages);
  if (from < 0) return nullptr;
  // Controls of pages built earlier also follow the tabbed control in the list; they descend from
  // it and are passed over, so the result belongs to something else.
  for (int i = from + 1; i < g.NControls(); ++i)
    if (const IControl* c = g.GetControl(i); !DescendsFrom(c, pages)) return c;
  return nullptr;
}

} // namespace

// Fills the page once; later calls return at once. The page must already be attached, since the
// editor pointer is used without a check.
void IVTabPage::BuildIfNeeded() {
  if (mBuilt) return;
  // Set before the build function runs, so a call that comes back here during the build does not
  // fill the page twice.
  mBuilt = true;
  mBuildDeferred = false;
  IGraphics* g = GetUI();
  // A page first shown later takes its place in the drawing order with the
  // pages, beneath whatever was attached after them, not over it.
  const IControl* pages = GetParent();
  const IControl* after = pages ? FirstAfterPages(*g, pages) : nullptr;
  // New controls join the end of the list, so those from this index on are the ones the build
  // added. Both this and the search for the overlay must come before the build.
  const int first = g->NControls();
  if (mBuildFunc) mBuildFunc(this, mRECT);
  std::vector<Pending> pending;
  pending.swap(mPending);
  for (Pending& p : pending) g->AttachControl(p.control, p.tag, p.group.c_str());
  // Moving a control to a lower place leaves those behind it at their indices, so the ascending
  // loop meets each new control: with first at 10 and two additions, moving the one at 10 leaves
  // the other at 11.
  if (after)
    for (int i = first; i < g->NControls(); ++i) g->RaiseControl(g->GetControl(i), after);
  // The page got its rectangle while it had no children, when OnResize skips the resize function,
  // so the layout is run now that they exist.
  OnResize();
}

void IVTabPage::Draw(IGraphics& g) {
  if (GetColor(kBG).A > 0) g.FillRect(GetColor(kBG), mRECT);
}

IVTabSwitchControl::IVTabSwitchControl(const IRECT& bounds, IActionFunction action,
                                       const std::vector<std::string>& options, const char* label,
                                       const IVStyle& style, EVShape shape, EDirection direction)
    : IControl(bounds, kNoParameter, std::move(action)),
      IVectorBase(style, true, true),
      mOptions(options),
      mShape(shape),
      mDirection(direction) {
  SetLabelStr(label);
  MakeRects_(mRECT);
}

IRECT IVTabSwitchControl::GetSegment(int idx) const {
  // At least one segment is asked for, so a switch without options does not divide its bounds by
  // zero.
  return mWidgetBounds.SubRect(mDirection == EDirection::Horizontal, std::max(1, NStates()), idx);
}

// The value stores the index as idx / (n - 1). Adding 0.5 before the truncation rounds to the
// nearest tab: with four tabs, index 2 is stored as about 0.6667, which gives 2.5 and then 2, even
// if the product falls slightly below 2.
int IVTabSwitchControl::GetSelectedIdx() const {
  const int n = NStates();
  if (n <= 1) return 0;
  return std::clamp(static_cast<int>(GetValue() * (n - 1) + 0.5), 0, n - 1);
}

void IVTabSwitchControl::SetSelectedIdx(int idx) {
  const int n = NStates();
  // The index is clamped to the existing tabs, and a single tab stores 0, which avoids dividing by
  // n - 1 = 0.
  SetValue(n > 1 ? static_cast<double>(std::clamp(idx, 0, n - 1)) / (n - 1) : 0.0);
}

void IVTabSwitchControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  for (int i = 0; i < NStates(); ++i)
    if (GetSegment(i).Contains(x, y)) {
      SetSelectedIdx(i);
      // Runs the action even when the clicked tab was already selected.
      SetDirty(true);
      return;
    }
}

void IVTabSwitchControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  int over = -1;
  for (int i = 0; i < NStates(); ++i)
    if (GetSegment(i).Contains(x, y)) over = i;
  // Moves within one segment cause no redraw from here; -1 stands for no segment under the
  // pointer.
  if (over != mMouseOverIdx) {
    mMouseOverIdx = over;
    SetDirty(false);
  }
  IControl::OnMouseOver(x, y, mod);
}

void IVTabSwitchControl::OnMouseOut() {
  mMouseOverIdx = -1;
  IControl::OnMouseOut();
}

void IVTabSwitchControl::Draw(IGraphics& g) {
  g.FillRect(GetColor(kBG), mRECT);
  const int sel = GetSelectedIdx();
  // A copy, so that centring the text vertically leaves the shared style as it is.
  IText text = mStyle.valueText;
  text.mVAlign = EVAlign::Middle;
  for (int i = 0; i < NStates(); ++i) {
    // One unit off each side leaves a gap of two units between neighbouring tabs.
    const IRECT seg = GetSegment(i).GetPadded(-1.0f);
    DrawPressableShape_(g, mShape, seg, i == sel, i == mMouseOverIdx, IsDisabled());
    g.DrawText(text, mOptions[static_cast<std::size_t>(i)].c_str(), seg);
  }
}

IVTabbedPagesControl::IVTabbedPagesControl(const IRECT& bounds, const PageMap& pages, const char* label,
                                           const IVStyle& style, float tabBarSize, float tabBarFrac,
                                           EAlign tabsAlign)
    : IContainerBase(bounds),
      IVectorBase(style),
      mPages(pages),
      mTabBarSize(tabBarSize),
      mTabBarFrac(std::clamp(tabBarFrac, 0.0f, 1.0f)),
      mTabsAlign(tabsAlign) {
  SetLabelStr(label);
}

// Only stores the rectangles. Controls that already exist move at the next OnResize, which reads
// them through GetTabStripRect and GetPageRect.
void IVTabbedPagesControl::SetFixedRects(const IRECT& strip, const IRECT& pages, bool on) {
  mFixedStrip = strip;
  mFixedPages = pages;
  mFixedRects = on;
}

IRECT IVTabbedPagesControl::GetTabStripRect() const {
  if (mFixedRects) return mFixedStrip;
  const IRECT bar = mRECT.GetFromTop(mTabBarSize);
  // The tabs take a share of the bar, placed by mTabsAlign. On a bar from 0 to 400 with a share of
  // 0.5, Center gives 100 to 300, Far 200 to 400, and the remaining case 0 to 200.
  const float w = bar.W() * mTabBarFrac;
  if (mTabsAlign == EAlign::Center) return IRECT(bar.MW() - 0.5f * w, bar.T, bar.MW() + 0.5f * w, bar.B);
  if (mTabsAlign == EAlign::Far) return IRECT(bar.R - w, bar.T, bar.R, bar.B);
  return IRECT(bar.L, bar.T, bar.L + w, bar.B);
}

IRECT IVTabbedPagesControl::GetPageRect() const {
  return mFixedRects ? mFixedPages : mRECT.GetReducedFromTop(mTabBarSize);
}

void IVTabbedPagesControl::OnAttached() {
  std::vector<std::string> names;
  // Tab i must stand for GetPage(i), so the names have to be collected in the same order as
  // GetPage counts the pages.
  for (const auto& [name, page] : mPages) names.push_back(name);
  mTabSwitch = new IVTabSwitchControl(GetTabStripRect(), [this](IControl*) { ShowSelectedPage(); }, names, "",
                                      mStyle);
  AddChildControl(mTabSwitch);
  const int sel = mTabSwitch->GetSelectedIdx();
  const IRECT pageRect = GetPageRect();
  for (int i = 0; i < NPages(); ++i) {
    IVTabPage* page = GetPage(i);
    // The deferral and the rectangles must be set before AddChildControl: attaching a page that is
    // not deferred builds it at once, and its build function receives the page rectangle.
    page->SetBuildDeferred(i != sel);
    page->SetTargetRECT(pageRect);
    page->SetRECT(pageRect);
    AddChildControl(page);
  }
  ShowSelectedPage();
}

void IVTabbedPagesControl::OnResize() {
  // The switch is made in OnAttached, so a placement before that finds none. Hidden pages are
  // placed too, which gives a page built later its current rectangle.
  if (mTabSwitch) mTabSwitch->SetTargetAndDrawRECTs(GetTabStripRect());
  const IRECT pageRect = GetPageRect();
  for (int i = 0; i < NPages(); ++i) GetPage(i)->SetTargetAndDrawRECTs(pageRect);
}

void IVTabbedPagesControl::ShowSelectedPage() {
  if (!mTabSwitch) return;
  const int sel = mTabSwitch->GetSelectedIdx();
  // The selected page is built before the Hide calls, which pass their state down to children and
  // so also reach the controls just created.
  for (int i = 0; i < NPages(); ++i)
    if (i == sel) GetPage(i)->BuildIfNeeded();
  for (int i = 0; i < NPages(); ++i) GetPage(i)->Hide(i != sel);
  if (GetUI()) GetUI()->SetRectDirty(GetPageRect());
}

void IVTabbedPagesControl::Hide(bool hide) {
  IContainerBase::Hide(hide);
  // The base call shows each child, pages included, so the choice of a single visible page has to
  // be made again.
  if (!hide) ShowSelectedPage();
}

// ---- corner resizer ----------------------------------------------------------------------------------

ICornerResizerControl::ICornerResizerControl(const IRECT& windowBounds, float size, const IColor& color,
                                             const IColor& mouseOverColor, const IColor& dragColor)
    : IControl(windowBounds.GetFromBottom(size).GetFromRight(size)),
      mSize(size),
      mColor(color),
      mMouseOverColor(mouseOverColor),
      mDragColor(dragColor) {}

void ICornerResizerControl::OnRescale() {
  if (!GetUI()) return;
  // Puts the handle back into the lower right corner, as a square with sides of mSize, after the
  // editor's bounds have changed.
  SetTargetAndDrawRECTs(GetUI()->GetBounds().GetFromBottom(mSize).GetFromRight(mSize));
}

void ICornerResizerControl::Draw(IGraphics& g) {
  // The drag colour wins over the hover colour, since the pointer is usually still over the handle
  // during a drag.
  const IColor& c = mDragging ? mDragColor : (mMouseIsOver ? mMouseOverColor : mColor);
  g.FillTriangle(c, mRECT.L, mRECT.B, mRECT.R, mRECT.T, mRECT.R, mRECT.B);
}

void ICornerResizerControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
  IControl::OnMouseDown(x, y, mod);
  mDragging = true;
  mDragScale = GetUI() ? GetUI()->GetDrawScale() : 1.0f;
  SetDirty(false);
}

void ICornerResizerControl::OnMouseUp(float, float, const IMouseMod&) {
  mDragging = false;
  SetDirty(false);
}

void ICornerResizerControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  IGraphics* g = GetUI();
  if (!g || !mDragging) return;
  // The pointer's place in window pixels decides the new size.
  const float px = x * g->GetDrawScale(), py = y * g->GetDrawScale();
  if (mMode == EUIResizerMode::Scale) {
    // The design size stays and only the scale changes, following the axis that asks for more:
    // with an 800 by 600 design and the pointer at pixel 1200, 750 the ratios are 1.5 and 1.25, so
    // the scale becomes 1.5.
    const float scale = std::max(px / static_cast<float>(g->Width()), py / static_cast<float>(g->Height()));
    g->Resize(g->Width(), g->Height(), scale);
  } else {
    // Here the scale stays and the design size changes: at a scale of 1.5 the pointer at pixel
    // 1200, 750 gives 800 by 500.
    g->Resize(static_cast<int>(px / g->GetDrawScale()), static_cast<int>(py / g->GetDrawScale()), g->GetDrawScale());
  }
  OnRescale();
}

} // namespace iplug::igraphics

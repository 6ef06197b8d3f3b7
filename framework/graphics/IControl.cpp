/*
 * Holds a control's values, the parameters they are linked to, and its redraw and animation state.
 * User input stores a value and calls SetDirty, which sends it to the delegate and passes it to
 * other controls on the same parameter through SetValueFromDelegate; that route marks them dirty
 * without sending again. Changes to what the graphics polls or indexes invalidate its lists. These
 * notices are skipped while mGraphics is null.
 */
#include "framework/graphics/IControl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "framework/graphics/IGraphics.h"
#include "framework/plugin/IParam.h"

namespace iplug::igraphics {

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(action)) {
  mVals.push_back({paramIdx, 0.0});
}

IControl::IControl(const IRECT& bounds, const std::vector<int>& params, IActionFunction action)
    : mRECT(bounds), mTargetRECT(bounds), mActionFunc(std::move(action)) {
  for (int p : params) mVals.push_back({p, 0.0});
  // Keeps at least one value, so that index 0 is valid even for a control without parameters.
  if (mVals.empty()) mVals.push_back({kNoParameter, 0.0});
}

bool IControl::IsDirty() {
  if (mHide) return false;
  // Polling itself advances the animation, so a hidden control's animation function is not called
  // from here. True is returned even if the function has just ended the animation, so that its
  // final state is drawn.
  if (mAnimating) {
    mAnimationFunc(this);
    return true;
  }
  return mDirty;
}

void IControl::MarkDirty_() {
  mDirty = true;
  if (mGraphics) mGraphics->NoteMarked_();
}

void IControl::SetDirty(bool triggerAction, int valIdx) {
  MarkDirty_();
  if (!triggerAction) return;
  IGraphics* ui = GetUI();
  IGEditorDelegate* dlg = GetDelegate();
  // kNoValIdx stands for all values: with three of them the loop runs from 0 to 2. However many
  // values are sent, the action runs once per call.
  const int first = valIdx == kNoValIdx ? 0 : valIdx;
  const int last = valIdx == kNoValIdx ? NVals() - 1 : valIdx;
  for (int v = first; v <= last && v < NVals(); ++v) {
    const int p = GetParamIdx(v);
    if (p < 0 || !dlg) continue;
    const double value = GetValue(v);
    dlg->SendParameterValueFromUI(p, value);
    // Other controls showing the same parameter follow.
    if (ui)
      ui->ForControlWithParam(p, [&](IControl& other) {
        if (&other == this) return;
        const int ov = other.LinkedToParam(p);
        if (ov != kNoValIdx) other.SetValueFromDelegate(value, ov);
      });
  }
  if (mActionFunc) mActionFunc(this);
}

void IControl::OnMouseDown(float x, float y, const IMouseMod& /*mod*/) {
  mLastClickX = x;
  mLastClickY = y;
}

void IControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }

void IControl::OnMouseOver(float /*x*/, float /*y*/, const IMouseMod& /*mod*/) {
  if (!mMouseIsOver) {
    mMouseIsOver = true;
    SetDirty(false);
  }
}

void IControl::OnMouseOut() {
  if (mMouseIsOver) {
    mMouseIsOver = false;
    SetDirty(false);
  }
}

void IControl::OnDropMultiple(const std::vector<const char*>& paths) {
  if (!paths.empty()) OnDrop(paths.front());
}

void IControl::OnEndAnimation() {
  mAnimationFunc = nullptr;
  mAnimating = false;
  SetDirty(false);
  // Called after the state is cleared, so that the action can start a new animation.
  if (mAnimationEndActionFunc) mAnimationEndActionFunc(this);
}

double IControl::GetValue(int valIdx) const {
  if (valIdx < 0 || valIdx >= NVals()) return 0.0;
  return mVals[static_cast<std::size_t>(valIdx)].value;
}

void IControl::SetValue(double value, int valIdx) {
  if (valIdx < 0 || valIdx >= NVals()) return;
  mVals[static_cast<std::size_t>(valIdx)].value = value;
}

void IControl::SetValueFromDelegate(double value, int valIdx) {
  if (valIdx < 0 || valIdx >= NVals()) return;
  // A value that has not changed costs no redraw.
  if (GetValue(valIdx) != value) {
    SetValue(value, valIdx);
    SetDirty(false);
  }
}

void IControl::SetValueFromUserInput(double value, int valIdx) {
  if (valIdx < 0 || valIdx >= NVals()) return;
  // Stored first because SetDirty reads the value back through GetValue to send it.
  SetValue(value, valIdx);
  SetDirty(true, valIdx);
}

void IControl::SetValueToDefault(int valIdx) {
  const int first = valIdx == kNoValIdx ? 0 : valIdx;
  const int last = valIdx == kNoValIdx ? NVals() - 1 : valIdx;
  // Values without a readable parameter keep what they hold. One SetDirty call afterwards
  // announces the whole range.
  for (int v = first; v <= last && v < NVals(); ++v)
    if (const IParam* p = GetParam(v)) SetValue(p->GetDefault(true), v);
  SetDirty(true, valIdx);
}

int IControl::GetParamIdx(int valIdx) const {
  if (valIdx < 0 || valIdx >= NVals()) return kNoParameter;
  return mVals[static_cast<std::size_t>(valIdx)].paramIdx;
}

void IControl::SetParamIdx(int paramIdx, int valIdx) {
  if (valIdx < 0) return;
  // An index past the end grows the list: index 3 on a control with one value gives four.
  if (valIdx >= NVals()) mVals.resize(static_cast<std::size_t>(valIdx) + 1);
  mVals[static_cast<std::size_t>(valIdx)].paramIdx = paramIdx;
  // The value takes on the parameter's current state at once, without marking the control dirty.
  if (const IParam* p = GetParam(valIdx)) mVals[static_cast<std::size_t>(valIdx)].value = p->GetNormalized();
  if (mGraphics) mGraphics->InvalidateParamIndex_();
}

int IControl::LinkedToParam(int paramIdx) const {
  for (int v = 0; v < NVals(); ++v)
    if (mVals[static_cast<std::size_t>(v)].paramIdx == paramIdx) return v;
  return kNoValIdx;
}

const IParam* IControl::GetParam(int valIdx) const {
  const int p = GetParamIdx(valIdx);
  const IGEditorDelegate* dlg = GetDelegate();
  if (p < 0 || !dlg || p >= dlg->NParams()) return nullptr;
  return dlg->GetParam(p);
}

void IControl::InvalidateArea_() {
  if (mGraphics) mGraphics->SetRectDirty(mRECT);
}

void IControl::SetRECT(const IRECT& r) {
  // The old area has to be reported before mRECT changes, or the former picture could remain where
  // the new rectangle does not cover it.
  InvalidateArea_();
  mRECT = r;
  mMouseIsOver = false;
  MarkDirty_();
  OnResize();
}

void IControl::SetTargetAndDrawRECTs(const IRECT& r) {
  mTargetRECT = r;
  SetRECT(r);
}

void IControl::Hide(bool hide) {
  if (mHide == hide) return;
  // IsDirty is false for a hidden control, so the area is reported here to have the picture
  // removed.
  InvalidateArea_();
  mHide = hide;
  if (hide) mMouseIsOver = false;
  MarkDirty_();
  if (mGraphics) mGraphics->InvalidatePollList_();
}

void IControl::SetParent(IControl* parent) {
  mParent = parent;
  if (mGraphics) mGraphics->InvalidatePollList_();
}

void IControl::SetPollsWhileHidden(bool polls) {
  if (mPollsWhileHidden == polls) return;
  mPollsWhileHidden = polls;
  if (mGraphics) mGraphics->InvalidatePollList_();
}

void IControl::SetPollsOnChange(bool on) {
  if (mPollsOnChange == on) return;
  mPollsOnChange = on;
  if (mGraphics) mGraphics->InvalidatePollList_();
}

void IControl::SetDisabled(bool disable) {
  mBlend.mWeight = disable ? kDisabledBlend : 1.0f;
  if (mDisabled != disable) {
    mDisabled = disable;
    MarkDirty_();
  }
}

// A hidden ancestor hides the control, whatever its own flag says.
bool IControl::IsHiddenWithParents() const {
  for (const IControl* c = this; c; c = c->mParent)
    if (c->mHide) return true;
  return false;
}

// Tells whether the control's class overrides IsDirty, by comparing its virtual table entry with
// that of a plain IControl. Where this cannot be decided the answer is true, which costs only a
// poll.
bool IControl::PollsDirty() const {
#if defined(__GXX_ABI_VERSION) && defined(__x86_64__)
  // In the Itanium C++ ABI (GCC and Clang here) a pointer to a virtual member
  // function holds 1 + the byte offset of its slot in the virtual table; the
  // slot of this control's table is IControl's own entry unless its class,
  // or one between, overrides IsDirty.
  using IsDirtyFn = bool (IControl::*)();
  static_assert(sizeof(IsDirtyFn) == 2 * sizeof(std::uintptr_t));
  const IsDirtyFn fn = &IControl::IsDirty;
  // The first word identifies the function, the second adjusts the object pointer; only the first
  // is needed.
  std::uintptr_t rep[2];
  std::memcpy(rep, &fn, sizeof rep);
  if ((rep[0] & 1u) == 0) return true;
  // With 8-byte pointers a first word of 17 means byte offset 16, which is slot 2.
  const std::size_t slot = (rep[0] - 1) / sizeof(void*);
  auto entry = [slot](const IControl& c) {
    const void* const* table = nullptr;
    // The object starts with the pointer to its virtual table; memcpy reads it without breaking
    // the aliasing rules.
    std::memcpy(&table, static_cast<const void*>(&c), sizeof table);
    return table[slot];
  };
  static const IControl plain;
  return entry(*this) != entry(plain);
#else
  // Without a known layout every control is asked every frame, as the base promises.
  return true;
#endif
}

void IControl::SetWantsIdle(bool wants) {
  if (mWantsIdle == wants) return;
  mWantsIdle = wants;
  if (mGraphics) mGraphics->InvalidateIdleList_();
}

void IControl::SetAnimation(IAnimationFunction f, int durationMs) {
  mAnimationFunc = std::move(f);
  mAnimating = static_cast<bool>(mAnimationFunc);
  // At least 1 ms, so that GetAnimationProgress never divides by zero.
  mAnimationDurationMs = std::max(1, durationMs);
  mAnimationStart = std::chrono::steady_clock::now();
  MarkDirty_();
}

double IControl::GetAnimationProgress() const {
  if (!mAnimationFunc) return 0.0;
  const auto elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mAnimationStart).count();
  // Not capped at 1: 300 ms into a 200 ms animation gives 1.5, which lets an animation function
  // see that its time is over.
  return elapsed / static_cast<double>(mAnimationDurationMs);
}

void DefaultClickActionFunc(IControl* /*caller*/) {}

void SplashClickActionFunc(IControl* caller) {
  if (!caller) return;
  // The function draws nothing itself; it keeps IsDirty true until the duration has passed, then
  // ends the animation.
  caller->SetAnimation([](IControl* c) {
    if (c->GetAnimationProgress() > 1.0) c->OnEndAnimation();
  });
}

} // namespace iplug::igraphics

#include "ui/widgets/VXChangeGate.h"

#include "app/EditorFace.h"
#include "framework/graphics/IGraphics.h"

using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;

bool VXChangeGate::due(const IControl& control) {
  // A shown control that polls on change is asked only after one already.
  if (control.PollsOnChange() && !control.IsHiddenWithParents()) {
    mKnown = false;
    return true;
  }
  const IGraphics* g = control.GetUI();
  const iplug::IEditorDelegate* d = control.GetDelegate();
  if (!g || !d) return true;
  if (d != mDelegate) {
    // Found once per delegate: a cast every frame is what this saves.
    mDelegate = d;
    mPlug = vxface::instrument(d);
    mKnown = false;
  }
  const bool held = g->GetMouseOverControl() == &control || g->GetCapturedControl() == &control;
  const std::uint64_t params = d->ParamChangeCount();
  const std::uint64_t renders = mPlug ? vxface::renderCount(*mPlug) : 0;
  const std::uint64_t frame = g->FrameSerial(), controls = g->ControlsSerial();
  if (mKnown && !held && !mHeld && params == mParams && renders == mRenders && frame == mFrame && controls == mControls &&
      ++mWaited < kEveryAsks)
    return false;
  mKnown = true;
  mHeld = held;
  mParams = params;
  mRenders = renders;
  mFrame = frame;
  mControls = controls;
  mWaited = 0;
  return true;
}

#pragma once
// Lets a polling control whose picture follows parameter values and the
// engine's renders skip its full redraw test on the quiet frames of an idle
// editor. The test runs when a parameter value changed, the engine rendered,
// the editor drew a frame or changed its controls, the mouse is over the
// control or holds it (or was so at the last test), and at least once in
// kEveryAsks asks, so that anything else it reads (a finished load, a clock)
// still shows within a few frames. A shown control that polls on change
// (IControl::SetPollsOnChange) is asked by the editor only after such a
// change already, so for it every ask is due; the gate then serves only
// while it is hidden.
#include <cstdint>

namespace iplug {
class IEditorDelegate;
}
namespace iplug::igraphics {
class IControl;
}
class Corvalith;

class VXChangeGate {
public:
  static constexpr int kEveryAsks = 5;

  // True when the control must run its full test now.
  bool due(const iplug::igraphics::IControl& control);
  // The next ask is due.
  void forget() { mKnown = false; }

private:
  const iplug::IEditorDelegate* mDelegate = nullptr;
  const Corvalith* mPlug = nullptr;
  std::uint64_t mParams = 0;
  std::uint64_t mRenders = 0;
  std::uint64_t mFrame = 0;
  std::uint64_t mControls = 0;
  int mWaited = 0;
  bool mHeld = false;
  bool mKnown = false;
};

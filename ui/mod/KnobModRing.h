#pragma once
// The modulation ranges a knob shows on its ring: one per route of the
// instrument whose destination is the knob's parameter, and the watcher that
// redraws the knobs when the routes change.
#include <cstdint>

#include "framework/graphics/IControl.h"
#include "ui/mod/ModEditCommon.h"
#include "ui/widgets/VXKnob.h"

class Corvalith;

namespace vxmoddrag {

// The ranges of the knob's parameter (its shown position to where each
// route's depth takes it; both ways for a bipolar route), at most max.
int knobModArcs(const Corvalith& plug, int paramIdx, double position, VXGLKnob3DShader::ModArc* out, int max);
// Makes every knob show its ranges and every slider and fader its live
// modulation (process-wide, once).
void installKnobModArcs();

// An unseen control that redraws the editor's knobs whenever a route that
// reaches a parameter changes (added, removed, a depth, source or bypass).
class VXKnobModWatch : public iplug::igraphics::IControl {
public:
  VXKnobModWatch();
  void OnGUIIdle() override;
  void Draw(iplug::igraphics::IGraphics&) override {}

private:
  std::uint64_t mSeen = 0;
  std::uint32_t mChanges = 0;
  bool mChangesKnown = false;
  vxmodedit::PlugCache mPlug;
};

} // namespace vxmoddrag

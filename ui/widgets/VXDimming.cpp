// The one operation that dims or undims a control.
#include "framework/graphics/IControl.h"
#include "ui/widgets/VXDropdown.h"
#include "ui/widgets/VXKnob.h"
#include "ui/widgets/VXSlider.h"
#include "ui/widgets/VXSwitches.h"
#include "ui/widgets/VXWidgetBase.h"

using iplug::igraphics::IControl;

namespace {
// Handles control types that carry their own dimmed member. An unchanged state returns early, so
// repeated calls cause no redraw.
template <class T>
void DimFlag(T& c, bool dimmed) {
  if (c.dimmed == dimmed) return;
  c.dimmed = dimmed;
  c.SetMouseOverWhenDisabled(true);
  c.SetDisabled(dimmed);
  c.SetDirty(false);
}
} // namespace

// The casts run in order and the first match wins. A null control, or one that matches none of the
// casts, is left as it is.
void vxSetDisabledX(IControl* control, bool dimmed) {
  if (!control) return;
  if (auto* k = dynamic_cast<VXGLKnob3DShader*>(control)) return DimFlag(*k, dimmed);
  if (auto* d = dynamic_cast<VXDropdownPilot*>(control)) return DimFlag(*d, dimmed);
  if (auto* v = dynamic_cast<VXDimmable*>(control)) {
    if (v->dimmed == dimmed) return;
    // Only the flag lives in VXDimmable here, so the other calls go through control.
    v->dimmed = dimmed;
    control->SetMouseOverWhenDisabled(true);
    control->SetDisabled(dimmed);
    control->SetDirty(false);
    return;
  }
  if (auto* s = dynamic_cast<VXGLSlider*>(control)) return s->SetDisabledX(dimmed);
  if (auto* p = dynamic_cast<VXPowerPill*>(control)) return p->SetDisabledX(dimmed);
}

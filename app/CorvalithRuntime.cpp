// How an editor control finds its own instrument: the plug-in object that
// is the control's editor delegate is the instrument. No lock, no other
// work: controls call this while drawing.
#include "app/Corvalith.h"
#include "framework/graphics/IControl.h"

const Corvalith* vxapp::instrumentFor(const iplug::igraphics::IControl* control) {
  const iplug::igraphics::IGEditorDelegate* dlg = control ? control->GetDelegate() : nullptr;
  return dlg ? static_cast<const Corvalith*>(dlg) : nullptr;
}

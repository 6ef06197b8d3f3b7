// How an editor control finds the engine of its own instrument: the plug-in
// object that is the control's editor delegate is the instrument, and the
// engine is its member. No lock, no other work: controls call this while
// drawing.
#include "app/CorvalithRuntime.h"

#include "app/Corvalith.h"
#include "framework/graphics/IControl.h"

namespace vxnode {

DspCoreRuntime* runtimeFor(iplug::igraphics::IControl* control) {
  iplug::igraphics::IGEditorDelegate* dlg = control ? control->GetDelegate() : nullptr;
  return dlg ? &static_cast<Corvalith*>(dlg)->dsp() : nullptr;
}

const DspCoreRuntime* runtimeFor(const iplug::igraphics::IControl* control) {
  const iplug::igraphics::IGEditorDelegate* dlg = control ? control->GetDelegate() : nullptr;
  return dlg ? &static_cast<const Corvalith*>(dlg)->dsp() : nullptr;
}

} // namespace vxnode

const Corvalith* vxapp::instrumentFor(const iplug::igraphics::IControl* control) {
  const iplug::igraphics::IGEditorDelegate* dlg = control ? control->GetDelegate() : nullptr;
  return dlg ? static_cast<const Corvalith*>(dlg) : nullptr;
}

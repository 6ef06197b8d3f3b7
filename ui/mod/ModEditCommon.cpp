#include "ui/mod/ModEditCommon.h"

#include <algorithm>

#include "app/Corvalith.h"
#include "framework/plugin/IParam.h"

namespace vxmodedit {

Corvalith* plugOf(const iplug::igraphics::IControl& control) {
  return dynamic_cast<Corvalith*>(const_cast<iplug::igraphics::IControl&>(control).GetDelegate());
}

bool sendNormalized(iplug::igraphics::IControl& control, vxgesture::Set& set, int paramIdx, double normalized) {
  iplug::IEditorDelegate* dlg = control.GetDelegate();
  if (!dlg || !control.GetUI() || paramIdx < 0 || !dlg->GetParam(paramIdx)) return false;
  set.begin(&control, paramIdx);
  dlg->SendParameterValueFromUI(paramIdx, normalized);
  vxFollowParam(control, paramIdx, normalized);
  return true;
}

double normalizedOf(const iplug::igraphics::IControl& control, int paramIdx, double fallback) {
  const iplug::IEditorDelegate* dlg = control.GetDelegate();
  const iplug::IParam* p = dlg && paramIdx >= 0 ? dlg->GetParam(paramIdx) : nullptr;
  return p ? std::clamp(p->GetNormalized(), 0.0, 1.0) : fallback;
}

AuxGesture::AuxGesture(Corvalith* plug, bool record) : plug_(plug), record_(record) {
  if (!plug_) return;
  wasHeld_ = plug_->undoSuppressed();
  plug_->setUndoSuppressed(true);
}

AuxGesture::~AuxGesture() {
  if (!plug_) return;
  plug_->setUndoSuppressed(wasHeld_);
  if (!wasHeld_ && record_) plug_->pushAuxUndo(true);
}

} // namespace vxmodedit

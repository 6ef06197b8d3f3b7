#pragma once
// The base of every editor control. A control belongs to the editor of one
// plug-in instance and reaches that instance through its editor delegate.
#include "framework/plugin/IGEditorDelegate.h"

namespace iplug::igraphics {

class IControl {
public:
  IControl() = default;
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // Set when the control is attached to an editor; null before that.
  void SetDelegate(IGEditorDelegate& dlg) { mDelegate = &dlg; }
  IGEditorDelegate* GetDelegate() { return mDelegate; }
  const IGEditorDelegate* GetDelegate() const { return mDelegate; }

private:
  IGEditorDelegate* mDelegate = nullptr;
};

} // namespace iplug::igraphics

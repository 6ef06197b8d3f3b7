#include "ui/editor/EditorInstall.h"

#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "ui/editor/EditorState.h"
#include "ui/widgets/VXWidgetBase.h"

namespace vxui {

void installEditorHooks() {
  vxhooks::installLayoutHook(buildEditor);
  vxhooks::installIdleHook(editorIdle);
  vxhooks::installCloseHook(editorClosed);
  // Parameter changes inside one widget gesture join one undo step.
  Corvalith::sOpenGestureSerial = [](const Corvalith* plug) {
    return vxgesture::openSerial(static_cast<const iplug::IEditorDelegate*>(plug));
  };
}

} // namespace vxui

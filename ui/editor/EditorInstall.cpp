#include "ui/editor/EditorInstall.h"

#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "ui/editor/EditorState.h"

namespace vxui {

void installEditorHooks() {
  vxhooks::installLayoutHook(buildEditor);
  vxhooks::installIdleHook(editorIdle);
  vxhooks::installCloseHook(editorClosed);
}

} // namespace vxui

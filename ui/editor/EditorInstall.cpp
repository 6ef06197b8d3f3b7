/*
 * Fills the callback slots of vxhooks and vxface with the editor's functions, so the instrument
 * can reach the editor through hooks.
 */
#include "ui/editor/EditorInstall.h"

#include "app/EditorFace.h"
#include "app/EditorHooks.h"
#include "framework/graphics/IGraphics.h"
#include "ui/browsers/VXPresetSelector.h"
#include "ui/editor/EditorState.h"
#include "ui/widgets/VXWidgetBase.h"

namespace vxui {

void installEditorHooks() {
  vxhooks::installLayoutHook(buildEditor);
  vxhooks::installIdleHook(editorIdle);
  vxhooks::installCloseHook(editorClosed);
  vxhooks::installGoneHook(forgetState);
  vxhooks::installPresetNameHook([](Corvalith&, iplug::igraphics::IGraphics& g, const std::string& name) {
    // With no preset selector under this tag the cast gives null, and the name is dropped here
    // rather than kept for later.
    if (auto* sel = dynamic_cast<VXPresetSelector*>(g.GetControlWithTag(VXPresetSelector::kTag)))
      sel->SetPresetName(name.c_str());
  });
  // Parameter changes inside one widget gesture join one undo step.
  vxface::setOpenGestureSerial(
      [](const Corvalith* plug) { return vxgesture::openSerial(plug ? &vxface::delegate(*plug) : nullptr); });
}

} // namespace vxui

#include "ui/editor/EditorInstall.h"

#include "app/Corvalith.h"
#include "app/EditorHooks.h"
#include "framework/graphics/IControls.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IPopupMenuControl.h"

namespace vxui {

namespace {

constexpr iplug::igraphics::IColor kBackground{255, 14, 17, 22};

// The editor's frame: background, the in-window pop-up menus over the whole
// window and the corner resizer.
void buildEditor(Corvalith& /*plug*/, iplug::igraphics::IGraphics& g) {
  using namespace iplug::igraphics;
  g.SetBackgroundColor(kBackground);
  g.LoadFont(kDefaultFontID, "Roboto-Regular.ttf");
  g.AttachPopupMenuControl(IText(14.0f, IColor(255, 210, 215, 225)));
  g.GetPopupMenuControl()->SetExpandedBounds(g.GetBounds());
  g.AttachCornerResizer(EUIResizerMode::Scale, false);
}

} // namespace

void installEditorHooks() { vxhooks::installLayoutHook(buildEditor); }

} // namespace vxui

#pragma once
// Installs the editor layer's hooks into the instrument: the layout builder
// and the editor's idle work. The program calls this once at start.
namespace iplug::igraphics {
class IGraphics;
class IContainerBase;
}

namespace vxui {

void installEditorHooks();

// The page of the editor's tab `tab` (0 VOICE .. ), or null when the editor
// has no such page.
iplug::igraphics::IContainerBase* editorPage(iplug::igraphics::IGraphics& g, int tab);

} // namespace vxui

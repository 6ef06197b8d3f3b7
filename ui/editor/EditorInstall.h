#pragma once
// Installs the editor layer's hooks into the instrument: the layout builder
// and the editor's idle work. The program calls this once at start.
namespace vxui {

void installEditorHooks();

} // namespace vxui

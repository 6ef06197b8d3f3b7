#pragma once
// Where a message box opens. Without a window manager a box keeps the place
// it is given: centred over a window that reaches past its screen, it would
// open partly off screen.
namespace iplug::igraphics {

// The window to place a message box over: the window while it lies wholly
// on its display, else none, and the box is centred on the display.
void* MessageBoxParent(void* window);

} // namespace iplug::igraphics

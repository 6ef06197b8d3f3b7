#pragma once
// Where a message box opens. Without a window manager a box keeps the place
// it is given: centred over a window that reaches past its screen, it would
// open partly off screen.
#include <functional>

namespace iplug::igraphics {

// The window to place a message box over: the window while it lies wholly
// on its display, else none, and the box is centred on the display.
void* MessageBoxParent(void* window);

// Shows an SDL message box (`data` is an SDL_MessageBoxData) and waits for
// its answer: the button pressed, or -1 when none could be shown. The box
// runs its own loop on a thread of its own, so that this one keeps reading
// the window's events meanwhile: the window manager's pings are answered
// and `meanwhile` is called after each read with whether the window must be
// shown again whole (it was uncovered). What the user typed or clicked in
// the window meanwhile is dropped; the window's other events wait for after.
int RunMessageBox(const void* data, const std::function<void(bool exposed)>& meanwhile);

} // namespace iplug::igraphics

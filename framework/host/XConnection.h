#pragma once
// The X connection behind the main window, for a wait that reads the socket
// only when it has data. Kept apart: Xlib's header defines names (None,
// Status, KeyPress) that other headers use.
struct SDL_Window;

namespace iplug {

// The window's X display, or null when the window is not an X window.
void* XConnectionOf(SDL_Window* window);
// True when Xlib already holds events read from the connection.
bool XQueuedEvents(void* display);
// With flush, sends what is buffered and moves what the connection already
// read into the event queue (false at once when that leaves events queued);
// then waits up to ms for the connection to have data (false after the
// time, or when a signal came).
bool XWaitReadable(void* display, int ms, bool flush);
// From now on an X error is logged to standard error and the program goes on.
void InstallXErrorLog();

} // namespace iplug

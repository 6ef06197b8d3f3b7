#include "framework/host/XConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace iplug {

void* XConnectionOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

bool XQueuedEvents(void* display) {
  // QueuedAlready reads nothing from the socket.
  return display && XEventsQueued(static_cast<Display*>(display), QueuedAlready) > 0;
}

bool XWaitReadable(void* display, int ms, bool flush) {
  if (!display) return false;
  Display* d = static_cast<Display*>(display);
  if (flush) {
    XFlush(d);
    if (XEventsQueued(d, QueuedAlready) > 0) return true;
  }
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

} // namespace iplug

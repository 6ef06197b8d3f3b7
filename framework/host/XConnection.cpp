#include "framework/host/XConnection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <cstdio>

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

namespace {

constexpr unsigned long kErrorsShownInFull = 20;
constexpr unsigned long kErrorsBetweenCounts = 1000;
std::atomic<unsigned long> gXErrors{0};

// An X error is the server refusing one request (most often one about a
// window another program closed meanwhile, such as the source of a drag that
// vanished mid-drag): it is logged and the program goes on. Xlib's own
// handler would end the program.
int LogXError(Display* display, XErrorEvent* e) {
  const unsigned long n = gXErrors.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n > kErrorsShownInFull && n % kErrorsBetweenCounts != 0) return 0;
  char text[160] = "";
  XGetErrorText(display, e->error_code, text, sizeof(text));
  std::fprintf(stderr, "X error %lu (ignored): %s; request %d.%d on resource 0x%lx\n", n, text,
               static_cast<int>(e->request_code), static_cast<int>(e->minor_code), e->resourceid);
  if (n == kErrorsShownInFull) std::fprintf(stderr, "Further X errors are counted, one in %lu shown.\n", kErrorsBetweenCounts);
  return 0;
}

} // namespace

void InstallXErrorLog() { XSetErrorHandler(LogXError); }

} // namespace iplug

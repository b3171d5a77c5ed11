/*
 * Rings the bell over SDL's own X connection and installs a process-wide Xlib error handler that
 * chains to the one before it.
 */
#include "platform/window/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace tival::platform::window {
namespace {

using ErrorHandler = int (*)(::Display*, XErrorEvent*);
ErrorHandler previous_handler = nullptr;

int on_error(::Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

}  // namespace

void ring_bell(SDL_Window* window) {
  SDL_SysWMinfo info{};
  // SDL fills info only when the caller has stated its version first.
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  XBell(info.info.x11.display, 0);
  // XBell only queues the request; the flush sends it now.
  XFlush(info.info.x11.display);
}

void forgive_x_errors_of_gone_windows() {
  const ErrorHandler before = XSetErrorHandler(on_error);
  // A repeated call gets on_error itself back; storing that would make on_error call itself
  // without end.
  if (before != on_error) previous_handler = before;
}

}  // namespace tival::platform::window

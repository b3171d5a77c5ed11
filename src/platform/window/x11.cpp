#include "platform/window/x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace tival::platform::window {
namespace {

using ErrorHandler = int (*)(::Display*, XErrorEvent*);
ErrorHandler previous_handler = nullptr;
// The window a request about a gone window or drawable named last (0: none since the
// last look); the handler runs wherever Xlib reads the server's answers.
std::atomic<unsigned long> gone_resource{0};

int on_error(::Display* display, XErrorEvent* error) {
  // A GC is refused when the window it was made for is gone.
  if (error->error_code == BadWindow || error->error_code == BadDrawable ||
      error->error_code == BadGC) {
    gone_resource.store(error->resourceid);
    return 0;
  }
  return previous_handler != nullptr ? previous_handler(display, error) : 0;
}

std::optional<::Window> x11_window_of(SDL_Window* window) {
  // Asked only of X11's windows: on another driver SDL would keep an error text for the
  // thread that asked.
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return std::nullopt;
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  return info.info.x11.window;
}

// Our line in place of Xlib's, then the exit Xlib would take: exit(1), whose handlers
// leave the terminal as it was found.
int on_io_error(::Display* display) {
  const char* name = display != nullptr ? XDisplayString(display) : nullptr;
  const std::string line = std::string("tival: the connection to the X server ") +
                           (name != nullptr && *name != '\0' ? name : "of the window") +
                           " was lost (the server ended or the link to it broke), so the show "
                           "ended; start tival again once the display is back.\n";
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(2, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  std::exit(lost_connection_status);
}

}  // namespace

void watch_for_destroyed_windows() { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

unsigned long x11_window_id(SDL_Window* window) { return x11_window_of(window).value_or(0); }

bool tells_destroyed(const SDL_Event& event, unsigned long id) {
  if (id == 0) return false;
  if (gone_resource.exchange(0) == id) return true;
  return event.type == SDL_SYSWMEVENT && event.syswm.msg != nullptr &&
         event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
         event.syswm.msg->msg.x11.event.type == DestroyNotify &&
         event.syswm.msg->msg.x11.event.xdestroywindow.window == id;
}

void watch_given_window(SDL_Window* window) {
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) return;
  XSelectInput(info.info.x11.display,
               info.info.x11.window,
               attributes.your_event_mask | StructureNotifyMask | ExposureMask);
  XFlush(info.info.x11.display);
}

bool x11_window_exists(SDL_Window* window) {
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  XWindowAttributes attributes{};
  return XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0;
}

int x11_connection_fd(SDL_Window* window) {
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return -1;
  }
  return ConnectionNumber(info.info.x11.display);
}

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

void report_lost_x_connection() { XSetIOErrorHandler(on_io_error); }

}  // namespace tival::platform::window

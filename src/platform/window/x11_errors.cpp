/*
 * Swaps in an Xlib error handler that drops BadWindow and passes other errors to the handler it
 * replaced.
 */
#include "platform/window/x11_errors.h"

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

void forgive_x_errors_of_gone_windows() {
  const ErrorHandler before = XSetErrorHandler(on_error);
  // Keeps on_error from becoming its own predecessor when this runs twice.
  if (before != on_error) previous_handler = before;
}

}  // namespace tival::platform::window

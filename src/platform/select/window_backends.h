// The platform of a run with the window as display, in the executable: the window from
// the module, and the terminal the program was started from, if any, for the text.
#pragma once

#include <memory>

#include "platform/select/select.h"
#include "platform/terminal/terminal_display.h"
#include "platform/window/window_module.h"

namespace tival::platform::window {

// Whether a standard stream counts as the console. From a terminal, only a terminal
// does, as for the terminal display. Without one (a desktop launcher), a stream counts
// as redirected only when it is a regular file or a pipe: a terminal, the null device or
// a socket (what a launcher gives) is the console, so keys come from the window and text
// goes to the screen.
bool counts_as_console(int fd, bool from_terminal);

// The backends around a window. terminal: the controlling terminal, which then shows
// the text screen, or null without one. screensaver: the window is a screensaver's,
// which owns the input: standard input is not read and no prompt waits.
std::unique_ptr<Backends> make_window_backends(std::unique_ptr<Window> window,
                                               std::unique_ptr<terminal::TerminalDisplay> terminal,
                                               bool screensaver = false);

}  // namespace tival::platform::window

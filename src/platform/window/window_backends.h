// The platform of a run with the window as display.
#pragma once

#include <memory>

#include "platform/select.h"
#include "platform/terminal/terminal_display.h"

namespace tival::platform::window {

// With the window, a standard stream counts as redirected only when it is a regular
// file or a pipe; a terminal, the null device or a socket (what a desktop launcher
// gives) is the console, so keys come from the window and text goes to the screen.
bool counts_as_console_with_window(int fd);

// The backends around a window. video_ready: start_video() succeeded. terminal: the
// controlling terminal, or null without one.
std::unique_ptr<Backends> make_window_backends(bool video_ready,
                                               std::unique_ptr<terminal::TerminalDisplay> terminal);

}  // namespace tival::platform::window

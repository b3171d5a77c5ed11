// The window backend as a module of its own: the executable loads it only for a run in a
// window, so SDL and the many libraries behind it stay out of a run in the terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/select.h"
#include "platform/terminal/terminal_display.h"

namespace tival::platform::window {

// The module's file name, looked for beside the executable and in ../lib/tival.
inline constexpr const char* window_module_name = "libtival_window.so";
inline constexpr const char* window_entry_name = "tival_window_backends";

// Starts the video on the first of the drivers that works and returns the window's
// backends, taking the terminal over (it is released when it is no terminal); null,
// with the terminal left alone, when no driver works and headless_if_no_driver.
using WindowEntry = Backends* (*)(const std::vector<std::string>& drivers,
                                  bool headless_if_no_driver,
                                  std::unique_ptr<terminal::TerminalDisplay>& terminal);

}  // namespace tival::platform::window

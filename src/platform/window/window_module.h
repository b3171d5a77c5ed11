// The window backend as a module of its own: the executable loads it only for a run in a
// window, so SDL and the many libraries behind it stay out of a run in the terminal.
// What crosses between the two is this header: the window behind the seam's interfaces,
// and the request that opens it: the window folder's entry, the one header of it that the
// layers above include.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/signals.h"

namespace tival::platform::window {

// The module's file name, looked for beside the executable and in ../lib/tival.
inline constexpr const char* window_module_name = "libtival_window.so";
inline constexpr const char* window_entry_name = "tival_window_open";

// An SDL window as display, keyboard and idle clock.
class Window : public Display, public Keyboard, public Clock {
 public:
  // Whether the user has closed the window, or another program destroyed it.
  [[nodiscard]] virtual bool closed() const = 0;
  // Whether another program destroyed the window (closed() too).
  [[nodiscard]] virtual bool destroyed() const = 0;
  // Text written to standard output where nobody sees it (no terminal): shown on the
  // graphics screen as a PC's teletype writes it there.
  virtual void show_console_output(std::string_view bytes) = 0;
  // A line of plain words beside that output (what went wrong and what to do), broken
  // at blanks under what is shown, when it fits above the key prompt.
  virtual void show_console_words(std::string_view words) = 0;
};

struct WindowRequest {
  // SDL's video drivers to try in order; none: the window cannot show the graphics screen.
  std::vector<std::string> video_drivers;
  // When no driver starts, no window at all (the caller runs headless).
  bool none_if_no_driver = false;
  // Keystrokes come from the window (standard input is the console), so a text screen
  // shown in the window stays open at the end until a key or its close.
  bool keys_from_window = true;
  // Standard output shows in the window (no terminal shows it), the credits with it; a
  // text screen stays open at the end only then.
  bool output_in_window = true;
  // What the window learns of signals from; it outlives the window.
  posix::SignalState* signals = nullptr;
  // An X11 window to draw the show into as a screensaver (0: a window of our own): at
  // its size, following its resizes; no keys are read, the screensaver ends the run.
  unsigned long given_window = 0;
};

// Starts the video on the first of the drivers that works and returns the window, owned
// by the caller; null when no driver works and none_if_no_driver.
using WindowEntry = Window* (*)(const WindowRequest& request);

}  // namespace tival::platform::window

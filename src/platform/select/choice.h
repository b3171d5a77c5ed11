// Which display a run uses, decided from the environment before anything starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tival::platform {

struct ChoiceInputs {
  bool has_terminal = false;  // a controlling terminal can be opened
  std::optional<std::string> tival_display;
  std::optional<std::string> display;          // DISPLAY
  std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
  std::optional<std::string> sdl_videodriver;  // SDL_VIDEODRIVER
};

enum class DisplayKind { Terminal, Window, Headless };

struct DisplayChoice {
  DisplayKind kind = DisplayKind::Headless;
  // For the window: SDL's video drivers to try in order; none means no window system,
  // so the window cannot show the graphics screen.
  std::vector<std::string> video_drivers;
  // For the window: when no driver starts, run headless instead (the window was not
  // asked for by name).
  bool headless_if_no_driver = false;
  bool operator==(const DisplayChoice&) const = default;
};

// TIVAL_DISPLAY=terminal or window picks one. Unset (or anything else), the terminal
// when there is one, else the window when a window system may answer, else headless.
// SDL_VIDEODRIVER names the drivers (dummy runs headless on purpose); without it only
// x11 (with DISPLAY) and wayland (with WAYLAND_DISPLAY) are tried, never an invisible
// offscreen driver.
DisplayChoice choose_display(const ChoiceInputs& inputs);

// The X11 window that a screensaver (xscreensaver, xsecurelock) hands over in
// XSCREENSAVER_WINDOW, as decimal or 0x hexadecimal; nullopt when unset or not a
// window's id.
std::optional<unsigned long> screensaver_window(const std::optional<std::string>& value);

}  // namespace tival::platform

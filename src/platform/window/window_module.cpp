/*
 * Bridges a C-linkage entry point to the window backends: it starts the video, settles whether the
 * terminal display is kept, and returns the backends as a raw pointer.
 */
#include "platform/window/window_module.h"

#include "platform/window/window_backends.h"
#include "platform/window/window_display.h"

using tival::platform::Backends;
using tival::platform::terminal::TerminalDisplay;

// The module's entry point, found by name (window_entry_name).
extern "C" Backends* tival_window_backends(const std::vector<std::string>& drivers,
                                           bool headless_if_no_driver,
                                           std::unique_ptr<TerminalDisplay>& terminal) {
  using namespace tival::platform::window;
  const bool video_ready = start_video(drivers);
  if (!video_ready && headless_if_no_driver) return nullptr;
  // The pointer is dereferenced here, so terminal must not be null on entry.
  if (!terminal->has_terminal()) terminal.reset();
  return make_window_backends(video_ready, std::move(terminal)).release();
}

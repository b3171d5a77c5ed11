/*
 * Starts the video and returns a new display that the caller must delete. Without a working driver
 * it returns null only if the request asks for that; otherwise the display exists but opens no
 * window.
 */
#include "platform/window/window_module.h"

#include "platform/window/window_display.h"

// The module's entry point, found by name (window_entry_name).
extern "C" tival::platform::window::Window* tival_window_open(
    const tival::platform::window::WindowRequest& request) {
  using namespace tival::platform::window;
  const bool video_ready = start_video(request.video_drivers);
  if (!video_ready && request.none_if_no_driver) return nullptr;
  return new WindowDisplay(video_ready,
                           request.keys_from_window && request.output_in_window,
                           *request.signals,
                           request.given_window);
}

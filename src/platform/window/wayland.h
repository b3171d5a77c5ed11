// What the window needs to know of a Wayland compositor before SDL meets it.
#pragma once

namespace tival::platform::window {

// Whether the compositor that WAYLAND_DISPLAY names offers what SDL's Wayland driver
// cannot do without: surfaces (wl_compositor), shared-memory buffers (wl_shm), desktop
// windows (xdg_wm_base) and an input seat (wl_seat). SDL 2.26 crashes in its start on
// a compositor without a seat (a headless one), so the driver is not tried there. Asks
// over a connection of its own, closed before it returns.
bool wayland_compositor_usable();

}  // namespace tival::platform::window

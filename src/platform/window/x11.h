// What the window needs of X11 beyond SDL: errors that are no fault of the show, and
// the bell. Kept apart: Xlib's macros (None, Status, Bool) clash with names of ours.
#pragma once

struct SDL_Window;

namespace tival::platform::window {

// Rings the X server's bell for the window; nothing on other video drivers.
void ring_bell(SDL_Window* window);

// SDL wakes its own waits with a message sent over a second X connection; when the
// window is destroyed just then, the server answers that message with BadWindow, and
// Xlib's default handler would end the process with status 1. Installs a handler that
// lets errors about windows already gone pass and hands every other error on to the
// handler installed before (SDL's). Call after SDL's X11 video has started.
void forgive_x_errors_of_gone_windows();

}  // namespace tival::platform::window

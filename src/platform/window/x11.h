// What the window needs of X11 beyond SDL: errors that are no fault of the show, a
// lost connection told in our words, and the bell. Kept apart: Xlib's macros (None,
// Status, Bool) clash with names of ours.
#pragma once

struct SDL_Window;
union SDL_Event;

namespace tival::platform::window {

// Rings the X server's bell for the window; nothing on other video drivers.
void ring_bell(SDL_Window* window);

// Asks the X server to tell this program of the window's resizes and exposures too (a
// window SDL did not make, such as a screensaver's, sends it none), beside what it was
// told already; SDL then follows the window's size as for its own.
void watch_given_window(SDL_Window* window);
// Whether the X server has the window (a given id may name none).
bool x11_window_exists(SDL_Window* window);
// The descriptor of the window's connection to the X server; -1 on other video drivers.
int x11_connection_fd(SDL_Window* window);

// Another program can destroy the window outright (xdotool windowclose, xkill does it
// to the whole connection): X then tells its destruction, and every later request
// about it fails. Has X's events reach SDL's queue as SDL_SYSWMEVENT, so that the
// destruction wakes a wait. Call after SDL's X11 video has started.
void watch_for_destroyed_windows();
// The window's X11 id; 0 on other video drivers.
unsigned long x11_window_id(SDL_Window* window);
// Whether the event tells that the window of this id was destroyed, or an error since
// the last call said it no longer exists.
bool tells_destroyed(const SDL_Event& event, unsigned long id);

// SDL wakes its own waits with a message sent over a second X connection; when the
// window is destroyed just then, the server answers that message with BadWindow, and
// Xlib's default handler would end the process with status 1; a window destroyed by
// another program makes every present fail with BadDrawable. Installs a handler that
// lets errors about windows and drawables already gone pass and hands every other
// error on to the handler installed before (SDL's). Call after SDL's X11 video has
// started.
void forgive_x_errors_of_gone_windows();

// The exit status when the X server goes away, as Xlib's own end gives.
inline constexpr int lost_connection_status = 1;

// When the connection to the X server is lost (the server ended, the link broke), Xlib
// would write its own words and exit: writes one line of ours on standard error
// instead, naming the display and what to do, then exits with lost_connection_status
// through exit(), whose handlers restore the terminal. Call after SDL's X11 video has
// started.
void report_lost_x_connection();

}  // namespace tival::platform::window

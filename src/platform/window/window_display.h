// An SDL window as display, keyboard and idle clock: the graphics screen at 4:3 in the
// window's largest 4:3 rectangle, exact palette colours, nearest neighbour; the text
// screen with a console font. A run with a terminal shows its text there instead, by a
// composite of the two displays (platform/select/split_display.h).
#pragma once

#include <SDL.h>

#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/signals.h"
#include "platform/shown.h"
#include "platform/window/layout.h"
#include "platform/window/psf_font.h"
#include "platform/window/signal_wake.h"
#include "platform/window/teletype.h"
#include "platform/window/text_texture.h"
#include "platform/window/window_module.h"

namespace tival::platform::window {

// The PC's keyboard buffer holds 15 keystrokes; a 16th is dropped with a bell.
inline constexpr std::size_t key_buffer_size = 15;

// Starts SDL's video on the first of the drivers that works, with SDL's own signal
// handlers off and no accelerated framebuffer; false when none does.
bool start_video(const std::vector<std::string>& drivers);

class WindowDisplay final : public Window {
 public:
  // video_ready: start_video() succeeded. keeps_text: keystrokes come from the window
  // (standard input is the console) and standard output shows in it, so a text screen
  // shown in the window (the credits) stays open at the end until a key or its close.
  // signals: what wakes the window's waits and ends them; it outlives the display.
  // given_window: a screensaver's X11 window to draw into, which reads no keys (0: a
  // window of our own).
  WindowDisplay(bool video_ready, bool keeps_text, posix::SignalState& signals,
                unsigned long given_window = 0);
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;
  ~WindowDisplay() override;

  [[nodiscard]] bool closed() const override { return closed_; }
  [[nodiscard]] bool destroyed() const override { return destroyed_; }
  // What the window shows now, row by row as 0x00RRGGBB, and its size; empty when no
  // window is open.
  std::vector<std::uint32_t> shown_pixels(Size& size);
  // Shown from the top left after each switch to the graphics screen, in 40 x 25 cells
  // of 8 x 8 pixels, white on black.
  void show_console_output(std::string_view bytes) override;
  // Below the output, with room left for the key prompt's three rows.
  void show_console_words(std::string_view words) override;

  void record_start_state() override {}
  bool can_show_graphics() override;
  void show_graphics() override;
  void show_text(int columns, int rows) override;
  void present_graphics(const Frame& frame, const Palette& palette) override;
  void present_text(const TextScreen& screen) override;
  void bell() override;
  void restore_start_state() override;

  std::optional<KeyStroke> take_key() override;
  void discard_keys() override;
  KeyStroke wait_key() override;

  TimeOfDay now() override { return clock_.now(); }
  void idle(int max_ms) override;

 private:
  bool open_window();
  // Makes the window: our own, or the one given, which SDL draws into as it is.
  SDL_Window* create_window();
  // The idle of a given window: SDL wakes its waits with a message to the window, which
  // a window of another program's never passes on, so the signals and the X server's
  // messages (the window's new size, which SDL follows, an exposure) are waited for
  // here.
  void idle_given(int max_ms);
  void close_window();
  // Handles what SDL has queued, first waiting up to wait_ms (-1: without bound) for an
  // event; a signal ends the wait.
  void pump(int wait_ms);
  // Waits without a window: up to max_ms, or until a signal.
  void wait_for_signal(int max_ms);
  void handle(const SDL_Event& event);
  void push_key(const KeyStroke& key);
  [[nodiscard]] bool ending() const;
  void draw();
  bool upload_graphics();
  // Whether console output can be shown now: the graphics screen in an open window.
  bool console_shown();

  bool video_ready_;
  bool keeps_text_;
  unsigned long given_window_;
  posix::SignalState& signals_;
  bool closed_ = false;
  bool destroyed_ = false;  // by another program: nothing can be drawn into it any more
  Shown shown_ = Shown::StartUp;
  posix::PosixClock clock_{posix::process_signals()};

  std::unique_ptr<SDL_Window, SdlDeleter> window_;
  unsigned long x11_id_ = 0;  // the window's on X11, for the news of its destruction
  int x11_fd_ = -1;           // a given window's connection to the X server
  std::unique_ptr<SDL_Renderer, SdlDeleter> renderer_;
  std::unique_ptr<SDL_Texture, SdlDeleter> graphics_texture_;
  TextTexture text_;
  Uint32 signal_event_ = 0;           // our event type: a signal arrived
  std::unique_ptr<SignalWake> wake_;  // while the window is open

  Frame frame_{};
  Palette palette_{};

  std::deque<KeyStroke> keys_;

  Teletype teletype_;
  std::unique_ptr<Cp437Glyphs> small_glyphs_;  // loaded with the first output
};

}  // namespace tival::platform::window

// An SDL window as display, keyboard and idle clock: the graphics screen at 4:3 in the
// window's largest 4:3 rectangle, exact palette colours, nearest neighbour; the text
// screen in the terminal when there is one, else in the window with a console font.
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
#include "platform/window/layout.h"
#include "platform/window/psf_font.h"
#include "platform/window/teletype.h"

namespace tival::platform::terminal {
class TerminalDisplay;
}

namespace tival::platform::window {

// The PC's keyboard buffer holds 15 keystrokes; a 16th is dropped with a bell.
inline constexpr std::size_t key_buffer_size = 15;

// Starts SDL's video on the first of the drivers that works, with SDL's own signal
// handlers off and no accelerated framebuffer; false when none does.
bool start_video(const std::vector<std::string>& drivers);
// Stops SDL's video again.
void stop_video();

class WindowDisplay final : public Display, public Keyboard, public Clock {
 public:
  // video_ready: start_video() succeeded. terminal: the controlling terminal, which then
  // shows the text screen (and gives keys too), or null. keys_from_window: keystrokes
  // come from the window (standard input is the console), so a text screen shown in
  // the window stays open at the end until a key or its close.
  WindowDisplay(bool video_ready, terminal::TerminalDisplay* terminal, bool keys_from_window);
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;
  ~WindowDisplay() override;

  // Whether the user has closed the window.
  [[nodiscard]] bool closed() const { return closed_; }
  // What the window shows now, row by row as 0x00RRGGBB, and its size; empty when no
  // window is open.
  std::vector<std::uint32_t> shown_pixels(Size& size);
  // Reads the events SDL has queued without waiting (as an idle of 0 ms does).
  void pump_events() { pump(0); }
  // Text written to standard output where nobody sees it (no terminal): shown on the
  // graphics screen as a PC's teletype writes it there, from the top left after each
  // switch to the graphics screen, in 40 x 25 cells of 8 x 8 pixels, white on black.
  void show_console_output(std::string_view bytes);

  void record_start_state() override;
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
  enum class Shown { StartUp, Graphics, Text };
  struct SdlDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
  };

  bool open_window();
  void close_window();
  // Handles what SDL has queued, first waiting up to wait_ms for an event.
  void pump(int wait_ms);
  void handle(const SDL_Event& event);
  void push_key(const KeyStroke& key);
  [[nodiscard]] bool ending() const;
  void draw();
  bool upload_graphics();
  bool upload_text();

  bool video_ready_;
  terminal::TerminalDisplay* terminal_;
  bool keys_from_window_;
  bool closed_ = false;
  Shown shown_ = Shown::StartUp;
  posix::PosixClock clock_{posix::process_signals()};

  std::unique_ptr<SDL_Window, SdlDeleter> window_;
  std::unique_ptr<SDL_Renderer, SdlDeleter> renderer_;
  std::unique_ptr<SDL_Texture, SdlDeleter> graphics_texture_;
  std::unique_ptr<SDL_Texture, SdlDeleter> text_texture_;
  Size text_texture_size_{};

  Frame frame_{};
  Palette palette_{};
  std::vector<TextCell> text_cells_;
  int text_columns_ = 80;
  int text_rows_ = 25;
  std::unique_ptr<Cp437Glyphs> glyphs_;  // loaded when the window first shows text

  std::deque<KeyStroke> keys_;

  Teletype teletype_;
  std::unique_ptr<Cp437Glyphs> small_glyphs_;  // loaded with the first output
};

}  // namespace tival::platform::window

// The controlling terminal as display, keyboard and clock. It composes the terminal's
// rooms: its input and output (TerminalIo), the graphics screen on the alternate screen
// through one renderer (half blocks or an image protocol, chosen by asking the
// terminal), the text screen's writer on the normal screen, and the promise that what
// was drawn is visible before the program looks (DrawnFirst). The terminal folder's
// entry: the one header of it that the layers above include.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/signals.h"
#include "platform/shown.h"
#include "platform/terminal/drawn_first.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/picture_renderer.h"
#include "platform/terminal/probe.h"
#include "platform/terminal/render.h"
#include "platform/terminal/renderer_choice.h"
#include "platform/terminal/terminal_colours.h"
#include "platform/terminal/terminal_io.h"

namespace tival::platform::terminal {

// The longest the start-up waits for the terminal's answers before the first picture.
// Terminals on the same machine answer within a few milliseconds; answers that come
// later (over a slow link) are taken when they come, and the picture drawn again in
// what they tell.
inline constexpr int query_wait_ms = 35;

class TerminalDisplay final : public Display, public Keyboard, public Clock, public HeldDrawing {
 public:
  // Opens the controlling terminal; without one (or with TERM=dumb) the display cannot
  // show the graphics screen. The requests to end, resizes and continues come from
  // signals.
  TerminalDisplay(const Environment& environment, posix::SignalState& signals);

  // Whether there is a controlling terminal at all; a dumb one gives keys but cannot
  // show the graphics screen.
  [[nodiscard]] bool has_terminal() const { return io_.is_open(); }

  // Asks the terminal as the start-up does, then leaves it as it was, showing nothing:
  // what was asked, told and would be chosen.
  TerminalProbe probe();

  void record_start_state() override;
  bool can_show_graphics() override;
  void show_graphics() override;
  void show_text(int columns, int rows) override;
  void present_graphics(const Frame& frame, const Palette& palette) override;
  void present_text(const TextScreen& screen) override;
  void bell() override;
  void restore_start_state() override;
  bool restore_discards_screen() override;

  std::optional<KeyStroke> take_key() override { return looking_.take_key(); }
  void discard_keys() override { looking_.discard_keys(); }
  KeyStroke wait_key() override { return looking_.wait_key(); }
  TimeOfDay now() override { return looking_.now(); }
  void idle(int max_ms) override { looking_.idle(max_ms); }

  // Writes the graphics drawn since the last write, in one write. Presents only mark
  // them.
  void flush() override;
  // On the graphics screen standard output's lines wrap at the terminal's width (the
  // picture is drawn with wrapping off), so a report longer than the terminal is wide
  // reads whole, and a redraw after a resize or a continue writes them again over the
  // picture.
  void before_console_output(std::string_view bytes) override;
  void show_words(std::string_view line) override;

 private:
  // One whole write; when it is cut short, what the terminal shows is unknown and the
  // next drawing writes everything.
  bool write(std::string_view bytes);
  // What the start-up asks this terminal.
  [[nodiscard]] std::string questions() const;
  // Asks the terminal what it can do and chooses the renderer.
  void ask_terminal();
  // The renderer its answers choose.
  [[nodiscard]] Renderer renderer() const;
  // Takes the answers as they are now: the colours and the renderer; whether what is
  // drawn changes.
  bool take_answers();
  // Answers that came after the wait: the screen shown is drawn again in what they tell.
  void follow_late_answers();
  // Draws the screen shown anew, after a continue or a resize.
  void redraw();
  void leave_graphics_screen();
  // What a stop or a fatal signal writes on the graphics screen, and a continue.
  void publish_graphics_recovery();
  void draw_graphics();
  void draw_text();

  Environment environment_;
  // Half blocks where the terminal reads UTF-8, else blanks.
  BlockGlyphs glyphs_;
  bool dumb_ = false;
  TerminalIo io_;
  DrawnFirst looking_{*this, io_, io_};
  std::unique_ptr<PictureRenderer> renderer_;
  Renderer chosen_ = Renderer::Blocks;
  TextWriter text_;
  TerminalColours colours_;
  Shown shown_ = Shown::StartUp;

  Frame frame_{};
  Palette palette_{};
  bool showing_notice_ = false;
  bool graphics_pending_ = false;  // frame_ is not on the terminal yet
  ChangedQuarters changed_{};      // the quarters of frame_ changed since the last draw
  bool wrapping_ = false;          // line wrap is on for standard output's text
  std::string console_text_;       // what standard output wrote on the graphics screen
  std::string entering_;           // the switch to the graphics screen, still to write
};

}  // namespace tival::platform::terminal

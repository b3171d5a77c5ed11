// The controlling terminal as display, keyboard and idle clock: the graphics screen on
// the alternate screen in half blocks, the text screen on the normal screen, raw input
// decoded into PC keystrokes.
#pragma once

#include <termios.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_system.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/render.h"

namespace tival::platform::terminal {

// The longest the start-up waits for the terminal's answers.
inline constexpr int query_wait_ms = 100;

class TerminalDisplay final : public Display, public Keyboard, public Clock {
 public:
  // Opens the controlling terminal; without one (or with TERM=dumb) the display cannot
  // show the graphics screen.
  explicit TerminalDisplay(const Environment& environment);
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;
  ~TerminalDisplay() override;

  // Whether there is a controlling terminal at all; a dumb one gives keys but cannot
  // show the graphics screen.
  [[nodiscard]] bool has_terminal() const { return fd_ >= 0; }

  void record_start_state() override;
  bool can_show_graphics() override;
  void show_graphics() override;
  void show_text(int columns, int rows) override;
  void present_graphics(const Frame& frame, const Palette& palette) override;
  void present_text(const TextScreen& screen) override;
  void bell() override;
  void restore_start_state() override;
  bool restore_discards_screen() override;

  std::optional<KeyStroke> take_key() override;
  void discard_keys() override;
  KeyStroke wait_key() override;

  // Reads the clock once what was drawn is on the terminal.
  TimeOfDay now() override {
    flush();
    return clock_.now();
  }
  void idle(int max_ms) override;

  // Writes the graphics drawn since the last write, in one write. Presents only mark
  // them; the display writes them before the program reads the clock, idles, looks at
  // keys or writes to standard output, so whatever the system draws between two such
  // moments reaches the terminal at once.
  void flush();
  // Standard output is about to write bytes on this terminal. On the graphics screen
  // its lines wrap at the terminal's width (the picture is drawn with wrapping off), so
  // a report longer than the terminal is wide reads whole, and a redraw after a resize
  // or a continue writes them again over the picture.
  void before_console_output(std::string_view bytes);

 private:
  enum class Shown { StartUp, Graphics, Text };

  // One whole write, waiting for room on the terminal; given up when the end is asked
  // (false), after which the next drawing rewrites everything.
  bool write_all(std::string_view bytes);
  // The end's writes: what fits within a short bound.
  void write_restore(std::string_view bytes);
  void read_size();
  // Asks the terminal what it can do and takes its answers, waiting query_wait_ms at
  // most in all.
  void ask_terminal();
  // Waits at most wait_ns (-1: without bound) for input or a signal, reads what the
  // terminal has sent and follows resizes and continues.
  void pump(long long wait_ns);
  void read_input();
  // Redraws after a continue, or after a resize that changed the size.
  void follow_terminal();
  void redraw();
  // The next drawing rewrites the whole screen.
  void forget_shown_picture();
  void leave_graphics_screen();
  void draw_graphics();
  void draw_text();
  // The half-block cells of the current frame at the layout, from the cache when the
  // frame was drawn lately.
  struct CachedCells;
  const CachedCells& cells_for_frame(BlockLayout layout);
  // The output that turns the cells shown into next's.
  const std::string& change_to(const CachedCells& next, BlockLayout layout);

  Environment environment_;
  Renderer renderer_ = Renderer::Blocks;
  std::unique_ptr<PixelRenderer> pixels_;  // set when an image protocol is used
  int fd_ = -1;
  bool dumb_ = false;
  bool recorded_ = false;
  termios original_{};
  TerminalSize size_{};
  ColourDepth depth_ = ColourDepth::TrueColour;
  Shown shown_ = Shown::StartUp;
  posix::PosixClock clock_{posix::process_signals()};

  Frame frame_{};
  Palette palette_{};
  using Cells = std::shared_ptr<const std::vector<BlockCell>>;
  Cells blocks_;  // what the terminal shows now; none: redraw all
  struct CachedCells {
    Frame frame;
    Palette palette;
    BlockLayout layout;
    Cells cells;
  };
  // The wall and the wall with each quarter in its other frame.
  static constexpr std::size_t cell_cache_size = 5;
  std::deque<CachedCells> cell_cache_;
  std::size_t next_cache_slot_ = 0;  // the oldest entry once the cache is full
  // The output from one cached frame's cells to another's (from none: everything).
  struct CachedChange {
    Cells from;
    Cells to;
    std::string bytes;
  };
  static constexpr std::size_t change_cache_size = 10;
  std::deque<CachedChange> change_cache_;
  BlockLayout layout_{};

  std::vector<TextCell> text_cells_;
  std::vector<TextCell> shown_cells_;  // what the terminal shows now
  int text_columns_ = 0;
  int text_rows_ = 0;
  int shown_columns_ = 0;
  int cursor_row_ = 1;
  int cursor_column_ = 1;

  bool showing_notice_ = false;
  bool gone_ = false;              // the terminal hung up: nothing more to read
  bool cut_short_ = false;         // a write was given up part way
  bool graphics_pending_ = false;  // frame_ is not on the terminal yet
  bool wrapping_ = false;          // line wrap is on for standard output's text
  std::string console_text_;       // what standard output wrote on the graphics screen
  std::string entering_;           // the switch to the graphics screen, still to write
  KeyDecoder decoder_;
  long long partial_since_ms_ = 0;
};

// Standard output on the terminal's side: the display writes what it has drawn first,
// so a report comes after the picture it is about.
class TerminalStreams final : public StandardStreams {
 public:
  TerminalStreams(StandardStreams& streams, TerminalDisplay& display)
      : streams_(streams), display_(display) {}
  bool input_is_console() override { return streams_.input_is_console(); }
  bool output_is_console() override { return streams_.output_is_console(); }
  InputByte read_input_byte() override {
    display_.flush();
    return streams_.read_input_byte();
  }
  void write_output(std::string_view bytes) override {
    display_.flush();
    if (streams_.output_is_console()) display_.before_console_output(bytes);
    streams_.write_output(bytes);
  }

 private:
  StandardStreams& streams_;
  TerminalDisplay& display_;
};

}  // namespace tival::platform::terminal

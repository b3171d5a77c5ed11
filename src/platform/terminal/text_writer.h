// The text screen on the terminal: the cells written where they changed, in the
// terminal's own colours for plain text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/escapes.h"
#include "platform/terminal/picture_renderer.h"

namespace tival::platform::terminal {

// The terminal row (from 0) on which each text row starts, and after them the row below
// the last: one row each on a terminal as wide as the text screen; on a narrower one
// a row takes as many lines as its cells up to the last used one need, so it wraps
// instead of being cut.
std::vector<int> text_row_starts(const TextScreen& screen, TerminalSize size);

// The text cells at the top left: light grey on black (0x07) in the terminal's own
// colours, every other attribute with its exact foreground and background, the blink
// bit as blinking. Cut at the terminal's height, and at its width only when it is as
// wide as the text screen; narrower, the rows wrap (text_row_starts). Writes the rows
// that differ from previous (all when it is empty) and leaves the cursor hidden.
std::string encode_text(const TextScreen& screen, const std::vector<TextCell>& previous,
                        int previous_columns, TerminalSize size, ColourDepth depth);

// The text screen's cells, and what of them the terminal shows.
class TextWriter {
 public:
  // What starts a text screen: the colours reset, the cursor hidden, the screen cleared.
  static constexpr std::string_view clearing =
      Joined<reset_attributes, cursor_hidden, clear_screen, cursor_home>::view;
  // What starts a redraw; the next changes then write every row.
  static constexpr std::string_view redrawing = Joined<reset_attributes, clear_screen>::view;

  // A blank screen of the size, as the terminal shows it after clearing.
  void start(int columns, int rows);
  void take(const TextScreen& screen);
  // The output from what the terminal shows to the screen taken.
  [[nodiscard]] std::string changes(TerminalSize size, ColourDepth depth) const;
  // The changes reached the terminal.
  void written();
  // What the terminal shows is unknown: the next changes write everything.
  void forget() { shown_.clear(); }
  // What the end writes: the cursor on the row after the text of a start-up sized
  // screen (80 x 25), so the shell goes on below it; a cleared screen after any other.
  [[nodiscard]] std::string leave(TerminalSize size) const;

 private:
  [[nodiscard]] TextScreen screen() const;

  std::vector<TextCell> cells_;
  std::vector<TextCell> shown_;  // what the terminal shows now
  int columns_ = 0;
  int rows_ = 0;
  int shown_columns_ = 0;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  Palette palette_{};
};

}  // namespace tival::platform::terminal

// The text console: the character screen of the credits, its width, colours and lines.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "services/strings.h"

namespace tival::console {

struct TextColour {
  int foreground = 7;
  int background = 0;
  int border = 0;
  std::uint8_t attribute = 0x07;
};

inline constexpr std::uint8_t blank_attribute = 0x07;

struct ConsoleState {
  int columns = 80;
  int rows = 25;
  std::vector<platform::TextCell> cells = std::vector<platform::TextCell>(80 * 25);
  int cursor_row = 1;
  int cursor_column = 1;  // up to columns + 1, the place after the last column
  TextColour colour{};
  bool shown = true;  // the text screen is what the display shows
  platform::Palette palette{};
  int output_column = 1;  // of the lines written to a redirected standard output
};

ConsoleState& console_state();
void reset_console_state();

// The text screen that a switch from the graphics screen gives: columns x rows, cleared,
// cursor at row 1, column 1, foreground 7 on background 0, border 0.
void reset_text_screen(int columns, int rows, const platform::Palette& palette);
// The graphics screen hides the text screen.
void hide_text_screen();

// Sets the grid to columns x rows (omitted: the current value). The same size does
// nothing; another size must be 40 or 80 columns by 25 rows and clears the screen.
// Raises "Illegal function call" otherwise.
void set_text_width(std::optional<int> columns, std::optional<int> rows);

// Sets the current colour; omitted values stay. Raises "Illegal function call" with no
// value at all, a foreground above 31, a background or border above 15.
void set_text_colour(std::optional<int> foreground, std::optional<int> background,
                     std::optional<int> border);

// Prints the text from the cursor (on a new row when it does not fit the rest of this
// one) and ends the line; to standard output when that is not the console.
void print_line(services::String text);

// The attribute of the colours: blink for a foreground of 16 or more, the background's
// low three bits, the foreground's low four.
constexpr std::uint8_t attribute_for(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground >= 16 ? 0x80 : 0) + (background % 8) * 16 +
                                   foreground % 16);
}

}  // namespace tival::console

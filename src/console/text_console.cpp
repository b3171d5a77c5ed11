#include "console/text_console.h"

#include <algorithm>

#include "services/errors.h"
#include "services/termination.h"

namespace tival::console {
namespace {

using platform::TextCell;
using services::Error;
using services::raise_error;

ConsoleState state{};

constexpr std::size_t fit_limit_bytes = 256;

int window_bottom() { return state.rows - 1; }

TextCell& cell(int row, int column) {
  return state.cells[static_cast<std::size_t>((row - 1) * state.columns + (column - 1))];
}

void fill_rows(int first, int last, TextCell with) {
  const auto begin = state.cells.begin() + (first - 1) * state.columns;
  std::fill(begin, begin + (last - first + 1) * state.columns, with);
}

void clear_screen(int columns, int rows) {
  state.columns = columns;
  state.rows = rows;
  state.cells.assign(static_cast<std::size_t>(columns * rows), TextCell{' ', blank_attribute});
  state.cursor_row = 1;
  state.cursor_column = 1;
}

void present() {
  if (!state.shown) return;
  platform::TextScreen screen{state.columns,
                              state.rows,
                              state.cells,
                              state.cursor_row,
                              state.cursor_column,
                              &state.palette};
  platform::current().display.present_text(screen);
}

void scroll_window() {
  const auto row_start = [](int row) { return state.cells.begin() + (row - 1) * state.columns; };
  std::copy(row_start(2), row_start(window_bottom() + 1), row_start(1));
  fill_rows(window_bottom(), window_bottom(), TextCell{' ', state.colour.attribute});
}

void line_end() {
  if (state.cursor_row >= window_bottom()) {
    scroll_window();
    state.cursor_row = window_bottom();
  } else {
    ++state.cursor_row;
  }
  state.cursor_column = 1;
}

void write_glyph(std::uint8_t c) {
  if (state.cursor_column == state.columns + 1) line_end();
  cell(state.cursor_row, state.cursor_column) = TextCell{c, state.colour.attribute};
  ++state.cursor_column;
}

void cursor_right() {
  if (state.cursor_column < state.columns) {
    ++state.cursor_column;
  } else if (state.cursor_row < window_bottom()) {
    ++state.cursor_row;
    state.cursor_column = 1;
  }
}

void cursor_left() {
  if (state.cursor_column > 1) {
    --state.cursor_column;
  } else if (state.cursor_row > 1) {
    --state.cursor_row;
    state.cursor_column = state.columns;
  }
}

void put_char(std::uint8_t c) {
  switch (c) {
    case 7: platform::current().display.bell(); return;
    case 9: do { write_glyph(' ');
      } while ((state.cursor_column - 1) % 8 != 0);
      return;
    case 10:
    case 13: line_end(); return;
    case 11:
      state.cursor_row = 1;
      state.cursor_column = 1;
      return;
    case 12:
      fill_rows(1, window_bottom(), TextCell{' ', state.colour.attribute});
      state.cursor_row = 1;
      state.cursor_column = 1;
      return;
    case 28: cursor_right(); return;
    case 29: cursor_left(); return;
    case 30:
      if (state.cursor_row > 1) --state.cursor_row;
      return;
    case 31:
      if (state.cursor_row < window_bottom()) ++state.cursor_row;
      return;
    default: write_glyph(c); return;
  }
}

bool all_printable(std::string_view text) {
  return std::all_of(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 32; });
}

bool fits(int used_columns, std::size_t length) {
  return used_columns == 0 ||
         (length < fit_limit_bytes && used_columns + static_cast<int>(length) <= state.columns);
}

void print_to_screen(std::string_view text) {
  if (!fits(state.cursor_column - 1, text.size())) line_end();
  const int start = state.cursor_column;
  if (all_printable(text) && start - 1 + static_cast<int>(text.size()) <= state.columns) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      cell(state.cursor_row, start + static_cast<int>(i)) =
          TextCell{static_cast<std::uint8_t>(text[i]), state.colour.attribute};
    }
    state.cursor_column = start + static_cast<int>(text.size());
  } else {
    for (char c : text) put_char(static_cast<std::uint8_t>(c));
  }
  line_end();
  present();
}

void print_to_output(std::string_view text) {
  std::string out;
  if (!fits(state.output_column - 1, text.size())) {
    out += "\r\n";
    state.output_column = 1;
  }
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      out += "\r\n";
      state.output_column = 1;
    } else {
      out += c;
      ++state.output_column;
    }
  }
  out += "\r\n";
  state.output_column = 1;
  platform::current().streams.write_output(out);
}

bool out_of_byte_range(std::optional<int> value) { return value && (*value < 0 || *value > 255); }

}  // namespace

ConsoleState& console_state() { return state; }
void reset_console_state() { state = ConsoleState{}; }

void reset_text_screen(int columns, int rows, const platform::Palette& palette) {
  platform::current().display.show_text(columns, rows);
  clear_screen(columns, rows);
  state.colour = TextColour{};
  state.palette = palette;
  state.shown = true;
  present();
}

void hide_text_screen() { state.shown = false; }

void set_text_width(std::optional<int> columns, std::optional<int> rows) {
  if (out_of_byte_range(columns) || out_of_byte_range(rows))
    raise_error(Error::IllegalFunctionCall);
  const int c = columns.value_or(state.columns);
  const int r = rows.value_or(state.rows);
  if (c == state.columns && r == state.rows) return;
  // The displays of this system show 25 rows.
  if ((c != 40 && c != 80) || r != 25) raise_error(Error::IllegalFunctionCall);
  platform::current().display.show_text(c, r);
  clear_screen(c, r);
  present();
}

void set_text_colour(std::optional<int> foreground, std::optional<int> background,
                     std::optional<int> border) {
  if (!foreground && !background && !border) raise_error(Error::IllegalFunctionCall);
  if (out_of_byte_range(foreground) || out_of_byte_range(background) || out_of_byte_range(border) ||
      foreground.value_or(0) > 31 || background.value_or(0) > 15 || border.value_or(0) > 15) {
    raise_error(Error::IllegalFunctionCall);
  }
  TextColour& colour = state.colour;
  colour.foreground = foreground.value_or(colour.foreground);
  colour.background = background.value_or(colour.background);
  colour.border = border.value_or(colour.border);
  colour.attribute = attribute_for(colour.foreground, colour.background);
}

void print_line(services::String text) {
  const std::string bytes(text.bytes());
  text.release();
  if (services::start_up_state().output_is_console) {
    print_to_screen(bytes);
  } else {
    print_to_output(bytes);
  }
}

}  // namespace tival::console

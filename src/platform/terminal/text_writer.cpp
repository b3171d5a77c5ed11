#include "platform/terminal/text_writer.h"

#include <algorithm>

#include "platform/terminal/sequence_encoders.h"
#include "text/cp437.h"

namespace tival::platform::terminal {
using text::append_utf8;
using text::cp437_glyphs;
namespace {

// A blank in the cleared screen's light grey on black: the terminal's own empty cell.
bool is_cleared_blank(TextCell cell) { return cell == TextCell{' ', 0x07}; }

// The columns of a row up to its last cell that is not a cleared blank.
int used_columns(const TextScreen& screen, int row) {
  const auto begin = static_cast<std::size_t>(row) * static_cast<std::size_t>(screen.columns);
  for (int column = screen.columns; column > 0; --column) {
    if (!is_cleared_blank(screen.cells[begin + static_cast<std::size_t>(column - 1)]))
      return column;
  }
  return 0;
}

bool wraps_rows(const TextScreen& screen, TerminalSize size) {
  return size.columns > 0 && size.columns < screen.columns;
}

// Light grey on black is the terminal's own text, in the theme's colours; every other
// attribute is drawn with its exact foreground and background, so it reads on any theme.
std::string attribute_parameters(int attribute, const Palette& palette, ColourDepth depth) {
  std::string parameters = "0";
  if ((attribute & 0x80) != 0) parameters += ";5";
  if ((attribute & 0x7F) != 0x07) {
    const int fg = attribute & 0x0F;
    const int bg = (attribute >> 4) & 0x07;
    parameters += ';' + colour_parameters(palette[fg], fg, depth, false);
    parameters += ';' + colour_parameters(palette[bg], bg, depth, true);
  }
  return parameters;
}

}  // namespace

std::vector<int> text_row_starts(const TextScreen& screen, TerminalSize size) {
  std::vector<int> starts(static_cast<std::size_t>(std::max(screen.rows, 0)) + 1, 0);
  const bool wraps = wraps_rows(screen, size);
  int next = 0;
  for (int row = 0; row < screen.rows; ++row) {
    starts[static_cast<std::size_t>(row)] = next;
    const int used = wraps ? used_columns(screen, row) : 0;
    next += std::max(1, (used + size.columns - 1) / std::max(size.columns, 1));
  }
  starts.back() = next;
  return starts;
}

std::string encode_text(const TextScreen& screen, const std::vector<TextCell>& previous,
                        int previous_columns, TerminalSize size, ColourDepth depth) {
  std::string out(synchronized_begin);
  const bool wraps = wraps_rows(screen, size);
  const std::vector<int> starts = text_row_starts(screen, size);
  bool full = previous.size() != screen.cells.size() || previous_columns != screen.columns;
  if (!full && wraps) {
    // Rows that wrap differently move every row below them.
    const TextScreen before{screen.columns,
                            screen.rows,
                            previous,
                            screen.cursor_row,
                            screen.cursor_column,
                            screen.palette};
    full = text_row_starts(before, size) != starts;
  }
  if (full && wraps) out += TextWriter::redrawing;
  const Palette& palette = *screen.palette;
  for (int row = 0; row < screen.rows; ++row) {
    const int top = starts[static_cast<std::size_t>(row)];
    if (top >= size.rows) break;
    const auto begin = static_cast<std::size_t>(row) * static_cast<std::size_t>(screen.columns);
    if (!full &&
        std::equal(screen.cells.begin() + static_cast<std::ptrdiff_t>(begin),
                   screen.cells.begin() + static_cast<std::ptrdiff_t>(begin + screen.columns),
                   previous.begin() + static_cast<std::ptrdiff_t>(begin))) {
      continue;
    }
    // A wrapping row is written up to its last used cell, a line of the terminal at a
    // time; otherwise the row is cut at the terminal's width.
    const int shown = wraps ? used_columns(screen, row) : std::min(screen.columns, size.columns);
    move_to(out, top, 0);
    int attribute = -1;
    int line_used = 0;
    for (int column = 0; column < shown; ++column) {
      if (wraps && line_used == size.columns) {
        if (top + column / size.columns >= size.rows) break;
        move_to(out, top + column / size.columns, 0);
        line_used = 0;
      }
      const TextCell cell = screen.cells[begin + static_cast<std::size_t>(column)];
      if (cell.attribute != attribute) {
        attribute = cell.attribute;
        set_attributes(out, attribute_parameters(attribute, palette, depth));
      }
      append_utf8(out, cp437_glyphs[cell.character]);
      ++line_used;
    }
    // The rest of the line in the terminal's colours; a line filled to the last column
    // is left alone, since erasing from there would take its last cell.
    if (line_used < size.columns) {
      out += reset_attributes;
      out += erase_line_right;
    }
  }
  out += reset_attributes;
  out += synchronized_end;
  return out;
}

void TextWriter::start(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  cells_.assign(static_cast<std::size_t>(columns * rows), TextCell{});
  shown_ = cells_;
  shown_columns_ = columns;
}

void TextWriter::take(const TextScreen& screen) {
  cells_.assign(screen.cells.begin(), screen.cells.end());
  columns_ = screen.columns;
  rows_ = screen.rows;
  cursor_row_ = screen.cursor_row;
  cursor_column_ = screen.cursor_column;
  palette_ = *screen.palette;
}

TextScreen TextWriter::screen() const {
  return TextScreen{columns_, rows_, cells_, cursor_row_, cursor_column_, &palette_};
}

std::string TextWriter::changes(TerminalSize size, ColourDepth depth) const {
  return encode_text(screen(), shown_, shown_columns_, size, depth);
}

void TextWriter::written() {
  shown_ = cells_;
  shown_columns_ = columns_;
}

std::string TextWriter::leave(TerminalSize size) const {
  if (columns_ != 80 || rows_ != 25)
    return std::string(Joined<reset_attributes, clear_screen, cursor_home>::view);
  // On a terminal narrower than the text, the rows above the cursor may have wrapped.
  const auto starts = text_row_starts(screen(), size);
  const auto index = static_cast<std::size_t>(std::clamp(cursor_row_ - 1, 0, rows_));
  const int row = std::min(starts[std::min(index, starts.size() - 1)] + 1, size.rows);
  std::string out(reset_attributes);
  move_to(out, row - 1, cursor_column_ - 1);
  return out;
}

}  // namespace tival::platform::terminal

#include "platform/terminal/render.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/terminal/cp437.h"

namespace tival::platform::terminal {
namespace {

constexpr std::array<int, 6> cube_levels{0, 95, 135, 175, 215, 255};

// Terminals that have true colour but may not say so in COLORTERM.
constexpr std::array<std::string_view, 6> true_colour_terms{
    "xterm-kitty", "xterm-ghostty", "wezterm", "alacritty", "foot", "iterm2"};

int distance(Rgb a, int r, int g, int b) {
  const int dr = a.red - r;
  const int dg = a.green - g;
  const int db = a.blue - b;
  return dr * dr + dg * dg + db * db;
}

// ANSI colour numbers for the PC's: the PC counts blue as bit 0, ANSI red.
int ansi_colour(int palette_index) {
  const int low = palette_index & 7;
  return ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
}

void move_to(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

constexpr std::string_view upper_half_block = "\xE2\x96\x80";  // U+2580

}  // namespace

ColourDepth detect_colour_depth(const Environment& environment) {
  const auto colorterm = environment("COLORTERM");
  if (colorterm && (*colorterm == "truecolor" || *colorterm == "24bit"))
    return ColourDepth::TrueColour;
  const std::string term = environment("TERM").value_or("");
  const bool in_tmux = environment("TMUX").has_value();
  if (!in_tmux) {
    for (std::string_view known : true_colour_terms) {
      if (term == known) return ColourDepth::TrueColour;
    }
  }
  if (term.find("256color") != std::string::npos) return ColourDepth::Colours256;
  return ColourDepth::Colours16;
}

int nearest_xterm_256(Rgb colour) {
  int best = 16;
  int best_distance = distance(colour, 0, 0, 0);
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        const int d = distance(colour, cube_levels[r], cube_levels[g], cube_levels[b]);
        if (d < best_distance) {
          best_distance = d;
          best = 16 + 36 * r + 6 * g + b;
        }
      }
    }
  }
  for (int i = 0; i < 24; ++i) {
    const int level = 8 + 10 * i;
    const int d = distance(colour, level, level, level);
    if (d < best_distance) {
      best_distance = d;
      best = 232 + i;
    }
  }
  return best;
}

std::string colour_parameters(Rgb colour, int palette_index, ColourDepth depth, bool background) {
  switch (depth) {
    case ColourDepth::TrueColour:
      return std::string(background ? "48;2;" : "38;2;") + std::to_string(colour.red) + ';' +
             std::to_string(colour.green) + ';' + std::to_string(colour.blue);
    case ColourDepth::Colours256:
      return std::string(background ? "48;5;" : "38;5;") +
             std::to_string(nearest_xterm_256(colour));
    case ColourDepth::Colours16: {
      const int base = (palette_index & 8) != 0 ? (background ? 100 : 90) : (background ? 40 : 30);
      return std::to_string(base + ansi_colour(palette_index));
    }
  }
  return "0";
}

BlockLayout block_layout(TerminalSize size) {
  // Cell height over width; a pixel row is half a cell.
  const double cell_aspect = size.cell_width_px > 0 && size.cell_height_px > 0
                                 ? static_cast<double>(size.cell_height_px) / size.cell_width_px
                                 : 2.0;
  // A picture of w x h cells is w * cell_w wide and h * cell_h tall; 4:3 wants
  // h = 3 w / (4 aspect).
  int columns = std::min(size.columns, static_cast<int>(size.rows * 4.0 * cell_aspect / 3.0));
  int rows = static_cast<int>(std::lround(3.0 * columns / (4.0 * cell_aspect)));
  rows = std::min(rows, size.rows);
  columns = std::max(columns, 0);
  BlockLayout layout{(size.columns - columns) / 2, (size.rows - rows) / 2, columns, rows};
  return layout;
}

std::vector<BlockCell> sample_blocks(const Frame& frame, BlockLayout layout) {
  std::vector<BlockCell> cells(static_cast<std::size_t>(layout.columns * layout.rows));
  if (cells.empty()) return cells;
  const auto source_x = [&](int i) {
    return (2 * i + 1) * graphics_width_px / (2 * layout.columns);
  };
  const auto source_y = [&](int j) { return (2 * j + 1) * graphics_height_px / (4 * layout.rows); };
  for (int row = 0; row < layout.rows; ++row) {
    const int upper_y = source_y(2 * row);
    const int lower_y = source_y(2 * row + 1);
    for (int column = 0; column < layout.columns; ++column) {
      const int x = source_x(column);
      cells[static_cast<std::size_t>(row * layout.columns + column)] =
          BlockCell{frame[upper_y * graphics_width_px + x], frame[lower_y * graphics_width_px + x]};
    }
  }
  return cells;
}

std::string encode_blocks(const std::vector<BlockCell>& previous,
                          const std::vector<BlockCell>& next, BlockLayout layout,
                          const Palette& palette, ColourDepth depth) {
  std::string out(synchronized_begin);
  const bool full = previous.size() != next.size();
  if (full) out += "\x1b[0;" + colour_parameters(palette[0], 0, depth, true) + "m\x1b[2J";
  int cursor_row = -1;
  int cursor_column = -1;
  int foreground = -1;
  int background = -1;
  for (int row = 0; row < layout.rows; ++row) {
    for (int column = 0; column < layout.columns; ++column) {
      const auto index = static_cast<std::size_t>(row * layout.columns + column);
      const BlockCell cell = next[index];
      if (!full && previous[index] == cell) continue;
      if (row != cursor_row || column != cursor_column)
        move_to(out, layout.top + row, layout.left + column);
      std::string parameters;
      const bool solid = cell.upper == cell.lower;
      if (!solid && cell.upper != foreground) {
        parameters = colour_parameters(palette[cell.upper], cell.upper, depth, false);
        foreground = cell.upper;
      }
      if (cell.lower != background) {
        if (!parameters.empty()) parameters += ';';
        parameters += colour_parameters(palette[cell.lower], cell.lower, depth, true);
        background = cell.lower;
      }
      if (!parameters.empty()) out += "\x1b[" + parameters + 'm';
      // A cell of one colour is a blank on that background: fewer bytes, same colours.
      out += solid ? std::string_view(" ") : upper_half_block;
      cursor_row = row;
      cursor_column = column + 1;
    }
  }
  out += "\x1b[0m";
  out += synchronized_end;
  return out;
}

std::string encode_too_small(TerminalSize size) {
  std::string out(synchronized_begin);
  out += "\x1b[0m\x1b[2J\x1b[H";
  const std::string notice = "Terminal too small for TiVal";
  out += notice.substr(0, static_cast<std::size_t>(std::max(size.columns, 0)));
  out += synchronized_end;
  return out;
}

std::string encode_text(const TextScreen& screen, const std::vector<TextCell>& previous,
                        int previous_columns, TerminalSize size, ColourDepth depth) {
  std::string out(synchronized_begin);
  const int rows = std::min(screen.rows, size.rows);
  const int columns = std::min(screen.columns, size.columns);
  const bool full = previous.size() != screen.cells.size() || previous_columns != screen.columns;
  const Palette& palette = *screen.palette;
  for (int row = 0; row < rows; ++row) {
    const auto begin = static_cast<std::size_t>(row * screen.columns);
    if (!full &&
        std::equal(screen.cells.begin() + static_cast<std::ptrdiff_t>(begin),
                   screen.cells.begin() + static_cast<std::ptrdiff_t>(begin + screen.columns),
                   previous.begin() + static_cast<std::ptrdiff_t>(begin))) {
      continue;
    }
    move_to(out, row, 0);
    int attribute = -1;
    for (int column = 0; column < columns; ++column) {
      const TextCell cell = screen.cells[begin + static_cast<std::size_t>(column)];
      if (cell.attribute != attribute) {
        attribute = cell.attribute;
        const int fg = attribute & 0x0F;
        const int bg = (attribute >> 4) & 0x07;
        std::string parameters = "0";
        if (attribute & 0x80) parameters += ";5";
        // Light grey on black is the terminal's own text; other colours are exact.
        if (fg != 7 || bg != 0)
          parameters += ';' + colour_parameters(palette[fg], fg, depth, false);
        if (bg != 0) parameters += ';' + colour_parameters(palette[bg], bg, depth, true);
        out += "\x1b[" + parameters + 'm';
      }
      append_utf8(out, cp437_glyphs[cell.character]);
    }
    if (columns < size.columns) out += "\x1b[0m\x1b[K";
  }
  out += "\x1b[0m";
  out += synchronized_end;
  return out;
}

}  // namespace tival::platform::terminal

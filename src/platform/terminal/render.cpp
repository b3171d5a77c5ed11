#include "platform/terminal/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "graphics/srgb.h"
#include "text/cp437.h"

namespace tival::platform::terminal {
using text::append_utf8;
using text::cp437_glyphs;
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
  const int room_columns = std::clamp(size.columns, 0, max_picture_columns);
  const int room_rows = std::clamp(size.rows, 0, max_picture_rows);
  // A picture of w x h cells is w * cell_w wide and h * cell_h tall; 4:3 wants
  // h = 3 w / (4 aspect). Clamped as doubles, so no cast sees an unbounded value.
  const double widest = room_rows * 4.0 * cell_aspect / 3.0;
  const int columns = static_cast<int>(std::min<double>(room_columns, widest));
  const double tallest = std::round(3.0 * columns / (4.0 * cell_aspect));
  const int rows = static_cast<int>(std::min<double>(room_rows, tallest));
  return BlockLayout{(size.columns - columns) / 2, (size.rows - rows) / 2, columns, rows};
}

namespace {

// The screen pixels that make one output pixel along an axis and their weights, in
// units of 1/outputs of a screen pixel; the weights of one output sum to sources (or to
// 1 when it takes the pixel under its centre).
struct Tap {
  int source = 0;
  int weight = 0;
};

struct AxisTaps {
  std::vector<std::size_t> begin;  // outputs + 1 offsets into taps
  std::vector<Tap> taps;
  int total = 1;  // the sum of each output's weights
};

AxisTaps axis_taps(int sources, int outputs) {
  AxisTaps axis;
  axis.begin.reserve(static_cast<std::size_t>(outputs) + 1);
  axis.begin.push_back(0);
  if (outputs >= sources) {
    for (int i = 0; i < outputs; ++i) {
      axis.taps.push_back({(2 * i + 1) * sources / (2 * outputs), 1});
      axis.begin.push_back(axis.taps.size());
    }
    return axis;
  }
  // Output i covers [i * sources, (i + 1) * sources) and source s covers
  // [s * outputs, (s + 1) * outputs), both in units of 1/outputs of a screen pixel.
  axis.total = sources;
  for (int i = 0; i < outputs; ++i) {
    const int from = i * sources;
    const int to = from + sources;
    for (int s = from / outputs; s * outputs < to; ++s) {
      const int overlap = std::min(to, (s + 1) * outputs) - std::max(from, s * outputs);
      if (overlap > 0) axis.taps.push_back({s, overlap});
    }
    axis.begin.push_back(axis.taps.size());
  }
  return axis;
}

double linear_of(std::uint8_t value) { return graphics::linear_from_srgb(value / 255.0); }

// The 8-bit sRGB value nearest to a linear one: the first whose upper rounding edge,
// taken into linear light, lies above it.
std::uint8_t encoded_of(double linear) {
  static const std::array<double, 255> edges = [] {
    std::array<double, 255> table{};
    for (std::size_t k = 0; k < table.size(); ++k) {
      const double v = (static_cast<double>(k) + 0.5) / 255.0;
      table[k] = graphics::linear_from_srgb(v);
    }
    return table;
  }();
  return static_cast<std::uint8_t>(std::upper_bound(edges.begin(), edges.end(), linear) -
                                   edges.begin());
}

struct Linear {
  double red = 0;
  double green = 0;
  double blue = 0;
};

}  // namespace

std::vector<BlockCell> block_cells(const Frame& frame, const Palette& palette, BlockLayout layout) {
  std::vector<BlockCell> cells(layout.columns > 0 && layout.rows > 0 ? layout.cell_count() : 0);
  if (cells.empty()) return cells;
  std::array<Linear, 16> linear{};
  for (std::size_t i = 0; i < linear.size(); ++i) {
    linear[i] = {
        linear_of(palette[i].red), linear_of(palette[i].green), linear_of(palette[i].blue)};
  }
  const auto columns = static_cast<std::size_t>(layout.columns);
  const AxisTaps across = axis_taps(graphics_width_px, layout.columns);
  const AxisTaps down = axis_taps(graphics_height_px, 2 * layout.rows);
  if (across.total == 1 && down.total == 1) {
    // As many half-block pixels as screen pixels or more: each is one screen pixel.
    for (std::size_t half = 0; half < 2 * static_cast<std::size_t>(layout.rows); ++half) {
      const auto y = static_cast<std::size_t>(down.taps[half].source);
      for (std::size_t c = 0; c < columns; ++c) {
        const auto x = static_cast<std::size_t>(across.taps[c].source);
        BlockCell& cell = cells[(half / 2) * columns + c];
        (half % 2 == 0 ? cell.upper : cell.lower) =
            palette[frame[y * graphics_width_px + x] & 0x0F];
      }
    }
    return cells;
  }
  // Across first: every screen row becomes one row of output columns.
  std::vector<Linear> rows(static_cast<std::size_t>(graphics_height_px) * columns);
  for (std::size_t y = 0; y < graphics_height_px; ++y) {
    for (std::size_t c = 0; c < columns; ++c) {
      Linear sum;
      for (std::size_t t = across.begin[c]; t < across.begin[c + 1]; ++t) {
        const Tap tap = across.taps[t];
        const Linear& colour =
            linear[frame[y * graphics_width_px + static_cast<std::size_t>(tap.source)] & 0x0F];
        sum.red += tap.weight * colour.red;
        sum.green += tap.weight * colour.green;
        sum.blue += tap.weight * colour.blue;
      }
      rows[y * columns + c] = sum;
    }
  }
  const double scale = 1.0 / (static_cast<double>(across.total) * down.total);
  for (std::size_t half = 0; half < 2 * static_cast<std::size_t>(layout.rows); ++half) {
    for (std::size_t c = 0; c < columns; ++c) {
      Linear sum;
      for (std::size_t t = down.begin[half]; t < down.begin[half + 1]; ++t) {
        const Tap tap = down.taps[t];
        const Linear& row = rows[static_cast<std::size_t>(tap.source) * columns + c];
        sum.red += tap.weight * row.red;
        sum.green += tap.weight * row.green;
        sum.blue += tap.weight * row.blue;
      }
      const Rgb colour{
          encoded_of(sum.red * scale), encoded_of(sum.green * scale), encoded_of(sum.blue * scale)};
      BlockCell& cell = cells[(half / 2) * columns + c];
      (half % 2 == 0 ? cell.upper : cell.lower) = colour;
    }
  }
  return cells;
}

namespace {

// The palette index nearest to the colour; the first of equals.
int nearest_palette_index(Rgb colour, const Palette& palette) {
  int best = 0;
  int best_distance = distance(colour, palette[0].red, palette[0].green, palette[0].blue);
  for (int i = 1; i < 16; ++i) {
    const Rgb p = palette[static_cast<std::size_t>(i)];
    const int d = distance(colour, p.red, p.green, p.blue);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// A colour as the terminal will show it: colours it cannot tell apart have the same
// shade, so a cell of two such colours is written as a blank.
class Shades {
 public:
  Shades(const Palette& palette, ColourDepth depth) : palette_(palette), depth_(depth) {}

  std::uint32_t shade(Rgb colour) {
    const std::uint32_t packed =
        (std::uint32_t{colour.red} << 16) | (std::uint32_t{colour.green} << 8) | colour.blue;
    if (depth_ == ColourDepth::TrueColour) return packed;
    const auto found = known_.find(packed);
    if (found != known_.end()) return found->second;
    const int shade = depth_ == ColourDepth::Colours256 ? nearest_xterm_256(colour)
                                                        : nearest_palette_index(colour, palette_);
    known_.emplace(packed, static_cast<std::uint32_t>(shade));
    return static_cast<std::uint32_t>(shade);
  }

  std::string parameters(Rgb colour, bool background) {
    const auto index = static_cast<int>(depth_ == ColourDepth::Colours16 ? shade(colour) : 0);
    return colour_parameters(colour, index, depth_, background);
  }

 private:
  const Palette& palette_;
  ColourDepth depth_;
  std::unordered_map<std::uint32_t, std::uint32_t> known_;
};

}  // namespace

std::string encode_blocks(const std::vector<BlockCell>& previous,
                          const std::vector<BlockCell>& next, BlockLayout layout,
                          const Palette& palette, ColourDepth depth) {
  std::string out(synchronized_begin);
  const bool full = previous.size() != next.size();
  if (full) out += "\x1b[0;" + colour_parameters(palette[0], 0, depth, true) + "m\x1b[2J";
  int cursor_row = -1;
  int cursor_column = -1;
  std::string foreground;
  std::string background;
  Shades shades(palette, depth);
  const auto columns = static_cast<std::size_t>(layout.columns);
  for (int row = 0; row < layout.rows; ++row) {
    for (int column = 0; column < layout.columns; ++column) {
      const std::size_t index =
          static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column);
      const BlockCell cell = next[index];
      if (!full && previous[index] == cell) continue;
      if (row != cursor_row || column != cursor_column)
        move_to(out, layout.top + row, layout.left + column);
      // A cell of one colour is a blank on that background: fewer bytes, same colours.
      const bool solid = shades.shade(cell.upper) == shades.shade(cell.lower);
      std::string parameters;
      if (!solid) {
        const std::string upper = shades.parameters(cell.upper, false);
        if (upper != foreground) {
          parameters = upper;
          foreground = upper;
        }
      }
      const std::string lower = shades.parameters(cell.lower, true);
      if (lower != background) {
        if (!parameters.empty()) parameters += ';';
        parameters += lower;
        background = lower;
      }
      if (!parameters.empty()) out += "\x1b[" + parameters + 'm';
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
  if (full && wraps) out += "\x1b[0m\x1b[2J";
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
        out += "\x1b[" + attribute_parameters(attribute, palette, depth) + 'm';
      }
      append_utf8(out, cp437_glyphs[cell.character]);
      ++line_used;
    }
    // The rest of the line in the terminal's colours; a line filled to the last column
    // is left alone, since erasing from there would take its last cell.
    if (line_used < size.columns) out += "\x1b[0m\x1b[K";
  }
  out += "\x1b[0m";
  out += synchronized_end;
  return out;
}

}  // namespace tival::platform::terminal

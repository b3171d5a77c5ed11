// Turning the graphics frame and the text cells into terminal output: pure functions,
// no descriptor in sight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tival::platform::terminal {

enum class ColourDepth : std::uint8_t { TrueColour, Colours256, Colours16 };

// Looks an environment variable up; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(std::string_view)>;

// True colour when COLORTERM says so or the terminal is one known to have it;
// 256 colours for a TERM with "256color" in it; 16 otherwise. Inside tmux the colours
// of the outer terminal come through only when COLORTERM reached us.
ColourDepth detect_colour_depth(const Environment& environment);

// The index of the xterm 256-colour palette nearest to the colour, from the colour cube
// and the grey ramp (16 to 255), whose values do not depend on the theme.
int nearest_xterm_256(Rgb colour);

// The select-graphic-rendition parameters of a foreground or background colour.
std::string colour_parameters(Rgb colour, int palette_index, ColourDepth depth, bool background);

struct TerminalSize {
  int columns = 80;
  int rows = 24;
  int cell_width_px = 0;  // 0 when the terminal does not say
  int cell_height_px = 0;
  friend constexpr bool operator==(TerminalSize, TerminalSize) = default;
};

// The largest picture drawn, whatever size the terminal claims: beyond it a picture
// only costs memory and bytes, and no glass shows more.
inline constexpr int max_picture_columns = 1000;
inline constexpr int max_picture_rows = 1000;

// Where the picture stands, in cells counted from 0: as large as fits at 4:3, within
// the cap above.
struct BlockLayout {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;  // each cell row shows two pixel rows
  [[nodiscard]] bool fits() const { return columns >= 8 && rows >= 3; }
  [[nodiscard]] std::size_t cell_count() const {
    return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  }
  friend constexpr bool operator==(BlockLayout, BlockLayout) = default;
};

// The 4:3 picture for a terminal, each screen pixel 1.2 times as tall as wide, using the
// cell's pixel size where known and 1:2 otherwise.
BlockLayout block_layout(TerminalSize size);

// The two colours of a cell: its upper and lower half.
struct BlockCell {
  Rgb upper;
  Rgb lower;
  friend constexpr bool operator==(BlockCell, BlockCell) = default;
};

// The frame on the layout's cells, row by row, two half-block pixels a cell. Along an
// axis with fewer half-block pixels than screen pixels each one is the area average,
// in linear light, of the screen pixels it covers (fractions at its edges); along an
// axis with as many or more it takes the colour of the screen pixel under its centre.
std::vector<BlockCell> block_cells(const Frame& frame, const Palette& palette, BlockLayout layout);

// The output that turns the previous cells into next: only the cells that changed, or
// everything (black around the picture) when previous is empty. Wrapped in synchronized
// output; the colours are reset at the end. With 256 or 16 colours each colour becomes
// the nearest that the terminal has (the palette's for 16).
std::string encode_blocks(const std::vector<BlockCell>& previous,
                          const std::vector<BlockCell>& next, BlockLayout layout,
                          const Palette& palette, ColourDepth depth);

// The notice shown in place of a picture that does not fit.
std::string encode_too_small(TerminalSize size);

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

// Escape sequences of the terminal's modes.
inline constexpr std::string_view enter_graphics = "\x1b[?1049h\x1b[?25l\x1b[?7l";
inline constexpr std::string_view leave_graphics = "\x1b[0m\x1b[?7h\x1b[?1049l";
inline constexpr std::string_view synchronized_begin = "\x1b[?2026h";
inline constexpr std::string_view synchronized_end = "\x1b[?2026l";

}  // namespace tival::platform::terminal

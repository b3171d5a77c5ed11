#include "platform/terminal/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <regex>

#include "colour/palette.h"

namespace tival::platform::terminal {
namespace {

Frame frame_of(std::uint8_t colour) {
  Frame frame{};
  frame.fill(colour);
  return frame;
}

struct LayoutCase {
  const char* name;
  TerminalSize size;
  BlockLayout expected;
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class BlockLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BlockLayoutTest, FourToThreeAsLargeAsFitsCentred) {
  const LayoutCase& c = GetParam();
  const BlockLayout layout = block_layout(c.size, c.expected.glyphs);
  EXPECT_EQ(layout, c.expected) << layout.left << "," << layout.top << " " << layout.columns << "x"
                                << layout.rows;
  // The picture's shape on the glass is 4:3 within a cell's rounding.
  const double cw = c.size.cell_width_px > 0 ? c.size.cell_width_px : 1.0;
  const double ch = c.size.cell_height_px > 0 ? c.size.cell_height_px : 2.0;
  if (layout.fits()) {
    EXPECT_NEAR(layout.columns * cw / (layout.rows * ch), 4.0 / 3.0, 0.1);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sizes, BlockLayoutTest,
    ::testing::Values(LayoutCase{"Classic80x24", {80, 24, 0, 0}, {8, 0, 64, 24}},
        LayoutCase{"Wide200x50", {200, 50, 0, 0}, {33, 0, 134, 50}},
        LayoutCase{"Narrow40x50", {40, 50, 0, 0}, {0, 17, 40, 15}},
        LayoutCase{"SquareCells", {100, 60, 10, 10}, {10, 0, 80, 60}},
        LayoutCase{"KnownCells8x17", {120, 40, 8, 17}, {3, 0, 114, 40}},
        LayoutCase{"TooSmall", {10, 2, 0, 0}, {2, 0, 6, 2}},
        LayoutCase{"OddColumns79x25", {79, 25, 7, 15}, {3, 0, 72, 25}},
        LayoutCase{"BlanksEvenRows", {81, 31, 10, 20}, {0, 0, 80, 30, BlockGlyphs::Blanks}},
        // 38 columns (1.357) are nearer 4:3 than the 36 (1.286) below the widest.
        LayoutCase{"RoundedUpWhenNearer", {100, 14, 9, 18}, {31, 0, 38, 14}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(BlockSizeTest, AnySizeTheTerminalClaimsGivesANoticeOrACappedPicture) {
  struct Case {
    const char* name = nullptr;
    TerminalSize size;
    bool picture = false;
  };
  const Case cases[] = {
      {"0x0", {0, 0, 0, 0}, false},
      {"1x1", {1, 1, 0, 0}, false},
      {"65535x65535", {65535, 65535, 0, 0}, true},
      {"65535x65535 one-pixel cells", {65535, 65535, 1, 1}, true},
      {"80x24 cells 65535 wide", {80, 24, 65535, 17}, false},
      {"80x24 cells 65535 tall", {80, 24, 8, 65535}, false},
      {"65535x65535 cells of 65535", {65535, 65535, 65535, 65535}, true},
      {"1x1 cell of 65535", {1, 1, 65535, 65535}, false},
      {"65535x1", {65535, 1, 0, 0}, false},
      {"1x65535", {1, 65535, 0, 0}, false},
  };
  for (const auto& c : cases) {
    const BlockLayout layout = block_layout(c.size);
    EXPECT_EQ(layout.fits(), c.picture) << c.name;
    EXPECT_LE(layout.columns, max_picture_columns) << c.name;
    EXPECT_LE(layout.rows, max_picture_rows) << c.name;
    EXPECT_GE(layout.left, 0) << c.name;
    EXPECT_GE(layout.top, 0) << c.name;
    EXPECT_LE(layout.left + layout.columns, std::max(c.size.columns, 0)) << c.name;
    EXPECT_LE(layout.top + layout.rows, std::max(c.size.rows, 0)) << c.name;
    if (!layout.fits()) {
      EXPECT_LE(encode_too_small(c.size).size(), 64U) << c.name;
      continue;
    }
    const auto cells = block_cells(frame_of(9), colour::standard_palette, layout);
    EXPECT_EQ(cells.size(), layout.cell_count()) << c.name;
    const std::string out =
        encode_blocks({}, cells, layout, colour::standard_palette, ColourDepth::TrueColour);
    EXPECT_LT(out.size(), 32U << 20) << c.name << ": a whole picture within the cap's bytes";
  }
}

TEST(BlockRenderTest, UpperAndLowerPixelsGiveForegroundAndBackground) {
  Frame frame{};
  // Pixel rows alternate between two colours every half cell (4 screen rows).
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) frame[y * 320 + x] = (y / 4) % 2 == 0 ? 6 : 8;
  }
  const BlockLayout layout{0, 0, 32, 25};
  const auto cells = block_cells(frame, colour::standard_palette, layout);
  ASSERT_EQ(cells.size(), 32U * 25U);
  EXPECT_EQ(cells[0], (BlockCell{{170, 85, 0}, {85, 85, 85}}));
  const std::string out =
      encode_blocks({}, cells, layout, colour::standard_palette, ColourDepth::TrueColour);
  EXPECT_NE(out.find("38;2;170;85;0"), std::string::npos) << "brown exactly";
  EXPECT_NE(out.find("48;2;85;85;85"), std::string::npos) << "dark grey exactly";
  EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0U);
  EXPECT_NE(out.find("\x1b[?2026l"), std::string::npos);
}

TEST(BlockRenderTest, EveryPaletteColourComesOutExact) {
  for (int i = 0; i < 16; ++i) {
    const auto c = colour::standard_palette[i];
    const std::string expected = "48;2;" + std::to_string(c.red) + ';' + std::to_string(c.green) +
                                 ';' + std::to_string(c.blue);
    const BlockLayout layout{0, 0, 8, 3};
    const std::string out = encode_blocks(
        {},
        block_cells(frame_of(static_cast<std::uint8_t>(i)), colour::standard_palette, layout),
        layout,
        colour::standard_palette,
        ColourDepth::TrueColour);
    EXPECT_NE(out.find(expected), std::string::npos) << "index " << i;
  }
}

// The sRGB value of the linear-light mean of two sRGB values, by the textbook formulas.
int linear_mean(int a, int b) {
  const auto to_linear = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double mean = (to_linear(a) + to_linear(b)) / 2;
  const double c = mean <= 0.0031308 ? mean * 12.92 : 1.055 * std::pow(mean, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(c * 255));
}

TEST(BlockAverageTest, OneColourStaysThatColourAtEverySize) {
  const BlockLayout layouts[] = {{0, 0, 1, 1},
                                 {0, 0, 13, 7},
                                 {0, 0, 64, 24},
                                 {0, 0, 101, 37},
                                 {0, 0, 320, 100},
                                 {0, 0, 333, 111},
                                 {0, 0, 1000, 375}};
  for (const BlockLayout layout : layouts) {
    for (std::uint8_t i = 0; i < 16; ++i) {
      const Rgb colour = colour::standard_palette[i];
      const auto cells = block_cells(frame_of(i), colour::standard_palette, layout);
      ASSERT_EQ(cells.size(), layout.cell_count());
      const bool uniform = std::all_of(cells.begin(), cells.end(), [&](BlockCell cell) {
        return cell == BlockCell{colour, colour};
      });
      EXPECT_TRUE(uniform) << layout.columns << "x" << layout.rows << " colour " << int{i};
    }
  }
}

TEST(BlockAverageTest, AOnePixelLineLeavesATraceInItsCellsOnly) {
  // At 80 x 24 the picture is 64 x 24 cells: 5 screen pixels a column, 4 1/6 rows a half.
  const BlockLayout layout = block_layout({80, 24, 0, 0});
  ASSERT_EQ(layout, (BlockLayout{8, 0, 64, 24}));
  struct Case {
    const char* name;
    int x;  // a vertical line at x, or -1
    int y;  // a horizontal line at y, or -1
    int column;
    int half_row;  // the half-block pixel that holds the line, or -1 for a whole line
  };
  const Case cases[] = {
      {"vertical at 163", 163, -1, 32, -1},
      {"vertical at 0", 0, -1, 0, -1},
      {"vertical at 319", 319, -1, 63, -1},
      {"horizontal at 101", -1, 101, -1, 24},
      {"horizontal at 199", -1, 199, -1, 47},
  };
  for (const auto& c : cases) {
    Frame frame{};
    for (int i = 0; i < 320 * 200; ++i) {
      if (i % 320 == c.x || i / 320 == c.y) frame[static_cast<std::size_t>(i)] = 15;
    }
    const auto cells = block_cells(frame, colour::standard_palette, layout);
    for (int half = 0; half < 48; ++half) {
      for (int column = 0; column < 64; ++column) {
        const BlockCell cell = cells[static_cast<std::size_t>((half / 2) * 64 + column)];
        const Rgb colour = half % 2 == 0 ? cell.upper : cell.lower;
        const bool on_line = c.x >= 0 ? column == c.column : half == c.half_row;
        if (on_line) {
          EXPECT_GT(colour.red, 60) << c.name << " leaves a trace at " << column << "," << half;
          EXPECT_TRUE(colour.red == colour.green && colour.green == colour.blue) << c.name;
        } else {
          EXPECT_EQ(colour, (Rgb{0, 0, 0})) << c.name << " spills to " << column << "," << half;
        }
      }
    }
  }
}

TEST(BlockAverageTest, ACheckerAtHalfSizeIsTheLinearLightMean) {
  struct Case {
    std::uint8_t a;
    std::uint8_t b;
  };
  const Case cases[] = {{0, 15}, {4, 10}, {1, 14}, {6, 8}};
  const BlockLayout layout{0, 0, 160, 50};  // 2 x 2 screen pixels a half-block pixel
  for (const auto& c : cases) {
    Frame frame{};
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) frame[y * 320 + x] = (x + y) % 2 == 0 ? c.a : c.b;
    }
    const Rgb a = colour::standard_palette[c.a];
    const Rgb b = colour::standard_palette[c.b];
    const Rgb expected{static_cast<std::uint8_t>(linear_mean(a.red, b.red)),
                       static_cast<std::uint8_t>(linear_mean(a.green, b.green)),
                       static_cast<std::uint8_t>(linear_mean(a.blue, b.blue))};
    const auto cells = block_cells(frame, colour::standard_palette, layout);
    const bool all = std::all_of(cells.begin(), cells.end(), [&](BlockCell cell) {
      return cell == BlockCell{expected, expected};
    });
    EXPECT_TRUE(all) << int{c.a} << " with " << int{c.b} << ": " << int{cells[0].upper.red} << ","
                     << int{cells[0].upper.green} << "," << int{cells[0].upper.blue};
  }
  EXPECT_EQ(linear_mean(0, 255), 188) << "half of white in linear light";
}

TEST(BlockAverageTest, AtFullSizeAndAboveEveryPixelIsOneScreenPixel) {
  Frame frame{};
  for (int i = 0; i < 320 * 200; ++i) frame[static_cast<std::size_t>(i)] = (i * 7 + i / 320) % 16;
  const BlockLayout layouts[] = {{0, 0, 320, 100}, {0, 0, 480, 150}, {0, 0, 999, 333}};
  for (const BlockLayout layout : layouts) {
    const auto cells = block_cells(frame, colour::standard_palette, layout);
    int wrong = 0;
    for (int half = 0; half < 2 * layout.rows; ++half) {
      const int y = (2 * half + 1) * 200 / (4 * layout.rows);
      for (int column = 0; column < layout.columns; ++column) {
        const int x = (2 * column + 1) * 320 / (2 * layout.columns);
        const BlockCell cell =
            cells[static_cast<std::size_t>((half / 2) * layout.columns + column)];
        const Rgb colour = half % 2 == 0 ? cell.upper : cell.lower;
        if (colour != colour::standard_palette[frame[static_cast<std::size_t>(y * 320 + x)]])
          ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << layout.columns << "x" << layout.rows;
  }
}

TEST(BlockAverageTest, AveragedColoursBecomeTheNearestTheTerminalHas) {
  // A white and black checker is (188, 188, 188) in linear light: light grey of the 16.
  Frame frame{};
  for (int i = 0; i < 320 * 200; ++i)
    frame[static_cast<std::size_t>(i)] = (i + i / 320) % 2 ? 15 : 0;
  const BlockLayout layout{0, 0, 160, 50};
  const auto cells = block_cells(frame, colour::standard_palette, layout);
  const std::string colours16 =
      encode_blocks({}, cells, layout, colour::standard_palette, ColourDepth::Colours16);
  EXPECT_NE(colours16.find("\x1b[47m "), std::string::npos) << "the nearest of the 16: light grey";
  const std::string colours256 =
      encode_blocks({}, cells, layout, colour::standard_palette, ColourDepth::Colours256);
  const Rgb mean = cells[0].upper;
  EXPECT_NE(colours256.find("48;5;" + std::to_string(nearest_xterm_256(mean)) + "m "),
            std::string::npos);
  const std::string truecolour =
      encode_blocks({}, cells, layout, colour::standard_palette, ColourDepth::TrueColour);
  EXPECT_NE(truecolour.find("48;2;" + std::to_string(mean.red) + ";" + std::to_string(mean.green) +
                            ";" + std::to_string(mean.blue)),
            std::string::npos)
      << "true colour sends the average as it is";
}

TEST(BlockRenderTest, OnlyChangedCellsAreWritten) {
  const BlockLayout layout{4, 2, 64, 24};
  Frame frame = frame_of(1);
  const auto before = block_cells(frame, colour::standard_palette, layout);
  // Change the top-left quarter only.
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) frame[y * 320 + x] = 14;
  }
  const auto after = block_cells(frame, colour::standard_palette, layout);
  const std::string full =
      encode_blocks({}, after, layout, colour::standard_palette, ColourDepth::TrueColour);
  const std::string diff =
      encode_blocks(before, after, layout, colour::standard_palette, ColourDepth::TrueColour);
  EXPECT_LT(diff.size(), full.size() / 2);
  EXPECT_EQ(diff.find("48;2;0;0;170"), std::string::npos) << "no unchanged blue cell rewritten";
  EXPECT_NE(diff.find("\x1b[3;5H"), std::string::npos) << "starts at the picture's top-left cell";
  const std::string none =
      encode_blocks(after, after, layout, colour::standard_palette, ColourDepth::TrueColour);
  EXPECT_EQ(none, "\x1b[?2026h\x1b[0m\x1b[?2026l");
}

TEST(ColourTest, DepthFromTheEnvironment) {
  struct Case {
    const char* colorterm;
    const char* term;
    bool tmux;
    ColourDepth expected;
  };
  const Case cases[] = {
      {"truecolor", "xterm-256color", false, ColourDepth::TrueColour},
      {"24bit", "xterm", false, ColourDepth::TrueColour},
      {nullptr, "xterm-kitty", false, ColourDepth::TrueColour},
      {nullptr, "xterm-256color", false, ColourDepth::Colours256},
      // tmux maps direct colour to its own terminal's, whatever COLORTERM says.
      {nullptr, "tmux-256color", true, ColourDepth::TrueColour},
      {"truecolor", "tmux-256color", true, ColourDepth::TrueColour},
      {nullptr, "screen", true, ColourDepth::TrueColour},
      {nullptr, "tmux", false, ColourDepth::TrueColour},
      {nullptr, "screen.xterm-256color", false, ColourDepth::Colours256},
      {nullptr, "linux", false, ColourDepth::Colours16},
  };
  for (const auto& c : cases) {
    const Environment environment = [&](std::string_view name) -> std::optional<std::string> {
      if (name == "COLORTERM" && c.colorterm) return std::string(c.colorterm);
      if (name == "TERM") return std::string(c.term);
      if (name == "TMUX" && c.tmux) return std::string("/tmp/tmux-0/default,1,0");
      return std::nullopt;
    };
    EXPECT_EQ(detect_colour_depth(environment), c.expected) << c.term;
  }
}

// Against a search of colours 16 to 255 in order, the first of the nearest kept: every
// value of one component with a spread of the other two, each component in turn.
TEST(ColourTest, TheNearestOf256IsTheFirstNearestOfTheTable) {
  std::array<std::array<int, 3>, 240> table{};
  constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
  for (int i = 0; i < 216; ++i)
    table[static_cast<std::size_t>(i)] = {levels[static_cast<std::size_t>(i / 36)],
                                          levels[static_cast<std::size_t>(i / 6 % 6)],
                                          levels[static_cast<std::size_t>(i % 6)]};
  for (int i = 0; i < 24; ++i)
    table[static_cast<std::size_t>(216 + i)] = {8 + 10 * i, 8 + 10 * i, 8 + 10 * i};
  const auto searched = [&](const std::array<int, 3>& c) {
    int best = 0;
    int best_distance = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
      int d = 0;
      for (std::size_t k = 0; k < 3; ++k) d += (c[k] - table[i][k]) * (c[k] - table[i][k]);
      if (d < best_distance) {
        best_distance = d;
        best = 16 + static_cast<int>(i);
      }
    }
    return best;
  };
  for (std::size_t along = 0; along < 3; ++along) {
    for (int v = 0; v < 256; ++v) {
      for (int p = 0; p < 256; p += 5) {
        for (int q = 0; q < 256; q += 5) {
          std::array<int, 3> c{p, q, q};
          c[along] = v;
          c[(along + 1) % 3] = p;
          c[(along + 2) % 3] = q;
          const Rgb colour{static_cast<std::uint8_t>(c[0]),
                           static_cast<std::uint8_t>(c[1]),
                           static_cast<std::uint8_t>(c[2])};
          ASSERT_EQ(nearest_xterm_256(colour), searched(c)) << c[0] << "," << c[1] << "," << c[2];
        }
      }
    }
  }
}

TEST(ColourTest, NearestColoursIn256And16) {
  EXPECT_EQ(nearest_xterm_256({0, 0, 0}), 16);
  EXPECT_EQ(nearest_xterm_256({255, 255, 255}), 231);
  EXPECT_EQ(nearest_xterm_256({170, 85, 0}), 130);  // brown: (175, 95, 0)
  EXPECT_EQ(nearest_xterm_256({85, 85, 85}), 240);  // dark grey from the grey ramp (88)
  EXPECT_EQ(colour_parameters({0, 0, 170}, 1, ColourDepth::Colours16, false), "34")
      << "PC blue is ANSI 4";
  EXPECT_EQ(colour_parameters({255, 255, 85}, 14, ColourDepth::Colours16, false), "93");
  EXPECT_EQ(colour_parameters({170, 0, 0}, 4, ColourDepth::Colours16, true), "41");
}

TEST(TextRenderTest, DefaultColoursForLightGreyOnBlackAndExactForegroundAndBackgroundOthers) {
  std::vector<TextCell> cells(80 * 25);
  cells[80] = {'T', 0x0E};
  cells[81] = {'i', 0x0E};
  cells[160] = {0x81, 0x07};
  cells[161] = {'x', 0x9B};  // blinking light cyan on blue
  const TextScreen screen{80, 25, cells, 3, 1, &colour::standard_palette};
  const std::string out =
      encode_text(screen, {}, 0, TerminalSize{80, 24, 0, 0}, ColourDepth::TrueColour);
  EXPECT_NE(out.find("\x1b[2;1H\x1b[0;38;2;255;255;85;48;2;0;0;0mTi"), std::string::npos)
      << "yellow on an explicit black, readable on a light theme";
  EXPECT_NE(out.find("Ti\x1b[0m "), std::string::npos)
      << "the cleared blanks after the title keep the terminal's colours";
  EXPECT_NE(out.find("\x1b[3;1H\x1b[0m\xC3\xBC"), std::string::npos)
      << "0x07 in the terminal's colours";
  EXPECT_NE(out.find("\x1b[0;5;38;2;85;255;255;48;2;0;0;170mx"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25;1H"), std::string::npos) << "row 25 is cut on a 24-row terminal";
  const std::string again =
      encode_text(screen, cells, 80, TerminalSize{80, 24, 0, 0}, ColourDepth::TrueColour);
  EXPECT_EQ(again.find("\x1b[2;1H"), std::string::npos) << "unchanged rows are not written";
}

// The rows as a terminal of the given width shows them: what encode_text wrote, replayed.
std::vector<std::string> replay_rows(const std::string& out, int rows, int columns) {
  std::vector<std::string> lines(static_cast<std::size_t>(rows), std::string(columns, ' '));
  int row = 0;
  int column = 0;
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b') {
      const std::size_t end = out.find_first_of("HJKmhl", i + 2);
      const std::string body = out.substr(i + 2, end - i - 2);
      if (out[end] == 'H') {
        row = std::stoi(body) - 1;
        column = std::stoi(body.substr(body.find(';') + 1)) - 1;
      } else if (out[end] == 'K') {
        std::fill(lines[row].begin() + column, lines[row].end(), ' ');
      } else if (out[end] == 'J') {
        for (auto& line : lines) line.assign(columns, ' ');
      }
      i = end + 1;
      continue;
    }
    EXPECT_LT(column, columns) << "written past the right edge";
    if (column < columns) lines[row][column++] = out[i];
    ++i;
  }
  for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

TEST(TextRenderTest, ANarrowTerminalWrapsEachRowInsteadOfCuttingIt) {
  struct Case {
    const char* name;
    int columns;
    std::vector<std::string> expected;  // the terminal's first rows
    std::vector<int> starts;            // where text rows 1 to 4 begin
  };
  const std::string title = "TiVal";
  const std::string credit(43, 'c');  // one more than a 40-column terminal holds, and 3
  const Case cases[] = {
      {"Wide", 80, {"", title, "", credit, "28"}, {0, 1, 2, 3}},
      {"Forty", 40, {"", title, "", credit.substr(0, 40), "ccc", "28"}, {0, 1, 2, 3}},
      {"Twenty",
       20,
       {"", title, "", credit.substr(0, 20), credit.substr(20, 20), "ccc", "28"},
       {0, 1, 2, 3}},
      {"ExactlyTheWidth", 43, {"", title, "", credit, "28"}, {0, 1, 2, 3}},
  };
  std::vector<TextCell> cells(80 * 25);
  for (std::size_t i = 0; i < title.size(); ++i)
    cells[80 + i] = {static_cast<std::uint8_t>(title[i]), 0x0E};
  for (std::size_t i = 0; i < credit.size(); ++i) cells[240 + i] = {'c', 0x0B};
  cells[320] = {'2', 0x0B};
  cells[321] = {'8', 0x0B};
  const TextScreen screen{80, 25, cells, 6, 1, &colour::standard_palette};
  for (const auto& c : cases) {
    const TerminalSize size{c.columns, 24, 0, 0};
    const std::string out = encode_text(screen, {}, 0, size, ColourDepth::TrueColour);
    const auto lines = replay_rows(out, 24, c.columns);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(lines[i], c.expected[i]) << c.name << ", terminal row " << i + 1;
    }
    const auto starts = text_row_starts(screen, size);
    EXPECT_EQ(std::vector<int>(starts.begin(), starts.begin() + 4), c.starts) << c.name;
    EXPECT_EQ(starts[5], static_cast<int>(c.expected.size())) << c.name << ": the cursor's row";
  }
}

TEST(TextRenderTest, ARowThatWrapsDifferentlyRedrawsTheRowsBelowIt) {
  std::vector<TextCell> before(80 * 25);
  before[80] = {'a', 0x0E};
  before[160] = {'b', 0x0E};
  std::vector<TextCell> after = before;
  for (std::size_t i = 0; i < 50; ++i) after[80 + i] = {'a', 0x0E};
  const TextScreen screen{80, 25, after, 3, 1, &colour::standard_palette};
  const TerminalSize size{40, 24, 0, 0};
  const std::string out = encode_text(screen, before, 80, size, ColourDepth::TrueColour);
  const auto lines = replay_rows(out, 24, 40);
  EXPECT_EQ(lines[1], std::string(40, 'a'));
  EXPECT_EQ(lines[2], std::string(10, 'a'));
  EXPECT_EQ(lines[3], "b") << "the row below moved down a line";
}

TEST(TextWriterTest, OnlyChangedRowsAreWrittenUntilWhatTheTerminalShowsIsForgotten) {
  const TerminalSize size{80, 30, 8, 16};
  std::vector<TextCell> cells(80 * 25);
  cells[81] = TextCell{'A', 0x1E};
  const TextScreen screen{80, 25, cells, 3, 5, &colour::standard_palette};
  TextWriter writer;
  writer.start(80, 25);
  writer.take(screen);
  const std::string first = writer.changes(size, ColourDepth::TrueColour);
  EXPECT_EQ(first,
            encode_text(screen, std::vector<TextCell>(80 * 25), 80, size, ColourDepth::TrueColour))
      << "from the cleared screen: the changed row";
  EXPECT_NE(first.find('A'), std::string::npos);
  writer.written();
  const std::string again = writer.changes(size, ColourDepth::TrueColour);
  EXPECT_EQ(again.find('A'), std::string::npos) << "written: nothing to write again";
  writer.forget();
  EXPECT_EQ(writer.changes(size, ColourDepth::TrueColour),
            encode_text(screen, {}, 0, size, ColourDepth::TrueColour))
      << "forgotten: every row";
  EXPECT_EQ(writer.leave(size), "\x1b[0m\x1b[3;5H") << "the end leaves the cursor where it is";
  writer.start(40, 25);
  EXPECT_EQ(writer.leave(size), "\x1b[0m\x1b[2J\x1b[H") << "another size: a cleared screen";
}

}  // namespace
}  // namespace tival::platform::terminal

#include "platform/terminal/render.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>

#include "graphics/palette.h"

namespace tival::platform::terminal {
namespace {

struct LayoutCase {
  const char* name;
  TerminalSize size;
  BlockLayout expected;
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class BlockLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BlockLayoutTest, FourToThreeAsLargeAsFitsCentred) {
  const LayoutCase& c = GetParam();
  const BlockLayout layout = block_layout(c.size);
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
        LayoutCase{"Wide200x50", {200, 50, 0, 0}, {33, 0, 133, 50}},
        LayoutCase{"Narrow40x50", {40, 50, 0, 0}, {0, 17, 40, 15}},
        LayoutCase{"SquareCells", {100, 60, 10, 10}, {10, 0, 80, 60}},
        LayoutCase{"KnownCells8x17", {120, 40, 8, 17}, {3, 0, 113, 40}},
        LayoutCase{"TooSmall", {10, 2, 0, 0}, {2, 0, 5, 2}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

Frame frame_of(std::uint8_t colour) {
  Frame frame{};
  frame.fill(colour);
  return frame;
}

TEST(BlockRenderTest, UpperAndLowerPixelsGiveForegroundAndBackground) {
  Frame frame{};
  // Pixel rows alternate between two colours every half cell.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) frame[y * 320 + x] = ((y * 24 * 2 / 200) % 2 == 0) ? 6 : 8;
  }
  const BlockLayout layout{0, 0, 32, 24};
  const auto cells = sample_blocks(frame, layout);
  ASSERT_EQ(cells.size(), 32U * 24U);
  EXPECT_EQ(cells[0], (BlockCell{6, 8}));
  const std::string out =
      encode_blocks({}, cells, layout, graphics::standard_palette, ColourDepth::TrueColour);
  EXPECT_NE(out.find("38;2;170;85;0"), std::string::npos) << "brown exactly";
  EXPECT_NE(out.find("48;2;85;85;85"), std::string::npos) << "dark grey exactly";
  EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0U);
  EXPECT_NE(out.find("\x1b[?2026l"), std::string::npos);
}

TEST(BlockRenderTest, EveryPaletteColourComesOutExact) {
  for (int i = 0; i < 16; ++i) {
    const auto c = graphics::standard_palette[i];
    const std::string expected = "48;2;" + std::to_string(c.red) + ';' + std::to_string(c.green) +
                                 ';' + std::to_string(c.blue);
    const BlockLayout layout{0, 0, 8, 3};
    const std::string out =
        encode_blocks({},
                      sample_blocks(frame_of(static_cast<std::uint8_t>(i)), layout),
                      layout,
                      graphics::standard_palette,
                      ColourDepth::TrueColour);
    EXPECT_NE(out.find(expected), std::string::npos) << "index " << i;
  }
}

TEST(BlockRenderTest, OnlyChangedCellsAreWritten) {
  const BlockLayout layout{4, 2, 64, 24};
  Frame frame = frame_of(1);
  const auto before = sample_blocks(frame, layout);
  // Change the top-left quarter only.
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) frame[y * 320 + x] = 14;
  }
  const auto after = sample_blocks(frame, layout);
  const std::string full =
      encode_blocks({}, after, layout, graphics::standard_palette, ColourDepth::TrueColour);
  const std::string diff =
      encode_blocks(before, after, layout, graphics::standard_palette, ColourDepth::TrueColour);
  EXPECT_LT(diff.size(), full.size() / 2);
  EXPECT_EQ(diff.find("48;2;0;0;170"), std::string::npos) << "no unchanged blue cell rewritten";
  EXPECT_NE(diff.find("\x1b[3;5H"), std::string::npos) << "starts at the picture's top-left cell";
  const std::string none =
      encode_blocks(after, after, layout, graphics::standard_palette, ColourDepth::TrueColour);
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
      {nullptr, "tmux-256color", true, ColourDepth::Colours256},
      {"truecolor", "tmux-256color", true, ColourDepth::TrueColour},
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

TEST(TextRenderTest, DefaultColoursForLightGreyOnBlackAndExactOthers) {
  std::vector<TextCell> cells(80 * 25);
  cells[80] = {'T', 0x0E};
  cells[81] = {'i', 0x0E};
  cells[160] = {0x81, 0x07};
  cells[161] = {'x', 0x9B};  // blinking light cyan on blue
  const TextScreen screen{80, 25, cells, 3, 1, &graphics::standard_palette};
  const std::string out =
      encode_text(screen, {}, 0, TerminalSize{80, 24, 0, 0}, ColourDepth::TrueColour);
  EXPECT_NE(out.find("\x1b[2;1H\x1b[0;38;2;255;255;85mTi"), std::string::npos);
  EXPECT_NE(out.find("\x1b[3;1H\x1b[0m\xC3\xBC"), std::string::npos)
      << "0x07 in the terminal's colours";
  EXPECT_NE(out.find("\x1b[0;5;38;2;85;255;255;48;2;0;0;170mx"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25;1H"), std::string::npos) << "row 25 is cut on a 24-row terminal";
  const std::string again =
      encode_text(screen, cells, 80, TerminalSize{80, 24, 0, 0}, ColourDepth::TrueColour);
  EXPECT_EQ(again.find("\x1b[2;1H"), std::string::npos) << "unchanged rows are not written";
}

}  // namespace
}  // namespace tival::platform::terminal

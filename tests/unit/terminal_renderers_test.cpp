// Every renderer through the one interface the display uses: a fixed frame at three
// terminal sizes, read back by the test terminal of device pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "colour/palette.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/pixels.h"
#include "platform/terminal/renderer_choice.h"
#include "platform/terminal/terminal_colours.h"
#include "support/terminal_images.h"

namespace tival::platform::terminal {
namespace {

// Four distinct quarters without black, fine detail in each.
Frame fixed_frame() { return testing::four_quarters_frame(3, 2); }

constexpr TerminalSize sizes[] = {{80, 24, 8, 16}, {41, 13, 7, 15}, {132, 43, 10, 20}};

std::string size_name(TerminalSize s) {
  return std::to_string(s.columns) + "x" + std::to_string(s.rows) + " of " +
         std::to_string(s.cell_width_px) + "x" + std::to_string(s.cell_height_px);
}

// The colour of an xterm 256-colour index from 16 on, by its own formula.
Rgb xterm_256(int index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  const auto level = [](int step) {
    return static_cast<std::uint8_t>(step == 0 ? 0 : 55 + 40 * step);
  };
  const int cube = index - 16;
  return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

Rgb shown(Rgb colour, ColourDepth depth, const Palette& palette) {
  switch (depth) {
    case ColourDepth::TrueColour: return colour;
    case ColourDepth::Colours256: return xterm_256(nearest_xterm_256(colour));
    case ColourDepth::Colours16:
      return palette[static_cast<std::size_t>(nearest_palette_index(colour, palette))];
  }
  return {};
}

TEST(TerminalRenderersTest, HalfBlocksShowEachCellsTwoColoursAtEveryDepthAndSize) {
  const Frame frame = fixed_frame();
  const Palette& palette = colour::standard_palette;
  for (const ColourDepth depth :
       {ColourDepth::TrueColour, ColourDepth::Colours256, ColourDepth::Colours16}) {
    for (const TerminalSize size : sizes) {
      const std::string name =
          size_name(size) + " at depth " + std::to_string(static_cast<int>(depth));
      const auto renderer = make_renderer(Renderer::Blocks);
      testing::PixelTerminal terminal(
          size.columns, size.rows, size.cell_width_px, size.cell_height_px);
      std::string why;
      // With 16 colours the terminal's palette is the screen's, as the display sets it.
      if (depth == ColourDepth::Colours16) {
        ASSERT_TRUE(terminal.apply(encode_palette(palette), why)) << why;
      }
      const std::string out = renderer->draw(frame, palette, size, depth);
      ASSERT_TRUE(terminal.apply(out, why)) << name << ": " << why;
      const BlockLayout layout = block_layout(size);
      std::vector<BlockCell> cells = block_cells(frame, palette, layout);
      if (depth == ColourDepth::Colours16) cells = dithered_cells(cells, palette, layout);
      int wrong = 0;
      for (int row = 0; row < size.rows; ++row) {
        for (int column = 0; column < size.columns; ++column) {
          const int x = column * size.cell_width_px + size.cell_width_px / 2;
          const int upper_y = row * size.cell_height_px + 1;
          const int lower_y = (row + 1) * size.cell_height_px - 1;
          Rgb upper{};
          Rgb lower{};
          const int r = row - layout.top;
          const int c = column - layout.left;
          if (r >= 0 && r < layout.rows && c >= 0 && c < layout.columns) {
            const BlockCell cell = cells[static_cast<std::size_t>(r * layout.columns + c)];
            upper = shown(cell.upper, depth, palette);
            lower = shown(cell.lower, depth, palette);
          }
          wrong += terminal.at(x, upper_y) != upper;
          wrong += terminal.at(x, lower_y) != lower;
        }
      }
      EXPECT_EQ(wrong, 0) << name;
      testing::PixelTerminal again(
          size.columns, size.rows, size.cell_width_px, size.cell_height_px);
      ASSERT_TRUE(again.apply(renderer->draw(frame, palette, size, depth), why)) << name << why;
      int drawn = 0;
      for (int y = 0; y < again.height_px(); ++y) {
        for (int x = 0; x < again.width_px(); ++x) drawn += again.at(x, y) != Rgb{};
      }
      EXPECT_EQ(drawn, 0) << name << ": the frame shown again draws nothing";
      renderer->forget();
      EXPECT_EQ(renderer->draw(frame, palette, size, depth), out) << name << ": all again";
    }
  }
}

double linear(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(TerminalRenderersTest, SixteenColoursKeepEachQuartersMeanAndABlinkStaysInItsQuarter) {
  const Frame frame = fixed_frame();
  Frame blinked = frame;
  for (std::size_t y = 100; y < 200; ++y) {
    for (std::size_t x = 160; x < 320; ++x) blinked[y * 320 + x] = static_cast<std::uint8_t>(9);
  }
  const Palette& palette = colour::standard_palette;
  for (const TerminalSize size : sizes) {
    const std::string name = size_name(size);
    const BlockLayout layout = block_layout(size);
    const auto cells = dithered_cells(block_cells(frame, palette, layout), palette, layout);
    const auto after = dithered_cells(block_cells(blinked, palette, layout), palette, layout);
    const int width = layout.columns;
    const int height = 2 * layout.rows;
    const auto half_pixel = [&](const std::vector<BlockCell>& of, int x, int y) {
      const BlockCell& cell = of[static_cast<std::size_t>((y / 2) * width + x)];
      return y % 2 == 0 ? cell.upper : cell.lower;
    };
    // Half pixels that cover one quarter only, and their mean against the frame's.
    for (int k = 0; k < 4; ++k) {
      std::array<double, 3> shown{};
      int count = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const bool left = (x + 1) * 320 <= 160 * width;
          const bool right = x * 320 >= 160 * width;
          const bool top = (y + 1) * 200 <= 100 * height;
          const bool bottom = y * 200 >= 100 * height;
          if (!((k % 2 == 0 ? left : right) && (k / 2 == 0 ? top : bottom))) continue;
          const Rgb c = half_pixel(cells, x, y);
          shown[0] += linear(c.red);
          shown[1] += linear(c.green);
          shown[2] += linear(c.blue);
          ++count;
        }
      }
      std::array<double, 3> wanted{};
      for (int y = (k / 2) * 100; y < (k / 2) * 100 + 100; ++y) {
        for (int x = (k % 2) * 160; x < (k % 2) * 160 + 160; ++x) {
          const Rgb c = palette[frame[static_cast<std::size_t>(y * 320 + x)]];
          wanted[0] += linear(c.red) / 16'000;
          wanted[1] += linear(c.green) / 16'000;
          wanted[2] += linear(c.blue) / 16'000;
        }
      }
      for (std::size_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(shown[channel] / count, wanted[channel], 0.04)
            << name << ", quarter " << k << ", channel " << channel;
      }
    }
    int changed_outside = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool clear_of_quarter_3 =
            (x + 1) * 320 <= 160 * width || (y + 1) * 200 <= 100 * height;
        if (clear_of_quarter_3)
          changed_outside += half_pixel(cells, x, y) != half_pixel(after, x, y);
      }
    }
    EXPECT_EQ(changed_outside, 0) << name << ": a blink of the last quarter changes only it";
  }
}

TEST(TerminalRenderersTest, AQuartersCellsMadeAloneAreThoseOfTheWholeFrame) {
  // Each quarter in turn takes other pixels; its cells made alone over the old frame's
  // must be the whole new frame's, at every depth, glyph and size, including sizes that
  // average and those that take one screen pixel a half block.
  const Frame frame = fixed_frame();
  const Palette& palette = colour::standard_palette;
  constexpr TerminalSize layouts[] = {
      {80, 24, 8, 16}, {41, 13, 7, 15}, {132, 43, 10, 20}, {400, 250, 0, 0}, {9, 5, 0, 0}};
  for (const TerminalSize size : layouts) {
    for (const BlockGlyphs glyphs : {BlockGlyphs::HalfBlocks, BlockGlyphs::Blanks}) {
      for (const bool dither : {false, true}) {
        const BlockLayout layout = block_layout(size, glyphs);
        const auto cells_of = [&](const Frame& f) {
          auto cells = block_cells(f, palette, layout);
          return dither ? dithered_cells(std::move(cells), palette, layout) : cells;
        };
        for (int quarter = 0; quarter < 4; ++quarter) {
          const std::string name =
              size_name(size) + (glyphs == BlockGlyphs::Blanks ? " blanks" : "") +
              (dither ? " dithered" : "") + ", quarter " + std::to_string(quarter);
          Frame blinked = frame;
          for (std::size_t y = 0; y < 100; ++y) {
            for (std::size_t x = 0; x < 160; ++x) {
              const std::size_t at = (y + static_cast<std::size_t>(quarter / 2) * 100) * 320 + x +
                                     static_cast<std::size_t>(quarter % 2) * 160;
              blinked[at] = static_cast<std::uint8_t>((x * 7 + y * 3) % 16);
            }
          }
          std::vector<BlockCell> cells = cells_of(frame);
          ASSERT_TRUE(redraw_quarter(cells, blinked, palette, layout, quarter, dither)) << name;
          EXPECT_TRUE(cells == cells_of(blinked)) << name;
        }
      }
    }
  }
  // A layout whose cells straddle the quarters' lines cannot be split: nothing changes.
  const BlockLayout odd{0, 0, 7, 5, BlockGlyphs::HalfBlocks};
  std::vector<BlockCell> cells = block_cells(frame, palette, odd);
  const auto before = cells;
  EXPECT_FALSE(redraw_quarter(cells, Frame{}, palette, odd, 0, false));
  EXPECT_TRUE(cells == before);
}

TEST(TerminalRenderersTest, HalfBlocksWriteTheSameForABlinkAsForAFreshRenderer) {
  // The renderer makes a blink's cells from the frame it showed: its output must be what
  // a renderer that only ever saw the two frames writes.
  const Frame frame = fixed_frame();
  Frame blinked = frame;
  for (std::size_t y = 100; y < 200; ++y) {
    for (std::size_t x = 0; x < 160; ++x) blinked[y * 320 + x] = static_cast<std::uint8_t>(x % 16);
  }
  const Palette& palette = colour::standard_palette;
  for (const ColourDepth depth :
       {ColourDepth::TrueColour, ColourDepth::Colours256, ColourDepth::Colours16}) {
    for (const TerminalSize size : sizes) {
      const std::string name =
          size_name(size) + " at depth " + std::to_string(static_cast<int>(depth));
      HalfBlockRenderer renderer;
      (void)renderer.draw(frame, palette, size, depth);
      const std::string blink = renderer.draw(blinked, palette, size, depth);
      const BlockLayout layout = block_layout(size);
      auto before = block_cells(frame, palette, layout);
      auto after = block_cells(blinked, palette, layout);
      if (depth == ColourDepth::Colours16) {
        before = dithered_cells(std::move(before), palette, layout);
        after = dithered_cells(std::move(after), palette, layout);
      }
      EXPECT_EQ(blink, encode_blocks(before, after, layout, palette, depth)) << name;
      EXPECT_EQ(renderer.draw(frame, palette, size, depth),
                encode_blocks(after, before, layout, palette, depth))
          << name << ", back";
    }
  }
}

// Told which quarters may have changed, half blocks write what they write when they look
// at the whole frame: through blinks of every quarter in two pictures each, more frames
// than they keep, and a quarter named that did not change.
TEST(TerminalRenderersTest, HalfBlocksToldTheChangedQuartersWriteWhatTheyFindThemselves) {
  const Frame wall = fixed_frame();
  const auto blinked = [&](int quarter, int picture) {
    Frame frame = wall;
    const auto left = static_cast<std::size_t>(quarter % 2) * 160;
    const auto top = static_cast<std::size_t>(quarter / 2) * 100;
    for (std::size_t y = top; y < top + 100; ++y) {
      for (std::size_t x = left; x < left + 160; ++x)
        frame[y * 320 + x] = static_cast<std::uint8_t>((x / 7 + y / 5 + picture * 5) % 16);
    }
    return frame;
  };
  const Palette& palette = colour::standard_palette;
  const TerminalSize size{80, 24, 8, 16};
  for (const ColourDepth depth : {ColourDepth::TrueColour, ColourDepth::Colours16}) {
    HalfBlockRenderer looking;
    HalfBlockRenderer told;
    Frame kept = wall;
    EXPECT_EQ(told.draw(wall, palette, size, depth, {}), looking.draw(wall, palette, size, depth));
    for (int round = 0; round < 2; ++round) {
      for (int quarter = 0; quarter < 4; ++quarter) {
        for (const Frame& frame :
             {blinked(quarter, round), wall, blinked(quarter, 1 - round), wall}) {
          ChangedQuarters changed = copy_changes(frame, kept);
          changed[static_cast<std::size_t>((quarter + 2) % 4)] = true;  // did not change
          EXPECT_EQ(told.draw(frame, palette, size, depth, changed),
                    looking.draw(frame, palette, size, depth))
              << "depth " << static_cast<int>(depth) << " round " << round << " quarter "
              << quarter;
        }
      }
    }
  }
}

// The colour a terminal shows for a sixel colour: percent steps.
Rgb through_sixel(Rgb colour) {
  const auto step = [](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::lround(std::round(v * 100.0 / 255.0) * 255.0 / 100.0));
  };
  return {step(colour.red), step(colour.green), step(colour.blue)};
}

TEST(TerminalRenderersTest, NoCellMixesTwoPicturesAtAnySize) {
  // Four solid quarters: a cell over the line between two of them would show a blend
  // that is in neither.
  Frame frame{};
  constexpr std::array<std::uint8_t, 4> quarter_colours{1, 2, 4, 14};
  for (std::size_t y = 0; y < 200; ++y) {
    for (std::size_t x = 0; x < 320; ++x)
      frame[y * 320 + x] = quarter_colours[(y / 100) * 2 + x / 160];
  }
  const Palette& palette = colour::standard_palette;
  struct Case {
    const char* name = nullptr;
    TerminalSize size;
    BlockGlyphs glyphs = BlockGlyphs::HalfBlocks;
  };
  const Case cases[] = {
      {"100x32 of 9x18", {100, 32, 9, 18}, BlockGlyphs::HalfBlocks},
      {"79x25 of 7x15", {79, 25, 7, 15}, BlockGlyphs::HalfBlocks},
      {"80x24 of 8x17", {80, 24, 8, 17}, BlockGlyphs::HalfBlocks},
      {"200x60 of 8x16", {200, 60, 8, 16}, BlockGlyphs::HalfBlocks},
      {"81x31 of 10x20", {81, 31, 10, 20}, BlockGlyphs::HalfBlocks},
      {"41x13 of 7x15", {41, 13, 7, 15}, BlockGlyphs::HalfBlocks},
      {"57x19 of 6x13", {57, 19, 6, 13}, BlockGlyphs::HalfBlocks},
      {"120x40 of 8x17", {120, 40, 8, 17}, BlockGlyphs::HalfBlocks},
      {"333x111 of 2x4", {333, 111, 2, 4}, BlockGlyphs::HalfBlocks},
      {"blanks 100x32 of 9x18", {100, 32, 9, 18}, BlockGlyphs::Blanks},
      {"blanks 79x25 of 7x15", {79, 25, 7, 15}, BlockGlyphs::Blanks},
      {"blanks 80x24 of 8x17", {80, 24, 8, 17}, BlockGlyphs::Blanks},
      {"blanks 81x31 of 10x20", {81, 31, 10, 20}, BlockGlyphs::Blanks},
      {"blanks 41x13 of 7x15", {41, 13, 7, 15}, BlockGlyphs::Blanks},
  };
  for (const Case& c : cases) {
    for (const ColourDepth depth : {ColourDepth::TrueColour, ColourDepth::Colours16}) {
      const std::string name =
          std::string(c.name) + " at depth " + std::to_string(static_cast<int>(depth));
      const BlockLayout layout = block_layout(c.size, c.glyphs);
      ASSERT_TRUE(layout.fits()) << name;
      EXPECT_NEAR(
          layout.columns * c.size.cell_width_px / (layout.rows * double(c.size.cell_height_px)),
          4.0 / 3.0,
          0.1)
          << name;
      HalfBlockRenderer renderer(c.glyphs);
      testing::PixelTerminal terminal(
          c.size.columns, c.size.rows, c.size.cell_width_px, c.size.cell_height_px);
      std::string why;
      if (depth == ColourDepth::Colours16) {
        ASSERT_TRUE(terminal.apply(encode_palette(palette), why)) << why;
      }
      const std::string out = renderer.draw(frame, palette, c.size, depth);
      if (c.glyphs == BlockGlyphs::Blanks) {
        EXPECT_TRUE(std::all_of(
            out.begin(), out.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
            << name << ": blanks are plain ASCII";
      }
      ASSERT_TRUE(terminal.apply(out, why)) << name << ": " << why;
      // Which quarter each device pixel's colour belongs to; -1 for black around it.
      const auto quarter_at = [&](int x, int y) {
        const Rgb colour = terminal.at(x, y);
        for (std::size_t q = 0; q < quarter_colours.size(); ++q) {
          if (colour == palette[quarter_colours[q]]) return static_cast<int>(q);
        }
        return colour == Rgb{} ? -1 : -2;
      };
      int mixed_columns = 0;
      int mixed_rows = 0;
      int foreign = 0;
      for (int x = 0; x < terminal.width_px(); ++x) {
        int side = -1;
        for (int y = 0; y < terminal.height_px(); ++y) {
          const int q = quarter_at(x, y);
          if (q == -2) ++foreign;
          if (q < 0) continue;
          if (side >= 0 && side != q % 2) ++mixed_columns;
          side = q % 2;
        }
      }
      for (int y = 0; y < terminal.height_px(); ++y) {
        int half = -1;
        for (int x = 0; x < terminal.width_px(); ++x) {
          const int q = quarter_at(x, y);
          if (q < 0) continue;
          if (half >= 0 && half != q / 2) ++mixed_rows;
          half = q / 2;
        }
      }
      EXPECT_EQ(foreign, 0) << name << ": pixels in no picture's colour";
      EXPECT_EQ(mixed_columns, 0) << name << ": device columns showing left and right";
      EXPECT_EQ(mixed_rows, 0) << name << ": device rows showing top and bottom";
    }
  }
}

TEST(TerminalRenderersTest, EachImageProtocolShowsTheFrameScaledAtEverySize) {
  const Frame frame = fixed_frame();
  const Palette& palette = colour::standard_palette;
  for (const Renderer kind : {Renderer::Sixel, Renderer::Kitty, Renderer::Iterm2}) {
    for (const TerminalSize size : sizes) {
      const std::string name =
          size_name(size) + " with renderer " + std::to_string(static_cast<int>(kind));
      PixelRenderer renderer(kind);
      testing::PixelTerminal terminal(
          size.columns, size.rows, size.cell_width_px, size.cell_height_px);
      std::string why;
      const std::string out = renderer.draw(frame, palette, size, ColourDepth::TrueColour);
      ASSERT_TRUE(terminal.apply(out, why)) << name << ": " << why;
      const PixelLayout layout = renderer.layout_for(size);
      const int left = layout.column * layout.cell_width_px + layout.left_px;
      const int top = layout.row * layout.cell_height_px + layout.top_px;
      int wrong = 0;
      for (int y = 0; y < terminal.height_px(); ++y) {
        for (int x = 0; x < terminal.width_px(); ++x) {
          Rgb expected{};
          if (x >= left && x < left + layout.width_px && y >= top && y < top + layout.height_px) {
            const int sx = (x - left) * 320 / layout.width_px;
            const int sy = (y - top) * 200 / layout.height_px;
            expected = palette[frame[static_cast<std::size_t>(sy * 320 + sx)]];
            if (kind == Renderer::Sixel) expected = through_sixel(expected);
          }
          wrong += terminal.at(x, y) != expected;
        }
      }
      EXPECT_EQ(wrong, 0) << name;
      EXPECT_TRUE(renderer.fits(size)) << name;
      PictureRenderer& as_display_sees_it = renderer;
      EXPECT_EQ(as_display_sees_it.draw(frame, palette, size, ColourDepth::TrueColour), "") << name;
    }
  }
}

}  // namespace
}  // namespace tival::platform::terminal

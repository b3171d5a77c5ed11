#include "platform/terminal/pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <span>
#include <utility>
#include <vector>

#include "colour/palette.h"
#include "platform/terminal/kitty_placeholders.h"
#include "support/png_pixels.h"
#include "support/terminal_images.h"

namespace tival::platform::terminal {
namespace {

// A wall of four distinct quarters with no black pixel, one-pixel details in each, so
// the picture's bounds show on black and every wrongly sampled pixel shows.
Frame wall() {
  Frame frame{};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int quarter = (y / 100) * 2 + x / 160;
      frame[static_cast<std::size_t>(y * 320 + x)] =
          static_cast<std::uint8_t>(1 + (x * 7 + y * 3 + quarter * 5 + (x / 5) * (y / 3)) % 15);
    }
  }
  return frame;
}

// The colour a terminal shows for a sixel colour: percent steps.
Rgb through_sixel(Rgb colour) {
  const auto step = [](std::uint8_t v) {
    const double percent = std::round(v * 100.0 / 255.0);
    return static_cast<std::uint8_t>(std::lround(percent * 255.0 / 100.0));
  };
  return Rgb{step(colour.red), step(colour.green), step(colour.blue)};
}

Rgb shown_colour(Renderer renderer, std::uint8_t index) {
  const Rgb colour = colour::standard_palette[index];
  return renderer == Renderer::Sixel ? through_sixel(colour) : colour;
}

struct Bounds {
  int left = 0;
  int top = 0;
  int right = 0;  // exclusive
  int bottom = 0;
};

// The rectangle of the pixels that are not black.
Bounds picture_bounds(const testing::PixelTerminal& terminal) {
  Bounds b{terminal.width_px(), terminal.height_px(), 0, 0};
  for (int y = 0; y < terminal.height_px(); ++y) {
    for (int x = 0; x < terminal.width_px(); ++x) {
      if (terminal.at(x, y) == Rgb{}) continue;
      b.left = std::min(b.left, x);
      b.top = std::min(b.top, y);
      b.right = std::max(b.right, x + 1);
      b.bottom = std::max(b.bottom, y + 1);
    }
  }
  return b;
}

// The device pixels that differ from the frame scaled by nearest neighbour into the
// bounds, black outside them.
int wrong_pixels(const testing::PixelTerminal& terminal, const Frame& frame, Bounds b,
                 Renderer renderer) {
  int wrong = 0;
  const int w = b.right - b.left;
  const int h = b.bottom - b.top;
  for (int y = 0; y < terminal.height_px(); ++y) {
    for (int x = 0; x < terminal.width_px(); ++x) {
      Rgb expected{};
      if (x >= b.left && x < b.right && y >= b.top && y < b.bottom) {
        const int sx = (x - b.left) * 320 / w;
        const int sy = (y - b.top) * 200 / h;
        expected = shown_colour(renderer, frame[static_cast<std::size_t>(sy * 320 + sx)]);
      }
      if (terminal.at(x, y) != expected) ++wrong;
    }
  }
  return wrong;
}

struct TerminalCase {
  const char* name = nullptr;
  TerminalSize size;
};

// Terminal sizes with even and odd cells, wide and tall.
constexpr TerminalCase terminal_cases[] = {
    {"80x24 of 10x20", {80, 24, 10, 20}},
    {"100x30 of 8x16", {100, 30, 8, 16}},
    {"81x25 of 7x15", {81, 25, 7, 15}},
    {"57x41 of 9x19", {57, 41, 9, 19}},
    {"33x9 of 13x27", {33, 9, 13, 27}},
    {"120x33 of 11x23", {120, 33, 11, 23}},
    {"400x100 of 12x24, quarters beyond 1000 pixels", {400, 100, 12, 24}},
};

TEST(PixelPictureTest, TheWholePictureIsTheFrameScaledByNearestNeighbour) {
  for (const Renderer renderer : {Renderer::Sixel, Renderer::Kitty}) {
    for (const TerminalCase& c : terminal_cases) {
      const std::string name =
          std::string(renderer == Renderer::Sixel ? "sixel " : "kitty ") + c.name;
      PixelRenderer pixels(renderer);
      const std::string out =
          pixels.draw(wall(), colour::standard_palette, c.size, ColourDepth::TrueColour);
      testing::PixelTerminal terminal(
          c.size.columns, c.size.rows, c.size.cell_width_px, c.size.cell_height_px);
      std::string why;
      ASSERT_TRUE(terminal.apply(out, why)) << name << ": " << why;
      const Bounds b = picture_bounds(terminal);
      const int w = b.right - b.left;
      const int h = b.bottom - b.top;
      // Sixel keeps the last row free: a band reaching past it would scroll the screen.
      const int room_h =
          terminal.height_px() - (renderer == Renderer::Sixel ? c.size.cell_height_px : 0);
      EXPECT_LE(std::abs(4 * h - 3 * w), 4) << name << ": 4:3 within a pixel, " << w << "x" << h;
      EXPECT_TRUE(w == terminal.width_px() || h == room_h || h + 1 == room_h)
          << name << ": as large as fits, " << w << "x" << h;
      EXPECT_LE(std::abs(b.left - (terminal.width_px() - b.right)), 1) << name << " centred across";
      EXPECT_LE(std::abs(b.top - (room_h - b.bottom)), 1) << name << " centred down";
      EXPECT_EQ(wrong_pixels(terminal, wall(), b, renderer), 0)
          << name << ": every pixel one screen pixel's palette colour, black around";
      // xterm draws at most 1000 x 1000 pixels of each sixel image.
      const std::regex raster("\"1;1;([0-9]+);([0-9]+)");
      for (auto it = std::sregex_iterator(out.begin(), out.end(), raster);
           it != std::sregex_iterator();
           ++it) {
        EXPECT_LE(std::stoi((*it)[1]), 1000) << name;
        EXPECT_LE(std::stoi((*it)[2]), 1000) << name;
      }
    }
  }
}

// The wall with quarter k's corner changed, as a blink draws it.
Frame blinked(int quarter) {
  Frame frame = wall();
  const int left = (quarter % 2) * 160;
  const int top = (quarter / 2) * 100;
  for (int y = top; y < top + 100; ++y) {
    for (int x = left; x < left + 160; ++x) {
      if ((x - left) < 60 && (y - top) < 40)
        frame[static_cast<std::size_t>(y * 320 + x)] = 15 - (x % 3);
    }
  }
  return frame;
}

TEST(PixelPictureTest, ABlinkSendsItsQuarterAndAKeptImageIsOnlyPlaced) {
  for (const Renderer renderer : {Renderer::Sixel, Renderer::Kitty}) {
    for (const TerminalCase& c : std::span(terminal_cases).subspan(1, 3)) {
      const std::string name =
          std::string(renderer == Renderer::Sixel ? "sixel " : "kitty ") + c.name;
      PixelRenderer pixels(renderer);
      testing::PixelTerminal terminal(
          c.size.columns, c.size.rows, c.size.cell_width_px, c.size.cell_height_px);
      std::string why;
      const auto& palette = colour::standard_palette;
      const std::string whole = pixels.draw(wall(), palette, c.size, ColourDepth::TrueColour);
      ASSERT_TRUE(terminal.apply(whole, why)) << name << ": " << why;
      const Bounds b = picture_bounds(terminal);
      EXPECT_TRUE(pixels.draw(wall(), palette, c.size, ColourDepth::TrueColour).empty())
          << name << ": an unchanged frame sends nothing";
      // Two rounds of blinks over every quarter: alternate, base.
      for (int round = 0; round < 2; ++round) {
        for (int quarter = 0; quarter < 4; ++quarter) {
          for (const Frame& frame : {blinked(quarter), wall()}) {
            const std::string blink = pixels.draw(frame, palette, c.size, ColourDepth::TrueColour);
            ASSERT_TRUE(terminal.apply(blink, why)) << name << ": " << why;
            EXPECT_LE(blink.size() * 3, whole.size()) << name << ": a third of the whole at most";
            if (renderer == Renderer::Kitty && round == 1) {
              EXPECT_LT(blink.size(), 1024U) << name << ": a kept image is placed again";
            }
            EXPECT_EQ(wrong_pixels(terminal, frame, b, renderer), 0)
                << name << " round " << round << " quarter " << quarter;
          }
        }
      }
    }
  }
}

// A change of one pixel on a quarter's edge (its first or last row or column) is a
// change of that quarter: each is sent and shown.
TEST(PixelPictureTest, AChangeOnAQuartersEdgeIsSentAndShown) {
  struct Edge {
    const char* name = nullptr;
    int x = 0;  // within the quarter
    int y = 0;
  };
  constexpr Edge edges[] = {{"first row", 80, 0},
                            {"last row", 80, 99},
                            {"first column", 0, 50},
                            {"last column", 159, 50},
                            {"last corner", 159, 99}};
  const TerminalSize size{100, 30, 8, 16};
  const auto& palette = colour::standard_palette;
  for (const Renderer renderer : {Renderer::Sixel, Renderer::Kitty, Renderer::Iterm2}) {
    for (int quarter = 0; quarter < 4; ++quarter) {
      for (const Edge& edge : edges) {
        const std::string name = std::to_string(static_cast<int>(renderer)) + " quarter " +
                                 std::to_string(quarter) + " " + edge.name;
        PixelRenderer pixels(renderer);
        testing::PixelTerminal terminal(
            size.columns, size.rows, size.cell_width_px, size.cell_height_px);
        std::string why;
        const std::string whole = pixels.draw(wall(), palette, size, ColourDepth::TrueColour);
        Frame changed = wall();
        const auto at = static_cast<std::size_t>(((quarter / 2) * 100 + edge.y) * 320 +
                                                 (quarter % 2) * 160 + edge.x);
        changed[at] = static_cast<std::uint8_t>(changed[at] == 1 ? 2 : 1);
        const std::string change = pixels.draw(changed, palette, size, ColourDepth::TrueColour);
        EXPECT_FALSE(change.empty()) << name << ": the change is sent";
        ASSERT_TRUE(terminal.apply(whole, why)) << name << ": " << why;
        const Bounds b = picture_bounds(terminal);
        ASSERT_TRUE(terminal.apply(change, why)) << name << ": " << why;
        EXPECT_EQ(wrong_pixels(terminal, changed, b, renderer), 0) << name << ": and shown";
      }
    }
  }
}

// What the display tells a renderer: the quarters a frame changed, found by half rows,
// with what it keeps made equal to the frame.
TEST(PixelPictureTest, TheQuartersChangedAreThoseOfEachChangedPixel) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> pixels;  // x, y changed
    ChangedQuarters changed;
  };
  const Case cases[] = {
      {"nothing", {}, {false, false, false, false}},
      {"top left corner", {{0, 0}}, {true, false, false, false}},
      {"last column of the first quarter", {{159, 50}}, {true, false, false, false}},
      {"first column of the second quarter", {{160, 50}}, {false, true, false, false}},
      {"last row of the top half", {{300, 99}}, {false, true, false, false}},
      {"first row of the bottom half", {{10, 100}}, {false, false, true, false}},
      {"bottom right corner", {{319, 199}}, {false, false, false, true}},
      {"two quarters on one row", {{159, 120}, {160, 120}}, {false, false, true, true}},
  };
  for (const Case& c : cases) {
    Frame shown = wall();
    Frame frame = wall();
    for (const auto& [x, y] : c.pixels) {
      std::uint8_t& pixel = frame[static_cast<std::size_t>(y * 320 + x)];
      pixel = static_cast<std::uint8_t>(pixel == 1 ? 2 : 1);
    }
    EXPECT_EQ(copy_changes(frame, shown), c.changed) << c.name;
    EXPECT_EQ(shown, frame) << c.name << ": what is kept is the frame now";
  }
}

// Told which quarters may have changed, a renderer sends what it sends when it looks at
// them all; a quarter named that did not change sends nothing.
TEST(PixelPictureTest, ARendererToldTheChangedQuartersSendsWhatItWouldFindItself) {
  const TerminalSize size{100, 30, 8, 16};
  const auto& palette = colour::standard_palette;
  for (const Renderer renderer : {Renderer::Sixel, Renderer::Kitty, Renderer::Iterm2}) {
    PixelRenderer looking(renderer);
    PixelRenderer told(renderer);
    Frame kept = wall();
    EXPECT_EQ(told.draw(wall(), palette, size, ColourDepth::TrueColour, {}),
              looking.draw(wall(), palette, size, ColourDepth::TrueColour))
        << static_cast<int>(renderer) << ": the whole picture, whatever it is told";
    for (int round = 0; round < 2; ++round) {
      for (int quarter = 0; quarter < 4; ++quarter) {
        for (const Frame& frame : {blinked(quarter), wall()}) {
          ChangedQuarters changed = copy_changes(frame, kept);
          changed[static_cast<std::size_t>((quarter + 1) % 4)] = true;  // did not change
          EXPECT_EQ(told.draw(frame, palette, size, ColourDepth::TrueColour, changed),
                    looking.draw(frame, palette, size, ColourDepth::TrueColour))
              << static_cast<int>(renderer) << " round " << round << " quarter " << quarter;
        }
      }
    }
  }
}

// A quarter image over whole cells shows the neighbouring quarter's pixels its edge
// cells hold: one kept from before is shown again only while those are as they were.
TEST(PixelPictureTest, AKeptQuarterImageShowsItsNeighboursPixelsAsTheyAreNow) {
  // 7-pixel cells put the line between the left and right quarters inside a cell.
  const TerminalSize size{81, 25, 7, 15};
  const auto& palette = colour::standard_palette;
  Frame neighbour_changed = wall();
  for (std::size_t y = 0; y < 100; ++y) {
    std::uint8_t& pixel = neighbour_changed[y * 320 + 160];
    pixel = static_cast<std::uint8_t>(pixel == 4 ? 5 : 4);
  }
  Frame both_changed = blinked(0);
  for (std::size_t y = 0; y < 100; ++y)
    both_changed[y * 320 + 160] = neighbour_changed[y * 320 + 160];
  for (const Renderer renderer : {Renderer::Sixel, Renderer::Iterm2}) {
    PixelRenderer pixels(renderer);
    testing::PixelTerminal terminal(
        size.columns, size.rows, size.cell_width_px, size.cell_height_px);
    std::string why;
    ASSERT_TRUE(terminal.apply(pixels.draw(wall(), palette, size, ColourDepth::TrueColour), why))
        << why;
    const Bounds b = picture_bounds(terminal);
    struct Step {
      const char* name;
      const Frame& frame;
    };
    const Step steps[] = {{"the left quarter blinks", blinked(0)},
                          {"and its neighbour's first column changes", both_changed},
                          {"the left quarter back, kept before", neighbour_changed}};
    for (const Step& step : steps) {
      ASSERT_TRUE(
          terminal.apply(pixels.draw(step.frame, palette, size, ColourDepth::TrueColour), why))
          << step.name << ": " << why;
      EXPECT_EQ(wrong_pixels(terminal, step.frame, b, renderer), 0)
          << static_cast<int>(renderer) << " " << step.name;
    }
  }
}

// A sixel image ends with the cursor on its last band: no graphics newline follows it,
// which would take the cursor below the image and, from the last row, scroll the screen.
TEST(PixelPictureTest, ASixelImageEndsOnItsLastBandAndNeverScrolls) {
  struct Case {
    const char* name = nullptr;
    int width_px = 0;
    int height_px = 0;
    int cell_width_px = 0;
    int cell_height_px = 0;
    int rows_below = 0;
  };
  // A last band of fewer than six rows reaches below the image: such an image keeps a
  // row free under it, as the renderer keeps the terminal's last row.
  constexpr Case cases[] = {
      {"bands fill the image", 30, 24, 10, 12, 0},
      {"a last band of one row", 17, 25, 17, 5, 1},
      {"one cell row", 40, 18, 8, 18, 0},
      {"a band across two rows", 21, 18, 7, 9, 0},
      {"a single band", 8, 6, 8, 6, 0},
      {"a last band of four rows", 11, 40, 11, 20, 1},
  };
  for (const Case& c : cases) {
    PlacedImage image;
    image.width_px = c.width_px;
    image.height_px = c.height_px;
    image.columns = (c.width_px + c.cell_width_px - 1) / c.cell_width_px;
    image.rows = (c.height_px + c.cell_height_px - 1) / c.cell_height_px;
    for (int y = 0; y < c.height_px; ++y) {
      for (int x = 0; x < c.width_px; ++x) {
        image.pixels.push_back(static_cast<std::uint8_t>((x * 5 + y * 3 + x * y) % 16));
      }
    }
    // The image takes the terminal's last rows, one column in.
    constexpr int columns = 12;
    const int rows = 2 + image.rows + c.rows_below;
    testing::PixelTerminal terminal(columns, rows, c.cell_width_px, c.cell_height_px);
    const int top = rows - c.rows_below - image.rows;
    const std::string at = "\x1b[" + std::to_string(top + 1) + ";2H";
    const std::string out = "\x1b[?8452h" + at + encode_sixel(image, colour::standard_palette);
    std::string why;
    ASSERT_TRUE(terminal.apply(out, why)) << c.name << ": " << why;
    EXPECT_EQ(terminal.cursor_row(), top + image.rows - 1) << c.name << ": on its last row";
    EXPECT_EQ(terminal.cursor_column(), 1 + image.columns) << c.name << ": right of it";
    for (int y = 0; y < c.height_px; ++y) {
      for (int x = 0; x < c.width_px; ++x) {
        const std::uint8_t index = image.pixels[static_cast<std::size_t>(y * c.width_px + x)];
        ASSERT_EQ(terminal.at(c.cell_width_px + x, top * c.cell_height_px + y),
                  through_sixel(colour::standard_palette[index]))
            << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(PixelPictureTest, TheLayoutStaysWithinTheCapsAtAnySize) {
  struct Case {
    const char* name = nullptr;
    TerminalSize size;
    bool picture = false;
  };
  const Case cases[] = {
      {"0x0", {0, 0, 0, 0}, false},
      {"1x1", {1, 1, 0, 0}, false},
      {"1x1 cell of 65535", {1, 1, 65535, 65535}, true},
      {"65535x65535 unknown cells", {65535, 65535, 0, 0}, true},
      {"65535x65535 one-pixel cells", {65535, 65535, 1, 1}, true},
      {"80x24 cells of 65535 x 16", {80, 24, 65535, 16}, true},
      {"80x24 cells of 819 x 16", {80, 24, 819, 16}, true},
      {"1000x1000 of 9x18", {1000, 1000, 9, 18}, true},
      {"1x1 cell of 14848 x 1: quarters of no pixels", {1, 1, 14848, 1}, false},
  };
  for (const auto& c : cases) {
    const PixelLayout layout = pixel_layout(c.size);
    EXPECT_EQ(layout.fits(), c.picture) << c.name;
    EXPECT_LE(layout.columns * layout.cell_width_px, max_picture_px) << c.name;
    EXPECT_LE(layout.rows * layout.cell_height_px, max_picture_px) << c.name;
    EXPECT_GE(layout.column, 0) << c.name;
    EXPECT_LE(layout.column + layout.columns, std::max(c.size.columns, 0)) << c.name;
    EXPECT_LE(layout.left_px + layout.width_px, layout.columns * layout.cell_width_px) << c.name;
    EXPECT_LE(layout.top_px + layout.height_px, layout.rows * layout.cell_height_px) << c.name;
    if (layout.fits()) {
      EXPECT_LE(std::abs(4 * layout.height_px - 3 * layout.width_px), 4) << c.name;
    }
    // A quarter's image is whole at any layout, also one too small to show.
    const PixelRect quarter = screen_rect_px(layout, 160, 100, 160, 100);
    for (const bool whole_cells : {true, false}) {
      const PlacedImage image = placed_image(wall(), layout, quarter, whole_cells);
      EXPECT_LE(image.pixels.size(), std::size_t{max_picture_px} * max_picture_px) << c.name;
      EXPECT_EQ(
          image.pixels.size(),
          static_cast<std::size_t>(image.width_px) * static_cast<std::size_t>(image.height_px))
          << c.name;
    }
  }
}

// A renderer asked to draw at a size too small for a picture still gives whole output:
// quarters of no pixels are images of no pixels.
TEST(PixelPictureTest, EveryRendererDrawsWholeAtSizesTooSmallForAPicture) {
  // The last: quarter images of one row and no column (found by the fuzzer).
  const TerminalSize sizes[] = {
      {1, 1, 14848, 1}, {1, 1, 8192, 1}, {2, 1, 3, 1}, {1, 2, 1, 1}, {2048, 1, 1, 1}};
  for (const Renderer renderer : {Renderer::Sixel, Renderer::Kitty, Renderer::Iterm2}) {
    for (const TerminalSize& size : sizes) {
      PixelRenderer pixels(renderer);
      const std::string out =
          pixels.draw(wall(), colour::standard_palette, size, ColourDepth::TrueColour);
      EXPECT_TRUE(out.starts_with(synchronized_begin) && out.ends_with(synchronized_end))
          << static_cast<int>(renderer) << " at " << size.columns << "x" << size.rows;
    }
  }
}

TEST(PixelPictureTest, AnITerm2ImageIsAnExactPngOverItsCells) {
  const TerminalSize size{81, 25, 7, 15};
  const PixelLayout layout = pixel_layout(size);
  const PixelRect rect = screen_rect_px(layout, 160, 0, 160, 100);
  const PlacedImage image = placed_image(wall(), layout, rect, true);
  EXPECT_EQ(image.width_px, image.columns * 7) << "whole cells";
  EXPECT_EQ(image.height_px, image.rows * 15);
  IndexedPngWriter writer(image_packing);
  const std::string out = encode_iterm2(image, colour::standard_palette, writer);
  const std::string head = "\x1b]1337;File=inline=1;";
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find(";width=" + std::to_string(image.columns) +
                     ";height=" + std::to_string(image.rows) + ";preserveAspectRatio=0:"),
            std::string::npos);
  const std::size_t colon = out.find(':');
  std::string png;
  ASSERT_TRUE(testing::unbase64(out.substr(colon + 1, out.size() - colon - 2), png));
  const auto picture = testing::read_indexed_png(png);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->bits, 4) << "two pixels a byte";
  EXPECT_TRUE(picture->filtered) << "the rows that scaling repeats sent as zeros";
  EXPECT_EQ(picture->width, image.width_px);
  EXPECT_EQ(picture->height, image.height_px);
  EXPECT_EQ(picture->indices, image.pixels);
  ASSERT_GE(picture->table.size(), 16U);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(picture->table[i], colour::standard_palette[i]) << "colour " << i;
  }
}

TEST(PixelPictureTest, AProtocolPngDecodesToTheImagesExactIndices) {
  // Odd widths end on half a byte; repeated rows go as zeros; every colour shows. One
  // writer makes them all, twice over, so each image follows a larger and a smaller one
  // through the same kept zlib state and buffers, or after buffers let go.
  struct Case {
    const char* name;
    int width_px;
    int height_px;
    int repeat_rows;  // each row shown this many times, as scaling up repeats them
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 1},
      {"odd width, rows repeated", 7, 9, 3},
      {"a scaled quarter", 523, 391, 4},
      {"larger than the buffers kept", 4100, 2100, 4},
      {"even width, no repeat", 16, 5, 1},
  };
  IndexedPngWriter writer(image_packing);
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      PlacedImage image;
      image.width_px = c.width_px;
      image.height_px = c.height_px;
      for (int y = 0; y < c.height_px; ++y) {
        const int row = y / c.repeat_rows;
        for (int x = 0; x < c.width_px; ++x)
          image.pixels.push_back(static_cast<std::uint8_t>((x * 7 + row * 3 + x / 5 + round) % 16));
      }
      const auto picture =
          testing::read_indexed_png(encode_png(image, colour::standard_palette, writer));
      ASSERT_TRUE(picture.has_value()) << c.name << ", round " << round;
      EXPECT_EQ(picture->width, c.width_px) << c.name;
      EXPECT_EQ(picture->height, c.height_px) << c.name;
      EXPECT_EQ(picture->indices, image.pixels) << c.name << ", round " << round;
      EXPECT_EQ(picture->filtered, c.repeat_rows > 1) << c.name;
    }
  }
}

struct Setting {
  const char* forced = nullptr;  // TIVAL_TERMINAL_GRAPHICS
  const char* term = "xterm-256color";
  bool tmux = false;
  const char* term_program = nullptr;
};

Environment environment_of(const Setting& setting) {
  return [setting](std::string_view name) -> std::optional<std::string> {
    if (name == "TIVAL_TERMINAL_GRAPHICS" && setting.forced) return std::string(setting.forced);
    if (name == "TERM") return std::string(setting.term);
    if (name == "TMUX" && setting.tmux) return std::string("/tmp/tmux-0/default,1,0");
    if (name == "TERM_PROGRAM" && setting.term_program) return std::string(setting.term_program);
    return std::nullopt;
  };
}

TEST(RendererChoiceTest, ForcedOrFromTheAnswersOrFromTerm) {
  TerminalAnswers nothing;
  TerminalAnswers plain;
  plain.device_attributes = true;
  TerminalAnswers sixel = plain;
  sixel.sixel = true;
  TerminalAnswers kitty = plain;
  kitty.kitty_graphics = true;
  struct Case {
    const char* name = nullptr;
    Setting setting;
    TerminalAnswers answers;
    bool cell_pixels_known = true;
    Renderer expected = Renderer::Blocks;
  };
  const Case cases[] = {
      {"forced kitty", {"kitty"}, nothing, false, Renderer::Kitty},
      {"forced sixel in tmux", {"sixel", "tmux-256color", true}, nothing, true, Renderer::Sixel},
      {"forced iterm2", {"iterm2"}, plain, true, Renderer::Iterm2},
      {"forced blocks over kitty", {"blocks"}, kitty, true, Renderer::Blocks},
      {"kitty answers", {}, kitty, true, Renderer::Kitty},
      {"sixel in the attributes", {}, sixel, true, Renderer::Sixel},
      {"kitty before sixel",
       {},
       [&] {
         auto a = kitty;
         a.sixel = true;
         return a;
       }(),
       true,
       Renderer::Kitty},
      {"plain attributes", {}, plain, true, Renderer::Blocks},
      {"tmux without an answer through its passthrough",
       {nullptr, "tmux-256color", true},
       sixel,
       true,
       Renderer::Blocks},
      {"tmux whose terminal answered through its passthrough, not the placeholder query",
       {nullptr, "tmux-256color", true},
       [&] {
         auto a = plain;
         a.mode_reported = true;
         return a;
       }(),
       true,
       Renderer::Blocks},
      {"tmux whose terminal takes placeholders",
       {nullptr, "tmux-256color", true},
       kitty,
       true,
       Renderer::KittyPlaceholders},
      {"tmux with placeholders but no cell size",
       {nullptr, "tmux-256color", true},
       kitty,
       false,
       Renderer::Blocks},
      {"screen keeps blocks", {nullptr, "screen.xterm-256color"}, kitty, true, Renderer::Blocks},
      {"no cell size", {}, kitty, false, Renderer::Blocks},
      {"iTerm2 by name",
       {nullptr, "xterm-256color", false, "iTerm.app"},
       plain,
       true,
       Renderer::Iterm2},
      {"silent kitty by TERM", {nullptr, "xterm-kitty"}, nothing, true, Renderer::Kitty},
      {"silent mlterm by TERM", {nullptr, "mlterm"}, nothing, true, Renderer::Sixel},
      {"mlterm that answered plainly", {nullptr, "mlterm"}, plain, true, Renderer::Blocks},
      {"silent xterm", {}, nothing, true, Renderer::Blocks},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_renderer(environment_of(c.setting), c.answers, c.cell_pixels_known),
              c.expected)
        << c.name;
  }
}

TEST(RendererChoiceTest, TheQuestionsEndWithTheDeviceAttributes) {
  const std::string kitty(kitty_graphics_query);
  // The cell size, and the text area it follows from where that is all a terminal tells.
  const std::string cell = std::string(cell_size_query) + std::string(text_area_query);
  const std::string attributes(device_attributes_query);
  struct Case {
    const char* name = nullptr;
    Setting setting;
    bool cell_pixels_known = true;
    std::string expected;
  };
  const Case cases[] = {
      {"cell size known", {}, true, kitty + attributes},
      {"cell size unknown", {}, false, kitty + cell + attributes},
      {"forced sixel needs no kitty query", {"sixel"}, false, cell + attributes},
      {"forced blocks asks nothing", {"blocks"}, false, ""},
      {"tmux asks its terminal through its passthrough",
       {nullptr, "tmux-256color", true},
       true,
       tmux_passthrough(std::string(kitty_placeholder_query) + std::string(mode_query)) +
           attributes},
      {"screen asks nothing", {nullptr, "screen.xterm-256color"}, false, ""},
      {"forced kitty in tmux asks the cell size",
       {"kitty", "tmux", true},
       false,
       cell + attributes},
      {"the Linux console asks nothing", {nullptr, "linux"}, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_questions(environment_of(c.setting), c.cell_pixels_known), c.expected)
        << c.name;
  }
}

TEST(PixelsTest, EachProtocolIsEncodedAtThePicturesPlace) {
  struct Case {
    Renderer renderer;
    std::string_view begins;
  };
  const Case cases[] = {
      {Renderer::Kitty, "\x1b_G"}, {Renderer::Sixel, "\x1bP"}, {Renderer::Iterm2, "\x1b]1337;"}};
  for (const auto& c : cases) {
    PixelRenderer pixels(c.renderer);
    const std::string out = pixels.draw(
        wall(), colour::standard_palette, TerminalSize{80, 24, 10, 20}, ColourDepth::TrueColour);
    EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0U);
    EXPECT_TRUE(out.ends_with("\x1b[?2026l"));
    EXPECT_NE(out.find(c.begins), std::string::npos) << static_cast<int>(c.renderer);
    EXPECT_NE(out.find("\x1b[1;"), std::string::npos) << "placed on the picture's first row";
  }
}

}  // namespace
}  // namespace tival::platform::terminal

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "colour/palette.h"
#include "graphics/picture_check.h"
#include "pictures/dropped_images.h"
#include "platform/web/page_render.h"

namespace tival::platform::web {
namespace {

using colour::standard_palette;
using pictures::picture_file_from;
using pictures::rgb_on_black;

TEST(WebFrame, EveryPixelTakesItsPaletteColour) {
  Frame frame{};
  // Distinct indices along the first row and down the last column, so swapped channels,
  // rows or a skipped pixel show.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i * 7) % 16);
  std::vector<std::uint8_t> rgba(frame_rgba_bytes, 1);
  frame_to_rgba(frame, standard_palette, rgba);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const Rgb want = standard_palette[frame[i]];
    ASSERT_EQ(rgba[i * 4], want.red) << "pixel " << i;
    ASSERT_EQ(rgba[i * 4 + 1], want.green) << "pixel " << i;
    ASSERT_EQ(rgba[i * 4 + 2], want.blue) << "pixel " << i;
    ASSERT_EQ(rgba[i * 4 + 3], 255) << "pixel " << i;
  }
  // Brown and dark grey, the two colours a naive formula gets wrong.
  EXPECT_EQ(css_colour(standard_palette[6]), "#aa5500");
  EXPECT_EQ(css_colour(standard_palette[8]), "#555555");
}

TEST(WebFrame, TheChangedAreaBoundsEveryChangedPixel) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // (x, y) of pixels that differ
    Area area;
  };
  const std::vector<Case> cases{
      {"nothing", {}, Area{}},
      {"one pixel in the corner", {{319, 199}}, Area{319, 199, 1, 1}},
      {"the bottom-left quarter", {{0, 100}, {159, 199}, {80, 150}}, Area{0, 100, 160, 100}},
      {"two far pixels", {{5, 190}, {300, 3}}, Area{5, 3, 296, 188}},
  };
  for (const Case& c : cases) {
    Frame before{};
    before.fill(3);
    Frame after = before;
    for (const auto& [x, y] : c.changed) after[static_cast<std::size_t>(y * 320 + x)] = 12;
    EXPECT_EQ(changed_area(before, after), c.area) << c.name;
  }
}

TEST(WebFrame, AnAreaConvertsOnlyItsPixels) {
  Frame frame{};
  frame.fill(14);
  std::vector<std::uint8_t> rgba(frame_rgba_bytes, 7);
  const Area area{3, 100, 157, 2};
  frame_to_rgba(frame, standard_palette, area, rgba);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 3 && x < 160 && y >= 100 && y < 102;
      const auto at = static_cast<std::size_t>(y * 320 + x) * 4;
      ASSERT_EQ(rgba[at], inside ? 255 : 7) << x << "," << y;
      ASSERT_EQ(rgba[at + 2], inside ? 85 : 7) << x << "," << y;
    }
  }
}

TEST(WebText, RunsOfOneAttributeWithTheirColoursAndGlyphs) {
  struct Case {
    const char* name;
    std::array<TextCell, 6> cells;  // 3 columns, 2 rows
    std::optional<CursorCell> cursor;
    const char* html;
  };
  const TextCell blank{};
  const std::vector<Case> cases{
      {"blank screen",
       {blank, blank, blank, blank, blank, blank},
       std::nullopt,
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\">   </span></div>"
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\">   </span></div>"},
      {"yellow and light cyan runs, escaped characters",
       {TextCell{'<', 0x0E}, TextCell{'&', 0x0E}, TextCell{'>', 0x0B}, blank, blank, blank},
       std::nullopt,
       "<div class=\"row\"><span style=\"color:#ffff55;background:#000000\">&lt;&amp;</span>"
       "<span style=\"color:#55ffff;background:#000000\">&gt;</span></div>"
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\">   </span></div>"},
      {"code page 437 glyphs, background bits and the blink bit",
       {TextCell{129, 0x9E}, TextCell{1, 0x17}, TextCell{0, 0x07}, blank, blank, blank},
       std::nullopt,
       "<div class=\"row\"><span class=\"blink\" style=\"color:#ffff55;background:#0000aa\">"
       "\xC3\xBC</span><span style=\"color:#aaaaaa;background:#0000aa\">\xE2\x98\xBA</span>"
       "<span style=\"color:#aaaaaa;background:#000000\"> </span></div>"
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\">   </span></div>"},
      {"the cursor cell on its own",
       {TextCell{'a', 0x0B}, TextCell{'b', 0x0B}, blank, blank, blank, blank},
       CursorCell{2, 2},
       "<div class=\"row\"><span style=\"color:#55ffff;background:#000000\">ab</span>"
       "<span style=\"color:#aaaaaa;background:#000000\"> </span></div>"
       "<div class=\"row\"><span style=\"color:#aaaaaa;background:#000000\"> </span>"
       "<span class=\"cursor\" style=\"color:#aaaaaa;background:#000000\"> </span>"
       "<span style=\"color:#aaaaaa;background:#000000\"> </span></div>"},
  };
  for (const Case& c : cases) {
    const TextScreen screen{3, 2, c.cells, 1, 1, &standard_palette};
    EXPECT_EQ(text_screen_html(screen, standard_palette, c.cursor), c.html) << c.name;
  }
}

TEST(WebText, TooFewCellsDrawNothing) {
  const std::array<TextCell, 5> cells{};
  const TextScreen screen{3, 2, cells, 1, 1, &standard_palette};
  EXPECT_EQ(text_screen_html(screen, standard_palette, std::nullopt), "");
}

TEST(WebOutput, LinesFollowCarriageReturnAndLineFeed) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    const char* text;
  };
  const std::vector<Case> cases{
      {"a report, one byte a write",
       {"\r", "\n", "File not found in module TIVAL    at address 0001:0002", "\r", "\n"},
       "\nFile not found in module TIVAL    at address 0001:0002\n"},
      {"carriage return writes over the line", {"abc\r", "X"}, "Xbc"},
      {"the prompt after the report", {"\r\nE\r\n", "\r\nHit any key\r\n"}, "\nE\n\nHit any key\n"},
      {"code page 437 bytes", {"\x81\xDB"}, "\xC3\xBC\xE2\x96\x88"},
  };
  for (const Case& c : cases) {
    OutputLines lines;
    for (const auto& w : c.writes) lines.write(w);
    EXPECT_EQ(lines.text(), c.text) << c.name;
  }
}

TEST(WebImages, RgbaIsLaidOnBlack) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> rgba;
    std::size_t width_px;
    std::size_t height_px;
    std::vector<std::uint8_t> rgb;  // empty: refused
  };
  const std::vector<Case> cases{
      {"opaque pixels unchanged",
       {10, 20, 30, 255, 255, 0, 128, 255},
       2,
       1,
       {10, 20, 30, 255, 0, 128}},
      {"transparent is black, half covered is half bright",
       {200, 100, 50, 0, 200, 101, 255, 128},
       1,
       2,
       {0, 0, 0, 100, 51, 128}},
      {"a byte short", {1, 2, 3, 255, 4, 5, 6}, 2, 1, {}},
      {"no pixels", {}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    const pictures::RgbImage image = rgb_on_black(c.rgba, c.width_px, c.height_px);
    EXPECT_EQ(image.rgb, c.rgb) << c.name;
    if (!c.rgb.empty()) {
      EXPECT_EQ(image.width_px * image.height_px * 3, c.rgb.size()) << c.name;
    }
  }
}

TEST(WebImages, PaletteImagesOfTheQuarterSizeConvertPixelForPixel) {
  // Base and alternate differ in every pixel, so a swapped or repeated frame shows.
  auto image_of = [](std::size_t shift) {
    pictures::RgbImage image{160, 100, {}};
    for (std::size_t y = 0; y < 100; ++y) {
      for (std::size_t x = 0; x < 160; ++x) {
        const Rgb colour = standard_palette[(x / 3 + y / 2 + shift) % 16];
        image.rgb.insert(image.rgb.end(), {colour.red, colour.green, colour.blue});
      }
    }
    return image;
  };
  const auto file = picture_file_from(image_of(0), image_of(5));
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(file->size(), graphics::picture_file_bytes);
  const auto report = graphics::check_picture_file(*file, 0, 0);
  ASSERT_TRUE(report.faults.empty());
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) {
      ASSERT_EQ(report.base->at(x, y), (x / 3 + y / 2) % 16) << x << "," << y;
      ASSERT_EQ(report.alternate->at(x, y), (x / 3 + y / 2 + 5) % 16) << x << "," << y;
    }
  }
  EXPECT_FALSE(picture_file_from(pictures::RgbImage{}, image_of(0)).has_value());
}

}  // namespace
}  // namespace tival::platform::web

// The mapping of images onto the 16 colours, in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "colour/palette.h"
#include "pictures/convert.h"
#include "pictures/wall.h"
#include "tools/image_files.h"

namespace tival::testing {
namespace {

struct DitherCase {
  const char* name;
  pictures::Dither dither;
};

// Tests that loop over this table cover a new dither as soon as it gets a row here.
constexpr DitherCase every_dither[] = {
    {"none", pictures::Dither::None},
    {"ordered", pictures::Dither::Ordered},
    {"floyd-steinberg", pictures::Dither::FloydSteinberg},
};

// The mean colour of the frame's pixels from row `top` to row `bottom` (exclusive).
std::array<double, 3> mean_colour(const graphics::IndexedImage& frame, int top, int bottom) {
  std::array<double, 3> sum{};
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < frame.width_px; ++x) {
      const auto c = colour::standard_palette[frame.at(x, y)];
      sum[0] += c.red;
      sum[1] += c.green;
      sum[2] += c.blue;
    }
  }
  // The range must hold at least one row: an empty one gives 0 / 0, a NaN, which fails any
  // EXPECT_LT. Rows 0 to 100 of a 160-pixel frame give 16,000 pixels.
  const double count = static_cast<double>((bottom - top) * frame.width_px);
  return {sum[0] / count, sum[1] / count, sum[2] / count};
}

TEST(Conversion, ASolidPaletteColourStaysExactlyThatColour) {
  for (const auto& method : every_dither) {
    for (std::uint8_t index = 0; index < 16; ++index) {
      // 400 x 300 is scaled down, 160 x 100 taken pixel for pixel.
      for (const auto& [w, h] : {std::pair{400U, 300U}, std::pair{160U, 100U}}) {
        const auto frame = pictures::to_frame(
            solid(w, h, colour::standard_palette[index]), pictures::Fit::Crop, method.dither);
        // Finds the first pixel that strayed from the colour; reaching the end means there is
        // none. Even one dithered pixel fails, since an exact palette colour has no error to
        // spread.
        const auto wrong = std::find_if(
            frame.pixels.begin(), frame.pixels.end(), [&](std::uint8_t p) { return p != index; });
        EXPECT_EQ(wrong, frame.pixels.end())
            << method.name << ", colour " << int(index) << ", " << w << " x " << h;
      }
    }
  }
}

TEST(Conversion, PaddingStaysExactlyBlackUnderEveryDither) {
  // 640 x 400 fills the width; at the 4:3 look it is 83 rows tall, from row 8.
  const auto image = solid(640, 400, {200, 30, 30});
  for (const auto& method : every_dither) {
    const auto frame = pictures::to_frame(image, pictures::Fit::Pad, method.dither);
    for (int y = 0; y < 100; ++y) {
      // 640 x 400 shrinks by 4 to 160 x 100, and pixels 1.2 times as tall as wide make that 83.3,
      // so 83 rows. They run from row 8 to row 90, leaving 8 padding rows above and 9 below.
      const bool padding = y < 8 || y >= 91;
      for (int x = 0; x < 160; ++x) {
        if (padding) {
          // Stops at the first bad pixel, as one misplaced row would otherwise report 160
          // failures.
          ASSERT_EQ(frame.at(x, y), 0) << method.name << ": padding at (" << x << ", " << y << ")";
        }
      }
      if (!padding) {
        // Dithering may mix black pixels into a dark red, so a picture row only has to contain
        // something other than black.
        const auto row_black = std::all_of(frame.pixels.begin() + y * 160,
                                           frame.pixels.begin() + (y + 1) * 160,
                                           [](std::uint8_t p) { return p == 0; });
        EXPECT_FALSE(row_black) << method.name << ": picture row " << y << " is all black";
      }
    }
  }
}

TEST(Conversion, DitheringKeepsTheMeanColourOfAFlatRegion) {
  struct Case {
    const char* name = "";
    platform::Rgb colour;
  };
  const Case cases[] = {
      {"muted green", {80, 119, 85}},
      {"dark red", {120, 20, 25}},
      {"mid grey", {128, 128, 128}},
      {"sky", {110, 160, 230}},
      {"skin", {225, 180, 150}},
  };
  for (const auto& c : cases) {
    for (const auto& method : every_dither) {
      if (method.dither == pictures::Dither::None) continue;  // one colour: the nearest, no mean
      // 320 x 240 already has the 4:3 look of the frame, so cropping removes nothing.
      const auto frame =
          pictures::to_frame(solid(320, 240, c.colour), pictures::Fit::Crop, method.dither);
      const auto mean = mean_colour(frame, 0, 100);
      const double distance =
          std::hypot(mean[0] - c.colour.red, mean[1] - c.colour.green, mean[2] - c.colour.blue);
      // The distance joins all three channels: being off by 3, 4 and 3 gives about 5.8 and passes,
      // while 4, 4 and 4 gives about 6.9 and fails.
      EXPECT_LT(distance, 6.0) << c.name << " under " << method.name << " comes out (" << mean[0]
                               << ", " << mean[1] << ", " << mean[2] << ")";
    }
  }
}

// The mean colour of the frame's pixels in column `x`.
std::array<double, 3> column_colour(const graphics::IndexedImage& frame, int x) {
  std::array<double, 3> sum{};
  for (int y = 0; y < frame.height_rows; ++y) {
    const auto c = colour::standard_palette[frame.at(x, y)];
    sum[0] += c.red;
    sum[1] += c.green;
    sum[2] += c.blue;
  }
  // A column has one pixel per row, so the divisor is the frame's height and not its width.
  const auto count = static_cast<double>(frame.height_rows);
  return {sum[0] / count, sum[1] / count, sum[2] / count};
}

TEST(Conversion, ErrorDiffusionKeepsTheColourUpToThePicturesEdges) {
  // Diffusion that starts on the edge leaves there a line of nearest colours only: a
  // dark column down the left of a skin tone or a brown, a dark first row.
  struct Case {
    const char* name = "";
    platform::Rgb colour;
  };
  const Case cases[] = {
      {"skin", {220, 170, 140}},
      {"brown", {138, 106, 74}},
      {"foliage", {90, 140, 60}},
      {"sand", {230, 210, 180}},
  };
  struct Line {
    const char* name;
    int first_x;  // a column, or -1 for the first row
  };
  constexpr Line lines[] = {{"left column", 0}, {"right column", 159}, {"first row", -1}};
  for (const auto& c : cases) {
    // 1600 x 1200 has the 4:3 look, so Pad adds no black and the frame's outer lines are the
    // picture's own edges. With padding the first row would be black and the test meaningless.
    const auto frame = pictures::to_frame(
        solid(1600, 1200, c.colour), pictures::Fit::Pad, pictures::Dither::FloydSteinberg);
    for (const auto& line : lines) {
      // The -1 marker selects row 0 alone, as the range from 0 to 1 excludes its end; other values
      // name a column.
      const auto mean =
          line.first_x < 0 ? mean_colour(frame, 0, 1) : column_colour(frame, line.first_x);
      const double distance =
          std::hypot(mean[0] - c.colour.red, mean[1] - c.colour.green, mean[2] - c.colour.blue);
      // A line averages only 100 or 160 pixels against 16,000 for a whole frame, so single
      // dithered pixels weigh more and the limit is wider than 6.0.
      EXPECT_LT(distance, 16.0) << c.name << ", " << line.name << " comes out (" << mean[0] << ", "
                                << mean[1] << ", " << mean[2] << ")";
    }
  }
}

TEST(Conversion, ABrightFieldLeavesNoTraceBelowIt) {
  // A white disc under a red bar: once the bar is past, the white rows must carry no
  // error from colours that were clamped.
  pictures::RgbImage image = solid(160, 100, {255, 255, 255});
  // Paints rows 0 to 49 red. Each pixel takes three bytes, so pixel (x, y) starts at (y * 160 + x)
  // * 3.
  for (std::size_t y = 0; y < 50; ++y) {
    for (std::size_t x = 0; x < 160; ++x) {
      image.rgb[(y * 160 + x) * 3] = 255;
      image.rgb[(y * 160 + x) * 3 + 1] = 0;
      image.rgb[(y * 160 + x) * 3 + 2] = 0;
    }
  }
  image.rgb[(50 * 160 + 80) * 3 + 1] = 254;  // not all exact, so the exact path is not taken
  const auto frame =
      pictures::to_frame(image, pictures::Fit::Pad, pictures::Dither::FloydSteinberg);
  // The bar ends at row 49 and rows 50 to 52 are left unchecked, giving the change of colour room
  // to settle. From row 53 on, every pixel must be 15, white.
  for (int y = 53; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) ASSERT_EQ(frame.at(x, y), 15) << "(" << x << ", " << y << ")";
  }
}

TEST(Conversion, SizesFromOutsideAreChecked) {
  // The product is 3 times 2 to the 62nd, just under the 64-bit limit of 4 times that power, so a
  // large but valid size must not be refused.
  EXPECT_EQ(pictures::checked_product(1U << 31, 1U << 31, 3), 3ULL << 62);
  EXPECT_FALSE(pictures::checked_product(SIZE_MAX / 2, 3));
  // The first two factors still fit and only the third overflows, so every multiplication needs
  // its own check.
  EXPECT_FALSE(pictures::checked_product(SIZE_MAX / 4, 2, 3));
  EXPECT_THROW(
      pictures::to_frame(pictures::RgbImage{0, 0, {}}, pictures::Fit::Pad, pictures::Dither::None),
      std::invalid_argument);
  // 10 x 10 pixels at three bytes each need 300 bytes; 299 is one short and must be refused before
  // any pixel is read.
  EXPECT_THROW(pictures::to_frame(pictures::RgbImage{10, 10, std::vector<std::uint8_t>(299)},
                                  pictures::Fit::Pad,
                                  pictures::Dither::None),
               std::invalid_argument);
  // A 1 x 67109 strip cropped: its middle pixel fills the quarter.
  pictures::RgbImage strip = solid(1, 67'109, {0, 0, 170});
  // Row 33,554 is 67,109 / 2 rounded down. At 4:3 a strip one pixel wide keeps only three quarters
  // of a row around the centre, which lies wholly inside this row, so blue must not show.
  strip.rgb[(33'554 * 3)] = 255;
  strip.rgb[(33'554 * 3) + 1] = 255;
  strip.rgb[(33'554 * 3) + 2] = 255;
  const auto frame = pictures::to_frame(strip, pictures::Fit::Crop, pictures::Dither::None);
  EXPECT_EQ(frame.at(80, 50), 15);
  const auto wide = pictures::to_frame(
      solid(100'000, 1, {0, 170, 0}), pictures::Fit::Crop, pictures::Dither::None);
  // Opposite corners are checked, so both ends of the enlarged pixel must be green, index 2.
  EXPECT_EQ(wide.at(0, 0), 2);
  EXPECT_EQ(wide.at(159, 99), 2);
}

// A frame drawn onto the screen replaces exactly its rectangle, or is refused whole.
TEST(Wall, AFrameIsDrawnAtItsCornerOrRefusedWhole) {
  struct Case {
    const char* name;
    int width_px, height_rows, x, y;
    bool fits;
  };
  // The fitting cases touch the limits exactly: 283 + 37 is 320 and 189 + 11 is 200. One step
  // further gives 321 or 201 and is refused. An empty frame may sit at (320, 200), since it covers
  // no pixel.
  const Case cases[] = {
      {"a quarter at the bottom right", 160, 100, 160, 100, true},
      {"odd sizes at an odd corner", 37, 11, 283, 189, true},
      {"one pixel past the right edge", 37, 11, 284, 0, false},
      {"one row past the bottom", 37, 11, 0, 190, false},
      {"left of the screen", 1, 1, -1, 0, false},
      {"above the screen", 1, 1, 0, -1, false},
      {"no pixels", 0, 0, 320, 200, true},
  };
  for (const Case& c : cases) {
    graphics::IndexedImage screen = pictures::black_screen();
    // Fatal on purpose: the pixel loops below index the screen on the strength of this size.
    ASSERT_EQ(screen.pixels.size(), 320U * 200U);
    graphics::IndexedImage frame{c.width_px, c.height_rows, {}};
    for (int i = 0; i < c.width_px * c.height_rows; ++i) {
      // The values run from 1 to 15 and start again at 1, so no frame pixel is 0 and a 0 on the
      // screen means untouched.
      frame.pixels.push_back(static_cast<std::uint8_t>(1 + i % 15));
    }
    if (!c.fits) {
      EXPECT_THROW(pictures::draw_onto(screen, frame, c.x, c.y), std::invalid_argument) << c.name;
      // All 64,000 pixels must still be black, so the bounds have to be checked before the first
      // pixel is written.
      EXPECT_EQ(std::count(screen.pixels.begin(), screen.pixels.end(), 0), 320 * 200) << c.name;
      continue;
    }
    pictures::draw_onto(screen, frame, c.x, c.y);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // The right and bottom limits are exclusive. For the 37 x 11 frame at (283, 189), screen
        // pixel (319, 199) is compared with frame pixel (36, 10), its last one.
        const bool inside = x >= c.x && x < c.x + c.width_px && y >= c.y && y < c.y + c.height_rows;
        const std::uint8_t expected = inside ? frame.at(x - c.x, y - c.y) : 0;
        ASSERT_EQ(screen.at(x, y), expected) << c.name << " at (" << x << ", " << y << ")";
      }
    }
  }
}

}  // namespace
}  // namespace tival::testing

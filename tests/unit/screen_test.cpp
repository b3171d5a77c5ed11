#include "graphics/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "colour/palette.h"
#include "console/text_console.h"
#include "graphics/image_store.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace tival::graphics {
namespace {

using colour::standard_palette;
using testing::FakePlatform;
using testing::Picture;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.install();
    fake.streams.output_console = true;
  }

  void graphics_on() { set_screen_mode(graphics_mode); }

  // Puts a record into the store at the element's byte.
  static void store_record(const std::vector<std::uint8_t>& record, StoreElement at = base_frame) {
    auto& store = image_store();
    std::memcpy(store.bytes.data() + at.byte_offset(),
                record.data(),
                std::min(record.size(), store.bytes.size() - at.byte_offset()));
  }

  static std::uint8_t pixel(int x, int y) { return screen_state().pixels[y * 320 + x]; }

  static void fill_screen(std::uint8_t colour) { screen_state().pixels.fill(colour); }

  FakePlatform fake;
};

TEST_F(ScreenTest, SwitchToGraphicsClearsAndCentresTheLastPoint) {
  graphics_on();
  const auto& state = screen_state();
  EXPECT_TRUE(state.mode->is_graphics);
  EXPECT_EQ(state.drawing_colour, 15);
  EXPECT_EQ(state.last_point, (Point{160, 100}));
  EXPECT_EQ(state.palette, standard_palette);
  ASSERT_EQ(fake.display.frames.size(), 1U);
  for (std::uint8_t p : fake.display.frames.back()) ASSERT_EQ(p, 0);
}

TEST_F(ScreenTest, SwitchToTheModeInForceChangesNothing) {
  graphics_on();
  fill_screen(9);
  set_screen_mode(graphics_mode);
  EXPECT_EQ(pixel(5, 5), 9);
  EXPECT_EQ(fake.display.frames.size(), 1U);
}

TEST_F(ScreenTest, TextFromGraphicsIsFortyColumnsClearedWithTheCursorHome) {
  graphics_on();
  set_screen_mode(text_mode);
  EXPECT_EQ(fake.display.events.back(), "text 40x25");
  const auto& console = console::console_state();
  EXPECT_EQ(console.columns, 40);
  EXPECT_EQ(console.cursor_row, 1);
  EXPECT_EQ(console.cursor_column, 1);
  EXPECT_EQ(console.colour.attribute, 0x07);
  for (const auto& cell : fake.display.cells) ASSERT_EQ(cell, (platform::TextCell{' ', 0x07}));
}

TEST_F(ScreenTest, BadModesAndAMissingDisplayRaiseIllegalFunctionCall) {
  for (int mode : {1, 2, 6, 8, 13, -1}) {
    fake.install();
    EXPECT_EQ(testing::raised_error([&] { set_screen_mode(static_cast<std::int16_t>(mode)); }), 5)
        << "mode " << mode;
  }
  fake.install();
  fake.display.graphics_available = false;
  EXPECT_EQ(testing::raised_error([&] { set_screen_mode(graphics_mode); }), 5);
  EXPECT_FALSE(screen_state().mode->is_graphics);
  EXPECT_TRUE(fake.display.frames.empty());
}

TEST_F(ScreenTest, StandardPaletteShowsBrownAndDarkGrey) {
  EXPECT_EQ(standard_palette[6], (platform::Rgb{170, 85, 0}));
  EXPECT_EQ(standard_palette[8], (platform::Rgb{85, 85, 85}));
  // Every colour from the EGA's rgbRGB code: two thirds for the low bits, a third for
  // the intensity, brown's green halved.
  for (int i = 0; i < 16; ++i) {
    const int intensity = (i & 8) ? 85 : 0;
    const platform::Rgb expected{
        static_cast<std::uint8_t>((i & 4 ? 170 : 0) + intensity),
        static_cast<std::uint8_t>((i & 2 ? 170 : 0) + intensity - (i == 6 ? 85 : 0)),
        static_cast<std::uint8_t>((i & 1 ? 170 : 0) + intensity)};
    EXPECT_EQ(standard_palette[i], expected) << "index " << i;
  }
}

struct DrawCase {
  const char* name;
  friend void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }
  std::int16_t width;
  std::int16_t height;
  std::int16_t x;
  std::int16_t y;
  std::uint16_t error;  // 0: drawn
};

class DrawCheckTest : public ScreenTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(DrawCheckTest, DrawsWholeOrRefusesBeforeAnyPixelChanges) {
  const DrawCase& c = GetParam();
  graphics_on();
  fill_screen(12);
  const int w = std::max<int>(c.width, 1);
  const int h = std::max<int>(c.height, 1);
  const Picture picture = testing::pattern(std::min(w, 320), std::min(h, 200), 3);
  auto record = testing::encode_record(picture);
  record[0] = static_cast<std::uint8_t>(c.width & 0xFF);
  record[1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(c.width) >> 8) & 0xFF);
  record[2] = static_cast<std::uint8_t>(c.height & 0xFF);
  record[3] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(c.height) >> 8) & 0xFF);
  store_record(record);
  const platform::Frame before = screen_state().pixels;
  const std::size_t presents = fake.display.frames.size();

  set_graphics_point(c.x, c.y);
  const auto status = testing::exit_status_of(
      [&] { draw_image_record(image_store(), base_frame, DrawAction::Replace); });
  if (c.error != 0) {
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(services::error_key(), c.error);
    EXPECT_EQ(screen_state().pixels, before);
    EXPECT_EQ(fake.display.frames.size(), presents);
    return;
  }
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(fake.display.frames.size(), presents + 1);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
      const std::uint8_t expected = inside ? picture.at(x - c.x, y - c.y) : 12;
      ASSERT_EQ(pixel(x, y), expected) << "at (" << x << ", " << y << ")";
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rectangles, DrawCheckTest,
    ::testing::Values(DrawCase{"QuarterAtBottomRight", 160, 100, 160, 100, 0},
        DrawCase{"QuarterOneRightOfEdge", 160, 100, 161, 100, 5},
        DrawCase{"QuarterOneBelowEdge", 160, 100, 160, 101, 5},
        DrawCase{"OnePixelLastCorner", 1, 1, 319, 199, 0},
        DrawCase{"OnePixelPastRight", 1, 1, 320, 199, 5},
        DrawCase{"OnePixelLeftOfScreen", 1, 1, -1, 0, 5},
        DrawCase{"NegativeYRightEdgeOnScreen", 10, 10, 5, -3, 5},
        DrawCase{"NegativeXRightEdgeOnScreen", 10, 10, -2, 5, 5},
        DrawCase{"ZeroWidth", 0, 10, 0, 0, 5},
        DrawCase{"ZeroHeight", 10, 0, 0, 0, 5},
        DrawCase{"WidthMinus32768", -32768, 10, 0, 0, 6},
        DrawCase{"WidthMinus32768OffScreenToo", -32768, 10, -5, 0, 6},
        DrawCase{"HeightMinus32768", 10, -32768, 0, 0, 5},
        DrawCase{"NegativeWidth", -8, 10, 50, 0, 5},
        DrawCase{"ThirteenWide", 13, 7, 40, 20, 0},
        DrawCase{"AtXThree", 21, 5, 3, 2, 0},
        DrawCase{"FullScreenWidthOdd", 319, 3, 1, 197, 0},
        DrawCase{"TallerThanScreen", 8, 201, 0, 0, 5}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ScreenTest, ThirteenPixelRowsTakeTwoBytesAndIgnoreTheLowBits) {
  graphics_on();
  const Picture picture = testing::pattern(13, 4, 1);
  const auto record = testing::encode_record(picture);
  EXPECT_EQ(record.size(), 4U + 8U * 4U);  // the encoder sets the 3 unused bits of byte 2
  store_record(record);
  fill_screen(0);
  set_graphics_point(0, 0);
  draw_image_record(image_store(), base_frame, DrawAction::Replace);
  for (int x = 13; x < 16; ++x) EXPECT_EQ(pixel(x, 0), 0) << x;
}

struct ActionCase {
  const char* name;
  friend void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }
  DrawAction action;
  std::uint8_t record_colour;
  std::uint8_t screen_colour;
  std::uint8_t expected;
};

class DrawActionTest : public ScreenTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(DrawActionTest, CombinesEveryPlaneWithTheScreen) {
  const ActionCase& c = GetParam();
  graphics_on();
  fill_screen(c.screen_colour);
  store_record(testing::encode_record(testing::filled(11, 3, c.record_colour)));
  set_graphics_point(3, 1);
  draw_image_record(image_store(), base_frame, c.action);
  EXPECT_EQ(pixel(3, 1), c.expected);
  EXPECT_EQ(pixel(13, 3), c.expected);
  EXPECT_EQ(pixel(2, 1), c.screen_colour);   // left of x in the same group of eight
  EXPECT_EQ(pixel(14, 1), c.screen_colour);  // right of the edge in the last group
  EXPECT_EQ(pixel(3, 4), c.screen_colour);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Actions, DrawActionTest,
    ::testing::Values(
        ActionCase{"ReplaceZeroIsBlack", DrawAction::Replace, 0, 0b1010, 0},
        ActionCase{"OrZeroKeepsTheArea", DrawAction::Or, 0, 0b1010, 0b1010},
        ActionCase{"ReplaceInvertedZeroIsWhite", DrawAction::ReplaceInverted, 0, 0b1010, 15},
        ActionCase{"ReplaceInvertedInverts", DrawAction::ReplaceInverted, 0b0110, 0b1010, 0b1001},
        ActionCase{"Replace", DrawAction::Replace, 0b0110, 0b1010, 0b0110},
        ActionCase{"Or", DrawAction::Or, 0b0110, 0b1010, 0b1110},
        ActionCase{"And", DrawAction::And, 0b0110, 0b1010, 0b0010},
        ActionCase{"Xor", DrawAction::Xor, 0b0110, 0b1010, 0b1100}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ScreenTest, TheVectorAndPortablePathsDrawTheSamePixels) {
  struct Shape {
    int width;
    int height;
    std::int16_t x;
    std::int16_t y;
  };
  const Shape shapes[] = {
      {160, 100, 160, 100}, {160, 100, 3, 7}, {96, 20, 0, 0}, {45, 9, 250, 150}, {319, 2, 1, 0}};
  for (const Shape& shape : shapes) {
    platform::Frame drawn[2];
    for (bool vector : {true, false}) {
      fake.install();
      graphics_on();
      fill_screen(9);
      allow_vector_drawing(vector);
      store_record(testing::encode_record(testing::pattern(shape.width, shape.height, shape.x)));
      set_graphics_point(shape.x, shape.y);
      draw_image_record(image_store(), base_frame, DrawAction::Replace);
      drawn[vector ? 0 : 1] = screen_state().pixels;
    }
    allow_vector_drawing(true);
    EXPECT_EQ(drawn[0], drawn[1]) << shape.width << " x " << shape.height << " at " << shape.x;
  }
}

TEST_F(ScreenTest, DrawingOnTheTextScreenRaisesIllegalFunctionCall) {
  store_record(testing::encode_record(testing::filled(8, 8, 3)));
  set_graphics_point(0, 0);
  EXPECT_EQ(testing::raised_error(
                [] { draw_image_record(image_store(), base_frame, DrawAction::Replace); }),
            5);
}

TEST_F(ScreenTest, DrawingSetsTheLastPoint) {
  graphics_on();
  store_record(testing::encode_record(testing::filled(8, 8, 3)));
  set_graphics_point(24, 31);
  draw_image_record(image_store(), base_frame, DrawAction::Replace);
  EXPECT_EQ(screen_state().last_point, (Point{24, 31}));
}

TEST_F(ScreenTest, ARecordRunningPastTheStoreIsRefusedWhole) {
  graphics_on();
  fill_screen(4);
  // A full-screen header in the alternate column promises 32,004 bytes; 8,004 remain.
  store_record(testing::raw_record(320, 200, {}), alternate_frame);
  set_graphics_point(0, 0);
  EXPECT_EQ(testing::raised_error(
                [] { draw_image_record(image_store(), alternate_frame, DrawAction::Replace); }),
            5);
  EXPECT_EQ(pixel(0, 0), 4);
  // A 160 x 200 record from the base column needs 16,004 of the 16,008 bytes: drawn.
  fake.install();
  graphics_on();
  store_record(testing::raw_record(160, 200, {}), base_frame);
  set_graphics_point(0, 0);
  EXPECT_FALSE(testing::exit_status_of(
      [] { draw_image_record(image_store(), base_frame, DrawAction::Replace); }));
}

}  // namespace
}  // namespace tival::graphics

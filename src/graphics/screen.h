// The screen: its two modes, the 320 x 200 16-colour graphics screen and the drawing of
// ImageRecords onto it.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/image_store.h"
#include "platform/platform.h"

namespace tival::graphics {

struct ScreenMode {
  int number = 0;
  bool is_graphics = false;
  int width_px = 0;
  int height_px = 0;
  int colours = 16;
  int text_columns = 0;
  int text_rows = 0;
  int bits_per_plane_pixel = 0;
  int planes = 0;
  int bytes_per_plane_row = 0;
  int default_colour = 7;
};

inline constexpr int text_mode = 0;
inline constexpr int graphics_mode = 7;

inline constexpr std::array<ScreenMode, 2> screen_modes{{
    {text_mode, false, 0, 0, 16, 80, 25, 0, 0, 0, 7},
    {graphics_mode, true, 320, 200, 16, 40, 25, 1, 4, 40, 15},
}};

struct Point {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend constexpr bool operator==(Point, Point) = default;
};

enum class DrawAction : std::uint8_t {
  Or = 0,
  And = 1,
  ReplaceInverted = 2,
  Replace = 3,
  Xor = 4,
};

struct ScreenState {
  const ScreenMode* mode = &screen_modes[0];
  int text_columns = 80;
  int text_rows = 25;
  std::uint8_t drawing_colour = 7;
  platform::Palette palette{};
  platform::Rgb border{};
  Point last_point{};
  Point pending_point{};
  platform::Frame pixels{};
};

// The screen as start-up finds it: the 80 x 25 text mode.
ScreenState& screen_state();
void reset_screen_state();

// Switches to mode 0 (text) or 7 (graphics); raises "Illegal function call" for another
// number and, for 7, when the display cannot show the graphics screen. Switching to the
// mode in force changes nothing.
void set_screen_mode(std::int16_t mode);

// Lets drawing use the processor's vector instructions where it has them (the default);
// off, every drawing takes the portable path, which gives the same pixels.
void allow_vector_drawing(bool allowed);

// Records the top-left corner of the next drawing.
void set_graphics_point(std::int16_t x, std::int16_t y);

// Draws the record that begins at start, top-left at the pending point, with action.
// Raises "Overflow" for a width of -32768, "Illegal function call" on the text screen,
// for a rectangle not wholly on the screen, and for a record whose plane rows would run
// past the end of the store (nothing is drawn then). Presents the frame.
void draw_image_record(const ImageStore& store, StoreElement start, DrawAction action);

}  // namespace tival::graphics

// What the web page shows, made without touching the page: the graphics frame as RGBA
// pixels for putImageData, the text screen as HTML rows of coloured runs, and the lines
// that standard output has written. The page code only hands these to the browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tival::platform::web {

inline constexpr std::size_t frame_rgba_bytes = sizeof(Frame) * 4;

struct Area;

// Each pixel's palette colour as four bytes red, green, blue, 255, row by row, in the
// whole frame or only in the area. rgba holds frame_rgba_bytes.
void frame_to_rgba(const Frame& frame, const Palette& palette, std::span<std::uint8_t> rgba);
void frame_to_rgba(const Frame& frame, const Palette& palette, const Area& area,
                   std::span<std::uint8_t> rgba);

// A rectangle of the graphics screen in pixels.
struct Area {
  int x = 0;
  int y = 0;
  int width_px = 0;
  int height_px = 0;
  friend constexpr bool operator==(Area, Area) = default;
};

inline constexpr Area whole_frame{0, 0, graphics_width_px, graphics_height_px};

// The smallest rectangle holding every pixel in which two frames differ; an empty one
// when they are the same.
Area changed_area(const Frame& before, const Frame& after);

// "#rrggbb" in lower case.
std::string css_colour(Rgb colour);

struct CursorCell {
  int row = 1;
  int column = 1;
};

// The text screen as one <div class="row"> per row, each made of <span>s of equal
// attribute with their foreground and background colours; a set blink bit adds the class
// "blink". Characters are code page 437 glyphs, HTML-escaped. The cursor, when given and
// on the screen, is the cell of class "cursor".
std::string text_screen_html(const TextScreen& screen, const Palette& palette,
                             std::optional<CursorCell> cursor);

// Standard output as lines: CR goes back to the start of the line, LF opens the next
// line, every other byte is written as its code page 437 glyph over what stood there.
class OutputLines {
 public:
  void write(std::string_view bytes);
  // The lines as UTF-8, joined by '\n'.
  [[nodiscard]] std::string text() const;
  void clear();

 private:
  std::vector<std::u32string> lines_{std::u32string{}};
  std::size_t column_ = 0;
};

}  // namespace tival::platform::web

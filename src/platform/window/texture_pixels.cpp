/*
 * Turns palette-indexed screens into 32-bit pixels, written straight into the caller's buffer.
 * Text goes cell by cell through the glyph routine, while a graphics frame is looked up pixel by
 * pixel. Rows are stepped by the pitch, which may exceed the picture's width, so the buffer must
 * hold a full pitch for each row.
 */
#include "platform/window/texture_pixels.h"

#include <array>

namespace tival::platform::window {

void frame_pixels(const Frame& frame, const Palette& palette, std::span<std::uint32_t> out,
                  std::size_t pitch_pixels) {
  // Converts the 16 colours once instead of once for each pixel.
  std::array<std::uint32_t, 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = xrgb(palette[i]);
  for (std::size_t y = 0; y < graphics_height_px; ++y) {
    const std::uint8_t* from = frame.data() + y * graphics_width_px;
    std::uint32_t* to = out.data() + y * pitch_pixels;
    // The mask keeps the index inside the table: 0x1F picks entry 15.
    for (std::size_t x = 0; x < graphics_width_px; ++x) to[x] = table[from[x] & 0x0FU];
  }
}

void glyph_pixels(const Glyph& glyph, const GlyphPlace& place, std::span<std::uint32_t> out,
                  std::size_t pitch_pixels) {
  for (std::size_t y = 0; y < place.height_px; ++y) {
    std::uint32_t* to = out.data() + (place.y + y) * pitch_pixels + place.x;
    for (std::size_t x = 0; x < glyph_width_px; ++x) {
      // Bit 7 is the leftmost pixel, so a row of 0x81 lights x = 0 and x = 7.
      to[x] = ((glyph[y] >> (7U - x)) & 1U) != 0 ? place.fore : place.back;
    }
  }
}

void text_pixels(const TextScreen& screen, const Cp437Glyphs& glyphs, std::span<std::uint32_t> out,
                 std::size_t pitch_pixels) {
  const auto columns = static_cast<std::size_t>(screen.columns);
  const auto rows = static_cast<std::size_t>(screen.rows);
  const Palette& palette = *screen.palette;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      const TextCell cell = screen.cells[row * columns + column];
      // Attribute 0x9E gives foreground 14 and background 1, the same as 0x1E, since bit 7 is
      // masked off.
      const GlyphPlace place{column * glyph_width_px,
                             row * glyph_height_px,
                             glyph_height_px,
                             xrgb(palette[cell.attribute & 0x0FU]),
                             xrgb(palette[(cell.attribute >> 4U) & 0x07U])};
      glyph_pixels(glyphs.glyphs[cell.character], place, out, pitch_pixels);
    }
  }
}

}  // namespace tival::platform::window

// The screens as 32-bit pixels (0x00RRGGBB), the format of the window's streaming
// textures: the graphics frame through its palette, and glyphs.
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.h"
#include "platform/window/psf_font.h"

namespace tival::platform::window {

constexpr std::uint32_t xrgb(Rgb colour) {
  return (static_cast<std::uint32_t>(colour.red) << 16U) |
         (static_cast<std::uint32_t>(colour.green) << 8U) | colour.blue;
}

// The 320 x 200 frame through the 16-entry palette into rows of pitch_pixels pixels.
void frame_pixels(const Frame& frame, const Palette& palette, std::span<std::uint32_t> out,
                  std::size_t pitch_pixels);

// Where a glyph goes: its top left pixel in rows of pitch_pixels pixels, its first
// height_px rows, fore where a bit is set and back elsewhere.
struct GlyphPlace {
  std::size_t x = 0;
  std::size_t y = 0;
  std::size_t height_px = glyph_height_px;
  std::uint32_t fore = 0;
  std::uint32_t back = 0;
};
void glyph_pixels(const Glyph& glyph, const GlyphPlace& place, std::span<std::uint32_t> out,
                  std::size_t pitch_pixels);

// The text cells as glyphs of 8 x 16 pixels, columns * 8 wide and rows * 16 high: the
// foreground (bits 3-0) where a glyph's bit is set, the background (bits 6-4) elsewhere;
// the blink bit shows no blinking. No cursor is drawn.
void text_pixels(const TextScreen& screen, const Cp437Glyphs& glyphs, std::span<std::uint32_t> out,
                 std::size_t pitch_pixels);

}  // namespace tival::platform::window

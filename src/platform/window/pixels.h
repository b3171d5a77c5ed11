// The screens as 32-bit pixels (0x00RRGGBB) for the window's streaming textures.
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

// The text cells as glyphs of 8 x 16 pixels, columns * 8 wide and rows * 16 high: the
// foreground (bits 3-0) where a glyph's bit is set, the background (bits 6-4) elsewhere;
// the blink bit shows no blinking. No cursor is drawn.
void text_pixels(const TextScreen& screen, const Cp437Glyphs& glyphs, std::span<std::uint32_t> out,
                 std::size_t pitch_pixels);

}  // namespace tival::platform::window

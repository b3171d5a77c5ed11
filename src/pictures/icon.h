// The program's icon, drawn from the demo scenes in the 16 colours: the wall of the four
// base frames at the screen's 4:3 look, or the first scene alone where the wall would be
// too small to tell apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tival::pictures {

// An icon pixel that shows nothing; every other pixel is a palette index 0 to 15.
inline constexpr std::uint8_t icon_transparent = 16;

// The smallest icon that shows the wall of four; below it, the first scene.
inline constexpr std::size_t icon_wall_min_px = 48;

struct Icon {
  std::size_t size_px = 0;           // width and height
  std::vector<std::uint8_t> pixels;  // size_px * size_px, row by row
  [[nodiscard]] std::uint8_t at(std::size_t x, std::size_t y) const {
    return pixels[y * size_px + x];
  }
};

// The square icon of size_px (1 to 1024): the picture fills its width at 4:3, centred
// between transparent bands; each pixel is the palette colour nearest to the average of
// the picture's pixels it covers. Throws std::invalid_argument for another size.
Icon make_icon(std::size_t size_px);

}  // namespace tival::pictures

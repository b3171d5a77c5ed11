// The screen's geometry, which the system and every backend share: the 320 x 200 graphics
// screen, its four 160 x 100 quarters, and the screen's look, pixels 1.2 times as tall as
// wide. Plain values of the seam, with no dependency.
#pragma once

#include <algorithm>
#include <cstddef>

namespace tival::platform {

inline constexpr int graphics_width_px = 320;
inline constexpr int graphics_height_px = 200;
inline constexpr int quarter_width_px = graphics_width_px / 2;
inline constexpr int quarter_height_px = graphics_height_px / 2;

// The rows of an image height_rows tall shown at the screen's look, scale times: pixels
// 1.2 times as tall as wide. Nearest rows, so every colour stays exact.
constexpr std::size_t display_height_rows(std::size_t height_rows, std::size_t scale) {
  // 1.2 * height * scale, rounded half up.
  return (height_rows * scale * 6 + 2) / 5;
}

// The source row that display row `row` of display_height_rows(height_rows, scale) shows.
constexpr std::size_t source_row(std::size_t row, std::size_t height_rows, std::size_t scale) {
  return std::min(height_rows - 1, row * height_rows / display_height_rows(height_rows, scale));
}

}  // namespace tival::platform

/*
 * Makes a black screen of palette indices and copies frames into it row by row. The whole fit is
 * tested before the first pixel is written, so a refused frame leaves the image as it was.
 */
#include "pictures/wall.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "platform/platform.h"

namespace tival::pictures {

graphics::IndexedImage black_screen() {
  constexpr auto pixels =
      static_cast<std::size_t>(platform::graphics_width_px * platform::graphics_height_px);
  return {platform::graphics_width_px,
          platform::graphics_height_px,
          std::vector<std::uint8_t>(pixels, 0)};
}

void draw_onto(graphics::IndexedImage& image, const graphics::IndexedImage& frame, int x, int y) {
  // x and y are subtracted from the image's size, not added to the frame's, so a huge offset
  // cannot overflow an int. On a 320 wide image a 160 wide frame fits up to x = 160. The size test
  // keeps the row copies from reading past the frame's pixels.
  const bool fits = x >= 0 && y >= 0 && frame.width_px >= 0 && frame.height_rows >= 0 &&
                    frame.width_px <= image.width_px - x &&
                    frame.height_rows <= image.height_rows - y &&
                    frame.pixels.size() == static_cast<std::size_t>(frame.width_px) *
                                               static_cast<std::size_t>(frame.height_rows);
  if (!fits) throw std::invalid_argument("the frame does not fit the image");
  const auto width = static_cast<std::size_t>(frame.width_px);
  for (int row = 0; row < frame.height_rows; ++row) {
    const auto from = frame.pixels.begin() + static_cast<std::ptrdiff_t>(row) * frame.width_px;
    const auto to =
        image.pixels.begin() + static_cast<std::ptrdiff_t>(y + row) * image.width_px + x;
    std::copy_n(from, width, to);
  }
}

}  // namespace tival::pictures

// Images to and from the 16 colours of the show. Plain C++ on pixel buffers, with no
// image library: the browser page compiles this same source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "graphics/picture_file.h"
#include "platform/platform.h"

namespace tival::pictures {

struct RgbImage {
  std::size_t width_px = 0;
  std::size_t height_px = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row by row
};

enum class Fit : std::uint8_t { Pad, Crop };
enum class Dither : std::uint8_t { None, Ordered, FloydSteinberg };

// a * b * c, or nullopt when the product does not fit a size_t.
std::optional<std::size_t> checked_product(std::size_t a, std::size_t b, std::size_t c = 1);

// True when the image has at least one pixel and exactly three bytes for each.
bool is_valid(const RgbImage& image);

// The palette index nearest to the colour by the CIE76 distance in L*a*b*.
std::uint8_t nearest_index(platform::Rgb colour);

// The image as a 160 x 100 frame: an image of exactly 160 x 100 pixels is taken pixel
// for pixel; any other is scaled (area average down, nearest up) to the 4:3 look of a
// screen quarter and padded with black or cropped. Only the picture's own pixels are
// dithered; the padding stays exactly black, and palette colours stay exact under every
// dither. Throws std::invalid_argument for an image that is not is_valid.
graphics::IndexedImage to_frame(const RgbImage& image, Fit fit, Dither dither);

// The indexed image in the palette's colours, each pixel scale_x wide and scale_y tall
// (nearest neighbour).
RgbImage to_rgb(const graphics::IndexedImage& image, std::size_t scale_x, std::size_t scale_y);

// Side by side, in place; the lower one padded with black below.
RgbImage beside(const RgbImage& left, const RgbImage& right);

// The image at display aspect: pixels 1.2 times as tall as wide, scale times
// (platform::display_height_rows rows).
RgbImage at_display_aspect(const graphics::IndexedImage& image, std::size_t scale);

}  // namespace tival::pictures

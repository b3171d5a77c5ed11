// Images to and from the 16 colours of the show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/picture_file.h"
#include "platform/platform.h"

namespace tival::pic {

struct RgbImage {
  int width_px = 0;
  int height_px = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row by row
};

enum class Fit : std::uint8_t { Pad, Crop };
enum class Dither : std::uint8_t { None, Ordered, FloydSteinberg };

// The palette index nearest to the colour by the CIE76 distance in L*a*b*.
std::uint8_t nearest_index(platform::Rgb colour);

// The image as a 160 x 100 frame: an image of exactly 160 x 100 pixels is taken pixel
// for pixel; any other is scaled to the 4:3 look of a screen quarter, padded with black
// or cropped. Colours of the palette stay exact under every dither.
graphics::IndexedImage to_frame(const RgbImage& image, Fit fit, Dither dither);

// The indexed image in the palette's colours, each pixel scale_x wide and scale_y tall
// (nearest neighbour).
RgbImage to_rgb(const graphics::IndexedImage& image, int scale_x, int scale_y);

// Side by side, in place.
RgbImage beside(const RgbImage& left, const RgbImage& right);

// The image at display aspect: pixels 1.2 times as tall as wide, scale times.
RgbImage at_display_aspect(const graphics::IndexedImage& image, int scale);

// Reads PNG, JPEG, BMP or GIF; writes PNG. The error in words on failure.
bool load_image(const std::string& path, RgbImage& image, std::string& error);
bool save_png(const std::string& path, const RgbImage& image, std::string& error);

}  // namespace tival::pic

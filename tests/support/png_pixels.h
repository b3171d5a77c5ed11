// The tests' one reader for PNGs of palette indices (the terminal's images, the icons),
// written apart from the encoder: any bit depth of indices, every filter, no interlace.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tival::testing {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<platform::Rgb> pixels;  // row by row, through the colour table
  std::vector<std::uint8_t> indices;  // the same pixels as indices into the table
  std::vector<platform::Rgb> table;   // the colour table (PLTE)
  int bits = 0;                       // bits an index
  bool filtered = false;              // a row is stored with a filter other than none
};

// The picture, or nothing when the bytes are not a whole, valid PNG of indices.
std::optional<PngImage> read_indexed_png(std::string_view png);

}  // namespace tival::testing

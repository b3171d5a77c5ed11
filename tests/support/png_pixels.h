// A reader for the PNGs of palette indices the terminal images carry, written apart from
// the encoder: any bit depth of indices, every filter, no interlace.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tival::testing {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<platform::Rgb> pixels;  // row by row, through the colour table
};

// The picture, or nothing when the bytes are not a whole, valid PNG of indices.
std::optional<PngImage> read_indexed_png(std::string_view png);

}  // namespace tival::testing

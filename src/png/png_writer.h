// The one PNG writer: indexed PNGs of palette indices, for the terminal's image protocols
// and the program's icon. Below everything but the colours; zlib compresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "colour/rgb.h"

namespace tival::png {

// A zlib stream of bytes at a zlib level (1 fastest to 9 smallest).
std::string deflated(std::string_view bytes, int level);

// How a PNG of indices is packed: bits a pixel (4 or 8), whether a row that repeats the
// one above is sent as its difference (all zeros) rather than itself, and the zlib level.
struct PngPacking {
  int bits = 8;
  bool up_filter = false;
  int level = 6;
};

// A PNG of width x height indices (row by row, each an entry of colours, below 16 with 4
// bits a pixel) with colours as its colour table. alpha, when given, is the opacity of
// the table's first entries (a tRNS chunk).
std::string indexed_png(std::size_t width, std::size_t height, std::span<const std::uint8_t> pixels,
                        std::span<const colour::Rgb> colours, PngPacking packing,
                        std::span<const std::uint8_t> alpha = {});

}  // namespace tival::png

// The byte formats the image protocols carry: base64, zlib streams and PNGs of palette
// indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tival::platform::terminal {

std::string base64(std::string_view bytes);

// A zlib stream of bytes at a zlib level (1 fastest to 9 smallest).
std::string deflated(std::string_view bytes, int level);

// How a PNG of indices is packed: bits a pixel (4 or 8) and whether a row that repeats
// the one above is sent as its difference (all zeros) rather than itself.
struct PngPacking {
  int bits = 8;
  bool up_filter = false;
  int level = 6;
};

// A PNG of width x height palette indices (row by row, each below 16) with the palette
// as its colour table.
std::string indexed_png(std::size_t width, std::size_t height, std::span<const std::uint8_t> pixels,
                        const Palette& palette, PngPacking packing);

}  // namespace tival::platform::terminal

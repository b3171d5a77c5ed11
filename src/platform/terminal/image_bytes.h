// The byte formats the image protocols carry: base64 and PNGs of palette indices.
#pragma once

#include <string>
#include <string_view>

#include "png/png_writer.h"
#include "text/base64.h"

namespace tival::platform::terminal {

using text::base64;

// PNGs of palette indices, from the one PNG writer.
using png::indexed_png;
using png::IndexedPngWriter;
using png::PngPacking;

// How the image protocols' PNGs are packed: two pixels a byte, and the rows that
// nearest-neighbour scaling repeats sent as zeros, which zlib's fastest level packs as
// well as its default.
inline constexpr PngPacking image_packing{4, true, 1};

}  // namespace tival::platform::terminal

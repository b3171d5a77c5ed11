// The byte formats the image protocols carry: base64 and PNGs of palette indices.
#pragma once

#include <string>
#include <string_view>

#include "png/png_writer.h"

namespace tival::platform::terminal {

std::string base64(std::string_view bytes);

// PNGs of palette indices, from the one PNG writer.
using png::indexed_png;
using png::PngPacking;

}  // namespace tival::platform::terminal

// Which kind of image a file holds, told by its first bytes: for saying plainly what a
// file is when it is given where a picture file belongs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tival::graphics {

// The usual name of the image format whose signature starts bytes ("PNG", "JPEG", "GIF",
// "WebP", "TIFF", "BMP", "HEIF", "AVIF", "SVG", "ICO"), or an empty view when none does.
// Sixteen bytes are enough to tell.
std::string_view image_kind(std::span<const std::uint8_t> first_bytes);

}  // namespace tival::graphics

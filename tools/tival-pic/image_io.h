// Decoding images of any common format and encoding PNG, through libvips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "pictures/convert.h"

namespace tival::pic {

// The largest image decoded: 100 megapixels. A larger one is refused from its header,
// before any pixel is decoded.
inline constexpr std::size_t max_image_pixels = 100'000'000;

// Starts the image library once per process, with only its loaders that are safe on
// untrusted input, no operation cache, one worker thread and its warnings silenced.
void start_image_library(const char* program);

// The image upright (its EXIF orientation applied), in sRGB (an embedded colour profile
// applied), alpha laid on black, shrunk while it is decoded to no more than the quarter
// needs for fit. Truncated or corrupt data is an error. The result is an image, or the
// reason in words; `name` starts the reason.
using Decoded = std::variant<pictures::RgbImage, std::string>;
Decoded decode_image(std::span<const std::uint8_t> bytes, pictures::Fit fit,
                     const std::string& name);
// The same for a file: only a regular file, read through one descriptor.
Decoded decode_image_file(const std::string& path, pictures::Fit fit);

// The image as the bytes of a PNG file.
std::vector<std::uint8_t> encode_png(const pictures::RgbImage& image);

}  // namespace tival::pic

// The quick road for the commonest image, a camera's JPEG, with the JPEG library alone:
// decoded at 1/8, 1/4 or 1/2 of its size inside the decoder (its DCT scaling), so that
// neither the image library nor a full-size buffer is ever loaded. It takes only what
// it reads exactly as the image library would (colours taken as sRGB, upright, within
// the pixel limits) and leaves everything else to it, which then reads the image or
// says in our words why not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pictures/convert.h"

namespace tival::pic {

// The image at the first DCT scale that still covers what the shrink box keeps of it
// for `fit`, or nothing when the JPEG is not one this road takes: a colour profile, an
// EXIF orientation other than upright, CMYK, a size over its limit, or any error or
// warning of the decoder (data cut short or damaged), each left to the image library.
std::optional<pictures::RgbImage> read_plain_jpeg_file(const char* path, pictures::Fit fit);
std::optional<pictures::RgbImage> read_plain_jpeg(std::span<const std::uint8_t> bytes,
                                                  pictures::Fit fit);

// The seam to the module that holds the JPEG library, which tival-pic loads for a JPEG
// before it loads the image library.
struct JpegFunctions {
  std::optional<pictures::RgbImage> (*read_file)(const char* path, pictures::Fit fit);
  std::optional<pictures::RgbImage> (*read_bytes)(std::span<const std::uint8_t> bytes,
                                                  pictures::Fit fit);
};
inline constexpr const char* jpeg_module_name = "libtival_pic_jpeg.so";
inline constexpr const char* jpeg_entry_name = "tival_pic_jpeg_functions";
using JpegEntry = const JpegFunctions* (*)();

}  // namespace tival::pic

// Decoding images of any common format and encoding PNG, through libvips.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pictures/convert.h"

namespace tival::pic {

// The largest image of each format, in pixels, set by what its decoder costs so that
// no accepted JPEG takes more than 100 MB and no other image more than 250 MB: a
// baseline JPEG, which shrinks while it is decoded, up to 200 megapixels (16320 x
// 12240); a progressive one keeps all its coefficients and a GIF, HEIC or AVIF its
// whole image, so less. A larger image is refused from its header, before any pixel is
// decoded.
struct PixelLimit {
  std::string_view kind;  // as graphics::image_kind names it
  std::size_t max_pixels;
};
inline constexpr std::array<PixelLimit, 7> pixel_limits{{
    {"JPEG", 200'000'000},
    {"PNG", 100'000'000},
    {"WebP", 100'000'000},
    {"TIFF", 100'000'000},
    {"GIF", 40'000'000},
    {"HEIF", 25'000'000},
    {"AVIF", 25'000'000},
}};
// A progressive JPEG keeps two bytes per sample of every component until its last scan:
// at most this many bytes of them (9 megapixels of full-resolution colour, 14 with the
// colour at half resolution or less), beside the 40 MB of the library and the rest.
inline constexpr std::size_t max_progressive_jpeg_bytes = 56'000'000;
// A lossless or animated WebP is decoded whole, at about five bytes a pixel: at most
// this many pixels of it.
inline constexpr std::size_t max_lossless_webp_pixels = 40'000'000;
// An interlaced PNG is decoded whole: at most this many bytes of samples (46 megapixels
// of 8-bit RGB); the decoder needs about 1.4 times as much again for 16-bit samples.
// HEIC and AVIF, decoded whole too, keep their limit for 8-bit RGB and take fewer
// pixels with alpha or deeper samples.
inline constexpr std::size_t max_whole_image_bytes = 140'000'000;
// A HEIC or AVIF over its pixel limit is read through the thumbnail it stores, when that
// is large enough, up to this many pixels of the whole image (a phone's largest photo).
inline constexpr std::size_t max_thumbnailed_pixels = 200'000'000;

// Starts the image library once per process, with only its loaders that are safe on
// untrusted input, no operation cache, one worker thread and its messages silenced.
// The functions below start it themselves when it has not been started; a command
// that reads and writes no image never pays for it.
void start_image_library(const char* program);

// Whether standard error is silenced while the library works (the default). A fuzzer
// keeps it, so that a sanitizer's report of a fault inside a decoder is seen.
void silence_library_messages(bool silenced);

// The image upright (its EXIF orientation applied), in sRGB (an embedded colour profile
// applied), alpha laid on black, shrunk while it is decoded to no more than the quarter
// needs for fit. Truncated or corrupt data is an error. The result is an image, or the
// reason in our words, one line; `name` (quoted for printing) starts the reason. The
// library's own messages never reach standard error.
using Decoded = std::variant<pictures::RgbImage, std::string>;
Decoded decode_image(std::span<const std::uint8_t> bytes, pictures::Fit fit,
                     const std::string& name);
// The same for a file: only a regular file, read through one descriptor.
Decoded decode_image_file(const std::string& path, pictures::Fit fit);

// The image as the bytes of a PNG file.
std::vector<std::uint8_t> encode_png(const pictures::RgbImage& image);

}  // namespace tival::pic

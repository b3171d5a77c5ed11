// Image files for the tool's tests, made and read with the image library from pixels
// the tests choose.
#pragma once

#include <filesystem>
#include <string>

#include "pictures/convert.h"

namespace tival::testing {

// An image of one colour.
pictures::RgbImage solid(std::size_t width_px, std::size_t height_px, platform::Rgb colour);

void write_png(const std::filesystem::path& path, const pictures::RgbImage& image);
// Any image file as 8-bit RGB, exactly as stored (no rotation, no colour profile).
pictures::RgbImage read_png(const std::filesystem::path& path);
void write_jpeg(const std::filesystem::path& path, const pictures::RgbImage& image);
void write_heic(const std::filesystem::path& path, const pictures::RgbImage& image);
// A HEIC of `small` with every pixel made factor x factor pixels, storing beside it a
// thumbnail of the whole that fits thumbnail_box x thumbnail_box (none for 0), as a
// phone stores one with each photo. Encoded fast, for tests of size, not of quality.
void write_enlarged_heic(const std::filesystem::path& path, const pictures::RgbImage& small,
                         int factor, int thumbnail_box);
// A JPEG of `image` (sRGB) converted into the Display P3 colour space, with that profile
// embedded.
void write_jpeg_in_p3(const std::filesystem::path& path, const pictures::RgbImage& image);
// A progressive JPEG, its colour at full resolution or subsampled (4:2:0).
void write_progressive_jpeg(const std::filesystem::path& path, const pictures::RgbImage& image,
                            bool chroma_subsampled);
// A baseline JPEG of `small` with every pixel made factor x factor pixels.
void write_enlarged_jpeg(const std::filesystem::path& path, const pictures::RgbImage& small,
                         int factor);
// A JPEG whose pixels are stored turned a quarter counter-clockwise with the EXIF
// orientation 6, so that a viewer that honours the tag shows `upright`.
void write_jpeg_orientation_6(const std::filesystem::path& path, const pictures::RgbImage& upright);
// A PNG of `image` (sRGB) converted into the Display P3 colour space, with that profile
// embedded; the raw pixels it stores.
pictures::RgbImage write_png_in_p3(const std::filesystem::path& path,
                                   const pictures::RgbImage& image);

}  // namespace tival::testing

// The seam between tival-pic and its image module: the image library and the many
// libraries below it are loaded only by a command that reads or writes an image, so that
// --help, --version and check start as fast as a program can.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image_io.h"

namespace tival::pic {

// What the module offers: the functions of image_io.h.
struct ImageFunctions {
  void (*start_image_library)(const char* program);
  Decoded (*decode_image)(std::span<const std::uint8_t> bytes, pictures::Fit fit,
                          const std::string& name);
  Decoded (*decode_image_file)(const std::string& path, pictures::Fit fit);
  std::vector<std::uint8_t> (*encode_png)(const pictures::RgbImage& image);
};

inline constexpr const char* image_module_name = "libtival_pic_images.so";
inline constexpr const char* image_entry_name = "tival_pic_image_functions";
using ImageEntry = const ImageFunctions* (*)();

}  // namespace tival::pic

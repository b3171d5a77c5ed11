// Images made into picture files: each image decoded and converted once, however often
// it is given and by whatever name, before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pictures/convert.h"

namespace tival::pic {

struct Conversion {
  pictures::Fit fit = pictures::Fit::Pad;
  pictures::Dither dither = pictures::Dither::FloydSteinberg;
};

// The picture files of the images taken two at a time, base then alternate, in order;
// or the first failure in one line naming its file. A file given twice, under the same
// name or another (a link), is decoded once.
using MadeFiles = std::variant<std::vector<std::vector<std::uint8_t>>, std::string>;
MadeFiles make_picture_files(const std::vector<std::string>& images, Conversion conversion);

}  // namespace tival::pic

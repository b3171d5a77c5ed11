// sRGB's transfer function: an encoded channel in [0, 1] to linear light, for averaging and
// comparing colours as the eye mixes them.
#pragma once

#include <cmath>

namespace tival::colour {

inline double linear_from_srgb(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

}  // namespace tival::colour

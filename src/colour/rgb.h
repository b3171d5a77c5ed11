// A colour as the screen knows it, and a palette of sixteen. Below everything: the seam,
// the system and every backend read these.
#pragma once

#include <array>
#include <cstdint>

namespace tival::colour {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

using Palette = std::array<Rgb, 16>;

}  // namespace tival::colour

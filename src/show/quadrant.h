// The four quarters of the screen, their corners and picture files.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tival::show {

struct Quadrant {
  int number = 1;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::string_view extension;
  std::string_view file_name;
};

inline constexpr std::array<Quadrant, 4> quadrants{{
    {1, 0, 0, "gr0", "tival.gr0"},
    {2, 160, 0, "gr1", "tival.gr1"},
    {3, 0, 100, "gr2", "tival.gr2"},
    {4, 160, 100, "gr3", "tival.gr3"},
}};

inline constexpr std::string_view picture_base_name = "tival";

}  // namespace tival::show

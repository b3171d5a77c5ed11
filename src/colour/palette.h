// The standard 16-colour palette shown after every mode switch.
#pragma once

#include "colour/rgb.h"

namespace tival::colour {

// Indices 0-7 at two thirds, 8-15 brightened by a third; index 6 is brown, not dark
// yellow. The text screen shows the same colours.
inline constexpr Palette standard_palette{{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

inline constexpr Rgb border_black{0, 0, 0};

}  // namespace tival::colour

// The standard 16-colour palette shown after every mode switch.
#pragma once

#include "platform/platform.h"

namespace tival::graphics {

// Indices 0-7 at two thirds, 8-15 brightened by a third; index 6 is brown, not dark
// yellow. The text screen shows the same colours.
inline constexpr platform::Palette standard_palette{{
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

inline constexpr platform::Rgb border_black{0, 0, 0};

}  // namespace tival::graphics
